/*
 * Hands out numbered tokens for activities and keeps the matching entries in one locked list.
 * Beginning appends an entry and ending removes the one with the token's identifier, and both log
 * a change. Dropping a token does not end its activity, since the token has no link back to the
 * list.
 */
#include "platform/host/ProcessActivity.h"

#include <algorithm>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/Recording.h"
#include "platform/core/ResetRegistry.h"
#include "platform/host/HostConfiguration.h"

namespace platform {
namespace {

struct ProcessActivityState {
  std::uint64_t nextIdentifier = 1;
  std::vector<ProcessActivityInfo> inProgress;
  RecordLog<ProcessActivity::Change> changes;
};

LockedState<ProcessActivityState>& activityState() {
  static NoDestructor<LockedState<ProcessActivityState>> instance;
  return *instance;
}

const ResetRegistration kProcessActivityReset(ResetStage::Host, &ProcessActivity::resetForTesting);

}  // namespace

bool ProcessActivity::isAvailable() {
  const OSVersion version = HostConfiguration::osVersion();
  // The minor version counts only for major version 10: 10.8 is refused, while 10.9 and 11.0 are
  // accepted.
  return version.majorVersion > 10 || (version.majorVersion == 10 && version.minorVersion >= 9);
}

std::shared_ptr<ProcessActivityToken> ProcessActivity::beginActivity(std::uint64_t options,
                                                                     std::string reason) {
  if (!isAvailable()) return nullptr;
  auto [s, lock] = activityState().lock();
  ProcessActivityInfo info{s.nextIdentifier++, options, std::move(reason)};
  s.inProgress.push_back(info);
  s.changes.add(Change{true, info});
  return std::make_shared<ProcessActivityToken>(info.identifier, info.options, info.reason);
}

void ProcessActivity::endActivity(const std::shared_ptr<ProcessActivityToken>& token) {
  if (!token) return;
  auto [s, lock] = activityState().lock();
  // An activity already ended, or cleared by a reset, is not found, so no second change is logged.
  auto it = std::find_if(
      s.inProgress.begin(), s.inProgress.end(),
      [&](const ProcessActivityInfo& info) { return info.identifier == token->identifier(); });
  if (it == s.inProgress.end()) return;
  // The entry is logged before the erase, which makes the iterator invalid.
  s.changes.add(Change{false, *it});
  s.inProgress.erase(it);
}

std::vector<ProcessActivityInfo> ProcessActivity::activitiesInProgress() {
  auto [s, lock] = activityState().lock();
  return s.inProgress;
}

std::vector<ProcessActivity::Change> ProcessActivity::changesForTesting() {
  auto [s, lock] = activityState().lock();
  return s.changes.entries();
}

void ProcessActivity::resetForTesting() {
  // nextIdentifier is not set back: if 1 to 3 were used, the next activity gets 4, and an old
  // token cannot end it.
  auto [s, lock] = activityState().lock();
  s.inProgress.clear();
  s.changes.clear();
}

}  // namespace platform
