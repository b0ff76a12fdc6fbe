/*
 * Runs catalog scripts in a helper child process and turns its asynchronous replies into blocking
 * calls. A use count decides the helper's life: the step from 0 to 1 launches it, the step back to
 * 0 tells it to quit. Commands in between go through sendHelperCommand, and the script calls add a
 * ReplyBox on which the caller sleeps until an outcome or the time limit. The controller's mutex
 * guards the current helper, the count and the limit, and is released before a message is sent.
 * Sending launches nothing, so callers must hold a use first.
 */
#include "QNKit/Catalog/QNCatalogHelperController.h"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "QNKit/Catalog/QNCatalogHelperCommand.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/SharedInstanceSlot.h"
#include "platform/ipc/Task.h"
#include "platform/storage/Bundle.h"

const char kQNCatalogHelperControllerErrorDomain[] = "QNCatalogHelperControllerErrorDomain";

namespace {

platform::Error controllerError(QNCatalogHelperControllerErrorCode code,
                                const std::string& description) {
  return platform::Error(kQNCatalogHelperControllerErrorDomain, code,
                         platform::Value::dictionary(
                             {{platform::Value(platform::kLocalizedDescriptionKey), description}}));
}

// The helper's executable inside the framework's "QNCatalogHelper.app".
std::optional<std::filesystem::path> helperExecutable() {
  auto framework = platform::Bundle::frameworkBundle("QNKit");
  if (!framework) return std::nullopt;
  auto application = framework->pathForResource("QNCatalogHelper", "app");
  if (!application) return std::nullopt;
  auto bundle = platform::Bundle::bundleWithPath(*application);
  if (!bundle) return std::nullopt;
  // The name is read from the bundle's Info.plist and appended to a path, so it must be one plain
  // component; a slash or ".." could lead out of Contents/MacOS.
  auto name = bundle->objectForInfoDictionaryKey("CFBundleExecutable").stringIfString();
  if (!name || name->empty() || name->find('/') != std::string::npos || *name == "." ||
      *name == "..") {
    return std::nullopt;
  }
  return *application / "Contents" / "MacOS" / *name;
}

// One answer awaited by a blocked caller.
struct ReplyBox : std::enable_shared_from_this<ReplyBox> {
  std::mutex mutex;
  std::condition_variable arrived;
  // Kept apart from reply because an empty reply is an outcome too: it ends the wait and means
  // that no answer will come.
  bool done = false;
  std::optional<platform::Value> reply;

  void finish(const std::optional<platform::Value>& value) {
    std::lock_guard lock(mutex);
    // The first outcome stands; a later call must not change a reply that the waiter may already
    // be reading.
    if (done) return;
    done = true;
    reply = value;
    arrived.notify_all();
  }

  // False when the limit (awake time) passed first. The virtual clock wakes
  // the wait when a test moves it.
  bool wait(platform::TimeInterval limit) {
    const platform::TimeInterval deadline = platform::Clock::awakeTime() + limit;
    // The deadline is published, so tests can step the virtual clock to it.
    platform::Clock::setDeadline(this, deadline);
    // The listener may still run after the wait ended.
    const auto token = platform::Clock::addListener([weak = weak_from_this()] {
      auto box = weak.lock();
      if (!box) return;
      // Taking the mutex keeps this notification from falling between the waiter's deadline check
      // and its sleep, where it would be lost.
      std::lock_guard lock(box->mutex);
      box->arrived.notify_all();
    });
    bool answered;
    {
      std::unique_lock lock(mutex);
      for (;;) {
        // An answer is checked before the deadline, so one that is already there counts even with
        // a limit of 0.
        if (done) break;
        const platform::TimeInterval left = deadline - platform::Clock::awakeTime();
        if (left <= 0) break;
        if (platform::Clock::isVirtual()) {
          arrived.wait(lock);
        } else {
          // Real waits are cut into slices of at most one second and the awake clock is read again
          // after each, since the condition variable may measure time differently. With 2.5
          // seconds left it sleeps about 1, 1 and 0.5.
          arrived.wait_for(lock, std::chrono::duration<double>(std::min(left, 1.0)));
        }
      }
      answered = done;
    }
    // Runs after the box's lock is released, because the listener takes that same lock.
    platform::Clock::removeListener(token);
    platform::Clock::setDeadline(this, std::nullopt);
    return answered;
  }
};

}  // namespace

// A started helper: its process and the handler of its pipes. The process is
// reaped once the last holder lets go (after its quit reply, or its end).
struct QNCatalogHelperController::Helper {
  pid_t pid = 0;
  std::shared_ptr<QNCatalogMessageHandler> handler;

  ~Helper() {
    handler.reset();
    // With WNOHANG, 0 means the child is still running. Other results mean it was reaped just now
    // or cannot be waited for, so nothing is left to do. A running child gets a detached thread,
    // which reaps it without blocking whoever dropped the last reference.
    if (pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) != 0) return;
    std::thread([pid = pid] { platform::Task::waitUntilExit(pid); }).detach();
  }
};

std::shared_ptr<QNCatalogHelperController> QNCatalogHelperController::sharedHelperController() {
  static platform::NoDestructor<platform::SharedInstanceSlot<QNCatalogHelperController>> slot;
  return slot->get([] { return std::make_shared<QNCatalogHelperController>(); });
}

void QNCatalogHelperController::_launchLocked() {
  auto executable = helperExecutable();
  if (!executable) {
    platform::log("QNCatalogHelperController: no QNCatalogHelper.app in the framework's bundle");
    return;
  }
  platform::Error error;
  auto task = platform::Task::launchWithPipes(*executable, {}, &error);
  if (!task) {
    platform::log("QNCatalogHelperController: cannot start the helper: " + error.description());
    return;
  }
  auto helper = std::make_shared<Helper>();
  helper->pid = task->pid;
  helper->handler = QNCatalogMessageHandler::create();
  helper->handler->setReceiveSerializedMessageHandler(
      [](QNCatalogMessageHandler&, std::uint64_t, const platform::Value& message) {
        platform::log("Received message: " + message.description());
      });
  // A helper that ended is let go of, so the next use starts a new one.
  std::weak_ptr<QNCatalogHelperController> weakSelf =
      std::static_pointer_cast<QNCatalogHelperController>(shared_from_this());
  std::weak_ptr<Helper> weakHelper = helper;
  // Both captures are weak: the helper owns this handler, so a strong reference to it would be a
  // cycle that keeps it from being destroyed.
  helper->handler->setStreamEndHandler([weakSelf, weakHelper] {
    auto self = weakSelf.lock();
    if (!self) return;
    // Declared before the lock, so it is destroyed after the unlock and the helper's destructor
    // does not run under the controller's mutex.
    std::shared_ptr<Helper> ended;
    std::lock_guard lock(self->mutex_);
    // The comparison keeps a late end of an old helper from dropping a newer one.
    if (self->helper_ && self->helper_ == weakHelper.lock()) ended = std::move(self->helper_);
  });
  helper->handler->setSendHandle(task->standardInput.release());
  helper->handler->setTargetApp(task->pid);
  helper->handler->setReceiveHandle(task->standardOutput.release());
  // The caller still holds the mutex here, so a stream end reported on another thread waits until
  // the helper is stored and can then clear it.
  helper_ = std::move(helper);
}

void QNCatalogHelperController::beginUsage() {
  std::shared_ptr<Helper> started;
  {
    std::lock_guard lock(mutex_);
    ++usageCount_;
    // A nested use does not launch, even when no helper is present.
    if (usageCount_ != 1 || helper_) return;
    _launchLocked();
    started = helper_;
  }
  if (started) {
    started->handler->sendSerializedMessage(
        QNCatalogHelperCommand::command(kQNCatalogHelperCommandProcessIdentifier, {}),
        [](const std::optional<platform::Value>&) {});
  }
}

void QNCatalogHelperController::endUsage() {
  std::shared_ptr<Helper> quitting;
  {
    std::lock_guard lock(mutex_);
    // The count is unsigned, so an unmatched call is ignored instead of wrapping it to a huge
    // value.
    if (usageCount_ == 0) return;
    // The decrement comes first so that the count falls even without a helper. Going from 2 to 1
    // returns here; going from 1 to 0 continues to the quit.
    if (--usageCount_ != 0 || !helper_) return;
    quitting = std::move(helper_);
  }
  // The reply holds the helper until it comes (or the stream ends).
  auto handler = quitting->handler;
  handler->sendSerializedMessage(
      QNCatalogHelperCommand::command(kQNCatalogHelperCommandQuit, {}),
      [quitting = std::move(quitting)](const std::optional<platform::Value>&) mutable {
        quitting.reset();
      });
}

std::uint64_t QNCatalogHelperController::sendHelperCommand(
    std::uint64_t command, const platform::Value& parameters,
    QNCatalogMessageHandler::SerializedReplyHandler reply) {
  std::shared_ptr<Helper> helper;
  {
    std::lock_guard lock(mutex_);
    // The copy keeps the helper alive through the send even if another thread ends the last use
    // meanwhile.
    helper = helper_;
  }
  if (!helper) {
    // Without a helper the callback runs at once on the calling thread, which lets sendAndWait
    // report a missing reply instead of sitting out its limit.
    if (reply) reply(std::nullopt);
    return 0;
  }
  return helper->handler->sendSerializedMessage(
      QNCatalogHelperCommand::command(command, parameters), std::move(reply));
}

std::optional<platform::Value> QNCatalogHelperController::sendAndWait(
    std::uint64_t command, const platform::Value& parameters,
    std::optional<platform::Error>* error) {
  // Shared with the callback, so a reply arriving after the time-out still finds a live box.
  auto box = std::make_shared<ReplyBox>();
  sendHelperCommand(command, parameters,
                    [box](const std::optional<platform::Value>& reply) { box->finish(reply); });
  if (!box->wait(replyTimeLimit())) {
    if (error) {
      *error = controllerError(kQNCatalogHelperControllerErrorTimedOut,
                               "The catalog helper did not answer in time");
    }
    return std::nullopt;
  }
  std::lock_guard lock(box->mutex);
  if (!box->reply && error) {
    *error = controllerError(kQNCatalogHelperControllerErrorNoReply,
                             "The catalog helper ended without answering");
  }
  return box->reply;
}

bool QNCatalogHelperController::executeAsyncScriptInHelper(const platform::Array& steps,
                                                           std::optional<platform::Error>* error,
                                                           const platform::Value& more) {
  if (error) error->reset();
  auto reply = sendAndWait(kQNCatalogHelperCommandExecuteAsyncScript,
                           QNCatalogHelperCommand::scriptParameters(steps, more), error);
  return reply && reply->isDictionary() && (*reply)["success"].boolValue();
}

bool QNCatalogHelperController::executeScriptInHelper(const platform::Array& steps,
                                                      std::optional<platform::Error>* error,
                                                      platform::Value* failingStep) {
  if (error) error->reset();
  if (failingStep) *failingStep = platform::Value();
  // Kept separate from the caller's error, which readScriptResult fills when a reply did come.
  std::optional<platform::Error> noReply;
  auto reply = sendAndWait(kQNCatalogHelperCommandExecuteScript,
                           QNCatalogHelperCommand::scriptParameters(steps), &noReply);
  if (!reply) {
    if (error) *error = std::move(noReply);
    return false;
  }
  return QNCatalogHelperCommand::readScriptResult(*reply, steps, error, failingStep);
}

QNCatalogScript::PriviledgedExecutionBlock QNCatalogHelperController::priviledgedExecutionBlock() {
  auto self = std::static_pointer_cast<QNCatalogHelperController>(shared_from_this());
  // The strong capture keeps the controller alive as long as the block. Each run takes its own
  // use, so without an outer one the helper is launched for this script and told to quit
  // afterwards.
  return [self](QNCatalogScript&, const platform::Array& steps,
                std::optional<platform::Error>* error, platform::Value* failingStep) {
    self->beginUsage();
    const bool executed = self->executeScriptInHelper(steps, error, failingStep);
    self->endUsage();
    return executed;
  };
}

platform::TimeInterval QNCatalogHelperController::replyTimeLimit() const {
  // The mutex is not recursive, so this must not be called with it held. A command reads the limit
  // once, and a later change does not affect a wait already begun.
  std::lock_guard lock(mutex_);
  return replyTimeLimit_;
}

void QNCatalogHelperController::setReplyTimeLimit(platform::TimeInterval seconds) {
  std::lock_guard lock(mutex_);
  replyTimeLimit_ = seconds;
}

pid_t QNCatalogHelperController::helperProcessIdentifier() const {
  std::lock_guard lock(mutex_);
  // A helper told to quit no longer counts here, even if its process is still running.
  return helper_ ? helper_->pid : 0;
}
