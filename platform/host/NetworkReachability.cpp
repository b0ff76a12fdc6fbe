/*
 * Keeps a table of flags by lower-cased host name and a list of weak pointers to references that
 * were scheduled at some time. A flag setter changes the table under the state's lock, then
 * collects the live references it concerns and signals their run-loop sources once that lock is
 * released. A signalled source later runs fire() on its run loop, which reads the flags afresh and
 * hands them to the callback. The table and the list share one lock, while a reference guards its
 * own callback and source with mutex_.
 */
#include "platform/host/NetworkReachability.h"

#include <algorithm>
#include <map>

#include "platform/core/AsciiCase.h"
#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"

namespace platform {
namespace {

struct State {
  ReachabilityFlags defaultFlags = kReachabilityFlagReachable;
  // An entry that holds no flags means the name's flags cannot be read; a name without an entry
  // takes defaultFlags.
  std::map<std::string, std::optional<ReachabilityFlags>> hostFlags;  // lower-cased names
  bool creationFails = false;
  std::vector<std::weak_ptr<NetworkReachability>> scheduled;
};

LockedState<State>& state() {
  static NoDestructor<LockedState<State>> s;
  static const ResetRegistration reset(ResetStage::Host, &NetworkReachability::resetForTesting);
  return *s;
}

std::optional<ReachabilityFlags> flagsFor(const std::string& hostName) {
  auto [s, lock] = state().lock();
  auto it = s.hostFlags.find(asciiLowercase(hostName));
  return it != s.hostFlags.end() ? it->second : std::optional(s.defaultFlags);
}

// The references ever scheduled and still alive that `concerns` picks.
template <typename Predicate>
std::vector<std::shared_ptr<NetworkReachability>> references(Predicate concerns) {
  std::vector<std::shared_ptr<NetworkReachability>> live;
  auto [s, lock] = state().lock();
  // One pass drops the references that have died and picks those wanted. The strong pointers let
  // the caller signal them after the state's lock is gone.
  std::erase_if(s.scheduled, [&](const std::weak_ptr<NetworkReachability>& weak) {
    auto reference = weak.lock();
    if (!reference) return true;
    if (concerns(s, asciiLowercase(reference->hostName()))) live.push_back(std::move(reference));
    return false;
  });
  return live;
}

}  // namespace

struct ReachabilityHost {
  template <typename Predicate>
  static void announce(Predicate concerns) {
    for (auto& reference : references(concerns)) reference->signalChange();
  }
};

NetworkReachability::NetworkReachability(Private, std::string hostName)
    : hostName_(std::move(hostName)) {}

NetworkReachability::~NetworkReachability() {
  std::lock_guard lock(mutex_);
  unscheduleLocked();
}

std::shared_ptr<NetworkReachability> NetworkReachability::createWithName(std::string hostName) {
  if (hostName.empty()) return nullptr;
  {
    auto [s, lock] = state().lock();
    if (s.creationFails) return nullptr;
  }
  return std::make_shared<NetworkReachability>(Private{}, std::move(hostName));
}

bool NetworkReachability::setCallback(Callback callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
  return true;
}

bool NetworkReachability::scheduleWithRunLoop(const std::shared_ptr<RunLoop>& loop,
                                              std::string_view mode) {
  if (!loop) return false;
  std::weak_ptr<NetworkReachability> weak =
      std::static_pointer_cast<NetworkReachability>(shared_from_this());
  {
    std::lock_guard lock(mutex_);
    if (source_) return false;
    // The reference owns the source, so a strong capture here would keep a scheduled reference
    // alive and its destructor would not get to unschedule it.
    source_ = RunLoopSource::create([weak] {
      if (auto self = weak.lock()) self->fire();
    });
    loop_ = loop;
    mode_ = std::string(mode);
  }
  loop->addSource(source_, mode);
  auto [s, lock] = state().lock();
  // Unscheduling leaves the reference in the list, so scheduling it again may find it there. A
  // second entry would make scheduledCount() count it twice.
  const bool known = std::any_of(
      s.scheduled.begin(), s.scheduled.end(),
      [&](const std::weak_ptr<NetworkReachability>& w) { return w.lock().get() == this; });
  if (!known) s.scheduled.push_back(weak);
  return true;
}

bool NetworkReachability::unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& loop,
                                                std::string_view mode) {
  std::lock_guard lock(mutex_);
  if (!source_ || loop_.lock() != loop || mode_ != mode) return false;
  unscheduleLocked();
  return true;
}

void NetworkReachability::unscheduleLocked() {
  if (!source_) return;
  source_->invalidate();  // leaves its run loop
  source_.reset();
  loop_.reset();
  mode_.clear();
}

bool NetworkReachability::getFlags(ReachabilityFlags* flags) const {
  auto current = flagsFor(hostName_);
  if (!current || !flags) return false;
  *flags = *current;
  return true;
}

bool NetworkReachability::isScheduled() const {
  std::lock_guard lock(mutex_);
  return source_ != nullptr;
}

void NetworkReachability::signalChange() {
  std::lock_guard lock(mutex_);
  // An unscheduled reference is still listed but has no source, so the change passes it by.
  if (source_) source_->signal();
}

void NetworkReachability::fire() {
  ReachabilityFlags flags = 0;
  // The flags are those of this moment, not of the change that signalled; when they cannot be read
  // the callback is skipped.
  if (!getFlags(&flags)) return;
  Callback callback;
  {
    std::lock_guard lock(mutex_);
    if (!source_) return;
    // Calling a copy leaves mutex_ free, so the callback may itself replace the callback or
    // unschedule the reference without deadlocking.
    callback = callback_;
  }
  if (callback) callback(*this, flags);
}

void NetworkReachability::setFlagsForHost(std::string_view hostName,
                                          std::optional<ReachabilityFlags> flags) {
  const std::string key = asciiLowercase(hostName);
  {
    auto [s, lock] = state().lock();
    s.hostFlags[key] = flags;
  }
  ReachabilityHost::announce([&](State&, const std::string& name) { return name == key; });
}

void NetworkReachability::setDefaultFlags(ReachabilityFlags flags) {
  {
    auto [s, lock] = state().lock();
    s.defaultFlags = flags;
  }
  // A name with its own entry, even one marked unreadable, does not follow the default, so its
  // references are not signalled.
  ReachabilityHost::announce(
      [](State& s, const std::string& name) { return !s.hostFlags.contains(name); });
}

void NetworkReachability::setCreationFails(bool fails) {
  auto [s, lock] = state().lock();
  s.creationFails = fails;
}

std::size_t NetworkReachability::scheduledCount() {
  auto all = references([](State&, const std::string&) { return true; });
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [](const auto& r) { return r->isScheduled(); }));
}

void NetworkReachability::resetForTesting() {
  // The list of scheduled references is kept, and nobody is signalled.
  auto [s, lock] = state().lock();
  s.defaultFlags = kReachabilityFlagReachable;
  s.hostFlags.clear();
  s.creationFails = false;
}

}  // namespace platform
