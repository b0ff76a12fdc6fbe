// A private key with its certificate: what signs catalog lists and code. Made
// fresh (a key pair and a self-signed certificate) or read back from the PEM
// text it was saved as; the private key never leaves the process otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/security/Certificate.h"

struct evp_pkey_st;

namespace platform {

class SigningIdentity {
 public:
  enum class KeyKind { RSA2048, ECP256 };

  // A new key pair and a self-signed certificate for it, with the common name
  // as subject and issuer, valid from now for the given number of days. Each
  // call makes a different key.
  static std::unique_ptr<SigningIdentity> generate(KeyKind kind, std::string_view commonName,
                                                   int validDays, Error* error);
  // The identity saved as PEM text (a PKCS#8 private key, an X.509
  // certificate); null when either does not read or the key is not the
  // certificate's.
  static std::unique_ptr<SigningIdentity> importPEM(std::string_view privateKeyPEM,
                                                    std::string_view certificatePEM, Error* error);
  // The identity writeFiles saved; null when either file does not read.
  static std::unique_ptr<SigningIdentity> readFiles(const std::string& privateKeyPath,
                                                    const std::string& certificatePath,
                                                    Error* error);
  ~SigningIdentity();
  SigningIdentity(const SigningIdentity&) = delete;
  SigningIdentity& operator=(const SigningIdentity&) = delete;

  const Certificate& certificate() const { return *certificate_; }
  // The certificate's DER bytes.
  const Data& certificateData() const { return certificateData_; }
  std::string certificatePEM() const;
  // The private key, unencrypted PKCS#8: whoever holds it signs as this identity.
  std::string privateKeyPEM() const;
  // Saves both as PEM; the private key's file is made readable by its owner
  // only, before anything is written to it.
  bool writeFiles(const std::string& privateKeyPath, const std::string& certificatePath,
                  Error* error) const;

  // A signature over the data's digest ("SHA1", "SHA256", ...): PKCS#1 v1.5
  // for RSA, DER-encoded ECDSA for EC.
  std::optional<Data> sign(std::span<const std::uint8_t> data, std::string_view digest,
                           Error* error) const;

  // The crypto library's key, for signers inside the security layer.
  evp_pkey_st* keyHandle() const { return key_; }

 private:
  SigningIdentity(evp_pkey_st* key, std::shared_ptr<Certificate> certificate);
  evp_pkey_st* key_;
  std::shared_ptr<Certificate> certificate_;
  Data certificateData_;
};

}  // namespace platform
