/*
 * Carries each input event along an ordered list of taps to its receiver, one hop at a time.
 * injectHardwareEvent and post update the pointer, then call EventPath::forward, which puts the
 * event in the inbox of the first tap that wants it and signals that tap's source. perform later
 * runs the callback on the tap's run loop and forwards again from the next tap. When no tap is
 * left, deliver asks the system handler and then picks an application. All of this shares one
 * EventPath, whose lock comes before a tap's lock; callbacks and the handler run with neither
 * held.
 */
#include "platform/host/EventTap.h"

#include <algorithm>

#include "platform/core/NoDestructor.h"
#include "platform/core/Recording.h"
#include "platform/core/ResetRegistry.h"
#include "platform/host/Displays.h"
#include "platform/host/EventSource.h"
#include "platform/host/ProcessWorld.h"
#include "platform/host/WindowList.h"
#include "platform/runtime/RunLoopSource.h"

namespace platform {

namespace {

bool isPointerEvent(EventType type) {
  switch (type) {
    case kEventLeftMouseDown:
    case kEventLeftMouseUp:
    case kEventRightMouseDown:
    case kEventRightMouseUp:
    case kEventOtherMouseDown:
    case kEventOtherMouseUp:
    case kEventMouseMoved:
    case kEventLeftMouseDragged:
    case kEventRightMouseDragged:
    case kEventOtherMouseDragged:
    case kEventScrollWheel:
      return true;
    default:
      return false;
  }
}

// Pointer events go to the application whose window is under the pointer,
// everything else (and pointer events over the bare desktop) to the front
// application; 0 when there is none.
std::int32_t receivingProcess(const Event& event) {
  if (isPointerEvent(event.type())) {
    const std::optional<std::int32_t> owner = WindowList::ownerOfWindowAtPoint(event.location());
    // An owner that is no known application does not settle the matter: the event then goes to the
    // front process, as it does over the bare desktop.
    if (owner && ProcessWorld::applicationWithProcessIdentifier(*owner)) return *owner;
  }
  if (auto front = ProcessWorld::frontProcess())
    return ProcessWorld::processIdentifierForProcess(*front).value_or(0);
  return 0;
}

// Pointer events move the pointer, press and release its buttons and happen
// where it is, whether the hardware made them or a program posted them.
void followPointer(Event& event) {
  const EventType type = event.type();
  if (type == kEventScrollWheel) {  // the wheel does not move the pointer
    event.setLocation(Displays::pointerLocation());
    return;
  }
  if (!isPointerEvent(type)) return;
  // Clamped before it is stored, so that the event and the stored pointer agree. The taps and
  // receivingProcess then work with the corrected location.
  event.setLocation(Displays::clampToDisplays(event.location()));
  Displays::setPointerLocation(event.location());
  switch (type) {
    case kEventLeftMouseDown:
    case kEventLeftMouseUp:
      // A down event passes true and an up event false. Left is button 0 and right is 1; the other
      // buttons take their number from the event.
      Displays::setMouseButtonPressed(0, type == kEventLeftMouseDown);
      break;
    case kEventRightMouseDown:
    case kEventRightMouseUp:
      Displays::setMouseButtonPressed(1, type == kEventRightMouseDown);
      break;
    case kEventOtherMouseDown:
    case kEventOtherMouseUp:
      Displays::setMouseButtonPressed(int(event.integerValueField(kMouseEventButtonNumber)),
                                      type == kEventOtherMouseDown);
      break;
    default:
      break;
  }
}

}  // namespace

// The process-wide tap list and what stands at its end. It is a friend of EventTap, so it can test
// a tap's fields and fill its inbox under that tap's lock.
struct EventPath {
  // Taken before a tap's own lock when both are held.
  Mutex mutex;
  // HID-level taps first, then session-level ones, each level in path order.
  std::vector<std::shared_ptr<EventTap>> taps PLATFORM_GUARDED_BY(mutex);
  // Shared so that delivering an event takes a reference, not a copy.
  std::shared_ptr<const std::function<bool(const Event&)>> systemHandler PLATFORM_GUARDED_BY(mutex);
  RecordLog<DeliveredEvent> delivered PLATFORM_GUARDED_BY(mutex);
  bool creationAllowed PLATFORM_GUARDED_BY(mutex) = true;

  static EventPath& get() {
    static NoDestructor<EventPath> path;  // taps may be released during exit
    static const ResetRegistration reset(ResetStage::Host, &EventTap::resetForTesting);
    return *path;
  }

  // Relies on HID taps standing before session taps. Without a session tap it gives taps.size(),
  // the end of the HID level: two HID taps alone give 2.
  std::size_t firstSessionIndexLocked() const PLATFORM_REQUIRES(mutex) {
    return std::size_t(
        std::find_if(taps.begin(), taps.end(),
                     [](const auto& tap) { return tap->location_ == EventTapLocation::Session; }) -
        taps.begin());
  }

  // Where an event continues after `tap`: the next tap in the path, or the
  // start of the next level when the tap has left the path meanwhile.
  std::size_t indexAfterLocked(const EventTap* tap) const PLATFORM_REQUIRES(mutex) {
    // With taps H1, H2, S1, an event leaving H1 goes on at index 1, which is H2. Once H1 has been
    // removed the list is H2, S1 and the answer is again 1, but that is now S1, because H1's old
    // place is no longer known.
    for (std::size_t i = 0; i < taps.size(); ++i) {
      if (taps[i].get() == tap) return i + 1;
    }
    return tap->location_ == EventTapLocation::HID ? firstSessionIndexLocked() : taps.size();
  }

  // Hands the event to the first tap from `start` (or, with `after`, from
  // the tap after that one) that takes it, or delivers it.
  void forward(Event event, std::size_t start, const EventTap* after = nullptr) {
    // Stays null when no tap takes the event, and that is what sends it to deliver.
    std::shared_ptr<RunLoopSource> source;
    {
      MutexLock lock(mutex);
      // Worked out under the same lock as the scan, so taps inserted or removed while the callback
      // ran cannot make the index stale.
      if (after) start = indexAfterLocked(after);
      const EventMask bit = eventMaskBit(event.type());
      for (std::size_t i = start; i < taps.size(); ++i) {
        EventTap& tap = *taps[i];
        MutexLock tapLock(tap.mutex_);
        // Such a tap is passed over, not waited for. With a disabled tap at 0, a tap for keys only
        // at 1 and one for mouse moves at 2, a mouse move ends in the inbox of tap 2.
        if (!tap.valid_ || !tap.enabled_ || !(tap.mask_ & bit)) continue;
        tap.inbox_.push_back({event, false});
        source = tap.source_;
        break;
      }
    }
    if (source) {
      source->signal();
    } else {
      deliver(std::move(event));
    }
  }

  void forwardAfter(const EventTap* tap, Event event) { forward(std::move(event), 0, tap); }

  void deliver(Event event) {
    std::shared_ptr<const std::function<bool(const Event&)>> handler;
    {
      MutexLock lock(mutex);
      // A reference is enough to run the handler unlocked. It may then post events or replace
      // itself, which both need this lock, and a replaced handler lives until the call ends.
      handler = systemHandler;
    }
    // Noted after the taps, so a swallowed event leaves the combined state alone and a changed one
    // counts as changed. It is noted before the handler, so events the handler consumes count too.
    EventSource::noteEvent(EventSourceStateID::CombinedSessionState, event);
    DeliveredEvent record{std::move(event), DeliveredEvent::Receiver::System, 0};
    if (!handler || !(*handler)(record.event)) {
      record.receiver = DeliveredEvent::Receiver::Application;
      record.processIdentifier = receivingProcess(record.event);
    }
    MutexLock lock(mutex);
    delivered.add(std::move(record));
  }
};

std::shared_ptr<EventTap> EventTap::create(EventTapLocation location, EventTapPlacement placement,
                                           EventTapOptions options, EventMask mask,
                                           EventTapCallback callback) {
  EventPath& path = EventPath::get();
  // Refused here, so that perform can call callback_ without testing it.
  if (!callback) return nullptr;
  auto tap = std::make_shared<EventTap>(Private{}, location, options, mask, std::move(callback));
  // The tap owns the source, so the source holds the tap weakly; a strong capture would keep both
  // alive for good. Locking it also keeps the tap alive while perform runs.
  std::weak_ptr<EventTap> weak = tap;
  auto source = RunLoopSource::create([weak] {
    if (auto strong = weak.lock()) strong->perform();
  });
  {
    // The source must be in place before the tap enters the path, since forward takes a null
    // source to mean that no tap took the event.
    MutexLock tapLock(tap->mutex_);
    tap->source_ = std::move(source);
  }
  MutexLock lock(path.mutex);
  if (!path.creationAllowed) return nullptr;
  // Keeps HID taps in front of session taps. With two HID taps and one session tap present, a HID
  // tap goes in at 0 (head) or 2 (tail), a session tap at 2 (head) or 3 (tail).
  const std::size_t sessionStart = path.firstSessionIndexLocked();
  std::size_t at;
  if (location == EventTapLocation::HID) {
    at = placement == EventTapPlacement::HeadInsert ? 0 : sessionStart;
  } else {
    at = placement == EventTapPlacement::HeadInsert ? sessionStart : path.taps.size();
  }
  path.taps.insert(path.taps.begin() + std::ptrdiff_t(at), tap);
  return tap;
}

EventTap::EventTap(Private, EventTapLocation location, EventTapOptions options, EventMask mask,
                   EventTapCallback callback)
    : location_(location), options_(options), mask_(mask), callback_(std::move(callback)) {}

std::shared_ptr<RunLoopSource> EventTap::runLoopSource() {
  MutexLock lock(mutex_);
  return source_;
}

// Affects only events that arrive later: perform does not look at enabled_, so what already waits
// in the inbox still reaches the callback.
void EventTap::setEnabled(bool enabled) {
  MutexLock lock(mutex_);
  enabled_ = enabled;
}

bool EventTap::isEnabled() const {
  MutexLock lock(mutex_);
  return enabled_ && valid_;
}

bool EventTap::isValid() const {
  MutexLock lock(mutex_);
  return valid_;
}

// Leaves the path and clears valid_ while holding the path's lock, so forward cannot add an event
// to an inbox that has just been emptied.
void EventTap::invalidate() {
  EventPath& path = EventPath::get();
  std::size_t next;
  std::deque<Pending> waiting;
  std::shared_ptr<RunLoopSource> source;
  {
    MutexLock lock(path.mutex);
    // Waiting events continue at the tap that took this one's place.
    auto it = std::find_if(path.taps.begin(), path.taps.end(),
                           [this](const auto& tap) { return tap.get() == this; });
    if (it != path.taps.end()) {
      next = std::size_t(it - path.taps.begin());
      path.taps.erase(it);
    } else {
      next = path.indexAfterLocked(this);
    }
    MutexLock tapLock(mutex_);
    // A second call ends here, so waiting events move on only once.
    if (!valid_) return;
    valid_ = false;
    waiting.swap(inbox_);
    source = source_;
  }
  if (source) source->invalidate();
  // Done in arrival order with no lock held, because forward takes the locks itself. A waiting
  // pseudo event is dropped, as it was meant for this tap's callback alone.
  for (Pending& pending : waiting) {
    if (!pending.pseudo) path.forward(std::move(pending.event), next);
  }
}

void EventTap::perform() {
  EventPath& path = EventPath::get();
  // Drains the inbox, locking anew for each event, so the callback may disable or invalidate this
  // very tap. After an invalidate the next turn returns, and the events that were still waiting
  // have already been forwarded.
  for (;;) {
    Pending pending;
    {
      MutexLock lock(mutex_);
      if (inbox_.empty() || !valid_) return;
      pending = std::move(inbox_.front());
      inbox_.pop_front();
    }
    const EventType type = pending.event.type();
    if (pending.pseudo) {  // the pending copy is the tap's own; its result goes nowhere
      callback_(type, pending.event);
      continue;
    }
    if (options_ == EventTapOptions::ListenOnly) {
      Event copy = pending.event;
      callback_(type, copy);
      path.forwardAfter(this, std::move(pending.event));
    } else if (callback_(type, pending.event)) {
      // When the callback answers false nothing is forwarded: no later tap, handler or application
      // sees the event, and it is not recorded.
      path.forwardAfter(this, std::move(pending.event));
    }
  }
}

void EventTap::injectHardwareEvent(Event event) {
  // Comes first, so that the HID state and the taps see the clamped location.
  followPointer(event);
  EventSource::noteEvent(EventSourceStateID::HIDSystemState, event);
  EventPath::get().forward(std::move(event), 0);
}

void EventTap::post(EventTapLocation location, Event event) {
  EventPath& path = EventPath::get();
  followPointer(event);
  std::size_t start = 0;
  if (location == EventTapLocation::HID) {
    EventSource::noteEvent(EventSourceStateID::HIDSystemState, event);
  } else {
    MutexLock lock(path.mutex);
    // A session-level post passes by the HID taps and leaves the HID state as it was, although
    // followPointer has already moved the pointer.
    start = path.firstSessionIndexLocked();
  }
  path.forward(std::move(event), start);
}

bool EventTap::postToProcessIdentifier(std::int32_t pid, Event event) {
  if (pid <= 0 || !ProcessWorld::applicationWithProcessIdentifier(pid)) return false;
  // The event carries its target, then goes straight to the record: the pointer stays where it is,
  // and neither a tap nor the system handler is asked.
  event.setIntegerValueField(kEventTargetUnixProcessID, pid);
  EventSource::noteEvent(EventSourceStateID::CombinedSessionState, event);
  EventPath& path = EventPath::get();
  MutexLock lock(path.mutex);
  path.delivered.add({std::move(event), DeliveredEvent::Receiver::Application, pid});
  return true;
}

bool EventTap::postToProcess(ProcessSerialNumber psn, Event event) {
  auto pid = ProcessWorld::processIdentifierForProcess(psn);
  return pid && postToProcessIdentifier(*pid, std::move(event));
}

void EventTap::setSystemEventHandler(std::function<bool(const Event&)> handler) {
  EventPath& path = EventPath::get();
  MutexLock lock(path.mutex);
  // An empty function is stored as null, so deliver needs one test to see that there is no
  // handler.
  path.systemHandler =
      handler ? std::make_shared<const std::function<bool(const Event&)>>(std::move(handler))
              : nullptr;
}

void EventTap::setTapCreationAllowed(bool allowed) {
  EventPath& path = EventPath::get();
  MutexLock lock(path.mutex);
  path.creationAllowed = allowed;
}

void EventTap::disableTap(const std::shared_ptr<EventTap>& tap, EventType reason) {
  if (!tap) return;
  std::shared_ptr<RunLoopSource> source;
  {
    MutexLock lock(tap->mutex_);
    if (!tap->valid_) return;
    // Disabling and queueing share one lock, so no ordinary event gets in between. Events that
    // were already waiting stay ahead of the pseudo event and still run through the callback.
    tap->enabled_ = false;
    tap->inbox_.push_back({Event(reason), true});
    source = tap->source_;
  }
  source->signal();
}

std::vector<DeliveredEvent> EventTap::deliveredEventsForTesting() {
  EventPath& path = EventPath::get();
  MutexLock lock(path.mutex);
  return path.delivered.entries();
}

void EventTap::clearDeliveredEventsForTesting() {
  EventPath& path = EventPath::get();
  MutexLock lock(path.mutex);
  path.delivered.clear();
}

void EventTap::resetForTesting() {
  EventPath& path = EventPath::get();
  std::vector<std::shared_ptr<EventTap>> taps;
  {
    MutexLock lock(path.mutex);
    // Moved out first, so that each tap is locked and its source invalidated without the path's
    // lock. Waiting events are discarded here, where invalidate would forward them.
    taps.swap(path.taps);
    path.systemHandler = nullptr;
    path.delivered.clear();
    path.creationAllowed = true;
  }
  for (const auto& tap : taps) {
    std::shared_ptr<RunLoopSource> source;
    {
      MutexLock lock(tap->mutex_);
      tap->valid_ = false;
      tap->inbox_.clear();
      source = tap->source_;
    }
    if (source) source->invalidate();
  }
}

}  // namespace platform
