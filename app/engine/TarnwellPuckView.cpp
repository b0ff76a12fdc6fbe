/*
 * Draws the round puck as a small layer tree, works out which segment a movement points to and
 * animates the result. The root layer holds the puck layer, which carries the selection ring, and
 * the segments' label layers join the root when tips are shown. calculatePuckSize fits the puck
 * and its labels into one rectangle and sets puckCenterPoint_, on which layout, label frames and
 * the show and hide animations rely. It therefore has to run after the segments are set and before
 * any of these. Angles are in degrees, counter-clockwise from the right, and turn into radians
 * only for trigonometry and arcs.
 */
#include "app/engine/TarnwellPuckView.h"

#include <cmath>
#include <numbers>

#include "QNKit/NSCategories/QNBezierPathTools.h"
#include "QNKit/NSCategories/QNBlockAnimationTools.h"
#include "QNKit/NSCategories/QNViewLayoutTools.h"
#include "QNKit/controls/QNBlockLayer.h"
#include "QNKit/controls/QNBlockLayerLayoutManager.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MediaTimingFunction.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Transform3D.h"
#include "platform/ui/Window.h"

namespace {

constexpr double kPuckDegreesPerRadian = 57.29577951308232;
constexpr double kPuckShowHideDuration = 0.2;
constexpr double kPuckBlinkDuration = 0.1;
// Each blink runs forwards and back, 0.2 s in all, so three take 0.6 s; with the fade of 0.4 s a
// selection is confirmed for about 1 s.
constexpr double kPuckBlinkCount = 3;
constexpr double kPuckFadeDuration = 0.4;
constexpr double kPuckRingTurnDuration = 0.25;
// Labels start this share of their offset nearer the centre.
constexpr double kPuckTipShiftShowing = 0.15;
constexpr double kPuckTipShiftHiding = 0.08;

std::shared_ptr<platform::Color> puckRingColor() {
  return platform::Color::deviceRGB(0, 191 / 255.0, 243 / 255.0, 1);
}

// Passing through float drops the tiny errors of sine and cosine before rounding down. A y of
// -10.00000000000001 would otherwise become -11 and shift the label by a point.
float puckFloorFloat(double value) { return std::floor(static_cast<float>(value)); }

// Each pair is a white level and its location along the gradient; alpha applies to all stops
// alike.
std::shared_ptr<platform::Gradient> puckGreyGradient(
    std::initializer_list<std::pair<double, double>> stops, double alpha) {
  std::vector<platform::GradientStop> list;
  for (const auto& [white, location] : stops)
    list.push_back({platform::Color::calibratedWhite(white, alpha), location});
  return platform::Gradient::make(std::move(list));
}

std::shared_ptr<platform::BasicAnimation> puckBasicAnimation(std::string keyPath,
                                                             platform::Value from,
                                                             platform::Value to) {
  auto animation = platform::BasicAnimation::animationWithKeyPath(std::move(keyPath));
  animation->setFromValue(std::move(from));
  animation->setToValue(std::move(to));
  return animation;
}

std::shared_ptr<platform::AnimationGroup> puckGroup(
    std::vector<std::shared_ptr<platform::Animation>> animations, double duration) {
  auto group = platform::AnimationGroup::animationGroup();
  group->setAnimations(std::move(animations));
  group->setDuration(duration);
  return group;
}

// A layer growing into view (or out of it): `key` between its hidden and
// shown transforms and the opacity between 0 and 1, set to the end value,
// over 0.2 s easing out.
std::shared_ptr<platform::AnimationGroup> puckAppearance(platform::Layer& layer, bool show,
                                                         std::string key,
                                                         const platform::Value& hidden,
                                                         const platform::Value& shown) {
  auto transform = puckBasicAnimation(std::move(key), show ? hidden : shown, show ? shown : hidden);
  auto opacity = puckBasicAnimation("opacity", show ? 0.0 : 1.0, show ? 1.0 : 0.0);
  // The animation only covers the layer's own value for its duration, so the end value is set
  // here. After hiding, the layer stays invisible although its transform returns to full size.
  layer.setOpacity(show ? 1 : 0);
  auto group = puckGroup({transform, opacity}, kPuckShowHideDuration);
  group->setTimingFunction(
      platform::MediaTimingFunction::functionWithName(platform::kMediaTimingFunctionEaseOut));
  return group;
}

// Passes on whether the animation ran to its end. An empty completion installs no handler.
void puckSetStopHandler(platform::Animation& animation, TarnwellPuckView::Completion completion) {
  if (!completion) return;
  QNBlockAnimationTools::setAnimationDidStopHandler(
      animation, [completion = std::move(completion)](platform::Animation&, bool finished) {
        completion(finished);
      });
}

}  // namespace

// ----- Segments -----

std::shared_ptr<TarnwellPuckViewSegment> TarnwellPuckViewSegment::segmentWithIdentifier(
    std::string identifier, std::string text, platform::Value image,
    TarnwellPuckAngleRange angleRange) {
  auto segment = std::make_shared<TarnwellPuckViewSegment>();
  segment->identifier_ = std::move(identifier);
  segment->text_ = std::move(text);
  segment->image_ = std::move(image);
  segment->angleRange_ = angleRange;
  return segment;
}

platform::Value TarnwellPuckViewSegment::textAttributes() const {
  QNTheme& theme = *QNTheme::sharedTheme();
  return theme.textAttributesWithControlSize(platform::ControlSize::Regular, false,
                                             platform::Color::whiteColor(),
                                             theme.recessedShadowBlack());
}

platform::Size TarnwellPuckViewSegment::labelSize() const {
  const platform::Size text = platform::StringDrawing::sizeWithAttributes(text_, textAttributes());
  return {text.width + 2 * horizontalPadding_, text.height + 2 * verticalPadding_};
}

// Creates the layer on first use and keeps it, so repeated showTips calls animate the same one.
// The segment must be owned by a shared_ptr, as segmentWithIdentifier ensures, because
// shared_from_this is used.
const std::shared_ptr<QNBlockLayer>& TarnwellPuckViewSegment::labelLayer() {
  if (labelLayer_) return labelLayer_;
  labelLayer_ = QNBlockLayer::layerWithDrawnNSGraphicsContextBlock(
      [](QNBlockLayer& layer, platform::GraphicsContext&, platform::GraphicsContext&) {
        // The segment is reached through the layer's owner. Capturing it in the block would form a
        // cycle, since the segment itself holds the layer.
        auto segment = std::dynamic_pointer_cast<TarnwellPuckViewSegment>(layer.owner());
        if (!segment) return;
        const platform::Rect b = layer.bounds();
        const platform::Rect capsule = platform::insetRect(b, 1, 0);
        platform::Color::deviceWhite(0, 0.6)->setFill();
        // A corner radius of half the height makes the ends full semicircles.
        platform::BezierPath::roundedRect(capsule, b.size.height / 2, b.size.height / 2)->fill();
        platform::StringDrawing::drawAtPoint(
            segment->text_, {segment->horizontalPadding_, 1 + segment->verticalPadding_},
            segment->textAttributes());
      },
      std::static_pointer_cast<platform::Object>(shared_from_this()));
  labelLayer_->setNeedsDisplayOnBoundsChange(true);
  return labelLayer_;
}

// ----- The view -----

std::shared_ptr<TarnwellPuckView> TarnwellPuckView::newForAutoLayout() {
  return QNViewLayoutTools::newForAutoLayout<TarnwellPuckView>();
}

std::shared_ptr<TarnwellPuckView> TarnwellPuckView::make(platform::Rect frame) {
  return std::make_shared<TarnwellPuckView>(frame);
}

TarnwellPuckView::TarnwellPuckView(platform::Rect frame) : View(frame) { sharedInit(); }

TarnwellPuckView::~TarnwellPuckView() {
  // The layout callback reaches this view; the root layer may outlive it.
  if (rootLayer_) rootLayer_->setLayoutManager(nullptr);
}

void TarnwellPuckView::sharedInit() {
  // The stops at 0.5 and 0.501 lie almost together, giving both gradients a sharp step across the
  // middle instead of a smooth blend.
  faceGradient_ = puckGreyGradient({{0.7, 0}, {0.72, 0.5}, {0.8, 0.501}, {1.0, 1}}, 1);
  shadeGradient_ = puckGreyGradient({{0.1, 0}, {0.0, 0.5}, {0.21, 0.501}, {0.45, 0.9}}, 0.5);

  rootLayer_ = platform::Layer::layer();
  rootLayer_->setNeedsDisplayOnBoundsChange(true);
  rootLayer_->setBackgroundColor(platform::Color::clearColor());
  // Sends each layout of the root layer to layoutPuckLayers, so the puck is placed again from the
  // current segments.
  rootLayer_->setLayoutManager(QNBlockLayerLayoutManager::blockLayoutManagerWithOwner(
      nullptr, [this](QNBlockLayerLayoutManager&, const std::shared_ptr<platform::Object>&,
                      platform::Layer&) { layoutPuckLayers(); }));
  // The layer is set before layers are switched on, the AppKit order for a view that hosts its own
  // layer tree.
  setLayer(rootLayer_);
  setWantsLayer(true);

  puckLayer_ = QNBlockLayer::layerWithDrawnNSGraphicsContextBlock(
      [this](QNBlockLayer& layer, platform::GraphicsContext&, platform::GraphicsContext&) {
        drawPuck(layer.bounds());
      },
      nullptr);
  puckLayer_->setNeedsDisplayOnBoundsChange(true);
  const platform::Rect root = rootLayer_->bounds();
  const double d = puckDiameter_;
  puckLayer_->setFrame({{std::floor(root.origin.x + root.size.width / 2 - d / 2),
                         std::floor(root.origin.y + root.size.height / 2 - d / 2)},
                        {d, d}});
  // All four margins may stretch, so the puck keeps its size and stays centred when the root layer
  // is resized.
  puckLayer_->setAutoresizingMask(platform::kLayerMinXMargin | platform::kLayerMaxXMargin |
                                  platform::kLayerMinYMargin | platform::kLayerMaxYMargin);
  puckLayer_->setShadowColor(platform::Color::blackColor());
  puckLayer_->setShadowOpacity(0.75);
  puckLayer_->setShadowRadius(5);
  puckLayer_->setShadowOffset({0, 0});
  rootLayer_->addSublayer(puckLayer_);

  selectionRingLayer_ = platform::ShapeLayer::layer();
  // The ring is a child of the puck layer and fills it, so it moves and scales with the puck and
  // needs no placing of its own.
  selectionRingLayer_->setFrame(puckLayer_->bounds());
  selectionRingLayer_->setAutoresizingMask(platform::kLayerWidthSizable |
                                           platform::kLayerHeightSizable);
  selectionRingLayer_->setFillColor(platform::Color::clearColor());
  selectionRingLayer_->setStrokeColor(puckRingColor());
  // Slightly wider than the border, so the lit arc covers it completely.
  selectionRingLayer_->setLineWidth(puckBorderWidth_ + 1.5);
  selectionRingLayer_->setLineCap(platform::kLineCapRound);
  selectionRingLayer_->setShadowColor(puckRingColor());
  selectionRingLayer_->setShadowOpacity(1);
  selectionRingLayer_->setShadowRadius(5);
  selectionRingLayer_->setShadowOffset({0, 0});
  // Invisible until drawSelectionRingForRange sets the opacity from the pointer's distance.
  selectionRingLayer_->setOpacity(0);
  puckLayer_->addSublayer(selectionRingLayer_);
}

void TarnwellPuckView::drawPuck(const platform::Rect& b) const {
  // A stroke lies half inside and half outside its path; this inset keeps the outer half of the
  // border within the layer.
  const double inset = std::ceil(puckBorderWidth_ / 2);
  const platform::Rect oval = platform::insetRect(b, inset, inset);
  auto face = platform::BezierPath::oval(oval);
  shadeGradient_->drawInBezierPath(*face, 90);
  // Sets the black ring directly against the inner edge of the border. With a border of 6 and a
  // ring of 2, the border reaches 3 inwards and the ring, centred at 4, covers 3 to 5.
  const double ringInset = (puckBorderWidth_ + puckBlackRingWidth_) / 2;
  auto blackRing = platform::BezierPath::oval(platform::insetRect(oval, ringInset, ringInset));
  blackRing->setLineWidth(puckBlackRingWidth_);
  platform::Color::blackColor()->setStroke();
  blackRing->stroke();
  auto border = platform::BezierPath::oval(oval);
  border->setLineWidth(puckBorderWidth_);
  // A gradient fills an area rather than a line, so the border's stroke is first turned into an
  // outline of its own.
  if (auto outline = QNBezierPathTools::strokedPath(*border))
    faceGradient_->drawInBezierPath(*outline, 90);
}

// Recalculates the size first, because the centre moves when labels change the rectangle.
void TarnwellPuckView::layoutPuckLayers() {
  calculatePuckSize();
  const double d = puckDiameter_;
  platform::Transaction::begin();
  // Without this, the new frame would be animated implicitly and the puck would glide to its
  // place.
  platform::Transaction::setDisableActions(true);
  puckLayer_->setFrame(
      {{std::floor(puckCenterPoint_.x - d / 2), std::floor(puckCenterPoint_.y - d / 2)}, {d, d}});
  platform::Transaction::commit();
}

// A range that passes the full turn is brought back: start 330 with length 90 gives 375, then 15.
// The right segment's 360 stays as it is, which has the same sine and cosine as 0.
double TarnwellPuckView::midAngleWithinAngleRange(TarnwellPuckAngleRange range) {
  double mid = range.location + range.length / 2.0;
  while (mid > 360) mid -= 360;
  return mid;
}

// The start belongs to the range and the end does not, so neighbouring segments never share an
// angle: 45 is top, not right. Trying a full turn either way lets 10 match the range 315 to 405 as
// 370.
bool TarnwellPuckView::angle(double a, TarnwellPuckAngleRange range) {
  const double start = range.location;
  const double end = start + range.length;
  const auto holds = [&](double v) { return start <= v && v < end; };
  return holds(a) || holds(a + 360) || holds(a - 360);
}

// Places the label outside the puck, with the puck's centre as origin and y upwards. The middle
// angle picks a point on a circle around the puck, and the label is then pushed away from it.
platform::Rect TarnwellPuckView::labelRectForSegmentFromPuckCenter(
    TarnwellPuckViewSegment& segment) const {
  const platform::Size size = segment.labelSize();
  const double m = midAngleWithinAngleRange(segment.angleRange()) / kPuckDegreesPerRadian;
  const double r = puckDiameter_ / 2 + puckLabelRingPadding_;
  double x = r * std::cos(m);
  double y = r * std::sin(m);
  // Straight above or below, x is only roughly 0 after rounding, hence the tolerance of a point.
  // Such labels are centred sideways, and the lower one drops by its own height.
  if (x > -1 && x < 1) {
    x -= size.width / 2;
    if (y <= 0) y -= size.height;
  } else {
    // Beside the puck, the label is centred vertically. With a radius of 60 and a label of 80 by
    // 20, the left one starts at x = -60 - 80 = -140 and y = -10.
    if (x < 0) x -= size.width;
    y -= size.height / 2;
  }
  return {{puckFloorFloat(x), puckFloorFloat(y)}, size};
}

// Does more than return a size: it stores each segment's label rectangle, which showTips uses, and
// the puck's centre within the result. Without segments the result is the puck with 10 points to
// spare on every side.
platform::Size TarnwellPuckView::calculatePuckSize() {
  const double s = puckDiameter_ + 20;
  platform::Rect u{{-s / 2, -s / 2}, {s, s}};
  for (const auto& segment : segments_) {
    const platform::Rect label = labelRectForSegmentFromPuckCenter(*segment);
    segment->setRelativeLabelRect(label);
    u = platform::rectUnion(u, label);
  }
  // Outwards to whole points.
  const double minX = std::floor(u.origin.x), minY = std::floor(u.origin.y);
  u = {{minX, minY},
       {std::ceil(u.origin.x + u.size.width) - minX, std::ceil(u.origin.y + u.size.height) - minY}};
  // The rectangle was built around the centre at (0, 0), so the centre's place inside it is the
  // negated origin: an origin of (-150, -70) puts it at (150, 70).
  puckCenterPoint_ = {-u.origin.x, -u.origin.y};
  return u.size;
}

// Returns the segment in the direction of delta, or null in a gap. Position is the distance as a
// share of the radius and may exceed 1: with a radius of 50, (30, 40) gives exactly 1, at about 53
// degrees. A zero delta still has the angle 0 and can match the right segment, so a caller must
// look at the position too.
std::shared_ptr<TarnwellPuckViewSegment> TarnwellPuckView::segmentForDelta(platform::Point delta,
                                                                           double* position) const {
  if (position && puckDiameter_ != 0)
    *position = std::sqrt(delta.x * delta.x + delta.y * delta.y) / (puckDiameter_ / 2);
  double a = std::atan2(delta.y, delta.x);
  // atan2 answers between minus and plus half a turn; the negative half is moved up to give 0 to
  // 360 degrees.
  if (a < 0) a += 2 * std::numbers::pi;
  a *= kPuckDegreesPerRadian;
  for (const auto& segment : segments_) {
    if (angle(a, segment->angleRange())) return segment;
  }
  return nullptr;
}

void TarnwellPuckView::showPuck(bool show, bool, Completion completion) {
  adjustContentsScaleToWindow(window().get());
  const platform::Value small = platform::transformValue(
      platform::Transform3D::translation(puckCenterPoint_.x, puckCenterPoint_.y, 0)
          .concatenating(platform::Transform3D::scale(0.1, 0.1, 1)));
  const platform::Value full = platform::transformValue(platform::Transform3D::scale(1, 1, 1));
  // Animating the sublayer transform scales puck and labels together while the root layer keeps
  // its frame.
  auto group = puckAppearance(*rootLayer_, show, "sublayerTransform", small, full);
  puckSetStopHandler(*group, std::move(completion));
  // Showing and hiding share one key, so a hide that starts while the puck is still growing
  // replaces that animation instead of running beside it.
  rootLayer_->addAnimation(group, "popUpShowHideAnimation");
}

// Fades the labels in or out while they slide along the line to the puck's centre. Their frames
// come from the last calculatePuckSize.
void TarnwellPuckView::showTips(bool show, Completion completion) {
  const double f = show ? kPuckTipShiftShowing : kPuckTipShiftHiding;
  auto win = window();
  bool first = true;
  for (const auto& segment : segments_) {
    const auto& label = segment->labelLayer();
    if (win) label->setContentsScale(win->backingScaleFactor());
    platform::Rect frame = segment->relativeLabelRect();
    frame.origin.x += puckCenterPoint_.x;
    frame.origin.y += puckCenterPoint_.y;
    label->setFrame(frame);
    if (label->superlayer() != rootLayer_.get()) rootLayer_->addSublayer(label);
    // A label origin 40 to the right of the centre starts 40 * 0.15 = 6 points further left when
    // shown.
    const platform::Value shifted = platform::transformValue(platform::Transform3D::translation(
        -(frame.origin.x - puckCenterPoint_.x) * f, -(frame.origin.y - puckCenterPoint_.y) * f, 0));
    const platform::Value identity = platform::transformValue(platform::Transform3D::identity());
    auto group = puckAppearance(*label, show, "transform", shifted, identity);
    // All labels take equally long, so one handler is enough and the completion runs once, not
    // once per label. With no segments it isn't called.
    if (first) puckSetStopHandler(*group, completion);
    first = false;
    label->addAnimation(group, "labelShowHideAnimation");
  }
}

// Lights the arc of a segment, brighter the nearer position comes to 1. The completion belongs to
// the blink and its fade, so it is called only when animateSelection is set.
void TarnwellPuckView::drawSelectionRingForRange(TarnwellPuckAngleRange range, double position,
                                                 bool animateSelection, Completion completion) {
  const platform::Rect p = puckLayer_->frame();
  position = std::clamp(position, 0.0, 1.0);
  auto ring = selectionRingLayer_;
  if (animateSelection) {
    // Animating the path and opacity from a value to itself holds them during the blink: the ring
    // stays fully visible in its present shape even if the position is 0 or the path is replaced
    // below.
    const platform::Value path(ring->path());
    auto blink =
        puckGroup({puckBasicAnimation("path", path, path), puckBasicAnimation("opacity", 1.0, 1.0),
                   puckBasicAnimation("strokeColor", puckRingColor(),
                                      platform::Color::deviceRGB(0, 132 / 255.0, 178 / 255.0, 1))},
                  kPuckBlinkDuration);
    blink->setAutoreverses(true);
    blink->setRepeatCount(kPuckBlinkCount);
    // The ring holds the animation and the animation its handler, so a strong reference here would
    // keep the ring alive in a cycle.
    std::weak_ptr<platform::ShapeLayer> weakRing = ring;
    QNBlockAnimationTools::setAnimationDidStopHandler(
        *blink, [weakRing, completion](platform::Animation&, bool) {
          auto ring = weakRing.lock();
          if (!ring) return;
          const platform::Value path(ring->path());
          // Fades to the opacity the ring has by then, so nothing jumps when the animation ends.
          auto fade = puckGroup({puckBasicAnimation("path", path, path),
                                 puckBasicAnimation("opacity", 1.0, ring->opacity())},
                                kPuckFadeDuration);
          puckSetStopHandler(*fade, completion);
          ring->addAnimation(fade, "fadeSelection");
        });
    ring->addAnimation(blink, "animateSelection");
  }
  // Set before the early return below, because the brightness changes with every movement even
  // while the segment stays the same.
  ring->setOpacity(static_cast<float>(position));
  if (range == drawnAngleRange_) return;
  auto arc = platform::BezierPath::make();
  const double radius = (p.size.width - puckBorderWidth_) / 2;
  arc->appendArc({p.size.width / 2, p.size.height / 2}, radius,
                 range.location / kPuckDegreesPerRadian,
                 (range.location + range.length) / kPuckDegreesPerRadian, false);
  if (ring->path()) {
    // The new arc starts turned back onto the old one and swings into place: from top (45) to left
    // (135) the turn begins at -90 degrees and ends at 0. The first arc has no predecessor and
    // appears without turning.
    const double turn =
        (static_cast<double>(drawnAngleRange_.location) - range.location) / kPuckDegreesPerRadian;
    auto rotate = puckBasicAnimation(
        "transform", platform::transformValue(platform::Transform3D::rotation(turn, 0, 0, 1)),
        platform::transformValue(platform::Transform3D::identity()));
    rotate->setDuration(kPuckRingTurnDuration);
    ring->addAnimation(rotate, "ringRotateAnimation");
  }
  ring->setPath(QNBezierPathTools::CGPath(*arc));
  // Stored last, since the turn above still needs the previous range.
  drawnAngleRange_ = range;
}

// Matches the layers to the window's pixel density so they are drawn sharply. Without a window
// they keep their scale; labels get theirs in showTips.
void TarnwellPuckView::adjustContentsScaleToWindow(platform::Window* window) {
  if (!window) return;
  const double scale = window->backingScaleFactor();
  rootLayer_->setContentsScale(scale);
  puckLayer_->setContentsScale(scale);
  selectionRingLayer_->setContentsScale(scale);
}

// Leaves out the label layers, which are set to redraw when their bounds change.
void TarnwellPuckView::redrawLayers() {
  rootLayer_->setNeedsDisplay();
  puckLayer_->setNeedsDisplay();
  selectionRingLayer_->setNeedsDisplay();
}

// The view isn't in the new window yet, so the scale is taken from the argument and not from
// window(). Null, on leaving a window, changes nothing.
void TarnwellPuckView::viewWillMoveToWindow(platform::Window* window) {
  adjustContentsScaleToWindow(window);
}
