// A key pair and a self-signed certificate made at run time, for tests of
// signature checks: no private key is ever stored with the sources. A test's
// face on the product's identity (platform/security/SigningIdentity.h) that
// cannot fail quietly.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/Value.h"
#include "platform/security/SigningIdentity.h"

namespace platform::testing {

class SigningIdentity {
 public:
  using KeyKind = platform::SigningIdentity::KeyKind;

  // A new key pair and a certificate for it; each call makes a different key.
  explicit SigningIdentity(KeyKind kind, std::string_view commonName = "Test Signer");
  // The identity the build made and saved in the two PEM files, for a signer
  // that several test processes share.
  SigningIdentity(const std::string& privateKeyPath, const std::string& certificatePath);
  ~SigningIdentity();
  SigningIdentity(const SigningIdentity&) = delete;
  SigningIdentity& operator=(const SigningIdentity&) = delete;

  // The certificate's DER bytes.
  const Data& certificateData() const { return identity_->certificateData(); }
  // A signature over the data's digest ("SHA1", "SHA256", ...): PKCS#1 v1.5
  // for RSA, DER-encoded ECDSA for EC.
  Data sign(std::span<const std::uint8_t> data, std::string_view digest = "SHA1") const;

  const platform::SigningIdentity& identity() const { return *identity_; }

 private:
  std::unique_ptr<platform::SigningIdentity> identity_;
};

}  // namespace platform::testing
