// What reached the simulated system, kept for tests to assert on: events that
// came out of the event path, Spaces switched, modes shown, hot keys seen,
// process actions, script requests, alerts and menus shown. In the running
// program nothing of it is kept (it would be unbounded memory and a log of
// every keystroke): a record keeps entries only while recording is on, which
// only tests turn on, and then only the newest `capacity()` entries each.
//
// RecordLog is not locked: it lives inside state its owner guards.
#pragma once

#include <cstddef>
#include <deque>
#include <iterator>
#include <utility>
#include <vector>

namespace platform {

class Recording {
 public:
  static constexpr std::size_t kDefaultCapacity = 4096;

  // Off unless a test turned it on.
  static bool isOn();
  // Entries each record keeps at most, the oldest dropped first.
  static std::size_t capacity();

  // Test-only.

  static void setOnForTesting(bool on);
  static void setCapacityForTesting(std::size_t capacity);
  // Entries all records hold together now.
  static std::size_t retainedEntryCountForTesting();

 private:
  template <typename T>
  friend class RecordLog;
  static void noteRetained(std::ptrdiff_t delta);
};

template <typename T>
class RecordLog {
 public:
  RecordLog() = default;
  RecordLog(const RecordLog&) = delete;
  RecordLog& operator=(const RecordLog&) = delete;
  // Moving hands the entries over; they stay counted once.
  RecordLog(RecordLog&& other) noexcept : entries_(std::move(other.entries_)) {
    other.entries_.clear();
  }
  RecordLog& operator=(RecordLog&& other) noexcept {
    if (this != &other) {
      clear();
      entries_ = std::move(other.entries_);
      other.entries_.clear();
    }
    return *this;
  }
  ~RecordLog() { clear(); }

  // Keeps the entry while recording is on; drops the oldest beyond capacity.
  void add(T entry) {
    if (!Recording::isOn()) return;
    const std::size_t limit = Recording::capacity();
    std::ptrdiff_t delta = 0;
    while (!entries_.empty() && entries_.size() >= limit) {
      entries_.pop_front();
      --delta;
    }
    if (limit > 0) {
      entries_.push_back(std::move(entry));
      ++delta;
    }
    Recording::noteRetained(delta);
  }

  std::vector<T> entries() const { return std::vector<T>(entries_.begin(), entries_.end()); }
  std::size_t size() const { return entries_.size(); }

  void clear() {
    Recording::noteRetained(-std::ptrdiff_t(entries_.size()));
    entries_.clear();
  }

  // The entries, moved out; the record is empty after (so the caller can
  // let them go outside its lock).
  std::vector<T> take() {
    std::vector<T> taken(std::make_move_iterator(entries_.begin()),
                         std::make_move_iterator(entries_.end()));
    clear();
    return taken;
  }

 private:
  std::deque<T> entries_;
};

}  // namespace platform
