/*
 * Builds small archives from lists of entries, unpacks them with ArchiveExtractor and looks at the
 * files on disk or at the error's domain and code. Two tables hold many of the cases: hostile
 * archives must be refused with a given code and leave nothing beside the destination, and
 * accepted ones must unpack as listed. makeArchive and freshDestination supply the paths, with a
 * new folder for each extraction, so no run sees another's output. Separate tests cover mode bits,
 * limits on size and entries, and reading from an open descriptor.
 */
#include "platform/storage/ArchiveExtractor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/TestArchives.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::ArchiveExtractor;
using platform::Error;
using platform::testing::TestArchiveEntry;
using platform::testing::TestArchiveFormat;

fs::path extractionRoot() { return platform::testing::currentStateRoot(); }

// Returns an empty string for a file that can't be opened, so only a comparison with non-empty
// text also proves that the file exists.
std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The format comes from the argument, not from the name: several tests use the ending .archive for
// zip and tar alike. A failed write is recorded, and the path is returned all the same.
fs::path makeArchive(const std::string& name, TestArchiveFormat format,
                     const std::vector<TestArchiveEntry>& entries) {
  const fs::path path = extractionRoot() / name;
  EXPECT_TRUE(platform::testing::writeTestArchive(path, format, entries));
  return path;
}

// The counter is shared by all tests in the process, so the folders are named out0, out1 and so on
// and no name is handed out twice.
fs::path freshDestination() {
  static int counter = 0;
  const fs::path path = extractionRoot() / ("out" + std::to_string(counter++));
  fs::create_directories(path);
  return path;
}

// No entry names Tool.app/Contents/MacOS, so the extractor has to create that folder for the file
// inside it.
const std::vector<TestArchiveEntry> kBundleEntries = {
    TestArchiveEntry::directory("Tool.app/"),
    TestArchiveEntry::directory("Tool.app/Contents/"),
    TestArchiveEntry::file("Tool.app/Contents/Info.plist", "<plist/>"),
    TestArchiveEntry::file("Tool.app/Contents/MacOS/Tool", "#!/bin/sh\n", 0755),
    TestArchiveEntry::symlink("Tool.app/Contents/Current", "MacOS"),
};

class ArchiveFormats : public ::testing::TestWithParam<TestArchiveFormat> {};

TEST_P(ArchiveFormats, UnpacksFilesFoldersModesAndInsideLinks) {
  const fs::path archive = makeArchive("tool.archive", GetParam(), kBundleEntries);
  const fs::path out = freshDestination();
  Error error;
  ASSERT_TRUE(ArchiveExtractor::extractFile(archive, out, &error)) << error.description();
  EXPECT_EQ(contentsOf(out / "Tool.app/Contents/Info.plist"), "<plist/>");
  struct stat st {};
  ASSERT_EQ(::stat((out / "Tool.app/Contents/MacOS/Tool").c_str(), &st), 0);
  // The mode stored in the archive must reach the disk, or the unpacked tool couldn't be run.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Files belong to the user who extracts them.
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(fs::read_symlink(out / "Tool.app/Contents/Current"), "MacOS");
}

INSTANTIATE_TEST_SUITE_P(ZipAndTar, ArchiveFormats,
                         ::testing::Values(TestArchiveFormat::Zip, TestArchiveFormat::TarGzip));

// name also becomes part of the archive's file name and the name of the test, so it has to be
// unique in the table and made of letters, digits and underscores.
struct HostileCase {
  const char* name;
  std::vector<TestArchiveEntry> entries;
  std::int64_t code;
  TestArchiveFormat format = TestArchiveFormat::Zip;  // hard links need tar
};

class HostileArchives : public ::testing::TestWithParam<HostileCase> {};

// Every entry that would land outside the destination refuses the archive,
// and nothing is written outside.
TEST_P(HostileArchives, AreRefused) {
  const fs::path archive =
      makeArchive(std::string(GetParam().name) + ".archive", GetParam().format, GetParam().entries);
  // The destination lies one level below the fresh folder. An entry such as ../evil.txt would then
  // land in that fresh folder, where the checks at the end look for it, and not among other tests'
  // files.
  const fs::path out = freshDestination() / "inner";
  fs::create_directories(out);
  Error error;
  EXPECT_FALSE(ArchiveExtractor::extractFile(archive, out, &error));
  EXPECT_EQ(error.domain(), platform::kArchiveErrorDomain);
  EXPECT_EQ(error.code(), GetParam().code) << error.description();
  EXPECT_FALSE(fs::exists(out.parent_path() / "evil"));
  EXPECT_FALSE(fs::exists(out.parent_path() / "evil.txt"));
}

// UnsafeEntry is for entries refused for what they are or where they lead, WriteFailed for ones
// stopped while being written. In link_through_a_chain, d/top leads to d/up and so to the
// destination, and the last .. steps out of it. In link_replacing_a_link, evil reads as a/b/../..
// at first, which is the destination itself; with x turned into "." it would lead two levels
// above, so the second x is refused. In hardlink_of_a_link, ../.. stays inside from s/t but not
// from the top.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileArchives,
    ::testing::Values(
        HostileCase{"dotdot",
                    {TestArchiveEntry::file("../evil.txt", "x")},
                    platform::kArchiveErrorUnsafeEntry},
        HostileCase{"nested_dotdot",
                    {TestArchiveEntry::file("a/../../evil.txt", "x")},
                    platform::kArchiveErrorUnsafeEntry},
        HostileCase{"absolute",
                    {TestArchiveEntry::file("/tmp/evil.txt", "x")},
                    platform::kArchiveErrorUnsafeEntry},
        HostileCase{"link_up",
                    {TestArchiveEntry::symlink("a/evil", "../../evil")},
                    platform::kArchiveErrorUnsafeEntry},
        HostileCase{"link_absolute",
                    {TestArchiveEntry::symlink("evil", "/etc/passwd")},
                    platform::kArchiveErrorUnsafeEntry},
        HostileCase{"hardlink_up",
                    {TestArchiveEntry::file("f", "x"), TestArchiveEntry::hardlink("g", "../f")},
                    platform::kArchiveErrorUnsafeEntry,
                    TestArchiveFormat::TarGzip},
        // A link that stays inside, then a file written through it.
        HostileCase{"through_link",
                    {TestArchiveEntry::directory("sub/"), TestArchiveEntry::symlink("l", "sub"),
                     TestArchiveEntry::file("l/evil.txt", "x")},
                    platform::kArchiveErrorWriteFailed},
        // Each link looks inside on its own; through the first, the second
        // names the destination's parent.
        HostileCase{
            "link_through_earlier_link",
            {TestArchiveEntry::symlink("cur", "."), TestArchiveEntry::symlink("evil", "cur/..")},
            platform::kArchiveErrorUnsafeEntry},
        HostileCase{
            "link_before_the_link_it_climbs",
            {TestArchiveEntry::symlink("evil", "cur/.."), TestArchiveEntry::symlink("cur", ".")},
            platform::kArchiveErrorUnsafeEntry},
        HostileCase{"link_through_a_chain",
                    {TestArchiveEntry::directory("d/"), TestArchiveEntry::symlink("d/up", ".."),
                     TestArchiveEntry::symlink("d/top", "up"),
                     TestArchiveEntry::symlink("evil", "d/top/..")},
                    platform::kArchiveErrorUnsafeEntry},
        // A link checked against an earlier link, which is then replaced.
        HostileCase{
            "link_replacing_a_link",
            {TestArchiveEntry::directory("a/b/"), TestArchiveEntry::symlink("x", "a/b"),
             TestArchiveEntry::symlink("evil", "x/../.."), TestArchiveEntry::symlink("x", ".")},
            platform::kArchiveErrorWriteFailed},
        // The same link, hard linked into another folder, points elsewhere.
        HostileCase{
            "hardlink_of_a_link",
            {TestArchiveEntry::directory("s/t/"), TestArchiveEntry::symlink("s/t/up", "../.."),
             TestArchiveEntry::hardlink("evil", "s/t/up")},
            platform::kArchiveErrorUnsafeEntry,
            TestArchiveFormat::TarGzip},
        HostileCase{"fifo",
                    {TestArchiveEntry::fifo("evil")},
                    platform::kArchiveErrorUnsafeEntry,
                    TestArchiveFormat::TarGzip},
        HostileCase{"device",
                    {TestArchiveEntry::characterDevice("evil")},
                    platform::kArchiveErrorUnsafeEntry,
                    TestArchiveFormat::TarGzip},
        // A file named "." is no folder.
        HostileCase{"dot_file",
                    {TestArchiveEntry::file("./", "x")},
                    platform::kArchiveErrorUnsafeEntry,
                    TestArchiveFormat::TarGzip},
        // One compression in another: 1 KB could expand to anything.
        HostileCase{"compressed_twice",
                    {TestArchiveEntry::file("a", "x")},
                    platform::kArchiveErrorUnreadable,
                    TestArchiveFormat::TarGzipTwice},
        // A few bytes stored, 8 TiB declared.
        HostileCase{"sparse_8TiB",
                    {TestArchiveEntry::sparse("evil", "x", std::int64_t{8} << 40)},
                    platform::kArchiveErrorTooLarge,
                    TestArchiveFormat::Tar}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// As in HostileCase, name has to be usable as a test name. No code is given, since each row must
// succeed.
struct AcceptedCase {
  const char* name;
  std::vector<TestArchiveEntry> entries;
  TestArchiveFormat format = TestArchiveFormat::Zip;
};

class AcceptedArchives : public ::testing::TestWithParam<AcceptedCase> {};

// What the common tools make unpacks, and the destination's own mode stays.
TEST_P(AcceptedArchives, Unpack) {
  const fs::path archive =
      makeArchive(std::string(GetParam().name) + ".archive", GetParam().format, GetParam().entries);
  const fs::path out = freshDestination();
  // Set to 0700 before unpacking because some archives carry an entry for "." with mode 0777. The
  // last check shows that this entry didn't change the destination.
  fs::permissions(out, fs::perms::owner_all);
  Error error;
  ASSERT_TRUE(ArchiveExtractor::extractFile(archive, out, &error)) << error.description();
  // Keyed by the path as the archive spells it. For file_twice the map keeps only "new", which is
  // what must be on disk; comparing every entry in turn would fail on "old".
  std::map<std::string, TestArchiveEntry> last;  // an entry written again replaces the first
  for (const TestArchiveEntry& entry : GetParam().entries) last.insert_or_assign(entry.path, entry);
  for (const auto& [name, entry] : last) {
    // Names such as ./sub/f are joined as they stand, and the "." has no effect on the path.
    const fs::path path = out / name;
    if (entry.kind == TestArchiveEntry::Kind::File) {
      EXPECT_EQ(contentsOf(path), entry.contents);
    }
    if (entry.kind == TestArchiveEntry::Kind::SymbolicLink) {
      EXPECT_EQ(fs::read_symlink(path), entry.contents);
    }
  }
  EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_all);
}

// In the framework row, Up is read from Versions/A: .. gives Versions, Current leads to A, the
// next .. returns to Versions, and A ends in Versions/A. The target holds two .. steps and still
// never leaves the framework, so a target can't be refused just for containing them.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedArchives,
    ::testing::Values(
        // tar -C dir -cf a.tar . ; Python's tarfile (shutil.make_archive) names it ".".
        AcceptedCase{
            "tar_of_dot",
            {TestArchiveEntry::directory("./", 0777), TestArchiveEntry::directory("./sub/"),
             TestArchiveEntry::file("./sub/f", "x")},
            TestArchiveFormat::Tar},
        AcceptedCase{"python_tar",
                     {TestArchiveEntry::directory(".", 0777), TestArchiveEntry::directory("./sub"),
                      TestArchiveEntry::file("./sub/f", "x")},
                     TestArchiveFormat::TarGzip},
        AcceptedCase{"zip_of_dot",
                     {TestArchiveEntry::directory("./"), TestArchiveEntry::file("./a.txt", "a")}},
        // A framework's layout: links through links that stay inside.
        AcceptedCase{"framework",
                     {TestArchiveEntry::file("F.framework/Versions/A/F", "binary"),
                      TestArchiveEntry::directory("F.framework/Versions/A/Headers/"),
                      TestArchiveEntry::symlink("F.framework/Versions/Current", "A"),
                      TestArchiveEntry::symlink("F.framework/F", "Versions/Current/F"),
                      TestArchiveEntry::symlink("F.framework/Headers", "Versions/Current/Headers"),
                      TestArchiveEntry::symlink("F.framework/Versions/A/Up", "../Current/../A")}},
        // A link to what a later entry makes, and files under folders no
        // entry names.
        AcceptedCase{"forward_link",
                     {TestArchiveEntry::symlink("later", "sub/deeper/file"),
                      TestArchiveEntry::file("sub/deeper/file", "y")}},
        // tar appends a changed file again: the last one wins.
        AcceptedCase{"file_twice",
                     {TestArchiveEntry::file("f", "old"), TestArchiveEntry::file("f", "new")},
                     TestArchiveFormat::Tar}),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) { return info.param.name; });

// Uses lstat, so a link would be reported itself and not its target. The mask keeps the set-id and
// sticky bits, which a mask of 0777 would hide from the test below.
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Set-user-id, set-group-id and sticky bits never survive, even as root; a
// folder's own mode is applied after its contents were written.
TEST(ArchiveExtractor, DropsSpecialModeBits) {
  // closed/ has no write permission, and the archive lists it before the file inside. Applying its
  // mode at once would keep an ordinary user from creating that file.
  const fs::path archive = makeArchive(
      "modes.tar", TestArchiveFormat::TarGzip,
      {TestArchiveEntry::file("setuid", "x", 04755), TestArchiveEntry::file("setgid", "x", 02711),
       TestArchiveEntry::directory("sticky/", 01777), TestArchiveEntry::directory("closed/", 02555),
       TestArchiveEntry::file("closed/inside", "x", 0640)});
  const fs::path out = freshDestination();
  Error error;
  ASSERT_TRUE(ArchiveExtractor::extractFile(archive, out, &error)) << error.description();
  // Only the leading digit is lost: 04755 becomes 0755, 02711 becomes 0711, 01777 becomes 0777 and
  // 02555 becomes 0555.
  EXPECT_EQ(modeOf(out / "setuid"), 0755u);
  EXPECT_EQ(modeOf(out / "setgid"), 0711u);
  // All of 0777 must arrive. A folder merely created under a umask of 022 would end up as 0755.
  EXPECT_EQ(modeOf(out / "sticky"), 0777u);
  EXPECT_EQ(modeOf(out / "closed"), 0555u);
  EXPECT_EQ(modeOf(out / "closed/inside"), 0640u);
}

// Files count with the size they declare: stored bytes of a sparse entry and
// its holes alike.
TEST(ArchiveExtractor, BoundsTheBytesAFileDeclares) {
  // Three bytes are stored, while the declared size is 1 MiB, or 1048576 bytes.
  const std::vector<TestArchiveEntry> sparse = {
      TestArchiveEntry::sparse("holes", "abc", std::int64_t{1} << 20)};
  const fs::path archive = makeArchive("sparse.tar", TestArchiveFormat::Tar, sparse);
  Error error;
  // One byte below the declared size is too little, though the stored bytes would fit many times
  // over. The same archive passes below with a limit of exactly 1 MiB, so the limit is inclusive.
  EXPECT_FALSE(ArchiveExtractor::extractFile(archive, freshDestination(), &error,
                                             {.maxBytes = (1 << 20) - 1}));
  EXPECT_EQ(error.code(), platform::kArchiveErrorTooLarge);
  const fs::path out = freshDestination();
  ASSERT_TRUE(ArchiveExtractor::extractFile(archive, out, &error, {.maxBytes = 1 << 20}))
      << error.description();
  EXPECT_EQ(fs::file_size(out / "holes"), 1u << 20);
  // The fourth byte lies in the hole and must read as zero. The length is given because the string
  // would otherwise end at the null character.
  EXPECT_EQ(contentsOf(out / "holes").substr(0, 4), std::string("abc\0", 4));

  // The limit holds for the archive, not each file.
  const fs::path two = makeArchive("two.zip", TestArchiveFormat::Zip,
                                   {TestArchiveEntry::file("a", std::string(600, 'a')),
                                    TestArchiveEntry::file("b", std::string(600, 'b'))});
  // Each file has 600 bytes and fits into 1000, but the two add up to 1200. A limit of 1200 lets
  // both through.
  EXPECT_FALSE(ArchiveExtractor::extractFile(two, freshDestination(), &error, {.maxBytes = 1000}));
  EXPECT_EQ(error.code(), platform::kArchiveErrorTooLarge);
  EXPECT_TRUE(ArchiveExtractor::extractFile(two, freshDestination(), &error, {.maxBytes = 1200}));
  // Two entries against a limit of one. The number of entries is reported with the same code as
  // the number of bytes.
  EXPECT_FALSE(ArchiveExtractor::extractFile(two, freshDestination(), &error, {.maxEntries = 1}));
  EXPECT_EQ(error.code(), platform::kArchiveErrorTooLarge);
}

TEST(ArchiveExtractor, ReadsFromTheCallersDescriptorAndRefusesOtherBytes) {
  const fs::path archive = makeArchive("a.zip", TestArchiveFormat::Zip, kBundleEntries);
  const int fd = ::open(archive.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  Error error;
  EXPECT_TRUE(ArchiveExtractor::extractFromDescriptor(fd, freshDestination(), &error));
  // close would return -1 if the extraction had already closed the descriptor.
  EXPECT_EQ(::close(fd), 0);  // still the caller's to close

  std::ofstream(extractionRoot() / "junk.zip") << "this is no archive";
  // This file opens, but its bytes are in no archive format, so the error is an archive error.
  EXPECT_FALSE(
      ArchiveExtractor::extractFile(extractionRoot() / "junk.zip", freshDestination(), &error));
  EXPECT_EQ(error.code(), platform::kArchiveErrorUnreadable);
  // Here the file doesn't exist, so the error comes from the system and carries the POSIX domain.
  // Callers can tell a missing archive from a bad one by the domain.
  EXPECT_FALSE(
      ArchiveExtractor::extractFile(extractionRoot() / "none.zip", freshDestination(), &error));
  EXPECT_EQ(error.domain(), platform::kPOSIXErrorDomain);
}

}  // namespace
