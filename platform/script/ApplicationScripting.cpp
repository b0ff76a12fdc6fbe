/*
 * Holds the process-wide choice of host that answers script commands. Lookups, installs and resets
 * all go through one registry and take its lock. Callers receive shared ownership, so a host they
 * already hold outlives being replaced here.
 */
#include "platform/script/ApplicationScripting.h"

#include <mutex>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/script/RecordingApplicationScriptingHost.h"

namespace platform {
namespace {

struct Registry {
  std::shared_ptr<ApplicationScriptingHost> installed;
  // Created with the registry and only ever swapped for another new one, so host() always has a
  // non-null fallback.
  std::shared_ptr<RecordingApplicationScriptingHost> recording =
      std::make_shared<RecordingApplicationScriptingHost>();
};

// Never destroyed, so scripts run by threads that outlive main still find a host.
LockedState<Registry>& registry() {
  static NoDestructor<LockedState<Registry>> instance;
  return *instance;
}

// Every test starts with a fresh recording host.
const ResetRegistration kApplicationScriptingReset(ResetStage::Services,
                                                   &ApplicationScripting::resetForTesting);

}  // namespace

std::string applicationScriptingCommandName(ApplicationScriptingCommand command) {
  switch (command) {
    case ApplicationScriptingCommand::Activate:
      return "activate";
    case ApplicationScriptingCommand::Quit:
      return "quit";
    case ApplicationScriptingCommand::Restart:
      return "restart";
    case ApplicationScriptingCommand::SetCurrentPane:
      return "set current pane";
    case ApplicationScriptingCommand::RevealAnchor:
      return "reveal anchor";
  }
  // Reached only by a value outside the enumerators, such as 5 cast to the enum (they run 0 to 4);
  // the name is then empty.
  return {};
}

std::shared_ptr<ApplicationScriptingHost> ApplicationScripting::host() {
  auto [r, lock] = registry().lock();
  // The pointer is copied while the lock is held, so a concurrent setHost() cannot change it
  // midway.
  if (r.installed) return r.installed;
  return r.recording;
}

void ApplicationScripting::setHost(std::shared_ptr<ApplicationScriptingHost> host) {
  auto [r, lock] = registry().lock();
  // A null host empties this slot, and host() then returns the existing recording host, not a new
  // one.
  r.installed = std::move(host);
}

void ApplicationScripting::resetForTesting() {
  // Built before locking, so its constructor does not run under the registry lock.
  auto fresh = std::make_shared<RecordingApplicationScriptingHost>();
  auto [r, lock] = registry().lock();
  r.installed.reset();
  r.recording = std::move(fresh);
}

}  // namespace platform
