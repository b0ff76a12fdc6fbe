// A block button that draws an image, a title and a small pop-up chevron in
// the theme's accent colour and works out the width it needs. The image
// and title are the button's own. Main thread only.
#pragma once

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/controls/QNBlockButtonView.h"
#include "platform/core/Value.h"

class QN_KIT_EXPORT QNPopUpButtonView : public QNBlockButtonView {
 public:
  explicit QNPopUpButtonView(platform::Rect frame = {});

  platform::Value textAttributes() const { return textAttributes_.get(); }
  void setTextAttributes(platform::Value attributes) {
    textAttributes_.exchange(std::move(attributes));
  }

  // The button's setters, then a redraw (the size stays).
  void setImage(std::shared_ptr<platform::Image> image);
  void setTitle(std::string title);

  // (content width, bounds height).
  platform::Size computeSize();
  // Keeps the origin and height; the width becomes computeSize's.
  void sizeToFit() override;

  // The layout routine, in the bounds whatever the rect: draws image,
  // title and chevron unless `computeOnly`, and answers the width used and
  // the bounds height.
  platform::Size _drawInRect(const platform::Rect& rect, bool computeOnly);

 private:
  QNAtomicProperty<platform::Value> textAttributes_;
  double imageToTextSpacing_ = 4;
  double textToArrowSpacing_ = 8;
  double arrowWidth_ = 8;
  double arrowHeight_ = 4;
};
