/*
 * Checks a digest type and length once, when the transform is created, so that execute only has to
 * hash its input in one go through Digest::ofBytes.
 */
#include "platform/security/DigestTransform.h"

#include <utility>

#include "platform/security/Digest.h"
#include "platform/security/SecurityError.h"

namespace platform {

std::shared_ptr<DigestTransform> DigestTransform::create(std::string_view type, int length,
                                                         Error* error) {
  // The probe is never fed; it tests the type and supplies its length.
  auto probe = Digest::create(type, error);
  if (!probe) return nullptr;
  // Length is in bits and 0 accepts the type's own: SHA1 has 20 bytes, so 160 passes and 128
  // fails. A negative length becomes a huge unsigned number and matches nothing.
  if (length != 0 && static_cast<std::size_t>(length) != probe->length() * 8) {
    if (error) {
      *error = securityError(kSecurityTransformErrorInvalidAlgorithm,
                             "Digest type \"" + std::string(type) + "\" has no length of " +
                                 std::to_string(length) + " bits");
    }
    return nullptr;
  }
  return std::shared_ptr<DigestTransform>(new DigestTransform(std::string(type)));
}

Value DigestTransform::execute(Error* error) {
  // An empty Value means failure, here and below.
  const Data* input = dataInput(error);
  if (!input) return {};
  auto digest = Digest::ofBytes(type_, *input, error);
  if (!digest) return {};
  return Value(std::move(*digest));
}

}  // namespace platform
