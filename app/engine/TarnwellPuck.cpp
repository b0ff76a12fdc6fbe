// The Gesture Puck's button: the bound extra mouse button shows the puck at
// the pointer and its drag chooses a segment; a quick click leaves the puck
// open in place (immobile mode). The engine takes every event of the bound
// button, so no application sees it; the binding can be learned.
//
// The puck's panel, view and segments come with the puck view; until then
// showing stops after its checks and no segment is chosen.
#include "QNKit/system/QNScreenSaverDetector.h"
#include "app/engine/Tarnwell.h"
#include "app/engine/TarnwellPreferenceKeys.h"
#include "platform/core/KeyValueCoding.h"
#include "platform/storage/UserDefaultsController.h"

namespace {

// The binding that learns the next extra button.
constexpr std::int64_t kPuckLearnBinding = 6;
// Bindings count from the third button (button number 2).
constexpr std::int64_t kPuckFirstButtonNumber = 2;
constexpr std::int64_t kPuckLastButtonNumber = 6;
// A release at the press location this soon is a quick click.
constexpr double kQuickClickDuration = 0.5;

}  // namespace

bool Tarnwell::handlePuckButtonEvent(platform::EventType type, const platform::Event& event) {
  const std::int64_t button = event.integerValueField(platform::kMouseEventButtonNumber);
  if (puckBindToMouseButtonNumber_ == kPuckLearnBinding && button >= kPuckFirstButtonNumber &&
      button <= kPuckLastButtonNumber) {
    if (type == platform::kEventOtherMouseUp) {
      puckBindToMouseButtonNumber_ = button - kPuckFirstButtonNumber;
      // The preferences hear the change and push it back through the setter.
      if (auto controller = platform::UserDefaultsController::sharedUserDefaultsController())
        platform::setValueForKeyPath(*controller,
                                     std::string("values.") + kTarnwellPrefsPuckBindToMouseButton,
                                     platform::Value(puckBindToMouseButtonNumber_));
    }
    return false;
  }
  if (button != puckBindToMouseButtonNumber_ + kPuckFirstButtonNumber) return true;
  const platform::Point location = event.location();
  switch (type) {
    case platform::kEventOtherMouseDown:
      mouseButtonPressOrigin_ = location;
      mouseButtonPressXMovement_ = 0;
      mouseButtonPressYMovement_ = 0;
      mouseButtonPressed_ = true;
      mouseButtonPressTimestamp_ = platform::Clock::awakeTime();
      buttonPressed_ = true;
      actionExecuted_ = false;
      if (puckImmobileMode_) {
        // This press only closes the puck left open.
        hideNavigationPuck();
        puckImmobileMode_ = false;
        mouseButtonPressed_ = false;
      } else {
        showNavigationPuckAtPoint(location);
      }
      break;
    case platform::kEventOtherMouseDragged:
      if (mouseButtonPressed_) handlePuckEvent(event);
      break;
    case platform::kEventOtherMouseUp: {
      buttonPressed_ = false;
      mouseButtonPressed_ = false;
      const bool quickClick =
          location == mouseButtonPressOrigin_ &&
          platform::Clock::awakeTime() - mouseButtonPressTimestamp_ <= kQuickClickDuration;
      // A quick click leaves a shown puck open; there is none to leave yet.
      if (!quickClick) hideNavigationPuck();
      break;
    }
    default:
      break;
  }
  return false;
}

void Tarnwell::handlePuckEvent(const platform::Event& event) {
  mouseButtonPressXMovement_ +=
      static_cast<double>(event.integerValueField(platform::kMouseEventDeltaX));
  mouseButtonPressYMovement_ +=
      static_cast<double>(event.integerValueField(platform::kMouseEventDeltaY));
  if (!mouseButtonPressed_ && !puckImmobileMode_) return;
  // The segment the movement points at, and its action, come from the puck
  // view.
}

void Tarnwell::showNavigationPuckAtPoint(platform::Point) {
  if (screenSaverDetector_ &&
      (screenSaverDetector_->screenLocked() || screenSaverDetector_->screenSaverActive()))
    return;
  hideNavigationPuck();
  if (!puckEnabled_) return;
  // The puck's panel and view are made here with the puck view.
}

void Tarnwell::hideNavigationPuck() {
  // Closes the puck's panel once there is one.
}
