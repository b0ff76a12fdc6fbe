#include "platform/testing/SigningIdentity.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::testing {

namespace {

[[noreturn]] void fail(const char* what) {
  // Test support only: a machine that cannot make a key cannot run the tests.
  std::fprintf(stderr, "SigningIdentity: %s failed\n", what);
  std::abort();
}

}  // namespace

struct SigningIdentity::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

SigningIdentity::SigningIdentity(KeyKind kind) : key_(std::make_unique<Key>()) {
  key_->pkey = kind == KeyKind::RSA2048
                   ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048))
                   : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (!key_->pkey) fail("key generation");

  std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), &X509_free);
  X509_NAME* name = X509_NAME_new();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Test Signer"), -1, -1, 0);
  const bool made = certificate && X509_set_version(certificate.get(), X509_VERSION_3) == 1 &&
                    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1) == 1 &&
                    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) &&
                    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600L * 24 * 365) &&
                    X509_set_subject_name(certificate.get(), name) == 1 &&
                    X509_set_issuer_name(certificate.get(), name) == 1 &&
                    X509_set_pubkey(certificate.get(), key_->pkey) == 1 &&
                    X509_sign(certificate.get(), key_->pkey, EVP_sha256()) > 0;
  X509_NAME_free(name);
  if (!made) fail("certificate");
  const int length = i2d_X509(certificate.get(), nullptr);
  if (length <= 0) fail("certificate encoding");
  certificate_.resize(static_cast<std::size_t>(length));
  unsigned char* cursor = certificate_.data();
  i2d_X509(certificate.get(), &cursor);
}

SigningIdentity::~SigningIdentity() = default;

Data SigningIdentity::sign(std::span<const std::uint8_t> data, std::string_view digest) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  const std::string digestName(digest);
  std::size_t length = 0;
  if (!context ||
      EVP_DigestSignInit_ex(context.get(), nullptr, digestName.c_str(), nullptr, nullptr,
                            key_->pkey, nullptr) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size()) != 1) {
    fail("signing");
  }
  Data signature(length);
  if (EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) != 1)
    fail("signing");
  signature.resize(length);
  return signature;
}

}  // namespace platform::testing
