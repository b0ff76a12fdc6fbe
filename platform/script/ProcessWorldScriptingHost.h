// The simulated desktop host's answer to scripts' application commands: a
// `tell application` block reaches the named application of the process
// world (launched first when it is installed but not running, as scripting
// an application starts it), each command as the Apple event the application
// receives; the application answers or fails as it is configured to.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/script/ApplicationScripting.h"

namespace platform {

// The status scripts get for an application that is neither running nor installed.
inline constexpr std::int32_t kApplicationNotFoundError = -10814;

class ProcessWorldScriptingHost : public ApplicationScriptingHost {
 public:
  // Installs a new host of this kind as the scripting host.
  static std::shared_ptr<ProcessWorldScriptingHost> install();

  ApplicationScriptingReply handleRequest(const ApplicationScriptingRequest& request) override;
  std::optional<ProcessSerialNumber> processSerialNumberForProcessIdentifier(
      std::int32_t pid) override;
};

}  // namespace platform
