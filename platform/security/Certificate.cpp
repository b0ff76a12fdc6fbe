#include "platform/security/Certificate.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/security/CryptoLibrary.h"
#include "platform/security/SecurityError.h"

namespace platform {

std::shared_ptr<Certificate> Certificate::importDER(std::span<const std::uint8_t> der,
                                                    Error* error) {
  X509* certificate = X509_new_ex(CryptoLibrary::context(), nullptr);
  const unsigned char* cursor = der.data();
  // d2i frees the object it was given when decoding fails.
  if (!certificate || der.empty() ||
      !d2i_X509(&certificate, &cursor, static_cast<long>(der.size()))) {
    if (der.empty()) X509_free(certificate);
    if (error)
      *error = securityError(kSecurityTransformErrorUnknownFormat,
                             "Not an X.509 certificate in DER form");
    return nullptr;
  }
  if (cursor != der.data() + der.size()) {
    X509_free(certificate);
    if (error) {
      *error = securityError(kSecurityTransformErrorUnknownFormat,
                             "Bytes follow the certificate's DER form");
    }
    return nullptr;
  }
  return std::shared_ptr<Certificate>(new Certificate(certificate));
}

Certificate::~Certificate() { X509_free(certificate_); }

std::shared_ptr<PublicKey> Certificate::copyPublicKey(Error* error) const {
  EVP_PKEY* key = X509_get_pubkey(certificate_);  // a new reference
  if (!key) {
    if (error)
      *error = securityError(kSecurityTransformErrorNoPublicKey,
                             "The certificate's public key is unreadable");
    return nullptr;
  }
  return std::make_shared<PublicKey>(key);
}

}  // namespace platform
