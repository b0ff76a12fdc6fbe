#include "platform/storage/ArchiveExtractor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path makeArchive(const std::string& name, TestArchiveFormat format,
                     const std::vector<TestArchiveEntry>& entries) {
  const fs::path path = extractionRoot() / name;
  EXPECT_TRUE(platform::testing::writeTestArchive(path, format, entries));
  return path;
}

fs::path freshDestination() {
  static int counter = 0;
  const fs::path path = extractionRoot() / ("out" + std::to_string(counter++));
  fs::create_directories(path);
  return path;
}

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
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(fs::read_symlink(out / "Tool.app/Contents/Current"), "MacOS");
}

INSTANTIATE_TEST_SUITE_P(ZipAndTar, ArchiveFormats,
                         ::testing::Values(TestArchiveFormat::Zip, TestArchiveFormat::TarGzip));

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
  const fs::path out = freshDestination() / "inner";
  fs::create_directories(out);
  Error error;
  EXPECT_FALSE(ArchiveExtractor::extractFile(archive, out, &error));
  EXPECT_EQ(error.domain(), platform::kArchiveErrorDomain);
  EXPECT_EQ(error.code(), GetParam().code) << error.description();
  EXPECT_FALSE(fs::exists(out.parent_path() / "evil"));
  EXPECT_FALSE(fs::exists(out.parent_path() / "evil.txt"));
}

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
                    platform::kArchiveErrorWriteFailed}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST(ArchiveExtractor, ReadsFromTheCallersDescriptorAndRefusesOtherBytes) {
  const fs::path archive = makeArchive("a.zip", TestArchiveFormat::Zip, kBundleEntries);
  const int fd = ::open(archive.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  Error error;
  EXPECT_TRUE(ArchiveExtractor::extractFromDescriptor(fd, freshDestination(), &error));
  EXPECT_EQ(::close(fd), 0);  // still the caller's to close

  std::ofstream(extractionRoot() / "junk.zip") << "this is no archive";
  EXPECT_FALSE(
      ArchiveExtractor::extractFile(extractionRoot() / "junk.zip", freshDestination(), &error));
  EXPECT_EQ(error.code(), platform::kArchiveErrorUnreadable);
  EXPECT_FALSE(
      ArchiveExtractor::extractFile(extractionRoot() / "none.zip", freshDestination(), &error));
  EXPECT_EQ(error.domain(), platform::kPOSIXErrorDomain);
}

}  // namespace
