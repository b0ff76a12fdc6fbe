// One input synthesis session: its target, flags and users, its event source
// and what it holds down. Callers hold it as an opaque handle; the core reads
// and changes it under its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/engine/RXCore.h"
#include "app/engine/RXCoreInputState.h"
#include "app/engine/RXCoreKeyTranslationSession.h"
#include "platform/core/Object.h"

namespace platform {
class EventSource;
class Timer;
}  // namespace platform

class RXCoreSession : public platform::Object {
 public:
  RXCoreSession(std::optional<std::string> bundleIdentifier,
                std::optional<std::int32_t> processIdentifier, RXCoreSessionFlags flags);
  ~RXCoreSession() override;

 private:
  friend class RXCore;

  using RepeatTimers = std::map<std::uint16_t, std::shared_ptr<platform::Timer>>;

  bool isApplicationSession() const { return appBundleIdentifier_ || appPID_; }
  // Made on first use, from the state the session flags name.
  const std::shared_ptr<platform::EventSource>& eventSource();
  // "AppState" for posting to the application, else "GlobalState"; made
  // empty on first use.
  RXCoreInputState& inputState(RXCoreEventFlags flags);
  RXCoreInputState* existingInputState(RXCoreEventFlags flags);
  std::optional<RXCoreInputState>& stateSlot(RXCoreEventFlags flags) {
    return (flags & RXCoreEventFlagApplication) ? appState_ : globalState_;
  }
  RepeatTimers& repeatTimers(bool auxiliary) {
    return auxiliary ? repeatAuxcodesTimers_ : repeatKeycodesTimers_;
  }
  void stopRepeatTimer(bool auxiliary, std::uint16_t code);
  void stopAllRepeatTimers();

  std::optional<std::string> appBundleIdentifier_;  // "AppBundleIdentifier"
  std::optional<std::int32_t> appPID_;              // "AppPID"
  RXCoreSessionFlags flags_;                        // "Flags"
  std::optional<int> userCount_;                    // "UserCount", shared sessions only
  std::optional<std::int32_t> lastSeenAsPID_;       // "LastSeenAsPID"
  std::shared_ptr<platform::EventSource> eventSource_;
  std::optional<RXCoreInputState> globalState_;
  std::optional<RXCoreInputState> appState_;
  // The last press a caller posted (not a repeat timer): when, and how.
  std::optional<double> lastKeyPressTimeInterval_;
  std::optional<RXCoreEventFlags> lastFlags_;
  RepeatTimers repeatKeycodesTimers_;
  RepeatTimers repeatAuxcodesTimers_;
  // Begun on the first character posted; ends with the session.
  std::unique_ptr<RXCoreKeyTranslationSession> translationSession_;  // "TranslationSession"
  // Set once the session has ended; every call through it then does nothing.
  bool ended_ = false;
};
