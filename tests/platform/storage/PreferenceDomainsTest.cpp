// Damaged preference files: nothing a person set is lost to one. The file is
// kept aside under a name that says so and when, a log line names it, and no
// write replaces a file that could not be kept. A file that could not be
// read at all is no damaged one, nor is a link to a file not made yet.
#include "platform/storage/PreferenceDomains.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/StateRoot.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/DamagedFiles.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/UserHostPreferences.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/TestEnvironment.h"
#include "tests/platform/storage/PreferenceFileFixtures.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr char kDamagedDomain[] = "com.example.Damaged";

fs::path damagedPreferencesFolder() { return StateRoot::preferencesDirectory(); }
fs::path damagedDomainFile() {
  return damagedPreferencesFolder() / (std::string(kDamagedDomain) + ".plist");
}

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Written a while ago, as damage found at a start is: a file that does not
// parse and changed a moment ago may be a save under way, read again first.
void writeContents(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
  EXPECT_TRUE(testing::changedAnHourAgo(file));
}

std::vector<fs::path> keptAside() { return testing::filesKeptAside(damagedPreferencesFolder()); }

std::string encodedDomain(PropertyListFormat format) {
  auto data = PropertyList::write(
      Value::dictionary({{"NavigatorEnabled", false}, {"BorderSensitivity", 40}}), format, nullptr);
  return {data->begin(), data->end()};
}

struct DamageCase {
  const char* name;
  std::string bytes;
};

std::vector<DamageCase> damageCases() {
  const std::string binary = encodedDomain(PropertyListFormat::Binary);
  const std::string xml = encodedDomain(PropertyListFormat::Xml);
  std::string random(300, '\0');
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = char((i * 7919 + 13) % 251);
  auto array = PropertyList::write(Value::array({Value(1)}), PropertyListFormat::Xml, nullptr);
  return {{"truncated binary", binary.substr(0, binary.size() / 2)},
          {"random bytes", random},
          {"truncated XML", xml.substr(0, xml.size() - 20)},
          {"empty file", ""},
          {"no dictionary", std::string(array->begin(), array->end())}};
}

TEST(PreferenceDomainsDamage, AnUnreadableFileIsKeptAsideNamedInTheLogAndNeverOverwritten) {
  for (const DamageCase& damage : damageCases()) {
    SCOPED_TRACE(damage.name);
    PreferenceDomains::resetForTesting();
    fs::remove_all(damagedPreferencesFolder());
    writeContents(damagedDomainFile(), damage.bytes);
    const fs::path aside = DamagedFiles::keptAsideName(damagedDomainFile(), Clock::now());
    testing::LogCapture log;

    // The domain starts from the defaults…
    EXPECT_TRUE(PreferenceDomains::domain(kDamagedDomain).isNone());
    // …the file is kept, byte for byte, under its new name, and the log says where.
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_EQ(contentsOf(aside), damage.bytes);
    EXPECT_TRUE(log.contains(damagedDomainFile().string()))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("kept it as " + aside.string()))
        << ::testing::PrintToString(log.lines());

    // The next write makes a fresh file and leaves the kept one alone.
    ASSERT_TRUE(PreferenceDomains::setValueForKey("Metrics", Value(1), kDamagedDomain));
    EXPECT_EQ(contentsOf(aside), damage.bytes);
    auto fresh = PropertyList::readFile(damagedDomainFile(), nullptr);
    ASSERT_TRUE(fresh);
    EXPECT_EQ((*fresh)["Metrics"], Value(1));
  }
}

TEST(PreferenceDomainsDamage, ASecondDamageTheSameSecondGetsANameOfItsOwn) {
  const fs::path aside = DamagedFiles::keptAsideName(damagedDomainFile(), Clock::now());
  for (const char* bytes : {"first", "second"}) {
    PreferenceDomains::resetForTesting();
    writeContents(damagedDomainFile(), bytes);
    EXPECT_TRUE(PreferenceDomains::domain(kDamagedDomain).isNone());
  }
  EXPECT_EQ(contentsOf(aside), "first");
  fs::path second = aside;
  second += "-2";
  EXPECT_EQ(contentsOf(second), "second");
}

TEST(PreferenceDomainsDamage, TheNameSaysWhen) {
  // 2026-12-16 08:35:07 UTC.
  const AbsoluteTime date = 819102907;
  EXPECT_EQ(DamagedFiles::keptAsideName("/p/a.plist", date),
            fs::path("/p/a.plist.unreadable-20261216-083507"));
}

// A file that cannot be moved aside (here: every name it could be kept under
// is taken) is left as it is and not written over.
TEST(PreferenceDomainsDamage, AFileThatCannotBeKeptAsideIsNotReplaced) {
  writeContents(damagedDomainFile(), "damaged");
  const fs::path base = DamagedFiles::keptAsideName(damagedDomainFile(), Clock::now());
  for (int suffix = 1; suffix <= 100; ++suffix) {
    fs::path taken = base;
    if (suffix > 1) taken += "-" + std::to_string(suffix);
    writeContents(taken, "someone else's");
  }
  testing::LogCapture log;
  EXPECT_TRUE(PreferenceDomains::domain(kDamagedDomain).isNone());
  EXPECT_TRUE(log.contains("nor find a free name")) << ::testing::PrintToString(log.lines());
  EXPECT_FALSE(PreferenceDomains::setValueForKey("Key", Value(1), kDamagedDomain));
  EXPECT_EQ(contentsOf(damagedDomainFile()), "damaged");
  EXPECT_EQ(contentsOf(base), "someone else's");
}

// Another program leaves a damaged file behind: it is kept aside, and this
// process keeps what it holds, which its next write restores.
TEST(PreferenceDomainsDamage, ADamagedFileFoundOnSynchronizeKeepsTheValuesHeld) {
  ASSERT_TRUE(PreferenceDomains::setValueForKey("Spaces", Value(3), kDamagedDomain));
  writeContents(damagedDomainFile(),
                "scribbled over by something else");  // its size tells the change
  const fs::path aside = DamagedFiles::keptAsideName(damagedDomainFile(), Clock::now());
  PreferenceDomains::synchronize();
  EXPECT_EQ(contentsOf(aside), "scribbled over by something else");
  EXPECT_EQ(PreferenceDomains::valueForKey("Spaces", kDamagedDomain), Value(3));
  ASSERT_TRUE(PreferenceDomains::setValueForKey("Other", Value(1), kDamagedDomain));
  auto fresh = PropertyList::readFile(damagedDomainFile(), nullptr);
  ASSERT_TRUE(fresh);
  EXPECT_EQ((*fresh)["Spaces"], Value(3));
}

// Other users' domains are read and written outside the cache: the same holds.
TEST(PreferenceDomainsDamage, AnotherUsersDamagedDomainIsKeptBeforeItsWrite) {
  const auto file =
      UserHostPreferences::fileForDomain(kDamagedDomain, kPreferencesAnyUser, kPreferencesAnyHost);
  ASSERT_TRUE(file);
  writeContents(*file, "damaged");
  const fs::path aside = DamagedFiles::keptAsideName(*file, Clock::now());
  ASSERT_TRUE(UserHostPreferences::setValue("Key", Value(2), kDamagedDomain, kPreferencesAnyUser,
                                            kPreferencesAnyHost));
  EXPECT_EQ(contentsOf(aside), "damaged");
  EXPECT_EQ(
      UserHostPreferences::value("Key", kDamagedDomain, kPreferencesAnyUser, kPreferencesAnyHost),
      Value(2));
}

// A file that could not be opened (no descriptor left, no permission, an
// I/O error) says nothing about what it holds: it stays where it is, the
// failure is said in words, no write replaces it while it cannot be read,
// and once it can, the program's change goes in beside what the file held.
TEST(PreferenceDomainsUnreadable, AFileThatCannotBeOpenedStaysAndKeepsItsSettings) {
  const Value settings = Value::dictionary({{"NavigatorEnabled", false}, {"Spaces", 4}});
  struct Case {
    int code;
    const char* said;
  };
  for (const Case& c : {Case{EMFILE, "Too many open files"}, Case{EACCES, "Permission denied"},
                        Case{EIO, "Input/output error"}}) {
    SCOPED_TRACE(c.said);
    PreferenceDomains::resetForTesting();
    fs::remove_all(damagedPreferencesFolder());
    fs::create_directories(damagedPreferencesFolder());
    ASSERT_TRUE(PropertyList::writeFile(settings, damagedDomainFile(), PropertyListFormat::Binary,
                                        nullptr));
    const std::string before = contentsOf(damagedDomainFile());
    testing::LogCapture log;
    {
      FileManager::ScopedFailureInjectionForTesting failing(
          [&](FileOperation operation, const fs::path& path) {
            return operation == FileOperation::Open && path == damagedDomainFile() ? c.code : 0;
          });
      EXPECT_TRUE(PreferenceDomains::domain(kDamagedDomain).isNone());
      EXPECT_FALSE(PreferenceDomains::setValueForKey("Switch", Value(1), kDamagedDomain));
      EXPECT_FALSE(PreferenceDomains::synchronize());
    }
    EXPECT_TRUE(log.contains(c.said)) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("left it as it is")) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(contentsOf(damagedDomainFile()), before);
    EXPECT_TRUE(keptAside().empty());

    ASSERT_TRUE(PreferenceDomains::synchronize());
    const Value expected =
        Value::dictionary({{"NavigatorEnabled", false}, {"Spaces", 4}, {"Switch", 1}});
    EXPECT_EQ(PropertyList::readFile(damagedDomainFile(), nullptr).value_or(Value()).description(),
              expected.description());
    EXPECT_EQ(PreferenceDomains::domain(kDamagedDomain).description(), expected.description());
  }
}

// Started with every descriptor taken (as under `ulimit -n 6`), a run that
// ends so leaves the file as it was, and the next start has the settings.
TEST(PreferenceDomainsUnreadable, ARunWithFewDescriptorsLeavesTheSettingsForTheNextStart) {
  const Value settings = Value::dictionary({{"NavigatorEnabled", false}, {"Spaces", 4}});
  fs::create_directories(damagedPreferencesFolder());
  ASSERT_TRUE(
      PropertyList::writeFile(settings, damagedDomainFile(), PropertyListFormat::Binary, nullptr));
  const std::string before = contentsOf(damagedDomainFile());
  PreferenceDomains::resetForTesting();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    testing::LogCapture log;
    // The lowest free descriptor becomes the limit: no open succeeds.
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest < 0) ::_exit(10);
    ::close(lowest);
    const rlimit few{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(10);
    if (!PreferenceDomains::domain(kDamagedDomain).isNone()) ::_exit(11);
    if (PreferenceDomains::setValueForKey("Switch", Value(1), kDamagedDomain)) ::_exit(12);
    ::_exit(log.contains("Too many open files") ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10: no limit set, 11: settings read, 12: a write went through, 13: nothing said";
  EXPECT_EQ(contentsOf(damagedDomainFile()), before);
  EXPECT_TRUE(keptAside().empty());
  EXPECT_EQ(PreferenceDomains::domain(kDamagedDomain), settings);
}

// Settings kept in a dotfiles folder, linked to before the file is made: the
// link is no damaged file but one not made yet, and the first write makes
// it through the link.
TEST(PreferenceDomainsUnreadable, ALinkToAFileNotMadeYetIsWrittenThrough) {
  const fs::path dotfiles = testing::currentStateRoot() / "dotfiles";
  fs::create_directories(dotfiles);
  fs::create_directories(damagedPreferencesFolder());
  const fs::path says = "../dotfiles/settings.plist";
  fs::create_symlink(says, damagedDomainFile());
  testing::LogCapture log;

  EXPECT_TRUE(PreferenceDomains::domain(kDamagedDomain).isNone());
  ASSERT_TRUE(PreferenceDomains::setValueForKey("Spaces", Value(4), kDamagedDomain));
  EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(keptAside().empty());
  ASSERT_TRUE(fs::is_symlink(damagedDomainFile()));
  EXPECT_EQ(fs::read_symlink(damagedDomainFile()), says);
  EXPECT_EQ(PropertyList::readFile(dotfiles / "settings.plist", nullptr).value_or(Value()),
            Value::dictionary({{"Spaces", 4}}));
  PreferenceDomains::resetForTesting();
  EXPECT_EQ(PreferenceDomains::valueForKey("Spaces", kDamagedDomain), Value(4));
}

}  // namespace
}  // namespace platform
