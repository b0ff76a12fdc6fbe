/*
 * Keeps, per item, a count of shared holds or an exclusive mark, in one map under one mutex.
 * tryHold hands out a movable Hold that gives its items back when destroyed, so this object must
 * outlive its Holds.
 */
#include "QNKit/PrivilegedHelpers/QNPrivilegedItemHolds.h"

#include <algorithm>
#include <utility>

QNPrivilegedItemHolds::Hold::Hold(Hold&& other) noexcept
    : holds_(std::exchange(other.holds_, nullptr)),
      items_(std::move(other.items_)),
      exclusive_(other.exclusive_) {}

QNPrivilegedItemHolds::Hold& QNPrivilegedItemHolds::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    // Lets go of its own items first, since the next lines overwrite the only list of them.
    release();
    holds_ = std::exchange(other.holds_, nullptr);
    items_ = std::move(other.items_);
    exclusive_ = other.exclusive_;
  }
  return *this;
}

QNPrivilegedItemHolds::Hold::~Hold() { release(); }

void QNPrivilegedItemHolds::Hold::release() {
  // Clearing holds_ makes a second call, or one on a moved-from Hold, do nothing.
  if (holds_) std::exchange(holds_, nullptr)->release(items_, exclusive_);
}

std::optional<QNPrivilegedItemHolds::Hold> QNPrivilegedItemHolds::tryHold(std::vector<Item> items,
                                                                          bool exclusive) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  std::lock_guard lock(mutex_);
  // Every item is checked before one is marked, so a refusal leaves nothing to undo. With shared
  // at 2, another shared hold passes and an exclusive one is refused.
  for (const Item& item : items) {
    const auto found = held_.find(item);
    if (found == held_.end()) continue;
    if (found->second.exclusive || (exclusive && found->second.shared > 0)) return std::nullopt;
  }
  for (const Item& item : items) {
    State& state = held_[item];
    if (exclusive) {
      state.exclusive = true;
    } else {
      ++state.shared;
    }
  }
  Hold hold;
  hold.holds_ = this;
  hold.items_ = std::move(items);
  hold.exclusive_ = exclusive;
  return hold;
}

void QNPrivilegedItemHolds::release(const std::vector<Item>& items, bool exclusive) {
  std::lock_guard lock(mutex_);
  for (const Item& item : items) {
    const auto found = held_.find(item);
    if (found == held_.end()) continue;
    if (exclusive) {
      found->second.exclusive = false;
    } else if (found->second.shared > 0) {
      --found->second.shared;
    }
    // Two shared holds go 2, 1, 0, and only the last drops the entry.
    if (!found->second.exclusive && found->second.shared == 0) held_.erase(found);
  }
}
