/*
 * Drives the engine against a simulated host: activation and its event taps, settings, the list of
 * recent applications, screen geometry, and the tables for action codes, hot keys and desktop
 * modes. Activation creates a listening tap, a filtering tap if the wheel or the puck needs one,
 * and a session; deactivation removes them. Settings made while inactive are stored and take
 * effect at the next activation, while changing the wheel or puck setting on an active engine
 * rebuilds the taps. Many tests walk a table and put the case into the failure message. Host
 * changes are delivered through the main queue, which is drained before the result is read.
 */
#include "app/engine/Tarnwell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <limits>

#include "EngineTestSupport.h"
#include "QNKit/metrics/QNMetric.h"
#include "QNKit/metrics/QNMetricsTracker.h"
#include "app/engine/RXCore.h"
#include "platform/host/Displays.h"
#include "platform/host/EventTap.h"
#include "platform/host/HostConfiguration.h"
#include "platform/host/MissionControlModes.h"
#include "platform/host/ProcessWorld.h"
#include "platform/host/WindowList.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Alert.h"

namespace tarnwell::testing {
namespace {

using platform::EventMask;
using platform::MissionControlMode;
using platform::MissionControlModes;
using platform::Value;
using platform::testing::drainMainQueue;

// Makes the engine but leaves it inactive, so that a test can change settings or the host before
// the taps are created.
class TarnwellTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    makeEngine();
  }

  // Gives 0 when there is no filtering tap, so a table can state "no tap" as an ordinary mask.
  EventMask filterMask() const {
    return engine->filterMachPort() ? engine->filterMachPort()->mask() : 0;
  }
};

// Taps and session exist only while the engine is active, but the status item is there from the
// start.
TEST_F(TarnwellTest, StartsInactiveWithItsDefaults) {
  EXPECT_FALSE(engine->active());
  EXPECT_FALSE(engine->listenerMachPort());
  EXPECT_FALSE(engine->rxCoreSession());
  EXPECT_TRUE(engine->navigatorEnabled());
  EXPECT_TRUE(engine->puckEnabled());
  EXPECT_TRUE(engine->puckShowLabels());
  EXPECT_FALSE(engine->controlSpacesWithHorizontalMouseWheel());
  EXPECT_FALSE(engine->mouseWheelInvertDirection());
  EXPECT_EQ(engine->puckBindToMouseButtonNumber(), 0);
  EXPECT_EQ(engine->triggerLevelMouse(), 200u);
  EXPECT_EQ(engine->triggerLevelTrackpad(), 150u);
  EXPECT_EQ(engine->notificationCenterName(), "Notification Center");
  ASSERT_TRUE(engine->statusItem());
}

TEST_F(TarnwellTest, ActivationMakesOneTapPairAndOneSessionWhateverTheRepeats) {
  engine->setActive(true);
  // These references outlive the engine's own, which makes it possible to ask the old taps below
  // whether they were really invalidated and not just dropped.
  const auto listener = engine->listenerMachPort();
  const auto filter = engine->filterMachPort();
  const auto session = engine->rxCoreSession();
  ASSERT_TRUE(listener && filter && session);
  EXPECT_EQ(listener->location(), platform::EventTapLocation::Session);
  EXPECT_EQ(listener->options(), platform::EventTapOptions::ListenOnly);
  // A mask has one bit per event type: here bits 1 to 7 and 25 to 27.
  EXPECT_EQ(listener->mask(), 0x0E0000FEu);
  EXPECT_EQ(filter->location(), platform::EventTapLocation::HID);
  EXPECT_EQ(filter->options(), platform::EventTapOptions::Default);
  // Activating an active engine must return the very same objects; a second pair of taps would see
  // every event twice.
  engine->setActive(true);
  EXPECT_EQ(engine->listenerMachPort(), listener);
  EXPECT_EQ(engine->filterMachPort(), filter);
  EXPECT_EQ(engine->rxCoreSession(), session);
  engine->setActive(false);
  engine->setActive(false);
  EXPECT_FALSE(engine->listenerMachPort());
  // Deactivation has to invalidate the ports themselves, as somebody else may still hold a
  // reference to them.
  EXPECT_FALSE(listener->isValid());
  EXPECT_FALSE(filter->isValid());
  EXPECT_FALSE(engine->rxCoreSession());
}

TEST_F(TarnwellTest, TheFilteringTapIsRebuiltWithTheMaskOfTheSettings) {
  struct Step {
    bool wheel;
    bool puck;
    EventMask mask;
  };
  // The puck is enabled by default and alone would ask for a filtering tap, so it is turned off
  // before activation.
  engine->setPuckEnabled(false);
  engine->setActive(true);
  EXPECT_FALSE(engine->filterMachPort()) << "neither wheel nor puck";
  // The puck contributes 0x0E000000 and the wheel 0x00400000, and the mask is the two combined:
  // 0x0E400000 with both. Every step differs from the one before in exactly one setting, so each
  // has a change to react to.
  for (const Step& step : {Step{false, true, 0x0E000000}, Step{true, true, 0x0E400000},
                           Step{true, false, 0x00400000}, Step{false, false, 0}}) {
    // Holding the old port keeps its address in use, so a new port cannot compare equal to it by
    // chance.
    const auto before = engine->listenerMachPort();
    engine->setControlSpacesWithHorizontalMouseWheel(step.wheel);
    engine->setPuckEnabled(step.puck);
    EXPECT_EQ(filterMask(), step.mask) << step.wheel << step.puck;
    EXPECT_NE(engine->listenerMachPort(), before) << "rebuilt through a full restart";
    EXPECT_TRUE(engine->rxCoreSession());
  }
}

TEST_F(TarnwellTest, SettingsStoreWithoutTappingWhileInactive) {
  engine->setControlSpacesWithHorizontalMouseWheel(true);
  EXPECT_FALSE(engine->filterMachPort());
  engine->setActive(true);
  // The wheel setting stored before activation is joined by the puck, which is on by default,
  // hence both parts of the mask.
  EXPECT_EQ(filterMask(), 0x0E400000u);
}

// The expected levels follow two straight lines, 200 - 1.5 * sensitivity for the mouse and 150 -
// 0.75 * sensitivity for the trackpad, with the fraction dropped. For 33.3 that is 150.05 and
// 125.025, so 150 and 125; for 150 the mouse would be at -25 and stops at 0, while the trackpad's
// 37.5 becomes 37.
TEST_F(TarnwellTest, SensitivityAndDelayDeriveTheNavigatorLevels) {
  struct Case {
    double sensitivity;
    std::uint64_t mouse, trackpad;
  };
  // Past 133 the mouse level would be negative: it stops at 0.
  for (const Case& c : {Case{0, 200, 150}, Case{100, 50, 75}, Case{-100, 350, 225},
                        Case{33.3, 150, 125}, Case{150, 0, 37}}) {
    engine->setSensitivity(c.sensitivity);
    EXPECT_EQ(engine->triggerLevelMouse(), c.mouse) << c.sensitivity;
    EXPECT_EQ(engine->triggerLevelTrackpad(), c.trackpad) << c.sensitivity;
  }
  // Damaged defaults values: held inside the range, far below -100 the
  // longest push, not a number the default.
  constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // Converting a double outside the range of the integer type, or one that is not a number, is
  // undefined in C++, so these inputs need limits before the conversion. For -1e30 the line gives
  // about 1.5e30, far above 64 bits, and the largest value is expected.
  for (const Case& c :
       {Case{-1e30, kMost, kMost}, Case{-kInfinity, kMost, kMost}, Case{kInfinity, 0, 0},
        Case{1e300, 0, 0}, Case{std::numeric_limits<double>::quiet_NaN(), 200, 150}}) {
    engine->setSensitivity(c.sensitivity);
    EXPECT_EQ(engine->triggerLevelMouse(), c.mouse) << c.sensitivity;
    EXPECT_EQ(engine->triggerLevelTrackpad(), c.trackpad) << c.sensitivity;
  }
  // A delay that is set gets longer, from 0.1 to 0.6, but zero stays exactly zero.
  engine->setAppearDelay(0.1);
  EXPECT_DOUBLE_EQ(engine->triggerAppearAfterDelay(), 0.6);
  engine->setAppearDelay(0);
  EXPECT_EQ(engine->triggerAppearAfterDelay(), 0);
}

TEST_F(TarnwellTest, ATapRefusedByTheHostIsSkippedAndTheRestWorks) {
  platform::EventTap::setTapCreationAllowed(false);
  engine->setActive(true);
  // Being active does not depend on getting the taps: the session is still made, and the engine
  // counts as on.
  EXPECT_TRUE(engine->active());
  EXPECT_FALSE(engine->listenerMachPort());
  EXPECT_TRUE(engine->rxCoreSession());
  platform::EventTap::setTapCreationAllowed(true);
  // Allowing taps again changes nothing for an engine that is already active; it takes a full turn
  // off and on to create them.
  engine->setActive(true);
  EXPECT_FALSE(engine->listenerMachPort()) << "activating again does not retry";
  engine->setActive(false);
  engine->setActive(true);
  EXPECT_TRUE(engine->listenerMachPort());
}

TEST_F(TarnwellTest, ATapSwitchedOffForATimeoutComesBackAndOneSwitchedOffByTheUserStaysOff) {
  engine->setActive(true);
  // Both taps must behave alike. The two reasons are tried one after the other on the same tap, so
  // the second also starts from an enabled one.
  for (const auto& tap : {engine->listenerMachPort(), engine->filterMachPort()}) {
    platform::EventTap::disableTap(tap, platform::kEventTapDisabledByTimeout);
    // The notice of the switch-off is handled on the main queue, so the state is read after
    // draining it.
    drainMainQueue();
    EXPECT_TRUE(tap->isEnabled());
    platform::EventTap::disableTap(tap, platform::kEventTapDisabledByUserInput);
    drainMainQueue();
    EXPECT_FALSE(tap->isEnabled());
  }
}

TEST_F(TarnwellTest, ButtonsAndMovementAreFollowedByTheListeningTap) {
  engine->setActive(true);
  inject(platform::Event(platform::kEventMouseMoved, {100, 200}));
  EXPECT_EQ(engine->lastMouseLocation(), (platform::Point{100, 200}));
  // Uses the right button, which shows that the pressed state is not tied to the left one.
  inject(platform::Event(platform::kEventRightMouseDown, {100, 200}));
  EXPECT_TRUE(engine->buttonPressed());
  // While a button is down, the stored location stays at the place before the press, {100, 200},
  // although the pointer is now at {300, 200}.
  inject(platform::Event(platform::kEventMouseMoved, {300, 200}));
  EXPECT_EQ(engine->lastMouseLocation(), (platform::Point{100, 200}))
      << "a held button keeps the location";
  inject(platform::Event(platform::kEventRightMouseUp, {300, 200}));
  EXPECT_FALSE(engine->buttonPressed());
}

// Builds the information that comes with an application event. The agent key is added only when
// asked for, so an ordinary application is one without the key and not one where it is false.
Value processInfo(std::int32_t pid, bool agent = false) {
  Value info = Value::dictionary({{kQNApplicationCoreApplicationProcessIdentifierKey, pid}});
  if (agent) info.set("LSUIElement", true);
  return info;
}

TEST_F(TarnwellTest, FrontApplicationChangesKeepTheMostRecentlyActiveFirst) {
  const std::string front = kQNApplicationCoreEventFrontApplicationChanged;
  const std::string quit = kQNApplicationCoreEventApplicationQuit;
  const std::string launched = kQNApplicationCoreEventApplicationLaunched;
  auto core = QNApplicationCore::sharedCore();
  // The events are handed straight to the engine, which is inactive here, so only the list
  // handling is tested. The list goes 501, then 502 and 501, then 501 and 502: an application that
  // returns moves to the front and is not entered twice.
  engine->applicationCore(core, front, processInfo(501));
  engine->applicationCore(core, front, processInfo(502));
  engine->applicationCore(core, front, processInfo(501));
  EXPECT_EQ(engine->lastActiveApplicationPIDs(), (std::vector<std::int32_t>{501, 502}));
  engine->applicationCore(core, front, processInfo(502, true));
  EXPECT_EQ(engine->lastActiveApplicationPIDs(), (std::vector<std::int32_t>{501}))
      << "an agent leaves the list";
  // Three events that must leave the list alone: the engine's own process coming to the front, a
  // launch without a front change, and information without a process identifier.
  engine->applicationCore(core, front, processInfo(::getpid()));
  engine->applicationCore(core, launched, processInfo(503));
  engine->applicationCore(core, front, Value::dictionary({}));
  EXPECT_EQ(engine->lastActiveApplicationPIDs(), (std::vector<std::int32_t>{501}));
  engine->applicationCore(core, quit, processInfo(501));
  // 999 was never in the list, so a quit of an unknown process must do no harm.
  engine->applicationCore(core, quit, processInfo(999));
  EXPECT_TRUE(engine->lastActiveApplicationPIDs().empty());
}

TEST_F(TarnwellTest, TheSharedApplicationCoreReportsFrontChangesWhileActive) {
  engine->setActive(true);
  platform::ApplicationDescription description;
  description.bundleIdentifier = "com.example.Editor";
  description.name = "Editor";
  const auto editor = platform::ProcessWorld::launchApplication(description);
  drainMainQueue();
  // The next line reads the first element, which needs a list that is not empty.
  ASSERT_FALSE(engine->lastActiveApplicationPIDs().empty());
  EXPECT_EQ(engine->lastActiveApplicationPIDs().front(), editor.processIdentifier);
  engine->setActive(false);
  // The quit would take the editor out of the list if it were still observed; its staying there
  // proves that deactivation ended the observation.
  platform::ProcessWorld::terminate(editor.processSerialNumber);
  drainMainQueue();
  EXPECT_EQ(engine->lastActiveApplicationPIDs().front(), editor.processIdentifier)
      << "not observed while off";
}

TEST_F(TarnwellTest, ScreenGeometry) {
  // The second display starts 100 points above the main one and is 1000 high, so its lower edge is
  // at 900 in global coordinates, which becomes 0 when flipped about the main display's 900.
  platform::Displays::setDisplays(
      {{1, {{0, 0}, {1440, 900}}, 2}, {2, {{1440, -100}, {1000, 1000}}, 1}});
  EXPECT_EQ(Tarnwell::convertPointFromGlobalToAppKit({10, 100}), (platform::Point{10, 800}));
  struct Case {
    platform::Point appKit;
    std::optional<std::uint32_t> display;
  };
  // Screen frames: the main one (0, 0, 1440, 900), the other (1440, 0, 1000, 1000).
  for (const Case& c :
       {Case{{0, 0}, 1}, Case{{1439.5, 899}, 1}, Case{{1440, 10}, 2}, Case{{1440, 900}, 2},
        Case{{2440, 10}, std::nullopt}, Case{{-1, 10}, std::nullopt}}) {
    // Left and lower edges belong to a screen, right edges do not: 1439.5 is still on the first,
    // 1440 is on the second and 2440 on none. {1440, 900} is found because the second screen is
    // 1000 high.
    const auto screen = Tarnwell::screenContainingPoint(c.appKit);
    // Turned into an optional number so that "no screen" can be compared like any other result.
    EXPECT_EQ(screen ? std::optional(screen->displayID) : std::nullopt, c.display)
        << c.appKit.x << "," << c.appKit.y;
  }
  // Overlapping screens: the later one of the list.
  platform::Displays::setDisplays({{1, {{0, 0}, {1440, 900}}, 2}, {2, {{0, 0}, {800, 600}}, 1}});
  // The smaller screen covers y from 300 to 900 once flipped, so {10, 400} lies on both.
  EXPECT_EQ(Tarnwell::screenContainingPoint({10, 400})->displayID, 2u);
}

// These lookups are static and need no engine. Code 0 has a name but no identifier, whereas a code
// without a known action, negative ones included, gets an identifier made from its number and an
// empty name. The two functions therefore have to be asked separately.
TEST(TarnwellActionCodeTest, IdentifiersAndNames) {
  struct Case {
    TarnwellActionCode code;
    std::optional<std::string> identifier;
    std::string name;
  };
  for (const Case& c :
       {Case{0, std::nullopt, "Do nothing"}, Case{1, "AC #1", ""},
        Case{2, "previousSpace", "Previous Space"}, Case{3, "nextSpace", "Next Space"},
        Case{4, "missionControl", "Mission Control"},
        Case{5, "applicationWindows", "Application windows"},
        Case{6, "revealDesktop", "Show Desktop"}, Case{7, "dashboard", "Dashboard"},
        Case{8, "launchPad", "Launchpad"}, Case{9, "notificationCenter", "Notification Center"},
        Case{12, "AC #12", ""}, Case{-3, "AC #-3", ""}}) {
    EXPECT_EQ(Tarnwell::identifierForActionCode(c.code), c.identifier) << c.code;
    EXPECT_EQ(Tarnwell::nameForActionCode(c.code), c.name) << c.code;
  }
}

// One action with the values expected in the output parameters. For codes 4 to 7 the escape mask
// is 0x1F without one bit, and that bit is the one the desktop mode tests expect for the same
// mode: 0x1E for Mission Control lacks 0x01, and 0x0F for the dashboard lacks 0x10.
struct HotKeyCase {
  const char* name;
  TarnwellActionCode code;
  std::uint16_t keyCode;
  std::uint64_t modifiers;
  bool enabled;
  std::uint32_t escapeMask;
};

TEST_F(TarnwellTest, FactoryHotKeysFollowTheSystemVersion) {
  for (const HotKeyCase& c : {HotKeyCase{"previous", 2, 123, 0x840000, true, 0x0E},
                              HotKeyCase{"next", 3, 124, 0x840000, true, 0x0E},
                              HotKeyCase{"mission control", 4, 126, 0x840000, true, 0x1E},
                              HotKeyCase{"windows", 5, 125, 0x840000, true, 0x1D},
                              HotKeyCase{"desktop", 6, 103, 0, true, 0x1B},
                              HotKeyCase{"dashboard", 7, 111, 0, true, 0x0F},
                              HotKeyCase{"launchpad", 8, 0, 0x840000, false, 0},
                              HotKeyCase{"notification center", 9, 0, 0x840000, false, 0x0F}}) {
    // All outputs start with values that differ from the expected ones, enabled with the exact
    // opposite, so an output that is not written shows up as a failure.
    std::uint16_t keyCode = 1;
    std::uint64_t modifiers = 1;
    bool enabled = !c.enabled;
    std::uint32_t escapeMask = 1;
    engine->_copyHotKeySpecFor(c.code, &keyCode, &modifiers, &enabled, &escapeMask, false, nullptr);
    EXPECT_EQ(keyCode, c.keyCode) << c.name;
    EXPECT_EQ(modifiers, c.modifiers) << c.name;
    EXPECT_EQ(enabled, c.enabled) << c.name;
    EXPECT_EQ(escapeMask, c.escapeMask) << c.name;
  }
  // Codes without a hot key write nothing.
  std::uint16_t keyCode = 7;
  Tarnwell::PerformCallback perform = [] {};
  // Code 1 has no hot key. The key code stays at 7, the callback set above survives, and outputs
  // that are of no interest may be null.
  engine->_copyHotKeySpecFor(1, &keyCode, nullptr, nullptr, nullptr, true, &perform);
  EXPECT_EQ(keyCode, 7);
  EXPECT_TRUE(perform);
}

// Does without the fixture so that the system version is set before its engine is made. The
// modifiers are 0x40000 here, against 0x840000 in the factory table above.
TEST(TarnwellOlderSystemTest, OnElCapitanTheShortcutsUseControlAloneAndTheWheelItsLineDeltas) {
  platform::HostConfiguration::setOsVersion({10, 11, 6});
  auto engine = Tarnwell::init();
  std::uint64_t modifiers = 0;
  engine->_copyHotKeySpecFor(kTarnwellActionPreviousSpace, nullptr, &modifiers, nullptr, nullptr,
                             false, nullptr);
  EXPECT_EQ(modifiers, 0x40000u);
  engine->setControlSpacesWithHorizontalMouseWheel(true);
  engine->setActive(true);
  platform::Event tick(platform::kEventScrollWheel);
  tick.setIntegerValueField(platform::kScrollWheelEventDeltaAxis2, 1);  // no point deltas
  // No event is handed back, so the wheel tick is swallowed and does not reach the applications;
  // the running timer shows that the engine took it up itself.
  EXPECT_FALSE(engine->filterEventWithProxy(platform::kEventScrollWheel, tick));
  EXPECT_TRUE(engine->mouseWheelTimer());
  // This engine belongs to the test alone, so the test also takes its taps down again.
  engine->setActive(false);
}

TEST_F(TarnwellTest, UserHotKeyPreferencesOverrideTheFactoryOnes) {
  struct Case {
    const char* name;
    Value entry;
    std::uint16_t keyCode;
    std::uint64_t modifiers;
    bool enabled;
  };
  // The second parameter is the key code and the third the modifiers; 8650752 is 0x840000, the
  // same as the factory value. It is therefore the key code, 123 against the factory's 0, that
  // tells which source was used.
  const Value custom = Value::dictionary({{"parameters", Value::array({65535, 123, 8650752})}});
  // One parameter short: the list is not used in part, so 99 must not turn up as the key code.
  const Value shortParameters = Value::dictionary({{"parameters", Value::array({65535, 99})}});
  // User values count only in an entry that is enabled: the one switched off gives key code 0
  // although it holds 123. An entry without the enabled flag, or one that is no dictionary at all,
  // leaves the factory state, which is off for this action.
  for (const Case& c : {
           Case{"custom", Value::dictionary({{"enabled", true}, {"value", custom}}), 123, 0x840000,
                true},
           Case{"switched off", Value::dictionary({{"enabled", false}, {"value", custom}}), 0,
                0x840000, false},
           Case{"no enabled entry keeps the factory", Value::dictionary({{"value", custom}}), 0,
                0x840000, false},
           Case{"two parameters keep the factory key",
                Value::dictionary({{"enabled", true}, {"value", shortParameters}}), 0, 0x840000,
                true},
           Case{"not a dictionary", Value("garbage"), 0, 0x840000, false},
       }) {
    // "163" is the entry the engine reads for the notification center. Each round overwrites it,
    // so no case sees the one before.
    Value hotKeys = Value::dictionary({{"163", c.entry}});
    ASSERT_TRUE(platform::PreferenceDomains::setValueForKey("AppleSymbolicHotKeys", hotKeys,
                                                            "com.apple.symbolichotkeys"));
    std::uint16_t keyCode = 1;
    std::uint64_t modifiers = 1;
    bool enabled = !c.enabled;
    Tarnwell::PerformCallback perform;
    engine->_copyHotKeySpecFor(kTarnwellActionNotificationCenter, &keyCode, &modifiers, &enabled,
                               nullptr, false, &perform);
    EXPECT_EQ(keyCode, c.keyCode) << c.name;
    EXPECT_EQ(modifiers, c.modifiers) << c.name;
    EXPECT_EQ(enabled, c.enabled) << c.name;
    // A shortcut that is off leaves the callback empty, so a caller can tell from it whether there
    // is something to perform.
    EXPECT_EQ(static_cast<bool>(perform), c.enabled) << c.name;
  }
}

// A damaged hot-key file is read as no user settings: the factory shortcut
// is posted, and the file is kept aside with one log line, like any damaged
// preference file.
TEST_F(TarnwellTest, ADamagedHotKeyFileKeepsTheFactoryShortcut) {
  const auto file = platform::PreferenceDomains::fileForDomain("com.apple.symbolichotkeys",
                                                               platform::PreferencesHost::Any);
  ASSERT_TRUE(file);
  // The preferences directory may not exist yet, and opening a stream does not create it.
  std::filesystem::create_directories(file->parent_path());
  // The literal is split because a hex escape takes every hex digit that follows: joined up,
  // "\x01" would run on into the "da" of "damaged".
  std::ofstream(*file, std::ios::binary | std::ios::trunc) << "bplist00\xff\x01"
                                                              "damaged";
  // Capturing starts after the file is written and before it is read, so the one line counted
  // below comes from the read.
  platform::testing::LogCapture log;
  std::uint16_t keyCode = 1;
  std::uint64_t modifiers = 1;
  bool enabled = false;
  Tarnwell::PerformCallback perform;
  engine->_copyHotKeySpecFor(kTarnwellActionNotificationCenter, &keyCode, &modifiers, &enabled,
                             nullptr, false, &perform);
  // The variable started at 1, so this value was written from the factory entry in spite of the
  // unreadable file.
  EXPECT_EQ(modifiers, 0x840000u);
  EXPECT_FALSE(enabled);
  ASSERT_EQ(log.lines().size(), 1u);
  // Only the beginning of the new file name is compared, since the part after ".unreadable-" is
  // not fixed by the test.
  EXPECT_NE(log.lines().front().find("kept it as " + file->string() + ".unreadable-"),
            std::string::npos)
      << log.lines().front();
}

TEST_F(TarnwellTest, LaunchersAreOpenedEvenWhenTheirShortcutIsOff) {
  setSymbolicHotKey("32", false);
  Tarnwell::PerformCallback perform;
  // Unlike the calls in the two tests above, this one passes true ahead of the callback, and a
  // callback is expected although entry 32 has been switched off.
  engine->_copyHotKeySpecFor(kTarnwellActionMissionControl, nullptr, nullptr, nullptr, nullptr,
                             true, &perform);
  ASSERT_TRUE(perform);
  perform();
  EXPECT_TRUE(MissionControlModes::isShown(MissionControlMode::MissionControl));
  // An alert could be put up later from the main queue, so the queue is emptied before checking
  // that there is none.
  drainMainQueue();
  EXPECT_TRUE(platform::Alert::shownAlertsForTesting().empty());
}

// Checks two results of one call: the mask of the modes on screen, and the action that leaves the
// foremost one. The bits add up, so show desktop, launchpad and dashboard give 0x04 + 0x08 + 0x10
// = 0x1C. Where several are shown, the leaving action is taken in the order launchpad, dashboard,
// notification center, show desktop. Mission Control hides the bit of the application windows, so
// those two together give 0x01.
TEST_F(TarnwellTest, DesktopModeMaskAndItsLeavingAction) {
  struct Case {
    const char* name;
    std::vector<MissionControlMode> modes;
    std::uint32_t mask;
    TarnwellActionCode leaving;
  };
  using M = MissionControlMode;
  for (const Case& c : {
           Case{"none", {}, 0, 0},
           Case{"mission control", {M::MissionControl}, 0x01, 4},
           Case{"application windows", {M::ApplicationWindows}, 0x02, 5},
           Case{"both: mission control only", {M::ApplicationWindows, M::MissionControl}, 0x01, 4},
           Case{"show desktop", {M::ShowDesktop}, 0x04, 6},
           Case{"launchpad", {M::Launchpad}, 0x08, 8},
           Case{"dashboard", {M::Dashboard}, 0x10, 7},
           Case{"notification center", {M::NotificationCenter}, 0x20, 9},
           Case{"launchpad first", {M::ShowDesktop, M::Launchpad, M::Dashboard}, 0x1C, 8},
           Case{"dashboard before notification center",
                {M::NotificationCenter, M::Dashboard},
                0x30,
                7},
           Case{"notification center before show desktop",
                {M::ShowDesktop, M::NotificationCenter},
                0x24,
                9},
       }) {
    // The modes are recognised by their windows, so the window list is cleared along with the
    // modes; a window left over would add its bit to the next case.
    MissionControlModes::resetForTesting();
    platform::WindowList::resetForTesting();
    for (M mode : c.modes) MissionControlModes::show(mode);
    // Starts at -1, which no case expects, so even "none" has to write its 0.
    TarnwellActionCode leaving = -1;
    EXPECT_EQ(engine->_currentDesktopModeMaskWithEscapeAction(&leaving), c.mask) << c.name;
    EXPECT_EQ(leaving, c.leaving) << c.name;
  }
}

// Adds single windows without showing any mode, which proves that the mask is read from the window
// list alone. Owner, layer, name, size and visibility decide, and each rejected case misses in one
// of them.
TEST_F(TarnwellTest, DesktopModesNeedTheirExactWindows) {
  const platform::Rect screen{{0, 0}, {1440, 900}};
  struct Case {
    const char* name;
    platform::WindowDescription window;
    std::uint32_t mask;
  };
  // Fills in the fields that matter for recognition; windows are on screen unless a case says
  // otherwise.
  auto window = [](std::string owner, std::int64_t layer, platform::Rect bounds,
                   std::optional<std::string> name, bool shown = true) {
    platform::WindowDescription d;
    d.ownerName = std::move(owner);
    d.layer = layer;
    d.bounds = bounds;
    d.name = std::move(name);
    d.shown = shown;
    return d;
  };
  // For the desktop the size counts and not the position: {5, 5} with 1440 by 900 is accepted. The
  // launchpad name must match exactly, whereas the widget ending is found in capitals too.
  for (const Case& c : {
           Case{"desktop of another size", window("Dock", 18, {{0, 0}, {800, 600}}, std::nullopt),
                0},
           Case{"desktop of the main screen's size",
                window("Dock", 18, {{5, 5}, {1440, 900}}, std::nullopt), 0x04},
           Case{"launchpad off screen", window("Dock", 27, screen, "Launchpad", false), 0},
           Case{"launchpad by another name", window("Dock", 27, screen, "Launch pad"), 0},
           Case{"widget in capitals", window("Dock", 19, screen, "Weather.WDGT/"), 0x10},
           Case{"dashboard grid", window("Dock", -2147483624, screen, "/x/dbgrid.png"), 0x10},
           Case{"mission control layer of another owner",
                window("Finder", 17, screen, std::nullopt), 0},
           Case{"notification center by its name",
                window("Notification Center", -2147483626, screen, std::nullopt), 0x20},
       }) {
    platform::WindowList::resetForTesting();
    platform::WindowList::addWindow(c.window);
    EXPECT_EQ(engine->_currentDesktopModeMaskWithEscapeAction(nullptr), c.mask) << c.name;
  }
}

TEST_F(TarnwellTest, WithoutTheNotificationCenterApplicationItsModeIsNeverSeen) {
  // The fixture's engine already knows the application's name, so the application is removed first
  // and a second engine is made that cannot find it.
  platform::ProcessWorld::resetForTesting();
  platform::Workspace::resetForTesting();
  auto orphan = Tarnwell::init();
  EXPECT_FALSE(orphan->notificationCenterName());
  // The layer is the one accepted for the notification center in the test above; without a name to
  // compare the owner with, the window is still not recognised.
  platform::WindowDescription d;
  d.ownerName = "NotificationCenter";
  d.layer = -2147483626;
  platform::WindowList::addWindow(d);
  EXPECT_EQ(orphan->_currentDesktopModeMaskWithEscapeAction(nullptr), 0u);
}

TEST_F(TarnwellTest, UnknownAndEmptyActionsAreCountedAndPerformNothing) {
  engine->setActive(true);
  // Code 12 has no action but is counted under its made-up identifier. Code 0 has no identifier,
  // so its count goes to the metric without a name.
  engine->queueAction(12, "test");
  engine->queueAction(0, "test");
  // Queued actions run from the main queue, so counts and posted events are final only after
  // draining it.
  drainMainQueue();
  EXPECT_EQ(actionCount("test", "AC #12"), 1);
  auto tracker = QNMetricsTracker::sharedMetricsTracker();
  // The value 1 belongs to code 0 alone; code 12 was counted under its own identifier and does not
  // add to it.
  EXPECT_EQ(tracker->_findMetricForIdentifier("app.actions", "test", std::nullopt)->value(), 1);
  // Neither action may post a key event, although both were counted.
  EXPECT_TRUE(eventsDeliveredToSystem().empty());
}

}  // namespace
}  // namespace tarnwell::testing
