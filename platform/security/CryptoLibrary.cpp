#include "platform/security/CryptoLibrary.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "platform/security/Digest.h"

namespace platform {

OSSL_LIB_CTX* CryptoLibrary::context() {
  // A fresh context reads no configuration file and loads the default
  // provider on its first fetch. It is never freed: users may run during
  // static destruction.
  static OSSL_LIB_CTX* const context = OSSL_LIB_CTX_new();
  return context;
}

std::string_view CryptoLibrary::digestName(std::string_view type) {
  if (type == kDigestMD5) return "MD5";
  if (type == kDigestSHA1) return "SHA1";
  return {};
}

std::string CryptoLibrary::hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

const EVP_MD* CryptoLibrary::digestAlgorithm(std::string_view type) {
  // Fetching once keeps the per-call cost of the implicit look-up away.
  static EVP_MD* const md5 = EVP_MD_fetch(context(), "MD5", nullptr);
  static EVP_MD* const sha1 = EVP_MD_fetch(context(), "SHA1", nullptr);
  if (type == kDigestMD5) return md5;
  if (type == kDigestSHA1) return sha1;
  return nullptr;
}

}  // namespace platform
