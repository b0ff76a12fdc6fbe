/*
 * Wraps one reference to an OpenSSL X509 object: the import functions and withHandle obtain the
 * reference, the destructor releases it, and the accessors read from the object without changing
 * who owns it. Failed imports return null and fill the error if one was given, while the text and
 * byte accessors report failure as an empty result.
 */
#include "platform/security/Certificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>

#include "platform/security/CryptoLibrary.h"
#include "platform/security/SecurityError.h"

namespace platform {

std::shared_ptr<Certificate> Certificate::importDER(std::span<const std::uint8_t> der,
                                                    Error* error) {
  // Creating the object first ties it to CryptoLibrary's context; letting d2i_X509 allocate it
  // would use OpenSSL's default context.
  X509* certificate = X509_new_ex(CryptoLibrary::context(), nullptr);
  const unsigned char* cursor = der.data();
  // d2i frees the object it was given when decoding fails.
  if (!certificate || der.empty() ||
      !d2i_X509(&certificate, &cursor, static_cast<long>(der.size()))) {
    // With empty input the decoder never ran, so the object is still owned here; X509_free accepts
    // null.
    if (der.empty()) X509_free(certificate);
    if (error)
      *error = securityError(kSecurityTransformErrorUnknownFormat,
                             "Not an X.509 certificate in DER form");
    return nullptr;
  }
  // d2i_X509 moves the cursor past what it decoded and ignores the rest. For an 800-byte
  // certificate followed by one more byte, the cursor stops at 800 while the input ends at 801,
  // and the import is refused.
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

std::shared_ptr<Certificate> Certificate::importPEM(std::string_view pem, Error* error) {
  // The BIO reads the caller's text in place without copying it, so it must not outlive this call.
  // Text after the first certificate is left unread, unlike in importDER.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  X509* certificate = X509_new_ex(CryptoLibrary::context(), nullptr);
  if (!bio || !certificate || !PEM_read_bio_X509(bio.get(), &certificate, nullptr, nullptr)) {
    if (!bio) X509_free(certificate);  // a failed read frees it
    if (error)
      *error = securityError(kSecurityTransformErrorUnknownFormat,
                             "Not an X.509 certificate in PEM form");
    return nullptr;
  }
  return std::shared_ptr<Certificate>(new Certificate(certificate));
}

std::shared_ptr<Certificate> Certificate::withHandle(X509* certificate) {
  // The added reference belongs to the new object; the caller still has to release its own.
  if (!certificate || X509_up_ref(certificate) != 1) return nullptr;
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

std::string Certificate::commonName() const {
  const X509_NAME* subject = X509_get_subject_name(certificate_);
  // Searching from -1 starts at the first entry, so of several common names the first is returned.
  // The subject belongs to the certificate and is not freed here.
  const int index = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
  if (index < 0) return {};
  const ASN1_STRING* text = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  unsigned char* utf8 = nullptr;
  const int length = text ? ASN1_STRING_to_UTF8(&utf8, text) : -1;
  if (length < 0) return {};
  // The length is used rather than a terminator, so a zero byte inside the name stays visible in
  // the result.
  std::string name(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return name;
}

Data Certificate::data() const {
  const int length = i2d_X509(certificate_, nullptr);
  if (length <= 0) return {};
  Data der(static_cast<std::size_t>(length));
  // The first call only measures; the second writes and advances the pointer it is given, hence a
  // copy of the start address.
  unsigned char* cursor = der.data();
  i2d_X509(certificate_, &cursor);
  return der;
}

std::string Certificate::fingerprintSHA256() const {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_MD* sha256 = EVP_MD_fetch(CryptoLibrary::context(), "SHA256", nullptr);
  const bool made = sha256 && X509_digest(certificate_, sha256, digest.data(), &length) == 1;
  EVP_MD_free(sha256);
  if (!made) return {};
  return CryptoLibrary::hex(std::span(digest.data(), length));
}

}  // namespace platform
