// The kit's general background view: a colour and/or a gradient, a border
// of one colour with its own width per side and insets, a radius per corner,
// a callback that draws on top, and hover tracking with a hover callback.
// Subclasses elsewhere rely on the drawing order: fill, gradient, rounded
// outline or straight bands, then the callback.
//
// Top and bottom in widths, insets and radii are the maximum-y and
// minimum-y edges in the view's own coordinates (so the visual bottom and
// top of a flipped view). Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

QN_KIT_EXPORT extern const char* const kQNContainerViewTrackingAreaKey;

struct QNCornerRadius {
  double topLeft = 0, topRight = 0, bottomLeft = 0, bottomRight = 0;
  // Field by field; two NaN radii differ, as numbers do.
  friend bool operator==(const QNCornerRadius&, const QNCornerRadius&) = default;
};

class QN_KIT_EXPORT QNContainerView : public platform::View {
 public:
  using DrawRectBlock = std::function<void(QNContainerView& view, const platform::Rect& dirty)>;
  using HoverAction = std::function<void(QNContainerView& view)>;
  using ColorPtr = std::shared_ptr<const platform::Color>;

  explicit QNContainerView(platform::Rect frame = {});

  const ColorPtr& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(ColorPtr color);
  // Stored only: the caller redraws.
  const std::shared_ptr<const platform::Gradient>& backgroundGradient() const {
    return backgroundGradient_;
  }
  void setBackgroundGradient(std::shared_ptr<const platform::Gradient> gradient);
  const ColorPtr& borderColor() const { return borderColor_; }
  void setBorderColor(ColorPtr color);
  // An equal value changes nothing and does not redraw.
  const platform::EdgeInsets& borderWidth() const { return borderWidth_; }
  void setBorderWidth(const platform::EdgeInsets& width);
  // Moves the straight border lines inwards; stored only.
  const platform::EdgeInsets& borderInsets() const { return borderInsets_; }
  void setBorderInsets(const platform::EdgeInsets& insets) { borderInsets_ = insets; }
  const QNCornerRadius& cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(const QNCornerRadius& radius);

  const DrawRectBlock& drawRectBlock() const { return drawRectBlock_; }
  void setDrawRectBlock(DrawRectBlock block);
  // Setting a callback updates the tracking at once; removing it clears
  // the hovered flag.
  const HoverAction& hoverAction() const { return hoverAction_; }
  void setHoverAction(HoverAction action);
  // Kept current only while a hover callback is set.
  bool isHovered() const { return hovered_; }
  virtual void setIsHovered(bool hovered);

  bool viewIsOpaque() const { return opaque_; }
  void setViewIsOpaque(bool opaque) { opaque_ = opaque; }
  bool viewAllowsVibrancy() const { return allowsVibrancy_; }
  void setViewAllowsVibrancy(bool allows) { allowsVibrancy_ = allows; }
  bool viewIsFlipped() const { return flippedView_; }
  void setViewIsFlipped(bool flipped) { flippedView_ = flipped; }

  // The closed outline of the rect with a radius per corner (tangent arcs;
  // a radius that is not a number counts as not zero). drawRect takes it
  // through roundedOutline so that subclasses can replace it.
  static std::shared_ptr<platform::BezierPath> bezierPathWithRoundedRect(
      const platform::Rect& rect, const QNCornerRadius& radius);
  virtual std::shared_ptr<platform::BezierPath> roundedOutline(const platform::Rect& rect,
                                                               const QNCornerRadius& radius) const;

  void drawRect(const platform::Rect& dirtyRect) override;
  void updateTrackingAreas() override;
  void mouseEntered(const platform::UIEvent& event) override;
  void mouseExited(const platform::UIEvent& event) override;
  bool isOpaque() const override { return opaque_; }
  bool allowsVibrancy() const override { return allowsVibrancy_; }
  bool isFlipped() const override { return flippedView_; }

 private:
  void drawBorderBands() const;

  ColorPtr backgroundColor_;
  std::shared_ptr<const platform::Gradient> backgroundGradient_;
  ColorPtr borderColor_;
  platform::EdgeInsets borderWidth_;
  platform::EdgeInsets borderInsets_;
  QNCornerRadius cornerRadius_;
  DrawRectBlock drawRectBlock_;
  HoverAction hoverAction_;
  bool hovered_ = false;
  bool opaque_ = false;
  bool allowsVibrancy_ = false;
  bool flippedView_ = false;
};
