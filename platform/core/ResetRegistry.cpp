/*
 * Collects reset callbacks in one locked list and runs a stage-sorted copy of it; entries stay
 * registered and run again on later calls.
 */
#include "platform/core/ResetRegistry.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"

namespace platform {
namespace {

struct ResetEntry {
  ResetStage stage;
  std::function<void()> reset;
};

// Built on first call, so namespace-scope registrations in other source files can add before this
// file's own statics exist.
LockedState<std::vector<ResetEntry>>& resetEntries() {
  static NoDestructor<LockedState<std::vector<ResetEntry>>> entries;
  return *entries;
}

}  // namespace

void ResetRegistry::add(ResetStage stage, std::function<void()> reset) {
  auto [entries, lock] = resetEntries().lock();
  entries.push_back({stage, std::move(reset)});
}

// Relies on UI being the last stage; one declared after it would be skipped.
void ResetRegistry::resetAllForTesting() { resetStagesForTesting(ResetStage::UI); }

void ResetRegistry::resetStagesForTesting(ResetStage last) {
  std::vector<ResetEntry> entries;
  {
    auto [registered, lock] = resetEntries().lock();
    std::copy_if(registered.begin(), registered.end(), std::back_inserter(entries),
                 [last](const ResetEntry& entry) { return entry.stage <= last; });
  }
  // Stability keeps the order of adding within a stage: UI a, Host b, Host c run as b, c, a.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ResetEntry& a, const ResetEntry& b) { return a.stage < b.stage; });
  for (const ResetEntry& entry : entries) entry.reset();
}

}  // namespace platform
