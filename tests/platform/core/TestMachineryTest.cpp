// The machinery tests stand on: the per-test reset registry and the bounded
// records of what reached the simulated system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Recording.h"
#include "platform/core/ResetRegistry.h"

namespace platform {
namespace {

std::vector<std::string>& resetRegistryTestLog() {
  static std::vector<std::string> log;
  return log;
}

TEST(ResetRegistry, RunsStageByStageInTheOrderAdded) {
  // Added once per process; later tests run them too, harmlessly.
  static const bool added = [] {
    auto note = [](std::string name) { return [name] { resetRegistryTestLog().push_back(name); }; };
    ResetRegistry::add(ResetStage::UI, note("ui"));
    ResetRegistry::add(ResetStage::Host, note("host 1"));
    ResetRegistry::add(ResetStage::Storage, note("storage"));
    ResetRegistry::add(ResetStage::Host, note("host 2"));
    // A reset that makes state adding a reset of its own: the new one runs
    // from the next pass on.
    ResetRegistry::add(ResetStage::Host, [] {
      static bool once = [] {
        ResetRegistry::add(ResetStage::Host, [] { resetRegistryTestLog().push_back("late"); });
        return true;
      }();
      (void)once;
    });
    return true;
  }();
  ASSERT_TRUE(added);
  resetRegistryTestLog().clear();
  ResetRegistry::resetStagesForTesting(ResetStage::Storage);
  EXPECT_EQ(resetRegistryTestLog(), (std::vector<std::string>{"host 1", "host 2", "storage"}));
  resetRegistryTestLog().clear();
  ResetRegistry::resetAllForTesting();
  EXPECT_EQ(resetRegistryTestLog(),
            (std::vector<std::string>{"host 1", "host 2", "late", "storage", "ui"}));
}

TEST(Recording, KeepsTheNewestEntriesUpToCapacityAndNothingWhenOff) {
  Recording::setCapacityForTesting(3);
  const std::size_t before = Recording::retainedEntryCountForTesting();
  {
    RecordLog<int> record;
    for (int i = 1; i <= 5; ++i) record.add(i);
    EXPECT_EQ(record.entries(), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(Recording::retainedEntryCountForTesting(), before + 3);
    Recording::setOnForTesting(false);
    record.add(6);
    EXPECT_EQ(record.entries(), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(record.take(), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(record.size(), 0u);
    record.add(7);
    EXPECT_EQ(record.size(), 0u);
    Recording::setOnForTesting(true);
    record.add(8);
  }
  // A record that goes away lets its entries go.
  EXPECT_EQ(Recording::retainedEntryCountForTesting(), before);
  Recording::setCapacityForTesting(0);
  RecordLog<int> none;
  none.add(1);
  EXPECT_EQ(none.size(), 0u);
}

}  // namespace
}  // namespace platform
