// The theme's drawing routines.
#include <algorithm>
#include <cmath>

#include "QNKit/Kernel/QNOSVersion.h"
#include "QNKit/NSCategories/QNBezierPathTools.h"
#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/NSCategories/QNShadowTools.h"
#include "QNKit/NSCategories/QNStringDrawingTools.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/View.h"

using platform::BezierPath;
using platform::Color;
using platform::GraphicsContext;
using platform::Rect;

namespace {

// The flat look begins with 10.10.
constexpr std::uint32_t kQNThemeFlatLookVersion = 0x10A0;

// Narrowing to float first absorbs tiny double rounding errors: 19.9999999999 becomes 20.0f and
// floors to 20, where a plain double floor would give 19.
double floorF(double v) { return std::floor(static_cast<float>(v)); }

Rect themeRect(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }

// Leaves the given colour as the context's fill colour, so code that needs another colour
// afterwards must set it again or restore the graphics state. Copy replaces what lies under the
// rect, where the default SourceOver blends with it.
void fillRectWith(GraphicsContext& context, const Color& color, const Rect& rect,
                  platform::CompositingOperation op = platform::CompositingOperation::SourceOver) {
  context.setFillColor(color);
  context.fillRect(rect, op);
}

QNTheme::GradientPtr themeGradient(std::initializer_list<platform::GradientStop> stops) {
  return platform::Gradient::make(std::vector<platform::GradientStop>(stops));
}

}  // namespace

// A normal density with variance 0.2: the factor is 1/sqrt(0.4 pi) and the exponent is -x²/0.4. It
// gives about 0.892 at 0 and about 0.073 at 1, so it reaches neither 1 nor 0 over the range used
// for the inset shadow.
double QNTheme::gaussForX(double x) {
  return 0.8920620580763857 * std::pow(2.718281828, (x * x) / -0.39999999999999997);
}

// Builds a soft inset shadow from one-unit rings, each further in than the last, or from a real
// inner shadow when all four sides are asked for. Top means the smallest y here, as there is no
// flipped argument.
void QNTheme::drawShadowInsetInRect(const Rect& rect, double length, double startOpacity,
                                    double endOpacity, platform::Size offset, unsigned sides) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  // The comparison is with the whole mask. In this branch length becomes the blur radius, while
  // both opacities and the offset have no effect.
  if (sides == 15) {
    auto path = BezierPath::rect(rect);
    path->setLineWidth(1);
    QNBezierPathTools::drawInnerShadow(
        *path, *QNShadowTools::shadowWithColor(Color::deviceWhite(0, 0.8), length, {0, 0}));
    return;
  }
  double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  double ox = offset.width, oy = offset.height;
  // The ring count is length rounded up: a length of 2.5 draws rings 0, 1 and 2, and zero or a
  // negative length draws nothing.
  for (int i = 0; length > 0 && i < length; ++i) {
    // A length of exactly 1 would weigh its one ring with 0/0: it is drawn
    // at full start opacity (t = 1), as a length below 1 is.
    double t = length <= 1 ? 1 : 1 - i / (length - 1);
    // t runs from 1 at the edge to 0 at the innermost ring. With length 5, start 0.5 and end 0,
    // ring 0 gets 0.5 - 0.073 * 0.5 = 0.463 and ring 4 gets 0.5 - 0.892 * 0.5 = 0.054.
    double alpha = startOpacity - gaussForX(t) * (startOpacity - endOpacity);
    auto color = Color::calibratedWhite(0, alpha);
    // The offset stretches the ring outward on one side and leaves the opposite side in place.
    // With ox = 3 the right edge moves out by 3, so rings 0 to 2 lose their right line to the
    // clipping below and the shadow there is thinner; a negative ox does the same on the left.
    double X = x + i + std::min(0.0, ox), Y = y + i + std::min(0.0, oy);
    double W = w - 2 * i + std::fabs(ox), H = h - 2 * i + std::fabs(oy);
    // Where a horizontal line is drawn, the vertical ones start one unit past it, so the
    // translucent corner is not painted twice. Where it is not, -i cancels the ring's inset and
    // the vertical line runs to the edge of the rect.
    double a = (sides & kQNThemeSideTop) ? 1 : -i;
    double b = (sides & kQNThemeSideBottom) ? 1 : -i;
    // Offset rings can lie partly or wholly outside the rect. Each line is cut to it, and a line
    // with no overlap is dropped.
    auto line = [&](const Rect& r) {
      if (auto clipped = platform::rectIntersection(r, rect))
        fillRectWith(*context, *color, *clipped);
    };
    if (sides & kQNThemeSideTop) line(themeRect(X, Y, W, 1));
    if (sides & kQNThemeSideBottom) line(themeRect(X, Y + H - 1, W, 1));
    if (sides & kQNThemeSideLeft) line(themeRect(X, Y + a, 1, H - a - b));
    if (sides & kQNThemeSideRight) line(themeRect(X + W - 1, Y + a, 1, H - a - b));
    if (!(length > i + 1)) break;
  }
}

// Draws one-unit lines inside the rect and reports the area left over. The flipped flag decides
// whether the seen top or the seen bottom lies at the smallest y. Without a current context the
// function returns early and contentRect keeps its old value.
void QNTheme::drawBorderInRect(const Rect& rect, const Color& color, unsigned sides, bool flipped,
                               Rect* contentRect) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  auto light = Color::deviceWhite(1.0, 0.82);
  Rect content = rect;
  context->saveGraphicsState();
  context->setFillColor(color);
  auto line = [&](const Rect& r) {
    if (!platform::isEmptyRect(r)) context->fillRect(r);
  };
  bool lightLine = (sides & kQNThemeSideLightLine) != 0;
  // The edge at the smallest y, which is the top in a flipped view and the bottom otherwise.
  if (((sides & kQNThemeSideTop) && flipped) || ((sides & kQNThemeSideBottom) && !flipped)) {
    line(themeRect(x, y, w, 1));
    content.origin.y += 1, content.size.height -= 1;
    // The light line goes over the first row and the colour moves one row in. At the opposite edge
    // the colour keeps the outer row and the light line lies inside it, so at both edges the light
    // line has the smaller y. In an unflipped view it therefore sits just below the coloured one.
    if (lightLine) {
      context->setFillColor(*light);
      line(themeRect(x, y, w, 1));
      // The colour has to be set back, because this row and the lines of the remaining sides are
      // filled with it.
      context->setFillColor(color);
      line(themeRect(x, y + 1, w, 1));
      content.origin.y += 1, content.size.height -= 1;
    }
  }
  if (((sides & kQNThemeSideBottom) && flipped) || ((sides & kQNThemeSideTop) && !flipped)) {
    line(themeRect(x, y + h - 1, w, 1));
    content.size.height -= 1;
    if (lightLine) {
      context->setFillColor(*light);
      line(themeRect(x, y + h - 2, w, 1));
      content.size.height -= 1;
      context->setFillColor(color);
    }
  }
  // The side lines span the full height, so they cross the horizontal lines at the corners. The
  // light-line bit has no effect on them and takes no width from the content.
  if (sides & kQNThemeSideLeft) {
    line(themeRect(x, y, 1, h));
    content.origin.x += 1, content.size.width -= 1;
  }
  if (sides & kQNThemeSideRight) {
    line(themeRect(x + w - 1, y, 1, h));
    content.size.width -= 1;
  }
  if (contentRect) *contentRect = content;
  context->restoreGraphicsState();
}

// The row number matters just for its comparison with kNotFound; a real row with drawSelection set
// gets the selection look, and the rest get the plain background.
void QNTheme::drawSourceViewBackgroundInRect(const Rect& rect, std::uint64_t row,
                                             bool drawSelection, QNThemeUIState state) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  bool inactive = (state & QNThemeUIStateInactive) != 0;
  if (row == kNotFound || !drawSelection) {
    auto plain =
        inactive ? Color::calibratedWhite(0.925) : Color::calibratedRGB(0.8712, 0.8925, 0.915);
    fillRectWith(*context, *plain, rect, platform::CompositingOperation::Copy);
    return;
  }
  GradientPtr gradient;
  ColorPtr lineColor;
  // Inactive is tested before first responder, so a state with both bits gets the grey selection.
  if (inactive) {
    gradient = platform::Gradient::make(Color::calibratedWhite(0.72), Color::calibratedWhite(0.53));
    lineColor = Color::calibratedWhite(0.58);
  } else if (state & QNThemeUIStateFirstResponder) {
    gradient = platform::Gradient::make(Color::calibratedRGB(0.58, 0.66, 0.76),
                                        Color::calibratedRGB(0.38, 0.46, 0.66));
    lineColor = Color::calibratedRGB(0.48, 0.56, 0.71);
  } else {
    gradient = platform::Gradient::make(Color::calibratedRGB(0.64, 0.70, 0.815),
                                        Color::calibratedRGB(0.44, 0.52, 0.67));
    lineColor = Color::calibratedRGB(0.54, 0.61, 0.7425);
  }
  // The gradient leaves out the first row, which the border call below fills: passing flipped as
  // true puts its top line at the smallest y.
  gradient->drawInRect(
      themeRect(rect.origin.x, rect.origin.y + 1, rect.size.width, rect.size.height - 1), 90);
  drawBorderInRect(rect, *lineColor, kQNThemeSideTop, true);
}

// Draws in layers, each skipped when the theme gives no value for it: fill colour, gradient, inner
// shadow, border. The graphics state is not saved here, so the colours and, when there is a
// border, the clip to the path remain in force; a caller that draws outside the button afterwards
// must save and restore around the call. The path keeps the line width 1.5, of which 0.75 is
// visible.
void QNTheme::drawButtonWithPath(BezierPath& path, QNThemeUIState state, bool inTitleBar) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  GradientPtr fillGradient = buttonFillGradientForUIState(state, inTitleBar);
  ColorPtr fillColor = buttonFillColorForUIState(state, inTitleBar);
  ColorPtr borderColor = buttonBorderColorForUIState(state, inTitleBar);
  ShadowPtr outerShadow = buttonOuterShadowForUIState(state, inTitleBar);
  ShadowPtr innerShadow = buttonInnerShadowForUIState(state, inTitleBar);
  // The outer shadow stays set for the caller's later drawing.
  if (outerShadow) context->setShadow(*outerShadow);
  if (fillColor) {
    context->setFillColor(*fillColor);
    context->fillPath(path);
  }
  if (fillGradient) fillGradient->drawInBezierPath(path, -90);
  if (innerShadow) QNBezierPathTools::drawInnerShadow(path, *innerShadow);
  if (borderColor) {
    context->setStrokeColor(*borderColor);
    path.setLineWidth(1.5);
    // Only the inner half of the stroke shows.
    context->clipToPath(path);
    context->strokePath(path);
  }
}

// Paints a glowing oval, a dark oval over it and then a beam starting at the centre. The spotlight
// width and the beam height are divisors further down, so both must be non-zero.
void QNTheme::drawSpotlightWithCenter(platform::Point c, platform::Size spot, double spotBlur,
                                      double spotAlpha, platform::Size shadowSize,
                                      double shadowBlur, double shadowAlpha, double beamHeight) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  context->saveGraphicsState();
  // With no offset, the white shadow spreads evenly around the oval and acts as its glow; the
  // black one below softens the dark oval in the same way.
  context->setShadow(*QNShadowTools::shadowWithColor(Color::whiteColor(), spotBlur, {0, 0}));
  context->setFillColor(*Color::deviceWhite(1, 0.5 * spotAlpha));
  context->fillPath(*BezierPath::oval(
      themeRect(c.x - spot.width / 2, c.y - spot.height / 2, spot.width, spot.height)));
  context->setShadow(*QNShadowTools::shadowWithColor(Color::blackColor(), shadowBlur, {0, 0}));
  context->setFillColor(*Color::deviceWhite(0, 0.25 * shadowAlpha));
  context->fillPath(
      *BezierPath::oval(themeRect(c.x - shadowSize.width / 2, c.y - shadowSize.height / 2 + 1,
                                  shadowSize.width, shadowSize.height)));
  // Restoring before the beam is drawn keeps the black shadow from applying to it.
  context->restoreGraphicsState();
  // A is the beam's half width at its far end and B the one at the spotlight. The far end is at
  // least 0.55 of the spotlight's width: with a spotlight of 100 and a shadow of 40, A is
  // floor(27.5) = 27 and B is 50; with a shadow of 80, A is 40.
  double A = floorF(std::max(shadowSize.width / spot.width, 0.55) * spot.width / 2);
  double B = floorF(spot.width / 2);
  auto beam = BezierPath::make();
  beam->moveTo({c.x - A, c.y + beamHeight});
  beam->lineTo({c.x - B, c.y});
  beam->lineTo({c.x + B, c.y});
  beam->lineTo({c.x + A, c.y + beamHeight});
  beam->lineTo({c.x - A, c.y + beamHeight});
  if (spot.height > 0) {
    // The beam is brightest at the oval's edge and fades out both ways. For a spotlight height of
    // 20 and a beam of 100 the middle stop is at 20 / 200 = 0.1, which is 10 units from the
    // centre. The beam must be at least half as high as the spotlight for that stop to stay within
    // 0 to 1.
    themeGradient({{Color::deviceWhite(1, 0), 0},
                   {Color::deviceWhite(1, 0.3 * spotAlpha), spot.height / (2 * beamHeight)},
                   {Color::deviceWhite(1, 0), 1}})
        ->drawInBezierPath(*beam, 90);
  }
}

// Lays a light and a dark line side by side, both fading out towards their ends. It uses two units
// of the rect's thickness, counted from its origin, and a square rect counts as vertical.
void QNTheme::drawGradientSeperatorInRect(const Rect& rect, bool onDark, double lightOpacity,
                                          double darkOpacity) {
  auto light = themeGradient({{Color::deviceWhite(1, 0), 0.1},
                              {Color::deviceWhite(1, lightOpacity), 0.5},
                              {Color::deviceWhite(1, 0), 0.9}});
  auto dark = themeGradient({{Color::deviceWhite(0, 0), 0.1},
                             {Color::deviceWhite(0, darkOpacity), 0.5},
                             {Color::deviceWhite(0, 0), 0.9}});
  double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  const auto& first = onDark ? dark : light;
  const auto& second = onDark ? light : dark;
  if (w > h) {
    first->drawInRect(themeRect(x, y, w, 1), 0);
    second->drawInRect(themeRect(x, y + 1, w, 1), 0);
  } else {
    // Vertical: the dark line first on a light background.
    second->drawInRect(themeRect(x, y, 1, h), 90);
    first->drawInRect(themeRect(x + 1, y, 1, h), 90);
  }
}

void QNTheme::drawGradientSeperatorInRect(const Rect& rect, bool onDark) {
  drawGradientSeperatorInRect(rect, onDark, 0.75, 0.25);
}

// The base colour replaces what was there, so the shine and the shadows blend with the linen and
// not with older drawing. The thickness of -1 gives the shadow images their natural size, and zero
// sides skips them.
void QNTheme::drawLinenBackgroundInRect(const Rect& rect, bool withShine, unsigned sides) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  context->saveGraphicsState();
  fillRectWith(*context, *Color::deviceRGB(40 / 255.0, 40 / 255.0, 50 / 255.0), rect,
               platform::CompositingOperation::Copy);
  if (withShine) {
    themeGradient({{Color::deviceWhite(1, 0.05), 0},
                   {Color::deviceWhite(1, 0.2), 0.5},
                   {Color::deviceWhite(1, 0.08), 1}})
        ->drawInRect(rect, 0);
  }
  if (sides) drawCurvedShadowInRect(rect, sides, 1, -1, false);
  context->restoreGraphicsState();
}

QNTheme::DrawBlock QNTheme::recessedLinenBackgroundDrawBlock() {
  // The block holds a strong reference, so the theme lives as long as the block does. This needs a
  // theme owned by a shared_ptr.
  auto self = std::static_pointer_cast<QNTheme>(shared_from_this());
  return [self](platform::View* view, const Rect&) {
    // The shine and the edge shadows are placed relative to the whole rect, so the view's bounds
    // are used and not the dirty rect; a partial redraw would otherwise shift them. A missing view
    // gives an empty rect.
    self->drawLinenBackgroundInRect(view ? view->bounds() : Rect{}, true,
                                    kQNThemeSideTop | kQNThemeSideBottom);
  };
}

QNTheme::DrawBlock QNTheme::whiteBackgroundDrawBlock() {
  // Plain white looks the same wherever it starts, so filling the dirty rect is enough. Nothing is
  // captured, and the block does not depend on the theme's lifetime.
  return [](platform::View*, const Rect& dirtyRect) {
    if (auto context = GraphicsContext::currentContext()) {
      fillRectWith(*context, *Color::whiteColor(), dirtyRect, platform::CompositingOperation::Copy);
    }
  };
}

// The knob's cell is as wide as the rect is high, and p from 0 to 1 moves it over the remaining
// width, rounded to whole units. A rect of 50 by 20 leaves 30 to travel, so p = 0.5 gives
// floor(15.5) = 15 and p = 1 gives 30. The visible knob is 2.5 smaller on each side than its cell.
std::shared_ptr<BezierPath> QNTheme::switchKnobBezierPathForRect(const Rect& rect, double p) {
  double c = floorF(rect.size.height);
  double radius = floorF(c / 2);
  double d = floorF((rect.size.width - c) * p + 0.5);
  return BezierPath::roundedRect(
      platform::insetRect(themeRect(d, 0.5, c, rect.size.height - 1), 2.5, 2.5), radius, radius);
}

QNTheme::ColorScheme QNTheme::switchDefaultColorTheme() {
  // Names are compared by content, so an equal string from elsewhere matches as well. An unknown
  // name gives null, and drawSwitchInRect leaves out a fill whose colour is null.
  return [](QNThemeUIState state, std::string_view element) -> ColorPtr {
    if (element == kQNThemeColorSchemeElementOn) {
      return (state & QNThemeUIStateInactive) ? Color::deviceRGB(0.59, 0.59, 0.59)
                                              : Color::deviceRGB(0.25, 0.61, 0.98);
    }
    if (element == kQNThemeColorSchemeElementOff) return Color::calibratedWhite(0.85);
    return nullptr;
  };
}

// Draws the track with its fills and labels first, then the knob on top. Everything that moves
// follows the eased position k. The colour scheme is consulted for the flat look alone; the older
// look has fixed gradients.
void QNTheme::drawSwitchInRect(const Rect& R, double knobPosition, bool, std::string_view onLabel,
                               std::string_view offLabel, QNThemeUIState state,
                               const ColorScheme& colorScheme) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  bool flat = QNGestaltOSXVersion() >= kQNThemeFlatLookVersion;
  double k = timingFunctionFor(1)(knobPosition);
  Rect B = platform::insetRect(R, 1, 1);
  double bx = B.origin.x, by = B.origin.y, bw = B.size.width, bh = B.size.height;
  // H is the knob's cell, T its travel and o the distance covered so far. An R of 52 by 22 gives a
  // B of 50 by 20, so H = 20, r = 10, T = 30, and o goes from 0 to 30.
  double H = floorF(bh);
  double r = floorF(H / 2);
  double T = bw - H;
  double o = k * T;

  auto onAttributes = textAttributesWithControlSize(platform::ControlSize::Small, false,
                                                    Color::whiteColor(), nullptr);
  auto offAttributes =
      textAttributesWithControlSize(platform::ControlSize::Small, false,
                                    flat ? Color::blackColor() : Color::whiteColor(), nullptr);

  GradientPtr onFill, offFill, knob, knobOutline, trackOutline;
  if (flat) {
    // The conditional yields a temporary, either a copy of the caller's scheme or the default one,
    // and binding it to a const reference keeps it alive to the end of this block.
    const ColorScheme& scheme = colorScheme ? colorScheme : switchDefaultColorTheme();
    ColorPtr on = scheme(state, kQNThemeColorSchemeElementOn);
    ColorPtr off = scheme(state, kQNThemeColorSchemeElementOff);
    // Equal end colours make a solid fill, which lets the flat look use the same gradient calls as
    // the older one.
    if (on) onFill = platform::Gradient::make(on, on);
    if (off) offFill = platform::Gradient::make(off, off);
    knob = platform::Gradient::make(Color::calibratedWhite(1), Color::calibratedWhite(1));
  } else {
    onFill = platform::Gradient::make(Color::deviceRGB(94 / 255.0, 159 / 255.0, 1.0),
                                      Color::deviceRGB(43 / 255.0, 94 / 255.0, 181 / 255.0));
    offFill =
        themeGradient({{Color::calibratedWhite(0.3), 0.1}, {Color::calibratedWhite(0.1), 0.9}});
    knob = themeGradient({{Color::calibratedWhite(1), 0},
                          {Color::calibratedWhite(0.698), 0.5},
                          {Color::calibratedWhite(0.98), 1}});
    knobOutline = themeGradient({{Color::calibratedWhite(0.7), 0},
                                 {Color::calibratedWhite(0.72), 0.5},
                                 {Color::calibratedWhite(0.8), 0.501},
                                 {Color::calibratedWhite(1.0), 1}});
    trackOutline = themeGradient({{Color::calibratedWhite(0.1), 0},
                                  {Color::calibratedWhite(0.0), 0.5},
                                  {Color::calibratedWhite(0.21), 0.501},
                                  {Color::calibratedWhite(0.45), 0.9}});
  }

  // The half-unit inset centres the later one-unit outline on whole rows and columns.
  auto track = BezierPath::roundedRect(platform::insetRect(B, 0.5, 0.5), r, r);
  context->saveGraphicsState();
  // The clip gives the fills their rounded ends and hides the parts of the labels that lie beyond
  // the track.
  context->clipToPath(*track);
  if (flat) {
    if (k != 0 && onFill) onFill->drawInRect(B, 90);
    // The off colour is a capsule over the on colour that shrinks towards the middle as k grows.
    // With B at 50 by 20 and k = 0.5 the insets are 12.5 and 5, leaving 25 by 10 with radius 5. At
    // exactly 1 nothing would be left, so it is skipped.
    if (k != 1 && offFill) {
      Rect shrunk = platform::insetRect(B, bw * k / 2, bh * k / 2);
      double radius = floorF(shrunk.size.height / 2);
      offFill->drawInBezierPath(*BezierPath::roundedRect(shrunk, radius, radius), 90);
    }
  } else {
    // The two fills meet under the middle of the knob, which hides the seam: with H = 20 and o =
    // 30 the on part is 40 wide.
    double wOn = floorF(H / 2 + o);
    onFill->drawInRect(themeRect(bx, by, wOn, bh), 90);
    offFill->drawInRect(themeRect(bx + wOn, by, bw - wOn, bh), 90);
  }
  // The labels travel with the knob: one ends at its left edge and the other starts at its right
  // edge. With bx = 1, H = 20, T = 30 and r = 10, S is 25. At k = 0 the on label spans -24 to 1,
  // outside the track, and the off label 21 to 46, which leaves r / 2 = 5 before the rounded end.
  double K = std::floor(o + 0.5) + bx;
  double S = T - r / 2;
  QNStringDrawingTools::drawInRect(onLabel, themeRect(K - S, by, S, bh), onAttributes, true, true);
  QNStringDrawingTools::drawInRect(offLabel, themeRect(K + H, by, S, bh), offAttributes, true,
                                   true);
  auto trackShadow =
      flat ? QNShadowTools::shadowWithColor(Color::deviceWhite(0, 0.3), 2, {0, -1})
           : QNShadowTools::shadowWithColor(Color::calibratedWhite(0, 0.5), 5, {0, -3});
  // Drawn after the fills and labels so that the shadow falls over them, and before the restore so
  // that it stays within the track.
  QNBezierPathTools::drawInnerShadow(*track, *trackShadow);
  context->restoreGraphicsState();

  if (!flat) {
    track->setLineWidth(1);
    // A gradient can fill a path but not stroke one, so the stroke is first turned into a path of
    // its own. The clip is gone by now, otherwise the outer half of the outline would be cut off.
    if (auto outline = QNBezierPathTools::strokedPath(*track)) {
      trackOutline->drawInBezierPath(*outline, -90);
    }
  }

  auto knobPath = switchKnobBezierPathForRect(R, k);
  context->saveGraphicsState();
  if (flat) {
    context->setShadow(*QNShadowTools::shadowWithColor(Color::calibratedWhite(0, 0.9), 3, {0, -1}));
    context->setFillColor(*Color::whiteColor());
  } else {
    // The older look keeps the knob's blurred shadow inside the track; the flat look lets it spill
    // over.
    context->clipToPath(*track);
    context->setShadow(*QNShadowTools::shadowWithColor(Color::blackColor(), 5, {0, 0}));
    context->setFillColor(*Color::blackColor());
  }
  // This solid fill casts the shadow, and the knob's gradient then covers it.
  context->fillPath(*knobPath);
  knob->drawInBezierPath(*knobPath, -90);
  context->restoreGraphicsState();
  if (!flat) {
    knobPath->setLineWidth(1);
    if (auto outline = QNBezierPathTools::strokedPath(*knobPath)) {
      knobOutline->drawInBezierPath(*outline, -90);
    }
  }
}

// An image already known by name wins over the framework's own png. A missing bundle or resource
// gives null.
std::shared_ptr<platform::Image> QNTheme::imageFromBundleNamed(std::string_view name) const {
  if (auto image = platform::Image::imageNamed(name)) return image;
  auto bundle = platform::Bundle::frameworkBundle("QNKit");
  if (!bundle) return nullptr;
  auto path = bundle->pathForResource(name, "png");
  if (!path) return nullptr;
  return platform::Image::imageWithContentsOfFile(*path);
}

// Fills the empty slots among the requested sides and keeps what is already loaded. A failed load
// leaves its slot empty, so the next call for that side tries again and logs again.
void QNTheme::_loadCurvedShadowForSides(unsigned sides) {
  struct Slot {
    unsigned side;
    std::shared_ptr<platform::Image> QNTheme::*field;
    const char* name;
  };
  static constexpr Slot kSlots[] = {
      {kQNThemeSideTop, &QNTheme::curvedShadowTop_, "qnCurvedShadowTop"},
      {kQNThemeSideBottom, &QNTheme::curvedShadowBottom_, "qnCurvedShadowBottom"},
      {kQNThemeSideLeft, &QNTheme::curvedShadowLeft_, "qnCurvedShadowLeft"},
      {kQNThemeSideRight, &QNTheme::curvedShadowRight_, "qnCurvedShadowRight"},
  };
  for (const Slot& slot : kSlots) {
    if (!(sides & slot.side) || this->*slot.field) continue;
    this->*slot.field = imageFromBundleNamed(slot.name);
    if (!(this->*slot.field)) {
      platform::log(platform::format("ERROR: QNTheme can't find %@", std::string(slot.name)));
    }
  }
}

// Takes a single side bit; a combination of bits falls to the default and gives null, as does a
// side not loaded yet.
std::shared_ptr<platform::Image> QNTheme::curvedShadowImageForSideForTesting(unsigned side) const {
  switch (side) {
    case kQNThemeSideTop:
      return curvedShadowTop_;
    case kQNThemeSideBottom:
      return curvedShadowBottom_;
    case kQNThemeSideLeft:
      return curvedShadowLeft_;
    case kQNThemeSideRight:
      return curvedShadowRight_;
    default:
      return nullptr;
  }
}

// Works like drawBorderInRect with images for lines, but contentRect is filled in even without a
// current context.
void QNTheme::drawCurvedShadowInRect(const Rect& rect, unsigned sides, double opacity,
                                     double thickness, bool flipped, Rect* contentRect) {
  // Must come first, because at the default thickness of -1 the room for each side is read from
  // the loaded image's size.
  _loadCurvedShadowForSides(sides);
  auto context = GraphicsContext::currentContext();
  Rect content = rect;
  double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  auto draw = [&](const std::shared_ptr<platform::Image>& image, const Rect& r) {
    if (image && !platform::isEmptyRect(r)) {
      image->drawInRect(r, {}, platform::CompositingOperation::SourceOver, opacity);
    }
  };
  // A missing image takes no room at the default thickness.
  auto heightOf = [&](const std::shared_ptr<platform::Image>& image) {
    // An explicit thickness is taken from the content even when the image is missing.
    return thickness == -1 ? (image ? image->size().height : 0) : thickness;
  };
  auto widthOf = [&](const std::shared_ptr<platform::Image>& image) {
    return thickness == -1 ? (image ? image->size().width : 0) : thickness;
  };
  if (context) context->saveGraphicsState();
  if (((sides & kQNThemeSideTop) && flipped) || ((sides & kQNThemeSideBottom) && !flipped)) {
    double t = heightOf(curvedShadowBottom_);
    draw(curvedShadowBottom_, themeRect(x, y, w, t));
    content.origin.y += t, content.size.height -= t;
  }
  if (((sides & kQNThemeSideBottom) && flipped) || ((sides & kQNThemeSideTop) && !flipped)) {
    double t = heightOf(curvedShadowTop_);
    draw(curvedShadowTop_, themeRect(x, y + h - t, w, t));
    content.size.height -= t;
  }
  if (sides & kQNThemeSideLeft) {
    double t = widthOf(curvedShadowLeft_);
    draw(curvedShadowLeft_, themeRect(x, y, t, h));
    content.origin.x += t, content.size.width -= t;
  }
  if (sides & kQNThemeSideRight) {
    double t = widthOf(curvedShadowRight_);
    draw(curvedShadowRight_, themeRect(x + w - t, y, t, h));
    content.size.width -= t;
  }
  if (contentRect) *contentRect = content;
  if (context) context->restoreGraphicsState();
}

// Fills with the context's current colour, so the caller sets it beforehand. The tip of the single
// triangle has the larger y: it points down in a flipped context and up otherwise.
void QNTheme::drawPopupTriangleWithCenter(platform::Point c, bool doubleTriangle) {
  auto context = GraphicsContext::currentContext();
  if (!context || !context->hasPort()) return;
  auto triangle = [&](platform::Point a, platform::Point b, platform::Point d) {
    auto path = BezierPath::make();
    path->moveTo(a);
    path->lineTo(b);
    path->lineTo(d);
    path->closePath();
    context->fillPath(*path);
  };
  if (!doubleTriangle) {
    // For a centre of (20, 10) the base runs from 14.75 to 22.25 at y = 8 and the tip is at (18.5,
    // 12).
    double b = c.x - 1.5;
    triangle({b - 3.75, c.y - 2}, {b, c.y + 2}, {b + 3.75, c.y - 2});
    return;
  }
  // The two triangles point away from each other with a gap of 3 between their bases. For a centre
  // of (20, 10) the tips are at y = 5 and y = 16 and the bases at 9 and 12.
  double b = c.x + 0.5, cy = c.y - 1;
  triangle({b - 2, cy}, {b, cy - 4}, {b + 2, cy});
  triangle({b - 2, cy + 3}, {b, cy + 7}, {b + 2, cy + 3});
}

// Returns the area for the button's content even when nothing is drawn: 10 in from each side and 3
// from top and bottom, so a frame of 100 by 22 at the origin gives (10, 3, 80, 16).
Rect QNTheme::drawRoundTexturedButtonWithFrameRect(const Rect& frame, QNThemeUIState state) {
  double x = frame.origin.x, y = frame.origin.y, w = frame.size.width, h = frame.size.height;
  Rect content = themeRect(x + 10, y + 3, w - 20, h - 6);
  auto context = GraphicsContext::currentContext();
  if (w == 0 || h == 0 || !context) return content;
  auto outline = BezierPath::roundedRect(platform::insetRect(frame, 0.5, 0.5), 3, 3);
  // The result is used without a null check, so the keys passed here must remain ones for which
  // the cache makes a gradient.
  auto gradientFor = [this](const char* key) {
    return getThemeObjectForKey(key).asObject<platform::Gradient>();
  };

  context->saveGraphicsState();
  if (auto inset = getThemeObjectForKey(kQNThemeShadowLightInset).asObject<platform::Shadow>()) {
    context->setShadow(*inset);
  }
  // The white fill is there to cast the inset shadow. The gradient covers it after the restore,
  // which keeps the shadow from being applied a second time.
  context->setFillColor(*Color::whiteColor());
  context->fillPath(*outline);
  context->restoreGraphicsState();

  context->saveGraphicsState();
  // The state is compared as a whole and not bit by bit, so a state that combines several bits
  // gets the normal gradient and the stroke alpha 0.5.
  if (state == 4) {
    gradientFor(kQNThemeGradientPopupFillPressed)->drawInBezierPath(*outline, -90);
    context->clipToPath(*outline);
    for (int i = 0; i <= 4; ++i) {
      if (i == 0)
        fillRectWith(*context, *Color::calibratedWhite(0, 0.4), themeRect(x + 3, y + 1, w - 6, 1));
      // Each step inward lowers the alpha by 0.11, beginning with 0.38, 0.27 and 0.16, so the
      // pressed button looks sunken.
      auto shade = Color::calibratedWhite(0, (3 - i) * 0.11 + 0.05);
      // In the outermost ring the vertical lines are one unit shorter at both ends, so they do not
      // darken the corners of the first row twice.
      int e = i == 0 ? 1 : 0;
      fillRectWith(*context, *shade, themeRect(x + 1, y + 1 + i, w - 2, 1));
      fillRectWith(*context, *shade, themeRect(x + 1, y + h - i, w - 2, 1));
      fillRectWith(*context, *shade, themeRect(x + 1 + i, y + 1 + e, 1, h - 2 - 2 * e));
      fillRectWith(*context, *shade, themeRect(x + w - 2 - i, y + 1 + e, 1, h - 2 - 2 * e));
    }
  } else if (state == 2) {
    gradientFor(kQNThemeGradientPopupFillInactive)->drawInBezierPath(*outline, -90);
  } else {
    gradientFor(kQNThemeGradientPopupFillNormal)->drawInBezierPath(*outline, -90);
  }
  context->restoreGraphicsState();

  context->saveGraphicsState();
  outline->setLineWidth(1);
  double alpha = state == 2 ? 0.33 : state == 4 ? 0.35 : 0.5;
  context->setStrokeColor(*Color::deviceWhite(0, alpha));
  context->strokePath(*outline);
  context->restoreGraphicsState();
  return content;
}

// Draws the button first and then the image, text and arrow inside it. For a frame of 100 by 22 at
// the origin the image takes 10 to 26, the text 31 to 75, and the arrow about 86 to 93.
Rect QNTheme::drawRoundTexturedPopupButtonWithFrameRect(const Rect& frame, QNThemeUIState state,
                                                        const platform::Image* image,
                                                        std::string_view text,
                                                        const platform::Value& attributes) {
  Rect C = drawRoundTexturedButtonWithFrameRect(frame, state);
  auto context = GraphicsContext::currentContext();
  if (!context) return C;
  double cx = C.origin.x, cy = C.origin.y, cw = C.size.width, ch = C.size.height;
  context->saveGraphicsState();
  // Stays set until the restore at the end, so the image, the text and the arrow all get this
  // shadow.
  if (auto inset = getThemeObjectForKey(kQNThemeShadowLightInset).asObject<platform::Shadow>()) {
    context->setShadow(*inset);
  }
  double offset = 0;
  if (image) {
    auto previous = context->imageInterpolation();
    context->setImageInterpolation(platform::ImageInterpolation::High);
    QNImageTools::drawFitIntoRect(*image, themeRect(cx, cy, ch, ch), true, true, true,
                                  platform::CompositingOperation::SourceOver, 1,
                                  context->isFlipped());
    context->setImageInterpolation(previous);
    // The image sits in a square as high as the content, and the text starts 5 units after it.
    offset = ch + 5;
  }
  if (!text.empty()) {
    double th = platform::StringDrawing::sizeWithAttributes(text, attributes).height;
    // The text is centred by its measured height and rounded down to a whole unit: a height of 13
    // in a content of 16 at y = 3 starts at floor(4.5) = 4. The 15 units taken from the width keep
    // it clear of the arrow.
    platform::StringDrawing::drawInRect(
        text, themeRect(cx + offset, std::floor(cy + (ch - th) / 2), cw - 15 - offset, th),
        attributes);
  }
  // The arrow is filled with the current colour, which the button drawing does not leave in a
  // usable state.
  context->setFillColor(*Color::blackColor());
  // Placed from the frame and not from the content rect, because the arrow's centre belongs in the
  // right margin: 91 for a frame 100 wide, where the content ends at 90.
  drawPopupTriangleWithCenter(
      {frame.origin.x + frame.size.width - 9, std::floor(frame.size.height / 2) + frame.origin.y},
      false);
  context->restoreGraphicsState();
  return C;
}
