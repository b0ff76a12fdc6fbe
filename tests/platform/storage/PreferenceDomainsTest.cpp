// Damaged preference files: nothing a person set is lost to one. The file is
// kept aside under a name that says so and when, a log line names it, and no
// write replaces a file that could not be kept.
#include "platform/storage/PreferenceDomains.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/StateRoot.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/DamagedFiles.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/UserHostPreferences.h"
#include "platform/testing/LogCapture.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr char kDomain[] = "com.example.Damaged";

fs::path prefs() { return StateRoot::preferencesDirectory(); }
fs::path domainFile() { return prefs() / (std::string(kDomain) + ".plist"); }

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string encoded(PropertyListFormat format) {
  auto data = PropertyList::write(
      Value::dictionary({{"NavigatorEnabled", false}, {"BorderSensitivity", 40}}), format, nullptr);
  return {data->begin(), data->end()};
}

struct Damage {
  const char* name;
  std::string bytes;
};

std::vector<Damage> damages() {
  const std::string binary = encoded(PropertyListFormat::Binary);
  const std::string xml = encoded(PropertyListFormat::Xml);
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
  for (const Damage& damage : damages()) {
    SCOPED_TRACE(damage.name);
    PreferenceDomains::resetForTesting();
    fs::remove_all(prefs());
    writeBytes(domainFile(), damage.bytes);
    const fs::path aside = DamagedFiles::keptAsideName(domainFile(), Clock::now());
    testing::LogCapture log;

    // The domain starts from the defaults…
    EXPECT_TRUE(PreferenceDomains::domain(kDomain).isNone());
    // …the file is kept, byte for byte, under its new name, and the log says where.
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_EQ(bytesOf(aside), damage.bytes);
    EXPECT_TRUE(log.contains(domainFile().string())) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("kept it as " + aside.string()))
        << ::testing::PrintToString(log.lines());

    // The next write makes a fresh file and leaves the kept one alone.
    ASSERT_TRUE(PreferenceDomains::setValueForKey("Metrics", Value(1), kDomain));
    EXPECT_EQ(bytesOf(aside), damage.bytes);
    auto fresh = PropertyList::readFile(domainFile(), nullptr);
    ASSERT_TRUE(fresh);
    EXPECT_EQ((*fresh)["Metrics"], Value(1));
  }
}

TEST(PreferenceDomainsDamage, ASecondDamageTheSameSecondGetsANameOfItsOwn) {
  const fs::path aside = DamagedFiles::keptAsideName(domainFile(), Clock::now());
  for (const char* bytes : {"first", "second"}) {
    PreferenceDomains::resetForTesting();
    writeBytes(domainFile(), bytes);
    EXPECT_TRUE(PreferenceDomains::domain(kDomain).isNone());
  }
  EXPECT_EQ(bytesOf(aside), "first");
  fs::path second = aside;
  second += "-2";
  EXPECT_EQ(bytesOf(second), "second");
}

TEST(PreferenceDomainsDamage, TheNameSaysWhen) {
  // 2026-12-16 08:35:07 UTC.
  const AbsoluteTime date = 819102907;
  EXPECT_EQ(DamagedFiles::keptAsideName("/p/a.plist", date),
            fs::path("/p/a.plist.unreadable-20261216-083507"));
}

// A file that cannot be moved aside (here: its kept name would be longer
// than the file system allows) is left as it is and not written over.
TEST(PreferenceDomainsDamage, AFileThatCannotBeKeptAsideIsNotReplaced) {
  PreferenceDomains::setCurrentHostIdentifier(std::string(40, 'H'));
  const std::string name(200, 'd');
  const auto file = PreferenceDomains::fileForDomain(name, PreferencesHost::Current);
  ASSERT_TRUE(file);
  writeBytes(*file, "damaged");
  testing::LogCapture log;
  EXPECT_TRUE(PreferenceDomains::domain(name, PreferencesHost::Current).isNone());
  EXPECT_TRUE(log.contains("nor keep it aside")) << ::testing::PrintToString(log.lines());
  EXPECT_FALSE(PreferenceDomains::setValueForKey("Key", Value(1), name, PreferencesHost::Current));
  EXPECT_EQ(bytesOf(*file), "damaged");
}

// Another program leaves a damaged file behind: it is kept aside, and this
// process keeps what it holds, which its next write restores.
TEST(PreferenceDomainsDamage, ADamagedFileFoundOnSynchronizeKeepsTheValuesHeld) {
  ASSERT_TRUE(PreferenceDomains::setValueForKey("Spaces", Value(3), kDomain));
  writeBytes(domainFile(), "scribbled over by something else");  // its size tells the change
  const fs::path aside = DamagedFiles::keptAsideName(domainFile(), Clock::now());
  PreferenceDomains::synchronize();
  EXPECT_EQ(bytesOf(aside), "scribbled over by something else");
  EXPECT_EQ(PreferenceDomains::valueForKey("Spaces", kDomain), Value(3));
  ASSERT_TRUE(PreferenceDomains::setValueForKey("Other", Value(1), kDomain));
  auto fresh = PropertyList::readFile(domainFile(), nullptr);
  ASSERT_TRUE(fresh);
  EXPECT_EQ((*fresh)["Spaces"], Value(3));
}

// Other users' domains are read and written outside the cache: the same holds.
TEST(PreferenceDomainsDamage, AnotherUsersDamagedDomainIsKeptBeforeItsWrite) {
  const auto file =
      UserHostPreferences::fileForDomain(kDomain, kPreferencesAnyUser, kPreferencesAnyHost);
  ASSERT_TRUE(file);
  writeBytes(*file, "damaged");
  const fs::path aside = DamagedFiles::keptAsideName(*file, Clock::now());
  ASSERT_TRUE(UserHostPreferences::setValue("Key", Value(2), kDomain, kPreferencesAnyUser,
                                            kPreferencesAnyHost));
  EXPECT_EQ(bytesOf(aside), "damaged");
  EXPECT_EQ(UserHostPreferences::value("Key", kDomain, kPreferencesAnyUser, kPreferencesAnyHost),
            Value(2));
}

}  // namespace
}  // namespace platform
