#include "platform/security/CodeSigner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include <openssl/bio.h>
#include <openssl/cms.h>

#include "platform/core/UniqueFd.h"
#include "platform/security/CodeDirectory.h"
#include "platform/security/CryptoLibrary.h"
#include "platform/security/SecurityError.h"

namespace platform {

namespace {

std::optional<std::string> digestOfFile(const std::filesystem::path& path, Error* error) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat info {};
  if (!file.isValid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    if (error) *error = fileError(file.isValid() ? EINVAL : errno, path.string());
    return std::nullopt;
  }
  return sha256OfDescriptor(file.get(), error);
}

std::optional<Data> signedMessage(const std::string& content, const SigningIdentity& identity,
                                  Error* error) {
  std::unique_ptr<BIO, decltype(&BIO_free)> input(
      BIO_new_mem_buf(content.data(), static_cast<int>(content.size())), &BIO_free);
  CMS_ContentInfo* cms = input ? CMS_sign_ex(identity.certificate().handle(), identity.keyHandle(),
                                             nullptr, input.get(), CMS_BINARY | CMS_NOSMIMECAP,
                                             CryptoLibrary::context(), nullptr)
                               : nullptr;
  const int length = cms ? i2d_CMS_ContentInfo(cms, nullptr) : 0;
  if (length <= 0) {
    CMS_ContentInfo_free(cms);
    if (error) *error = securityError(kSecurityTransformErrorCryptoFailure, "Cannot sign the code");
    return std::nullopt;
  }
  Data der(static_cast<std::size_t>(length));
  unsigned char* cursor = der.data();
  i2d_CMS_ContentInfo(cms, &cursor);
  CMS_ContentInfo_free(cms);
  return der;
}

// Written beside the target and renamed over it, so a reader never sees half a signature.
bool writeFile(const std::filesystem::path& path, const Data& bytes, Error* error) {
  const std::filesystem::path temporary = path.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      if (error) *error = fileError(EIO, temporary.string());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    if (error) *error = fileError(ec.value(), path.string());
    return false;
  }
  return true;
}

}  // namespace

bool CodeSigner::sign(const std::string& path, std::string_view identifier,
                      std::string_view executable, const ::platform::SigningIdentity& identity,
                      Error* error) {
  std::error_code ec;
  CodeDirectory directory;
  directory.bundle = std::filesystem::is_directory(path, ec);
  directory.identifier = identifier;
  std::filesystem::path signaturePath;
  std::filesystem::path executablePath = path;
  if (directory.bundle) {
    const std::filesystem::path contents = std::filesystem::path(path) / "Contents";
    if (!isPlainFileName(executable)) {
      if (error) *error = fileError(EINVAL, path);
      return false;
    }
    directory.executable = executable;
    executablePath = contents / "MacOS" / executable;
    const auto infoPlistDigest = digestOfFile(contents / "Info.plist", error);
    if (!infoPlistDigest) return false;
    directory.infoPlistDigest = *infoPlistDigest;
    std::filesystem::create_directories(contents / kCodeSignatureFolder, ec);
    signaturePath = contents / kCodeSignatureFolder / kCodeSignatureFile;
  } else {
    signaturePath = path + std::string(kCodeSignatureSuffix);
  }
  const auto executableDigest = digestOfFile(executablePath, error);
  if (!executableDigest) return false;
  directory.executableDigest = *executableDigest;
  const std::string content = directory.encode();
  if (!CodeDirectory::parse(content)) {  // an identifier the check could never accept
    if (error) *error = fileError(EINVAL, path);
    return false;
  }
  const auto signature = signedMessage(content, identity, error);
  return signature && writeFile(signaturePath, *signature, error);
}

}  // namespace platform
