/*
 * Turns a bundle or a bare program into a signature file. CodeSigner::sign opens the code once and
 * fills a CodeDirectory from that descriptor, with the list of entries for a bundle or one digest
 * for a program. The directory's text goes through signedMessage, and writeFileIn puts the
 * resulting bytes in a folder held open since before the signing. The old signature is replaced
 * only in that last step, so an earlier failure leaves it as it was, though a bundle may have
 * gained an empty signature folder.
 */
#include "platform/security/CodeSigner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>

#include <openssl/bio.h>
#include <openssl/cms.h>

#include "platform/core/UniqueFd.h"
#include "platform/security/BundleSeal.h"
#include "platform/security/CodeDirectory.h"
#include "platform/security/CryptoLibrary.h"
#include "platform/security/SecurityError.h"

namespace platform {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Without CMS_DETACHED the message carries the content itself, so a reader gets the code directory
// out of the signature file. CMS_BINARY keeps the text byte for byte; otherwise its line ends
// would be turned into CRLF before signing.
std::optional<Data> signedMessage(const std::string& content, const SigningIdentity& identity,
                                  Error* error) {
  std::unique_ptr<BIO, decltype(&BIO_free)> input(
      BIO_new_mem_buf(content.data(), static_cast<int>(content.size())), &BIO_free);
  CMS_ContentInfo* cms = input ? CMS_sign_ex(identity.certificate().handle(), identity.keyHandle(),
                                             nullptr, input.get(), CMS_BINARY | CMS_NOSMIMECAP,
                                             CryptoLibrary::context(), nullptr)
                               : nullptr;
  // With a null output, i2d_CMS_ContentInfo only measures the encoding. A missing BIO or a failed
  // signing also ends here as length 0, and CMS_ContentInfo_free accepts the null.
  const int length = cms ? i2d_CMS_ContentInfo(cms, nullptr) : 0;
  if (length <= 0) {
    CMS_ContentInfo_free(cms);
    if (error) *error = securityError(kSecurityTransformErrorCryptoFailure, "Cannot sign the code");
    return std::nullopt;
  }
  Data der(static_cast<std::size_t>(length));
  // The encoder moves the pointer it is given past the bytes it wrote, so it gets a copy.
  unsigned char* cursor = der.data();
  i2d_CMS_ContentInfo(cms, &cursor);
  CMS_ContentInfo_free(cms);
  return der;
}

bool writeAll(int fd, const Data& bytes) {
  std::size_t done = 0;
  // One write may take only part of the bytes, so each round goes on from `done`.
  while (done < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

// Written under a fresh name of its own in the folder and renamed over
// `name`, so a reader never sees half a signature and no name already in
// the folder (sealed, perhaps) is taken.
bool writeFileIn(int folder, const std::string& name, const Data& bytes, const std::string& shown,
                 Error* error) {
  std::random_device random;
  std::string temporary;
  UniqueFd file;
  // Only a name already in use is worth another try; any other failure would meet the next name as
  // well. O_EXCL makes the test for a free name and the creation one step.
  for (int attempt = 0; attempt < 16 && !file.isValid(); ++attempt) {
    temporary = name + ".new-" + std::to_string(random()) + std::to_string(random());
    file.reset(::openat(folder, temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.isValid() && errno != EEXIST) break;
  }
  if (!file.isValid()) {
    if (error) *error = fileError(errno, shown);
    return false;
  }
  if (!writeAll(file.get(), bytes) || ::renameat(folder, temporary.c_str(), folder, name.c_str())) {
    // Saved before unlinkat can overwrite errno. A write that returns 0 sets no errno, hence the
    // fallback to EIO.
    const int failure = errno ? errno : EIO;
    ::unlinkat(folder, temporary.c_str(), 0);
    if (error) *error = fileError(failure, shown);
    return false;
  }
  return true;
}

// The signature folder in the bundle's Contents, made when missing.
UniqueFd signatureFolder(int bundle, const std::string& path, Error* error) {
  // Both folders are opened without following links, so the signature cannot land outside the
  // bundle. When Contents does not open, the later steps are skipped and the errno of this call is
  // the one reported at the end.
  const UniqueFd contents(::openat(bundle, "Contents", kFolderFlags));
  const std::string folder(kCodeSignatureFolder);
  if (contents.isValid() && ::mkdirat(contents.get(), folder.c_str(), 0755) != 0 &&
      errno != EEXIST) {
    if (error) *error = fileError(errno, path + "/Contents/" + folder);
    return {};
  }
  UniqueFd opened(contents.isValid() ? ::openat(contents.get(), folder.c_str(), kFolderFlags) : -1);
  if (!opened.isValid() && error) *error = fileError(errno, path + "/Contents/" + folder);
  return opened;
}

// A bundle's directory: every entry, read after the signature folder is made.
bool sealBundle(int bundle, const std::string& path, CodeDirectory* directory, Error* error) {
  auto entries = sealBundleEntries(bundle, error);
  if (!entries) return false;
  directory->entries = *std::move(entries);
  // executablePath() is built from directory->executable, which must be set before this runs.
  // CodeDirectory::parse wants these two files as well, but checking here gives an error that
  // names the absent one. A folder or link at either path counts as absent.
  for (const std::string& required :
       {directory->executablePath(), std::string(kInfoPlistPathInBundle)}) {
    const CodeEntry* entry = directory->entryAt(required);
    if (!entry || entry->kind != CodeEntryKind::File) {
      if (error) *error = fileError(ENOENT, path + "/" + required);
      return false;
    }
  }
  return true;
}

}  // namespace

// The kind of code is taken from the open descriptor, not from the caller: a folder is signed as a
// bundle, a regular file as a program.
bool CodeSigner::sign(const std::string& path, std::string_view identifier,
                      std::string_view executable, const ::platform::SigningIdentity& identity,
                      Error* error) {
  // The path itself may be a link; nothing inside is followed.
  UniqueFd code(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!code.isValid() || ::fstat(code.get(), &info) != 0) {
    if (error) *error = fileError(errno, path);
    return false;
  }
  CodeDirectory directory;
  directory.bundle = S_ISDIR(info.st_mode);
  directory.identifier = identifier;
  UniqueFd folder;
  std::string name;
  if (directory.bundle) {
    // A name such as "../tool" would take executablePath() out of Contents/MacOS, so it is refused
    // before anything is created.
    if (!isPlainFileName(executable)) {
      if (error) *error = fileError(EINVAL, path);
      return false;
    }
    directory.executable = executable;
    // The signature folder is itself a sealed entry. Made after the walk, it would be a folder
    // that the signed list lacks, and the bundle would no longer match its own signature.
    folder = signatureFolder(code.get(), path, error);
    if (!folder.isValid() || !sealBundle(code.get(), path, &directory, error)) return false;
    name = kCodeSignatureFile;
  } else {
    // A pipe gets this far because O_NONBLOCK kept the open from waiting for a writer; it is
    // refused before the digest would read from it.
    if (!S_ISREG(info.st_mode)) {
      if (error) *error = fileError(EINVAL, path);
      return false;
    }
    const auto digest = sha256OfDescriptor(code.get(), error);
    if (!digest) return false;
    directory.executableDigest = *digest;
    const std::filesystem::path program(path);
    // The folder comes from the path as given, so for a link the signature lies beside the link,
    // not its target. "bin/tool" gives folder "bin" and name "tool.signature"; plain "tool" has an
    // empty parent and uses ".".
    folder.reset(::open(program.parent_path().empty() ? "." : program.parent_path().c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    name = program.filename().string() + std::string(kCodeSignatureSuffix);
    if (!folder.isValid()) {
      if (error) *error = fileError(errno, path);
      return false;
    }
  }
  const std::string content = directory.encode();
  if (!CodeDirectory::parse(content)) {  // an identifier the check could never accept
    if (error) *error = fileError(EINVAL, path);
    return false;
  }
  const auto signature = signedMessage(content, identity, error);
  if (!signature) return false;
  // The limit applies to the whole encoded message, certificate included, since that is what a
  // check has to read.
  if (signature->size() > kMaxCodeSignatureSize) {
    if (error) *error = fileError(EFBIG, path);
    return false;
  }
  return writeFileIn(folder.get(), name, *signature, path, error);
}

}  // namespace platform
