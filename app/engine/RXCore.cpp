/*
 * Turns key and modifier requests into platform events and remembers, per session, what is held
 * down so that it can be released later. Calls take mutex_, drop missing or ended sessions through
 * usable, and hand over to private methods that expect the lock. postKey throttles repeats, builds
 * the event, updates the held sets and surrounds the event with postModifierChanges, while post
 * routes each event to a process or an event tap. trackingDictsByPID_ lists active sessions by
 * process, so that shared sessions are found again and termination reaches held keys. Ending a
 * session replays its records as releases, then marks the handle dead.
 */
#include "app/engine/RXCore.h"

#include <utility>

#include "QNKit/NSCategories/QNBlocks.h"
#include "QNKit/system/QNApplicationCore.h"
#include "app/engine/RXCoreSession.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/SharedInstanceSlot.h"
#include "platform/host/Displays.h"
#include "platform/host/Event.h"
#include "platform/host/EventSource.h"
#include "platform/host/EventTap.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/Timer.h"
#include "platform/ui/UIEvent.h"

using platform::Event;
using platform::Value;

namespace {

// The process identifier of a session without application, and the key of
// its tracking record.
constexpr std::int32_t kNoApplicationPID = -1;

// Event kinds, as postReleaseEventsForSession takes them.
constexpr int kEventKindKeyboard = 1;
constexpr int kEventKindMouse = 2;

// The modifiers turned into flag changes, in the order they change.
struct ModifierKey {
  std::uint64_t mask;
  std::uint16_t keyCode;
};
// postModifierChanges walks this table from top to bottom for presses and releases alike, so when
// Command and Shift change together, Command goes first both times. A mask bit without an entry
// here gets no event of its own.
constexpr ModifierKey kRXCoreModifierKeys[] = {
    {platform::kEventFlagMaskSecondaryFn, 63}, {platform::kEventFlagMaskAlphaShift, 57},
    {platform::kEventFlagMaskAlternate, 58},   {platform::kEventFlagMaskCommand, 55},
    {platform::kEventFlagMaskControl, 59},     {platform::kEventFlagMaskHelp, 114},
    {platform::kEventFlagMaskShift, 56},
};

// Auxiliary keys travel as system-defined events of the auxiliary control
// buttons subtype; the key state sits in both the modifier flags and data1.
constexpr std::int16_t kAuxControlButtonsSubtype = 8;
constexpr std::uint64_t kAuxKeyDownState = 0xa00;
constexpr std::uint64_t kAuxKeyUpState = 0xb00;

// Either bit alone makes a call a press. The up flag is tested before this mask, because up wins
// over both.
constexpr RXCoreEventFlags kPressFlags = RXCoreEventFlagDown | RXCoreEventFlagRepeat;

}  // namespace

// ---- Making and ending ----

std::shared_ptr<RXCore> RXCore::sharedCore() {
  // Tests start each case on a fresh host; the shared core forgets its
  // sessions then without releasing anything into the new host.
  static platform::NoDestructor<platform::SharedInstanceSlot<RXCore>> slot(
      [](const std::shared_ptr<RXCore>& forgotten) { forgotten->abandonSessions(); });
  // The observer is added in the second callback and not in the constructor: observeTermination
  // calls shared_from_this, which works only once a shared_ptr owns the core.
  return slot->get([] { return std::make_shared<RXCore>(Private{}); },
                   [](const std::shared_ptr<RXCore>& core) { core->observeTermination(); });
}

void RXCore::observeTermination() {
  // Held weakly so that the registered block does not keep the core alive, and does nothing once
  // the core is gone.
  std::weak_ptr<RXCore> weak = std::static_pointer_cast<RXCore>(shared_from_this());
  willTerminateObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kApplicationWillTerminateNotification, nullptr,
      [weak](const platform::Notification&) {
        if (auto core = weak.lock()) core->releaseEverythingForAllSessions();
      },
      this);
}

// Keys still held are not released here, since abandonSessions posts nothing. It does stop the
// repeat timers and marks as ended the sessions that callers may still hold.
RXCore::~RXCore() {
  if (willTerminateObserver_)
    platform::NotificationCenter::defaultCenter().removeObserver(*willTerminateObserver_);
  abandonSessions();
}

void RXCore::abandonSessions() {
  platform::RecursiveMutexLock lock(mutex_);
  // The sessions stay behind as dead handles; nothing is posted for them.
  for (const auto& [pid, record] : trackingDictsByPID_) {
    for (const auto& session : record.activeSessions) {
      session->stopAllRepeatTimers();
      session->ended_ = true;
    }
  }
  trackingDictsByPID_.clear();
}

// ---- Sessions ----

RXCoreSession* RXCore::usable(const std::shared_ptr<RXCoreSession>& session) {
  // The raw pointer lives as long as the caller's shared_ptr. Call this with mutex_ held and keep
  // the lock while using the result, or another thread could end the session in between.
  return session && !session->ended_ ? session.get() : nullptr;
}

std::shared_ptr<RXCoreSession> RXCore::beginGlobalSessionWithFlags(RXCoreSessionFlags flags) {
  return beginSessionWithApplication(std::nullopt, std::nullopt, flags);
}

std::shared_ptr<RXCoreSession> RXCore::beginSessionWithApplication(
    std::optional<std::string> bundleIdentifier, std::optional<std::int32_t> processIdentifier,
    RXCoreSessionFlags flags) {
  platform::RecursiveMutexLock lock(mutex_);
  // Made before the lookup because trackingRecordOf works out the process from a session. When an
  // active shared session matches, this one is thrown away unused.
  auto session =
      std::make_shared<RXCoreSession>(std::move(bundleIdentifier), processIdentifier, flags);
  TrackingRecord* record = trackingRecordOf(*session);
  if ((flags & RXCoreSessionFlagShared) && record) {
    for (const auto& active : record->activeSessions) {
      // The whole flag word must match: a begin with 5 (shared and HID) does not join a session
      // begun with 1 (shared), whose events enter at a different tap.
      if (active->flags_ != flags) continue;
      active->userCount_ = active->userCount_.value_or(0) + 1;
      return active;
    }
  }
  // Without a record the session is still handed out and endSession works on it, but later shared
  // begins and releaseEverythingForAllSessions do not find it.
  if (record) record->activeSessions.push_back(session);
  if (flags & RXCoreSessionFlagShared) session->userCount_ = 1;
  return session;
}

// Finds the record a session is listed in, creating it on first use. The key is the current
// process identifier, else the one in lastSeenAsPID_, which keeps the first value it was given.
// The returned pointer stays valid while other records come and go, as std::map does not move its
// elements, but end() erases a record once it is empty.
RXCore::TrackingRecord* RXCore::trackingRecordOf(RXCoreSession& session) {
  std::int32_t key = kNoApplicationPID;
  if (session.isApplicationSession()) {
    std::optional<std::int32_t> pid = pidOf(session);
    if (!pid) pid = session.lastSeenAsPID_;
    // An application that did not run and was never tracked.
    if (!pid) return nullptr;
    key = *pid;
    if (!session.lastSeenAsPID_) session.lastSeenAsPID_ = key;
  }
  return &trackingDictsByPID_[key];
}

void RXCore::endSession(const std::shared_ptr<RXCoreSession>& session) {
  platform::RecursiveMutexLock lock(mutex_);
  RXCoreSession* s = usable(session);
  if (!s) return;
  // After three matching shared begins the count is 3: two ends bring it down to 1 and the third
  // goes on to end(). A session without a count ends at the first call.
  if (s->userCount_ && *s->userCount_ > 1) {
    --*s->userCount_;
    return;
  }
  end(*s);
}

void RXCore::releaseEverythingForAllSessions() {
  platform::RecursiveMutexLock lock(mutex_);
  // A copy, because end() removes sessions and whole records from trackingDictsByPID_, which would
  // break a loop over the map itself. The copies also keep each session alive while it is being
  // ended.
  std::vector<std::shared_ptr<RXCoreSession>> sessions;
  for (const auto& [pid, record] : trackingDictsByPID_) {
    sessions.insert(sessions.end(), record.activeSessions.begin(), record.activeSessions.end());
  }
  for (const auto& session : sessions) {
    if (!session->ended_) end(*session);
  }
}

// The caller must own a shared_ptr to the session: the erase below may drop the list's reference,
// and the session is still used after it. Releases are posted first, while the event source and
// the held records can still serve them.
void RXCore::end(RXCoreSession& session) {
  postReleaseEvents(session, kEventKindKeyboard);
  postReleaseEvents(session, kEventKindMouse);
  session.translationSession_.reset();

  // The session leaves every record that lists it: an application that was
  // relaunched since the begin answers another process identifier now.
  for (auto it = trackingDictsByPID_.begin(); it != trackingDictsByPID_.end();) {
    std::erase_if(it->second.activeSessions,
                  [&](const auto& active) { return active.get() == &session; });
    it = it->second.activeSessions.empty() ? trackingDictsByPID_.erase(it) : std::next(it);
  }
  session.stopAllRepeatTimers();
  session.ended_ = true;
}

// ---- Process identity ----

std::optional<std::int32_t> RXCore::pidOf(const RXCoreSession& session) const {
  // There are three outcomes: a process identifier, none when the application cannot be found, and
  // -1 when the session has no application. A valid stored identifier wins; otherwise the bundle
  // identifier is looked up anew, which finds an application that was relaunched under another
  // identifier.
  if (session.appPID_ && QNApplicationCore::isPIDNumberValid(Value(*session.appPID_)))
    return *session.appPID_;
  if (session.appBundleIdentifier_) {
    PLATFORM_DCHECK_ON_MAIN_THREAD();
    const Value pid =
        QNApplicationCore::sharedCore()->processInfoForApplicationWithBundleIdentifier(
            *session.appBundleIdentifier_)[kQNApplicationCoreApplicationProcessIdentifierKey];
    if (!pid) return std::nullopt;
    return static_cast<std::int32_t>(pid.integerValue());
  }
  // A stored process identifier that is no longer valid.
  if (session.appPID_) return std::nullopt;
  return kNoApplicationPID;
}

Value RXCore::processInfoOf(const RXCoreSession& session) const {
  if (!session.isApplicationSession()) return Value();
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  const auto core = QNApplicationCore::sharedCore();
  // The bundle identifier serves as a fallback twice: when the stored process identifier is no
  // longer valid, and when it is valid but yields no info.
  if (session.appPID_) {
    const Value pid(*session.appPID_);
    if (QNApplicationCore::isPIDNumberValid(pid)) {
      if (Value info = core->processInfoForPIDNumber(pid)) return info;
    }
  }
  if (session.appBundleIdentifier_)
    return core->processInfoForApplicationWithBundleIdentifier(*session.appBundleIdentifier_);
  return Value();
}

Value RXCore::pidForSession(const std::shared_ptr<RXCoreSession>& session) {
  platform::RecursiveMutexLock lock(mutex_);
  RXCoreSession* s = usable(session);
  if (!s) return Value();
  const auto pid = pidOf(*s);
  // Nil stands both for an unusable session and for an application that is not running; a session
  // without application answers the number -1.
  return pid ? Value(*pid) : Value();
}

Value RXCore::processInfoDictForSession(const std::shared_ptr<RXCoreSession>& session) {
  platform::RecursiveMutexLock lock(mutex_);
  RXCoreSession* s = usable(session);
  return s ? processInfoOf(*s) : Value();
}

Value RXCore::psnForSession(const std::shared_ptr<RXCoreSession>& session) {
  platform::RecursiveMutexLock lock(mutex_);
  RXCoreSession* s = usable(session);
  if (!s) return Value();
  return QNApplicationCore::processSerialNumberValueFromProcessInfoDictionary(processInfoOf(*s));
}

// ---- Posting ----

void RXCore::prepare(RXCoreSession& session, RXCoreEventFlags flags) {
  if (flags & RXCoreEventFlagFrontFirst) {
    // Posting goes on when the application cannot come to the front.
    if (const Value info = processInfoOf(session))
      QNApplicationCore::sharedCore()->makeFrontProcessWithProcessInfo(info);
  }
  session.eventSource();
}

void RXCore::post(RXCoreSession& session, RXCoreEventFlags flags, Event event) {
  // The process is resolved again for each event, so a long-lived session follows its application
  // across a relaunch if it knows the bundle identifier. When no process is found the event is
  // dropped, while the caller's record of held keys changes all the same.
  if (flags & RXCoreEventFlagApplication) {
    if (const auto pid = pidOf(session))
      platform::EventTap::postToProcessIdentifier(*pid, std::move(event));
    return;
  }
  const bool hid = session.flags_ & RXCoreSessionFlagHIDSystemState;
  platform::EventTap::post(
      hid ? platform::EventTapLocation::HID : platform::EventTapLocation::Session,
      std::move(event));
}

// Compares the modifiers that are down with those wanted and posts one flags-changed event per
// difference. Calling it twice with the same arguments therefore posts nothing the second time, as
// long as the state it compares against has not changed in between.
void RXCore::postModifierChanges(RXCoreSession& session, std::uint64_t modifiers,
                                 RXCoreEventFlags flags) {
  prepare(session, flags);
  const auto& source = session.eventSource();
  RXCoreInputState& state = session.inputState(flags);
  const std::uint64_t current = (flags & RXCoreEventFlagLiveModifiers)
                                    ? platform::EventSource::flagsState(source->stateID())
                                    : state.pressedModifiersMask;
  // With neither up nor a press bit the target stays 0, so the modifiers currently down are
  // released.
  std::uint64_t target = 0;
  if (flags & RXCoreEventFlagUp) {
    target = current & ~modifiers;
  } else if (flags & kPressFlags) {
    target = current | modifiers;
  }
  if (target == current) return;
  std::uint64_t running = current;
  // For example, with Shift down, a press of Command and Shift differs in Command alone, so one
  // event with key code 55 goes out. From nothing held, the same press sends Command first and
  // then Shift.
  for (const ModifierKey& key : kRXCoreModifierKeys) {
    if (((current ^ target) & key.mask) == 0) continue;
    Event event = source->createEvent();
    event.setType(platform::kEventFlagsChanged);
    event.setIntegerValueField(platform::kKeyboardEventKeycode, key.keyCode);
    // Each event carries the state as of that step, not the final one: Command's event shows
    // Command alone, and Shift's event after it shows both.
    running ^= key.mask;
    event.setFlags(running | platform::kEventFlagMaskNonCoalesced);
    post(session, flags, std::move(event));
  }
  state.pressedModifiersMask = target;
}

void RXCore::postKey(RXCoreSession& session, const Key& key, std::uint64_t modifiers,
                     RXCoreEventFlags flags) {
  const bool fromTimer = flags & RXCoreEventFlagFromRepeatTimer;
  // Throttles repeats sent by the caller; timer firings are already paced. The first repeat after
  // a plain press must wait for the repeat delay, later ones for the shorter repetition interval.
  // With a delay of 0.5 s, a repeat 0.3 s after the press is dropped, and as it leaves the stored
  // time alone, the wait is still measured from the earlier press.
  if ((flags & RXCoreEventFlagRepeat) && !fromTimer && session.lastKeyPressTimeInterval_) {
    const double passed = platform::Clock::now() - *session.lastKeyPressTimeInterval_;
    const double allowed = (session.lastFlags_.value_or(0) & RXCoreEventFlagRepeat)
                               ? keyRepeatRepetitionInterval()
                               : keyRepeatDelay();
    if (allowed > passed) return;
  }
  prepare(session, flags);
  const bool up = flags & RXCoreEventFlagUp;
  const bool down = !up && (flags & kPressFlags);
  // Neither a press nor a release: there is no key event to make.
  if (!up && !down) return;

  const auto& source = session.eventSource();
  Event event;
  if (key.auxiliary) {
    const std::uint64_t keyState = down ? kAuxKeyDownState : kAuxKeyUpState;
    const std::int64_t repeatBit = down && (flags & RXCoreEventFlagRepeat) ? 1 : 0;
    // The key code goes above the low 16 bits, with the state and the repeat bit below it: code 2
    // as a repeated press gives 0x20a01.
    const auto made = platform::UIEvent::otherEventWithType(
        platform::kUIEventTypeSystemDefined, {0, 0}, keyState, 0, 0, kAuxControlButtonsSubtype,
        (std::int64_t(key.code) << 16) | std::int64_t(keyState) | repeatBit, -1);
    // Leaves before the held sets change, so a press that could not be made is not recorded as
    // held.
    if (!made) return;
    event = made->cgEvent();
    source->setAsSourceOf(event);
  } else {
    event = source->createEvent();
    event.setType(down ? platform::kEventKeyDown : platform::kEventKeyUp);
    if (flags & RXCoreEventFlagRepeat)
      event.setIntegerValueField(platform::kKeyboardEventAutorepeat, 1);
    event.setIntegerValueField(platform::kKeyboardEventKeycode, key.code);
    event.setFlags(modifiers | platform::kEventFlagMaskNonCoalesced);
  }

  RXCoreInputState& state = session.inputState(flags);
  // Auxiliary and raw codes are kept apart because the same number can name a key in both sets.
  std::set<std::uint16_t>& pressed = key.auxiliary ? state.pressedAuxCodes : state.pressedKeycodes;
  if (down) {
    pressed.insert(key.code);
  } else {
    pressed.erase(key.code);
  }
  // A repeat alone does not press an auxiliary key's modifiers again.
  const bool press = key.auxiliary ? down && (flags & RXCoreEventFlagDown) : down;
  if (press) {
    // Timer firings leave these two fields alone, so they keep describing the caller's own last
    // press for the throttle above.
    if (!fromTimer) {
      session.lastKeyPressTimeInterval_ = platform::Clock::now();
      session.lastFlags_ = flags;
    }
    postModifierChanges(session, modifiers, flags);
  }
  post(session, flags, std::move(event));
  // A release mirrors a press: the key goes up while its modifiers are still down, then the
  // modifiers follow. Clearing the last press lets a later repeat through without a wait.
  if (up) {
    session.stopRepeatTimer(key.auxiliary, key.code);
    postModifierChanges(session, modifiers, flags);
    if (!fromTimer) {
      session.lastFlags_.reset();
      session.lastKeyPressTimeInterval_.reset();
    }
  }
  // Needs the down bit itself, which a timer firing lacks, so a repeat never starts another timer.
  if (down && (flags & RXCoreEventFlagDown) && (flags & RXCoreEventFlagAutoRepeat)) {
    startAutoRepeat(session, key, modifiers, flags);
  }
}

void RXCore::startAutoRepeat(RXCoreSession& session, const Key& key, std::uint64_t modifiers,
                             RXCoreEventFlags flags) {
  // Keeps one timer per key: a second press of a held key starts over with the full delay.
  session.stopRepeatTimer(key.auxiliary, key.code);
  constexpr RXCoreEventFlags kCleared =
      kPressFlags | RXCoreEventFlagAutoRepeat | RXCoreEventFlagFromRepeatTimer;
  // Down with auto-repeat to the application (0x49) becomes 0x8a: the application bit stays, down
  // and auto-repeat go, and repeat and from-timer are added. Keeping the other bits makes the
  // firings use the same target and the same held record as the press.
  const RXCoreEventFlags repeatFlags =
      (flags & ~kCleared) | RXCoreEventFlagRepeat | RXCoreEventFlagFromRepeatTimer;
  std::weak_ptr<RXCore> weakCore = std::static_pointer_cast<RXCore>(shared_from_this());
  std::weak_ptr<RXCoreSession> weakSession =
      std::static_pointer_cast<RXCoreSession>(session.shared_from_this());
  // The timer belongs to the session; it holds neither the session nor the core.
  session.repeatTimers(key.auxiliary)[key.code] = QNBlocks::scheduledTimerWithFireDate(
      platform::Clock::now() + keyRepeatDelay(), keyRepeatRepetitionInterval(),
      [weakCore, weakSession, key, modifiers,
       repeatFlags](const std::shared_ptr<platform::Timer>& timer) {
        const auto core = weakCore.lock();
        const auto session = weakSession.lock();
        if (!core || !session) return;
        platform::RecursiveMutexLock lock(core->mutex_);
        // The key may have been released on another thread while this
        // firing waited for the lock.
        if (!timer->isValid()) return;
        if (RXCoreSession* s = usable(session)) core->postKey(*s, key, modifiers, repeatFlags);
      },
      true, {});
}

void RXCore::postKeyEventForSession(const std::shared_ptr<RXCoreSession>& session,
                                    std::uint64_t modifiers, RXCoreEventFlags flags) {
  platform::RecursiveMutexLock lock(mutex_);
  if (RXCoreSession* s = usable(session)) postModifierChanges(*s, modifiers, flags);
}

void RXCore::postKeyEventForSession(const std::shared_ptr<RXCoreSession>& session,
                                    std::uint16_t keyCode,
                                    const std::optional<std::string>& character,
                                    std::uint64_t modifiers, RXCoreEventFlags flags) {
  platform::RecursiveMutexLock lock(mutex_);
  if (RXCoreSession* s = usable(session))
    postKey(*s, {false, keyCode, character}, modifiers, flags);
}

void RXCore::postKeyEventForSession(const std::shared_ptr<RXCoreSession>& session,
                                    RXCoreAuxKeyCode auxKeyCode, std::uint64_t modifiers,
                                    RXCoreEventFlags flags) {
  platform::RecursiveMutexLock lock(mutex_);
  if (RXCoreSession* s = usable(session))
    postKey(*s, {true, auxKeyCode.code, std::nullopt}, modifiers, flags);
}

// ---- Releasing ----

void RXCore::postReleaseEventsForSession(const std::shared_ptr<RXCoreSession>& session,
                                         int eventKind) {
  platform::RecursiveMutexLock lock(mutex_);
  if (RXCoreSession* s = usable(session)) postReleaseEvents(*s, eventKind);
}

// Replays the held records as up events; a kind other than the two known ones posts nothing.
// existingInputState is used so that a target the session never posted to is skipped.
void RXCore::postReleaseEvents(RXCoreSession& session, int eventKind) {
  // What was posted globally, then what was posted to the application.
  for (const RXCoreEventFlags flags :
       {RXCoreEventFlagUp, RXCoreEventFlagUp | RXCoreEventFlagApplication}) {
    const RXCoreInputState* state = session.existingInputState(flags);
    if (!state) continue;
    if (eventKind == kEventKindKeyboard) {
      // Taken before the loops because the first key's release also clears the recorded modifiers.
      // With two keys and Shift held, the first key goes up, then Shift, then the second key,
      // whose own modifier step finds nothing left to change.
      const std::uint64_t held = state->pressedModifiersMask;
      // Copies: each release takes its key out of the record.
      const std::set<std::uint16_t> keys = state->pressedKeycodes;
      const std::set<std::uint16_t> auxKeys = state->pressedAuxCodes;
      for (const std::uint16_t code : keys)
        postKey(session, {false, code, std::nullopt}, held, flags);
      for (const std::uint16_t code : auxKeys)
        postKey(session, {true, code, std::nullopt}, held, flags);
      // Matters when modifiers are held without any key; after a key release above it finds no
      // difference and posts nothing.
      if (held != 0) postModifierChanges(session, held, flags);
    }
    if (eventKind == kEventKindMouse) {
      const std::uint64_t held = state->mouseButtonState.pressedButtons;
      for (std::uint32_t button = 0; button < 64; ++button) {
        // Bit n stands for button n, so a held value of 5 releases buttons 0 and 2. The one is
        // widened to 64 bits because shifting a 32-bit value by 32 or more is undefined.
        if (held & (std::uint64_t(1) << button)) postMouseButton(session, button, flags);
      }
    }
  }
}

// ---- State ----

bool RXCore::keyIsPressedForSession(const std::shared_ptr<RXCoreSession>& session,
                                    std::uint16_t keyCode, bool asRecorded,
                                    RXCoreEventFlags flags) {
  platform::RecursiveMutexLock lock(mutex_);
  RXCoreSession* s = usable(session);
  if (!s) return false;
  // The flags matter for the recorded answer alone, where they pick the global or the application
  // record. Auxiliary keys are not looked up here, as they sit in a set of their own.
  if (asRecorded) {
    const RXCoreInputState* state = s->existingInputState(flags);
    return state && state->pressedKeycodes.count(keyCode) != 0;
  }
  return s->eventSource_ && platform::EventSource::keyState(s->eventSource_->stateID(), keyCode);
}

std::uint64_t RXCore::keyModifierStateForSession(const std::shared_ptr<RXCoreSession>& session,
                                                 bool asRecorded, RXCoreEventFlags flags) {
  platform::RecursiveMutexLock lock(mutex_);
  RXCoreSession* s = usable(session);
  if (!s) return 0;
  if (asRecorded) {
    const RXCoreInputState* state = s->existingInputState(flags);
    return state ? state->pressedModifiersMask : 0;
  }
  // A session that has no event source yet answers 0 instead of creating one for a query.
  return s->eventSource_ ? platform::EventSource::flagsState(s->eventSource_->stateID()) : 0;
}

// Read anew on each call, so the throttle follows a changed setting, while a running repeat timer
// keeps the values it was scheduled with.
double RXCore::keyRepeatDelay() { return platform::Displays::keyRepeatDelay(); }

double RXCore::keyRepeatRepetitionInterval() { return platform::Displays::keyRepeatInterval(); }
