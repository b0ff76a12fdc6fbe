// The panel view of a wizard: the window background, the side panel and the
// content panel. It draws an image at its natural size at the top left, a
// fill colour and a border on the chosen sides. Panels start in the white-box
// style (translucent white fill, grey border on all four sides).
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

class QN_KIT_EXPORT QNWizardBackgroundView : public platform::View {
 public:
  explicit QNWizardBackgroundView(platform::Rect frame = {});

  const std::shared_ptr<platform::Image>& backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(std::shared_ptr<platform::Image> image);
  double backgroundImageOpacity() const { return backgroundImageOpacity_; }
  void setBackgroundImageOpacity(double opacity);
  const std::shared_ptr<const platform::Color>& backgroundFillColor() const {
    return backgroundFillColor_;
  }
  void setBackgroundFillColor(std::shared_ptr<const platform::Color> color);
  const std::shared_ptr<const platform::Color>& borderColor() const { return borderColor_; }
  void setBorderColor(std::shared_ptr<const platform::Color> color);
  // The side mask of QNTheme::drawBorderInRect (1 left, 2 right, 4 top,
  // 8 bottom, 16 light inner line). Does not redraw by itself.
  std::uint32_t borderSides() const { return borderSides_; }
  void setBorderSides(std::uint32_t sides) { borderSides_ = sides; }

  // Fill: calibrated white 1.0 at alpha 0.7; border: device white 0.6.
  void styleAsWhiteBox();
  // No fill colour, image or border colour.
  void resetStyle();

  void drawRect(const platform::Rect& dirtyRect) override;
  bool isOpaque() const override { return false; }
  bool mouseDownCanMoveWindow() const override { return false; }
  std::string className() const override { return "QNWizardBackgroundView"; }

 private:
  std::shared_ptr<platform::Image> backgroundImage_;
  double backgroundImageOpacity_ = 1.0;
  std::shared_ptr<const platform::Color> backgroundFillColor_;
  std::shared_ptr<const platform::Color> borderColor_;
  std::uint32_t borderSides_ = 15;
};
