// The Gesture Puck's button: the bound extra mouse button shows the puck at
// the pointer and its drag chooses a segment; a quick click leaves the puck
// open in place (immobile mode). The engine takes every event of the bound
// button, so no application sees it; the binding can be learned.
#include "QNKit/NSCategories/QNLayoutConstraintTools.h"
#include "QNKit/system/QNScreenSaverDetector.h"
#include "app/engine/Tarnwell.h"
#include "app/engine/TarnwellPreferenceKeys.h"
#include "app/engine/TarnwellPuckView.h"
#include "platform/core/KeyValueCoding.h"
#include "platform/storage/UserDefaultsController.h"
#include "platform/ui/Panel.h"

namespace {

// The binding that learns the next extra button.
constexpr std::int64_t kPuckLearnBinding = 6;
// Bindings count from the third button (button number 2).
constexpr std::int64_t kPuckFirstButtonNumber = 2;
// Only buttons 2 to 6 can be learned, so a learned binding lies between 0 and 4 and can't collide
// with kPuckLearnBinding.
constexpr std::int64_t kPuckLastButtonNumber = 6;
// A release at the press location this soon is a quick click.
constexpr double kQuickClickDuration = 0.5;
// The same segment again this soon re-centres the gesture without firing.
constexpr double kSameSegmentPause = 0.5;

}  // namespace

// Returns true for events the puck has no interest in and false for those it takes. While
// learning, it takes every event of buttons 2 to 6; otherwise only those of the bound button.
bool Tarnwell::handlePuckButtonEvent(platform::EventType type, const platform::Event& event) {
  const std::int64_t button = event.integerValueField(platform::kMouseEventButtonNumber);
  if (puckBindToMouseButtonNumber_ == kPuckLearnBinding && button >= kPuckFirstButtonNumber &&
      button <= kPuckLastButtonNumber) {
    // Learning waits for the release. If the press were learned instead, the release of the same
    // click would reach the switch below with no press recorded for it.
    if (type == platform::kEventOtherMouseUp) {
      // Button number 4, for example, is stored as binding 2; the comparison below adds the 2
      // back.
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
      // With no last segment and a timestamp of 0, the first movement of this press isn't mistaken
      // for a repeat within kSameSegmentPause.
      lastTriggeredSegment_ = nullptr;
      lastTriggeredSegmentTimestamp_ = 0;
      buttonPressed_ = true;
      // Allows one action for this press; handlePuckEvent sets it once the rim is reached.
      actionExecuted_ = false;
      if (puckImmobileMode_) {
        // This press only closes the puck left open.
        hideNavigationPuck();
        puckImmobileMode_ = false;
        // Makes the drags of this closing press do nothing. Its release can't reopen immobile mode
        // either, because hideNavigationPuck has already cleared puckPanel_.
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
      // The pointer must be at exactly the press location and the release must come within 0.5 s;
      // a slow click without movement closes the puck like a drag does.
      const bool quickClick =
          location == mouseButtonPressOrigin_ &&
          platform::Clock::awakeTime() - mouseButtonPressTimestamp_ <= kQuickClickDuration;
      if (!quickClick) {
        hideNavigationPuck();
      } else if (puckPanel_) {
        puckImmobileMode_ = true;  // stays open until a segment is reached
      }
      break;
    }
    default:
      break;
  }
  return false;
}

// Each range is a start angle and a length in degrees, counter-clockwise from the right. Left
// covers 135 to 225, and right runs from 315 to 405, past the full turn, which
// TarnwellPuckView::angle allows for. Together the four close the circle.
std::vector<std::shared_ptr<TarnwellPuckViewSegment>> Tarnwell::currentPuckSegments() const {
  const struct {
    const char* identifier;
    TarnwellActionCode action;
    TarnwellPuckAngleRange range;
  } places[] = {{"left", puckActionLeft_, {135, 90}},
                {"right", puckActionRight_, {315, 90}},
                {"top", puckActionTop_, {45, 90}},
                {"bottom", puckActionBottom_, {225, 90}}};
  std::vector<std::shared_ptr<TarnwellPuckViewSegment>> segments;
  for (const auto& place : places) {
    // A place without an action gets no segment, so its quarter stays a gap where segmentForDelta
    // finds nothing.
    if (place.action == 0) continue;
    segments.push_back(TarnwellPuckViewSegment::segmentWithIdentifier(
        place.identifier, nameForActionCode(place.action), platform::Value(), place.range));
  }
  return segments;
}

// The identifiers must match those given out by currentPuckSegments. An unknown one yields 0,
// which queues no action.
TarnwellActionCode Tarnwell::puckActionForSegmentIdentifier(const std::string& identifier) const {
  if (identifier == "left") return puckActionLeft_;
  if (identifier == "right") return puckActionRight_;
  if (identifier == "top") return puckActionTop_;
  if (identifier == "bottom") return puckActionBottom_;
  return 0;
}

// Adds up the pointer's movement since the last centre, finds the segment in that direction and
// acts once the distance reaches the puck's radius. While the button is held the puck travels with
// the pointer; in immobile mode it stays where it was opened.
void Tarnwell::handlePuckEvent(const platform::Event& event) {
  mouseButtonPressXMovement_ +=
      static_cast<double>(event.integerValueField(platform::kMouseEventDeltaX));
  mouseButtonPressYMovement_ +=
      static_cast<double>(event.integerValueField(platform::kMouseEventDeltaY));
  const platform::Point location = event.location();
  if (!puckImmobileMode_)
    updateNavigationPuckWithPoint({mouseButtonPressOrigin_.x + mouseButtonPressXMovement_,
                                   mouseButtonPressOrigin_.y + mouseButtonPressYMovement_});
  if (!mouseButtonPressed_ && !puckImmobileMode_) return;
  double position = 0;
  std::shared_ptr<TarnwellPuckViewSegment> segment;
  // Vertical deltas grow downwards while the segment angles count with y upwards, hence the minus:
  // a drag 10 up arrives as -10, becomes +10 and points to "top".
  if (puckView_)
    segment = puckView_->segmentForDelta({mouseButtonPressXMovement_, -mouseButtonPressYMovement_},
                                         &position);
  const double now = platform::Clock::awakeTime();
  // Starts measuring afresh from the pointer's present location; the zeroed position also lets the
  // ring fade out when it is drawn below.
  const auto recentre = [&] {
    mouseButtonPressOrigin_ = location;
    mouseButtonPressXMovement_ = 0;
    mouseButtonPressYMovement_ = 0;
    position = 0;
  };
  bool fire = false;
  if (segment == lastTriggeredSegment_ &&
      now - lastTriggeredSegmentTimestamp_ <= kSameSegmentPause) {
    recentre();
  } else if (position >= 1) {
    recentre();
    lastTriggeredSegment_ = segment;
    lastTriggeredSegmentTimestamp_ = now;
    // Must be read before immobile mode is cleared below. Only a puck that was left open plays the
    // blinking confirmation.
    fire = puckImmobileMode_;
    if (!actionExecuted_) {
      const TarnwellActionCode code =
          segment ? puckActionForSegmentIdentifier(segment->identifier()) : 0;
      if (code != 0) queueAction(code, "puck." + segment->identifier());
      // Set even if the pointer left through a gap, so that movement ends the gesture without an
      // action.
      actionExecuted_ = true;
    }
    puckImmobileMode_ = false;
  }
  // A puck under a held button vanishes as soon as its action is queued; an immobile one goes on
  // to blink and is hidden by the completion below.
  if (!fire && actionExecuted_) {
    hideNavigationPuck();
    return;
  }
  if (!puckView_) return;
  std::weak_ptr<Tarnwell> weak = std::static_pointer_cast<Tarnwell>(shared_from_this());
  puckView_->drawSelectionRingForRange(segment ? segment->angleRange() : TarnwellPuckAngleRange{},
                                       position, fire, [weak, fire](bool) {
                                         if (auto self = weak.lock(); self && fire)
                                           self->hideNavigationPuck();
                                       });
}

// Shows nothing while the screen is locked or the screen saver runs. Otherwise an earlier puck is
// hidden first, even if the puck has since been disabled.
void Tarnwell::showNavigationPuckAtPoint(platform::Point globalPoint) {
  if (screenSaverDetector_ &&
      (screenSaverDetector_->screenLocked() || screenSaverDetector_->screenSaverActive()))
    return;
  if (puckPanel_) hideNavigationPuck();
  if (!puckEnabled_) return;
  auto view = TarnwellPuckView::newForAutoLayout();
  if (!view) return;
  view->setSegments(currentPuckSegments());
  // The size depends on the segments' labels, and the calculation also sets the centre point read
  // next, so the order of these three calls matters.
  const platform::Size size = view->calculatePuckSize();
  const platform::Point center = view->puckCenterPoint();
  puckView_ = view;
  const platform::Point a = convertPointFromGlobalToAppKit(globalPoint);
  // Puts the puck's centre, not the panel's corner, at the pointer: with the pointer at (500, 400)
  // and the centre at (150, 70), the origin is (350, 330).
  puckPanel_ = makeEnginePanel({{a.x - center.x, a.y - center.y}, size});
  const auto& content = puckPanel_->contentView();
  content->setWantsLayer(true);
  content->addSubview(view);
  content->addConstraints(QNLayoutConstraintTools::constraintsForViewFillingSuperView(view));
  view->setFrame(content->bounds());
  std::weak_ptr<Tarnwell> weak = std::static_pointer_cast<Tarnwell>(shared_from_this());
  // Labels follow only once the puck has grown. It may have been hidden by then, so puckView_ is
  // checked again.
  view->showPuck(true, true, [weak](bool) {
    auto self = weak.lock();
    if (self && self->puckShowLabels_ && self->puckView_) self->puckView_->showTips(true, nullptr);
  });
  puckPanel_->orderFront();
}

void Tarnwell::updateNavigationPuckWithPoint(platform::Point globalPoint) {
  if (!puckPanel_ || !puckView_) return;
  const platform::Point a = convertPointFromGlobalToAppKit(globalPoint);
  const platform::Point center = puckView_->puckCenterPoint();
  puckPanel_->setFrameOrigin({a.x - center.x, a.y - center.y});
}

// Clears both members before the animation starts, so a second call does nothing and a new puck
// can open while the old one is still shrinking.
void Tarnwell::hideNavigationPuck() {
  auto panel = std::exchange(puckPanel_, nullptr);
  auto view = std::exchange(puckView_, nullptr);
  if (!view) {
    if (panel) panel->close();
    return;
  }
  // The completion keeps the panel (and with it the view) until it closes.
  view->showPuck(false, true, [panel](bool) {
    if (panel) panel->close();
  });
}
