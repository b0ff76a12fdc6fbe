/*
 * Answers time queries from the system clocks or, while the virtual flag is set, from two stored
 * numbers that the control calls move. Each control call changes the state under the mutex,
 * releases it, then runs the listeners, and posts a notification last where one is due. Deadlines
 * are kept beside this in awake time, for both kinds of clock; setting one neither moves time nor
 * runs a listener.
 */
#include "platform/runtime/Clock.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/core/NoDestructor.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"

namespace platform {
namespace {

// Cleared deadlines whose nodes are kept: enough for a few threads' timers.
constexpr std::size_t kSpareDeadlines = 8;

struct ClockState {
  std::mutex mutex;
  // Read without the mutex, so a query of the real time takes no lock; the virtual values
  // themselves are read and written only under it.
  std::atomic<bool> isVirtual{false};
  AbsoluteTime wall = 0;
  TimeInterval awake = 0;
  std::string zoneOverride;

  // Deadlines: ordered by time, with the reverse map for updates.
  std::set<std::pair<TimeInterval, const void*>> deadlines;
  // Holds the same entries as `deadlines`, turned round: the set is ordered by time, so finding a
  // key's entry there takes the time stored here. Both change under one hold of the mutex.
  std::map<const void*, TimeInterval> deadlineByKey;
  // Nodes of cleared deadlines, used again: a timer that leaves its loop and
  // comes back for every small request then costs no allocation.
  struct SpareDeadline {
    decltype(deadlines)::node_type date;
    decltype(deadlineByKey)::node_type key;
  };
  std::vector<SpareDeadline> spareDeadlines;

  std::mutex listenerMutex;
  std::vector<std::pair<Clock::ListenerToken, std::function<void()>>> listeners;
  Clock::ListenerToken nextListener = 1;
};

ClockState& state() {
  static NoDestructor<ClockState> s;  // lives past static destruction
  return *s;
}

void notifyListeners() {
  auto& s = state();
  // Called from a copy with the lock released, so a listener may add or remove listeners without
  // deadlock. One removed by another thread after the copy was made can still be called once more.
  std::vector<std::function<void()>> copy;
  {
    std::lock_guard lock(s.listenerMutex);
    copy.reserve(s.listeners.size());
    for (auto& [token, fn] : s.listeners) copy.push_back(fn);
  }
  for (auto& fn : copy) fn();
}

// Tries TZ, then the first line of /etc/timezone, then the target of the /etc/localtime link, and
// falls back to UTC. A TZ of ":Europe/Paris" gives "Europe/Paris", as does a link to
// "/usr/share/zoneinfo/Europe/Paris".
std::string systemTimeZoneName() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    if (!name.empty()) return name;
  }
  {
    std::ifstream in("/etc/timezone");
    std::string name;
    if (in && std::getline(in, name) && !name.empty()) return name;
  }
  char buf[512];
  ssize_t n = ::readlink("/etc/localtime", buf, sizeof buf - 1);
  if (n > 0) {
    // readlink writes no terminating zero, so the length has to come from its result.
    std::string target(buf, static_cast<size_t>(n));
    constexpr std::string_view kMarker = "zoneinfo/";
    if (auto pos = target.find(kMarker); pos != std::string::npos) {
      return target.substr(pos + kMarker.size());
    }
  }
  return "UTC";
}

void post(NotificationCenter& center, const char* name) {
  center.post(Notification{name, nullptr, Value()});
}

}  // namespace

AbsoluteTime Clock::now() {
  auto& s = state();
  if (s.isVirtual.load(std::memory_order_acquire)) {
    std::lock_guard lock(s.mutex);
    return s.wall;
  }
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // The system clock counts from 1970; the subtraction moves the origin to 2001.
  return std::chrono::duration<double>(since).count() - kUnixToReferenceDate;
}

TimeInterval Clock::awakeTime() {
  auto& s = state();
  if (s.isVirtual.load(std::memory_order_acquire)) {
    std::lock_guard lock(s.mutex);
    return s.awake;
  }
  // CLOCK_MONOTONIC does not count time spent suspended.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Clock::timeZoneName() {
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    // The override is honoured under the real clock too, and useRealClock() leaves it in place.
    if (!s.zoneOverride.empty()) return s.zoneOverride;
  }
  return systemTimeZoneName();
}

bool Clock::isVirtual() { return state().isVirtual.load(std::memory_order_acquire); }

void Clock::useVirtualClock(AbsoluteTime start, TimeInterval awakeStart) {
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    s.wall = start;
    s.awake = awakeStart;
    s.isVirtual.store(true, std::memory_order_release);
  }
  notifyListeners();
}

void Clock::resetVirtualClock(AbsoluteTime start, TimeInterval awakeStart, std::string timeZone) {
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    // Times and zone change under one lock, and the listeners run once for all of them. An empty
    // zone name brings back the system's.
    s.wall = start;
    s.awake = awakeStart;
    s.zoneOverride = std::move(timeZone);
    s.isVirtual.store(true, std::memory_order_release);
  }
  notifyListeners();
}

void Clock::useRealClock() {
  state().isVirtual.store(false, std::memory_order_release);
  notifyListeners();
}

void Clock::advance(TimeInterval seconds) {
  auto& s = state();
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // amounts; no listener runs then.
  if (!(seconds > 0) || !isVirtual()) return;
  {
    std::lock_guard lock(s.mutex);
    s.wall += seconds;
    s.awake += seconds;
  }
  notifyListeners();
}

void Clock::advanceAwakeTo(TimeInterval awake) {
  auto& s = state();
  if (!isVirtual()) return;
  {
    std::lock_guard lock(s.mutex);
    if (!(awake > s.awake)) return;
    // Wall time goes first, because the step is measured from the old awake time: from awake 1000
    // to 1002.5, wall time gains 2.5.
    s.wall += awake - s.awake;
    s.awake = awake;  // exactly, so a deadline at `awake` is due
  }
  notifyListeners();
}

void Clock::setWallTime(AbsoluteTime t) {
  auto& s = state();
  if (!isVirtual()) return;
  {
    std::lock_guard lock(s.mutex);
    s.wall = t;
  }
  notifyListeners();
  post(NotificationCenter::defaultCenter(), kSystemClockDidChangeNotification);
}

void Clock::simulateSleep(TimeInterval seconds) {
  auto& s = state();
  if (!isVirtual()) return;
  post(NotificationCenter::workspaceCenter(), kWorkspaceWillSleepNotification);
  // Both notifications and the listeners go out even when the amount is not positive; only the
  // wall time then stays put. The listeners run between the two posts, with the new time already
  // visible.
  if (seconds > 0) {
    std::lock_guard lock(s.mutex);
    s.wall += seconds;
  }
  notifyListeners();
  post(NotificationCenter::workspaceCenter(), kWorkspaceDidWakeNotification);
}

void Clock::setTimeZone(std::string ianaName) {
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    s.zoneOverride = std::move(ianaName);
  }
  notifyListeners();
  post(NotificationCenter::defaultCenter(), kSystemTimeZoneDidChangeNotification);
}

std::optional<TimeInterval> Clock::nextDeadline() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.deadlines.empty()) return std::nullopt;
  // The earliest entry, which may already lie in the past: entries leave only when their key is
  // cleared or moved.
  return s.deadlines.begin()->first;
}

std::optional<TimeInterval> Clock::nextDeadlineAfter(TimeInterval awake) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // Keys are compared by address; the largest pointer makes the bound strict.
  auto it = s.deadlines.upper_bound({awake, reinterpret_cast<const void*>(UINTPTR_MAX)});
  if (it == s.deadlines.end()) return std::nullopt;
  return it->first;
}

// Keeps at most one entry per key in both containers. Two keys due at the same time are two
// entries, since the set's pairs also compare the key.
void Clock::setDeadline(const void* key, std::optional<TimeInterval> awake) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (auto it = s.deadlineByKey.find(key); it != s.deadlineByKey.end()) {
    // Must come before the map's time is overwritten: the old time is half of what the set is
    // searched by.
    auto node = s.deadlines.extract({it->second, key});
    if (!awake) {
      auto keyNode = s.deadlineByKey.extract(it);
      // Once the spare list is full, the two nodes are simply freed on return.
      if (node && s.spareDeadlines.size() < kSpareDeadlines)
        s.spareDeadlines.push_back({std::move(node), std::move(keyNode)});
      return;
    }
    it->second = *awake;
    // A moved deadline reuses its node: timers moved on every input event
    // cost no allocation.
    if (node) {
      node.value() = {*awake, key};
      s.deadlines.insert(std::move(node));
      return;
    }
  } else {
    // Clearing a key that has no deadline does nothing.
    if (!awake) return;
    if (!s.spareDeadlines.empty()) {
      auto spare = std::move(s.spareDeadlines.back());
      s.spareDeadlines.pop_back();
      // An element's key may be changed only while its node is outside the container; inserting it
      // again puts it in its new place.
      spare.key.key() = key;
      spare.key.mapped() = *awake;
      s.deadlineByKey.insert(std::move(spare.key));
      spare.date.value() = {*awake, key};
      s.deadlines.insert(std::move(spare.date));
      return;
    }
    s.deadlineByKey.emplace(key, *awake);
  }
  s.deadlines.emplace(*awake, key);
}

Clock::ListenerToken Clock::addListener(std::function<void()> onChange) {
  auto& s = state();
  std::lock_guard lock(s.listenerMutex);
  // Tokens count up from 1 and are not handed out again, so a late removal cannot hit a newer
  // listener.
  ListenerToken token = s.nextListener++;
  s.listeners.emplace_back(token, std::move(onChange));
  return token;
}

void Clock::removeListener(ListenerToken token) {
  auto& s = state();
  std::lock_guard lock(s.listenerMutex);
  std::erase_if(s.listeners, [&](const auto& entry) { return entry.first == token; });
}

}  // namespace platform
