/*
 * Answers type and size queries about one OpenSSL key by asking EVP directly, and frees that key
 * in the destructor.
 */
#include "platform/security/PublicKey.h"

#include <openssl/evp.h>

namespace platform {

PublicKey::~PublicKey() { EVP_PKEY_free(key_); }

std::string PublicKey::keyType() const {
  if (EVP_PKEY_is_a(key_, "RSA")) return "RSA";
  if (EVP_PKEY_is_a(key_, "EC")) return "EC";
  const char* name = EVP_PKEY_get0_type_name(key_);
  return name ? name : "";
}

int PublicKey::bits() const { return EVP_PKEY_get_bits(key_); }

}  // namespace platform
