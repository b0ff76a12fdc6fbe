/*
 * Draws an on/off switch inside a button cell and turns clicks, knob drags and state changes into
 * one committed state. trackMouse and performClick both end in toggleTo, which starts the knob's
 * slide. When the slide ends, the plain setOn commits on_, the knob's end position and the
 * platform state, and then the control's action is sent. Until then on_ keeps the old state while
 * knob_ moves, so drawing is given both values.
 */
#include "QNKit/controls/QNSwitchButton.h"

#include <cmath>

#include "QNKit/NSCategories/QNLayoutConstraintTools.h"
#include "QNKit/NSCategories/QNViewLayoutTools.h"
#include "QNKit/NSCategories/QNWindowStateTracking.h"
#include "QNKit/controls/QNKitStrings.h"
#include "platform/graphics/BezierPath.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/Control.h"
#include "platform/ui/Window.h"

namespace {

constexpr double kSwitchCellSecondsPerTravel = 0.25;

}  // namespace

QNSwitchButtonCell::QNSwitchButtonCell()
    : onLabel_(QNKitLocalizedString("ON", "Localizable")),
      offLabel_(QNKitLocalizedString("OFF", "Localizable")) {
  // The control view's window changing key state redraws it a turn later.
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name :
       {platform::kWindowDidBecomeKeyNotification, platform::kWindowDidResignKeyNotification}) {
    // No window is named here, since the cell may not have a control view yet. The callback
    // compares the sender with the view's window of the moment, so a view that changes windows
    // stays covered.
    center.addObserver(
        name, nullptr,
        [this](const platform::Notification& n) {
          platform::View* view = controlView();
          if (!view || !view->window() || n.object != view->window()) return;
          // The queued block owns the view and does not touch the cell, so it still works if the
          // cell is destroyed before the next turn.
          auto keep = std::static_pointer_cast<platform::View>(view->shared_from_this());
          platform::DispatchQueue::main()->async([keep] { keep->setNeedsDisplay(true); });
        },
        this);
  }
}

QNSwitchButtonCell::~QNSwitchButtonCell() {
  // The observers hold a bare pointer to this cell, so they must be gone before it is.
  platform::NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
}

void QNSwitchButtonCell::redrawControlView() {
  if (auto* view = controlView()) view->setNeedsDisplay(true);
}

void QNSwitchButtonCell::setOn(bool on) {
  knob_.stopAnimation();
  if (on != on_) {
    on_ = on;
    knob_.setPosition(on ? 1.0 : 0.0);
    redrawControlView();
  }
  // Calls the base version by name: the override of setState leads back to setOn and would recurse
  // without end.
  ButtonCell::setState(on ? platform::kControlStateValueOn : platform::kControlStateValueOff);
}

void QNSwitchButtonCell::setState(platform::ControlStateValue state) {
  setOn(state == platform::kControlStateValueOn);
}

void QNSwitchButtonCell::setOn(bool on, bool animated, std::function<void()> completion) {
  if (!animated) {
    setOn(on);
    redrawControlView();
    if (completion) completion();
    return;
  }
  // The timer behind these callbacks belongs to knob_, whose destructor stops it, so they do not
  // fire on a destroyed cell.
  knob_.animate(
      on, kSwitchCellSecondsPerTravel, [this] { redrawControlView(); },
      [this, on, completion = std::move(completion)] {
        setOn(on);
        if (completion) completion();
      });
}

void QNSwitchButtonCell::setColorScheme(QNTheme::ColorScheme scheme) {
  colorScheme_ = std::move(scheme);
  redrawControlView();
}

void QNSwitchButtonCell::drawWithFrame(const platform::Rect& frame, platform::View& view) {
  const bool key = QNWindowStateTracking::isInKeyWindow(view);
  QNTheme::sharedTheme()->drawSwitchInRect(frame, knob_.position(), on_, onLabel_, offLabel_,
                                           key ? 0 : QNThemeUIStateInactive, colorScheme_);
}

void QNSwitchButtonCell::drawFocusRingMaskWithFrame(const platform::Rect& frame, platform::View&) {
  // Rounded down to a whole radius: height 26 gives 13, height 25 gives 12.
  const double radius = std::floor(static_cast<float>(frame.size.height / 2));
  platform::BezierPath::roundedRect(
      {{frame.origin.x + 0.5, frame.origin.y + 0.5}, {frame.size.width - 1, frame.size.height - 1}},
      radius, radius)
      ->fill();
}

void QNSwitchButtonCell::toggleTo(bool on, platform::View& controlView) {
  auto view = std::static_pointer_cast<platform::View>(controlView.shared_from_this());
  // The completion holds the view weakly, so a slide does not keep the control alive, and a
  // control that is gone by then sends nothing. Action and target are read on arrival, not at the
  // click.
  std::weak_ptr<platform::View> weakView = view;
  setOn(on, true, [weakView] {
    auto control = std::dynamic_pointer_cast<platform::Control>(weakView.lock());
    if (control) control->sendAction(control->action(), control->target());
  });
}

bool QNSwitchButtonCell::trackMouse(const platform::UIEvent& event, const platform::Rect& frame,
                                    platform::View& view, bool untilMouseUp) {
  auto outline = QNTheme::switchKnobBezierPathForRect(view.bounds(), knob_.position());
  const platform::Point start = view.convertPointFromView(event.locationInWindow(), nullptr);
  const bool inKnob =
      knob_.beginGesture(start, view.bounds(), outline->bounds(), outline->containsPoint(start));
  // The loop's first pass handles the press itself and so already calls drag, which marks the knob
  // as dragged. Comparing with the press point keeps a still click on the knob from counting as a
  // drag. Off the knob, moved has no effect on the result, since endGesture then also answers the
  // opposite of on_.
  const platform::Point reference = inKnob ? start : platform::Point{};
  if (!view.mouseInRect(start, frame)) {
    return ButtonCell::trackMouse(event, frame, view, untilMouseUp);
  }
  view.setNeedsDisplayInRect(frame);
  bool moved = false;
  double lastX = start.x;
  if (event.type() != platform::kUIEventTypeLeftMouseUp) {
    auto window = view.window();
    platform::UIEvent current = event;
    while (true) {
      if (current.type() != platform::kUIEventTypeMouseEntered &&
          current.type() != platform::kUIEventTypeMouseExited) {
        const platform::Point p = view.convertPointFromView(current.locationInWindow(), nullptr);
        if (!(p == reference)) moved = true;
        lastX = p.x;
        if (knob_.drag(p.x)) view.setNeedsDisplay(true);
      }
      // The mouse-up that ends the loop is not itself processed; with
      // nothing more to come the gesture ends where it was.
      auto next =
          window ? window->nextEventMatchingMask(platform::kCellTrackingEventMask) : std::nullopt;
      if (!next || next->type() == platform::kUIEventTypeLeftMouseUp) break;
      current = *next;
    }
  }
  // A click (even on the knob) toggles; a dragged knob lands on its side.
  const bool newState = moved ? knob_.endGesture(lastX, on_) : !on_;
  toggleTo(newState, view);
  return true;
}

// A click changes on_ only on arrival, so a second click during a slide aims for the same end
// again; it replaces the first slide, and one action is sent in all.
void QNSwitchButtonCell::performClick(platform::View& controlView) { toggleTo(!on_, controlView); }

QNSwitchButton::QNSwitchButton(platform::Rect frame)
    : Button(frame, std::make_shared<QNSwitchButtonCell>()) {}

std::shared_ptr<QNSwitchButton> QNSwitchButton::switchButtonWithTarget(
    const std::shared_ptr<platform::Object>& target, std::string action, bool on) {
  auto button = QNViewLayoutTools::newForAutoLayout<QNSwitchButton>();
  button->installStandardSizeConstraints();
  button->setState(on ? platform::kControlStateValueOn : platform::kControlStateValueOff);
  button->setAction(std::move(action));
  button->setTarget(target);
  return button;
}

void QNSwitchButton::installStandardSizeConstraints() {
  // shared_from_this needs an owner, so this cannot be called from the constructor; the factory
  // calls it on the finished button.
  const std::shared_ptr<platform::LayoutItem> self =
      std::static_pointer_cast<platform::View>(shared_from_this());
  addConstraint(
      QNLayoutConstraintTools::constraintWithItem(self, platform::LayoutAttribute::Width, 60.0));
  addConstraint(
      QNLayoutConstraintTools::constraintWithItem(self, platform::LayoutAttribute::Height, 26.0));
}

void QNSwitchButton::setOnColor(QNTheme::ColorPtr onColor, QNTheme::ColorPtr offColor) {
  auto fallback = QNTheme::switchDefaultColorTheme();
  // A given colour is used for its part in every state, inactive too. With a red onColor and a
  // null offColor, the on part is red and the off part comes from fallback.
  switchButtonCell()->setColorScheme(
      [onColor, offColor, fallback](QNThemeUIState state, std::string_view element) {
        if (element == kQNThemeColorSchemeElementOn && onColor) return onColor;
        if (element == kQNThemeColorSchemeElementOff && offColor) return offColor;
        return fallback(state, element);
      });
}

QNSwitchButtonCell* QNSwitchButton::switchButtonCell() const {
  return dynamic_cast<QNSwitchButtonCell*>(cell().get());
}

void QNSwitchButton::setOn(bool on, bool animated, std::function<void()> completion) {
  if (auto* cell = switchButtonCell()) cell->setOn(on, animated, std::move(completion));
}
