// The application-scripting host used until the desktop host installs its own:
// it records every request (while tests record) and answers success, or the error configured for
// the application and command. It knows one process, the running one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Recording.h"
#include "platform/script/ApplicationScripting.h"

namespace platform {

class RecordingApplicationScriptingHost : public ApplicationScriptingHost {
 public:
  // The serial number the running process has unless a test says otherwise.
  static constexpr ProcessSerialNumber kOwnProcessSerialNumber{0, 0x1001};

  RecordingApplicationScriptingHost();
  // The host currently installed, when it is a recording host (the default).
  static std::shared_ptr<RecordingApplicationScriptingHost> current();

  ApplicationScriptingReply handleRequest(const ApplicationScriptingRequest& request) override;
  std::optional<ProcessSerialNumber> processSerialNumberForProcessIdentifier(
      std::int32_t pid) override;

  std::vector<ApplicationScriptingRequest> requests() const;
  void clearRequests();
  // Requests of this command to this application (compared case-insensitively;
  // an empty name matches requests to the default target) fail with the error.
  void setError(const std::string& applicationName, ApplicationScriptingCommand command,
                std::int32_t number, std::string message);
  // Requests to this application succeed with the result.
  void setResult(const std::string& applicationName, ApplicationScriptingCommand command,
                 AppleEventDescriptor::Ptr result);
  // Makes a process known (a serial number) or unknown (nullopt).
  void setProcess(std::int32_t pid, std::optional<ProcessSerialNumber> psn);

 private:
  using Key = std::pair<std::string, ApplicationScriptingCommand>;
  mutable std::mutex mutex_;
  RecordLog<ApplicationScriptingRequest> requests_;
  std::map<Key, ApplicationScriptingReply> replies_;
  std::map<std::int32_t, ProcessSerialNumber> processes_;
};

}  // namespace platform
