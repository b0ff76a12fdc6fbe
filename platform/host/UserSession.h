// The user's login session on the simulated host: whether it owns the console
// (it loses it under fast user switching), whether the screen is locked and
// whether the screen saver runs. Each change made here is announced on the
// distributed notification centre under the system's names; the session
// dictionary is what the window server answers for the current session.
//
// Defaults (and after reset()): on the console, unlocked, no screen saver.
// Thread-safe; notifications are posted outside the lock.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace platform {

// Distributed notifications; the console ones carry the user id text as sender.
inline constexpr const char* kSessionDidMoveOffConsoleNotification =
    "com.apple.sessionDidMoveOffConsole";
inline constexpr const char* kSessionDidMoveOnConsoleNotification =
    "com.apple.sessionDidMoveOnConsole";
inline constexpr const char* kScreenIsLockedNotification = "com.apple.screenIsLocked";
inline constexpr const char* kScreenIsUnlockedNotification = "com.apple.screenIsUnlocked";
inline constexpr const char* kScreenSaverDidStartNotification = "com.apple.screensaver.didstart";
inline constexpr const char* kScreenSaverDidStopNotification = "com.apple.screensaver.didstop";

// Keys of the session dictionary.
inline constexpr const char* kSessionOnConsoleKey = "kCGSSessionOnConsoleKey";
inline constexpr const char* kSessionUserIDKey = "kCGSSessionUserIDKey";
inline constexpr const char* kSessionUserNameKey = "kCGSSessionUserNameKey";
inline constexpr const char* kSessionLoginDoneKey = "kCGSessionLoginDoneKey";

class UserSession {
 public:
  // The window server's dictionary of the current session; none when the
  // process has no window-server session (see setHasSessionDictionary).
  static std::optional<Dictionary> copyCurrentSessionDictionary();

  // The real user id of the process, and as the decimal text that session
  // notifications carry.
  static int userID();
  static std::string userIDText();

  static bool isOnConsole();
  static bool isScreenLocked();
  static bool isScreenSaverRunning();

  // The host side. A call that changes nothing posts nothing.
  static void setOnConsole(bool onConsole);
  static void setScreenLocked(bool locked);
  static void setScreenSaverRunning(bool running);
  static void setHasSessionDictionary(bool hasDictionary);

  // Test-only.

  // Back to the defaults without announcing anything. Runs
  // before every test.
  static void resetForTesting();
};

}  // namespace platform
