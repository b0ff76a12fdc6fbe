/*
 * Makes a self-signed P-256 authority with OpenSSL and issues server certificates signed by its
 * key. The constructor builds and signs the authority's certificate, then writes it to a PEM file
 * that the destructor removes. issueServerIdentity() goes through the same helpers, but with the
 * authority as issuer. Failures that are detected end the program through failAuthority().
 */
#include "platform/testing/TestCertificateAuthority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::testing {
namespace {

[[noreturn]] void failAuthority(const char* what) {
  // Test support only: a machine that cannot make a key cannot run the tests.
  std::fprintf(stderr, "TestCertificateAuthority: %s failed\n", what);
  std::abort();
}

EVP_PKEY* newAuthorityKey() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (!key) failAuthority("key generation");
  return key;
}

X509_NAME* commonName(const char* name) {
  X509_NAME* subject = X509_NAME_new();
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  return subject;
}

// Turns the text value into an extension. The context names issuer and subject, which are the same
// certificate when the authority signs itself. X509_add_ext stores a copy, so the extension is
// freed here.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension || X509_add_ext(certificate, extension, -1) != 1) failAuthority("extension");
  X509_EXTENSION_free(extension);
}

// Leaves issuer, extensions and signature to the caller, who must sign last because the signature
// covers the rest. Validity runs from an hour ago to a day ahead: made at 12:00, it holds from
// 11:00 until 12:00 the next day. The subject is copied and the key gains a reference, so the
// caller still owns its key.
X509* newCertificate(EVP_PKEY* key, const char* name, long serial) {
  X509* certificate = X509_new();
  X509_NAME* subject = commonName(name);
  const bool made = certificate && X509_set_version(certificate, X509_VERSION_3) == 1 &&
                    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial) == 1 &&
                    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600) &&
                    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24) &&
                    X509_set_subject_name(certificate, subject) == 1 &&
                    X509_set_pubkey(certificate, key) == 1;
  X509_NAME_free(subject);
  if (!made) failAuthority("certificate");
  return certificate;
}

// Atomic, so authorities made on different threads of a process get different numbers.
std::atomic<unsigned> gAuthorityCounter{0};

}  // namespace

struct TestCertificateAuthority::Impl {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  ~Impl() {
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
};

TestCertificateAuthority::TestCertificateAuthority() : impl_(std::make_unique<Impl>()) {
  impl_->key = newAuthorityKey();
  // Each authority has a name of its own, as unrelated authorities do.
  const unsigned number = gAuthorityCounter++;
  const std::string name = "Tarnwell Test Authority " + std::to_string(number);
  impl_->certificate = newCertificate(impl_->key, name.c_str(), 1);
  X509_set_issuer_name(impl_->certificate, X509_get_subject_name(impl_->certificate));
  // Marks the certificate as one that may issue others; without CA:TRUE, verifiers reject the
  // chains below it.
  addExtension(impl_->certificate, impl_->certificate, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(impl_->certificate, impl_->certificate, NID_key_usage, "critical,keyCertSign");
  // X509_sign returns the signature's length, so success is any positive value, not 1.
  if (X509_sign(impl_->certificate, impl_->key, EVP_sha256()) <= 0) failAuthority("signing");

  // The process id keeps parallel test programs apart and the number keeps authorities within one
  // apart: process 4321's first file ends in "-4321-0.pem".
  certificateFile_ =
      std::filesystem::temp_directory_path() /
      ("tarnwell-ca-" + std::to_string(::getpid()) + "-" + std::to_string(number) + ".pem");
  FILE* file = std::fopen(certificateFile_.c_str(), "w");
  if (!file || PEM_write_X509(file, impl_->certificate) != 1) failAuthority("writing");
  std::fclose(file);
}

TestCertificateAuthority::~TestCertificateAuthority() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove(certificateFile_, ignored);
}

TestCertificateAuthority::ServerIdentity TestCertificateAuthority::issueServerIdentity() const {
  EVP_PKEY* key = newAuthorityKey();
  X509* certificate = newCertificate(key, "localhost", 2);
  X509_set_issuer_name(certificate, X509_get_subject_name(impl_->certificate));
  // Clients match the address or host they connected to against these names, so both forms are
  // listed.
  addExtension(certificate, impl_->certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  addExtension(certificate, impl_->certificate, NID_ext_key_usage, "serverAuth");
  if (X509_sign(certificate, impl_->key, EVP_sha256()) <= 0) failAuthority("signing");
  // Ownership of both handles passes to the caller; the authority keeps no record of them.
  return {certificate, key};
}

}  // namespace platform::testing
