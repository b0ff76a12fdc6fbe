// Sliders: a control with a slider cell, continuous by default.
#pragma once

#include <memory>

#include "platform/core/Class.h"
#include "platform/ui/Control.h"
#include "platform/ui/SliderCell.h"

namespace platform {

class Slider : public Control {
 public:
  explicit Slider(Rect frame = {});
  Slider(Rect frame, std::shared_ptr<SliderCell> cell);

  static const std::shared_ptr<Class>& runtimeClass();

  SliderCell* sliderCell() const { return dynamic_cast<SliderCell*>(cell().get()); }
  double minValue() const;
  void setMinValue(double value);
  double maxValue() const;
  void setMaxValue(double value);
};

}  // namespace platform
