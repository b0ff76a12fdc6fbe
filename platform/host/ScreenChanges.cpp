/*
 * Two relaxed atomics hold the change count and the latest end of an animation; writers raise
 * them, and a front end compares them with what it last drew.
 */
#include "platform/host/ScreenChanges.h"

#include <atomic>
#include <limits>

#include "platform/core/ResetRegistry.h"

namespace platform {
namespace {

std::atomic<std::uint64_t> gCount{0};
std::atomic<TimeInterval> gAnimatingUntil{-std::numeric_limits<TimeInterval>::infinity()};

const ResetRegistration kReset(ResetStage::Host, &ScreenChanges::resetForTesting);

}  // namespace

void ScreenChanges::note() { gCount.fetch_add(1, std::memory_order_relaxed); }

void ScreenChanges::noteAnimatingUntil(TimeInterval awakeTime) {
  note();
  TimeInterval until = gAnimatingUntil.load(std::memory_order_relaxed);
  // This loop only moves the stored end later: with 12 stored, 9 changes nothing. A failed
  // exchange reloads `until`, so the comparison runs again on the newer value.
  while (until < awakeTime &&
         !gAnimatingUntil.compare_exchange_weak(until, awakeTime, std::memory_order_relaxed)) {
  }
}

std::uint64_t ScreenChanges::count() { return gCount.load(std::memory_order_relaxed); }

bool ScreenChanges::changedSince(std::uint64_t drawnCount, TimeInterval awakeTime) {
  // An animation's last step is drawn too: its end still counts.
  return count() != drawnCount || awakeTime <= gAnimatingUntil.load(std::memory_order_relaxed);
}

void ScreenChanges::resetForTesting() {
  gAnimatingUntil.store(-std::numeric_limits<TimeInterval>::infinity());
}

}  // namespace platform
