/*
 * Forwards a slider's range to its cell, which stores it. The cell is looked up by class on each
 * call, so with a cell of another class the getters answer 0 and the setters do nothing.
 */
#include "platform/ui/Slider.h"

#include "platform/core/ClassBuilder.h"

namespace platform {

Slider::Slider(Rect frame) : Slider(frame, std::make_shared<SliderCell>()) {}

Slider::Slider(Rect frame, std::shared_ptr<SliderCell> cell) : Control(frame, std::move(cell)) {
  // The first slider made registers the class; later ones find it built.
  runtimeClass();
}

const std::shared_ptr<Class>& Slider::runtimeClass() {
  static const std::shared_ptr<Class> cls =
      ClassBuilder<Slider>("Slider", Control::runtimeClass())
          .property("doubleValue", "Td,N", &Slider::doubleValue, &Slider::setDoubleValue)
          .commit();
  return cls;
}

double Slider::minValue() const {
  auto* c = sliderCell();
  return c ? c->minValue() : 0;
}

void Slider::setMinValue(double value) {
  if (auto* c = sliderCell()) c->setMinValue(value);
}

double Slider::maxValue() const {
  auto* c = sliderCell();
  return c ? c->maxValue() : 0;
}

void Slider::setMaxValue(double value) {
  if (auto* c = sliderCell()) c->setMaxValue(value);
}

}  // namespace platform
