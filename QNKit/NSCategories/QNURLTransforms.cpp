/*
 * Computes MD5 and SHA-1 digests of files, as raw bytes or as hex text. The four named functions
 * all end in computeDigestOfType without an error slot, so a caller who needs the reason for a
 * failure has to call that one directly.
 */
#include "QNKit/NSCategories/QNURLTransforms.h"

#include <utility>

#include "QNKit/NSCategories/QNStringTools.h"
#include "platform/security/Digest.h"

namespace QNTransforms {

using platform::Data;
using platform::Error;

std::optional<Data> computeDigestOfType(const platform::URL& self, std::string_view digestType,
                                        std::optional<Error>* error) {
  if (error) error->reset();
  // Leaves with the error still empty, so callers must test the result and not the error to learn
  // whether there is a digest.
  if (!self.isFileURL()) return std::nullopt;
  Error failure;
  auto digest = platform::Digest::ofFile(digestType, self.path(), &failure);
  if (!digest && error) *error = std::move(failure);
  return digest;
}

namespace {

std::optional<std::string> hexDigest(const platform::URL& self, std::string_view digestType) {
  const auto digest = computeDigestOfType(self, digestType, nullptr);
  // A missing digest travels on as a null pointer, which leaves the answer for that case to the
  // hex function.
  return QNStringTools::stringWithHexValuesForData(digest ? &*digest : nullptr);
}

}  // namespace

std::optional<std::string> md5Digest(const platform::URL& self) {
  return hexDigest(self, platform::kDigestMD5);
}

std::optional<std::string> sha1Digest(const platform::URL& self) {
  return hexDigest(self, platform::kDigestSHA1);
}

std::optional<Data> md5DigestData(const platform::URL& self) {
  return computeDigestOfType(self, platform::kDigestMD5, nullptr);
}

std::optional<Data> sha1DigestData(const platform::URL& self) {
  return computeDigestOfType(self, platform::kDigestSHA1, nullptr);
}

}  // namespace QNTransforms
