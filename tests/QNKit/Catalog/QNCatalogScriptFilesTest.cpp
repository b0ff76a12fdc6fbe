/*
 * Checks how catalog scripts choose free file names, find bundles by identifier, make temporary
 * folders and unpack downloaded archives. The tests build small trees and archives under
 * scratch(), call QNCatalogScript, and compare the paths, errors and files that result. The naming
 * and search tests need little more than bundles with an Info.plist, while the extraction tests
 * run in a fixture that swaps the disk image tool. The tool path and the extraction limit belong
 * to the class and not to one script object, so whoever changes them has to put them back for
 * later tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/NSCategories/QNURLTransforms.h"
#include "platform/storage/ArchiveExtractor.h"
#include "platform/storage/PropertyList.h"
#include "platform/testing/OwnNamespace.h"
#include "platform/testing/TestArchives.h"
#include "tests/QNKit/Catalog/CatalogScriptFixtures.h"

namespace {

namespace fs = std::filesystem;
using catalogtest::fileURL;
using catalogtest::readFile;
using catalogtest::scratch;
using catalogtest::writeFile;
using platform::FileOperation;
using platform::Value;
using platform::testing::TestArchiveEntry;
using platform::testing::TestArchiveFormat;

// Written binary: its strings may hold any byte, NUL too.
fs::path bundleAt(const fs::path& path, const std::string& identifier,
                  const std::string& version = "") {
  fs::create_directories(path / "Contents");
  Value info = Value::dictionary({{"CFBundleIdentifier", identifier}});
  // An empty version leaves the key out altogether, so the bundle has an identifier but no version
  // to build a name from.
  if (!version.empty()) info.set("CFBundleVersion", version);
  platform::PropertyList::writeFile(info, path / "Contents" / "Info.plist",
                                    platform::PropertyListFormat::Binary, nullptr);
  return path;
}

// The free name's last component; the error's description when there is none.
std::string freeName(const fs::path& item, const fs::path& folder) {
  // Both outcomes come back as one string. The "error: " prefix keeps a refusal from passing for a
  // name in the comparisons.
  platform::Error error;
  const std::optional<platform::URL> name =
      QNCatalogScript::_smartArchiveNameItem(fileURL(item), fileURL(folder), &error);
  return name ? fs::path(name->path()).filename().string()
              : "error: " + error.localizedDescription();
}

// A suffix is added only when the plain name is taken. With a version the counter starts at 1 and
// follows it, as in "2.1 - 1"; with nothing to show it starts at 0 and stands alone.
TEST(QNCatalogScriptFiles, FreeNamesUseVersionThenDateThenACounter) {
  const fs::path folder = scratch() / "Applications";
  const fs::path tool = bundleAt(folder / "Tool.app", "com.example.tool", "2.1");
  // Other.app exists nowhere. Its name is free in the folder, so it is kept unchanged and no
  // version is needed.
  EXPECT_EQ(freeName(scratch() / "Other.app", folder), "Other.app");
  EXPECT_EQ(freeName(tool, folder), "Tool (2.1).app");
  fs::create_directories(folder / "Tool (2.1).app");
  EXPECT_EQ(freeName(tool, folder), "Tool (2.1 - 1).app");

  // A plain file: its modification date in the short style, "/" written ":".
  const fs::path notes = writeFile(folder / "Notes.txt", "n");
  // The date is the second time passed, the modification date. A "/" would split the name into
  // path components, so 3/2/26 has to appear as 3:2:26.
  platform::FileManager::setTimes(notes, platform::Date{0}, platform::Date{794131200}, nullptr);
  EXPECT_EQ(freeName(notes, folder), "Notes (3:2:26).txt");

  // Neither version nor date: the counter alone.
  const fs::path gone = scratch() / "elsewhere" / "Tool.app";
  // The item does not exist, so it yields neither a version nor a date, but its name is still
  // taken by the Tool.app made above.
  EXPECT_EQ(freeName(gone, folder), "Tool (0).app");
  fs::create_directories(folder / "Tool (0).app");
  EXPECT_EQ(freeName(gone, folder), "Tool (1).app");
}

// A name is free only when nothing is there, not even a link that leads
// nowhere.
TEST(QNCatalogScriptFiles, AFreeNameIsNoLink) {
  const fs::path folder = scratch() / "Applications";
  const fs::path tool = bundleAt(folder / "Tool.app", "com.example.tool", "2.1");
  // The link's target does not exist, so a check that follows links would report this name as
  // free. The link itself has to count as an item, which pushes the name on to the counter.
  fs::create_symlink(scratch() / "nowhere", folder / "Tool (2.1).app");
  EXPECT_EQ(freeName(tool, folder), "Tool (2.1 - 1).app");
}

// Whatever the version says, the name stays one name in the folder, or
// there is none and the error says why.
TEST(QNCatalogScriptFiles, AVersionMakesOneNameOrNone) {
  const fs::path folder = scratch() / "Applications";
  // Each version is put between "Tool (" and ").app". A null expected value means the complete
  // name must be accepted exactly as built; the other rows look for a piece of the name or of the
  // error.
  const struct {
    const char* name;
    std::string version;
    const char* expected;  // the name, or a piece of the error
  } cases[] = {
      {"slash", "1/../../../outside", "holds \"/\""},
      {"nul", std::string("1\0", 2), "NUL byte"},
      {"long", std::string(300, 'v'), "longer than 255 bytes"},
      {"dots", "..", "Tool (..).app"},
      {"atTheLimit", std::string(255 - std::string("Tool ().app").size(), 'v'), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty folder, otherwise names taken by an earlier bundle could
    // change the result.
    fs::remove_all(folder);
    const fs::path tool = bundleAt(folder / "Tool.app", "com.example.tool", c.version);
    const std::string name = freeName(tool, folder);
    if (!c.expected) {
      EXPECT_EQ(name, "Tool (" + c.version + ").app");
      continue;
    }
    EXPECT_NE(name.find(c.expected), std::string::npos) << name;
    // Holds for errors as well as names: a NUL from the version must not be carried into the text,
    // where C string functions would cut it short.
    EXPECT_EQ(name.find('\0'), std::string::npos);
  }
}

// Inner.app lies inside the package Other.app, so the search must not report it although its
// identifier matches. Tool.app lies in plain folders, which are entered to any depth needed here.
TEST(QNCatalogScriptFiles, FindsBundlesWithoutEnteringOtherPackages) {
  const fs::path root = scratch() / "extracted";
  bundleAt(root / "Other.app", "com.example.other");
  bundleAt(root / "Other.app/Contents/Helpers/Inner.app", "com.example.inner");
  const fs::path wanted = bundleAt(root / "Folder/Sub/Tool.app", "com.Example.Tool");
  // The same bundle can now also be reached through Alias. The expected URL runs through Folder,
  // so a search that followed the link could return the wrong path.
  fs::create_directory_symlink(root / "Folder", root / "Alias");
  // The identifier differs in case from the one in the bundle, "com.Example.Tool", and still has
  // to match.
  EXPECT_EQ(QNCatalogScript::findBundleWithIdentifier("COM.EXAMPLE.TOOL", fileURL(root)),
            fileURL(wanted));
  EXPECT_FALSE(QNCatalogScript::findBundleWithIdentifier("com.example.inner", fileURL(root)));
  // A root that does not exist gives no result rather than a failure of the call.
  EXPECT_FALSE(QNCatalogScript::findBundleWithIdentifier("com.example.tool", fileURL(root / "x")));
}

// Covers the usual short name first, then the longer names used after collisions, and last the
// fallback when no folder can be made.
TEST(QNCatalogScriptFiles, TemporaryFoldersHaveShortFreshNames) {
  std::optional<platform::URL> folder;
  EXPECT_FALSE(QNCatalogScript::createTemporaryFolder(&folder, std::nullopt));
  ASSERT_TRUE(folder);
  const fs::path path = folder->path();
  EXPECT_EQ(path.parent_path(), platform::FileManager::temporaryDirectory());
  // Ten hexadecimal digits are the usual case. The longer names below appear only after
  // collisions.
  EXPECT_EQ(path.filename().string().size(), 10u);
  EXPECT_EQ(path.filename().string().find_first_not_of("0123456789abcdef"), std::string::npos);
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The folder is open to its owner alone. The mask drops the file type bits, which st_mode holds
  // too.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // After 98 taken names the whole digest, after 99 the UUID.
  int attempts = 0;
  {
    platform::FileManager::ScopedFailureInjectionForTesting failing(
        [&](FileOperation op, const fs::path&) {
          // Calls with attempts 0 to 97 fail as if the name existed, which makes 98 failures. The
          // 99th call gets 0, goes through, and is the one that uses the full 32-digit digest.
          return op == FileOperation::CreateDirectory && attempts++ < 98 ? EEXIST : 0;
        });
    EXPECT_FALSE(QNCatalogScript::createTemporaryFolder(&folder, std::nullopt));
  }
  EXPECT_EQ(fs::path(folder->path()).filename().string().size(), 32u);
  // All taken: the base itself, with the last error.
  {
    platform::FileManager::ScopedFailureInjectionForTesting failing(
        [&](FileOperation op, const fs::path&) {
          return op == FileOperation::CreateDirectory ? EEXIST : 0;
        });
    // The folder is filled in even though an error is returned. A caller must therefore test the
    // error and not the folder, which here is the shared temporary directory itself.
    QNCatalogScriptError error = QNCatalogScript::createTemporaryFolder(&folder, std::nullopt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EEXIST);
  }
  EXPECT_EQ(folder->path(), platform::FileManager::temporaryDirectory().string());
}

// A minimal application: the identifier lets a search find the bundle, and the executable file
// shows that nested items are unpacked too.
const std::vector<TestArchiveEntry> kToolArchive = {
    TestArchiveEntry::directory("Tool.app/"),
    TestArchiveEntry::file("Tool.app/Contents/Info.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                           "<dict><key>CFBundleIdentifier</key><string>com.example.tool</string>"
                           "</dict></plist>"),
    TestArchiveEntry::file("Tool.app/Contents/MacOS/Tool", "#!/bin/sh\n", 0755),
};

fs::path archiveAt(const fs::path& path, TestArchiveFormat format,
                   const std::vector<TestArchiveEntry>& entries = kToolArchive) {
  fs::create_directories(path.parent_path());
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
  // void.
  EXPECT_TRUE(platform::testing::writeTestArchive(path, format, entries));
  return path;
}

// Points the class at a substitute for the disk image tool, so that no test here needs the real
// one. The setting outlives a test, hence the reset in TearDown, also after a test that sets a
// path of its own.
class QNCatalogScriptExtraction : public ::testing::Test {
 protected:
  void SetUp() override { QNCatalogScript::setDiskImageToolPath(TARNWELL_FAKE_DISK_IMAGE_TOOL); }
  void TearDown() override { QNCatalogScript::setDiskImageToolPath("/usr/bin/hdiutil"); }
};

TEST_F(QNCatalogScriptExtraction, ExtractsZipAndDiskImagesIntoFreshFolders) {
  // The upper-case suffix checks that the file type is recognised whatever its case.
  const fs::path zip = archiveAt(scratch() / "Download" / "Tool.ZIP", TestArchiveFormat::Zip);
  std::optional<platform::URL> folder;
  QNCatalogScriptError error =
      QNCatalogScript::copyAndExtractFile(fileURL(zip), &folder, std::nullopt);
  ASSERT_FALSE(error) << error->description();
  EXPECT_TRUE(fs::exists(fs::path(folder->path()) / "Tool.app/Contents/MacOS/Tool"));

  // The image is copied into the folder, its contents land beside the copy,
  // and the copy goes.
  const fs::path dmg = archiveAt(scratch() / "Download" / "Tool.dmg", TestArchiveFormat::TarGzip);
  error = QNCatalogScript::copyAndExtractFile(fileURL(dmg), &folder, fileURL(scratch()));
  ASSERT_FALSE(error) << error->description();
  EXPECT_TRUE(fs::exists(fs::path(folder->path()) / "Tool.app/Contents/Info.plist"));
  EXPECT_FALSE(fs::exists(fs::path(folder->path()) / "Tool.dmg"));
  // Only the copy may be removed; the user's download has to survive.
  EXPECT_TRUE(fs::exists(dmg));

  // Calls the disk image step directly. It unpacks beside the image, so the root it reports is the
  // image's own folder, and the bundle is then looked up there by identifier, ignoring case.
  std::optional<platform::URL> root, bundle;
  fs::create_directories(scratch() / "mounted");
  fs::copy_file(dmg, scratch() / "mounted" / "Tool.dmg");
  EXPECT_FALSE(QNCatalogScript::extractDMG(fileURL(scratch() / "mounted" / "Tool.dmg"), &root,
                                           std::string("COM.example.tool"), &bundle));
  EXPECT_EQ(root, fileURL(scratch() / "mounted"));
  EXPECT_EQ(bundle, fileURL(scratch() / "mounted" / "Tool.app"));
}

TEST_F(QNCatalogScriptExtraction, RefusesWhatItCannotOrMustNotExtract) {
  std::optional<platform::URL> folder;
  // Each refusal must also leave the folder unset, so that no caller goes on with a half-unpacked
  // tree. The text "no error" makes an unexpected success show up as a mismatch.
  const auto message = [&](const fs::path& archive) {
    QNCatalogScriptError error =
        QNCatalogScript::copyAndExtractFile(fileURL(archive), &folder, std::nullopt);
    EXPECT_FALSE(folder);
    return error ? error->localizedDescription() : std::string("no error");
  };
  // The contents would be readable, but the type is decided by the suffix, and tar is not among
  // those accepted.
  const fs::path tar = archiveAt(scratch() / "Tool.tar", TestArchiveFormat::TarGzip);
  EXPECT_EQ(message(tar), "extractFile: file " + tar.string() + " is of unknown type tar");
  const fs::path bare = writeFile(scratch() / "Tool", "x");
  EXPECT_EQ(message(bare),
            "extractFile: file " + bare.string() + " has no suffix, couldn't determine file type");
  // From a folder directly inside the temporary directory, two steps up lead to that directory's
  // parent. The checks below look there and also one level lower.
  const fs::path hostile = archiveAt(scratch() / "Evil.zip", TestArchiveFormat::Zip,
                                     {TestArchiveEntry::file("../../evil.txt", "x")});
  EXPECT_EQ(message(hostile),
            "The archive Evil.zip could not be unpacked: it holds an unsafe item (entry outside "
            "the destination: ../../evil.txt).");
  EXPECT_FALSE(fs::exists(platform::FileManager::temporaryDirectory() / "evil.txt"));
  EXPECT_FALSE(fs::exists(platform::FileManager::temporaryDirectory().parent_path() / "evil.txt"));
  // A damaged archive is said so, the extractor's own error beneath.
  const fs::path damaged = writeFile(scratch() / "Damaged.zip", "PK\x03\x04 not the rest");
  EXPECT_EQ(message(damaged),
            "The archive Damaged.zip could not be unpacked: it is damaged or not an archive.");
  // Extracts again because the helper above returns the text alone, and the domain, code and
  // underlying error are wanted here.
  QNCatalogScriptError error =
      QNCatalogScript::copyAndExtractFile(fileURL(damaged), &folder, std::nullopt);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kQNCatalogScriptErrorDomain);
  EXPECT_EQ(error->code(), 0);
  ASSERT_TRUE(error->underlyingError());
  EXPECT_EQ(error->underlyingError()->domain(), platform::kArchiveErrorDomain);
  EXPECT_EQ(error->underlyingError()->code(), platform::kArchiveErrorUnreadable);

  // A disk image the tool cannot attach: its exit status in the POSIX domain.
  const fs::path broken = writeFile(scratch() / "Broken.dmg", "not an image");
  // Both output pointers may be null when the caller wants only the outcome.
  error = QNCatalogScript::extractDMG(fileURL(broken), nullptr, std::nullopt, nullptr);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), platform::kPOSIXErrorDomain);
  // This 1 is the tool's exit status and does not mean EPERM, although the domain would suggest
  // it.
  EXPECT_EQ(error->code(), 1);
  EXPECT_EQ(QNCatalogScript::extractDMG(fileURL(tar), nullptr, std::nullopt, nullptr)
                ->localizedDescription(),
            "extractDMG: not a DMG file");
  // Comes last because the missing tool stays set until TearDown. A tool that cannot be started
  // gives another error than one that runs and fails.
  QNCatalogScript::setDiskImageToolPath(scratch() / "no-such-tool");
  EXPECT_EQ(QNCatalogScript::extractDMG(fileURL(broken), nullptr, std::nullopt, nullptr)
                ->localizedDescription(),
            "hdiTask=nil");
}

// An archive unpacks to a set multiple of its own size at most: 1 MiB of
// zeros compresses far better than any application.
TEST_F(QNCatalogScriptExtraction, BoundsWhatAnArchiveUnpacksToByItsOwnSize) {
  const fs::path zip = archiveAt(
      scratch() / "Zeros.zip", TestArchiveFormat::Zip,
      {TestArchiveEntry::file("Tool.app/zeros", std::string(std::size_t{1} << 20, '\0'))});
  const QNCatalogScript::ExtractionLimit previous = QNCatalogScript::extractionLimit();
  // With ratio 32, an archive must be at least 32768 bytes long to be allowed 1 MiB. This one is
  // far smaller, and the low minimum of 1024 bytes does not help it.
  QNCatalogScript::setExtractionLimit({.ratio = 32, .minimumBytes = 1024});
  std::optional<platform::URL> folder;
  QNCatalogScriptError error =
      QNCatalogScript::copyAndExtractFile(fileURL(zip), &folder, std::nullopt);
  // Restored before the first assertion that can leave the test, so that a failure here does not
  // carry the tight limit into other tests.
  QNCatalogScript::setExtractionLimit(previous);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(),
            "The archive Zeros.zip could not be unpacked: it unpacks to more than allowed.");
  EXPECT_FALSE(folder);
  // The same archive passes under the restored limit, whose minimum of 64 MiB is well above 1 MiB.
  // The size alone was the reason for the refusal.
  error = QNCatalogScript::copyAndExtractFile(fileURL(zip), &folder, std::nullopt);
  EXPECT_FALSE(error) << error->description();

  constexpr std::uint64_t kMiB = 1 << 20;
  // An empty archive gets the minimum, and 10 MiB gets 32 times its size. For 2^62 bytes the
  // product would be 2^67, which overflows 64 bits, so the result has to be capped and not wrap
  // round to a small number.
  EXPECT_EQ(QNCatalogScript::extractedBytesLimitForArchiveSize(0), 64 * kMiB);
  EXPECT_EQ(QNCatalogScript::extractedBytesLimitForArchiveSize(10 * kMiB), 320 * kMiB);
  EXPECT_EQ(QNCatalogScript::extractedBytesLimitForArchiveSize(std::uint64_t{1} << 62),
            platform::ArchiveExtractionLimits::kDefaultMaxBytes);
}

// The digest is taken from the same open file that is extracted.
// A disk that fills up while an archive is unpacked is named by the folder
// it was unpacked into; the error stays the script's.
TEST_F(QNCatalogScriptExtraction, AFullDiskNamesTheFolderTheArchiveWentInto) {
  // The body mounts a file system, so it goes on only in a process that has a mount namespace of
  // its own and cannot disturb the host.
  if (!platform::testing::runsInOwnNamespace(platform::testing::Namespace::Mount)) return;
  const fs::path volume = scratch() / "Volume";
  platform::testing::ScopedTmpfs disk(volume, 256 << 10);
  if (!disk.isMounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why();
  // A small archive of a file four times the disk's size.
  const fs::path zip = archiveAt(
      scratch() / "Big.zip", TestArchiveFormat::Zip,
      {TestArchiveEntry::file("Tool.app/zeros", std::string(std::size_t{1} << 20, '\0'))});
  std::optional<platform::URL> folder;
  // The archive lies outside the small volume. The last argument only selects where to unpack: the
  // new folder is made on the volume that holds that path. 1 MiB is below the default size limit,
  // so the full disk is what stops the work.
  const QNCatalogScriptError error =
      QNCatalogScript::copyAndExtractFile(fileURL(zip), &folder, fileURL(volume / "Tool.app"));
  ASSERT_TRUE(error);
  EXPECT_FALSE(folder);
  EXPECT_EQ(error->domain(), kQNCatalogScriptErrorDomain);
  EXPECT_EQ(error->code(), 0);
  const std::string text = error->localizedDescription();
  const std::string lead = "The archive Big.zip could not be unpacked: the disk holding ";
  const std::string tail = " is full.";
  // Must be fatal: the lengths subtracted below are unsigned and would wrap if the text lacked the
  // two parts.
  ASSERT_TRUE(text.starts_with(lead) && text.ends_with(tail)) << text;
  // The folder named is a fresh one on the full disk, gone with the failure.
  const fs::path named = text.substr(lead.size(), text.size() - lead.size() - tail.size());
  // The added slash demands a folder inside the volume, not the volume itself or a sibling whose
  // name merely begins the same way.
  EXPECT_TRUE(named.string().starts_with(volume.string() + "/")) << named;
  EXPECT_FALSE(fs::exists(named));
}

TEST_F(QNCatalogScriptExtraction, ChecksTheDigestOfTheFileItExtracts) {
  const fs::path zip = archiveAt(scratch() / "Tool.zip", TestArchiveFormat::Zip);
  const std::string digest = *QNTransforms::md5Digest(fileURL(zip));
  std::optional<platform::URL> folder;
  EXPECT_FALSE(QNCatalogScript::copyAndExtractFile(fileURL(zip), &folder, std::nullopt, digest));
  ASSERT_TRUE(folder);
  // A well-formed digest that does not match. The error comes from the catalog's domain and not
  // the script's, and the folder set by the successful call before is cleared.
  QNCatalogScriptError error = QNCatalogScript::copyAndExtractFile(
      fileURL(zip), &folder, std::nullopt, std::string(32, '0'));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kQNCatalogErrorDomain);
  EXPECT_EQ(error->code(), kQNCatalogErrorIntegrityOrLocation);
  EXPECT_FALSE(folder);
  // A link in the download's place is not followed.
  fs::rename(zip, scratch() / "real.zip");
  // The link leads to the very file whose digest is passed, so a digest check would succeed. The
  // refusal has to come from opening the path without following links, which gives ELOOP.
  fs::create_symlink(scratch() / "real.zip", zip);
  error = QNCatalogScript::copyAndExtractFile(fileURL(zip), &folder, std::nullopt, digest);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ELOOP);
}

// A link planted in an extracted tree does not carry a recursive owner change
// out of it.
TEST_F(QNCatalogScriptExtraction, RecursiveOwnerChangesStayInsideTheExtractedTree) {
  if (::geteuid() != 0) GTEST_SKIP() << "owner changes need root";
  const fs::path zip = archiveAt(scratch() / "Tool.zip", TestArchiveFormat::Zip);
  std::optional<platform::URL> folder;
  ASSERT_FALSE(QNCatalogScript::copyAndExtractFile(fileURL(zip), &folder, std::nullopt));
  const fs::path target = writeFile(scratch() / "precious", "p");
  const fs::path tree = fs::path(folder->path()) / "Tool.app";
  // The link sits inside the tree but points to a file outside it, which belongs to root as the
  // test does.
  fs::create_symlink(target, tree / "Contents" / "planted");
  auto script = QNCatalogScript::oneLineScript();
  EXPECT_FALSE(script->changeOwnershipOfItem(fileURL(tree), 4321, 4322, true));
  struct stat st {};
  ::stat((tree / "Contents/MacOS/Tool").c_str(), &st);
  EXPECT_EQ(st.st_uid, 4321u);
  ::stat(target.c_str(), &st);
  // stat follows links, but this path is the target itself. An owner still 0 shows that the change
  // did not pass through the link.
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(readFile(target), "p");
}

}  // namespace
