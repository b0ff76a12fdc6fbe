/*
 * Makes, loads, saves and uses a private key paired with its X.509 certificate, on top of
 * OpenSSL's EVP, PEM and X509 calls. Both ways in, a fresh key pair and PEM text, end in the
 * private constructor, which takes over the raw key; until then the factory has to free it on each
 * failure. Files are a thin layer over the PEM text: readFiles feeds importPEM, and writeFiles
 * saves what the two PEM getters return. Keys, certificates and signatures are made in the context
 * CryptoLibrary supplies.
 */
#include "platform/security/SigningIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>
#include <utility>

#include "platform/core/UniqueFd.h"
#include "platform/security/CryptoLibrary.h"
#include "platform/security/SecurityError.h"

namespace platform {

namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The BIO reads the caller's bytes in place without copying them, so the text must outlive it.
BioPtr readBio(std::string_view text) {
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free);
}

std::string bioText(BIO* bio) {
  char* bytes = nullptr;
  // BIO_get_mem_data hands out a pointer into the BIO's own buffer, so the bytes are copied out
  // before the caller's BioPtr frees it.
  const long length = BIO_get_mem_data(bio, &bytes);
  return length > 0 ? std::string(bytes, static_cast<std::size_t>(length)) : std::string();
}

bool fail(Error* error, std::string_view message) {
  if (error) *error = securityError(kSecurityTransformErrorCryptoFailure, message);
  return false;
}

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// The self-signed certificate of the key, signed with SHA-256.
X509Ptr selfSignedCertificate(EVP_PKEY* key, std::string_view commonName, int validDays) {
  X509Ptr certificate(X509_new_ex(CryptoLibrary::context(), nullptr), &X509_free);
  X509_NAME* name = X509_NAME_new();
  const std::string cn(commonName);
  // The chain stops at the first step that fails, and the tests of certificate and name come first
  // because the later calls use both. The name is subject and issuer at once, which is what makes
  // the certificate self-issued. For validDays = 365, notAfter lies 3600 * 24 * 365 = 31,536,000
  // seconds after now. The length of -1 makes OpenSSL measure cn up to its first NUL.
  const bool made =
      certificate && name &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                                 0) == 1 &&
      X509_set_version(certificate.get(), X509_VERSION_3) == 1 &&
      ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1) == 1 &&
      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) &&
      X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600L * 24 * validDays) &&
      X509_set_subject_name(certificate.get(), name) == 1 &&
      X509_set_issuer_name(certificate.get(), name) == 1 &&
      X509_set_pubkey(certificate.get(), key) == 1;
  // The subject and issuer setters copy the name, so it is freed here whether or not the chain
  // succeeded.
  X509_NAME_free(name);
  if (!made) return X509Ptr(nullptr, &X509_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  // Signing comes last because the signature covers the fields set above; a field changed
  // afterwards would invalidate it. X509_sign_ctx returns the signature's size, not 1, hence the
  // test against zero.
  if (!context ||
      EVP_DigestSignInit_ex(context.get(), nullptr, "SHA256", CryptoLibrary::context(), nullptr,
                            key, nullptr) != 1 ||
      X509_sign_ctx(certificate.get(), context.get()) <= 0) {
    return X509Ptr(nullptr, &X509_free);
  }
  return certificate;
}

// PEM files are a few kilobytes.
constexpr std::streamsize kMaxPEMFileSize = 64 * 1024;

std::optional<std::string> readText(const std::string& path, Error* error) {
  std::ifstream in(path, std::ios::binary);
  // One byte more than the limit is asked for, so that an oversized file shows itself: 65,536
  // bytes pass, while a longer file yields 65,537 and is refused.
  std::string text(static_cast<std::size_t>(kMaxPEMFileSize) + 1, '\0');
  in.read(text.data(), kMaxPEMFileSize + 1);
  // A file shorter than the buffer sets eofbit and failbit, which is the normal case here, so only
  // badbit counts as a read failure.
  if (!in.is_open() || in.bad() || in.gcount() > kMaxPEMFileSize) {
    if (error) *error = fileError(in.is_open() ? EFBIG : ENOENT, path);
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

bool writeText(const std::string& path, const std::string& text, mode_t mode, Error* error) {
  ::unlink(path.c_str());
  // O_EXCL insists on a new file, so the mode given here applies from the start; an existing file
  // would keep its old permissions. The umask can still take bits away.
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  std::size_t written = 0;
  // A write may take only part of the text, so the loop goes on from what was accepted and retries
  // when a signal interrupts it.
  while (file.isValid() && written < text.size()) {
    const ssize_t count = ::write(file.get(), text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  if (!file.isValid() || written != text.size()) {
    if (error) *error = fileError(errno ? errno : EIO, path);
    return false;
  }
  return true;
}

}  // namespace

// certificateData_ is read through the member, because the parameter has been moved from by then.
// This relies on certificate_ being declared before certificateData_.
SigningIdentity::SigningIdentity(EVP_PKEY* key, std::shared_ptr<Certificate> certificate)
    : key_(key), certificate_(std::move(certificate)), certificateData_(certificate_->data()) {}

SigningIdentity::~SigningIdentity() { EVP_PKEY_free(key_); }

std::unique_ptr<SigningIdentity> SigningIdentity::generate(KeyKind kind,
                                                           std::string_view commonName,
                                                           int validDays, Error* error) {
  EVP_PKEY* key =
      kind == KeyKind::RSA2048
          ? EVP_PKEY_Q_keygen(CryptoLibrary::context(), nullptr, "RSA", static_cast<size_t>(2048))
          : EVP_PKEY_Q_keygen(CryptoLibrary::context(), nullptr, "EC", "P-256");
  if (!key) {
    fail(error, "Cannot make a key pair");
    return nullptr;
  }
  // The temporary X509Ptr frees its certificate at the end of this statement, so the Certificate
  // must not depend on that pointer's ownership.
  auto certificate =
      Certificate::withHandle(selfSignedCertificate(key, commonName, validDays).get());
  if (!certificate) {
    EVP_PKEY_free(key);
    fail(error, "Cannot make a certificate");
    return nullptr;
  }
  return std::unique_ptr<SigningIdentity>(new SigningIdentity(key, std::move(certificate)));
}

std::unique_ptr<SigningIdentity> SigningIdentity::importPEM(std::string_view privateKeyPEM,
                                                            std::string_view certificatePEM,
                                                            Error* error) {
  BioPtr keyBio = readBio(privateKeyPEM);
  EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey_ex(keyBio.get(), nullptr, nullptr, nullptr,
                                                      CryptoLibrary::context(), nullptr)
                         : nullptr;
  auto certificate = Certificate::importPEM(certificatePEM, nullptr);
  // X509_check_private_key compares the certificate's public key with the private key's public
  // half, so two well-formed PEM texts that do not belong together are refused. The key may be
  // null in this branch, which EVP_PKEY_free accepts.
  if (!key || !certificate || X509_check_private_key(certificate->handle(), key) != 1) {
    EVP_PKEY_free(key);
    if (error) {
      *error = securityError(kSecurityTransformErrorUnknownFormat,
                             "Not a private key and its certificate in PEM form");
    }
    return nullptr;
  }
  return std::unique_ptr<SigningIdentity>(new SigningIdentity(key, std::move(certificate)));
}

std::unique_ptr<SigningIdentity> SigningIdentity::readFiles(const std::string& privateKeyPath,
                                                            const std::string& certificatePath,
                                                            Error* error) {
  const auto key = readText(privateKeyPath, error);
  if (!key) return nullptr;
  const auto certificate = readText(certificatePath, error);
  if (!certificate) return nullptr;
  return importPEM(*key, *certificate, error);
}

bool SigningIdentity::writeFiles(const std::string& privateKeyPath,
                                 const std::string& certificatePath, Error* error) const {
  // The certificate is written only after the key file is complete.
  return writeText(privateKeyPath, privateKeyPEM(), 0600, error) &&
         writeText(certificatePath, certificatePEM(), 0644, error);
}

std::string SigningIdentity::certificatePEM() const {
  BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || PEM_write_bio_X509(bio.get(), certificate_->handle()) != 1) return {};
  return bioText(bio.get());
}

std::string SigningIdentity::privateKeyPEM() const {
  BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return {};
  return bioText(bio.get());
}

std::optional<Data> SigningIdentity::sign(std::span<const std::uint8_t> data,
                                          std::string_view digest, Error* error) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  const std::string digestName(digest);
  std::size_t length = 0;
  // The first EVP_DigestSign has no output buffer and only reports the largest size the signature
  // can have; the call after it signs.
  if (!context ||
      EVP_DigestSignInit_ex(context.get(), nullptr, digestName.c_str(), CryptoLibrary::context(),
                            nullptr, key_, nullptr) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size()) != 1) {
    fail(error, "Cannot sign with " + digestName);
    return std::nullopt;
  }
  Data signature(length);
  if (EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) != 1) {
    fail(error, "Cannot sign with " + digestName);
    return std::nullopt;
  }
  // The second call sets length to the size really used. An RSA-2048 signature fills its 256
  // bytes, but a P-256 one is DER of varying length, at most 72 bytes and often 70 or 71, so the
  // unused tail is cut off.
  signature.resize(length);
  return signature;
}

}  // namespace platform
