// A public key taken from a certificate: RSA or elliptic-curve.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Object.h"

struct evp_pkey_st;

namespace platform {

class PublicKey : public Object {
 public:
  // Takes ownership of the key.
  explicit PublicKey(evp_pkey_st* key) : key_(key) {}
  ~PublicKey() override;
  PublicKey(const PublicKey&) = delete;
  PublicKey& operator=(const PublicKey&) = delete;

  // "RSA", "EC", or the crypto library's name of another kind.
  std::string keyType() const;
  // Size in bits (2048 for a 2048-bit RSA key, 256 for a P-256 key).
  int bits() const;

  evp_pkey_st* handle() const { return key_; }

 private:
  evp_pkey_st* key_;
};

}  // namespace platform
