// The application object: one per process, with a delegate, termination and
// the dispatch of action messages along the responder chain. It is the sender
// of the process's did-become-active, did-resign-active and did-hide
// notifications (the simulated host posts them for it).
//
// It keeps the event queue of the program's windows. Nobody sits at the
// simulated desktop, so the queue is fed by whoever posts events (tests,
// through platform/testing/EventDriver.h); each posted event is dispatched
// to its window by a later pass of the main run loop in the default mode,
// unless a modal tracking loop takes it first with nextEventMatchingMask.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/UIEvent.h"

namespace platform {

class RunLoopSource;
class Window;

class Application : public Object {
 public:
  Application();

  static const std::shared_ptr<Class>& runtimeClass();
  static std::shared_ptr<Application> sharedApplication();

  // Not retained.
  std::shared_ptr<ApplicationDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<ApplicationDelegate>& delegate);

  // The end of launching: tells the delegate (when it answers), then posts
  // kApplicationDidFinishLaunchingNotification. Once; later calls do nothing.
  void finishLaunching();
  // The program's event loop: finishes launching, then runs the main run
  // loop in the default mode until the application terminates.
  void run();

  // Asks the delegate (when it answers), then tells it and posts
  // kApplicationWillTerminateNotification, then ends the process
  // (exitProcess: other threads may still be at work), or, when exiting is
  // turned off, only records that the application terminated.
  void terminate(const std::shared_ptr<Object>& sender);
  bool exitsOnTerminate() const;
  void setExitsOnTerminate(bool exits);
  bool isTerminated() const;

  // Brings the process to the front of the host's processes (the flag is
  // kept for the platform's contract: ours always comes forward).
  void activateIgnoringOtherApps(bool ignoringOtherApps);

  // The object that takes `action`: the target when it answers the action;
  // with no target, the first of the responder chain (the key window's
  // responders, then the application, then its delegate) that answers it.
  // Null when nothing answers.
  std::shared_ptr<Object> targetForAction(std::string_view action,
                                          const std::shared_ptr<Object>& target = nullptr);
  // Sends `action` with the sender as its only argument to the object
  // targetForAction finds; false when nothing answers.
  bool sendAction(std::string_view action, const std::shared_ptr<Object>& target,
                  const std::shared_ptr<Object>& sender);

  // Shows the application's about window (name, version and copyright from
  // the main bundle) and makes it key.
  void orderFrontStandardAboutPanel(const std::shared_ptr<Object>& sender);
  // The about window once shown.
  std::shared_ptr<Window> aboutPanel() const;

  // --- Events --------------------------------------------------------------
  // Queues the event (at the front with `atStart`) and asks the main run
  // loop for a dispatch pass.
  void postEvent(const UIEvent& event, bool atStart);
  // The first queued event that matches the mask (taken off the queue with
  // `dequeue`). While none is queued the main run loop runs in `mode` until
  // `untilDate` (wall time) or until an event is posted; with the virtual
  // clock, when nothing is left that could post one (no pending deadline,
  // no pending work), the answer is none at once instead of a jump of the
  // clock to the limit.
  std::optional<UIEvent> nextEventMatchingMask(UIEventMask mask, AbsoluteTime untilDate,
                                               std::string_view mode, bool dequeue);
  void discardEventsMatchingMask(UIEventMask mask);
  std::size_t queuedEventCount() const;
  // Dispatches one event: to its window (by window number), or, for key
  // events without one, to the key window.
  void sendEvent(const UIEvent& event);
  // The event being dispatched; none outside a dispatch.
  std::optional<UIEvent> currentEvent() const;

  // --- Local event monitors ----------------------------------------------------
  // Each monitor sees the events of its mask that sendEvent dispatches,
  // before their window, in the order the monitors were added; it answers
  // the event to dispatch on or none to swallow it. Main thread only.
  using LocalEventMonitor = std::function<std::optional<UIEvent>(const UIEvent& event)>;
  std::uint64_t addLocalMonitorForEventsMatchingMask(UIEventMask mask, LocalEventMonitor monitor);
  void removeMonitor(std::uint64_t token);

  // --- Sheets that end in a callback -----------------------------------------
  // Attaches the sheet to the window and shows it; endSheet hands the return
  // code to `didEnd` and detaches the sheet, which stays on screen until
  // its owner orders it out.
  void beginSheet(const std::shared_ptr<Window>& sheet, const std::shared_ptr<Window>& window,
                  std::function<void(std::int64_t returnCode)> didEnd);
  void endSheet(const std::shared_ptr<Window>& sheet, std::int64_t returnCode);

  // Test-only.

  // Replaces the shared application with a fresh one (between tests).
  static void resetForTesting();

 private:
  void dispatchOneQueuedEvent();
  // The event after the local monitors of its type; none when one swallowed it.
  std::optional<UIEvent> passLocalMonitors(const UIEvent& given);

  mutable std::mutex mutex_;
  std::weak_ptr<ApplicationDelegate> delegate_;
  bool exitsOnTerminate_ = true;
  bool terminated_ = false;
  bool finishedLaunching_ = false;
  // While run() runs: signalled by terminate() so the loop returns and sees
  // it, and keeps the default mode from running empty.
  std::shared_ptr<RunLoopSource> terminationSource_;
  std::shared_ptr<Window> aboutPanel_;  // main thread
  std::deque<UIEvent> eventQueue_;
  std::vector<UIEvent> currentEvents_;  // innermost last (sendEvent nests)
  std::map<const Window*, std::function<void(std::int64_t)>> sheetHandlers_;
  struct MonitorEntry {
    std::uint64_t token;
    UIEventMask mask;
    LocalEventMonitor monitor;
  };
  std::vector<MonitorEntry> monitors_;  // main thread
  std::uint64_t nextMonitorToken_ = 1;
};

}  // namespace platform
