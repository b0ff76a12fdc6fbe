// The application's input synthesis: sessions through which keyboard input is
// posted to the system or to one application. A session remembers which
// keys, auxiliary keys and modifiers it holds down, so modifiers are pressed
// and released in a fixed order around a key, held keys can repeat at the
// system's key-repeat rate, and whatever is still held is released when the
// session ends or the application terminates.
//
// Mouse posting keeps the buttons a session pressed in the same records, so
// clicks are counted and held buttons are released at the end as keys are.
// Characters and strings are posted as the keys of the user's keyboard
// layout that type them, found through a reverse table the core keeps for
// the last layout asked (RXCoreKeyTranslationSession.h).
//
// Threads: the core's state and every session's records are guarded by one
// lock, so global sessions may be begun, used and ended from any thread, and
// a session may be ended on one thread while another posts through it.
// Sessions with an application find their process through QNApplicationCore,
// which is main-thread only: use them on the main thread (debug builds stop
// at a call from another thread that reaches the application's process). An
// ended session stays a valid handle, and every call through it does nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/RXCoreKeyTranslationSession.h"
#include "platform/core/Mutex.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/NotificationCenter.h"

// Given when a session begins.
using RXCoreSessionFlags = std::uint32_t;
// A begin with the same target and exactly the same flags answers the active
// session and counts one more user.
inline constexpr RXCoreSessionFlags RXCoreSessionFlagShared = 1;
// Events come from the combined session state.
inline constexpr RXCoreSessionFlags RXCoreSessionFlagCombinedSessionState = 2;
// Events come from the HID system state and enter at the HID level; wins
// over the combined session state. Without either, the source's state is
// its own.
inline constexpr RXCoreSessionFlags RXCoreSessionFlagHIDSystemState = 4;

// Given with every posting call and query.
using RXCoreEventFlags = std::uint32_t;
inline constexpr RXCoreEventFlags RXCoreEventFlagDown = 0x01;
// A key-down marked as auto-repeat, dropped when it follows the last press
// too soon.
inline constexpr RXCoreEventFlags RXCoreEventFlagRepeat = 0x02;
// Wins over down and repeat.
inline constexpr RXCoreEventFlags RXCoreEventFlagUp = 0x04;
// Posted to the session's application, and kept in its own record of what
// is held.
inline constexpr RXCoreEventFlags RXCoreEventFlagApplication = 0x08;
// The session's application comes to the front first.
inline constexpr RXCoreEventFlags RXCoreEventFlagFrontFirst = 0x10;
// Modifiers are compared against the event source's live state instead of
// what the session recorded. A modifier the user already holds is then not
// pressed again, but the up releases it all the same.
inline constexpr RXCoreEventFlags RXCoreEventFlagLiveModifiers = 0x20;
// With down: the key repeats until its up.
inline constexpr RXCoreEventFlags RXCoreEventFlagAutoRepeat = 0x40;
// The call comes from a repeat timer.
inline constexpr RXCoreEventFlags RXCoreEventFlagFromRepeatTimer = 0x80;

// An auxiliary key (media, volume and brightness keys), posted as a
// system-defined event.
struct RXCoreAuxKeyCode {
  std::uint16_t code;
};

// Mouse posting: a button (0 left, 1 right, 2 and up the others), a
// movement by an offset, a notched wheel movement in pixels along one axis
// (0 vertical, 1 horizontal), and continuous (trackpad) scrolling.
struct RXCoreMouseButton {
  std::uint32_t number;
};
struct RXCoreMouseOffset {
  double dx;
  double dy;
};
struct RXCoreScrollWheel {
  std::uint32_t axis;
  std::int32_t movement;
};
struct RXCoreContinuousScroll {
  std::int64_t horizontal;
  std::int64_t vertical;
};

// A character posted as the key that types it.
struct RXCoreCharacter {
  std::string character;
};
// Text posted one UTF-16 unit at a time, each pressed and released.
struct RXCoreString {
  std::string text;
};

// The keys of a key-press info record (RXCore::keyPressInfoRecord).
inline constexpr char kRXCoreKeyPressInfoKeyCodeKey[] = "KeyCode";
inline constexpr char kRXCoreKeyPressInfoModifiersKey[] = "Modifiers";

namespace platform {
class Event;
}  // namespace platform

class RXCoreKey;
class RXCoreSession;

class RXCore : public platform::Object {
 public:
  // Made on first use; releases everything held when the application will
  // terminate.
  static std::shared_ptr<RXCore> sharedCore();

  std::shared_ptr<RXCoreSession> beginGlobalSessionWithFlags(RXCoreSessionFlags flags);
  std::shared_ptr<RXCoreSession> beginSessionWithApplication(
      std::optional<std::string> bundleIdentifier, std::optional<std::int32_t> processIdentifier,
      RXCoreSessionFlags flags);
  // Releases what the session holds; a shared session ends with its last
  // user.
  void endSession(const std::shared_ptr<RXCoreSession>& session);
  // Ends every session the core tracks, whatever its users.
  void releaseEverythingForAllSessions();

  // A number (-1 for a session without application), or nil when the
  // application does not run.
  platform::Value pidForSession(const std::shared_ptr<RXCoreSession>& session);
  platform::Value processInfoDictForSession(const std::shared_ptr<RXCoreSession>& session);
  platform::Value psnForSession(const std::shared_ptr<RXCoreSession>& session);

  // Modifier flag changes only.
  void postKeyEventForSession(const std::shared_ptr<RXCoreSession>& session,
                              std::uint64_t modifiers, RXCoreEventFlags flags);
  // A raw key with its modifiers pressed before it and released after it.
  // The character does not change the event; repeats hand it on.
  void postKeyEventForSession(const std::shared_ptr<RXCoreSession>& session, std::uint16_t keyCode,
                              const std::optional<std::string>& character, std::uint64_t modifiers,
                              RXCoreEventFlags flags);
  void postKeyEventForSession(const std::shared_ptr<RXCoreSession>& session,
                              RXCoreAuxKeyCode auxKeyCode, std::uint64_t modifiers,
                              RXCoreEventFlags flags);
  // Releases what the session holds of one kind (1 keys, 2 mouse buttons),
  // globally and in its application.
  void postReleaseEventsForSession(const std::shared_ptr<RXCoreSession>& session, int eventKind);

  // ----- Keyboard layout -----
  // A translation session over the current keyboard input source (or, when
  // that has no layout, the current ASCII-capable layout); none without one.
  std::unique_ptr<RXCoreKeyTranslationSession> beginKeyTranslationSession();
  void endKeyTranslationSession(std::unique_ptr<RXCoreKeyTranslationSession> session);
  // What the key types with the modifiers (at most 8 UTF-16 units), the
  // special keys' names first when asked; none on a translation error. The
  // dead-key state carries over unless reset.
  std::optional<std::string> translateWithSession(RXCoreKeyTranslationSession& session,
                                                  std::uint16_t keyCode, std::uint64_t modifiers,
                                                  bool mapSpecialKeys, bool resetDeadKeys);
  // The key that types the character ("\n" return, " " space, else the first
  // key and modifier combination of the layout that types it); none when no
  // key does.
  std::optional<RXCoreKeyPressInfo> translateWithSession(RXCoreKeyTranslationSession& session,
                                                         std::string_view character);
  // The same as a record: {"KeyCode": code, "Modifiers": flags when needed};
  // nil when no key types it.
  static platform::Value keyPressInfoRecord(const std::optional<RXCoreKeyPressInfo>& info);
  // The names shown for keys that type nothing readable, by key code.
  static const std::map<std::uint16_t, std::string>& keyCodeSpecialKeyMapping();

  // The key that types the character, with the modifiers around it.
  void postKeyEventForSession(const std::shared_ptr<RXCoreSession>& session,
                              const RXCoreCharacter& character, std::uint64_t modifiers,
                              RXCoreEventFlags flags);
  void postKeyEventForSession(const std::shared_ptr<RXCoreSession>& session,
                              const RXCoreString& string, RXCoreEventFlags flags);
  // By the key's type, with its flags added to these.
  void postKeyEventForSession(const std::shared_ptr<RXCoreSession>& session, const RXCoreKey& key,
                              RXCoreEventFlags flags);

  // ----- Mouse -----
  // Moves the pointer to the point, kept on the screens (down at the left
  // button: dragged). Answers where the pointer went; the current point when
  // nothing was posted.
  platform::Point postMouseEventForSession(const std::shared_ptr<RXCoreSession>& session,
                                           platform::Point point, RXCoreEventFlags flags);
  // Answers the offset actually moved.
  platform::Point postMouseEventForSession(const std::shared_ptr<RXCoreSession>& session,
                                           RXCoreMouseOffset offset, RXCoreEventFlags flags);
  // A press (down) or release (up) at the pointer, with click counting by
  // the double-click interval; a press of a held button or a release of a
  // free one posts nothing.
  void postMouseEventForSession(const std::shared_ptr<RXCoreSession>& session,
                                RXCoreMouseButton button, RXCoreEventFlags flags);
  void postMouseEventForSession(const std::shared_ptr<RXCoreSession>& session,
                                RXCoreScrollWheel wheel, RXCoreEventFlags flags);
  void postMouseEventForSession(const std::shared_ptr<RXCoreSession>& session,
                                RXCoreContinuousScroll scroll, RXCoreEventFlags flags);
  // Whether the session holds the button down, in the record the flags pick.
  bool mouseButton(std::uint32_t button, const std::shared_ptr<RXCoreSession>& session,
                   RXCoreEventFlags flags);
  static double doubleClickInterval();
  // In global display coordinates (points), as event locations are.
  static platform::Point globalMousePosition();

  // As recorded by the session, or live from its event source's state.
  bool keyIsPressedForSession(const std::shared_ptr<RXCoreSession>& session, std::uint16_t keyCode,
                              bool asRecorded, RXCoreEventFlags flags);
  std::uint64_t keyModifierStateForSession(const std::shared_ptr<RXCoreSession>& session,
                                           bool asRecorded, RXCoreEventFlags flags);

  // The user's key-repeat settings, in seconds.
  static double keyRepeatDelay();
  static double keyRepeatRepetitionInterval();

  struct Private {};
  explicit RXCore(Private) {}
  ~RXCore() override;

 private:
  // The sessions begun for one target process.
  struct TrackingRecord {
    std::vector<std::shared_ptr<RXCoreSession>> activeSessions;  // "ActiveSessions"
  };
  // What a key call posts: a raw key, or an auxiliary key.
  struct Key {
    bool auxiliary = false;
    std::uint16_t code = 0;
    std::optional<std::string> character;
  };

  void observeTermination();
  // Ends every tracked session without releasing anything (a core that is
  // forgotten or goes away).
  void abandonSessions();
  // Null for a missing or ended session.
  static RXCoreSession* usable(const std::shared_ptr<RXCoreSession>& session);

  // Everything below runs with the lock held.
  std::optional<std::int32_t> pidOf(const RXCoreSession& session) const PLATFORM_REQUIRES(mutex_);
  platform::Value processInfoOf(const RXCoreSession& session) const PLATFORM_REQUIRES(mutex_);
  TrackingRecord* trackingRecordOf(RXCoreSession& session) PLATFORM_REQUIRES(mutex_);
  void end(RXCoreSession& session) PLATFORM_REQUIRES(mutex_);
  void prepare(RXCoreSession& session, RXCoreEventFlags flags) PLATFORM_REQUIRES(mutex_);
  void post(RXCoreSession& session, RXCoreEventFlags flags, platform::Event event)
      PLATFORM_REQUIRES(mutex_);
  void postModifierChanges(RXCoreSession& session, std::uint64_t modifiers, RXCoreEventFlags flags)
      PLATFORM_REQUIRES(mutex_);
  void postKey(RXCoreSession& session, const Key& key, std::uint64_t modifiers,
               RXCoreEventFlags flags) PLATFORM_REQUIRES(mutex_);
  void startAutoRepeat(RXCoreSession& session, const Key& key, std::uint64_t modifiers,
                       RXCoreEventFlags flags) PLATFORM_REQUIRES(mutex_);
  void postReleaseEvents(RXCoreSession& session, int eventKind) PLATFORM_REQUIRES(mutex_);
  void postMouseButton(RXCoreSession& session, std::uint32_t button, RXCoreEventFlags flags)
      PLATFORM_REQUIRES(mutex_);
  platform::Point moveMouse(RXCoreSession& session, platform::Point point, RXCoreEventFlags flags)
      PLATFORM_REQUIRES(mutex_);

  // Looks up or builds the session's reverse table.
  const RXCoreReverseTranslationTable& reverseTableOf(RXCoreKeyTranslationSession& session);
  void postCharacter(RXCoreSession& session, std::string_view character, std::uint64_t modifiers,
                     RXCoreEventFlags flags) PLATFORM_REQUIRES(mutex_);

  mutable platform::RecursiveMutex mutex_;
  // The last reverse table built, for the input source it was built for.
  std::shared_ptr<const RXCoreReverseTranslationTable> cachedReverseTranslationTable_
      PLATFORM_GUARDED_BY(mutex_);
  std::optional<std::string> cachedReverseTranslationTISSourceID_ PLATFORM_GUARDED_BY(mutex_);
  // By process identifier; -1 holds the sessions without application.
  std::map<std::int32_t, TrackingRecord> trackingDictsByPID_ PLATFORM_GUARDED_BY(mutex_);
  std::optional<platform::NotificationCenter::ObserverToken> willTerminateObserver_;
};
