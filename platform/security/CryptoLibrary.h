// The crypto library's context private to the security layer. Everything the
// layer fetches (digests, ciphers, signature schemes) comes from it, so the
// process-wide configuration file and other users' settings cannot change
// which algorithms answer: the catalog's peer format signs with SHA-1, which
// must keep verifying whatever the system's default policy says.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <openssl/types.h>

namespace platform {

class CryptoLibrary {
 public:
  // Made on first use and kept for the life of the process.
  static OSSL_LIB_CTX* context();
  // The digest algorithm of a platform digest-type name, fetched once;
  // null for a type the layer does not know.
  static const EVP_MD* digestAlgorithm(std::string_view type);
  // The crypto library's name of a known digest type ("MD5", "SHA1"); empty
  // for an unknown one.
  static std::string_view digestName(std::string_view type);
  // Digest bytes as lower-case hexadecimal digits, two per byte.
  static std::string hex(std::span<const std::uint8_t> bytes);
};

}  // namespace platform
