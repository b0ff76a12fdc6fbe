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

constexpr char kDamagedDomain[] = "com.example.Damaged";

fs::path damagedPreferencesFolder() { return StateRoot::preferencesDirectory(); }
fs::path damagedDomainFile() {
  return damagedPreferencesFolder() / (std::string(kDamagedDomain) + ".plist");
}

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeContents(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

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

}  // namespace
}  // namespace platform
