/*
 * Shows the switch as a plain view and drives the knob from separate mouse events. mouseDown
 * records the press, mouseDragged moves the knob, and mouseUp picks the state and starts the
 * slide. On arrival the plain setOn stores on_ and tells observers, and then the action goes out
 * if the state changed. on_ therefore lags behind knob_ while a drag or slide is under way.
 */
#include "QNKit/controls/QNSwitchView.h"

#include "QNKit/NSCategories/QNWindowStateTracking.h"
#include "QNKit/controls/QNKitStrings.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/ui/Application.h"
#include "platform/ui/UIEvent.h"

namespace {

constexpr double kSwitchViewSecondsPerTravel = 0.2;

}  // namespace

QNSwitchView::QNSwitchView(platform::Rect frame)
    : View(frame),
      onLabel_(QNKitLocalizedString("ON", "Localizable")),
      offLabel_(QNKitLocalizedString("OFF", "Localizable")) {
  runtimeClass();
}

const std::shared_ptr<platform::Class>& QNSwitchView::runtimeClass() {
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNSwitchView>("QNSwitchView", platform::Class::root())
          .property(
              "on", "Tc,N", &QNSwitchView::on,
              [](QNSwitchView& self, const platform::Value& value) {
                // Key-value coding can hand over an empty value, which has no boolean to read.
                if (value.isNone() || value.isNull())
                  self.setNilValueForKey("on");
                else
                  self.setOn(value.boolValue());
              },
              /*automaticNotification=*/false)
          .commit();
  return cls;
}

QNSwitchView::~QNSwitchView() {
  QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*this, false);
}

void QNSwitchView::viewDidMoveToWindow() {
  View::viewDidMoveToWindow();
  // Registered once the view has an owner to reach.
  if (!redrawsOnKeyChange_) {
    // The flag keeps later moves between windows from registering again.
    QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*this, true);
    redrawsOnKeyChange_ = true;
  }
}

void QNSwitchView::setOn(bool on) {
  knob_.stopAnimation();
  if (on == on_) return;
  knob_.setPosition(on ? 1.0 : 0.0);
  // on_ has to change while this scope is open. Automatic notification is off for "on", so the
  // scope is what tells the observers.
  platform::KeyValueChangeScope change(*this, "on");
  on_ = on;
  setNeedsDisplay(true);
}

void QNSwitchView::setOn(bool on, bool animated, std::function<void()> completion) {
  if (!animated) {
    setOn(on);
    setNeedsDisplay(true);
    if (completion) completion();
    return;
  }
  knob_.animate(
      on, kSwitchViewSecondsPerTravel, [this] { setNeedsDisplay(true); },
      [this, on, completion = std::move(completion)] {
        setOn(on);
        if (completion) completion();
      });
}

void QNSwitchView::setNilValueForKey(std::string_view key) {
  if (key == "on") setOn(false);
}

void QNSwitchView::drawRect(const platform::Rect&) {
  const bool key = QNWindowStateTracking::isInKeyWindow(*this);
  QNTheme::sharedTheme()->drawSwitchInRect(bounds(), knob_.position(), on_, onLabel_, offLabel_,
                                           key ? 0 : QNThemeUIStateInactive, nullptr);
}

void QNSwitchView::mouseDown(const platform::UIEvent& event) {
  const platform::Point point = convertPointFromView(event.locationInWindow(), nullptr);
  auto outline = QNTheme::switchKnobBezierPathForRect(bounds(), knob_.position());
  knob_.beginGesture(point, bounds(), outline->bounds(), outline->containsPoint(point));
}

void QNSwitchView::mouseDragged(const platform::UIEvent& event) {
  if (knob_.drag(convertPointFromView(event.locationInWindow(), nullptr).x)) setNeedsDisplay(true);
}

void QNSwitchView::mouseUp(const platform::UIEvent& event) {
  // Taken before the slide: when the completion runs, setOn has already made on_ equal to
  // newState.
  const bool wasOn = on_;
  const bool newState =
      knob_.endGesture(convertPointFromView(event.locationInWindow(), nullptr).x, on_);
  std::weak_ptr<platform::Object> weakSelf = weak_from_this();
  // The slide runs even for an unchanged state, because a dragged knob has to return: released at
  // 0.4 on a switch that is off, it goes back to 0 and no action is sent.
  setOn(newState, true, [this, weakSelf, wasOn, newState] {
    if (newState == wasOn) return;
    auto self = weakSelf.lock();
    if (!self) return;
    platform::Application::sharedApplication()->sendAction(action_, target(), self);
  });
}
