// The control form of the on/off switch: a button whose cell draws the
// switch through the theme (with an optional colour scheme), tracks the
// mouse itself (click to toggle, drag the knob), slides the knob and then
// sends the button's action. Its standard size is 60 by 26 points. A change
// without animation stops a running knob animation. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNSwitchKnob.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/ui/Button.h"
#include "platform/ui/ButtonCell.h"

class QN_KIT_EXPORT QNSwitchButtonCell : public platform::ButtonCell {
 public:
  QNSwitchButtonCell();
  ~QNSwitchButtonCell() override;

  bool on() const { return on_; }
  // Moves the knob to the state's end (redrawing) when the state changes;
  // the platform state follows in every case.
  void setOn(bool on);
  void setOn(bool on, bool animated, std::function<void()> completion);
  // Only "on" (1) is on; mixed and off are off.
  void setState(platform::ControlStateValue state) override;

  const std::string& onLabel() const { return onLabel_; }
  void setOnLabel(std::string label) { onLabel_ = std::move(label); }
  const std::string& offLabel() const { return offLabel_; }
  void setOffLabel(std::string label) { offLabel_ = std::move(label); }
  const QNTheme::ColorScheme& colorScheme() const { return colorScheme_; }
  void setColorScheme(QNTheme::ColorScheme scheme);
  double knobPosition() const { return knob_.position(); }

  bool prefersTrackingUntilMouseUp() const override { return true; }
  void drawWithFrame(const platform::Rect& cellFrame, platform::View& controlView) override;
  void drawFocusRingMaskWithFrame(const platform::Rect& cellFrame,
                                  platform::View& controlView) override;
  bool trackMouse(const platform::UIEvent& event, const platform::Rect& cellFrame,
                  platform::View& controlView, bool untilMouseUp) override;
  // Slides toward the other state; the action goes when the knob arrives.
  void performClick(platform::View& controlView) override;

 private:
  void redrawControlView();
  // The animated change whose end sends the control view's action.
  void toggleTo(bool on, platform::View& controlView);

  bool on_ = false;
  std::string onLabel_;
  std::string offLabel_;
  QNTheme::ColorScheme colorScheme_;
  QNSwitchKnob knob_;
};

class QN_KIT_EXPORT QNSwitchButton : public platform::Button {
 public:
  explicit QNSwitchButton(platform::Rect frame = {});

  // For auto layout at the standard size, in the state of `on`.
  static std::shared_ptr<QNSwitchButton> switchButtonWithTarget(
      const std::shared_ptr<platform::Object>& target, std::string action, bool on);
  // Width 60 and height 26.
  void installStandardSizeConstraints();
  // The given colours for the on and off parts; the theme's defaults for
  // the rest.
  void setOnColor(QNTheme::ColorPtr onColor, QNTheme::ColorPtr offColor);
  QNSwitchButtonCell* switchButtonCell() const;
  void setOn(bool on, bool animated, std::function<void()> completion);
};
