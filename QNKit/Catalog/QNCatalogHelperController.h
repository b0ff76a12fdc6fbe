// The framework's client of the catalog helper application: it starts the
// helper (the QNCatalogHelper.app resource of QNKit's bundle) as a child with
// pipes on its standard input and output, counts its users, sends it
// commands and blocks the caller until the answer arrives.
//
// The helper runs in place from the framework's bundle (a running program
// keeps its files open, so replacing the bundle during an update does not
// disturb it) with a cleaned environment.
//
// Every wait has a way out: the reply, the end of the helper's output or the
// helper's exit (its handler watches the helper's process), or the reply time
// limit on the platform clock; without a reply a call answers NO with an
// error. When the count returns to 0 the helper is told to quit (command 3)
// and let go of at once, so commands sent after that start a new helper
// instead of reaching the quitting one.
//
// Callers bracket their commands with beginUsage/endUsage. The blocking calls
// must not run on the handler's reader thread (a reply callback).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "QNKit/Catalog/QNCatalogMessageHandler.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Clock.h"

QN_KIT_EXPORT extern const char kQNCatalogHelperControllerErrorDomain[];

enum QNCatalogHelperControllerErrorCode : std::int64_t {
  kQNCatalogHelperControllerErrorNoReply = 1,   // the helper ended or did not start
  kQNCatalogHelperControllerErrorTimedOut = 2,  // no reply within the time limit
};

class QN_KIT_EXPORT QNCatalogHelperController : public platform::Object {
 public:
  static std::shared_ptr<QNCatalogHelperController> sharedHelperController();

  void beginUsage();
  void endUsage();

  // Sends {"command", "parameters"}; `reply` gets the decoded answer, or
  // nothing when none will come. 0 when there is no helper.
  std::uint64_t sendHelperCommand(std::uint64_t command, const platform::Value& parameters,
                                  QNCatalogMessageHandler::SerializedReplyHandler reply);

  // Command 1: answered before the script runs; the error out is nil unless
  // no answer came. `more` holds the other parameters (QNCatalogHelperCommand.h).
  bool executeAsyncScriptInHelper(const platform::Array& steps,
                                  std::optional<platform::Error>* error,
                                  const platform::Value& more = platform::Value());
  // Command 2: the script's result, its error, and the failing step of
  // `steps` (nil when none).
  bool executeScriptInHelper(const platform::Array& steps, std::optional<platform::Error>* error,
                             platform::Value* failingStep);
  // The privileged-execution callback installers give their scripts.
  QNCatalogScript::PriviledgedExecutionBlock priviledgedExecutionBlock();

  // The longest a command waits for its reply, in seconds of awake time; a
  // day unless set (scripts may copy large bundles).
  platform::TimeInterval replyTimeLimit() const;
  void setReplyTimeLimit(platform::TimeInterval seconds);

  // The running helper's process identifier; 0 when none.
  pid_t helperProcessIdentifier() const;

  std::string className() const override { return "QNCatalogHelperController"; }

  QNCatalogHelperController() = default;

 private:
  struct Helper;
  // Starts the helper unless one runs; false when it cannot start.
  void _launchLocked();
  // Sends a script command and waits for the reply.
  std::optional<platform::Value> sendAndWait(std::uint64_t command,
                                             const platform::Value& parameters,
                                             std::optional<platform::Error>* error);

  mutable std::mutex mutex_;  // guards the fields below
  std::shared_ptr<Helper> helper_;
  std::uint64_t usageCount_ = 0;
  platform::TimeInterval replyTimeLimit_ = 24 * 60 * 60;
};
