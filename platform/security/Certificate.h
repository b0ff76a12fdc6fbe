// X.509 certificates imported from their DER bytes, and their public keys.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/security/PublicKey.h"

struct x509_st;

namespace platform {

class Certificate : public Object {
 public:
  // The certificate the DER bytes hold; null (error: unknown format) when
  // they are not exactly one well-formed certificate.
  static std::shared_ptr<Certificate> importDER(std::span<const std::uint8_t> der, Error* error);
  // The first certificate of PEM text ("-----BEGIN CERTIFICATE-----").
  static std::shared_ptr<Certificate> importPEM(std::string_view pem, Error* error);
  ~Certificate() override;
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;

  // The certificate's subject key; null (error: no public key) when the
  // key cannot be read.
  std::shared_ptr<PublicKey> copyPublicKey(Error* error) const;

  // The subject's common name; empty when it has none.
  std::string commonName() const;
  // The certificate's DER bytes.
  Data data() const;
  // The SHA-256 digest of the DER bytes as 64 lower-case hexadecimal digits:
  // how a code requirement names its signer.
  std::string fingerprintSHA256() const;

  // For the security layer: a certificate sharing the crypto library's
  // object (it takes a reference of its own; null for null), and that object.
  static std::shared_ptr<Certificate> withHandle(x509_st* certificate);
  x509_st* handle() const { return certificate_; }

 private:
  explicit Certificate(x509_st* certificate) : certificate_(certificate) {}
  x509_st* certificate_;
};

}  // namespace platform
