#include "platform/host/UserSession.h"
#include "platform/core/ResetRegistry.h"

#include <pwd.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/runtime/DistributedNotificationCenter.h"

namespace platform {
namespace {

struct State {
  std::mutex mutex;
  bool onConsole = true;
  bool locked = false;
  bool saverRunning = false;
  bool hasDictionary = true;
};

State& state() {
  static State* s = [] {
    auto* created = new State;  // read by detectors that live as long as the process
    ResetRegistry::add(ResetStage::Host, &UserSession::resetForTesting);
    return created;
  }();
  return *s;
}

std::string userName() {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->pw_name;
  return UserSession::userIDText();
}

// Sets a flag and answers whether it changed.
bool change(bool State::*flag, bool value) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.*flag == value) return false;
  s.*flag = value;
  return true;
}

void announce(const char* name, std::optional<std::string> object = std::nullopt) {
  DistributedNotificationCenter::defaultCenter().post(name, std::move(object));
}

}  // namespace

std::optional<Dictionary> UserSession::copyCurrentSessionDictionary() {
  State& s = state();
  bool onConsole = false;
  {
    std::lock_guard lock(s.mutex);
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
  std::lock_guard lock(state().mutex);
  return state().onConsole;
}

bool UserSession::isScreenLocked() {
  std::lock_guard lock(state().mutex);
  return state().locked;
}

bool UserSession::isScreenSaverRunning() {
  std::lock_guard lock(state().mutex);
  return state().saverRunning;
}

void UserSession::setOnConsole(bool onConsole) {
  if (!change(&State::onConsole, onConsole)) return;
  announce(onConsole ? kSessionDidMoveOnConsoleNotification : kSessionDidMoveOffConsoleNotification,
           userIDText());
}

void UserSession::setScreenLocked(bool locked) {
  if (!change(&State::locked, locked)) return;
  announce(locked ? kScreenIsLockedNotification : kScreenIsUnlockedNotification);
}

void UserSession::setScreenSaverRunning(bool running) {
  if (!change(&State::saverRunning, running)) return;
  announce(running ? kScreenSaverDidStartNotification : kScreenSaverDidStopNotification);
}

void UserSession::setHasSessionDictionary(bool hasDictionary) {
  change(&State::hasDictionary, hasDictionary);
}

void UserSession::resetForTesting() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.onConsole = true;
  s.locked = false;
  s.saverRunning = false;
  s.hasDictionary = true;
}

}  // namespace platform
