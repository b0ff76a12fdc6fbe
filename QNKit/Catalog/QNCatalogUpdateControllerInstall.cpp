// The installing half of the update controller: the install queue (one
// installation at a time, through the catalog's install job graph), the
// post-install prompt built from an installation's outcome, launching an
// installed item and relaunching the application through the helper.
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "QNKit/Catalog/QNCatalogCompletionBlock.h"
#include "QNKit/Catalog/QNCatalogHelperAccess.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/Catalog/QNCatalogUpdateController.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/Workspace.h"
#include "platform/ui/Application.h"

using platform::Array;
using platform::Error;
using platform::Value;
using Lock = std::lock_guard<std::recursive_mutex>;

// These keys index the dictionary that preparePostInstallWithArgument builds and the post-install
// listener receives. The first four lead to localized text and the last two to
// QNCatalogCompletionBlock objects. A key is left out when there is nothing to put under it, so a
// reader has to test each one before using it.
const char kQNCatalogPostInstallInfoTitle[] = "title";
const char kQNCatalogPostInstallInfoAdditionalInfo[] = "additonalInfo";
const char kQNCatalogPostInstallInfoDefaultChoice[] = "defaultChoice";
const char kQNCatalogPostInstallInfoAlternateChoice[] = "alternateChoice";
const char kQNCatalogPostInstallInfoDefaultPostInstallBlock[] = "defaultPostInstallBlock";
const char kQNCatalogPostInstallInfoAlternatePostInstallBlock[] = "alternatePostInstallBlock";

namespace {

// The texts of a prompt, untranslated; empty ones are left out.
struct PromptTexts {
  const char* title = nullptr;
  const char* message = nullptr;
  const char* defaultChoice = nullptr;
  bool runsPostInstall = false;
};

// The prompt for an installation that neither failed nor was cancelled.
PromptTexts promptForFlags(std::int64_t mask) {
  // The order of the tests is the priority, and only the first match is shown. A mask with both
  // the reboot and the quit bit gives "Restart required" and never mentions quitting.
  if (mask & kQNCatalogInstallerFlagRequiresReboot) {
    return {"Restart required",
            "Your computer needs to be restarted after the installation completes. Please save "
            "your work before proceeding.",
            "Install and reboot", true};
  }
  if (mask & kQNCatalogInstallerFlagRequiresRelaunch) {
    return {"Relaunch required",
            "This application needs to be quit and relauched to perform the installation.",
            "Install and relaunch", true};
  }
  if (mask & kQNCatalogInstallerFlagRequiresQuit) {
    return {"Application needs to be quit",
            "This application needs to be quit to perform the installation.", "Quit and install",
            true};
  }
  // With none of the three bits set there is no text at all, so the info carries no title and no
  // choices, though it can still carry blocks to perform.
  return {nullptr, nullptr, nullptr, true};
}

std::shared_ptr<QNCatalogCompletionBlock> blockOf(const Value& value) {
  return value.asObject<QNCatalogCompletionBlock>();
}

// A null text leaves the key absent instead of storing an empty string; the text itself is what
// localize looks up.
void setText(Value& info, const char* key, const char* text) {
  if (text) info.set(key, QNCatalogUpdateController::localize(text));
}

}  // namespace

// ---- The queue

void QNCatalogUpdateController::installItem(const std::shared_ptr<QNCatalogItem>& item) {
  if (!item || item->installed()) return;
  const std::int32_t status = item->status();
  if (status == kQNCatalogItemStatusInstalling || status == kQNCatalogItemStatusInstalled) return;
  {
    // The search and the push share one lock, so two threads asking for the same item cannot both
    // queue it. Items are compared by pointer, so two objects describing the same product count as
    // different items.
    Lock lock(monitor());
    // Already waiting or running: it is installed once.
    if (item == runningInstallItem_ ||
        std::find(installItemsQueue_.begin(), installItemsQueue_.end(), item) !=
            installItemsQueue_.end()) {
      return;
    }
    installItemsQueue_.push_back(item);
  }
  // The pending status is set before the queue is consumed, because that call may start this very
  // item, and a later assignment would overwrite the status the installation gives it.
  item->setStatus(kQNCatalogItemStatusPendingInstallation);
  consumeInstallQueue(false);
}

// Moves the queue forward by at most one item. Called with false it starts something only when
// nothing is running; called with true it first releases the item that has just ended. Example:
// installItem(A) makes A the running item, installItem(B) finds A running and leaves B waiting,
// and the call with true after A clears A and starts B.
void QNCatalogUpdateController::consumeInstallQueue(bool finished) {
  std::shared_ptr<QNCatalogItem> item;
  bool postInstall;
  {
    Lock lock(monitor());
    if (finished) {
      runningInstallItem_.reset();
    } else if (runningInstallItem_) {
      return;
    }
    if (!installItemsQueue_.empty()) {
      runningInstallItem_ = installItemsQueue_.front();
      installItemsQueue_.erase(installItemsQueue_.begin());
    }
    // Copied so that the work below runs without the lock. It is null when the last item ended and
    // the queue is empty, and then nothing starts.
    item = runningInstallItem_;
    // Whether a post-install listener exists is sampled when the installation starts, and it
    // decides which of the two completion routes startDownloadAndInstallationOfItems sets up.
    postInstall = static_cast<bool>(listeners_->postInstall);
  }
  if (!item) return;
  // The callbacks hold the controller weakly, so a long installation does not keep it alive; once
  // it is gone they do nothing.
  std::weak_ptr<QNCatalogUpdateController> weak = self();
  startDownloadAndInstallationOfItems(
      {item},
      [weak](QNCatalogJobMonitor& jobMonitor, std::int32_t code) {
        const auto controller = weak.lock();
        if (!controller) return;
        ProgressUpdateHandler listener;
        // The listener and the item are copied under the lock and the listener is called after it
        // is released, so foreign code never runs while this function holds the monitor.
        std::shared_ptr<QNCatalogItem> running;
        {
          Lock lock(controller->monitor());
          listener = controller->listeners_->progress;
          running = controller->runningInstallItem_;
        }
        if (!listener) {
          platform::log("No update handler!");
          return;
        }
        listener(*controller, running, jobMonitor, code);
      },
      [](QNCatalogUpdateController& controller, const Value& argument,
         const std::optional<Error>& error,
         bool cancelled) { controller.installCompletion(argument, error, cancelled); },
      postInstall);
}

void QNCatalogUpdateController::installCompletion(const Value& argument,
                                                  const std::optional<Error>& error,
                                                  bool cancelled) {
  // The queue moves on only through done. Without a listener it is called at once; otherwise it
  // travels inside the blocks of the prompt, and the running item keeps its place until one of
  // them is performed. A listener that takes charge must therefore perform the default or the
  // alternate block, or later items stay queued.
  std::weak_ptr<QNCatalogUpdateController> weak = self();
  auto done = [weak] {
    if (auto controller = weak.lock()) controller->finishRunningInstall();
  };
  if (!postInstallHandler()) {
    done();
    return;
  }
  showPostInstall(argument, error, cancelled, done);
}

void QNCatalogUpdateController::finishRunningInstall() {
  if (const auto catalog = this->catalog()) catalog->reloadRepositoriesItems();
  recomputeAvailableItems(true);
  {
    Lock lock(monitor());
    // The completion can arrive while the job batch is still winding down. Starting the next item
    // then would schedule jobs on top of that batch, so the finish is only noted here and
    // installBatchEnded carries it out.
    if (installBatchRunning_) {
      installFinishPending_ = true;
      return;
    }
  }
  consumeInstallQueue(true);
}

// Counterpart of finishRunningInstall; the two may come in either order. If the batch ends first,
// no finish is pending and finishRunningInstall consumes the queue itself. If the finish came
// first, the flag is taken and cleared under the same lock, so the queue advances once for it.
void QNCatalogUpdateController::installBatchEnded() {
  bool finishPending;
  {
    Lock lock(monitor());
    installBatchRunning_ = false;
    finishPending = std::exchange(installFinishPending_, false);
  }
  if (finishPending) consumeInstallQueue(true);
}

void QNCatalogUpdateController::showPostInstall(const Value& argument,
                                                const std::optional<Error>& error, bool cancelled,
                                                std::function<void()> done) {
  if (error) {
    platform::log(platform::format("Installation failed: %@", error->localizedDescription()));
  }
  const Value info = preparePostInstallWithArgument(argument, error, cancelled, std::move(done));
  const PostInstallHandler listener = postInstallHandler();
  // True means the listener took over the prompt and will perform a block itself. Without a
  // listener, or when it returns false, the default block is performed right here, so the
  // post-install work, the finalizing and done still happen.
  const bool takenCharge = listener && listener(*this, argument, error, cancelled, info);
  if (takenCharge) return;
  if (const auto block = blockOf(info[kQNCatalogPostInstallInfoDefaultPostInstallBlock])) {
    block->perform();
  }
}

// ---- Installing

bool QNCatalogUpdateController::startDownloadAndInstallationOfItems(const Items& items,
                                                                    InstallProgressHandler progress,
                                                                    CompletionHandler completion,
                                                                    bool postInstall) {
  notifyCompletionHandler(nullptr, true, kQNCatalogUpdateTaskDownloadAndInstall,
                          kQNCatalogUpdateTaskEventStarted, Value(), std::nullopt, false);
  std::weak_ptr<QNCatalogUpdateController> weak = self();
  QNCatalog::InstallCompletion graphCompletion;
  // Exactly one of two callbacks reports the end of a scheduled batch: this graph completion when
  // postInstall is set, otherwise the callback handed to scheduleJobs. The graph completion stays
  // empty in the second case.
  if (postInstall) {
    // Called on the job thread once the graph gathered the post-install work.
    graphCompletion = [weak, completion](QNCatalog&, const Value& argument,
                                         const std::optional<Error>& error, bool cancelled) {
      const auto controller = weak.lock();
      if (!controller) return;
      // With a completion, as the install queue passes, the gathered argument is handed on and the
      // prompt is left to the receiver. Without one, the prompt is shown from here.
      if (completion) {
        controller->notifyCompletionHandler(
            completion, true, kQNCatalogUpdateTaskDownloadAndInstall,
            kQNCatalogUpdateTaskEventFinished, argument, error, cancelled);
        return;
      }
      // The prompt is moved off the job thread. The queued work holds the controller strongly, so
      // it cannot vanish between this point and the listener call.
      controller->enqueue([weak, controller, argument, error, cancelled] {
        if (!controller->postInstallHandler()) {
          controller->notifyCompletionHandler(nullptr, true, kQNCatalogUpdateTaskDownloadAndInstall,
                                              kQNCatalogUpdateTaskEventFinished, argument, error,
                                              cancelled);
          return;
        }
        // The finished event waits until a block of the prompt is performed. It carries no
        // argument or error, because the outcome has already gone to showPostInstall. The
        // reference is weak since the listener may keep the blocks for a long time.
        controller->showPostInstall(argument, error, cancelled, [weak] {
          if (const auto self = weak.lock()) {
            self->notifyCompletionHandler(nullptr, true, kQNCatalogUpdateTaskDownloadAndInstall,
                                          kQNCatalogUpdateTaskEventFinished, Value(), std::nullopt,
                                          false);
          }
        });
      });
    };
  }
  const std::shared_ptr<QNCatalog> catalog = this->catalog();
  const QNCatalog::Jobs jobs =
      catalog->generateJobsForItems(items, true, true, std::move(progress), graphCompletion);
  // Nothing to do counts as success: the finished event is sent at once and true is returned. The
  // batch flag is still unset, so a queued item can give way to the next without waiting for
  // installBatchEnded.
  if (jobs.empty()) {
    notifyCompletionHandler(std::move(completion), true, kQNCatalogUpdateTaskDownloadAndInstall,
                            kQNCatalogUpdateTaskEventFinished, Value(), std::nullopt, false);
    return true;
  }
  {
    Lock lock(monitor());
    // Set before scheduling, since the batch could end on another thread before scheduleJobs
    // returns; setting it afterwards could undo the reset and block the queue.
    installBatchRunning_ = true;
  }
  const bool scheduled = catalog->scheduleJobs(
      jobs,
      [weak, completion, postInstall](const std::shared_ptr<platform::Operation>& finish,
                                      const QNCatalog::Jobs& batch) {
        const auto controller = weak.lock();
        if (!controller) return;
        // Queued whichever callback reports, because a finish noted by finishRunningInstall waits
        // for it.
        controller->enqueue([controller] { controller->installBatchEnded(); });
        // With the graph's completion, that one reports.
        if (postInstall) return;
        auto [error, cancelled] = outcomeOf(*finish, batch);
        controller->notifyCompletionHandler(
            completion, true, kQNCatalogUpdateTaskDownloadAndInstall,
            kQNCatalogUpdateTaskEventFinished, jobsValue(batch), error, cancelled);
      },
      true);
  // A refused batch must not count as running, or finishRunningInstall would wait for an end that
  // is not coming. The flag is cleared before the completion hears of the busy error, so the queue
  // can go on to its next item.
  if (!scheduled) {
    {
      Lock lock(monitor());
      installBatchRunning_ = false;
    }
    notifyCompletionHandler(std::move(completion), true, kQNCatalogUpdateTaskDownloadAndInstall,
                            kQNCatalogUpdateTaskEventFinished, Value(),
                            Error(kQNCatalogErrorDomain, kQNCatalogErrorBusy), false);
  }
  return scheduled;
}

// ---- The prompt

Value QNCatalogUpdateController::preparePostInstallWithArgument(const Value& argument,
                                                                const std::optional<Error>& error,
                                                                bool cancelled,
                                                                std::function<void()> done) {
  // Read before the outcome is looked at, so the finalizing block runs after a failed or cancelled
  // installation too, provided the argument holds one.
  const auto finalize = blockOf(argument[kQNCatalogCompletionFinalizeBlockKey]);
  Value info{platform::Dictionary()};
  std::shared_ptr<QNCatalogCompletionBlock> postInstall;
  // An error takes precedence over cancellation. In both cases postInstall stays null, so the
  // default block only finalizes and calls done, and "OK" is the single choice offered.
  if (error) {
    setText(info, kQNCatalogPostInstallInfoTitle, "Installation failed");
    info.set(kQNCatalogPostInstallInfoAdditionalInfo,
             platform::format(localize("An error occured during installation: %@"),
                              error->localizedDescription()));
    setText(info, kQNCatalogPostInstallInfoDefaultChoice, "OK");
  } else if (cancelled) {
    setText(info, kQNCatalogPostInstallInfoTitle, "Installation canceled");
    setText(info, kQNCatalogPostInstallInfoAdditionalInfo,
            "The installation did not complete because it was canceled.");
    setText(info, kQNCatalogPostInstallInfoDefaultChoice, "OK");
  } else if (argument) {
    const PromptTexts texts =
        promptForFlags(argument[kQNCatalogCompletionPostInstallFlagMaskKey].integerValue());
    setText(info, kQNCatalogPostInstallInfoTitle, texts.title);
    setText(info, kQNCatalogPostInstallInfoAdditionalInfo, texts.message);
    setText(info, kQNCatalogPostInstallInfoDefaultChoice, texts.defaultChoice);
    // "Cancel" is offered only when a flag produced a prompt. For the quit flag the choices are
    // "Quit and install" and "Cancel"; without a flag there are none.
    if (texts.title) setText(info, kQNCatalogPostInstallInfoAlternateChoice, "Cancel");
    postInstall = blockOf(argument[kQNCatalogCompletionPostInstallBlockKey]);
  }
  if (postInstall) info.set(kQNCatalogPostInstallInfoDefaultPostInstallBlock, Value(postInstall));
  // With nothing to run afterwards, the bare post-install block stored above is enough and no
  // alternate block is needed.
  if (!done && !finalize) return info;

  // Replaces the bare block with one that runs the post-install work, then finalizes, then calls
  // done. A failure is logged and returned to whoever performs the block, but it does not stop the
  // last two steps, so a queue waiting on done still moves on.
  info.set(
      kQNCatalogPostInstallInfoDefaultPostInstallBlock,
      Value(std::make_shared<QNCatalogCompletionBlock>([postInstall, finalize, done] {
        std::optional<Error> failure;
        if (postInstall) failure = postInstall->perform();
        if (failure) {
          platform::log(platform::format("Post installation failed: %@", failure->description()));
        }
        if (finalize) finalize->perform();
        if (done) done();
        return failure;
      })));
  // Declining skips the post-install work but still finalizes and calls done. It returns no error,
  // since turning the prompt down is not a failure.
  info.set(kQNCatalogPostInstallInfoAlternatePostInstallBlock,
           Value(std::make_shared<QNCatalogCompletionBlock>([finalize, done] {
             if (finalize) finalize->perform();
             if (done) done();
             return std::optional<Error>();
           })));
  return info;
}

// ---- Launch and relaunch

std::optional<platform::RunningApplication> QNCatalogUpdateController::launchItem(
    const std::shared_ptr<QNCatalogItem>& item) {
  if (!item) return std::nullopt;
  // What gets launched is the matching local item, not the item passed in. With no match, or a
  // match without a location, the result is empty.
  const auto local = item->correspondingLocalItemFromCatalog(catalog(), true);
  const std::optional<platform::URL> location = local ? local->itemLocation() : std::nullopt;
  if (!location) return std::nullopt;
  return platform::Workspace::launchApplicationAtPath(location->path(), platform::LaunchOptions{});
}

void QNCatalogUpdateController::relaunchApplication() {
  const std::shared_ptr<QNCatalogScript> script = QNCatalogScript::oneLineScript();
  // The process cannot start itself again after it has quit, so the steps are recorded here and
  // handed to the helper to run. Without a script, or if recording does not begin, the application
  // simply keeps running.
  if (!script || !script->beginRecording()) return;
  std::optional<platform::URL> application;
  if (const auto main = platform::Bundle::mainBundle()) {
    application = platform::URL::fileURLWithPath(main->bundlePath().string());
  }
  // The wait has to come before the launch, so that the new instance starts only after this
  // process has gone. The process id is taken now because the steps run outside this process.
  script->waitForQuitOfApplicationWithPID(::getpid());
  script->launchApplicationAtURL(application);
  const QNCatalogScriptSteps steps = script->endRecording();
  std::optional<Error> error;
  // Termination follows only when the helper accepted the script; otherwise the application would
  // quit with nothing left to bring it back.
  if (!QNCatalogHelperAccess::executeAsyncScript(steps, &error)) {
    platform::log(
        platform::format("Relaunch not started: %@", error ? error->description() : std::string()));
    return;
  }
  // Posted to the main queue because the application object belongs to the main thread; the caller
  // also gets to return before the application terminates.
  platform::DispatchQueue::main()->async(
      [] { platform::Application::sharedApplication()->terminate(nullptr); });
}

std::shared_ptr<QNCatalogItem> QNCatalogUpdateController::runningInstallItem() const {
  Lock lock(monitor());
  return runningInstallItem_;
}

// Returns a copy taken under the lock. The running item is not in it, since consumeInstallQueue
// removes an item from the queue as it starts.
QNCatalogUpdateController::Items QNCatalogUpdateController::installItemsQueue() const {
  Lock lock(monitor());
  return installItemsQueue_;
}
