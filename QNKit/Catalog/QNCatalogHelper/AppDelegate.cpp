/*
 * Runs catalog scripts on command for the application at the other end of two pipes, and ends the
 * process when told to or when the stream closes. Commands come in through the message handler,
 * and each script gets callbacks that lead back here for its privileged steps and its progress.
 * Progress is passed to the main thread, where the window is handled, while the script carries on
 * where its command was taken up. A failure sets failed_, which termination later turns into exit
 * status 1. The delegate must be owned by a shared_ptr, since its callbacks hold it weakly and do
 * nothing once it is gone.
 */
#include "QNKit/Catalog/QNCatalogHelper/AppDelegate.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "QNKit/Catalog/QNCatalogHelperCommand.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptMessages.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedToolConnection.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/OperationQueue.h"
#include "platform/runtime/ProcessExit.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/ui/Application.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace {

// Above normal windows, so the progress stays visible over the application
// being replaced.
constexpr std::int64_t kProgressWindowLevel = 8;

}  // namespace

// Builds the window without showing it; it first appears when a script sends the Show progress
// field with a true value.
AppDelegate::AppDelegate() {
  // The window of the main interface: a message above an indicator.
  progressWindow_ = platform::Window::makeWithContentRect(platform::Rect{{0, 0}, {360, 90}},
                                                          platform::kWindowStyleMaskTitled);
  // Both views are 320 wide at x 20, which leaves 20 on each side of the 360 wide window. The
  // indicator spans y 20 to 40 and the message y 50 to 70, so they stay 10 apart.
  progressMessageField_ = platform::TextField::labelWithString("");
  progressMessageField_->setFrame(platform::Rect{{20, 50}, {320, 20}});
  progressIndicator_ =
      std::make_shared<platform::ProgressIndicator>(platform::Rect{{20, 20}, {320, 20}});
  progressWindow_->contentView()->addSubview(progressMessageField_);
  progressWindow_->contentView()->addSubview(progressIndicator_);
}

void AppDelegate::applicationDidFinishLaunching(int receiveFd, int sendFd, pid_t parent) {
  auto handler = QNCatalogMessageHandler::create();
  // The delegate keeps the handler in messageHandler_, so a strong pointer captured by the
  // handler's callbacks would make a cycle and neither would be freed.
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  handler->setReceiveSerializedMessageHandler([weak](QNCatalogMessageHandler& self,
                                                     std::uint64_t messageID,
                                                     const platform::Value& message) {
    if (auto delegate = weak.lock()) delegate->handleCommand(self, messageID, message);
  });
  // Queued behind the command that runs, so its script is finished first.
  handler->setStreamEndHandler([weak] {
    auto delegate = weak.lock();
    if (!delegate) return;
    auto handler = delegate->messageHandler();
    // Without a stored handler there is no queue to wait on, and the end of the stream would then
    // end nothing; this is why messageHandler_ is set before reading is set up.
    if (!handler) return;
    handler->messageHandlingQueue().addOperationWithBlock([weak] {
      if (auto delegate = weak.lock()) delegate->terminateOnMainThread();
    });
  });
  handler->setSendHandle(sendFd);
  handler->setTargetApp(parent);
  {
    std::lock_guard lock(mutex_);
    messageHandler_ = handler;
  }
  // Comes last on purpose: a command or an end of stream that arrives at once then finds both
  // callbacks, the send descriptor and messageHandler_ in place.
  handler->setReceiveHandle(receiveFd);
}

// Works through one command to its end, script included, before it returns. Commands 1 and 2 share
// runScript and differ in when they reply and in who deals with a failure: here for command 1, the
// caller through the reply for command 2.
void AppDelegate::handleCommand(QNCatalogMessageHandler& handler, std::uint64_t messageID,
                                const platform::Value& message) {
  if (!message.isDictionary()) return;
  const platform::Value command = message["command"];
  if (!command.isInteger()) return;
  switch (command.unsignedIntegerValue()) {
    case kQNCatalogHelperCommandProcessIdentifier:
      handler.sendSerializedReply(static_cast<std::int64_t>(::getpid()), messageID);
      break;
    case kQNCatalogHelperCommandExecuteAsyncScript: {
      // This reply only says the script was taken on. It has to go out before the run, because the
      // script may itself wait for the receiving application to quit.
      handler.sendSerializedReply(platform::Value::dictionary({{"success", true}}), messageID);
      const platform::Value parameters = message["parameters"];
      const platform::Value result = runScript(parameters);
      if (!result["success"].boolValue()) recoverFromFailedScript(parameters, result);
      // Stays behind the run and the recovery, since the script's steps may still read from these
      // items.
      removeTemporaryItems(parameters);
      break;
    }
    case kQNCatalogHelperCommandExecuteScript:
      handler.sendSerializedReply(runScript(message["parameters"]), messageID);
      break;
    case kQNCatalogHelperCommandQuit:
      handler.sendSerializedReply(platform::Value(platform::Dictionary{}), messageID);
      terminateOnMainThread();
      break;
    default:
      break;
  }
}

// Hooks a script up to this delegate, runs it on the calling thread and packs the outcome as a
// reply. With no script object it returns a nil value, which readScriptResult on the other side
// answers with false because it is no dictionary.
platform::Value AppDelegate::runScript(const platform::Value& parameters) {
  auto script = QNCatalogScript::oneLineScript();
  if (!script) return platform::Value();
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  script->setPriviledgedExecutionBlock([weak](QNCatalogScript&, const platform::Array& steps,
                                              std::optional<platform::Error>* error,
                                              platform::Value* failingStep) {
    auto delegate = weak.lock();
    // A delegate that is gone makes the privileged steps fail rather than count as done.
    return delegate && delegate->executePriviledgedScript(steps, error, failingStep);
  });
  script->setUpdateProgressBlock(
      [weak](QNCatalogScript&, std::int32_t field, const platform::Value& value) {
        // Field and value are captured by copy, as the block may run after this callback has
        // returned; the script does not wait for the window to change.
        platform::DispatchQueue::main()->async([weak, field, value] {
          if (auto delegate = weak.lock()) delegate->updateProgressField(field, value);
        });
      });
  // A "script" entry that is absent or no array is run as an empty list of steps.
  const platform::Value steps = parameters["script"];
  const platform::Array list = steps.isArray() ? steps.asArray() : platform::Array{};
  std::optional<platform::Error> error;
  platform::Value failingStep;
  std::optional<std::size_t> failingIndex;
  const bool success = script->executeRecording(list, &error, &failingStep, &failingIndex);
  // The index is passed on only together with a failing step, so neither the log nor the reply
  // names a position without a step behind it.
  if (!success) noteFailure(error, failingStep ? failingIndex : std::nullopt, failingStep);
  return QNCatalogHelperCommand::scriptResult(success, error,
                                              failingStep ? failingIndex : std::nullopt);
}

void AppDelegate::noteFailure(const std::optional<platform::Error>& error,
                              std::optional<std::size_t> index, const platform::Value& step) {
  // Nothing sets this back to false: if one script fails and a later one succeeds, the helper
  // still exits with status 1.
  failed_ = true;
  // In words first; the numbers follow for whoever reads the script itself.
  const std::string where =
      index ? platform::format("while %@ (step %@, operation %@)",
                               QNCatalogScript::describeStep(step),
                               static_cast<std::int64_t>(*index), step["operation"])
            : std::string("at a step");
  platform::log(platform::format("QNCatalogHelper: the script failed %@: %@", where,
                                 error ? error->description() : std::string("no error given")));
}

// Gives up early unless "relaunchURL" is the text of a file URL. Otherwise it looks at which step
// failed, leaves the reason in the application's preferences and starts the application, in that
// order.
void AppDelegate::recoverFromFailedScript(const platform::Value& parameters,
                                          const platform::Value& result) {
  const std::optional<std::string> text =
      parameters[kQNCatalogHelperRelaunchURLKey].stringIfString();
  const std::optional<platform::URL> url = text ? platform::URL::fromString(*text) : std::nullopt;
  if (!url || !url->isFileURL()) return;
  // A failing launch would only fail again, and an application that did not
  // quit still runs; any other failure left the version that ran in place,
  // so it is started again to say why.
  const auto steps = parameters["script"];
  // The index counts within the same list that was run, so it is checked against that list before
  // use: with 5 steps, 4 selects the last one and 5 selects none. Without a usable index the
  // recovery goes on.
  const auto index = result["errorScriptStepIndex"];
  if (steps.isArray() && index.isInteger() && index.integerValue() >= 0 &&
      static_cast<std::size_t>(index.integerValue()) < steps.count()) {
    const std::int64_t operation =
        steps.asArray()[static_cast<std::size_t>(index.integerValue())]["operation"].integerValue();
    if (operation == kQNCatalogScriptOperationLaunchApplication ||
        operation == kQNCatalogScriptOperationWaitForQuit) {
      return;
    }
  }
  // The bundle identifier names the preferences the reason is written to, so a bundle without one
  // is not started either.
  const auto bundle = platform::Bundle::bundleWithPath(url->path());
  if (!bundle || bundle->bundleIdentifier().empty()) {
    platform::log("QNCatalogHelper: nothing to start again at " + url->path());
    return;
  }
  const std::shared_ptr<platform::Error> error = result["error"].asObject<platform::Error>();
  // The reason names the file it is about, where the error does.
  std::string reason = error ? error->localizedDescription() : std::string("unknown error");
  if (const std::optional<std::string> file =
          error ? error->userInfo()[std::string(platform::kFilePathErrorKey)].stringIfString()
                : std::nullopt) {
    reason += " (" + *file + ")";
  }
  // Written and synchronized before the launch, so that the application can find the reason as it
  // starts. If this fails it is only logged, and the launch is still tried.
  if (!platform::PreferenceDomains::setValueForKey(
          kQNCatalogInstallationFailureKey, platform::Value(reason), bundle->bundleIdentifier()) ||
      !platform::PreferenceDomains::synchronize()) {
    platform::log("QNCatalogHelper: could not note the failure for " + bundle->bundleIdentifier());
  }
  const std::shared_ptr<QNCatalogScript> launcher = QNCatalogScript::oneLineScript();
  if (QNCatalogScriptError launched = launcher->launchApplicationAtURL(*url)) {
    platform::log(platform::format("QNCatalogHelper: could not start %@ again: %@", url->path(),
                                   launched->description()));
    return;
  }
  platform::log("QNCatalogHelper: started " + url->path() + " again after the failure");
}

// Handles each item by itself: an entry that is not a file URL is passed over, and a failed
// removal is logged without stopping the rest or changing the exit status.
void AppDelegate::removeTemporaryItems(const platform::Value& parameters) {
  const platform::Value items = parameters[kQNCatalogHelperTemporaryItemsKey];
  if (!items.isArray()) return;
  for (const platform::Value& item : items.asArray()) {
    const std::optional<std::string> text = item.stringIfString();
    const std::optional<platform::URL> url = text ? platform::URL::fromString(*text) : std::nullopt;
    if (!url || !url->isFileURL()) continue;
    platform::Error error;
    if (!platform::FileManager::removeItemAtPath(url->path(), &error)) {
      platform::log("QNCatalogHelper: could not remove " + url->path() + ": " +
                    error.description());
    }
  }
}

void AppDelegate::updateProgressField(std::int32_t field, const platform::Value& value) {
  switch (field) {
    case kQNCatalogScriptProgressFieldShow:
      // Acts only when the wanted state differs from the present one, so a repeated Show neither
      // restarts the animation nor brings the window to the front again.
      if (value.boolValue() && !progressWindow_->isVisible()) {
        progressIndicator_->startAnimation();
        progressWindow_->setLevel(kProgressWindowLevel);
        progressWindow_->orderFront();  // not made key: the user's typing stays where it is
      } else if (!value.boolValue() && progressWindow_->isVisible()) {
        progressWindow_->orderOut();
        progressIndicator_->stopAnimation();
      }
      break;
    case kQNCatalogScriptProgressFieldValue:
      progressIndicator_->setDoubleValue(value.doubleValue());
      break;
    case kQNCatalogScriptProgressFieldIndeterminate:
      progressIndicator_->setIndeterminate(value.boolValue());
      break;
    case kQNCatalogScriptProgressFieldMessage:
      progressMessageField_->setStringValue(value.stringIfString().value_or(""));
      break;
    default:
      break;
  }
}

// Chooses who carries out the privileged steps: the substitute when one is set, else a connection
// that is made at first need and kept for later scripts. Both results are cleared first, so
// nothing from an earlier run is left in them.
bool AppDelegate::executePriviledgedScript(const platform::Array& steps,
                                           std::optional<platform::Error>* error,
                                           platform::Value* failingStep) {
  if (error) error->reset();
  if (failingStep) *failingStep = platform::Value();
  PrivilegedExecution execution;
  std::shared_ptr<QNPrivilegedToolConnection> connection;
  {
    // The lock covers only the choice. The steps run on local copies after it is released, so a
    // long privileged run does not hold up messageHandler() or the setters.
    std::lock_guard lock(mutex_);
    execution = privilegedExecution_;
    if (!execution && !helperConnection_) {
      helperConnection_ = std::make_shared<QNPrivilegedToolConnection>(kQNPrivilegedHelperLabel);
    }
    connection = helperConnection_;
  }
  if (execution) return execution(steps, error, failingStep);
  return connection->executePriviledgedScript(steps, error, failingStep);
}

std::shared_ptr<QNCatalogMessageHandler> AppDelegate::messageHandler() const {
  std::lock_guard lock(mutex_);
  return messageHandler_;
}

void AppDelegate::setPrivilegedExecutionForTesting(PrivilegedExecution execution) {
  std::lock_guard lock(mutex_);
  privilegedExecution_ = std::move(execution);
}

// Read when termination is asked for, so it must be set before then; a termination already queued
// keeps the function it copied.
void AppDelegate::setTerminateForTesting(std::function<void()> terminate) {
  std::lock_guard lock(mutex_);
  terminate_ = std::move(terminate);
}

void AppDelegate::terminateOnMainThread() {
  std::function<void()> terminate;
  {
    std::lock_guard lock(mutex_);
    terminate = terminate_;
  }
  // Read here rather than in the block: the callers come after the scripts queued before them, so
  // failed_ already holds their outcome.
  const bool failed = exitStatus() != 0;
  platform::DispatchQueue::main()->async([terminate, failed] {
    if (terminate) {
      terminate();
      return;
    }
    // A failed script makes the exit status say so.
    auto application = platform::Application::sharedApplication();
    // Told not to exit, terminate returns here and exitProcess can set status 1; otherwise the
    // process could end inside terminate with a status of its own.
    if (failed) application->setExitsOnTerminate(false);
    application->terminate(nullptr);
    if (failed) platform::exitProcess(1);
  });
}
