// The Gesture Puck: a round puck with a light border ring, a thin black ring
// and a translucent dark face; a blue arc on the border (the selection ring)
// showing the sector the pointer points at, more opaque as the pointer nears
// the edge; and a capsule label beside each sector.
//
// The view hosts its layers (root → puck → selection ring, labels on the
// root above the puck), computes its own size from the labels, tells which
// segment a pointer offset falls into, and animates its appearance, labels
// and selection.
//
// Angles are degrees counter-clockwise from the direction to the right, with
// y pointing up. A range (location, length) holds its start and not its end
// and may run past 360. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/ui/View.h"

namespace platform {
class Animation;
class Gradient;
class Layer;
class ShapeLayer;
}  // namespace platform

class QNBlockLayer;

struct TarnwellPuckAngleRange {
  unsigned location = 0;
  unsigned length = 0;
  friend bool operator==(const TarnwellPuckAngleRange&, const TarnwellPuckAngleRange&) = default;
};

// One sector: identifier, label text, image (kept, not drawn), the angles it
// covers, the label rect the view computed and the label layer it draws.
class TarnwellPuckViewSegment : public platform::Object {
 public:
  static std::shared_ptr<TarnwellPuckViewSegment> segmentWithIdentifier(
      std::string identifier, std::string text, platform::Value image,
      TarnwellPuckAngleRange angleRange);

  const std::string& identifier() const { return identifier_; }
  const std::string& text() const { return text_; }
  const platform::Value& image() const { return image_; }
  TarnwellPuckAngleRange angleRange() const { return angleRange_; }
  platform::Rect relativeLabelRect() const { return relativeLabelRect_; }
  void setRelativeLabelRect(platform::Rect rect) { relativeLabelRect_ = rect; }
  double horizontalPadding() const { return horizontalPadding_; }
  double verticalPadding() const { return verticalPadding_; }

  // Regular control size, not bold, white, with the theme's black recessed
  // shadow.
  platform::Value textAttributes() const;
  // The text's size plus the paddings on both sides.
  platform::Size labelSize() const;
  // The capsule label, made on the first call.
  const std::shared_ptr<QNBlockLayer>& labelLayer();

  std::string className() const override { return "TarnwellPuckViewSegment"; }

 private:
  std::string identifier_;
  std::string text_;
  platform::Value image_;
  TarnwellPuckAngleRange angleRange_;
  platform::Rect relativeLabelRect_;
  std::shared_ptr<QNBlockLayer> labelLayer_;
  double horizontalPadding_ = 10;
  double verticalPadding_ = 3;
};

class TarnwellPuckView : public platform::View {
 public:
  // Called with whether the animation ran to its end.
  using Completion = std::function<void(bool finished)>;
  using Segments = std::vector<std::shared_ptr<TarnwellPuckViewSegment>>;

  // A view that does not translate its autoresizing mask, for auto layout.
  static std::shared_ptr<TarnwellPuckView> newForAutoLayout();
  static std::shared_ptr<TarnwellPuckView> make(platform::Rect frame);
  explicit TarnwellPuckView(platform::Rect frame = {});
  ~TarnwellPuckView() override;

  const Segments& segments() const { return segments_; }
  // Call calculatePuckSize after setting.
  void setSegments(Segments segments) { segments_ = std::move(segments); }
  // Sets every segment's label rect and the puck's centre; the view's size.
  platform::Size calculatePuckSize();
  platform::Point puckCenterPoint() const { return puckCenterPoint_; }
  void setPuckCenterPoint(platform::Point point) { puckCenterPoint_ = point; }
  platform::Rect labelRectForSegmentFromPuckCenter(TarnwellPuckViewSegment& segment) const;
  static double midAngleWithinAngleRange(TarnwellPuckAngleRange range);
  static bool angle(double degrees, TarnwellPuckAngleRange range);
  // The first segment whose range holds the offset's direction (y up);
  // `position` gets the offset's length over the puck's radius.
  std::shared_ptr<TarnwellPuckViewSegment> segmentForDelta(platform::Point delta,
                                                           double* position) const;

  // Grows and fades in, or shrinks and fades out, over 0.2 s; `animated`
  // changes nothing.
  void showPuck(bool show, bool animated, Completion completion);
  // The labels slide in from or out towards the centre; needs a window.
  void showTips(bool show, Completion completion);
  // The arc of `range` on the border at opacity `position` (0…1); with
  // `animateSelection` it blinks three times, fades and then completes.
  void drawSelectionRingForRange(TarnwellPuckAngleRange range, double position,
                                 bool animateSelection, Completion completion);
  void adjustContentsScaleToWindow(platform::Window* window);
  void redrawLayers();

  double puckDiameter() const { return puckDiameter_; }
  void setPuckDiameter(double diameter) { puckDiameter_ = diameter; }
  const std::shared_ptr<platform::Layer>& rootLayer() const { return rootLayer_; }
  const std::shared_ptr<QNBlockLayer>& puckLayer() const { return puckLayer_; }
  const std::shared_ptr<platform::ShapeLayer>& selectionRingLayer() const {
    return selectionRingLayer_;
  }
  TarnwellPuckAngleRange drawnAngleRange() const { return drawnAngleRange_; }

  void viewWillMoveToWindow(platform::Window* window) override;

  std::string className() const override { return "TarnwellPuckView"; }

 private:
  void sharedInit();
  void layoutPuckLayers();
  void drawPuck(const platform::Rect& bounds) const;

  double puckDiameter_ = 140;
  double puckBorderWidth_ = 4;
  double puckBlackRingWidth_ = 2;
  double puckLabelRingPadding_ = 20;
  std::shared_ptr<platform::Gradient> faceGradient_;
  std::shared_ptr<platform::Gradient> shadeGradient_;
  std::shared_ptr<platform::Layer> rootLayer_;
  std::shared_ptr<QNBlockLayer> puckLayer_;
  std::shared_ptr<platform::ShapeLayer> selectionRingLayer_;
  Segments segments_;
  TarnwellPuckAngleRange drawnAngleRange_;
  platform::Point puckCenterPoint_;
};
