/*
 * Ties the program's lifecycle, event queue and action dispatch to the main run loop. A posted
 * event waits in the queue until a run loop pass dispatches it or a nested loop takes it with
 * nextEventMatchingMask; dispatch goes through the local monitors and then to a window. The state
 * behind mutex_ is read or changed in short locked blocks, and delegates, windows, sheet handlers
 * and notifications are called outside them, because they may call back into the application and
 * the mutex is not recursive.
 */
#include "platform/ui/Application.h"

#include <vector>

#include "platform/core/ClassBuilder.h"
#include "platform/core/Messaging.h"
#include "platform/host/ProcessWorld.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/ProcessExit.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"
#include "platform/ui/BundleImages.h"
#include "platform/ui/StatusBarButton.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// A function-local static is built on first use, so the shared application can be asked for even
// while other files' statics are being initialized.
std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<Application>& sharedSlot() {
  static std::shared_ptr<Application> application;
  return application;
}

}  // namespace

Application::Application() {
  runtimeClass();
  // Also here: a program linked from static archives may leave out the
  // library's own installation when nothing else of its file is used.
  installBundleImageResolver();
}

const std::shared_ptr<Class>& Application::runtimeClass() {
  // The initializer runs once even when threads meet here, so the class is built and committed a
  // single time.
  static const std::shared_ptr<Class> cls =
      ClassBuilder<Application>("Application", Class::root())
          .method("terminate", "v@:@",
                  [](Application& self, const std::vector<Value>& arguments) {
                    // A message without arguments terminates with a null sender.
                    self.terminate(arguments.empty() ? nullptr : arguments[0].asObject());
                    return Value();
                  })
          .commit();
  return cls;
}

std::shared_ptr<Application> Application::sharedApplication() {
  std::shared_ptr<Application> made;
  {
    std::lock_guard<std::mutex> lock(sharedMutex());
    auto& slot = sharedSlot();
    if (slot) return slot;
    // Only the call that fills the slot goes on to the set-up below. That set-up runs after the
    // lock is released, so it may itself ask for the shared application without deadlocking.
    slot = made = std::make_shared<Application>();
  }
  // The program's own activation and hiding notifications come from it.
  ProcessWorld::setApplicationObject(made);
  // Classes that frameworks look up by name exist from the start.
  StatusBarButtonCell::runtimeClass();
  return made;
}

void Application::resetForTesting() {
  std::shared_ptr<Application> old;
  {
    std::lock_guard<std::mutex> lock(sharedMutex());
    // The swap carries the old application out of the locked block: if this was its last
    // reference, its destructor runs with the mutex free. The next sharedApplication call makes a
    // new one.
    old.swap(sharedSlot());
  }
}

std::shared_ptr<ApplicationDelegate> Application::delegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Null when no delegate was set or it is gone; otherwise the strong reference keeps it alive
  // while the caller uses it.
  return delegate_.lock();
}

void Application::setDelegate(const std::shared_ptr<ApplicationDelegate>& delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = delegate;
}

void Application::finishLaunching() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finishedLaunching_) return;
    // Set before anyone is told, so a call made from the delegate or from another thread returns
    // at once instead of announcing the launch twice.
    finishedLaunching_ = true;
  }
  std::shared_ptr<ApplicationDelegate> listener = delegate();
  if (listener &&
      listener->respondsToApplicationOperation(ApplicationDelegateOperation::DidFinishLaunching)) {
    listener->applicationDidFinishLaunching(*this);
  }
  NotificationCenter::defaultCenter().post(kApplicationDidFinishLaunchingNotification,
                                           weak_from_this().lock());
}

void Application::run() {
  finishLaunching();
  RunLoop& loop = RunLoop::main();
  // Sleeps until there is work: no periodic wake-up costs an idle program
  // processor time.
  auto source = RunLoopSource::create([] {});
  loop.addSource(source, kRunLoopDefaultMode);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // terminate sets its flag and reads this source under one lock. A call before this point is
    // therefore seen by the loop's first check, and a later one finds a source to signal.
    terminationSource_ = source;
  }
  while (!isTerminated()) loop.runInMode(kRunLoopDefaultMode, kDistantFuture, true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    terminationSource_.reset();
  }
  source->invalidate();
}

void Application::terminate(const std::shared_ptr<Object>& sender) {
  (void)sender;
  std::shared_ptr<ApplicationDelegate> listener = delegate();
  // Cancel returns before anything is announced or recorded, so the program simply goes on and
  // terminate may be called again. A delegate that does not answer the question counts as
  // agreeing.
  if (listener &&
      listener->respondsToApplicationOperation(ApplicationDelegateOperation::ShouldTerminate) &&
      listener->applicationShouldTerminate(*this) == ApplicationTerminateReply::Cancel) {
    return;
  }
  if (listener &&
      listener->respondsToApplicationOperation(ApplicationDelegateOperation::WillTerminate)) {
    listener->applicationWillTerminate(*this);
  }
  NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification,
                                           weak_from_this().lock());
  bool exits;
  std::shared_ptr<RunLoopSource> source;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_ = true;
    exits = exitsOnTerminate_;
    source = terminationSource_;
  }
  // Signalled after the flag is set, so the woken loop finds isTerminated true and run returns.
  // The source is null when run is not in its loop.
  if (source) source->signal();
  if (exits) exitProcess(0);
}

bool Application::exitsOnTerminate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return exitsOnTerminate_;
}

void Application::setExitsOnTerminate(bool exits) {
  std::lock_guard<std::mutex> lock(mutex_);
  exitsOnTerminate_ = exits;
}

bool Application::isTerminated() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return terminated_;
}

void Application::activateIgnoringOtherApps(bool) {
  ProcessWorld::setFrontProcess(ProcessWorld::currentProcess());
}

std::shared_ptr<Object> Application::targetForAction(std::string_view action,
                                                     const std::shared_ptr<Object>& target) {
  if (action.empty()) return nullptr;
  // An explicit target is not replaced by the responder chain: when it does not answer, the result
  // is null even if another object would.
  if (target) return respondsToSelector(*target, action) ? target : nullptr;
  // The key window's first responder and its next responders, then the
  // application and its delegate.
  if (auto key = Window::keyWindow()) {
    for (auto responder = key->firstResponder(); responder;
         responder = responder->nextResponder()) {
      if (respondsToSelector(*responder, action)) return responder;
    }
  }
  if (respondsToSelector(*this, action)) return weak_from_this().lock();
  // A delegate need not be an Object; the cast gives null for one that cannot receive messages,
  // and it is passed over.
  if (auto listener = std::dynamic_pointer_cast<Object>(delegate())) {
    if (respondsToSelector(*listener, action)) return listener;
  }
  return nullptr;
}

bool Application::sendAction(std::string_view action, const std::shared_ptr<Object>& target,
                             const std::shared_ptr<Object>& sender) {
  std::shared_ptr<Object> receiver = targetForAction(action, target);
  if (!receiver) return false;
  // The action's own result is dropped; true only says that a receiver was found.
  sendMessage(*receiver, action, {Value(sender)});
  return true;
}

void Application::postEvent(const UIEvent& event, bool atStart) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (atStart) {
      eventQueue_.push_front(event);
    } else {
      eventQueue_.push_back(event);
    }
  }
  std::weak_ptr<Application> weakSelf = std::static_pointer_cast<Application>(shared_from_this());
  RunLoop& loop = RunLoop::main();
  // The block carries no event, it only asks for one dispatch. The weak reference keeps a waiting
  // block from holding the application alive.
  loop.performBlock(
      [weakSelf] {
        if (auto self = weakSelf.lock()) self->dispatchOneQueuedEvent();
      },
      {std::string(kRunLoopDefaultMode), std::string(kModalPanelRunLoopMode)});
  // Wakes a modal loop waiting in any common mode for its next event.
  loop.performBlock([] {});
}

// Takes whatever is at the front when the pass runs. With A and B posted and then C at the start,
// three passes dispatch C, A, B. A pass whose event was already taken or discarded may find the
// queue empty and does nothing.
void Application::dispatchOneQueuedEvent() {
  std::optional<UIEvent> event;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (eventQueue_.empty()) return;
    event = eventQueue_.front();
    eventQueue_.pop_front();
  }
  sendEvent(*event);
}

std::optional<UIEvent> Application::nextEventMatchingMask(UIEventMask mask, AbsoluteTime untilDate,
                                                          std::string_view mode, bool dequeue) {
  // Each round scans the queue before it lets the run loop work, so an event posted by that work
  // is found in the next round. With a limit already past, this is a single look at the queue.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = eventQueue_.begin(); it != eventQueue_.end(); ++it) {
        if ((mask & uiEventMaskFromType(it->type())) == 0) continue;
        // Copied before the erase, which invalidates the iterator. Events that do not match keep
        // their place in the queue.
        UIEvent found = *it;
        if (dequeue) eventQueue_.erase(it);
        return found;
      }
    }
    const AbsoluteTime now = Clock::now();
    // Other threads only get the look at the queue, since the main run loop must not be driven
    // from them.
    if (now >= untilDate || !isMainThread()) return std::nullopt;
    RunLoop& loop = RunLoop::main();
    if (!Clock::isVirtual()) {
      loop.runModeBeforeDate(mode, untilDate);
      continue;
    }
    // Work that is ready may have posted an event, so the queue is scanned again before the
    // virtual clock moves.
    if (loop.runPendingWork(mode)) continue;
    // Only a deadline still to come can post an event now.
    const auto deadline = Clock::nextDeadline();
    const TimeInterval awake = Clock::awakeTime();
    // A deadline already due would leave no time to wait, and the loop could go round without the
    // clock moving.
    if (!deadline || *deadline <= awake) return std::nullopt;
    // Turns the deadline from awake time into wall time: with now 1000, awake 50 and a deadline at
    // 53, the wait ends at 1003, or at untilDate if that is sooner.
    loop.runModeBeforeDate(mode, std::min(untilDate, now + (*deadline - awake)));
  }
}

void Application::discardEventsMatchingMask(UIEventMask mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(eventQueue_, [mask](const UIEvent& event) {
    return (mask & uiEventMaskFromType(event.type())) != 0;
  });
}

std::size_t Application::queuedEventCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return eventQueue_.size();
}

std::uint64_t Application::addLocalMonitorForEventsMatchingMask(UIEventMask mask,
                                                                LocalEventMonitor monitor) {
  // Tokens count up from 1, so one that was removed is not handed out again and removing it twice
  // does nothing.
  const std::uint64_t token = nextMonitorToken_++;
  monitors_.push_back({token, mask, std::move(monitor)});
  return token;
}

void Application::removeMonitor(std::uint64_t token) {
  std::erase_if(monitors_, [token](const MonitorEntry& entry) { return entry.token == token; });
}

std::optional<UIEvent> Application::passLocalMonitors(const UIEvent& given) {
  std::optional<UIEvent> event = given;
  // A copy: a monitor may add or remove monitors.
  const auto monitors = monitors_;
  // As the copy is walked, a monitor removed during this pass still gets its turn, and one added
  // waits for the next event.
  for (const auto& entry : monitors) {
    // Tested against the event as the previous monitor left it, so a monitor that changes the type
    // also changes which later ones see it.
    if (!(entry.mask & uiEventMaskFromType(event->type()))) continue;
    event = entry.monitor(*event);
    if (!event) return std::nullopt;
  }
  return event;
}

void Application::sendEvent(const UIEvent& given) {
  // Without monitors (the usual case) the event goes on as given, uncopied.
  std::optional<UIEvent> monitored;
  if (!monitors_.empty()) {
    monitored = passLocalMonitors(given);
    if (!monitored) return;
  }
  const UIEvent& event = monitored ? *monitored : given;
  std::shared_ptr<Window> window = event.window();
  const UIEventType type = event.type();
  if (!window && (type == kUIEventTypeKeyDown || type == kUIEventTypeKeyUp ||
                  type == kUIEventTypeFlagsChanged)) {
    window = Window::keyWindow();
  }
  // Events that still have no window end here, after the monitors have seen them.
  if (!window) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Pushed only now, so while monitors run currentEvent still answers the outer event, if there
    // is one.
    currentEvents_.push_back(event);
  }
  window->sendEvent(event);
  std::lock_guard<std::mutex> lock(mutex_);
  currentEvents_.pop_back();
}

std::optional<UIEvent> Application::currentEvent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (currentEvents_.empty()) return std::nullopt;
  return currentEvents_.back();
}

void Application::beginSheet(const std::shared_ptr<Window>& sheet,
                             const std::shared_ptr<Window>& window,
                             std::function<void(std::int64_t)> didEnd) {
  if (!sheet || !window) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before the sheet is attached, so an endSheet made while it is being shown finds the
    // entry. An empty didEnd is stored too, because endSheet detaches only sheets that have an
    // entry; beginning the same sheet again drops the earlier handler uncalled.
    sheetHandlers_[sheet.get()] = std::move(didEnd);
  }
  window->attachSheet(sheet);
  sheet->orderFront();
}

void Application::endSheet(const std::shared_ptr<Window>& sheet, std::int64_t returnCode) {
  if (!sheet) return;
  std::function<void(std::int64_t)> didEnd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sheetHandlers_.find(sheet.get());
    // A sheet not begun here, or already ended, is left alone, so a handler runs at most once for
    // each beginSheet.
    if (it == sheetHandlers_.end()) return;
    didEnd = std::move(it->second);
    sheetHandlers_.erase(it);
  }
  if (auto parent = sheet->sheetParent()) parent->detachSheet(sheet);
  // Called last, with the entry gone and the sheet detached, so the handler may begin the same
  // sheet again.
  if (didEnd) didEnd(returnCode);
}

}  // namespace platform
