// Actions: counting, queuing, the hot key of each action, leaving Mission
// Control modes, and posting the shortcut.
#include <algorithm>
#include <array>

#include "QNKit/Kernel/QNOSVersion.h"
#include "QNKit/metrics/QNMetricsTracker.h"
#include "QNKit/scripting/QNAppleScriptTools.h"
#include "app/engine/RXCore.h"
#include "app/engine/Tarnwell.h"
#include "app/engine/TarnwellLocalization.h"
#include "platform/core/AsciiCase.h"
#include "platform/core/Format.h"
#include "platform/host/Displays.h"
#include "platform/host/EventSource.h"
#include "platform/host/MissionControlModes.h"
#include "platform/host/WindowList.h"
#include "platform/runtime/OperationQueue.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/Thread.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/Workspace.h"
#include "platform/ui/Alert.h"

namespace {

constexpr char kActionsMetricIdentifier[] = "app.actions";
constexpr char kSymbolicHotKeysDomain[] = "com.apple.symbolichotkeys";
constexpr char kSymbolicHotKeysKey[] = "AppleSymbolicHotKeys";
constexpr char kKeyboardPaneScript[] =
    "tell application \"System Preferences\"\n"
    "activate\n"
    "set current pane to pane \"com.apple.preference.keyboard\"\n"
    "end tell";

// Modifiers of the factory shortcuts: control, and from 10.12 on also the
// function key.
constexpr std::uint64_t kModifierControl = platform::kEventFlagMaskControl;
constexpr std::uint64_t kModifierControlFunction =
    platform::kEventFlagMaskControl | platform::kEventFlagMaskSecondaryFn;

// How long a Mission Control mode may take to go away, and how often it is
// looked at meanwhile.
constexpr platform::TimeInterval kEscapeTimeLimit = 1.5;
// In seconds, so 20 microseconds. Each poll also copies the whole window list, so the real period
// is longer than this.
constexpr platform::TimeInterval kEscapePollInterval = 20e-6;
// Between the press and the release of a shortcut.
constexpr platform::TimeInterval kKeyPressDuration = 10e-6;

// A null identifier means that the action is counted without a secondary metric key. The display
// name is the English text that serves as the localization key.
struct ActionName {
  TarnwellActionCode code;
  const char* identifier;
  const char* displayName;
};

// The entry for code 1 keeps the unused index listed. Its identifier is the text that
// identifierForActionCode would build for an unlisted code anyway.
constexpr std::array<ActionName, 10> kActionNames{{
    {kTarnwellActionDoNothing, nullptr, "Do nothing"},
    {1, "AC #1", ""},
    {kTarnwellActionPreviousSpace, "previousSpace", "Previous Space"},
    {kTarnwellActionNextSpace, "nextSpace", "Next Space"},
    {kTarnwellActionMissionControl, "missionControl", "Mission Control"},
    {kTarnwellActionApplicationWindows, "applicationWindows", "Application windows"},
    {kTarnwellActionShowDesktop, "revealDesktop", "Show Desktop"},
    {kTarnwellActionDashboard, "dashboard", "Dashboard"},
    {kTarnwellActionLaunchpad, "launchPad", "Launchpad"},
    {kTarnwellActionNotificationCenter, "notificationCenter", "Notification Center"},
}};

// Factory settings of one action's shortcut, used wherever the user's symbolic hot key entry gives
// no value of its own.
struct HotKeyDefaults {
  TarnwellActionCode code;
  // Key of this action's entry in the user's symbolic hot keys dictionary.
  const char* symbolicHotKey;
  std::uint16_t keyCode;
  bool withControlModifiers;  // the M of the factory table; else no modifiers
  bool enabled;
  // Desktop modes that have to be left before the action is performed. Zero means that the action
  // runs at once, without looking at the windows.
  std::uint32_t escapeModeMask;
  const char* launcher;  // bundle identifier, or null
};

// The masks of the four mode actions in the middle omit the action's own mode. Mission Control has
// 0x1E = 0x02 | 0x04 | 0x08 | 0x10, so an open Mission Control (0x01) does not hold up its own
// action. The last two entries have no factory key and start disabled: without a user setting,
// Launchpad relies on its launcher and Notification Center does nothing.
constexpr std::array<HotKeyDefaults, 8> kHotKeyDefaults{{
    {kTarnwellActionPreviousSpace, "79", 123, true, true, 0x0E, nullptr},
    {kTarnwellActionNextSpace, "81", 124, true, true, 0x0E, nullptr},
    {kTarnwellActionMissionControl, "32", 126, true, true, 0x1E, "com.apple.exposelauncher"},
    {kTarnwellActionApplicationWindows, "33", 125, true, true, 0x1D, nullptr},
    {kTarnwellActionShowDesktop, "36", 103, false, true, 0x1B, nullptr},
    {kTarnwellActionDashboard, "62", 111, false, true, 0x0F, nullptr},
    {kTarnwellActionLaunchpad, "160", 0, true, false, 0, "com.apple.launchpad.launcher"},
    {kTarnwellActionNotificationCenter, "163", 0, true, false, 0x0F, nullptr},
}};

// Null for codes without a shortcut, such as 0 and 1; the caller then leaves its outputs
// untouched.
const HotKeyDefaults* hotKeyDefaultsFor(TarnwellActionCode code) {
  auto it = std::find_if(kHotKeyDefaults.begin(), kHotKeyDefaults.end(),
                         [code](const HotKeyDefaults& d) { return d.code == code; });
  return it == kHotKeyDefaults.end() ? nullptr : &*it;
}

// The leaving action of a mode mask, by the modes' priority.
TarnwellActionCode leavingActionForModeMask(std::uint32_t mask) {
  struct Leaving {
    std::uint32_t mode;
    TarnwellActionCode action;
  };
  // The order matters when several bits are set: a mask of 0x09 (Launchpad and Mission Control)
  // yields the Launchpad action, because its entry comes first.
  static constexpr std::array<Leaving, 6> kPriority{{
      {kTarnwellDesktopModeLaunchpad, kTarnwellActionLaunchpad},
      {kTarnwellDesktopModeDashboard, kTarnwellActionDashboard},
      {kTarnwellDesktopModeNotificationCenter, kTarnwellActionNotificationCenter},
      {kTarnwellDesktopModeShowDesktop, kTarnwellActionShowDesktop},
      {kTarnwellDesktopModeApplicationWindows, kTarnwellActionApplicationWindows},
      {kTarnwellDesktopModeMissionControl, kTarnwellActionMissionControl},
  }};
  for (const Leaving& leaving : kPriority)
    if (mask & leaving.mode) return leaving.action;
  return kTarnwellActionDoNothing;
}

}  // namespace

// Gives nothing for "do nothing", the fixed identifier for a listed code, and a generated one
// otherwise: code 12 becomes "AC #12". Metrics are stored under these texts, so changing one
// splits its count.
std::optional<std::string> Tarnwell::identifierForActionCode(TarnwellActionCode code) {
  for (const ActionName& name : kActionNames)
    if (name.code == code)
      return name.identifier ? std::optional<std::string>(name.identifier) : std::nullopt;
  return platform::format("AC #%d", code);
}

std::string Tarnwell::nameForActionCode(TarnwellActionCode code) {
  for (const ActionName& name : kActionNames)
    if (name.code == code) return TarnwellLocalizedString(name.displayName);
  return TarnwellLocalizedString("");
}

// Must be called on the main thread. The metric is counted before the work is queued, so it counts
// requests, including those that _performAction later drops because no shortcut is available.
void Tarnwell::queueAction(TarnwellActionCode code, const std::string& responder) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  QNMetricsTracker::sharedMetricsTracker()->updateMetricValue(
      1, kActionsMetricIdentifier, responder, identifierForActionCode(code));
  auto self = std::static_pointer_cast<Tarnwell>(shared_from_this());
  // The block holds a strong reference, so the engine outlives its queued actions.
  actionExecutionQueue_->addOperationWithBlock([self, code] { self->_performAction(code); });
}

// Starts from the factory settings and lets the user's symbolic hot key entry override them. Each
// output pointer may be null. For a code without defaults nothing is written, so callers must
// initialize their variables first.
void Tarnwell::_copyHotKeySpecFor(TarnwellActionCode code, std::uint16_t* keyCode,
                                  std::uint64_t* modifiers, bool* keyEnabled,
                                  std::uint32_t* escapeModeMask, bool warnIfDisabled,
                                  PerformCallback* perform) {
  const HotKeyDefaults* defaults = hotKeyDefaultsFor(code);
  if (!defaults) return;
  std::uint16_t key = defaults->keyCode;
  std::uint64_t keyModifiers = 0;
  if (defaults->withControlModifiers)
    keyModifiers = QNGestaltOSXVersion() >= kTarnwellSierraVersion ? kModifierControlFunction
                                                                   : kModifierControl;
  bool enabled = defaults->enabled;
  std::optional<std::filesystem::path> launcherPath;
  if (defaults->launcher)
    launcherPath = platform::Workspace::pathForApplicationWithBundleIdentifier(defaults->launcher);

  // The settings are read again on every call, so a shortcut changed while the application runs
  // applies to the next action.
  platform::PreferenceDomains::synchronize();
  const platform::Value hotKeys =
      platform::PreferenceDomains::valueForKey(kSymbolicHotKeysKey, kSymbolicHotKeysDomain);
  if (hotKeys.isDictionary()) {
    const platform::Value entry = hotKeys[defaults->symbolicHotKey];
    const platform::Value enabledValue = entry["enabled"];
    // Three cases: enabled takes the user's keys, explicitly disabled switches the shortcut off,
    // and a missing "enabled" value leaves the factory settings in force.
    if (enabledValue && enabledValue.boolValue()) {
      enabled = true;
      const platform::Value parameters = entry["value"]["parameters"];
      // Element 1 is the key code and element 2 the modifiers; element 0 is not needed. With any
      // other shape the factory key stays, but the shortcut still counts as enabled.
      if (parameters.isArray() && parameters.count() == 3) {
        key = static_cast<std::uint16_t>(parameters.at(1).unsignedIntegerValue());
        keyModifiers = parameters.at(2).unsignedIntegerValue();
      }
    } else if (enabledValue) {
      enabled = false;
      // With a launcher the action works without its shortcut, so there is nothing to warn about.
      if (warnIfDisabled && !launcherPath) showDisabledHotKeyAlert(code);
    }
  }

  if (keyCode) *keyCode = key;
  if (keyEnabled) *keyEnabled = enabled;
  if (escapeModeMask) *escapeModeMask = defaults->escapeModeMask;
  if (modifiers) *modifiers = keyModifiers;
  if (!perform) return;
  // The launcher takes precedence even when the shortcut is enabled; the shortcut is the fallback
  // when no launcher path was found.
  if (launcherPath) {
    *perform = [path = *launcherPath] { platform::Workspace::launchApplicationAtPath(path); };
  } else if (enabled) {
    auto self = std::static_pointer_cast<Tarnwell>(shared_from_this());
    *perform = [self, key, keyModifiers] { self->postShortcut(key, keyModifiers); };
  } else {
    *perform = nullptr;
  }
}

// Actions run on their own queue, so the alert is handed to the main queue. The action does not
// wait for the user's answer.
void Tarnwell::showDisabledHotKeyAlert(TarnwellActionCode code) {
  platform::OperationQueue::mainQueue().addOperationWithBlock([code] {
    const std::string name = nameForActionCode(code);
    auto alert = std::make_shared<platform::Alert>();
    alert->setMessageText(
        platform::format(TarnwellLocalizedString("%@ hotkey disabled").c_str(), name));
    alert->addButtonWithTitle(TarnwellLocalizedString("Open System Preferences > Keyboard"));
    alert->addButtonWithTitle(TarnwellLocalizedString("Cancel"));
    const std::string informative = platform::format(
        TarnwellLocalizedString("The hotkey for switching to %@ is disabled or no key combination "
                                "has been assigned to it. Please "
                                "ensure the hotkey is enabled and that a key combination has been "
                                "assigned to it at System "
                                "Preferences > Keyboard > Keyboard Shortcuts > Mission Control.")
            .c_str(),
        name);
    // The finished text goes in as an argument, not as the format, so a percent sign in it is not
    // interpreted again.
    alert->setInformativeText(platform::format("%@", informative));
    if (alert->runModal() == platform::kAlertFirstButtonReturn)
      QNAppleScriptTools::executeAndParse(kKeyboardPaneScript);
  });
}

// Derives the modes on screen from window owners, layers, names and sizes. The list includes
// windows that are off screen, which is why several tests also ask for onScreen. escapeAction may
// be null; otherwise it receives the action that leaves the mode of highest priority, or "do
// nothing" for an empty mask.
std::uint32_t Tarnwell::_currentDesktopModeMaskWithEscapeAction(TarnwellActionCode* escapeAction) {
  const std::vector<platform::WindowInfo> windows =
      platform::WindowList::copyWindowInfo(platform::WindowListOption::All);
  const platform::Size mainScreen =
      platform::Displays::screenFrame(platform::Displays::mainDisplay()).size;
  std::uint32_t mask = 0;
  // The last test in each pass makes the result independent of the window order: if both the 0x01
  // and 0x02 windows are listed, the mask ends with 0x01 whichever came first.
  for (const platform::WindowInfo& window : windows) {
    const bool dock = window.ownerName == "Dock";
    const std::string name = window.name.value_or("");
    if (!(mask & kTarnwellDesktopModeMissionControl) && dock &&
        window.layer == platform::kMissionControlLayer)
      mask |= kTarnwellDesktopModeMissionControl;
    // A Dock window on this layer counts only when it is exactly as large as the main screen.
    if (!(mask & kTarnwellDesktopModeShowDesktop) && dock &&
        window.layer == platform::kShowDesktopLayer &&
        window.bounds.size.width == mainScreen.width &&
        window.bounds.size.height == mainScreen.height)
      mask |= kTarnwellDesktopModeShowDesktop;
    if (!(mask & kTarnwellDesktopModeApplicationWindows) && dock &&
        window.layer == platform::kApplicationWindowsLayer)
      mask |= kTarnwellDesktopModeApplicationWindows;
    // The owner name to look for is optional; while it is unset, this mode is never reported.
    if (!(mask & kTarnwellDesktopModeNotificationCenter) && notificationCenterName_ &&
        window.ownerName == *notificationCenterName_ &&
        window.layer == platform::kNotificationCenterLayer && window.onScreen)
      mask |= kTarnwellDesktopModeNotificationCenter;
    if (!(mask & kTarnwellDesktopModeLaunchpad) && dock &&
        window.layer == platform::kLaunchpadLayer && window.onScreen && name == "Launchpad")
      mask |= kTarnwellDesktopModeLaunchpad;
    // Either the background picture or a single widget window is enough. Only the widget suffix is
    // compared without regard to case.
    if (!(mask & kTarnwellDesktopModeDashboard) && dock && window.onScreen &&
        ((window.layer == platform::kDashboardBackgroundLayer && name.ends_with("dbgrid.png")) ||
         (window.layer == platform::kDashboardWidgetLayer &&
          platform::asciiLowercase(name).ends_with(".wdgt/"))))
      mask |= kTarnwellDesktopModeDashboard;
    // Mission Control shows the application windows' layer too.
    if ((mask & kTarnwellDesktopModeMissionControl) &&
        (mask & kTarnwellDesktopModeApplicationWindows))
      mask &= ~kTarnwellDesktopModeApplicationWindows;
  }
  if (escapeAction) *escapeAction = leavingActionForModeMask(mask);
  return mask;
}

// Blocks its queue while a mode is being left, for about 1.5 s at most plus the time of the calls
// themselves.
void Tarnwell::_performAction(TarnwellActionCode code) {
  PerformCallback perform;
  std::uint32_t escapeModeMask = 0;
  _copyHotKeySpecFor(code, nullptr, nullptr, nullptr, &escapeModeMask, true, &perform);
  // Empty for codes without a shortcut and for a disabled shortcut that has no launcher.
  if (!perform) return;
  if (escapeModeMask == 0) {
    perform();
    return;
  }
  TarnwellActionCode leaving = kTarnwellActionDoNothing;
  std::uint32_t modes = _currentDesktopModeMaskWithEscapeAction(&leaving);
  // If Mission Control is requested while application windows show, 0x02 & 0x1E is not zero and
  // that mode is left first. If Mission Control itself is showing, 0x01 & 0x1E is zero and the
  // action runs directly.
  if (!(modes & escapeModeMask) || leaving == kTarnwellActionDoNothing) {
    perform();
    return;
  }
  // Leave the mode in the way, then wait for it to go (or give up).
  const platform::TimeInterval start = platform::Clock::awakeTime();
  auto timeIsUp = [start] { return platform::Clock::awakeTime() - start >= kEscapeTimeLimit; };
  // One round per mode to leave. A new round starts only when the mask changed and still holds a
  // mode in the way, so the same leaving shortcut is not sent on every poll.
  for (;;) {
    PerformCallback leave;
    _copyHotKeySpecFor(leaving, nullptr, nullptr, nullptr, nullptr, false, &leave);
    if (leave) leave();
    std::uint32_t now;
    do {
      // Updates the leaving action too, so that the next round deals with the mode that is showing
      // by then.
      now = _currentDesktopModeMaskWithEscapeAction(&leaving);
      platform::Thread::sleepForTimeInterval(kEscapePollInterval);
    } while (now == modes && (now & escapeModeMask) && !timeIsUp());
    if (timeIsUp() || !(now & escapeModeMask)) break;
    modes = now;
  }
  // Also reached when the time ran out: the action is then tried although a mode may still be
  // showing.
  perform();
}

void Tarnwell::postShortcut(std::uint16_t keyCode, std::uint64_t modifiers) {
  const auto core = RXCore::sharedCore();
  // One session for the press and the release, even if the engine is turned
  // off in between (it ends the session behind this action).
  const auto session = rxCoreSession();
  // A modifier the user holds on the keyboard is neither pressed nor
  // released: it stays down as the user left it.
  const std::uint64_t heldByUser =
      platform::EventSource::flagsState(platform::EventSourceStateID::HIDSystemState) & modifiers;
  // The release below leaves out what the user holds. If control and function are requested while
  // the user holds control, the press carries both, and the release only function.
  core->postKeyEventForSession(session, keyCode, std::nullopt, modifiers,
                               RXCoreEventFlagDown | RXCoreEventFlagLiveModifiers);
  platform::Thread::sleepForTimeInterval(kKeyPressDuration);
  core->postKeyEventForSession(session, keyCode, std::nullopt, modifiers & ~heldByUser,
                               RXCoreEventFlagUp | RXCoreEventFlagLiveModifiers);
}
