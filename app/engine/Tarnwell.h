// The Space switching engine: the one object that turns the session's mouse
// input into Space actions. It owns a listen-only event tap at session level
// (button state and pointer movement) and a filtering tap at HID level
// (sideways wheel events and the puck's extra button), performs actions one
// at a time on its own queue by posting the system's hot keys through its
// synthesis session, keeps the most recently active applications, pauses
// while the user's session is switched away, and owns the status item.
//
// Configured entirely from outside: the preferences push every setting into
// the setters below, and the application turns the engine on with
// setActive(). Everything but the action queue runs on the main thread.
//
// Operations whose names begin with an underscore keep the system's own
// names; they are public and may be called like any other.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/system/QNApplicationCore.h"
#include "app/engine/TarnwellActionCode.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/host/Displays.h"
#include "platform/host/Event.h"
#include "platform/runtime/Clock.h"

namespace platform {
class EventTap;
class IndexSet;
struct WindowInfo;
class OperationQueue;
class RunLoopSource;
class Timer;
}  // namespace platform

namespace platform {
class Class;
class Panel;
class VisualEffectView;
}  // namespace platform

class QNScreenSaverDetector;
class QNUserSessionDetector;
class RXCoreSession;
class TarnwellPuckView;
class TarnwellPuckViewSegment;
class TarnwellStatusItem;
class TarnwellStripItemView;
class TarnwellStripView;

// The system version from which the factory shortcuts add the function key
// and wheel events carry point deltas (10.12, as QNGestaltOSXVersion counts).
inline constexpr std::uint32_t kTarnwellSierraVersion = 0x10C0;

// Event masks of the two taps.
inline constexpr platform::EventMask kTarnwellListenerEventMask = 0x0E0000FE;
inline constexpr platform::EventMask kTarnwellPuckEventMask = 0x0E000000;
inline constexpr platform::EventMask kTarnwellMouseWheelEventMask = platform::EventMask(1) << 22;

class Tarnwell : public platform::Object, public QNApplicationCoreObserver {
 public:
  // The engine of the program, made once on first use; never released.
  static std::shared_ptr<Tarnwell> sharedTarnwell();
  // A new engine with its defaults, inactive, its status item shown.
  static std::shared_ptr<Tarnwell> init();
  ~Tarnwell() override;
  static const std::shared_ptr<platform::Class>& runtimeClass();

  // ----- Life cycle -----
  // Turns the taps, the synthesis session and the application-core
  // observation on or off. Main thread.
  void setActive(bool active);
  bool active() const { return active_; }

  // ----- Settings (stored as given; none validates its value) -----
  bool controlSpacesWithHorizontalMouseWheel() const {
    return controlSpacesWithHorizontalMouseWheel_;
  }
  // Rebuilds the taps when active.
  void setControlSpacesWithHorizontalMouseWheel(bool enabled);
  bool mouseWheelInvertDirection() const { return mouseWheelInvertDirection_; }
  void setMouseWheelInvertDirection(bool invert) { mouseWheelInvertDirection_ = invert; }
  bool navigatorEnabled() const { return navigatorEnabled_; }
  void setNavigatorEnabled(bool enabled) { navigatorEnabled_ = enabled; }
  double sensitivity() const { return sensitivity_; }
  // Also sets the push levels: higher sensitivity means a shorter push.
  void setSensitivity(double sensitivity);
  double appearDelay() const { return appearDelay_; }
  // Also sets the effective rest delay (0 switches the rest trigger off).
  void setAppearDelay(double delay);
  bool puckEnabled() const { return puckEnabled_; }
  // Rebuilds the taps when active.
  void setPuckEnabled(bool enabled);
  bool puckShowLabels() const { return puckShowLabels_; }
  void setPuckShowLabels(bool show) { puckShowLabels_ = show; }
  std::int64_t puckBindToMouseButtonNumber() const { return puckBindToMouseButtonNumber_; }
  void setPuckBindToMouseButtonNumber(std::int64_t number) {
    puckBindToMouseButtonNumber_ = number;
  }
  TarnwellActionCode puckActionLeft() const { return puckActionLeft_; }
  void setPuckActionLeft(TarnwellActionCode code) { puckActionLeft_ = code; }
  TarnwellActionCode puckActionRight() const { return puckActionRight_; }
  void setPuckActionRight(TarnwellActionCode code) { puckActionRight_ = code; }
  TarnwellActionCode puckActionTop() const { return puckActionTop_; }
  void setPuckActionTop(TarnwellActionCode code) { puckActionTop_ = code; }
  TarnwellActionCode puckActionBottom() const { return puckActionBottom_; }
  void setPuckActionBottom(TarnwellActionCode code) { puckActionBottom_ = code; }

  // Derived Navigator levels.
  std::uint64_t triggerLevelMouse() const { return triggerLevelMouse_; }
  std::uint64_t triggerLevelTrackpad() const { return triggerLevelTrackpad_; }
  double triggerAppearAfterDelay() const { return triggerAppearAfterDelay_; }

  // ----- Application events and the user session -----
  // Keeps the most recently active applications (most recent first).
  void applicationCore(const std::shared_ptr<QNApplicationCore>& core, const std::string& eventName,
                       const platform::Value& processInfo) override;
  const std::vector<std::int32_t>& lastActiveApplicationPIDs() const {
    return lastActiveApplicationPIDs_;
  }
  // Pauses the engine while the session is away from the console.
  void fastUserSwitchingStatusDidChange(bool onConsole);

  // ----- Tap handlers -----
  // Both answer whether the event goes on (false swallows it); they may change
  // it in place. The listen-only tap's answer is ignored by the system.
  bool handleEventWithProxy(platform::EventType type, platform::Event& event);
  bool filterEventWithProxy(platform::EventType type, platform::Event& event);

  // ----- Geometry -----
  // Global display coordinates (top-left origin) to screen coordinates
  // (bottom-left origin): y flipped about the first screen's height.
  static platform::Point convertPointFromGlobalToAppKit(platform::Point point);
  // The last screen of the screen list whose frame (screen coordinates)
  // contains the point.
  static std::optional<platform::Display> screenContainingPoint(platform::Point appKitPoint);

  // ----- Actions -----
  // The metrics identifier of an action; none for 0.
  static std::optional<std::string> identifierForActionCode(TarnwellActionCode code);
  // The localized display name; the localized empty text for unknown codes.
  static std::string nameForActionCode(TarnwellActionCode code);
  // Counts the action under the responder text and performs it later on
  // the action queue. Main thread.
  void queueAction(TarnwellActionCode code, const std::string& responder);
  // Performs the action, leaving a Mission Control mode it cannot run over
  // first. Runs on the action queue.
  void _performAction(TarnwellActionCode code);

  using PerformCallback = std::function<void()>;
  // The action's hot key: the user's symbolic hot-key preferences over the
  // factory defaults. Every out-parameter may be null; for codes without a
  // hot key nothing is written. The callback opens the launcher application
  // where there is one, else posts the shortcut when it is enabled, else is
  // empty (after scheduling the disabled-shortcut alert when asked to warn).
  void _copyHotKeySpecFor(TarnwellActionCode code, std::uint16_t* keyCode, std::uint64_t* modifiers,
                          bool* keyEnabled, std::uint32_t* escapeModeMask, bool warnIfDisabled,
                          PerformCallback* perform);
  // The Mission Control modes on screen (bits of TarnwellDesktopMode) and,
  // when asked, the action that leaves the most important one (0 for none).
  std::uint32_t _currentDesktopModeMaskWithEscapeAction(TarnwellActionCode* escapeAction);

  // The serial queue actions run on. Tests may hand in another serial queue
  // (the main operation queue runs actions on the test thread); null restores
  // the engine's own.
  void setActionExecutionQueue(platform::OperationQueue* queue);

  // ----- Mouse-wheel switching -----
  const std::shared_ptr<platform::Timer>& mouseWheelTimer() const { return mouseWheelTimer_; }
  // Replaces (and invalidates) the burst timer; a new one is scheduled on the
  // current run loop in the common modes.
  void setMouseWheelTimer(std::shared_ptr<platform::Timer> timer);
  // The end of a burst: queues previous or next Space for a sideways burst.
  void executeMouseWheelOptionWithDeltaX(std::int64_t verticalDelta, std::int64_t horizontalDelta,
                                         std::int64_t verticalSum, std::int64_t horizontalSum);

  // ----- Navigator edge triggers -----
  // Pushing against a left or right screen edge (horizontal movement while
  // the pointer stays at one x) past the trigger level, or resting near one
  // for the appear delay, shows the Navigator there.
  void resetDeltaSum();
  // The rest trigger: shows the Navigator when the pointer rests within
  // appearDelayBorderWidth points of a left or right screen edge.
  void checkNavigatorAppearAfterDelay(const std::shared_ptr<platform::Timer>& timer);
  // Shows the Navigator at the edge of the screen under the point (screen
  // coordinates, bottom-left origin); nothing while the screen is locked or
  // the screen saver runs, the Navigator is off, or the point lies within
  // 128 points of the screen's top or bottom.
  void showNavigationPanelAtPoint(platform::Point appKitPoint);
  // Slides the Navigator out (bouncing back once when its row is out) and
  // closes its panel at the end; the fields are cleared at once.
  void hideNavigationPanel();
  // Whether the window server lists the panel on screen.
  bool isPanelOnScreen() const;
  // The arrow: hides the Navigator and switches Space towards its side.
  void switchSpaces(const std::shared_ptr<platform::Object>& sender);
  // The right button: builds the row of application items when it is in
  // and toggles it.
  void showHideFullscreenApps(const std::shared_ptr<platform::Object>& sender);
  // Up to five recent applications not running full screen, then those that
  // do, never the front one; Mission Control last.
  std::vector<std::shared_ptr<TarnwellStripItemView>> fullscreenAppsItems();
  // The item of an application, appended to `items`; none when its process,
  // bundle identifier or path cannot be found.
  std::shared_ptr<TarnwellStripItemView> addItemForApplicationPID(
      const platform::Value& pidNumber, std::vector<std::shared_ptr<TarnwellStripItemView>>& items);
  const std::shared_ptr<platform::Panel>& navigationPanel() const { return navigationPanel_; }
  const std::shared_ptr<TarnwellStripView>& navigationStripView() const {
    return navigationStripView_;
  }
  const std::shared_ptr<platform::VisualEffectView>& effectView() const { return effectView_; }

  // Where the Navigator goes for a trigger point (screen coordinates) on a
  // screen frame: the side (1 left, 2 right) and, when the point lies far
  // enough from the top and bottom, the rectangles.
  struct NavigatorGeometry {
    int side = 0;
    std::optional<platform::Rect> panelContentRect;
    platform::Rect stripFrameAtCreation;
    platform::Point stripOriginAfterSlideIn;
    platform::Rect backgroundFrame;  // of the strip's creation frame
  };
  static NavigatorGeometry navigatorGeometryAtPoint(platform::Point appKitPoint,
                                                    platform::Rect screenFrame, double shadowSize);

  // The applications with a window that covers the main screen's width and
  // its height (or reaches down from below the menu bar), on any Space,
  // other than the Finder and the Dock and below the engine's own panels;
  // with a map, each application's window too (the last one listed).
  std::shared_ptr<platform::IndexSet> determineFullscreenAppPIDs(
      std::map<std::int32_t, platform::WindowInfo>* windowsByPID);

  std::uint64_t deltaSumAtHorizPosition() const { return deltaSumAtHorizPosition_; }
  // 1 left, 2 right: the side of the last Navigator shown; 0 before the first.
  int navigationSide() const { return navigationSide_; }
  const std::shared_ptr<platform::Timer>& triggerAppearAfterDelayTimer() const {
    return triggerAppearAfterDelayTimer_;
  }

  // ----- Gesture Puck -----
  // Left, right, top, bottom: those whose action is not "do nothing", named
  // after their actions.
  std::vector<std::shared_ptr<TarnwellPuckViewSegment>> currentPuckSegments() const;
  // The bound extra button's events from the filtering tap; answers false:
  // no application sees them. Learns the button when the binding says so.
  bool handlePuckButtonEvent(platform::EventType type, const platform::Event& event);
  // A drag of the bound button, or in immobile mode any movement.
  void handlePuckEvent(const platform::Event& event);
  // Nothing while the screen is locked or the screen saver runs.
  void showNavigationPuckAtPoint(platform::Point globalPoint);
  // Moves a shown puck so that its centre lies at the point.
  void updateNavigationPuckWithPoint(platform::Point globalPoint);
  // Shrinks the puck away; its panel closes when that ends.
  void hideNavigationPuck();
  const std::shared_ptr<platform::Panel>& puckPanel() const { return puckPanel_; }
  const std::shared_ptr<TarnwellPuckView>& puckView() const { return puckView_; }
  bool puckImmobileMode() const { return puckImmobileMode_; }
  bool mouseButtonPressed() const { return mouseButtonPressed_; }
  platform::Point mouseButtonPressOrigin() const { return mouseButtonPressOrigin_; }
  platform::Point mouseButtonPressMovement() const {
    return {mouseButtonPressXMovement_, mouseButtonPressYMovement_};
  }

  // ----- What the engine owns, for its neighbours -----
  const std::shared_ptr<TarnwellStatusItem>& statusItem() const { return statusItem_; }
  const std::shared_ptr<QNScreenSaverDetector>& screenSaverDetector() const {
    return screenSaverDetector_;
  }
  const std::shared_ptr<QNUserSessionDetector>& userSessionDetector() const {
    return userSessionDetector_;
  }
  const std::shared_ptr<platform::EventTap>& listenerMachPort() const { return listenerMachPort_; }
  const std::shared_ptr<platform::EventTap>& filterMachPort() const { return filterMachPort_; }
  // The synthesis session while active (read from the action queue too).
  std::shared_ptr<RXCoreSession> rxCoreSession() const;
  const std::optional<std::string>& notificationCenterName() const {
    return notificationCenterName_;
  }
  bool buttonPressed() const { return buttonPressed_; }
  platform::Point lastMouseLocation() const { return lastMouseLocation_; }

  std::string className() const override { return "Tarnwell"; }

  struct Private {};
  explicit Tarnwell(Private);

 private:
  void activate();
  void deactivate();
  // Stops the burst timer and the taps; answers the session, which the
  // caller ends.
  std::shared_ptr<RXCoreSession> endActivity();
  bool handleScrollWheelEvent(platform::Event& event);
  // The push trigger and the rest timer, for a movement with no button held.
  void navigatorMouseMoved(const platform::Event& event);
  void restartAppearAfterDelayTimer();
  void stopAppearAfterDelayTimer();
  // After 0.01 s, when the pointer has left the shown Navigator.
  void hideNavigationPanelWhenPointerLeft();
  // The delayed hide of a click on an item.
  void hideNavigationPanelLater();
  void removeStripItemOfApplication(std::int32_t pid);
  void postShortcut(std::uint16_t keyCode, std::uint64_t modifiers);
  TarnwellActionCode puckActionForSegmentIdentifier(const std::string& identifier) const;
  // A panel as the Navigator and the puck use it: non-activating, clear,
  // without shadow, above everything, on every Space.
  static std::shared_ptr<platform::Panel> makeEnginePanel(platform::Rect contentRect);
  void showDisabledHotKeyAlert(TarnwellActionCode code);

  // Taps and their run-loop sources.
  std::shared_ptr<platform::EventTap> listenerMachPort_;
  std::shared_ptr<platform::RunLoopSource> listenerMachPortRLSource_;
  std::shared_ptr<platform::EventTap> filterMachPort_;
  std::shared_ptr<platform::RunLoopSource> filterMachPortRLSource_;
  bool active_ = false;
  bool putInactiveByFastUserSwitching_ = false;

  // Navigator edge triggers. Times are awake time, in seconds.
  platform::Point lastMouseLocation_;
  std::uint64_t deltaSumAtHorizPosition_ = 0;
  double firstHitScreenSideTimestamp_ = 0;
  double lastMovementTimestamp_ = 0;
  std::shared_ptr<platform::Timer> triggerAppearAfterDelayTimer_;
  double triggerAppearAfterDelayTimerDelay_ = 0;  // what the timer was made with
  int navigationSide_ = 0;
  std::shared_ptr<platform::Panel> navigationPanel_;
  // The one pending delayed hide of the shown panel (none when nothing waits).
  std::shared_ptr<platform::Timer> navigationPanelHideTimer_;
  // The panel's entry in the window server's list.
  std::shared_ptr<TarnwellStripView> navigationStripView_;
  std::shared_ptr<platform::VisualEffectView> effectView_;
  double shadowSize_ = 0;
  std::uint64_t triggerLevelMouse_ = 200;
  std::uint64_t triggerLevelTrackpad_ = 150;
  double sensitivity_ = 0;
  double appearDelay_ = 0;
  double appearDelayBorderWidth_ = 10.0;
  double triggerAppearAfterDelay_ = 0;
  bool buttonPressed_ = false;
  bool navigatorEnabled_ = true;

  // Mouse-wheel switching.
  bool controlSpacesWithHorizontalMouseWheel_ = false;
  std::shared_ptr<platform::Timer> mouseWheelTimer_;
  // Awake time of the burst's last tick, in nanoseconds.
  std::int64_t mouseWheelMovementTrackingLastEventTimeStamp_ = 0;
  std::uint64_t mouseWheelXMovement_ = 0;  // vertical (axis 1) magnitudes of the burst
  std::uint64_t mouseWheelYMovement_ = 0;  // horizontal (axis 2) magnitudes of the burst
  bool mouseWheelInvertDirection_ = false;

  // Gesture Puck settings and button state.
  bool puckEnabled_ = true;
  std::int64_t puckBindToMouseButtonNumber_ = 0;
  bool puckShowLabels_ = true;
  bool puckImmobileMode_ = false;
  TarnwellActionCode puckActionLeft_ = 0;
  TarnwellActionCode puckActionRight_ = 0;
  TarnwellActionCode puckActionTop_ = 0;
  TarnwellActionCode puckActionBottom_ = 0;
  bool mouseButtonPressed_ = false;
  double mouseButtonPressTimestamp_ = 0;  // awake time
  platform::Point mouseButtonPressOrigin_;
  double mouseButtonPressXMovement_ = 0;
  double mouseButtonPressYMovement_ = 0;
  bool actionExecuted_ = false;
  std::shared_ptr<TarnwellPuckViewSegment> lastTriggeredSegment_;
  double lastTriggeredSegmentTimestamp_ = 0;  // awake time
  std::shared_ptr<platform::Panel> puckPanel_;
  std::shared_ptr<TarnwellPuckView> puckView_;

  // Read by the action queue: set once at creation.
  std::optional<std::string> notificationCenterName_;

  // Actions.
  std::unique_ptr<platform::OperationQueue> ownActionQueue_;
  platform::OperationQueue* actionExecutionQueue_ = nullptr;
  // The session is replaced on the main thread and read on the action queue.
  mutable std::mutex sessionMutex_;
  std::shared_ptr<RXCoreSession> rxCoreSession_;

  std::shared_ptr<TarnwellStatusItem> statusItem_;
  std::vector<std::int32_t> lastActiveApplicationPIDs_;
  std::shared_ptr<QNScreenSaverDetector> screenSaverDetector_;
  std::shared_ptr<QNUserSessionDetector> userSessionDetector_;
};
