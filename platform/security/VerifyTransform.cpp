#include "platform/security/VerifyTransform.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <utility>

#include "platform/security/CryptoLibrary.h"
#include "platform/security/SecurityError.h"

namespace platform {

std::shared_ptr<VerifyTransform> VerifyTransform::create(std::shared_ptr<PublicKey> key,
                                                         Data signature, Error* error,
                                                         std::string_view digestType) {
  if (!key) {
    if (error)
      *error = securityError(kSecurityTransformErrorInvalidInput, "Signature check without a key");
    return nullptr;
  }
  if (CryptoLibrary::digestName(digestType).empty()) {
    if (error) {
      *error = securityError(kSecurityTransformErrorInvalidAlgorithm,
                             "Unknown digest type \"" + std::string(digestType) + "\"");
    }
    return nullptr;
  }
  return std::shared_ptr<VerifyTransform>(
      new VerifyTransform(std::move(key), std::move(signature), std::string(digestType)));
}

Value VerifyTransform::execute(Error* error) {
  const Data* input = dataInput(error);
  if (!input) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  const std::string digestName(CryptoLibrary::digestName(digestType_));
  // Fetched from the layer's own library context, so no process-wide policy
  // can refuse the peer's SHA-1 signatures.
  if (!context ||
      EVP_DigestVerifyInit_ex(context.get(), nullptr, digestName.c_str(), CryptoLibrary::context(),
                              nullptr, key_->handle(), nullptr) != 1) {
    if (error) {
      *error = securityError(
          kSecurityTransformErrorInvalidAlgorithm,
          "Cannot check " + digestName + " signatures with a " + key_->keyType() + " key");
    }
    return {};
  }
  // 1 is a match; 0 and the negative answers come from signatures that are
  // malformed or cut short, which are just as much "not valid".
  const int outcome = EVP_DigestVerify(context.get(), signature_.data(), signature_.size(),
                                       input->data(), input->size());
  ERR_clear_error();
  return Value(outcome == 1);
}

}  // namespace platform
