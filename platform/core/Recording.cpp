/*
 * Holds the process-wide switch, limit and entry count that the RecordLog instances share, as
 * separate relaxed atomics that impose no order on other memory.
 */
#include "platform/core/Recording.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<bool> gRecordingOn{false};
std::atomic<std::size_t> gRecordCapacity{Recording::kDefaultCapacity};
std::atomic<std::ptrdiff_t> gRetainedEntries{0};

}  // namespace

bool Recording::isOn() { return gRecordingOn.load(std::memory_order_relaxed); }

std::size_t Recording::capacity() { return gRecordCapacity.load(std::memory_order_relaxed); }

void Recording::setOnForTesting(bool on) { gRecordingOn.store(on, std::memory_order_relaxed); }

void Recording::setCapacityForTesting(std::size_t capacity) {
  gRecordCapacity.store(capacity, std::memory_order_relaxed);
}

std::size_t Recording::retainedEntryCountForTesting() {
  return std::size_t(gRetainedEntries.load(std::memory_order_relaxed));
}

void Recording::noteRetained(std::ptrdiff_t delta) {
  // A log at its limit drops one entry and keeps one, so delta is 0 and the shared counter is left
  // alone.
  if (delta != 0) gRetainedEntries.fetch_add(delta, std::memory_order_relaxed);
}

}  // namespace platform
