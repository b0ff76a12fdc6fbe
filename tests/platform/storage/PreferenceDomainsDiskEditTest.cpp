// A preferences file a person edits while the program runs keeps the edit:
// the store reads a changed file again before it writes, every key takes
// the file's value but those the program itself changed since it last read
// or wrote the file.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/storage/FileManager.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/PropertyList.h"
#include "tests/platform/storage/PreferenceFileFixtures.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr char kDomain[] = "com.example.Edited";

fs::path domainFile() { return *PreferenceDomains::fileForDomain(kDomain, PreferencesHost::Any); }

Value onDisk() { return PropertyList::readFile(domainFile(), nullptr).value_or(Value()); }

// The person's edits: a new file put in place (as editors save), or the
// same file rewritten in place at the same size, its date moved on.
enum class Edit { Replace, InPlace };

void editOnDisk(Edit edit, const Value& dictionary) {
  if (edit == Edit::Replace) {
    ASSERT_TRUE(
        PropertyList::writeFile(dictionary, domainFile(), PropertyListFormat::Xml, nullptr));
    return;
  }
  struct stat before {};
  ASSERT_EQ(::stat(domainFile().c_str(), &before), 0);
  const Data bytes = *PropertyList::write(dictionary, PropertyListFormat::Binary, nullptr);
  ASSERT_EQ(static_cast<off_t>(bytes.size()), before.st_size) << "an edit of the same size";
  const int fd = ::open(domainFile().c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
  ASSERT_EQ(::futimens(fd, later), 0);
  ::close(fd);
}

struct Heard {
  std::vector<std::string> keys;
  PreferenceDomains::Phase phase;
};

class PreferenceDomainsDiskEditTest : public ::testing::TestWithParam<Edit> {
 protected:
  void SetUp() override {
    token = PreferenceDomains::addListener([this](const std::string& domain, PreferencesHost,
                                                  const std::vector<std::string>& keys,
                                                  PreferenceDomains::Phase phase) {
      if (domain == kDomain) heard.push_back({keys, phase});
    });
  }
  void TearDown() override { PreferenceDomains::removeListener(token); }

  std::vector<Heard> heard;
  PreferenceDomains::ListenerToken token = 0;
};

TEST_P(PreferenceDomainsDiskEditTest, APersonsEditIsKeptByTheProgramsNextWrite) {
  ASSERT_TRUE(PreferenceDomains::setValueForKey("Left", Value(1), kDomain));
  ASSERT_TRUE(PreferenceDomains::setValueForKey("Right", Value(2), kDomain));
  ASSERT_TRUE(PreferenceDomains::setValueForKey("Top", Value(3), kDomain));
  // The person changes one key, removes one and adds one (the same size for
  // an edit in place: a key of the same length, three different numbers).
  editOnDisk(GetParam(), Value::dictionary({{"Left", 1}, {"Right", 5}, {"Tip", 3}}));
  heard.clear();

  ASSERT_TRUE(PreferenceDomains::setValueForKey("Left", Value(9), kDomain));
  const Value expected = Value::dictionary({{"Left", 9}, {"Right", 5}, {"Tip", 3}});
  EXPECT_EQ(onDisk(), expected);
  EXPECT_EQ(PreferenceDomains::domain(kDomain), expected);
  // Listeners hear of the person's keys, then of the program's.
  using Phase = PreferenceDomains::Phase;
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_EQ(heard[0].keys, (std::vector<std::string>{"Right", "Tip", "Top"}));
  EXPECT_EQ(heard[0].phase, Phase::WillChange);
  EXPECT_EQ(heard[1].keys, heard[0].keys);
  EXPECT_EQ(heard[1].phase, Phase::DidChange);
  EXPECT_EQ(heard[2].keys, std::vector<std::string>{"Left"});
  EXPECT_EQ(heard[3].phase, Phase::DidChange);
}

// setDomain replaces what the program held; keys a person added to the file
// meanwhile were never the program's to remove.
TEST_P(PreferenceDomainsDiskEditTest, AWholeDomainWrittenKeepsTheKeysAPersonAdded) {
  ASSERT_TRUE(PreferenceDomains::setDomain(
      kDomain, Value::dictionary({{"Left", 1}, {"Top", 2}, {"Rim", 3}})));
  Value replacement = PreferenceDomains::domain(kDomain);
  // The person removes "Rim" and adds "Tip".
  editOnDisk(GetParam(), Value::dictionary({{"Left", 1}, {"Top", 2}, {"Tip", 3}}));
  replacement.set(Value("Left"), Value(7));
  replacement.remove(Value("Top"));

  ASSERT_TRUE(PreferenceDomains::setDomain(kDomain, replacement));
  EXPECT_EQ(onDisk(), Value::dictionary({{"Left", 7}, {"Tip", 3}}));
}

INSTANTIATE_TEST_SUITE_P(Edits, PreferenceDomainsDiskEditTest,
                         ::testing::Values(Edit::Replace, Edit::InPlace), [](const auto& info) {
                           return info.param == Edit::Replace ? "Replaced" : "InPlace";
                         });

// Changes a failed write could not store stay the program's: a later write
// (or synchronize) stores them over the person's edit of the same keys, and
// keeps the person's other keys.
TEST(PreferenceDomainsDiskEdit, ChangesNotYetWrittenWinForTheirKeysOnly) {
  ASSERT_TRUE(PreferenceDomains::setDomain(kDomain, Value::dictionary({{"Left", 1}, {"Top", 1}})));
  {
    FileManager::ScopedFailureInjectionForTesting fail(
        [](FileOperation operation, const fs::path&) {
          return operation == FileOperation::Sync ? EIO : 0;
        });
    EXPECT_FALSE(PreferenceDomains::setValueForKey("Left", Value(2), kDomain));
    EXPECT_FALSE(PreferenceDomains::setValueForKey("Top", Value(), kDomain));
  }
  editOnDisk(Edit::Replace, Value::dictionary({{"Left", 5}, {"Top", 5}, {"Tip", 5}}));

  EXPECT_TRUE(PreferenceDomains::synchronize());
  EXPECT_EQ(onDisk(), Value::dictionary({{"Left", 2}, {"Tip", 5}}));
  EXPECT_EQ(PreferenceDomains::domain(kDomain), onDisk());
}

// A person's save that lands while the program writes (here: while the
// program's new file goes to the disk) is taken in, and the program writes
// again rather than replace it.
TEST(PreferenceDomainsDiskEdit, AnEditSavedWhileTheProgramWritesIsTakenInAndWrittenAgain) {
  ASSERT_TRUE(PreferenceDomains::setValueForKey("Left", Value(1), kDomain));
  bool saved = false;
  FileManager::ScopedFailureInjectionForTesting during(
      [&](FileOperation operation, const fs::path& path) {
        const std::string temporaryOfTheDomain = domainFile().filename().string() + ".tmp-";
        if (operation == FileOperation::Sync && !saved &&
            path.filename().string().rfind(temporaryOfTheDomain, 0) == 0) {
          saved = true;
          editOnDisk(Edit::Replace, Value::dictionary({{"Left", 1}, {"Tip", 3}}));
        }
        return 0;
      });
  ASSERT_TRUE(PreferenceDomains::setValueForKey("Right", Value(2), kDomain));
  EXPECT_TRUE(saved);
  EXPECT_EQ(onDisk(), Value::dictionary({{"Left", 1}, {"Right", 2}, {"Tip", 3}}));
  EXPECT_EQ(PreferenceDomains::domain(kDomain), onDisk());
}

// A file removed on disk (a while ago: not an editor's save under way)
// resets what the program had not changed itself.
TEST(PreferenceDomainsDiskEdit, AFileRemovedOnDiskKeepsOnlyTheProgramsNextChange) {
  ASSERT_TRUE(PreferenceDomains::setDomain(kDomain, Value::dictionary({{"Left", 1}, {"Top", 1}})));
  fs::remove(domainFile());
  ASSERT_TRUE(testing::changedAnHourAgo(domainFile().parent_path()));
  ASSERT_TRUE(PreferenceDomains::setValueForKey("Tip", Value(3), kDomain));
  EXPECT_EQ(onDisk(), Value::dictionary({{"Tip", 3}}));
}

}  // namespace
}  // namespace platform
