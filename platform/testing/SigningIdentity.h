// A key pair and a self-signed certificate made at run time, for tests of
// signature checks: no private key is ever stored with the sources.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/core/Value.h"

namespace platform::testing {

class SigningIdentity {
 public:
  enum class KeyKind { RSA2048, ECP256 };

  // A new key pair and a certificate for it; each call makes a different key.
  explicit SigningIdentity(KeyKind kind);
  ~SigningIdentity();
  SigningIdentity(const SigningIdentity&) = delete;
  SigningIdentity& operator=(const SigningIdentity&) = delete;

  // The certificate's DER bytes.
  const Data& certificateData() const { return certificate_; }
  // A signature over the data's digest ("SHA1", "SHA256", ...): PKCS#1 v1.5
  // for RSA, DER-encoded ECDSA for EC.
  Data sign(std::span<const std::uint8_t> data, std::string_view digest = "SHA1") const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
  Data certificate_;
};

}  // namespace platform::testing
