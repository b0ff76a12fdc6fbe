/*
 * Finds the code behind a path, a process or an open descriptor, and checks it against its
 * detached signature. The factories only open files and sort them into bundle or bare program; a
 * missing signature is recorded as an invalid descriptor and reported at the check.
 * signingInformation does the checking: it verifies the CMS signature, takes the code directory
 * out of it, and then compares the files with that directory. checkValidity runs the same check
 * and afterwards matches identifier and signer. The order matters, since the directory's digests
 * mean nothing until the signature over them has been verified.
 */
#include "platform/security/StaticCode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include "platform/security/BundleSeal.h"
#include "platform/security/Certificate.h"
#include "platform/security/CodeDirectory.h"
#include "platform/security/CryptoLibrary.h"

namespace platform {

namespace {

// O_NOFOLLOW makes the open fail when the last component is a link. O_NONBLOCK keeps a FIFO at
// that name from stalling the open until a writer appears; the fstat that follows then rejects it.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

// Returns false so that a bool caller can report and leave in one statement. The OpenSSL queue is
// emptied even when no error is wanted, so no reason lingers for an unrelated later failure.
bool fail(Error* error, CodeSignatureStatus status, std::string message) {
  ERR_clear_error();
  if (error) *error = codeSignatureError(status, std::move(message));
  return false;
}

// Opens a relative path below a folder one component at a time, never
// following a link; the last component must be a regular file.
UniqueFd openBelow(int folder, std::initializer_list<std::string_view> components) {
  UniqueFd current;
  int at = folder;
  std::size_t index = 0;
  for (const std::string_view component : components) {
    // For three components, the first two must open as folders and only the third may be something
    // else, which the fstat below narrows to a regular file.
    const bool last = ++index == components.size();
    const std::string name(component);
    UniqueFd next(::openat(at, name.c_str(), kOpenFlags | (last ? 0 : O_DIRECTORY)));
    if (!next.isValid()) return {};
    // The assignment closes the previous folder, so it has to come after openat has used it. The
    // caller's folder is only borrowed through at and stays open.
    current = std::move(next);
    at = current.get();
  }
  struct stat info {};
  if (::fstat(current.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return current;
}

// The whole of a small regular file; nullopt when it is larger than the limit.
std::optional<std::string> readSmallFile(int fd, std::size_t limit) {
  std::string bytes;
  char chunk[16 * 1024];
  off_t offset = 0;
  for (;;) {
    // pread takes its own offset and leaves the descriptor's position alone, so the same open
    // signature can be read from the start at each check.
    const ssize_t count = ::pread(fd, chunk, sizeof chunk, offset);
    if (count == 0) return bytes;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    // Tested before appending, so the string never grows past the limit; a file of exactly limit
    // bytes is still accepted.
    if (bytes.size() + static_cast<std::size_t>(count) > limit) return std::nullopt;
    bytes.append(chunk, static_cast<std::size_t>(count));
    offset += count;
  }
}

// Whether the path is <bundle>/Contents/MacOS/<name>; the bundle's path then.
std::optional<std::filesystem::path> bundleOfExecutable(const std::filesystem::path& path) {
  // For /opt/Some.app/Contents/MacOS/Some the two parents are .../Contents/MacOS and .../Contents,
  // and the result is /opt/Some.app. Only the names are compared here; nothing on disk is looked
  // at.
  const std::filesystem::path macOS = path.parent_path();
  const std::filesystem::path contents = macOS.parent_path();
  if (macOS.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
  return contents.parent_path();
}

// Outlives the CMS structure it was taken from, so neither member may point into that structure.
struct VerifiedSignature {
  CodeDirectory directory;
  std::shared_ptr<Certificate> certificate;
};

// The code directory a signature file seals and the certificate that signed
// it, when the CMS signature checks.
std::optional<VerifiedSignature> verifySignature(const std::string& bytes, Error* error) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
  CMS_ContentInfo* cms = CMS_ContentInfo_new_ex(CryptoLibrary::context(), nullptr);
  // d2i moves cursor past the bytes it parsed. Requiring it to stop exactly at the end refuses a
  // file with anything appended to a well-formed signature.
  if (!cms || !d2i_CMS_ContentInfo(&cms, &cursor, static_cast<long>(bytes.size())) ||
      cursor != reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()) {
    CMS_ContentInfo_free(cms);
    fail(error, kCodeSignatureFailed, "The code signature is malformed");
    return std::nullopt;
  }
  std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> owner(cms,
                                                                          &CMS_ContentInfo_free);
  // No detached content is passed to CMS_verify, so the directory text must be embedded in the
  // signature. The verified text is written to this BIO, and the parser below reads it from there;
  // CMS_BINARY keeps line endings as they are.
  std::unique_ptr<BIO, decltype(&BIO_free)> content(BIO_new(BIO_s_mem()), &BIO_free);
  // The signer is trusted by its fingerprint in the requirement, not through
  // a chain to an authority, so the certificate itself is not verified here.
  if (!content || CMS_verify(cms, nullptr, nullptr, nullptr, content.get(),
                             CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
    fail(error, kCodeSignatureFailed, "The code signature does not check");
    return std::nullopt;
  }
  // The returned stack is the caller's, but the certificates in it belong to the CMS structure, so
  // only the stack is freed. Exactly one signer is required, which leaves no doubt whose
  // fingerprint is compared with the requirement.
  STACK_OF(X509)* signers = CMS_get0_signers(cms);
  auto certificate = signers && sk_X509_num(signers) == 1
                         ? Certificate::withHandle(sk_X509_value(signers, 0))
                         : nullptr;
  sk_X509_free(signers);
  if (!certificate) {
    fail(error, kCodeSignatureFailed, "The code signature has no single signer");
    return std::nullopt;
  }
  char* text = nullptr;
  // text points into the BIO's buffer, so parsing has to finish while content is alive.
  const long length = BIO_get_mem_data(content.get(), &text);
  auto directory = CodeDirectory::parse(
      std::string_view(text, length > 0 ? static_cast<std::size_t>(length) : 0));
  if (!directory) {
    fail(error, kCodeSignatureFailed, "The code directory is malformed");
    return std::nullopt;
  }
  return VerifiedSignature{*std::move(directory), std::move(certificate)};
}

// A digest that cannot be computed counts as a mismatch.
bool digestMatches(int fd, const std::string& expected) {
  const auto digest = sha256OfDescriptor(fd, nullptr);
  return digest && *digest == expected;
}

// Whether the file a process runs is the bundle's sealed executable; its
// status then, for the walk not to read it again.
std::optional<struct stat> runningExecutableMatches(int fd, const CodeEntry& sealed) {
  // The cheap comparisons come first, so a file of another size or mode is refused without hashing
  // it. The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
  // 0100755 becomes 0755, while a setuid copy gives 04755 and does not match.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) != sealed.size ||
      (info.st_mode & 07777) != sealed.mode) {
    return std::nullopt;
  }
  const auto digest = sha256OfDescriptor(fd, nullptr, sealed.size);
  if (!digest || *digest != sealed.digest) return std::nullopt;
  return info;
}

}  // namespace

Error codeSignatureError(CodeSignatureStatus status, std::string message) {
  Dictionary info;
  info.emplace(Value(kLocalizedDescriptionKey), Value(std::move(message)));
  return Error(std::string(kOSStatusErrorDomain), status, Value(std::move(info)));
}

CodeRequirement CodeRequirement::forCertificate(std::string identifier,
                                                std::span<const std::uint8_t> certificate) {
  // A certificate that does not import leaves the signer empty, and checkValidity refuses such a
  // requirement as invalid instead of comparing with it.
  const auto imported = Certificate::importDER(certificate, nullptr);
  return {std::move(identifier), imported ? imported->fingerprintSHA256() : std::string()};
}

std::shared_ptr<StaticCode> StaticCode::createWithPath(const std::string& path, Error* error) {
  // The path itself may be a link (an alias in Applications); what is inside
  // is opened without following any.
  UniqueFd opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!opened.isValid() || ::fstat(opened.get(), &info) != 0) {
    fail(error, kCodeSignatureStaticCodeNotFound, "No code at " + path);
    return nullptr;
  }
  // A folder comes without a running executable, so the check relies on the walk over the bundle's
  // entries alone.
  if (S_ISDIR(info.st_mode)) return createWithBundle(std::move(opened), {}, path);
  if (!S_ISREG(info.st_mode)) {
    fail(error, kCodeSignatureBadObjectFormat, path + " is neither a bundle nor a program");
    return nullptr;
  }
  return createWithExecutable(std::move(opened), path, error);
}

std::shared_ptr<StaticCode> StaticCode::createWithProcess(pid_t pid, Error* error) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  UniqueFd executable(::open(link.c_str(), O_RDONLY | O_CLOEXEC));
  std::error_code ec;
  // The link's text serves only to find the bundle or the signature file; the program itself is
  // read through the descriptor. When the executable has been unlinked since it started, Linux
  // appends " (deleted)" to this text, so the names derived from it no longer fit.
  const std::filesystem::path path = std::filesystem::read_symlink(link, ec);
  if (pid <= 0 || !executable.isValid() || ec) {
    fail(error, kCodeSignatureStaticCodeNotFound, "No running process " + std::to_string(pid));
    return nullptr;
  }
  return createWithExecutable(std::move(executable), path.string(), error);
}

std::shared_ptr<StaticCode> StaticCode::createWithExecutable(UniqueFd executable,
                                                             const std::string& path,
                                                             Error* error) {
  struct stat info {};
  if (!executable.isValid() || ::fstat(executable.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    fail(error, kCodeSignatureBadObjectFormat, path + " is not a program");
    return nullptr;
  }
  // The bundle takes precedence over a signature beside the program. If its folder cannot be
  // opened, the file is treated as a bare program and the lookup goes on below.
  if (const auto bundle = bundleOfExecutable(path)) {
    UniqueFd folder(::open(bundle->c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (folder.isValid()) return createWithBundle(std::move(folder), std::move(executable), path);
  }
  const std::string signaturePath = path + std::string(kCodeSignatureSuffix);
  UniqueFd signature(::open(signaturePath.c_str(), kOpenFlags));
  struct stat signatureInfo {};
  // Anything but a regular file at the signature's name counts as no signature, so the check later
  // reports the code as unsigned.
  if (signature.isValid() &&
      (::fstat(signature.get(), &signatureInfo) != 0 || !S_ISREG(signatureInfo.st_mode)))
    signature.reset();
  return std::shared_ptr<StaticCode>(
      new StaticCode(path, {}, std::move(executable), std::move(signature)));
}

std::shared_ptr<StaticCode> StaticCode::createWithBundle(UniqueFd bundle, UniqueFd executable,
                                                         const std::string& path) {
  // The result may be invalid; creation still succeeds, and signingInformation reports the missing
  // signature.
  UniqueFd signature =
      openBelow(bundle.get(), {"Contents", kCodeSignatureFolder, kCodeSignatureFile});
  return std::shared_ptr<StaticCode>(
      new StaticCode(path, std::move(bundle), std::move(executable), std::move(signature)));
}

std::optional<CodeSigningInformation> StaticCode::signingInformation(Error* error) const {
  if (!signature_.isValid()) {
    fail(error, kCodeSignatureUnsigned, "code object is not signed at all");
    return std::nullopt;
  }
  const auto bytes = readSmallFile(signature_.get(), kMaxCodeSignatureSize);
  if (!bytes) {
    fail(error, kCodeSignatureFailed, "The code signature is unreadable or too large");
    return std::nullopt;
  }
  auto verified = verifySignature(*bytes, error);
  if (!verified) return std::nullopt;
  const CodeDirectory& directory = verified->directory;
  // The kind is part of what was signed, so a bare program's signature placed in a bundle is
  // refused, and so is a bundle's beside a program.
  if (directory.bundle != isBundle()) {
    fail(error, kCodeSignatureFailed, "The code signature is for another kind of code");
    return std::nullopt;
  }
  if (!isBundle()) {
    if (!digestMatches(executable_.get(), directory.executableDigest)) {
      fail(error, kCodeSignatureFailed, "The main executable was modified or is missing");
      return std::nullopt;
    }
  } else {
    // A running program: the file it runs must be the sealed executable
    // too, whatever lies at its name by now.
    std::optional<struct stat> running;
    if (executable_.isValid()) {
      const CodeEntry* sealed = directory.entryAt(directory.executablePath());
      // When executable_ is set, path_ is the program's own path and not the bundle folder's, so
      // its last component can be compared with the sealed name.
      if (std::filesystem::path(path_).filename() != directory.executable) {
        fail(error, kCodeSignatureFailed, "The running program is not the bundle's executable");
        return std::nullopt;
      }
      running = runningExecutableMatches(executable_.get(), *sealed);
      if (!running) {
        fail(error, kCodeSignatureFailed, "The main executable was modified or is missing");
        return std::nullopt;
      }
    }
    // The status of the running file goes along so that the walk can recognise the executable
    // already hashed above; without a running file it gets null.
    if (!checkBundleEntries(bundle_.get(), directory, running ? &*running : nullptr, error)) {
      ERR_clear_error();
      return std::nullopt;
    }
  }
  CodeSigningInformation information;
  information.identifier = directory.identifier;
  information.bundle = directory.bundle;
  information.certificate = verified->certificate->data();
  information.signer = verified->certificate->fingerprintSHA256();
  information.signerCommonName = verified->certificate->commonName();
  information.unique = sha256OfBytes(directory.encode());
  return information;
}

bool StaticCode::checkValidity(const CodeRequirement* requirement, Error* error) const {
  // An incomplete requirement is refused before any file is read, so an empty signer can never be
  // compared with a fingerprint.
  if (requirement && (requirement->identifier.empty() || requirement->signer.empty()))
    return fail(error, kCodeSignatureRequirementInvalid,
                "A requirement names an identifier and a signer");
  const auto information = signingInformation(error);
  if (!information) return false;
  // Without a requirement, code by any signer passes as long as signature and content agree. Who
  // signed it is settled only by the fingerprint comparison below.
  if (!requirement) return true;
  if (information->identifier != requirement->identifier)
    return fail(
        error, kCodeSignatureRequirementFailed,
        "The code's identifier " + information->identifier + " is not " + requirement->identifier);
  if (information->signer != requirement->signer)
    return fail(error, kCodeSignatureRequirementFailed,
                "The code is signed by another signer (" + information->signerCommonName + ")");
  return true;
}

}  // namespace platform
