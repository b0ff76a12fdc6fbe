// The progress indicator, bar style: a value between a minimum and a maximum
// drawn as the filled share of a track, or, indeterminate (the default, as on
// the platform), a band of diagonal stripes across the whole track that moves
// while animated. Animation is a timer on the main run loop (common modes),
// so it moves with the clock, virtual in tests; a determinate bar does not
// animate. Horizontal only; no spinning style, no thread of its own.
#pragma once

#include <memory>

#include "platform/core/Class.h"
#include "platform/ui/View.h"

namespace platform {

class Timer;

class ProgressIndicator : public View {
 public:
  explicit ProgressIndicator(Rect frame = {});
  ~ProgressIndicator() override;

  static const std::shared_ptr<Class>& runtimeClass();

  double minValue() const { return minValue_; }
  void setMinValue(double value);
  double maxValue() const { return maxValue_; }
  void setMaxValue(double value);
  // Kept within the range; a value that is not a number counts as the minimum.
  double doubleValue() const { return value_; }
  void setDoubleValue(double value);
  void incrementBy(double delta);
  // The share of the track filled, 0…1 (0 for an empty range).
  double fractionFilled() const;

  bool isIndeterminate() const { return indeterminate_; }
  void setIndeterminate(bool indeterminate);
  // The stripes move only while animating; sender is ignored, as on the platform.
  void startAnimation(const std::shared_ptr<Object>& sender = nullptr);
  void stopAnimation(const std::shared_ptr<Object>& sender = nullptr);
  bool isAnimating() const { return animationTimer_ != nullptr; }

  // The height a bar takes; any width.
  Size intrinsicContentSize() const override;
  void drawRect(const Rect& dirtyRect) override;

 private:
  void clampValue();
  Rect trackRect() const;
  void drawStripes(const Rect& track);

  double minValue_ = 0;
  double maxValue_ = 100;
  double value_ = 0;
  bool indeterminate_ = true;
  double stripeOffset_ = 0;
  std::shared_ptr<Timer> animationTimer_;
};

}  // namespace platform
