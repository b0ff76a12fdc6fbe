// How often the preference store writes a domain's file: only for a value
// that changed (or a write that failed before and is still owed), once for
// several keys set together.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/storage/FileManager.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/PropertyList.h"
#include "platform/testing/LogCapture.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(PreferenceDomainsWrites, OnlyAChangedValueOrAnOwedWriteWritesAndAllInOne) {
  constexpr char kDomain[] = "com.example.Writes";
  const fs::path file = *PreferenceDomains::fileForDomain(kDomain, PreferencesHost::Any);
  ASSERT_TRUE(PreferenceDomains::setValueForKey("Kept", Value(1), kDomain));
  // Each write syncs its temporary file once.
  const std::string temporary = file.filename().string() + ".tmp-";
  int writes = 0;
  bool failNext = false;
  FileManager::ScopedFailureInjectionForTesting counting(
      [&](FileOperation operation, const fs::path& path) {
        if (operation != FileOperation::Sync || !path.filename().string().starts_with(temporary))
          return 0;
        ++writes;
        return std::exchange(failNext, false) ? EIO : 0;
      });
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Value>> values;
    bool fails;
    int writes;
  };
  const Case cases[] = {
      {"the value held", {{"Kept", Value(1)}}, false, 0},
      {"a key not there removed", {{"Absent", Value()}}, false, 0},
      {"an equal number of another kind", {{"Kept", Value(1.0)}}, false, 1},
      {"a change whose write fails", {{"Kept", Value(2)}}, true, 1},
      {"the value held, with a write owed", {{"Kept", Value(2)}}, false, 1},
      {"two changes and a value held",
       {{"Kept", Value(3)}, {"Added", Value("x")}, {"Absent", Value()}},
       false,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writes = 0;
    failNext = c.fails;
    EXPECT_EQ(PreferenceDomains::setValuesForKeys(c.values, kDomain), !c.fails);
    EXPECT_EQ(writes, c.writes);
  }
  const auto stored = PropertyList::readFile(file, nullptr);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, Value::dictionary({{"Added", "x"}, {"Kept", 3}}));
}

// A write that keeps failing is said once for each reason: each further
// change whose write fails the same way adds no line, a new reason is said,
// and after a write that succeeds the same failure is news again.
TEST(PreferenceDomainsWrites, AFailingWriteIsSaidOnceForEachReason) {
  constexpr char kDomain[] = "com.example.Failing";
  const fs::path file = *PreferenceDomains::fileForDomain(kDomain, PreferencesHost::Any);
  const std::string temporary = file.filename().string() + ".tmp-";
  int failure = 0;
  FileManager::ScopedFailureInjectionForTesting failing(
      [&](FileOperation operation, const fs::path& path) {
        const bool aWrite =
            operation == FileOperation::Sync && path.filename().string().starts_with(temporary);
        return aWrite ? failure : 0;
      });
  testing::LogCapture log;
  auto linesSaid = [&] {
    int said = 0;
    for (const std::string& line : log.lines())
      said += line.starts_with("Preferences: could not write " + file.string());
    return said;
  };
  struct Step {
    const char* what;
    int failure;
    int linesSaid;  // in all, so far
  };
  const Step steps[] = {
      {"the first failure", EIO, 1},
      {"the same again", EIO, 1},
      {"and again", EIO, 1},
      {"another reason", ENOSPC, 2},
      {"that one again", ENOSPC, 2},
      {"a write that succeeds", 0, 2},
      {"the first reason, after it", EIO, 3},
  };
  int value = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    failure = step.failure;
    EXPECT_EQ(PreferenceDomains::setValueForKey("Changing", Value(++value), kDomain),
              step.failure == 0);
    EXPECT_EQ(linesSaid(), step.linesSaid) << ::testing::PrintToString(log.lines());
  }
}

}  // namespace
}  // namespace platform
