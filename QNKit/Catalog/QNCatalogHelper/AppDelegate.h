// The catalog helper application's delegate: it answers the application's
// commands over the process's standard input and output, runs catalog
// scripts on the message handler's serial queue, shows their progress in a
// small window, and hands privileged steps to the privileged helper tool.
//
// Commands (dictionaries; anything else is ignored without a reply):
//   0  reply: this process's identifier
//   1  reply {"success": true} at once, then run "parameters"."script"
//   2  run the script, reply {"success", "error", "errorScriptStepIndex"}
//   3  reply {}, then terminate
// When the stream ends (the application quit, closed the pipe or sent
// something malformed), the script that runs is finished and the helper
// terminates: nobody is left to give it work.
//
// Every failed script is logged with its failing step, and the helper then
// exits with status 1. After a failed command 1 the application named by
// "relaunchURL" is started again with the failure noted in its preferences,
// and the "temporaryItems" go whatever the outcome (QNCatalogHelperCommand.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "QNKit/Catalog/QNCatalogMessageHandler.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/ui/ApplicationDelegate.h"

namespace platform {
class ProgressIndicator;
class TextField;
class Window;
}  // namespace platform

class AppDelegate : public platform::ApplicationDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  // How privileged steps are carried out (see the test-only entry points).
  using PrivilegedExecution =
      std::function<bool(const platform::Array& steps, std::optional<platform::Error>* error,
                         platform::Value* failingStep)>;

  AppDelegate();

  // Reads commands from `receiveFd` and answers on `sendFd` (both owned from
  // now on); `parent` is the application, whose end stops the reading.
  void applicationDidFinishLaunching(int receiveFd, int sendFd, pid_t parent);
  // Main thread only.
  void updateProgressField(std::int32_t field, const platform::Value& value);
  bool executePriviledgedScript(const platform::Array& steps, std::optional<platform::Error>* error,
                                platform::Value* failingStep);

  std::shared_ptr<QNCatalogMessageHandler> messageHandler() const;
  // 1 once a script failed, else 0: the status the helper exits with.
  int exitStatus() const { return failed_ ? 1 : 0; }
  const std::shared_ptr<platform::Window>& progressWindow() const { return progressWindow_; }
  const std::shared_ptr<platform::TextField>& progressMessageField() const {
    return progressMessageField_;
  }
  const std::shared_ptr<platform::ProgressIndicator>& progressIndicator() const {
    return progressIndicator_;
  }

  // Test-only.

  // Privileged steps go here instead of to the privileged helper tool.
  void setPrivilegedExecutionForTesting(PrivilegedExecution execution);
  // Called on the main thread instead of the shared application's terminate
  // (after command 3 or the stream's end).
  void setTerminateForTesting(std::function<void()> terminate);

 private:
  void handleCommand(QNCatalogMessageHandler& handler, std::uint64_t messageID,
                     const platform::Value& message);
  // Runs a script command's steps; the reply of command 2.
  platform::Value runScript(const platform::Value& parameters);
  void noteFailure(const std::optional<platform::Error>& error, std::optional<std::size_t> index,
                   const platform::Value& step);
  // After a failed command 1: notes the failure and starts the application
  // that quit for the script again.
  void recoverFromFailedScript(const platform::Value& parameters, const platform::Value& result);
  void removeTemporaryItems(const platform::Value& parameters);
  void terminateOnMainThread();

  std::shared_ptr<platform::Window> progressWindow_;
  std::shared_ptr<platform::TextField> progressMessageField_;
  std::shared_ptr<platform::ProgressIndicator> progressIndicator_;

  mutable std::mutex mutex_;  // guards the fields below
  std::shared_ptr<QNCatalogMessageHandler> messageHandler_;
  PrivilegedExecution privilegedExecution_;
  std::function<void()> terminate_;
  std::atomic<bool> failed_{false};  // a script failed: the exit status is 1
};
