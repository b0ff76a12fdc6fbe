// Where the commands of a script's `tell application` blocks go: one installed
// host answers every request (the simulated desktop host installs itself; until
// then, and in tests, a recording host answers). Scripts reach applications
// only through this interface, with a closed set of commands.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/core/Value.h"
#include "platform/script/AppleEventDescriptor.h"

namespace platform {

enum class ApplicationScriptingCommand : std::uint8_t {
  Activate,        // activate
  Quit,            // quit
  Restart,         // restart (the Finder restarts the machine)
  SetCurrentPane,  // set current pane to pane "<pane>"; parameter "pane"
  RevealAnchor,    // reveal anchor "<anchor>" of pane "<pane>"; parameters "anchor", "pane"
};

// The command's word in scripts, e.g. "set current pane".
std::string applicationScriptingCommandName(ApplicationScriptingCommand command);

struct ApplicationScriptingRequest {
  // The application a `tell application "…"` block names; empty when the
  // command goes to the script's default target.
  std::string applicationName;
  // The default target's process, when the script has one and no block names
  // an application; neither means the current application.
  std::optional<ProcessSerialNumber> processSerialNumber;
  ApplicationScriptingCommand command = ApplicationScriptingCommand::Activate;
  std::map<std::string, std::string> parameters;
  // Inside `ignoring application responses`: the script does not wait for the answer.
  bool ignoresResponses = false;
  // Seconds of the innermost `with timeout`; 0 means the default.
  double timeout = 0;
};

struct ApplicationScriptingReply {
  std::int32_t errorNumber = 0;  // 0: success
  std::string errorMessage;
  AppleEventDescriptor::Ptr result;  // may be null

  static ApplicationScriptingReply success() { return {}; }
  static ApplicationScriptingReply failure(std::int32_t number, std::string message) {
    return {number, std::move(message), nullptr};
  }
};

class ApplicationScriptingHost {
 public:
  virtual ~ApplicationScriptingHost() = default;
  // Called on the thread that runs the script.
  virtual ApplicationScriptingReply handleRequest(const ApplicationScriptingRequest& request) = 0;
  // The serial number of a running process, nullopt when no process has the identifier.
  virtual std::optional<ProcessSerialNumber> processSerialNumberForProcessIdentifier(
      std::int32_t pid) = 0;
};

class ApplicationScripting {
 public:
  // The installed host; the recording host when none is installed.
  static std::shared_ptr<ApplicationScriptingHost> host();
  // Installs a host; null returns to the recording host.
  static void setHost(std::shared_ptr<ApplicationScriptingHost> host);

  // Test-only.

  // Forgets the installed host and starts a fresh recording host (per-test reset).
  static void resetForTesting();
};

}  // namespace platform
