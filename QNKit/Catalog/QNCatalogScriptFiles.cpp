// The class operations around catalog scripts: temporary folders, trash
// folders, free names, finding a bundle, and extracting downloads.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogFailureWords.h"
#include "QNKit/Catalog/QNCatalogItemName.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/Catalog/QNCatalogScriptSupport.h"
#include "QNKit/NSCategories/QNDateTools.h"
#include "QNKit/NSCategories/QNStringTools.h"
#include "QNKit/NSCategories/QNStringTransforms.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperManager.h"
#include "platform/core/AsciiCase.h"
#include "platform/core/Format.h"
#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/ipc/Task.h"
#include "platform/security/Digest.h"
#include "platform/storage/ArchiveExtractor.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Trash.h"

using platform::Error;
using platform::FileManager;
using platform::URL;
using platform::Value;
namespace fs = std::filesystem;

namespace {

// The last two attempts fall back to longer names in createTemporaryFolder, so this must stay
// above 2 for short names to be tried at all.
constexpr int kScriptTemporaryFolderAttempts = 100;
constexpr std::size_t kScriptTemporaryNameLength = 10;
// One MiB (1 << 20 = 1,048,576 bytes). It sizes the read buffer for both the digest and the
// disk-image copy, so archives are streamed and never held whole in memory.
constexpr std::size_t kScriptDigestChunk = 1 << 20;

// The tool's path is shared by the whole process and guarded by its lock. It is a function-local
// static, so it is built on first use and does not depend on the order of global initialisers.
platform::LockedState<fs::path>& diskImageTool() {
  static platform::NoDestructor<platform::LockedState<fs::path>> instance("/usr/bin/hdiutil");
  return *instance;
}

// The extraction limit is kept the same way as the tool path: one locked value for the process,
// starting from ExtractionLimit's own defaults.
platform::LockedState<QNCatalogScript::ExtractionLimit>& extractionLimitSetting() {
  static platform::NoDestructor<platform::LockedState<QNCatalogScript::ExtractionLimit>> instance;
  return *instance;
}

URL fileURL(const fs::path& path) { return URL::fileURLWithPath(path.string()); }

// The extractor's bounds for the archive open at `fd`, from its size.
platform::ArchiveExtractionLimits limitsForArchive(int fd) {
  struct stat st {};
  // When fstat fails the size counts as 0, so the scaled part of the limit is 0 and only the
  // configured minimum, capped by the ceiling, remains. A failure here tightens the bound instead
  // of lifting it.
  const std::uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  platform::ArchiveExtractionLimits limits;
  limits.maxBytes = QNCatalogScript::extractedBytesLimitForArchiveSize(size);
  return limits;
}

// Why the archive could not be unpacked into the folder, in the catalog's
// words: the extractor's and the system's name what the person cannot act on.
std::string unpackFailureText(const URL& archive, const fs::path& folder, const Error& error) {
  const std::string name = fs::path(archive.path()).filename().string();
  const std::string failure =
      platform::format(QNCatalogLocalizedString("The archive %@ could not be unpacked"), name);
  // A full disk is tested before the error's domain, so it gets its own advice whichever layer
  // reported it.
  if (QNCatalogErrorIsFullDisk(error)) return QNCatalogFullDiskText(failure, folder);
  if (error.domain() == platform::kArchiveErrorDomain) {
    switch (error.code()) {
      case platform::kArchiveErrorUnreadable:
        return platform::format(QNCatalogLocalizedString("%@: it is damaged or not an archive."),
                                failure);
      case platform::kArchiveErrorTooLarge:
        return platform::format(QNCatalogLocalizedString("%@: it unpacks to more than allowed."),
                                failure);
      case platform::kArchiveErrorUnsafeEntry:
        // The extractor's words name the item.
        return platform::format(QNCatalogLocalizedString("%@: it holds an unsafe item (%@)."),
                                failure, error.localizedDescription());
      // Other extractor codes leave the switch and get the general wording below, with a system
      // reason.
      default:
        break;
    }
  }
  const std::shared_ptr<Error> beneath = error.underlyingError();
  // The system code beneath the error is preferred, then the error's own code if it is a POSIX
  // one, and EIO otherwise. An extractor's code must not reach strerror, which would read its
  // number as an unrelated errno value.
  const int code = beneath && beneath->domain() == platform::kPOSIXErrorDomain ? beneath->code()
                   : error.domain() == platform::kPOSIXErrorDomain             ? error.code()
                                                                               : EIO;
  return platform::format(QNCatalogLocalizedString("%@ into %@ (%@)."), failure, folder.string(),
                          std::string(std::strerror(code)));
}

// Unpacks the archive open at `fd` into the folder; the step's error (the
// extractor's beneath) or nothing.
QNCatalogScriptError extractArchive(const URL& archive, int fd, const fs::path& folder) {
  Error error;
  if (platform::ArchiveExtractor::extractFromDescriptor(fd, folder, &error, limitsForArchive(fd))) {
    return std::nullopt;
  }
  Error failure = qncatalogscript::scriptError(0, unpackFailureText(archive, folder, error));
  Value info = failure.userInfo();
  info.set(std::string(platform::kUnderlyingErrorKey),
           Value(Error::create(error.domain(), error.code(), error.userInfo())));
  // The error is built anew with the same domain and code, because the underlying error was added
  // to a separate user-info value.
  return Error(failure.domain(), failure.code(), std::move(info));
}

// Runs the disk-image tool with the arguments and waits for it.
QNCatalogScriptError runDiskImageTool(const std::vector<std::string>& arguments) {
  Error error;
  const std::optional<platform::TaskTermination> ended =
      platform::Task::run(QNCatalogScript::diskImageToolPath(), arguments, &error);
  // No termination record means the tool never gave a result. This is reported apart from a run
  // that ended badly.
  if (!ended) return qncatalogscript::scriptError(0, "hdiTask=nil");
  if (ended->reason != platform::TaskTerminationReason::Exit || ended->status != 0) {
    // A nonzero exit status becomes the code of the returned error, so an exit with 1 gives code
    // 1. An end by anything but a normal exit has no such status and is given as EINTR.
    return Error(std::string(platform::kPOSIXErrorDomain),
                 ended->reason == platform::TaskTerminationReason::Exit ? ended->status : EINTR);
  }
  return std::nullopt;
}

// The MD5 of the open file's bytes as lower-case hex, read from its start.
std::optional<std::string> md5OfDescriptor(int fd) {
  std::unique_ptr<platform::Digest> digest =
      platform::Digest::create(platform::kDigestMD5, nullptr);
  // The read position belongs to the open file, so it is set to 0 first and the digest covers the
  // whole archive wherever an earlier reader stopped.
  if (!digest || ::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  std::vector<std::uint8_t> buffer(kScriptDigestChunk);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal has delivered nothing and is simply repeated. Any other read
    // error gives no digest at all, never one over part of the file.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    digest->update(std::span(buffer.data(), static_cast<std::size_t>(got)), nullptr);
  }
  const std::optional<platform::Data> raw = digest->finish(nullptr);
  // The descriptor is rewound for the next reader: copyDescriptorToFile reads from the current
  // position and would otherwise find the end of the file and make an empty copy.
  if (!raw || ::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  return QNStringTools::stringWithHexValuesForData(&*raw);
}

// Copies the open file's bytes into a new file at `to`.
bool copyDescriptorToFile(int fd, const fs::path& to, Error* error) {
  // O_EXCL makes the call fail if anything, even a link, already has this name, so no existing
  // file is overwritten. Mode 0600 keeps the copy to its owner.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    *error = platform::posixFileError(errno, to);
    return false;
  }
  // Copying starts at the descriptor's current position, not at the start of the file, so the
  // caller must pass it rewound or freshly opened.
  std::vector<char> buffer(kScriptDigestChunk);
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A read of 0 is the normal end of the file. A negative result is an error, and the partial
      // copy is left for the caller to remove.
      ok = got == 0;
      break;
    }
    if (::write(out, buffer.data(), static_cast<std::size_t>(got)) != got) {
      ok = false;
      break;
    }
  }
  if (!ok) *error = platform::posixFileError(errno ? errno : EIO, to);
  ::close(out);
  return ok;
}

// The extension comes without its dot and in lower case: "Tool.DMG" gives "dmg", while "Tool"
// gives an empty string. A name such as ".zip" also counts as having no extension, because
// std::filesystem takes a leading dot as part of the stem.
std::string lowerExtension(const URL& url) {
  const std::string extension = fs::path(url.path()).extension().string();
  // The empty case is kept apart because substr(1) on an empty string throws.
  return platform::asciiLowercase(extension.empty() ? extension : extension.substr(1));
}

// The failure of an archive whose kind cannot be extracted, or nothing.
QNCatalogScriptError archiveKindError(const URL& archive) {
  // Only the name is looked at, so this can run before the archive is opened. It also lets
  // extractIntoTemporaryFolder treat whatever is not "zip" as a disk image.
  const std::string extension = lowerExtension(archive);
  if (extension.empty()) {
    return qncatalogscript::scriptError(
        0, platform::format("extractFile: file %@ has no suffix, couldn't determine file type",
                            archive.path()));
  }
  if (extension != "dmg" && extension != "zip") {
    return qncatalogscript::scriptError(
        0,
        platform::format("extractFile: file %@ is of unknown type %@", archive.path(), extension));
  }
  return std::nullopt;
}

// A fresh folder inside the private staging folder, the one place besides
// the Applications folder and the application's bundle where the privileged
// tool acts, made here and now so nobody else can have prepared it.
QNCatalogScriptError createStagingFolder(std::optional<URL>* folder) {
  Error error;
  const std::optional<fs::path> staging = QNPrivilegedHelperManager::stagingFolder(&error);
  if (!staging) return error;
  std::string pattern = (*staging / "Item XXXXXX").string();
  // mkdtemp writes the chosen characters over the six X's in the string itself, so the pattern
  // must be a writable local and holds the real path afterwards. The folder is created in the same
  // step, with access for its owner only.
  if (!::mkdtemp(pattern.data())) return platform::posixFileError(errno, *staging);
  *folder = fileURL(fs::path(pattern));
  return std::nullopt;
}

// Extracts a "dmg" or "zip" archive read from `fd` into a new temporary
// folder (one in the private staging folder with `staged`), which goes again
// when the extraction fails.
QNCatalogScriptError extractIntoTemporaryFolder(const URL& archive, int fd,
                                                std::optional<URL>* extractedFolder,
                                                const std::optional<URL>& reference,
                                                bool staged = false) {
  std::optional<URL> folder;
  // A staged folder always lies in the helper's staging folder, so the reference matters only when
  // staged is false.
  if (QNCatalogScriptError error =
          staged ? createStagingFolder(&folder)
                 : QNCatalogScript::createTemporaryFolder(&folder, reference)) {
    return error;
  }
  const fs::path folderPath = folder->path();
  QNCatalogScriptError result;
  Error error;
  if (lowerExtension(archive) == "zip") {
    // A zip is unpacked straight from the descriptor, so the bytes come from the file that was
    // opened even if its path has since been given to another.
    result = extractArchive(archive, fd, folderPath);
  } else {
    // The disk-image tool needs a path and puts the contents beside the image, so the image is
    // first copied into the new folder and its contents land there. The copy keeps the archive's
    // file name because extractDMG checks for the "dmg" extension.
    const fs::path copy = folderPath / fs::path(archive.path()).filename();
    if (!copyDescriptorToFile(fd, copy, &error)) {
      // Only a full disk is put into the catalog's words here. Other copy errors are passed on as
      // they came.
      result = QNCatalogErrorIsFullDisk(error)
                   ? QNCatalogErrorSaying(error, unpackFailureText(archive, folderPath, error))
                   : error;
    } else {
      result = QNCatalogScript::extractDMG(fileURL(copy), nullptr, std::nullopt, nullptr);
      // The copy has served its purpose and must go, or the image would appear among the extracted
      // items. When extraction failed, the whole folder is removed below anyway.
      FileManager::removeItemAtPath(copy, nullptr);
    }
  }
  if (result) {
    FileManager::removeItemAtPath(folderPath, nullptr);
    return result;
  }
  *extractedFolder = folder;
  return std::nullopt;
}

// Opens a download for reading, never through a final link.
int openArchive(const URL& archive, Error* error) {
  const fs::path path = archive.path();
  // FileManager is asked first whether this open is to fail, and a nonzero code is reported just
  // as a real errno would be.
  if (int code = FileManager::injectedFailure(platform::FileOperation::Open, path)) {
    *error = platform::posixFileError(code, path);
    return -1;
  }
  // O_NOFOLLOW covers only the last path component, so links among the parent folders are still
  // followed. On success the caller owns the descriptor and must close it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) *error = platform::posixFileError(errno, path);
  return fd;
}

}  // namespace

// The path is copied out while the lock is held, so a setter on another thread cannot change it
// during the copy.
fs::path QNCatalogScript::diskImageToolPath() {
  auto [tool, lock] = diskImageTool().lock();
  return tool;
}

// runDiskImageTool asks for the path at each run, so a change takes effect from the next run.
// extractDMG runs the tool twice and would pick up a change made between the two.
void QNCatalogScript::setDiskImageToolPath(fs::path path) {
  auto [tool, lock] = diskImageTool().lock();
  tool = std::move(path);
}

QNCatalogScript::ExtractionLimit QNCatalogScript::extractionLimit() {
  auto [limit, lock] = extractionLimitSetting().lock();
  return limit;
}

void QNCatalogScript::setExtractionLimit(ExtractionLimit limit) {
  auto [current, lock] = extractionLimitSetting().lock();
  current = limit;
}

// The allowance is the archive's size times the ratio, raised to the minimum and then cut to the
// ceiling. With a ratio of 10 and a minimum of 1000, an archive of 50 bytes gives 500, raised to
// 1000, and one of 200 bytes gives 2000, as long as the ceiling is higher. A negative ratio counts
// as 0.
std::uint64_t QNCatalogScript::extractedBytesLimitForArchiveSize(std::uint64_t archiveBytes) {
  const ExtractionLimit limit = extractionLimit();
  constexpr auto kCeiling = platform::ArchiveExtractionLimits::kDefaultMaxBytes;
  const double scaled = std::max(limit.ratio, 0.0) * static_cast<double>(archiveBytes);
  // The comparison is made in floating point before the cast, because converting a double too
  // large for a 64-bit integer is undefined.
  const std::uint64_t bytes =
      scaled >= static_cast<double>(kCeiling) ? kCeiling : static_cast<std::uint64_t>(scaled);
  // The ceiling is applied last, so it wins even over a configured minimum that is larger.
  return std::min(std::max(bytes, limit.minimumBytes), kCeiling);
}

// The new folder goes into the system's temporary directory or, given a reference, beside the
// replacement directory the file manager offers for that item. This lets the caller later move the
// contents to the reference by renaming within one volume.
QNCatalogScriptError QNCatalogScript::createTemporaryFolder(std::optional<URL>* folder,
                                                            const std::optional<URL>& reference) {
  if (folder) folder->reset();
  fs::path base = FileManager::temporaryDirectory();
  std::optional<Error> lastError;
  if (const std::optional<fs::path> referencePath = qncatalogscript::filePath(reference)) {
    Error error;
    if (std::optional<fs::path> replacement =
            FileManager::itemReplacementDirectoryAppropriateForItem(*referencePath, &error)) {
      // Only its place on the volume is wanted: the new folder itself goes.
      FileManager::removeItemAtPath(*replacement, nullptr);
      base = replacement->parent_path();
    } else {
      // Finding no place near the reference is not fatal: the base stays the general temporary
      // directory and the error is only remembered.
      lastError = error;
    }
  }
  for (int attempt = 0; attempt < kScriptTemporaryFolderAttempts; ++attempt) {
    const std::string uuid = QNStringTools::uuid();
    const std::string digest = QNTransforms::md5Digest(uuid).value_or(uuid);
    // Attempts 0 to 97 use the first 10 characters of the digest, attempt 98 the whole digest and
    // attempt 99 the plain UUID. Each attempt draws a new UUID, so a name that is taken is not
    // tried again.
    const std::string name = attempt < kScriptTemporaryFolderAttempts - 2
                                 ? digest.substr(0, kScriptTemporaryNameLength)
                             : attempt == kScriptTemporaryFolderAttempts - 2 ? digest
                                                                             : uuid;
    const fs::path candidate = base / name;
    if (FileManager::fileExistsAtPath(candidate)) continue;
    // Made here and now, never an existing folder someone else prepared.
    Error error;
    // Another process may take the name after the check above. Creation then fails and the loop
    // goes on with a new name.
    if (FileManager::createDirectoryAtPath(candidate, false, 0700, &error)) {
      if (folder) *folder = fileURL(candidate);
      return std::nullopt;
    }
    lastError = error;
  }
  if (folder) *folder = fileURL(base);
  return lastError;
}

// There are three outcomes: nothing for an item without a file path or volume root, the trash for
// the item's volume with the flag true, or the home trash with the flag false. The flag is how a
// caller tells the last two apart, since both return a URL.
std::optional<URL> QNCatalogScript::trashPathForURL(const URL& item, bool* volumeHasTrash) {
  if (volumeHasTrash) *volumeHasTrash = false;
  const std::optional<fs::path> path = qncatalogscript::filePath(item);
  if (!path || !FileManager::volumeRootForPath(*path)) return std::nullopt;
  if (std::optional<fs::path> trash =
          platform::Trash::trashFilesDirectoryForItem(*path, false, nullptr)) {
    if (volumeHasTrash) *volumeHasTrash = true;
    return fileURL(*trash);
  }
  return fileURL(platform::Trash::homeTrashDirectory() / "files");
}

// Finds a name for the item that is free in the folder. For "Foo.app" with version 2.1 the tries
// are "Foo.app", "Foo (2.1).app", "Foo (2.1 - 1).app", "Foo (2.1 - 2).app" and so on. Nothing is
// created, so the name is known to be free only at the moment of the check.
std::optional<URL> QNCatalogScript::_smartArchiveNameItem(const URL& item, const URL& folder,
                                                          Error* error) {
  const fs::path itemPath = item.path();
  const fs::path folderPath = folder.path();
  const std::string stem = itemPath.stem().string();
  const std::string extension = itemPath.extension().string();
  std::optional<std::string> name = QNCatalogItemName::build({itemPath.filename().string()}, error);
  std::optional<std::string> text;
  // The loop ends with a free name, with a failed lookup, or when the name builder refuses a name.
  // In the last case the builder has been handed the caller's error.
  for (long counter = 0; name; ++counter) {
    // Free only when nothing is there, not even a link.
    struct stat st {};
    if (::lstat((folderPath / *name).c_str(), &st) != 0) {
      // Only ENOENT shows that the name is free. Any other failure, such as a folder that may not
      // be searched, says nothing about the name and would likely repeat for every later one, so
      // the search stops.
      if (errno == ENOENT) return fileURL(folderPath / *name);
      if (error) *error = platform::posixFileError(errno, folderPath / *name);
      return std::nullopt;
    }
    // The version or date is looked up once, and only after the plain name has proved taken. It
    // stays the same for all later tries while the counter changes.
    if (counter == 0) {
      const std::string version = platform::Bundle(itemPath).bundleVersion();
      if (!version.empty()) {
        text = version;
      } else if (std::optional<platform::FileAttributes> attributes =
                     FileManager::attributesOfItemAtPath(itemPath, nullptr)) {
        text = QNDateTools::localizedStringFormattedWithDateStyle(
            attributes->modificationDate, platform::DateFormatter::Style::Short,
            platform::DateFormatter::Style::None);
        // A date's "/" would make a path; the file system writes it ":".
        if (text) std::replace(text->begin(), text->end(), '/', ':');
      }
    }
    // "<stem> (<text>)<ext>", "<stem> (<text> - <counter>)<ext>" or "<stem> (<counter>)<ext>".
    const std::string count = std::to_string(counter);
    // With neither a version nor a date, the count begins at 0: "Foo (0).app", then "Foo (1).app".
    name = !text ? QNCatalogItemName::build({stem, " (", count, ")", extension}, error)
           : counter == 0
               ? QNCatalogItemName::build({stem, " (", *text, ")", extension}, error)
               : QNCatalogItemName::build({stem, " (", *text, " - ", count, ")", extension}, error);
  }
  return std::nullopt;
}

// Searches depth first in the order the folder lists its entries and returns the first match, so a
// match deep in an earlier subfolder wins over one in a later sibling. Identifiers are compared
// without regard to ASCII case.
std::optional<URL> QNCatalogScript::findBundleWithIdentifier(const std::string& identifier,
                                                             const URL& folder) {
  const std::string wanted = platform::asciiLowercase(identifier);
  // A named std::function is used because the lambda calls itself through the captured reference,
  // which an auto variable would not allow.
  const std::function<std::optional<fs::path>(const fs::path&, int)> search =
      [&](const fs::path& current, int depth) -> std::optional<fs::path> {
    const std::optional<std::vector<std::string>> names =
        FileManager::contentsOfDirectoryAtPath(current, nullptr);
    // An unreadable folder or one too deep counts as holding no match, and the search goes on with
    // its siblings.
    if (!names || depth > FileManager::kMaxWalkDepth) return std::nullopt;
    for (const std::string& name : *names) {
      const fs::path entry = current / name;
      const std::optional<platform::FileAttributes> attributes =
          FileManager::attributesOfItemAtPath(entry, nullptr);
      if (!attributes || attributes->type != platform::FileType::Directory) continue;
      if (FileManager::isPackage(entry)) {
        if (platform::asciiLowercase(platform::Bundle(entry).bundleIdentifier()) == wanted) {
          return entry;
        }
        // A package that does not match is not entered, so a bundle nested inside another, such as
        // a helper within an application, is never returned.
        continue;
      }
      if (std::optional<fs::path> found = search(entry, depth + 1)) return found;
    }
    return std::nullopt;
  };
  std::optional<fs::path> found = search(folder.path(), 0);
  if (!found) return std::nullopt;
  return fileURL(*found);
}

// Unpacks the image into the folder it lies in, so the caller should place it in a folder of its
// own first, as extractIntoTemporaryFolder does. The returned root is that whole folder and can
// include items that were there before.
QNCatalogScriptError QNCatalogScript::extractDMG(const URL& image,
                                                 std::optional<URL>* extractedRoot,
                                                 const std::optional<std::string>& bundleIdentifier,
                                                 std::optional<URL>* foundBundle) {
  if (extractedRoot) extractedRoot->reset();
  if (foundBundle) foundBundle->reset();
  if (lowerExtension(image) != "dmg") {
    return qncatalogscript::scriptError(0, "extractDMG: not a DMG file");
  }
  const std::string path = image.path();
  // This must come before attaching: it marks the image file itself as internet-enabled, and
  // "-idme" acts on that mark. The image therefore has to be writable.
  if (QNCatalogScriptError error = runDiskImageTool({"internet-enable", "-quiet", path})) {
    return error;
  }
  // The options keep the Finder from showing the result and the image from being moved to the
  // trash, so removing the image is left to the caller.
  if (QNCatalogScriptError error =
          runDiskImageTool({"attach", "-quiet", "-nobrowse", "-idme", "-noidmereveal",
                            "-noidmetrash", "-noautoopen", "-noverify", path})) {
    return error;
  }
  // An internet-enabled image puts its contents beside itself.
  const URL root = fileURL(fs::path(path).parent_path());
  if (extractedRoot) *extractedRoot = root;
  // The search needs both an identifier and somewhere to put the answer. Finding no such bundle is
  // not an error: the result stays empty and the call still succeeds.
  if (bundleIdentifier && foundBundle) {
    *foundBundle = findBundleWithIdentifier(*bundleIdentifier, root);
  }
  return std::nullopt;
}

// Unpacks into a folder the caller supplies. The archive's extension is not checked here, and the
// destination is not removed on failure, unlike the folders that copyAndExtractFile makes.
QNCatalogScriptError QNCatalogScript::extractZIP(const URL& archive, const URL& destination) {
  Error error;
  const int fd = openArchive(archive, &error);
  if (fd < 0) return error;
  QNCatalogScriptError result = extractArchive(archive, fd, destination.path());
  ::close(fd);
  return result;
}

QNCatalogScriptError QNCatalogScript::copyAndExtractFile(const URL& archive,
                                                         std::optional<URL>* extractedFolder,
                                                         const std::optional<URL>& reference) {
  if (extractedFolder) extractedFolder->reset();
  // The kind is checked first, so an unsupported name is refused before the file is opened or a
  // folder made.
  if (QNCatalogScriptError error = archiveKindError(archive)) return error;
  Error error;
  const int fd = openArchive(archive, &error);
  if (fd < 0) return error;
  std::optional<URL> folder;
  QNCatalogScriptError result = extractIntoTemporaryFolder(archive, fd, &folder, reference);
  ::close(fd);
  if (!result && extractedFolder) *extractedFolder = folder;
  return result;
}

// This form unpacks only when the digest matches and always uses the private staging folder, so
// the reference has no effect on where the result lies.
QNCatalogScriptError QNCatalogScript::copyAndExtractFile(const URL& archive,
                                                         std::optional<URL>* extractedFolder,
                                                         const std::optional<URL>& reference,
                                                         const std::string& md5Digest) {
  if (extractedFolder) extractedFolder->reset();
  if (QNCatalogScriptError error = archiveKindError(archive)) return error;
  Error error;
  const int fd = openArchive(archive, &error);
  if (fd < 0) return error;
  QNCatalogScriptError result;
  // The digest is taken from the same descriptor that is then unpacked, so putting another file at
  // the path in between changes nothing. A digest that could not be computed also counts as a
  // mismatch. The comparison is exact, so the expected value must be in lower-case hex.
  if (md5OfDescriptor(fd) != md5Digest) {
    result = Error(kQNCatalogErrorDomain, kQNCatalogErrorIntegrityOrLocation);
  } else {
    std::optional<URL> folder;
    result = extractIntoTemporaryFolder(archive, fd, &folder, reference, true);
    if (!result && extractedFolder) *extractedFolder = folder;
    // Nobody else knows of the folder: it goes when nobody takes it.
    if (!result && !extractedFolder) FileManager::removeItemAtPath(folder->path(), nullptr);
  }
  ::close(fd);
  return result;
}
