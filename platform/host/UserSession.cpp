/*
 * Holds four flags of a simulated login session in one locked state and turns changes of three of
 * them into distributed notifications. A setter flips its flag through change() and calls
 * announce() only when the value really changed, after the lock is gone, so an observer can query
 * the session again. The session dictionary joins the console flag with the real user id and name
 * of the process.
 */
#include "platform/host/UserSession.h"

#include <pwd.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/runtime/DistributedNotificationCenter.h"

namespace platform {
namespace {

struct UserSessionState {
  bool onConsole = true;
  bool locked = false;
  bool saverRunning = false;
  bool hasDictionary = true;
};

LockedState<UserSessionState>& userSessionState() {
  static NoDestructor<LockedState<UserSessionState>> s;
  // Registered together with the state on its first use, so a process that never touches the
  // session has nothing to reset.
  static const ResetRegistration reset(ResetStage::Host, &UserSession::resetForTesting);
  return *s;
}

std::string userName() {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  // The call returns 0 with a null result when the user has no entry, so both are checked. An
  // entry larger than the buffer also falls back to the id text. The name is copied out before the
  // buffer goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->pw_name;
  return UserSession::userIDText();
}

// Sets a flag and answers whether it changed.
bool change(bool UserSessionState::*flag, bool value) {
  auto [s, lock] = userSessionState().lock();
  if (s.*flag == value) return false;
  s.*flag = value;
  return true;
}

void announce(const char* name, std::optional<std::string> object = std::nullopt) {
  DistributedNotificationCenter::defaultCenter().post(name, std::move(object));
}

}  // namespace

std::optional<Dictionary> UserSession::copyCurrentSessionDictionary() {
  bool onConsole = false;
  {
    // Held just for the flags; the user lookup below runs without the lock.
    auto [s, lock] = userSessionState().lock();
    if (!s.hasDictionary) return std::nullopt;
    onConsole = s.onConsole;
  }
  return Dictionary{{kSessionOnConsoleKey, onConsole},
                    {kSessionUserIDKey, std::int64_t{userID()}},
                    {kSessionUserNameKey, userName()},
                    {kSessionLoginDoneKey, true}};
}

int UserSession::userID() { return static_cast<int>(::getuid()); }

std::string UserSession::userIDText() { return std::to_string(userID()); }

bool UserSession::isOnConsole() {
  auto [s, lock] = userSessionState().lock();
  return s.onConsole;
}

bool UserSession::isScreenLocked() {
  auto [s, lock] = userSessionState().lock();
  return s.locked;
}

bool UserSession::isScreenSaverRunning() {
  auto [s, lock] = userSessionState().lock();
  return s.saverRunning;
}

void UserSession::setOnConsole(bool onConsole) {
  if (!change(&UserSessionState::onConsole, onConsole)) return;
  announce(onConsole ? kSessionDidMoveOnConsoleNotification : kSessionDidMoveOffConsoleNotification,
           userIDText());
}

void UserSession::setScreenLocked(bool locked) {
  if (!change(&UserSessionState::locked, locked)) return;
  announce(locked ? kScreenIsLockedNotification : kScreenIsUnlockedNotification);
}

void UserSession::setScreenSaverRunning(bool running) {
  if (!change(&UserSessionState::saverRunning, running)) return;
  announce(running ? kScreenSaverDidStartNotification : kScreenSaverDidStopNotification);
}

void UserSession::setHasSessionDictionary(bool hasDictionary) {
  // The result is dropped because no notification exists for this flag.
  change(&UserSessionState::hasDictionary, hasDictionary);
}

void UserSession::resetForTesting() {
  auto [s, lock] = userSessionState().lock();
  s.onConsole = true;
  s.locked = false;
  s.saverRunning = false;
  s.hasDictionary = true;
}

}  // namespace platform
