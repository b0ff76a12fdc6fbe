/*
 * Checks QNApplicationCore against a simulated process table: how it builds process records, finds
 * them by pid, serial number or identifier, acts on processes, and tells observers of launches,
 * quits and front changes. A typical test makes ProcessWorld launch or end an application, drains
 * the main queue so that announcements arrive, and compares the core's answers and the recorded
 * events with the simulated state. The fixture gives a test its own core and a recorder already
 * cleared of the startup report. Quits also have a path besides events: a quit list that hides a
 * process from lookups for a while after it was asked to quit.
 */
#include "QNKit/system/QNApplicationCore.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "QNKit/NSCategories/NSValue_PSN.h"
#include "QNKit/scripting/QNAppleScriptTools.h"
#include "platform/desktop/SimulatedDesktop.h"
#include "platform/host/ProcessWorld.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/security/CodeSigner.h"
#include "platform/security/StaticCode.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/ApplicationDescriptions.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/SigningIdentity.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/ui/Application.h"

namespace {

using platform::ApplicationDescription;
using platform::ProcessWorld;
using platform::RunningApplication;
using platform::Value;
using platform::testing::applicationDescription;
using platform::testing::drainMainQueue;
using platform::testing::runMainFor;

// Keeps events with their process records in order of arrival, so tests can compare whole
// sequences and not just counts.
class RecordingObserver : public QNApplicationCoreObserver {
 public:
  void applicationCore(const std::shared_ptr<QNApplicationCore>&, const std::string& eventName,
                       const Value& processInfo) override {
    events.emplace_back(eventName, processInfo);
  }
  // Writes an event as name and identifier, for example "ApplicationQuit:com.example.a". A
  // non-empty argument keeps the events of exactly that name; an empty one keeps them all.
  std::vector<std::string> names(const std::string& only = {}) const {
    std::vector<std::string> out;
    for (const auto& [name, info] : events) {
      if (!only.empty() && name != only) continue;
      out.push_back(name + ":" + info[kQNApplicationCoreApplicationBundleIdentifierKey].asString());
    }
    return out;
  }
  std::vector<std::pair<std::string, Value>> events;
};

// Gives the argument the type std::string, since the operations called with it accept nullptr as
// well.
std::string s(const char* text) { return text; }

// Identifiers by pointer (the operations take nil), kept for the whole run.
const std::string* id(const char* text) {
  // The deque is never deleted, and adding at its end does not move the strings already in it, so
  // returned pointers stay valid until the program ends. A vector could reallocate and leave them
  // dangling.
  static auto* kept = new std::deque<std::string>;
  return &kept->emplace_back(text);
}

class QNApplicationCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests count on these processes: the Finder is the front application to begin with. The
    // "/host" root shows up again in the Finder's expected path.
    ProcessWorld::startStandardProcesses("/host");
    core = QNApplicationCore::create();
    // Added before the first front check, so that the check's report lands in the recorder here
    // and can be cleared, and does not turn up inside a test.
    core->addObserver(observer);
    // The first front check after start reports the Finder.
    core->_recomputeFrontApplication();
    observer->events.clear();
  }

  // An installed application bundle under the test's state root.
  std::filesystem::path install(const std::string& folder, Value info) {
    const auto path = platform::testing::currentStateRoot() / "Applications" / folder;
    EXPECT_TRUE(platform::Workspace::installApplication(path, info));
    return path;
  }

  // Asks the core for the record by pid, as a client would, instead of building one from the
  // simulated application. The cast gives Value its 64-bit integer form.
  Value info(const RunningApplication& a) {
    return core->processInfoForPIDNumber(Value(static_cast<std::int64_t>(a.processIdentifier)));
  }

  // The core does not retain its observers, so this pointer is what keeps the recorder alive.
  // Without it no event would be recorded.
  std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
  std::shared_ptr<QNApplicationCore> core;
};

TEST_F(QNApplicationCoreTest, RecordsFromTheProcessManagerCarryTheCoreKeys) {
  const RunningApplication a =
      ProcessWorld::launchApplication(applicationDescription("com.example.Editor", "Editor"));
  const Value record = info(a);
  EXPECT_EQ(record[kQNApplicationCoreApplicationBundleIdentifierKey].asString(),
            "com.example.Editor");
  EXPECT_EQ(record[kQNApplicationCoreApplicationNameKey].asString(), "Editor");
  EXPECT_EQ(record[kQNApplicationCoreApplicationPathKey].asString(), "/Applications/Editor.app");
  EXPECT_EQ(record[kQNApplicationCoreApplicationProcessIdentifierKey].integerValue(),
            a.processIdentifier);
  EXPECT_EQ(record[kQNApplicationCoreApplicationPSNLowKey].integerValue(),
            a.processSerialNumber.lowLongOfPSN);
  EXPECT_EQ(record[kQNApplicationCoreApplicationPSNHighKey].integerValue(), 0);
  // This key holds the full path of the executable, not the bare file name that an Info.plist
  // gives under the same key.
  EXPECT_EQ(record["CFBundleExecutable"].asString(),
            "/Applications/Editor.app/Contents/MacOS/Editor");

  // Takes the serial number out of the record in boxed form, unboxes it to compare with the
  // launched process, and uses the box as a lookup key that must lead back to an equal record.
  const Value psnValue =
      QNApplicationCore::processSerialNumberValueFromProcessInfoDictionary(record);
  EXPECT_EQ(NSValue_PSN::psnValue(psnValue), a.processSerialNumber);
  EXPECT_EQ(core->processInfoForPSNValue(psnValue), record);
  // The record is in the pid cache by now, filed under the same number that it carries itself.
  EXPECT_EQ(core->cachedProcessInfoForPIDNumber(
                record[kQNApplicationCoreApplicationProcessIdentifierKey]),
            record);
  std::int32_t pid = 0;
  EXPECT_TRUE(QNApplicationCore::pidFromProcessInfoDictionary(record, &pid));
  EXPECT_EQ(pid, a.processIdentifier);
  // An empty record has no pid to read, so the call reports failure by its result.
  EXPECT_FALSE(QNApplicationCore::pidFromProcessInfoDictionary(Value(), &pid));
  // With just the low half in the record and nowhere to put a result, the call reports failure.
  EXPECT_FALSE(QNApplicationCore::processSerialNumberFromProcessInfoDictionary(
      Value::dictionary({{kQNApplicationCoreApplicationPSNLowKey, 5}}), nullptr));
}

TEST_F(QNApplicationCoreTest, ProcessesWithoutIdentifierAreNamedAfterTheirExecutable) {
  ApplicationDescription tool = applicationDescription("", "Tool");
  // The last path component counts here, not the application name: the identifier becomes
  // "AppName.toolbox" although the application is called Tool.
  tool.executablePath = "/usr/local/bin/toolbox";
  const RunningApplication t = ProcessWorld::launchApplication(tool, {.activate = false});
  const Value record = info(t);
  EXPECT_EQ(record[kQNApplicationCoreApplicationBundleIdentifierKey].asString(), "AppName.toolbox");
  // The part after the prefix is compared without case, so TOOLBOX finds toolbox.
  EXPECT_EQ(core->processInfoForApplicationWithBundleIdentifier(s("AppName.TOOLBOX")), record);
  EXPECT_EQ(core->processInfoForApplicationWithBundleIdentifier(s("appname.tool")), Value())
      << "the prefix is matched exactly";
  EXPECT_EQ(core->processInfoForApplicationWithBundleIdentifier(s("AppName.TOOL")), record)
      << "found by the application name too";

  // With no executable path the application name takes its place, so "Bare" gives "AppName.Bare".
  ApplicationDescription nameless;
  nameless.name = "Bare";
  const RunningApplication n = ProcessWorld::launchApplication(nameless, {.activate = false});
  EXPECT_EQ(info(n)[kQNApplicationCoreApplicationBundleIdentifierKey].asString(), "AppName.Bare");

  // A default description leaves nothing to derive an identifier from. The record exists all the
  // same, but it stays out of the pid cache.
  const RunningApplication none =
      ProcessWorld::launchApplication(ApplicationDescription{}, {.activate = false});
  const Value anonymous = info(none);
  EXPECT_FALSE(anonymous[kQNApplicationCoreApplicationBundleIdentifierKey]);
  EXPECT_FALSE(
      core->cachedProcessInfoForPIDNumber(Value(static_cast<std::int64_t>(none.processIdentifier))))
      << "records without identifier are not cached";
}

TEST_F(QNApplicationCoreTest, ProcessesOutsideTheProcessManagerGetPathRecords) {
  const auto bundle =
      install("Helper.app", Value::dictionary({{"CFBundleIdentifier", "com.example.helper"},
                                               {"CFBundleExecutable", "helperd"}}));
  // These two pids are set in the kernel table alone, without an application launch, so their
  // records have to be built from the executable's path.
  ProcessWorld::setKernelProcess(7001, bundle / "Contents/MacOS/helperd");
  ProcessWorld::setKernelProcess(7002, "/usr/libexec/Contents/MacOS/daemon");
  // The path ends in Contents/MacOS/helperd, so the core can find the bundle around it and add the
  // keys of its Info.plist. The name is the executable's, as this Info.plist has no CFBundleName.
  const Value inBundle = core->processInfoForPIDNumber(Value(7001));
  EXPECT_EQ(inBundle[kQNApplicationCoreApplicationPathKey].asString(), bundle.string());
  EXPECT_EQ(inBundle[kQNApplicationCoreApplicationBundleIdentifierKey].asString(),
            "com.example.helper");
  EXPECT_EQ(inBundle["CFBundleIdentifier"].asString(), "com.example.helper");
  EXPECT_EQ(inBundle[kQNApplicationCoreApplicationNameKey].asString(), "helperd");
  EXPECT_EQ(inBundle[kQNApplicationCoreApplicationProcessIdentifierKey].integerValue(), 7001);
  // A serial number belongs to the process manager, which does not know this pid, so the key must
  // be absent and not zero.
  EXPECT_FALSE(inBundle[kQNApplicationCoreApplicationPSNLowKey]);

  // The path has the shape of a bundle, but /usr/libexec is not one. The record keeps the
  // executable and gets neither a bundle path nor an identifier.
  const Value loose = core->processInfoForPIDNumber(Value(7002));
  EXPECT_EQ(loose["CFBundleExecutable"].asString(), "/usr/libexec/Contents/MacOS/daemon");
  EXPECT_FALSE(loose[kQNApplicationCoreApplicationPathKey]);
  EXPECT_FALSE(loose[kQNApplicationCoreApplicationBundleIdentifierKey]);

  // Pid zero, an empty value and the unknown pid 7003 all give no record.
  EXPECT_FALSE(core->processInfoForPIDNumber(Value(0)));
  EXPECT_FALSE(core->processInfoForPIDNumber(Value()));
  EXPECT_FALSE(core->processInfoForPIDNumber(Value(7003)));
  // A record for 7001 was built above. Emptying the path shows that a lookup asks for it again and
  // does not fall back on the earlier record.
  ProcessWorld::setKernelProcess(7001, {});
  EXPECT_FALSE(core->processInfoForPIDNumber(Value(7001))) << "no path, no record, cached or not";
}

TEST_F(QNApplicationCoreTest, LookupByIdentifierTakesTheLastInstanceAndSkipsBackgroundOnRequest) {
  ProcessWorld::launchApplication(applicationDescription("com.example.twin", "Twin"));
  // The two identifiers differ in case alone, so one query matches both, and the later launch must
  // win.
  ApplicationDescription second = applicationDescription("com.example.TWIN", "Twin");
  second.bundlePath = "/Other/Twin.app";
  const RunningApplication last = ProcessWorld::launchApplication(second);
  const Value found = core->processInfoForApplicationWithBundleIdentifier(s("com.example.twin"));
  EXPECT_EQ(found[kQNApplicationCoreApplicationProcessIdentifierKey].integerValue(),
            last.processIdentifier);
  EXPECT_FALSE(core->processInfoForApplicationWithBundleIdentifier(nullptr));

  // Lookup ignores case but the lists do not merge by it: both spellings of the twin appear.
  // Leaving out the program, Dock and Notification Center takes the count from six to three.
  const Value docked = Value(core->runningProcessesBundleIdentifiersOnlyDockedApps(true));
  const Value all = Value(core->runningProcessesBundleIdentifiersOnlyDockedApps(false));
  EXPECT_EQ(docked, Value::array({"com.apple.finder", "com.example.twin", "com.example.TWIN"}));
  EXPECT_EQ(all.count(), 6u) << all.description();  // the program, Dock, Finder, centre, twins
}

TEST_F(QNApplicationCoreTest, LaunchAndQuitReachObserversOnceByEitherRoute) {
  // One launch can be announced by a notification, by an application event, or by both in either
  // order. When both arrive, the second must not lead to a second event, and either one alone must
  // be enough.
  for (auto order : {platform::AnnouncementOrder::NotificationFirst,
                     platform::AnnouncementOrder::ApplicationEventFirst,
                     platform::AnnouncementOrder::NotificationOnly,
                     platform::AnnouncementOrder::ApplicationEventOnly}) {
    ProcessWorld::setAnnouncementOrder(order);
    observer->events.clear();
    const RunningApplication a =
        ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
    // Drained before the termination, so that the launch is handled while the process still exists
    // and the two sets of events stay in order.
    drainMainQueue();
    ProcessWorld::terminate(a.processSerialNumber);
    drainMainQueue();
    // The launch activates the application and its end gives the front back to the Finder, hence
    // two front changes. The launch and the quit are each reported before the front change that
    // follows from them.
    EXPECT_EQ(observer->names(),
              (std::vector<std::string>{
                  "ApplicationLaunched:com.example.a", "FrontApplicationChanged:com.example.a",
                  "ApplicationQuit:com.example.a", "FrontApplicationChanged:com.apple.finder"}))
        << static_cast<int>(order);
    // The quit must drop the cache entry as well, because the system can give the same pid to
    // another process later.
    EXPECT_FALSE(
        core->cachedProcessInfoForPIDNumber(Value(static_cast<std::int64_t>(a.processIdentifier))));
  }
}

TEST_F(QNApplicationCoreTest, TheApplicationsOwnNotificationsCountFromTheApplicationObject) {
  // With announcements off, the launch moves the front process but the core is not told, so the
  // front application it last reported stays out of date until something makes it check.
  ProcessWorld::setAnnouncementOrder(platform::AnnouncementOrder::None);
  const RunningApplication a =
      ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
  drainMainQueue();  // the front moved without a word
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(platform::kApplicationDidBecomeActiveNotification,
              std::make_shared<platform::Object>());
  EXPECT_TRUE(observer->events.empty()) << "another sender's notification is not the application's";
  // Coming from the shared application, even the resign notification starts a front check. The
  // check finds the application launched earlier and reports it now.
  center.post(platform::kApplicationDidResignActiveNotification,
              platform::Application::sharedApplication());
  EXPECT_EQ(observer->names(), std::vector<std::string>{"FrontApplicationChanged:com.example.a"});
  EXPECT_EQ(ProcessWorld::frontProcess(), a.processSerialNumber);
}

// The record has no identifier and so was never cached. Termination finds nothing to report to
// observers, yet the process still goes on the quit list.
TEST_F(QNApplicationCoreTest, TerminationOfAnUncachedProcessOnlyEntersTheQuitList) {
  const RunningApplication anonymous =
      ProcessWorld::launchApplication(ApplicationDescription{}, {.activate = false});
  // Sends just the event and does not call ProcessWorld::terminate, because a quit-list entry no
  // longer counts once its process has ended.
  ProcessWorld::sendApplicationEvent(platform::kEventAppTerminated, anonymous);
  EXPECT_TRUE(observer->names(kQNApplicationCoreEventApplicationQuit).empty());
  EXPECT_TRUE(core->hasApplicationQuitWithProcessInfo(Value::dictionary(
      {{kQNApplicationCoreApplicationProcessIdentifierKey, anonymous.processIdentifier}})));
}

TEST_F(QNApplicationCoreTest, ProcessesWithoutKernelPidAreMatchedBySerialNumber) {
  ProcessWorld::setAnnouncementOrder(platform::AnnouncementOrder::ApplicationEventOnly);
  const RunningApplication a =
      ProcessWorld::launchApplication(applicationDescription("com.example.nopid", "NoPid"),
                                      {.activate = false, .withoutKernelProcess = true});
  drainMainQueue();
  // Without a pid the record is not in the pid cache, so no launch event and no match.
  EXPECT_TRUE(observer->names(kQNApplicationCoreEventApplicationLaunched).empty());
  // The serial number is the handle that remains without a pid, and the record found by it is
  // complete enough to carry the identifier.
  const Value record = core->processInfoForPSN(&a.processSerialNumber);
  EXPECT_EQ(record[kQNApplicationCoreApplicationBundleIdentifierKey].asString(),
            "com.example.nopid");
  ProcessWorld::launchApplication(applicationDescription("com.example.other", "Other"),
                                  {.activate = false});
  drainMainQueue();
  ProcessWorld::sendApplicationEvent(platform::kEventAppTerminated, a);
  EXPECT_TRUE(core->hasApplicationQuitWithProcessInfo(record))
      << "the serial-number entry hides it";
}

TEST_F(QNApplicationCoreTest, FrontChangesCompareIdentifiersWithoutCase) {
  ProcessWorld::launchApplication(applicationDescription("com.example.Mixed", "Mixed"));
  drainMainQueue();
  // The second application differs by case in its identifier and has another bundle path. Its move
  // to the front counts as no change, so the list below holds one event and not two.
  ApplicationDescription twin = applicationDescription("COM.EXAMPLE.MIXED", "Mixed");
  twin.bundlePath = "/Other/Mixed.app";
  ProcessWorld::launchApplication(twin);
  drainMainQueue();
  EXPECT_EQ(observer->names(kQNApplicationCoreEventFrontApplicationChanged),
            std::vector<std::string>{"FrontApplicationChanged:com.example.Mixed"});
}

TEST_F(QNApplicationCoreTest, ObserversAreBoxedOnceAndNotRetained) {
  // SetUp has already added this observer. Adding it again must not have it told twice, which is
  // why one event is expected below.
  core->addObserver(observer);
  auto second = std::make_shared<RecordingObserver>();
  core->addObserver(second);
  core->notifyObserversWithEvent(s("Custom"), Value());
  EXPECT_EQ(observer->events.size(), 1u);
  EXPECT_EQ(second->events.size(), 1u);
  core->removeObserver(observer);
  second.reset();  // gone without unregistering: skipped
  core->notifyObserversWithEvent(s("Custom"), Value());
  // The recorder has been removed and the second observer is gone, so this call with a null name
  // reaches nobody. It just has to return normally.
  core->notifyObserversWithEvent(nullptr, Value());
  EXPECT_EQ(observer->events.size(), 1u);
}

TEST_F(QNApplicationCoreTest, QuitHidesAnIgnoringApplicationForFiveSeconds) {
  // The application gets the request but goes on running. That makes the quit-list entry the one
  // thing that can hide it.
  ProcessWorld::setQuitResponse("com.example.stubborn", platform::QuitResponse::Ignore);
  const RunningApplication a =
      ProcessWorld::launchApplication(applicationDescription("com.example.stubborn", "Stubborn"));
  drainMainQueue();
  const Value record = info(a);
  // True means that the request was sent, not that the application ended. A successful send is
  // what puts the process on the quit list.
  ASSERT_TRUE(core->quitProcessWithProcessInfo(record));
  const auto identifiers = [&] {
    return Value(core->runningProcessesBundleIdentifiersOnlyDockedApps(true));
  };
  // Lookup, running check and identifier list must all respect the quit list, so that the process
  // does not seem gone in one and running in another.
  EXPECT_FALSE(core->processInfoForApplicationWithBundleIdentifier(s("com.example.stubborn")));
  EXPECT_FALSE(core->isApplicationRunningWithBundleIdentifier(id("com.example.stubborn")));
  EXPECT_EQ(identifiers(), Value::array({"com.apple.finder"}));
  // The first wait reaches the limit and the entry must still hide the process. The further half
  // second passes the limit, and the application becomes visible again without any new event.
  runMainFor(5.0);
  EXPECT_FALSE(core->processInfoForApplicationWithBundleIdentifier(s("com.example.stubborn")))
      << "5 s still hides";
  runMainFor(0.5);
  EXPECT_TRUE(core->processInfoForApplicationWithBundleIdentifier(s("com.example.stubborn")));
  EXPECT_FALSE(core->hasApplicationQuitWithProcessInfo(Value()));
  EXPECT_EQ(identifiers(), Value::array({"com.apple.finder", "com.example.stubborn"}));
  // The application never ended, so hiding it must not have produced a quit event.
  EXPECT_TRUE(observer->names(kQNApplicationCoreEventApplicationQuit).empty());
}

TEST_F(QNApplicationCoreTest, AQuitListEntryOfAnEndedProcessHidesNothing) {
  const RunningApplication a =
      ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
  const Value record = info(a);
  // Makes the quit-list entry directly, while the process still runs, so the first check shows
  // that the entry does count at this point.
  core->notifyOfApplicationQuitWithProcessInfo(record);
  EXPECT_TRUE(core->hasApplicationQuitWithProcessInfo(record));
  // Ending the process without any announcement means the core is not told. The changed answer
  // must then come from checking whether the process still exists, not from handling an event.
  ProcessWorld::setAnnouncementOrder(platform::AnnouncementOrder::None);
  ProcessWorld::terminate(a.processSerialNumber);
  EXPECT_FALSE(core->hasApplicationQuitWithProcessInfo(record))
      << "same pid, but the process is gone";
}

TEST_F(QNApplicationCoreTest, AcceptedQuitEndsTheApplicationWithOneQuitEvent) {
  const RunningApplication a =
      ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
  drainMainQueue();
  observer->events.clear();
  // The quit request and the termination that follows it both concern the same end, and observers
  // must hear of it once.
  EXPECT_TRUE(core->quitProcessWithProcessInfo(info(a)));
  drainMainQueue();
  EXPECT_FALSE(ProcessWorld::application(a.processSerialNumber));
  EXPECT_EQ(observer->names(kQNApplicationCoreEventApplicationQuit),
            std::vector<std::string>{"ApplicationQuit:com.example.a"});
}

TEST_F(QNApplicationCoreTest, AQuitThatCannotBeSentIsNotReportedAndHidesNothing) {
  const RunningApplication a =
      ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
  // Makes sending fail. A failed send must leave no quit-list entry, or a running application
  // would drop out of lookups for five seconds although nobody had asked it to quit.
  ProcessWorld::setAppleEventStatus("com.example.a", platform::kCoreEventClass,
                                    platform::kAEQuitApplication, -609);
  const Value record = info(a);
  EXPECT_FALSE(core->quitProcessWithProcessInfo(record));
  EXPECT_TRUE(core->processInfoForApplicationWithBundleIdentifier(s("com.example.a")));
  // Quitting addresses the process by serial number, so a record with nothing but a pid is refused
  // even though the pid is a real one.
  EXPECT_FALSE(core->quitProcessWithProcessInfo(Value::dictionary(
      {{kQNApplicationCoreApplicationProcessIdentifierKey, a.processIdentifier}})))
      << "no serial number";
  EXPECT_FALSE(core->hasApplicationQuitWithProcessInfo(record));
  // No running process has this serial number, so the event has no target. A null pointer is
  // refused in the same way.
  platform::ProcessSerialNumber gone{0, 0xdead};
  EXPECT_FALSE(core->sendAppleEventWithAppleEventClass(platform::kCoreEventClass,
                                                       platform::kAEReopenApplication, &gone));
  EXPECT_FALSE(core->sendAppleEventWithAppleEventClass(platform::kCoreEventClass,
                                                       platform::kAEReopenApplication, nullptr));
}

TEST_F(QNApplicationCoreTest, KillRefusesNonPositivePidsAndEndsTheProcess) {
  const RunningApplication a =
      ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
  // To the POSIX kill call, 0 means the caller's own process group and -1 means nearly every
  // process the caller may signal. Passing such a pid on would hit far more than one application.
  for (std::int64_t pid : {0, -1}) {
    EXPECT_FALSE(core->killProcessWithProcessInfo(
        Value::dictionary({{kQNApplicationCoreApplicationProcessIdentifierKey, pid}})));
  }
  // A false result alone would not prove that no signal went out, so the signals in the action log
  // are counted too.
  int signals = 0;
  for (const auto& action : ProcessWorld::actionsForTesting())
    signals += action.kind == platform::ProcessWorldAction::Kind::Signal;
  EXPECT_EQ(signals, 0) << "nothing was signalled";
  EXPECT_TRUE(core->killProcessWithProcessInfo(info(a)));
  EXPECT_FALSE(ProcessWorld::application(a.processSerialNumber));
}

TEST_F(QNApplicationCoreTest, HideShowFrontAndReopen) {
  const RunningApplication a =
      ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
  // Launched last, so this application starts in front and the other one behind it.
  const RunningApplication b =
      ProcessWorld::launchApplication(applicationDescription("com.example.b", "B"));
  const Value ra = info(a);
  const Value rb = info(b);
  EXPECT_TRUE(core->hideProcessWithProcessInfo(rb));
  EXPECT_FALSE(ProcessWorld::isProcessVisible(b.processSerialNumber));
  // The call toggles. On the hidden application it shows it and brings it to the front; the next
  // call, with it visible and in front, hides it again.
  EXPECT_TRUE(core->showHideProcessWithProcessInfo(rb));
  EXPECT_TRUE(ProcessWorld::isProcessVisible(b.processSerialNumber));
  EXPECT_EQ(ProcessWorld::frontProcess(), b.processSerialNumber);
  EXPECT_TRUE(core->showHideProcessWithProcessInfo(rb));
  EXPECT_FALSE(ProcessWorld::isProcessVisible(b.processSerialNumber));
  EXPECT_TRUE(core->showProcessWithProcessInfo(rb));
  EXPECT_EQ(ProcessWorld::frontProcess(), b.processSerialNumber);
  EXPECT_TRUE(core->makeFrontProcessWithProcessInfo(ra));
  EXPECT_EQ(ProcessWorld::frontProcess(), a.processSerialNumber);
  // Two steps: the process comes to the front, and a reopen event is sent. The event is the last
  // action in the log.
  EXPECT_TRUE(core->bringToFrontAndReopenProcessWithProcessInfo(rb));
  EXPECT_EQ(ProcessWorld::frontProcess(), b.processSerialNumber);
  EXPECT_EQ(ProcessWorld::actionsForTesting().back().eventID, platform::kAEReopenApplication);
  // With the reopen event failing the call returns false, but the front change is not undone.
  // Callers cannot take false to mean that nothing happened.
  ProcessWorld::setAppleEventStatus("com.example.a", platform::kCoreEventClass,
                                    platform::kAEReopenApplication, -1712);
  EXPECT_FALSE(core->bringToFrontAndReopenProcessWithProcessInfo(ra));
  EXPECT_EQ(ProcessWorld::frontProcess(), a.processSerialNumber) << "brought to the front even so";
  // Neither record can name a process: one is empty, and a single key cannot hold both halves of a
  // serial number. All four operations must refuse.
  for (const Value& bad : {Value(), Value::dictionary({{"pid", 1}})}) {
    EXPECT_FALSE(core->hideProcessWithProcessInfo(bad));
    EXPECT_FALSE(core->showProcessWithProcessInfo(bad));
    EXPECT_FALSE(core->showHideProcessWithProcessInfo(bad));
    EXPECT_FALSE(core->makeFrontProcessWithProcessInfo(bad));
  }
  // The refused calls left the front alone, so it is still the application from the failed reopen.
  EXPECT_EQ(core->frontApplicationName().asString(), "A");
}

TEST_F(QNApplicationCoreTest, MakeSureRunsLaunchesInstalledApplications) {
  install("Viewer.app", Value::dictionary({{"CFBundleIdentifier", "com.example.viewer"},
                                           {"CFBundleExecutable", "Viewer"},
                                           {"CFBundleName", "Viewer"}}));
  // Nothing is installed or running under this identifier, so there is nothing to launch and the
  // result is false.
  EXPECT_FALSE(core->makeSureRunsWithBundleIdentifier(id("com.example.missing"), true));
  // The false argument does not keep a fresh launch in the background, as the front check right
  // after it shows.
  EXPECT_TRUE(core->makeSureRunsWithBundleIdentifier(id("com.example.viewer"), false));
  EXPECT_EQ(core->frontApplicationBundleIdentifier().asString(), "com.example.viewer")
      << "a launch activates";
  EXPECT_TRUE(core->isApplicationRunningWithBundleIdentifier(id("COM.EXAMPLE.VIEWER")));
  // Counted so that the second call can be shown to use the running instance and not to start
  // another.
  const size_t launches = ProcessWorld::runningApplications().size();
  // Puts the Finder in front first. Otherwise the last check would hold even if the call with true
  // did nothing.
  core->makeFrontProcessWithProcessInfo(
      core->processInfoForApplicationWithBundleIdentifier(s("com.apple.finder")));
  EXPECT_TRUE(core->makeSureRunsWithBundleIdentifier(id("com.example.viewer"), true));
  EXPECT_EQ(ProcessWorld::runningApplications().size(), launches);
  EXPECT_EQ(core->frontApplicationBundleIdentifier().asString(), "com.example.viewer");
}

TEST_F(QNApplicationCoreTest, PathsNamesVersionsAndInformation) {
  const auto viewer =
      install("Viewer.app", Value::dictionary({{"CFBundleIdentifier", "com.example.viewer"},
                                               {"CFBundleName", "Viewer"},
                                               {"CFBundleVersion", "4.2"}}));
  // Adds a localized name beside the plain one, so that the two forms of the name lookup give
  // different answers: "Viewer" and "Visionneuse".
  std::filesystem::create_directories(viewer / "Contents/Resources/en.lproj");
  const std::string strings = "\"CFBundleName\" = \"Visionneuse\";\n";
  platform::writeFileBytesAtomically(
      viewer / "Contents/Resources/en.lproj/InfoPlist.strings",
      std::span(reinterpret_cast<const std::uint8_t*>(strings.data()), strings.size()), nullptr);
  const std::string viewerId = "com.example.viewer";
  EXPECT_EQ(core->pathForApplicationWithBundleIdentifier(&viewerId).asString(), viewer.string());
  // What follows the prefix is looked up as an application name, so "AppName.Viewer" finds
  // Viewer.app. The bare prefix leaves an empty name and finds nothing.
  EXPECT_EQ(core->pathForApplicationWithBundleIdentifier(id("AppName.Viewer")).asString(),
            viewer.string());
  EXPECT_FALSE(core->pathForApplicationWithBundleIdentifier(id("AppName.")));
  EXPECT_EQ(core->pathForApplicationWithBundleIdentifier(id("com.apple.finder")).asString(),
            "/host/System/Library/CoreServices/Finder.app")
      << "a running application's own path";
  EXPECT_EQ(core->versionOfApplicationWithBundleIdentifier(&viewerId).asString(), "4.2");
  EXPECT_EQ(core->nameOfApplicationWithBundleIdentifier(&viewerId, false).asString(), "Viewer");
  EXPECT_EQ(core->nameOfApplicationWithBundleIdentifier(&viewerId, true).asString(), "Visionneuse");
  // Both names stay cached under their own keys even after the bundle is gone.
  std::filesystem::remove_all(viewer);
  EXPECT_EQ(core->nameOfApplicationWithBundleIdentifier(&viewerId, false).asString(), "Viewer");
  EXPECT_EQ(core->nameOfApplicationWithBundleIdentifier(&viewerId, true).asString(), "Visionneuse");

  struct NameCase {
    std::string identifier;
    std::string name;
  };
  // The first name is what follows the prefix, the second is the last component of an identifier
  // that nothing is installed under. The Finder's capital letter shows that its name is not simply
  // cut from "com.apple.finder".
  for (const NameCase& c : std::vector<NameCase>{{"AppName.Ghost Writer", "Ghost Writer"},
                                                 {"com.example.Nowhere", "Nowhere"},
                                                 {"com.apple.finder", "Finder"}}) {
    EXPECT_EQ(core->nameOfApplicationWithBundleIdentifier(&c.identifier, false).asString(), c.name);
  }
  EXPECT_FALSE(core->nameOfApplicationWithBundleIdentifier(nullptr, false));

  const Value center =
      core->processInfoForApplicationWithBundleIdentifier(s("com.apple.notificationcenterui"));
  // The flag picks the localized name here too: with a space when true, and without one when
  // false.
  EXPECT_EQ(core->nameOfApplicationWithProcessInfoDictionary(center, true).asString(),
            "Notification Center");
  EXPECT_EQ(core->nameOfApplicationWithProcessInfoDictionary(center, false).asString(),
            "NotificationCenter");
  // A record without any of the application's details gives no name, not an empty or made-up one.
  EXPECT_FALSE(
      core->nameOfApplicationWithProcessInfoDictionary(Value::dictionary({{"pid", 1}}), true));
  EXPECT_EQ(
      QNApplicationCore::bundleIdentifierOfApplicationWithProcessInfoDictionary(center).asString(),
      "com.apple.notificationcenterui");
}

TEST_F(QNApplicationCoreTest, CodeSigningInformationOfSignedAndUnsignedBundles) {
  const platform::testing::SigningIdentity signer(platform::SigningIdentity::KeyKind::ECP256,
                                                  "Quenlark Developer");
  // Builds a bundle with just an executable and an Info.plist, which is enough for the signer. The
  // executable's text contains the bundle's name, so the three programs differ.
  const auto makeBundle = [](const std::string& name) {
    const std::filesystem::path bundle = platform::testing::currentStateRoot() / name;
    std::filesystem::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/MacOS" / "Program") << "program of " << name;
    std::ofstream(bundle / "Contents/Info.plist") << "<plist><dict/></plist>";
    return bundle;
  };
  const std::filesystem::path signedBundle = makeBundle("Signed.app");
  const std::filesystem::path tamperedBundle = makeBundle("Tampered.app");
  const std::filesystem::path unsignedBundle = makeBundle("Unsigned.app");
  for (const auto& bundle : {signedBundle, tamperedBundle}) {
    platform::Error error;
    ASSERT_TRUE(platform::CodeSigner::sign(bundle.string(), "com.quenlark.Signed", "Program",
                                           signer.identity(), &error))
        << error.description();
  }
  // One space added after signing changes the bytes of the Info.plist, so they no longer match the
  // hash sealed in the signature. The file is otherwise still readable.
  std::ofstream(tamperedBundle / "Contents/Info.plist", std::ios::app) << " ";

  const Value information = QNApplicationCore::informationForApplicationAtPath(signedBundle);
  EXPECT_EQ(information["cres"].integerValue(), 0);
  EXPECT_FALSE(information["error"]);
  EXPECT_FALSE(information["errors"]);
  EXPECT_EQ(information["info"]["identifier"].asString(), "com.quenlark.Signed");
  ASSERT_EQ(information["info"]["certificates"].count(), 1u);
  // The chain has a single certificate, the signer's own. The same bytes must come back under
  // "cData", and its common name is the one entry under "cn".
  EXPECT_EQ(information["info"]["certificates"].at(0).asData(), signer.certificateData());
  EXPECT_EQ(information["cn"], Value(platform::Array{Value("Quenlark Developer")}));
  EXPECT_EQ(information["cData"].asData(), signer.certificateData());

  struct Case {
    std::filesystem::path path;
    std::int64_t cres;
    std::int64_t error;  // 0: none
  };
  // Failures show at two levels. Unsigned and altered bundles can be opened, so "cres" is 0 and
  // the trouble is in "error". A missing path fails at opening, so "cres" holds the code and there
  // is no "error".
  for (const Case& c : {
           Case{unsignedBundle, 0, platform::kCodeSignatureUnsigned},
           Case{tamperedBundle, 0, platform::kCodeSignatureInfoPlistFailed},
           Case{"/no/such/App.app", platform::kCodeSignatureStaticCodeNotFound, 0},
       }) {
    SCOPED_TRACE(c.path);
    const Value refused = QNApplicationCore::informationForApplicationAtPath(c.path);
    EXPECT_EQ(refused["cres"].integerValue(), c.cres);
    EXPECT_EQ(refused["error"].integerValue(), c.error);
    // The "errors" entry goes with "error": present for the two bundles that fail the check,
    // absent for the path that could not be opened.
    EXPECT_EQ(static_cast<bool>(refused["errors"]), c.error != 0);
    // A refused bundle gives no signing details, so a caller cannot mistake the name in a broken
    // signature for a confirmed signer.
    EXPECT_FALSE(refused["info"]);
    EXPECT_FALSE(refused["cn"]);
  }
}

TEST_F(QNApplicationCoreTest, BackgroundApplicationsAndValidity) {
  struct Case {
    Value record;
    bool background;
  };
  // Any one of the three marks is enough by itself, and the string "1" counts as true just as a
  // boolean does. An explicit false with an ordinary file type is not a background application,
  // nor is an empty record.
  for (const Case& c :
       std::vector<Case>{{Value::dictionary({{"FileType", "XPC!"}}), true},
                         {Value::dictionary({{"LSUIElement", true}}), true},
                         {Value::dictionary({{"LSBackgroundOnly", "1"}}), true},
                         {Value::dictionary({{"LSUIElement", false}, {"FileType", "APPL"}}), false},
                         {Value(), false}}) {
    EXPECT_EQ(QNApplicationCore::isBackgroundAppWithProcessInfo(c.record), c.background)
        << c.record.description();
  }
  EXPECT_FALSE(QNApplicationCore::isPIDNumberValid(Value()));
  EXPECT_FALSE(QNApplicationCore::isPIDvalid(-1));
  // A live process supplies the valid pid and serial number, so the positive checks do not depend
  // on made-up numbers.
  const auto finder = ProcessWorld::applicationsWithBundleIdentifier("com.apple.finder").front();
  EXPECT_TRUE(QNApplicationCore::isPIDvalid(finder.processIdentifier));
  EXPECT_TRUE(QNApplicationCore::isPSNValid(&finder.processSerialNumber));
  EXPECT_FALSE(QNApplicationCore::isPSNValid(nullptr));
}

TEST_F(QNApplicationCoreTest, TheSharedCoreIsOneObject) {
  // The other tests work on the fixture's own core made by create, not on this shared one.
  EXPECT_EQ(QNApplicationCore::sharedCore(), QNApplicationCore::sharedCore());
}

// Scripts' application commands reach the simulated applications.
TEST_F(QNApplicationCoreTest, ScriptsActivateAndQuitSimulatedApplications) {
  // Installed before the first script runs, since the scripts' commands have to find the simulated
  // applications and not the real system.
  ASSERT_TRUE(platform::SimulatedDesktop::install(
      platform::SimulatedDesktop::programOptions(platform::testing::currentStateRoot() / "host")));
  Value error;
  QNAppleScriptTools::executeAndParse(
      "tell application \"System Preferences\"\nactivate\nset current pane to pane "
      "\"com.apple.preference.keyboard\"\n"
      "end tell",
      &error);
  EXPECT_FALSE(error) << error.description();
  EXPECT_EQ(core->frontApplicationBundleIdentifier().asString(), "com.apple.systempreferences");
  // Setting the pane is the script's last command, so it is the last action logged, with the
  // pane's identifier among its parameters.
  const auto last = ProcessWorld::actionsForTesting().back();
  EXPECT_EQ(last.bundleIdentifier, "com.apple.systempreferences");
  EXPECT_EQ(last.parameters["pane"].asString(), "com.apple.preference.keyboard");

  // Sets a failure for the quit event of this one application, so the next script fails on that
  // event and not on finding the application.
  ProcessWorld::setAppleEventStatus("com.apple.systempreferences", platform::kCoreEventClass,
                                    platform::kAEQuitApplication, -1708);
  QNAppleScriptTools::executeAndParse("tell application \"System Preferences\" to quit", &error);
  EXPECT_TRUE(error) << "the application's refusal reaches the script";
  QNAppleScriptTools::executeAndParse("tell application \"Nonexistent\" to activate", &error);
  EXPECT_TRUE(error);
}

}  // namespace
