// An on/off switch drawn by the shared theme: a track with "ON" and "OFF"
// labels and a knob. A click anywhere toggles it; the knob can be dragged
// and lands on the nearer end. The knob slides by a short animation, and
// only when it has arrived does the switch take its new state and send its
// action to its target (a plain view's own target and action, not a
// control's). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNSwitchKnob.h"
#include "platform/core/Class.h"
#include "platform/ui/View.h"

class QN_KIT_EXPORT QNSwitchView : public platform::View {
 public:
  explicit QNSwitchView(platform::Rect frame = {});
  ~QNSwitchView() override;
  // Declares "on" for key-value coding and observing.
  static const std::shared_ptr<platform::Class>& runtimeClass();

  bool on() const { return on_; }
  // The knob jumps to the state's end and the view redraws; no action. Stops
  // a running animation. The same state changes nothing; a new one is
  // announced to the observers of "on".
  void setOn(bool on);
  // Animated: `on` changes, and `completion` runs, when the knob arrives.
  void setOn(bool on, bool animated, std::function<void()> completion);
  // A binding that delivers no value switches the view off.
  void setNilValueForKey(std::string_view key);

  const std::string& onLabel() const { return onLabel_; }
  void setOnLabel(std::string label) { onLabel_ = std::move(label); }
  const std::string& offLabel() const { return offLabel_; }
  void setOffLabel(std::string label) { offLabel_ = std::move(label); }
  // Not retained.
  std::shared_ptr<platform::Object> target() const { return target_.lock(); }
  void setTarget(const std::shared_ptr<platform::Object>& target) { target_ = target; }
  const std::string& action() const { return action_; }
  void setAction(std::string action) { action_ = std::move(action); }

  double knobPosition() const { return knob_.position(); }

  bool isOpaque() const override { return false; }
  bool mouseDownCanMoveWindow() const override { return false; }
  void drawRect(const platform::Rect& dirtyRect) override;
  void mouseDown(const platform::UIEvent& event) override;
  void mouseDragged(const platform::UIEvent& event) override;
  void mouseUp(const platform::UIEvent& event) override;
  void viewDidMoveToWindow() override;

 private:
  bool on_ = false;
  std::string onLabel_;
  std::string offLabel_;
  std::weak_ptr<platform::Object> target_;
  std::string action_;
  QNSwitchKnob knob_;
  bool redrawsOnKeyChange_ = false;
};
