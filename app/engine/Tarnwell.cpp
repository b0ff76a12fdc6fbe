/*
 * Switches the engine on and off, keeps its settings and sorts the events its taps deliver.
 * setActive() builds the taps and the synthesis session; each tap callback then enters
 * handleEventWithProxy() or filterEventWithProxy(), which pass the event by type to the Navigator,
 * puck or wheel code. Settings that decide which events the filtering tap receives take effect
 * through an off and on cycle. The session is shared with the action queue, so it is read and
 * replaced under a mutex, and a normal shutdown ends it through that queue. Taps must be removed
 * on the run loop they were added to.
 */
#include "app/engine/Tarnwell.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <utility>

#include "QNKit/Kernel/QNObjectBlockObserver.h"
#include "QNKit/system/QNScreenSaverDetector.h"
#include "QNKit/system/QNUserSessionDetector.h"
#include "app/engine/RXCore.h"
#include "app/engine/TarnwellStatusItem.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/SharedInstanceSlot.h"
#include "platform/graphics/Color.h"
#include "platform/host/EventTap.h"
#include "platform/runtime/OperationQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/storage/Workspace.h"
#include "platform/ui/Panel.h"

using platform::Event;
using platform::EventTap;
using platform::EventType;

namespace {

constexpr char kNotificationCenterPath[] = "/System/Library/CoreServices/NotificationCenter.app";
constexpr char kIsActiveUserSessionKey[] = "isActiveUserSession";

// The Notification Center application's display name without ".app"; none
// when the application is missing.
std::optional<std::string> notificationCenterDisplayName() {
  const std::filesystem::path path =
      platform::Workspace::resolvedSystemPath(kNotificationCenterPath);
  if (!platform::Workspace::isPresentAtPath(path)) return std::nullopt;
  std::string name = platform::Workspace::displayNameAtPath(path);
  // Four is the length of ".app"; a name without that ending stays whole.
  if (name.ends_with(".app")) name.resize(name.size() - 4);
  return name;
}

// The tap callbacks; the engine is their user information and outlives its taps.
bool ListenerEvent(EventType type, Event& event, Tarnwell* engine) {
  return engine->handleEventWithProxy(type, event);
}

bool FilterEvent(EventType type, Event& event, Tarnwell* engine) {
  return engine->filterEventWithProxy(type, event);
}

// Makes a tap with its source on the current run loop in the common modes.
// Leaves both null when the host refuses the tap.
void createTap(platform::EventTapLocation location, platform::EventTapOptions options,
               platform::EventMask mask, platform::EventTapCallback callback,
               std::shared_ptr<EventTap>& tap, std::shared_ptr<platform::RunLoopSource>& source) {
  // Tap and source are checked separately, so a repeated call adds only what is missing and never
  // a second tap.
  if (!tap)
    tap = EventTap::create(location, platform::EventTapPlacement::HeadInsert, options, mask,
                           std::move(callback));
  if (tap && !source) {
    source = tap->runLoopSource();
    platform::RunLoop::current().addSource(source, platform::kRunLoopCommonModes);
  }
}

void removeTap(std::shared_ptr<EventTap>& tap, std::shared_ptr<platform::RunLoopSource>& source) {
  // Undoes createTap() in reverse: the source leaves the run loop before its tap is invalidated.
  // The run loop and mode must match those used there. Both steps accept null, so removing an
  // absent tap does nothing.
  if (source) {
    platform::RunLoop::current().removeSource(source, platform::kRunLoopCommonModes);
    source.reset();
  }
  if (tap) {
    tap->invalidate();
    tap.reset();
  }
}

// base - slope * sensitivity, truncated and held inside the unsigned range:
// a damaged defaults value (not a number) counts as the default sensitivity 0,
// and one far below -100 gives the longest push, not the shortest.
std::uint64_t triggerLevelForSensitivity(double base, double slope, double sensitivity) {
  if (std::isnan(sensitivity)) sensitivity = 0;
  // With base 150 and slope 0.75, sensitivity 50 gives 112.5, truncated to 112; with 200 and 1.5
  // it gives 125.
  const double level = base - slope * sensitivity;
  // High sensitivities end here: 200 with base 200 and slope 1.5 gives -100, which becomes 0.
  if (!(level > 0)) return 0;
  constexpr double kBeyondLargestLevel = 18446744073709551616.0;  // 2^64
  // Converting a double of 2^64 or more to a 64-bit unsigned integer is undefined, so the limit is
  // applied before the cast.
  if (level >= kBeyondLargestLevel) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(level);
}

}  // namespace

std::shared_ptr<Tarnwell> Tarnwell::sharedTarnwell() {
  // Its status item and detectors belong to the host it was made on; tests
  // get a fresh engine with each fresh host.
  static platform::NoDestructor<platform::SharedInstanceSlot<Tarnwell>> slot;
  return slot->get([] { return init(); });
}

std::shared_ptr<Tarnwell> Tarnwell::init() {
  auto engine = std::make_shared<Tarnwell>(Private{});
  engine->statusItem_ = TarnwellStatusItem::init();
  engine->screenSaverDetector_ = QNScreenSaverDetector::init();
  engine->userSessionDetector_ = QNUserSessionDetector::init();
  // The observer block holds the engine weakly, so observing does not keep it alive. The raw
  // pointer passed as owner is the key by which the destructor removes the observer.
  std::weak_ptr<Tarnwell> weak = engine;
  QNObjectBlockObserver::addObserverForKeyPath(
      *engine->userSessionDetector_, kIsActiveUserSessionKey,
      platform::kKeyValueObservingOptionNew | platform::kKeyValueObservingOptionOld, engine.get(),
      [weak](const std::shared_ptr<platform::Object>&, const std::string&,
             const platform::KeyValueChange&, const void*) {
        if (auto self = weak.lock())
          self->fastUserSwitchingStatusDidChange(self->userSessionDetector_->isActiveUserSession());
      });
  // Set before the engine is handed out, which lets the action queue read it later without a lock.
  engine->notificationCenterName_ = notificationCenterDisplayName();
  return engine;
}

Tarnwell::Tarnwell(Private)
    : ownActionQueue_(std::make_unique<platform::OperationQueue>()),
      actionExecutionQueue_(ownActionQueue_.get()) {
  // One operation at a time keeps actions in order, and deactivate() depends on this to end the
  // session after those queued earlier.
  ownActionQueue_->setMaxConcurrentOperationCount(1);
  runtimeClass();
}

const std::shared_ptr<platform::Class>& Tarnwell::runtimeClass() {
  // The strip sends its actions by name.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<Tarnwell>("Tarnwell", platform::Class::root())
          .method("switchSpaces:", "v@:@",
                  [](Tarnwell& self, const std::vector<platform::Value>& arguments) {
                    // A call without arguments arrives as a null sender instead of reading past
                    // the end of the list.
                    self.switchSpaces(arguments.empty() ? nullptr : arguments[0].asObject());
                    return platform::Value();
                  })
          .method(
              "showHideFullscreenApps:", "v@:@",
              [](Tarnwell& self, const std::vector<platform::Value>& arguments) {
                self.showHideFullscreenApps(arguments.empty() ? nullptr : arguments[0].asObject());
                return platform::Value();
              })
          .commit();
  return cls;
}

// The tap callbacks capture a raw pointer to the engine, so endActivity() must take the taps down
// before any member is destroyed.
Tarnwell::~Tarnwell() {
  // Queued actions hold the engine, so none runs any more: the session can
  // end here and now.
  if (auto session = endActivity()) RXCore::sharedCore()->endSession(session);
  stopAppearAfterDelayTimer();
  // init() fills the detector in after construction, so an engine that was only constructed has
  // none.
  if (userSessionDetector_)
    QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*userSessionDetector_, this,
                                                               kIsActiveUserSessionKey);
}

// ----- Life cycle -----

void Tarnwell::setActive(bool active) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  // Setting the current state again does nothing, so taps, session and observer are not set up
  // twice.
  if (active == active_) return;
  if (active)
    activate();
  else
    deactivate();
}

void Tarnwell::activate() {
  active_ = true;
  // The listening tap is made on every activation, whatever the settings.
  createTap(
      platform::EventTapLocation::Session, platform::EventTapOptions::ListenOnly,
      kTarnwellListenerEventMask,
      [this](EventType type, Event& event) { return ListenerEvent(type, event, this); },
      listenerMachPort_, listenerMachPortRLSource_);
  // The filtering tap exists only while a feature needs it, and its mask covers just those
  // features. With both on it is 0x0E000000 | 0x00400000 = 0x0E400000.
  if (controlSpacesWithHorizontalMouseWheel_ || puckEnabled_) {
    const platform::EventMask mask =
        (puckEnabled_ ? kTarnwellPuckEventMask : 0) |
        (controlSpacesWithHorizontalMouseWheel_ ? kTarnwellMouseWheelEventMask : 0);
    createTap(
        platform::EventTapLocation::HID, platform::EventTapOptions::Default, mask,
        [this](EventType type, Event& event) { return FilterEvent(type, event, this); },
        filterMachPort_, filterMachPortRLSource_);
  }
  {
    // The action queue may be reading the session at this moment through rxCoreSession().
    std::lock_guard lock(sessionMutex_);
    if (!rxCoreSession_)
      rxCoreSession_ =
          RXCore::sharedCore()->beginGlobalSessionWithFlags(RXCoreSessionFlagHIDSystemState);
  }
  QNApplicationCore::sharedCore()->addObserver(
      std::static_pointer_cast<Tarnwell>(shared_from_this()));
}

void Tarnwell::deactivate() {
  // The session ends behind the actions already queued, so one that is
  // running posts its whole shortcut; later ones find no session.
  if (auto session = endActivity())
    actionExecutionQueue_->addOperationWithBlock(
        [session] { RXCore::sharedCore()->endSession(session); });
  // Kept out of endActivity() because the destructor calls that too, when shared_from_this() can
  // no longer give a pointer.
  QNApplicationCore::sharedCore()->removeObserver(
      std::static_pointer_cast<Tarnwell>(shared_from_this()));
}

std::shared_ptr<RXCoreSession> Tarnwell::endActivity() {
  active_ = false;
  setMouseWheelTimer(nullptr);
  removeTap(filterMachPort_, filterMachPortRLSource_);
  removeTap(listenerMachPort_, listenerMachPortRLSource_);
  std::lock_guard lock(sessionMutex_);
  // Clears the member and hands its reference to the caller in one step under the lock. The caller
  // ends the session after the lock is released; null means there was none.
  return std::exchange(rxCoreSession_, nullptr);
}

std::shared_ptr<RXCoreSession> Tarnwell::rxCoreSession() const {
  std::lock_guard lock(sessionMutex_);
  // Returns a copy of the pointer, so an action keeps its session object alive even if the main
  // thread clears the member meanwhile.
  return rxCoreSession_;
}

void Tarnwell::setActionExecutionQueue(platform::OperationQueue* queue) {
  // The queue is held as a plain pointer and must outlive its use here. It must also be serial,
  // since deactivate() relies on order.
  actionExecutionQueue_ = queue ? queue : ownActionQueue_.get();
}

// ----- Settings -----

void Tarnwell::setControlSpacesWithHorizontalMouseWheel(bool enabled) {
  // Stored before the restart because activate() reads it to choose the filtering tap's mask.
  // While inactive, the value simply waits for the next activation.
  controlSpacesWithHorizontalMouseWheel_ = enabled;
  if (active_) {
    setActive(false);
    setActive(true);
  }
}

void Tarnwell::setPuckEnabled(bool enabled) {
  // Follows the same order as the wheel setting: store first, then rebuild the tap with the new
  // mask.
  puckEnabled_ = enabled;
  if (active_) {
    setActive(false);
    setActive(true);
  }
}

void Tarnwell::setSensitivity(double sensitivity) {
  sensitivity_ = sensitivity;
  // Sensitivity 0 gives the levels 150 and 200, and 100 gives 75 and 50, so the mouse level falls
  // faster.
  triggerLevelTrackpad_ = triggerLevelForSensitivity(150, 0.75, sensitivity);
  triggerLevelMouse_ = triggerLevelForSensitivity(200, 1.5, sensitivity);
}

void Tarnwell::setAppearDelay(double delay) {
  appearDelay_ = delay;
  // A delay of 1 becomes 1.5 seconds, while 0 stays 0 rather than 0.5 because 0 means off.
  triggerAppearAfterDelay_ = delay != 0 ? delay + 0.5 : 0;
  // Off means off now: a rest timer armed before must not show the Navigator.
  if (triggerAppearAfterDelay_ == 0) stopAppearAfterDelayTimer();
}

// ----- Application events and the user session -----

void Tarnwell::applicationCore(const std::shared_ptr<QNApplicationCore>&,
                               const std::string& eventName, const platform::Value& processInfo) {
  const bool quit = eventName == kQNApplicationCoreEventApplicationQuit;
  const bool frontChanged = eventName == kQNApplicationCoreEventFrontApplicationChanged;
  if (!quit && !frontChanged) return;
  const platform::Value pidNumber = processInfo[kQNApplicationCoreApplicationProcessIdentifierKey];
  // Without a numeric process identifier the event cannot be matched to an application and is
  // dropped.
  if (!pidNumber.isNumber()) return;
  const auto pid = static_cast<std::int32_t>(pidNumber.integerValue());
  // Removing the identifier first keeps the list free of duplicates. With [5, 7, 9], application 9
  // coming to the front gives [9, 5, 7]; if 9 quits, the result is [5, 7].
  std::erase(lastActiveApplicationPIDs_, pid);
  // Applications marked LSUIElement and this process itself are not put back, so they do not count
  // as recently active.
  if (frontChanged && !processInfo["LSUIElement"].boolValue() && pid != ::getpid())
    lastActiveApplicationPIDs_.insert(lastActiveApplicationPIDs_.begin(), pid);
  if (quit) removeStripItemOfApplication(pid);
}

void Tarnwell::fastUserSwitchingStatusDidChange(bool onConsole) {
  if (!onConsole && active_) {
    // Records that the pause came from the session switch. An engine that was already off when the
    // user left is not marked here, so returning to the console does not turn it on by this path.
    putInactiveByFastUserSwitching_ = true;
    setActive(false);
  } else if (onConsole && !active_ && putInactiveByFastUserSwitching_) {
    putInactiveByFastUserSwitching_ = false;
    setActive(true);
  }
}

// ----- Taps -----

bool Tarnwell::handleEventWithProxy(EventType type, Event& event) {
  switch (type) {
    case platform::kEventLeftMouseDown:
    case platform::kEventRightMouseDown:
    case platform::kEventOtherMouseDown:
      buttonPressed_ = true;
      break;
    case platform::kEventLeftMouseUp:
    case platform::kEventRightMouseUp:
    case platform::kEventOtherMouseUp:
      buttonPressed_ = false;
      break;
    case platform::kEventMouseMoved:
      // The order sets the priority. A shown Navigator takes the movement first, then a puck in
      // immobile mode; the edge triggers see it only when neither applies and no button is held,
      // so drags do not open the Navigator.
      if (navigationPanel_) {
        hideNavigationPanelWhenPointerLeft();
      } else if (puckImmobileMode_) {
        handlePuckEvent(event);
      } else if (!buttonPressed_) {
        navigatorMouseMoved(event);
      }
      break;
    case platform::kEventTapDisabledByTimeout:
      // The system switches off a tap whose callback takes too long. Unless it is enabled again,
      // no further events arrive.
      if (listenerMachPort_) listenerMachPort_->setEnabled(true);
      break;
    default:
      break;
  }
  return true;
}

bool Tarnwell::filterEventWithProxy(EventType type, Event& event) {
  switch (type) {
    case platform::kEventScrollWheel:
      // The handler's answer goes straight back to the tap, so false here removes the wheel event
      // for applications.
      return handleScrollWheelEvent(event);
    case platform::kEventTapDisabledByTimeout:
      // The timeout notice comes through the same callback as ordinary events, so the filtering
      // tap is revived here too.
      if (filterMachPort_) filterMachPort_->setEnabled(true);
      return true;
    case platform::kEventOtherMouseDown:
    case platform::kEventOtherMouseUp:
    case platform::kEventOtherMouseDragged:
      return handlePuckButtonEvent(type, event);
    default:
      // Types not handled above pass on unchanged.
      return true;
  }
}

// ----- Panels -----

std::shared_ptr<platform::Panel> Tarnwell::makeEnginePanel(platform::Rect contentRect) {
  // Can join all Spaces, stationary, full-screen auxiliary.
  constexpr std::uint64_t kEnginePanelCollectionBehavior = 273;
  constexpr std::int64_t kEnginePanelLevel = 0x7FFFFFEE;
  auto panel = platform::Panel::makeWithContentRect(contentRect,
                                                    platform::kWindowStyleMaskNonactivatingPanel);
  panel->setBackgroundColor(platform::Color::clearColor());
  panel->setAlphaValue(1.0);
  // The clear background shows what lies behind only if the window is not declared opaque.
  panel->setOpaque(false);
  panel->setHasShadow(false);
  panel->setLevel(kEnginePanelLevel);
  // 273 is 1 + 16 + 256, one bit for each of the three behaviours.
  panel->setCollectionBehavior(kEnginePanelCollectionBehavior);
  return panel;
}

// ----- Geometry -----

// Both run on pointer movements: the shared screen list, no copy.
platform::Point Tarnwell::convertPointFromGlobalToAppKit(platform::Point point) {
  const auto screens = platform::Displays::displayList();
  // Without a screen there is no height to flip about, so the point comes back unconverted.
  if (!screens || screens->empty()) return point;
  // On a first screen 900 points high, y 100 becomes 800, and y 1000, below that screen, becomes
  // -100. The first screen's height applies whichever screen holds the point.
  return {point.x, screens->front().frame.size.height - point.y};
}

std::optional<platform::Display> Tarnwell::screenContainingPoint(platform::Point appKitPoint) {
  std::optional<platform::Display> found;
  const auto screens = platform::Displays::displayList();
  if (!screens) return found;
  for (const platform::Display& display : *screens) {
    const platform::Rect frame = platform::Displays::screenFrame(display);
    // Left and bottom edges belong to the frame, right and top edges do not. For screens spanning
    // x 0 to 1440 and 1440 to 2880, a point at 1440 lies only on the second.
    if (appKitPoint.x >= frame.origin.x && appKitPoint.x < frame.origin.x + frame.size.width &&
        appKitPoint.y >= frame.origin.y && appKitPoint.y < frame.origin.y + frame.size.height)
      found = display;
  }
  // Empty when the point lies on no screen, so callers must check before using it.
  return found;
}
