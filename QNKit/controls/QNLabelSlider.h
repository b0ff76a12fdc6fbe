// A horizontal slider whose range is divided into labelled segments: the
// bar is filled with the accent colour up to the knob and grey beyond,
// shows the segments' labels, and a wide white knob shows the text of the
// segment holding the value. The knob is as wide as the widest segment
// label. Value handling, tracking and the action are the platform slider's.
// A slider whose minimum equals its maximum keeps the knob and the labels
// at the start. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/ui/Slider.h"
#include "platform/ui/SliderCell.h"

class QN_KIT_EXPORT QNLabelSliderSegment : public platform::Object {
 public:
  using LabelForValueBlock =
      std::function<std::string(const QNLabelSliderSegment& segment, double value)>;
  // 0 left, 1 right, anything else centred.
  enum Alignment : unsigned { kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2 };

  static std::shared_ptr<QNLabelSliderSegment> segmentWithRangeFromValue(
      double fromValue, double toValue, std::string label, bool showInSlider,
      unsigned sliderLabelAlignment, LabelForValueBlock labelForValueBlock);

  double fromValue = 0;
  double toValue = 0;
  const std::string& label() const { return label_; }
  // Marks the width as not measured.
  void setLabel(std::string label);
  // The label's width in the knob's text; -1 until measured.
  double maximumLabelWidth = -1;
  bool showInSlider = false;
  unsigned sliderLabelAlignment = kAlignLeft;
  LabelForValueBlock labelForValueBlock;

  std::string labelForValue(double value) const;
  // Only the label is measured: a segment with a callback carries its
  // widest text as its label.
  double computeMaximumLabelWidthWithTextAttributes(const platform::Value& attributes);

 private:
  std::string label_;
};

using QNLabelSliderSegments = std::vector<std::shared_ptr<QNLabelSliderSegment>>;

class QN_KIT_EXPORT QNLabelSliderCell : public platform::SliderCell {
 public:
  const QNLabelSliderSegments& segments() const { return segments_; }
  // Measures segments not measured yet; the knob takes the widest.
  void setSegments(QNLabelSliderSegments segments);
  double knobWidth() const { return knobWidth_; }

  // Knob: the small black recessed text; bar: mini white text at 0.7.
  static platform::Value knobTextAttrForKnob(bool forKnob);

  platform::Rect barRectFlipped(bool flipped) const override;
  platform::Rect knobRectFlipped(bool flipped) const override;
  void drawWithFrame(const platform::Rect& cellFrame, platform::View& controlView) override;
  platform::View* labelSliderView() const { return controlView(); }

 private:
  void drawBarAndLabels(const platform::Rect& frame, platform::View& controlView) const;
  void drawKnobWithText(const platform::Rect& knob) const;
  // Where `value` lies along a stretch of `width`; the start for an empty range.
  double offsetForValue(double value, double width) const;

  QNLabelSliderSegments segments_;
  double knobWidth_ = 0;
};

class QN_KIT_EXPORT QNLabelSliderView : public platform::Slider {
 public:
  explicit QNLabelSliderView(platform::Rect frame = {});

  // Zero frame, for auto layout, exactly 21 points high.
  static std::shared_ptr<QNLabelSliderView> labelSliderWithSegments(QNLabelSliderSegments segments);

  const QNLabelSliderSegments& segments() const { return segments_; }
  void setSegments(QNLabelSliderSegments segments);

 private:
  QNLabelSliderSegments segments_;
};
