/*
 * Tests a simulated table of running applications: launching, activating, hiding, quitting and
 * signalling them, and the announcements this causes. A launch or front switch changes the table
 * at once but queues its announcements, which reach workspace notifications and application event
 * handlers when the main loop runs. Tests therefore drain the queue before reading what was heard,
 * or before starting to listen when earlier launches should not count. Settings such as quit
 * responses and event failures are kept per bundle identifier, and requests are recorded as
 * actions that can be read back.
 */
#include "platform/host/ProcessWorld.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "platform/host/ApplicationEventTarget.h"
#include "platform/host/MissionControlModes.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/testing/ApplicationDescriptions.h"
#include "platform/testing/RunLoopPump.h"

namespace {

using platform::ApplicationDescription;
using platform::ApplicationEvent;
using platform::ApplicationEventTarget;
using platform::NotificationCenter;
using platform::ProcessWorld;
using platform::ProcessWorldAction;
using platform::RunningApplication;
using platform::testing::applicationDescription;
using platform::testing::drainMainQueue;

// Every announcement of both routes, in arrival order, as "route:name:pid".
class AnnouncementLog {
 public:
  // Registers on both routes and writes to one shared list, so the relative order of a
  // notification and its matching event can be compared.
  AnnouncementLog() {
    auto& workspace = NotificationCenter::workspaceCenter();
    tokens_.push_back(workspace.addObserver("", nullptr, [this](const platform::Notification& n) {
      entries.push_back(
          "note:" + n.name + ":" +
          std::to_string(n.userInfo["NSApplicationProcessIdentifier"].integerValue()));
    }));
    handler_ = ApplicationEventTarget::installHandler(
        {{platform::kEventClassApplication, platform::kEventAppLaunched},
         {platform::kEventClassApplication, platform::kEventAppTerminated},
         {platform::kEventClassApplication, platform::kEventAppFrontSwitched}},
        [this](const ApplicationEvent& e) {
          std::int32_t pid = 0;
          e.processParameter(platform::kTypeKernelProcessID, &pid, sizeof pid);
          entries.push_back("event:" + std::to_string(e.kind) + ":" + std::to_string(pid));
          // Answering not handled lets the event travel on to handlers installed earlier, so the
          // log listens without swallowing anything.
          return platform::kEventNotHandledErr;
        });
  }
  // Both callbacks capture this object, so they have to be removed before it goes away; a later
  // announcement would otherwise write into a destroyed list.
  ~AnnouncementLog() {
    for (auto t : tokens_) NotificationCenter::workspaceCenter().removeObserver(t);
    ApplicationEventTarget::removeHandler(handler_);
  }
  std::vector<std::string> entries;

 private:
  std::vector<NotificationCenter::ObserverToken> tokens_;
  ApplicationEventTarget::HandlerToken handler_ = 0;
};

TEST(ProcessWorld, StartsWithTheRunningProgramOnly) {
  const auto apps = ProcessWorld::runningApplications();
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].processSerialNumber, ProcessWorld::currentProcess());
  EXPECT_EQ(apps[0].processIdentifier, static_cast<std::int32_t>(::getpid()));
  EXPECT_EQ(ProcessWorld::processForProcessIdentifier(::getpid()), ProcessWorld::currentProcess());
  // The program itself is listed from the start but isn't in front; until something is activated
  // there is no front process.
  EXPECT_FALSE(ProcessWorld::frontProcess());
}

TEST(ProcessWorld, StandardProcessesRunWithTheFinderInFront) {
  ProcessWorld::startStandardProcesses("/host");
  std::vector<std::string> identifiers;
  for (const auto& a : ProcessWorld::runningApplications())
    identifiers.push_back(a.description.bundleIdentifier);
  EXPECT_EQ(identifiers, (std::vector<std::string>{"", "com.apple.dock", "com.apple.finder",
                                                   "com.apple.notificationcenterui"}));
  const auto front = ProcessWorld::application(*ProcessWorld::frontProcess());
  EXPECT_EQ(front->description.bundleIdentifier, "com.apple.finder");
  // The lookup ignores case: the identifier is listed in lower case and found in upper case.
  const auto center =
      ProcessWorld::applicationsWithBundleIdentifier("COM.APPLE.NOTIFICATIONCENTERUI");
  ASSERT_EQ(center.size(), 1u);
  // The path begins with the root that was passed when the standard processes were started.
  EXPECT_EQ(center[0].description.bundlePath,
            "/host/System/Library/CoreServices/NotificationCenter.app");
  EXPECT_EQ(ProcessWorld::processName(center[0].processSerialNumber), "Notification Center");
  EXPECT_FALSE(ProcessWorld::actionsForTesting().empty());
}

// Launchers ask the Dock to toggle their mode and are gone at once; the front
// application and the announcements are untouched.
TEST(ProcessWorld, LaunchersToggleTheirModeAndDoNotStay) {
  using platform::MissionControlMode;
  using platform::MissionControlModes;
  ProcessWorld::startStandardProcesses("/host");
  const auto front = ProcessWorld::frontProcess();
  const auto before = ProcessWorld::runningApplications();
  // The log begins after the standard processes are up and is still empty after the drain at the
  // end, so starting them leaves no announcements queued either.
  AnnouncementLog log;
  struct Case {
    const char* identifier;
    MissionControlMode mode;
  };
  for (const Case& c : {Case{"com.apple.exposelauncher", MissionControlMode::MissionControl},
                        Case{"com.apple.launchpad.launcher", MissionControlMode::Launchpad}}) {
    // Cleared for each launcher, so the four kinds checked below come from its two launches alone.
    ProcessWorld::clearActionsForTesting();
    ProcessWorld::launchApplication(applicationDescription(c.identifier, "Launcher"));
    EXPECT_TRUE(MissionControlModes::isShown(c.mode)) << c.identifier;
    // The launcher has already ended, so this is a new launch and not the activation of a running
    // application. It toggles the mode off again.
    ProcessWorld::launchApplication(applicationDescription(c.identifier, "Launcher"));
    EXPECT_FALSE(MissionControlModes::isShown(c.mode)) << c.identifier;
    std::vector<ProcessWorldAction::Kind> kinds;
    for (const auto& action : ProcessWorld::actionsForTesting()) kinds.push_back(action.kind);
    using Kind = ProcessWorldAction::Kind;
    EXPECT_EQ(kinds,
              (std::vector<Kind>{Kind::Launch, Kind::Terminate, Kind::Launch, Kind::Terminate}));
  }
  drainMainQueue();
  EXPECT_TRUE(log.entries.empty());
  EXPECT_EQ(ProcessWorld::frontProcess(), front);
  EXPECT_EQ(ProcessWorld::runningApplications().size(), before.size());
}

TEST(ProcessWorld, ProcessManagerWalkAndInformation) {
  const RunningApplication a =
      ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
  // B starts without being activated, so A remains in front although B was launched later.
  const RunningApplication b = ProcessWorld::launchApplication(
      applicationDescription("com.example.b", "B"), {.activate = false});
  std::vector<platform::ProcessSerialNumber> walk;
  // The walk starts from kNoProcess, hands each result back in to get the next, and ends when no
  // value is returned. It gives the running program first, then the applications in launch order.
  for (auto psn = ProcessWorld::nextProcess(platform::kNoProcess); psn;
       psn = ProcessWorld::nextProcess(*psn))
    walk.push_back(*psn);
  EXPECT_EQ(walk, (std::vector{ProcessWorld::currentProcess(), a.processSerialNumber,
                               b.processSerialNumber}));
  EXPECT_EQ(ProcessWorld::frontProcess(), a.processSerialNumber);

  const platform::Value info = ProcessWorld::processInformation(a.processSerialNumber);
  EXPECT_EQ(info["CFBundleIdentifier"].asString(), "com.example.a");
  // The executable is reported as a full path inside the bundle, not as a bare name.
  EXPECT_EQ(info["CFBundleExecutable"].asString(), "/Applications/A.app/Contents/MacOS/A");
  EXPECT_EQ(info["BundlePath"].asString(), "/Applications/A.app");
  EXPECT_EQ(info["pid"].integerValue(), a.processIdentifier);
  EXPECT_EQ(info["FileType"].asString(), "APPL");
  EXPECT_FALSE(info["LSUIElement"].boolValue());
  // An unknown serial number gives a value that tests false, so callers can check the result
  // before reading keys from it.
  EXPECT_FALSE(ProcessWorld::processInformation({0, 0xdead}));
}

TEST(ProcessWorld, LaunchingARunningApplicationActivatesIt) {
  const RunningApplication a =
      ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
  ProcessWorld::launchApplication(applicationDescription("com.example.b", "B"));
  // The bundle identifier is already running, so no second process is made: the same serial number
  // comes back, the count stays at three (the program, A and B), and A returns to the front.
  const RunningApplication again =
      ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
  EXPECT_EQ(again.processSerialNumber, a.processSerialNumber);
  EXPECT_EQ(ProcessWorld::runningApplications().size(), 3u);
  EXPECT_EQ(ProcessWorld::frontProcess(), a.processSerialNumber);
}

// Launch, front switch and termination reach listeners by both routes, in the
// configured order, on a later pass of the main loop.
TEST(ProcessWorld, AnnouncementsArriveByBothRoutesInTheConfiguredOrder) {
  struct Case {
    platform::AnnouncementOrder order;
    std::vector<std::string> launch;  // P stands for the pid
  };
  // Order is kept within each announcement and not across all of them: both routes hear of the
  // launch before either hears of the activation. Event kind 5 is the launch and 7 the front
  // switch. The last two cases drop one route or both.
  const std::vector<Case> cases = {
      {platform::AnnouncementOrder::NotificationFirst,
       {"note:NSWorkspaceDidLaunchApplicationNotification:P", "event:5:P",
        "note:NSWorkspaceDidActivateApplicationNotification:P", "event:7:P"}},
      {platform::AnnouncementOrder::ApplicationEventFirst,
       {"event:5:P", "note:NSWorkspaceDidLaunchApplicationNotification:P", "event:7:P",
        "note:NSWorkspaceDidActivateApplicationNotification:P"}},
      {platform::AnnouncementOrder::ApplicationEventOnly, {"event:5:P", "event:7:P"}},
      {platform::AnnouncementOrder::None, {}},
  };
  for (const Case& c : cases) {
    // Without a reset, the application from the previous case would still be running and the
    // launch would merely activate it. The order is set afterwards, so the reset can't undo it.
    ProcessWorld::resetForTesting();
    ProcessWorld::setAnnouncementOrder(c.order);
    AnnouncementLog log;
    const RunningApplication a =
        ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
    EXPECT_TRUE(log.entries.empty()) << "announced before the main loop ran";
    drainMainQueue();
    std::vector<std::string> expected;
    // Only the last character, the P, is replaced: with pid 123, "event:5:P" becomes
    // "event:5:123". The loop works on a copy of each string, so the table stays as it is.
    for (std::string e : c.launch)
      expected.push_back(e.replace(e.size() - 1, 1, std::to_string(a.processIdentifier)));
    EXPECT_EQ(log.entries, expected) << static_cast<int>(c.order);
  }
}

TEST(ProcessWorld, QuitEventEndsTheApplicationAfterItsLatencyOrIsIgnored) {
  ProcessWorld::setQuitResponse("com.example.slow", platform::QuitResponse::Terminate, 2.0);
  ProcessWorld::setQuitResponse("com.example.stubborn", platform::QuitResponse::Ignore);
  const auto slow =
      ProcessWorld::launchApplication(applicationDescription("com.example.slow", "Slow"));
  const auto stubborn =
      ProcessWorld::launchApplication(applicationDescription("com.example.stubborn", "Stubborn"));
  // The announcements of both launches are delivered before the log exists, so its first entries
  // belong to the termination.
  drainMainQueue();
  AnnouncementLog log;
  // The status tells that the event was delivered, not that the application will quit; the
  // stubborn one below answers kNoErr as well and keeps running.
  EXPECT_EQ(ProcessWorld::sendAppleEvent(slow.processSerialNumber, platform::kCoreEventClass,
                                         platform::kAEQuitApplication),
            platform::kNoErr);
  EXPECT_EQ(ProcessWorld::sendAppleEvent(stubborn.processSerialNumber, platform::kCoreEventClass,
                                         platform::kAEQuitApplication),
            platform::kNoErr);
  // The two runs bracket the latency of 2.0 seconds: at 1.9 the slow application is still listed,
  // and at 2.1 it is gone.
  platform::testing::runMainFor(1.9);
  EXPECT_TRUE(ProcessWorld::application(slow.processSerialNumber));
  platform::testing::runMainFor(0.2);
  EXPECT_FALSE(ProcessWorld::application(slow.processSerialNumber));
  EXPECT_TRUE(ProcessWorld::application(stubborn.processSerialNumber));
  const std::string pid = std::to_string(slow.processIdentifier);
  ASSERT_GE(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[0], "note:NSWorkspaceDidTerminateApplicationNotification:" + pid);
  EXPECT_EQ(log.entries[1], "event:6:" + pid);
  // Stubborn was launched last and took the front, so it keeps it when the slow application ends.
  EXPECT_EQ(ProcessWorld::frontProcess(), stubborn.processSerialNumber);
}

TEST(ProcessWorld, AppleEventsAnswerTheConfiguredFailureAndAreRecorded) {
  const auto a = ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
  // The failure is set under an upper-case identifier and still applies to com.example.a.
  ProcessWorld::setAppleEventStatus("COM.EXAMPLE.A", platform::kCoreEventClass,
                                    platform::kAEQuitApplication, -1712);
  EXPECT_EQ(ProcessWorld::sendAppleEvent(a.processSerialNumber, platform::kCoreEventClass,
                                         platform::kAEQuitApplication),
            -1712);
  // No process has this serial number, so the call fails, yet the attempt is recorded below with
  // the status -600.
  EXPECT_EQ(ProcessWorld::sendAppleEvent({0, 0xdead}, platform::kCoreEventClass,
                                         platform::kAEReopenApplication),
            platform::kProcNotFound);
  EXPECT_EQ(ProcessWorld::sendAppleEvent(a.processSerialNumber, platform::kCoreEventClass,
                                         platform::kAEReopenApplication),
            platform::kNoErr);
  // Gives a quit that was wrongly accepted time to take effect before the application is looked
  // up.
  platform::testing::runMainFor(1);
  EXPECT_TRUE(ProcessWorld::application(a.processSerialNumber)) << "a refused quit ends nothing";
  std::vector<std::pair<std::uint32_t, std::int32_t>> events;
  // The launch is recorded among the actions too, so only Apple events are picked out before
  // comparing.
  for (const auto& action : ProcessWorld::actionsForTesting())
    if (action.kind == platform::ProcessWorldAction::Kind::AppleEvent)
      events.emplace_back(action.eventID, action.status);
  EXPECT_EQ(events, (std::vector<std::pair<std::uint32_t, std::int32_t>>{
                        {platform::kAEQuitApplication, -1712},
                        {platform::kAEReopenApplication, -600},
                        {platform::kAEReopenApplication, 0}}));
}

TEST(ProcessWorld, SignalsRefuseNonPositivePidsAndKillListedApplications) {
  const auto a = ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
  // This process is known by pid and path alone. It can be signalled and its executable found, but
  // it isn't a running application and has no serial number.
  ProcessWorld::setKernelProcess(4242, "/usr/libexec/agentd");
  struct Case {
    std::int32_t pid;
    int signal;
    int expected;
  };
  // Errors come back directly as errno values. In POSIX kill, zero and negative pids address
  // groups of processes; here they are refused, even the negated pid of a running application.
  // Signal 0 only asks whether the process exists, so 4242 answers 0 and is left running.
  for (const Case& c : std::vector<Case>{{0, SIGKILL, EINVAL},
                                         {-1, SIGKILL, EINVAL},
                                         {-a.processIdentifier, SIGKILL, EINVAL},
                                         {99999, SIGKILL, ESRCH},
                                         {4242, 0, 0}}) {
    EXPECT_EQ(ProcessWorld::sendSignal(c.pid, c.signal), c.expected) << c.pid;
  }
  // The program and A remain, so none of the refused signals ended anything.
  EXPECT_EQ(ProcessWorld::runningApplications().size(), 2u);
  EXPECT_EQ(ProcessWorld::executablePathForProcessIdentifier(4242), "/usr/libexec/agentd");
  EXPECT_FALSE(ProcessWorld::processForProcessIdentifier(4242));
  // The kill takes effect within the call: the application is gone without a pass of the main
  // loop, unlike a quit with a latency.
  EXPECT_EQ(ProcessWorld::sendSignal(a.processIdentifier, SIGKILL), 0);
  EXPECT_FALSE(ProcessWorld::application(a.processSerialNumber));
  EXPECT_FALSE(ProcessWorld::executablePathForProcessIdentifier(0));
}

TEST(ProcessWorld, HidingTheFrontApplicationPassesTheFrontOn) {
  const auto a = ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
  const auto b = ProcessWorld::launchApplication(applicationDescription("com.example.b", "B"));
  EXPECT_EQ(ProcessWorld::frontProcess(), b.processSerialNumber);
  // Passing false hides the application. A hidden one can't stay in front, so the front goes back
  // to A, the application launched before it.
  EXPECT_EQ(ProcessWorld::showHideProcess(b.processSerialNumber, false), platform::kNoErr);
  EXPECT_FALSE(ProcessWorld::isProcessVisible(b.processSerialNumber));
  EXPECT_EQ(ProcessWorld::frontProcess(), a.processSerialNumber);
  // Bringing a hidden application to the front also makes it visible again, with no separate show
  // call.
  EXPECT_EQ(ProcessWorld::setFrontProcess(b.processSerialNumber), platform::kNoErr);
  EXPECT_TRUE(ProcessWorld::isProcessVisible(b.processSerialNumber));
  EXPECT_EQ(ProcessWorld::setFrontProcess({0, 0xdead}), platform::kProcNotFound);
  EXPECT_EQ(ProcessWorld::showHideProcess({0, 0xdead}, true), platform::kProcNotFound);
}

TEST(ProcessWorld, TheRunningProgramHearsItsOwnActivation) {
  std::vector<std::string> names;
  // The program's own activation and hiding are posted to the default center, while news about
  // other applications goes to the workspace center. That is why launching A adds no name here.
  auto& center = NotificationCenter::defaultCenter();
  const auto token = center.addObserver(
      "", nullptr, [&](const platform::Notification& n) { names.push_back(n.name); });
  ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
  // A holds the front after its launch, so the program has to take it first; without that there
  // would be no activation to hear and none to resign.
  ProcessWorld::setFrontProcess(ProcessWorld::currentProcess());
  ProcessWorld::showHideProcess(ProcessWorld::currentProcess(), false);
  drainMainQueue();
  center.removeObserver(token);
  // Hiding the front program also costs it the front, and the hide notification comes before the
  // one for resigning.
  EXPECT_EQ(names, (std::vector<std::string>{platform::kApplicationDidBecomeActiveNotification,
                                             platform::kApplicationDidHideNotification,
                                             platform::kApplicationDidResignActiveNotification}));
}

TEST(ProcessWorld, ResetDropsAnnouncementsStillQueued) {
  AnnouncementLog log;
  ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
  // The launch's announcements are queued but not yet delivered. Left in place, they would reach
  // listeners set up after the reset, such as the next case of a test that resets in a loop.
  ProcessWorld::resetForTesting();
  drainMainQueue();
  EXPECT_TRUE(log.entries.empty());
}

TEST(ApplicationEventTarget, NewestHandlerFirstAndHandledEventsStop) {
  std::vector<int> calls;
  const auto first = ApplicationEventTarget::installHandler(
      {{platform::kEventClassApplication, platform::kEventAppLaunched}},
      [&](const ApplicationEvent&) {
        calls.push_back(1);
        return platform::kNoErr;
      });
  // Installed second but called first. Its not handled answer passes the event to the older
  // handler, whose kNoErr becomes the result of sendEvent, so the calls read 2, 1.
  const auto second = ApplicationEventTarget::installHandler(
      {{platform::kEventClassApplication, platform::kEventAppLaunched}},
      [&](const ApplicationEvent&) {
        calls.push_back(2);
        return platform::kEventNotHandledErr;
      });
  // Only the kind is set; the event matches handlers registered for the application class, so that
  // is the class a new event starts with.
  ApplicationEvent launched;
  launched.kind = platform::kEventAppLaunched;
  EXPECT_EQ(ApplicationEventTarget::sendEvent(launched), platform::kNoErr);
  ApplicationEvent other;
  other.kind = platform::kEventAppTerminated;
  // Neither handler registered for this kind, so neither is called and the calls still come from
  // the first event alone.
  EXPECT_EQ(ApplicationEventTarget::sendEvent(other), platform::kEventNotHandledErr);
  EXPECT_EQ(calls, (std::vector<int>{2, 1}));
  ApplicationEventTarget::removeHandler(first);
  ApplicationEventTarget::removeHandler(second);
  // The count covers the whole target and not just this test, so handlers left behind by an
  // earlier test would show up here too.
  EXPECT_EQ(ApplicationEventTarget::handlerCount(), 0u);

  std::int32_t pid = 0;
  // This event was built without parameters, so asking for the pid returns an error, not a value a
  // caller could mistake for a real pid.
  EXPECT_EQ(other.processParameter(platform::kTypeKernelProcessID, &pid, sizeof pid),
            platform::kEventParameterNotFoundErr);
}

}  // namespace
