/*
 * Builds paths for small themed graphics, makes image patterns and fits sizes. The box and bubble
 * functions share addRoundBoxCorners, which leaves the minimum-x side open so that each caller can
 * finish it with a line, an arrow or a close. The functions that take a context begin a new path
 * on it; only the progress clock also fills, while the box and the star leave painting to their
 * caller. QuartzToolsFitSizeIntoSize hands its work to QuartzToolsFitSize, which does the scaling
 * and rounding.
 */
#include "QNKit/theme/QuartzTools.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Image.h"

namespace {

constexpr float kQuartzPi = 3.14159265358979323846f;
constexpr float kQuartzHalfPi = kQuartzPi / 2;
constexpr float kQuartzThreeHalvesPi = 3 * kQuartzPi / 2;
constexpr float kQuartzTwoPi = 2 * kQuartzPi;

// Steps 1-4 of the rounded box: the four corners, not closed.
void addRoundBoxCorners(platform::BezierPath& path, bool minMin, bool maxMin, bool minMax,
                        bool maxMax, float minX, float minY, float maxX, float maxY, float r) {
  // Both branches start at (minX, minY + r), so a caller that draws back to that point meets the
  // start whether or not this corner is round.
  if (minMin) {
    path.appendArc({minX + r, minY + r}, r, kQuartzPi, kQuartzThreeHalvesPi, false);
  } else {
    path.moveTo({minX, minY + r});
    path.lineTo({minX, minY});
  }
  if (maxMin) {
    // This quarter ends at a full turn, written as 0; the next corner starts from the same
    // direction, written as kQuartzTwoPi.
    path.appendArc({maxX - r, minY + r}, r, kQuartzThreeHalvesPi, 0, false);
  } else {
    path.lineTo({maxX, minY});
  }
  if (maxMax) {
    path.appendArc({maxX - r, maxY - r}, r, kQuartzTwoPi, kQuartzHalfPi, false);
  } else {
    path.lineTo({maxX, maxY});
  }
  if (minMax) {
    path.appendArc({minX + r, maxY - r}, r, kQuartzHalfPi, kQuartzPi, false);
  } else {
    path.lineTo({minX, maxY});
  }
}

}  // namespace

void QuartzToolsImagePattern::drawCell(platform::GraphicsContext& context) const {
  if (!image) return;
  // Maps the whole bitmap onto bounds. QuartzToolsCreateCGPatternForCGImage sets bounds to the
  // pixel size, so such a cell is drawn unscaled.
  context.drawBitmap(*image,
                     platform::Rect{{0, 0},
                                    {static_cast<double>(image->pixelsWide()),
                                     static_cast<double>(image->pixelsHigh())}},
                     bounds, platform::CompositingOperation::SourceOver, 1, false);
}

void QuartzToolsDrawProgressClock(platform::GraphicsContext* context, float percent,
                                  platform::Rect rect) {
  if (!context) return;
  float d = static_cast<float>(std::min(rect.size.width, rect.size.height));
  float radius = d / 2;
  // The radius offsets both axes, so in a rect that is not square the clock sits at the origin end
  // of the longer side, not in its middle.
  platform::Point center{rect.origin.x + radius, rect.origin.y + radius};
  context->saveGraphicsState();
  context->beginPath();
  context->currentPath().appendArc(center, radius, 0, 2 * M_PI, false);
  context->setFillColor(*platform::Color::rgb(145 / 255.0, 156 / 255.0, 204 / 255.0, 1));
  context->fillCurrentPath();
  if (percent != 100) {
    // The white wedge is the part still to go, starting at 90 degrees; the last factor turns
    // degrees into radians. At 75 percent the end is 25 / 100 * 360 + 90 = 180 degrees, a quarter
    // wedge. At 100 start and end would coincide, hence the test above.
    float end = ((100 - percent) / 100 * 360 + 90) * 0.017453292f;
    context->beginPath();
    // The wedge has 6/16 of the diameter as its radius: with d = 16 the disc has radius 8 and the
    // wedge 6, which leaves a coloured rim.
    context->currentPath().appendArc(center, d * 6 * 0.0625f, kQuartzHalfPi, end, false);
    context->currentPath().lineTo(center);
    context->currentPath().closePath();
    context->setFillColor(*platform::Color::rgb(1, 1, 1, 1));
    context->fillCurrentPath();
  }
  context->restoreGraphicsState();
}

std::shared_ptr<platform::BezierPath> QuartzToolsCreateRoundBoxPathExtended(
    bool minMin, bool maxMin, bool minMax, bool maxMax, float minX, float minY, float maxX,
    float maxY, float radius) {
  auto path = platform::BezierPath::make();
  addRoundBoxCorners(*path, minMin, maxMin, minMax, maxMax, minX, minY, maxX, maxY, radius);
  // Returns to the starting point with a line, but does not close the subpath.
  path->lineTo({minX, minY + radius});
  return path;
}

std::shared_ptr<platform::BezierPath> QuartzToolsRoundBoxPath(float minX, float minY, float maxX,
                                                              float maxY, float radius) {
  return QuartzToolsCreateRoundBoxPathExtended(true, true, true, true, minX, minY, maxX, maxY,
                                               radius);
}

platform::Rect QuartzToolsDrawRoundBox(platform::GraphicsContext* context, float minX, float minY,
                                       float maxX, float maxY, float radius) {
  if (context) {
    context->beginPath();
    addRoundBoxCorners(context->currentPath(), true, true, true, true, minX, minY, maxX, maxY,
                       radius);
    context->currentPath().closePath();
  }
  // The + 1 counts the maximum coordinate as part of the box: from 0 to 99 with radius 10 the
  // inner rect starts at 10 and is 99 + 1 - 20 = 80 wide.
  return platform::Rect{{minX + radius, minY + radius},
                        {maxX - minX + 1 - 2 * radius, maxY - minY + 1 - 2 * radius}};
}

std::shared_ptr<platform::BezierPath> QuartzToolsCreateRoundBubblePath(
    bool minMin, bool maxMin, bool minMax, bool maxMax, bool arrow, float minX, float minY,
    float maxX, float maxY, float radius, float arrowDepth, float arrowWidth) {
  auto path = platform::BezierPath::make();
  addRoundBoxCorners(*path, minMin, maxMin, minMax, maxMax, minX, minY, maxX, maxY, radius);
  if (arrow) {
    float h = maxY - minY;
    // Distance from either end of the side to the arrow's base. With h = 40 and arrowWidth = 10 it
    // is 15, so the base runs from minY + 25 to minY + 15 and the tip sits at minY + 20. The base
    // clears round corners only while this distance is at least the radius.
    float a = std::floor((h - arrowWidth) * 0.5f);
    path->lineTo({minX, maxY - a});
    path->lineTo({minX - arrowDepth, minY + std::floor(h * 0.5f)});
    path->lineTo({minX, minY + a});
  }
  path->lineTo({minX, minY + radius});
  return path;
}

void QuartzToolsDrawStar(platform::GraphicsContext* context, bool dot, platform::Rect rect) {
  if (!context) return;
  context->beginPath();
  auto& path = context->currentPath();
  float x = static_cast<float>(rect.origin.x), y = static_cast<float>(rect.origin.y);
  float w = static_cast<float>(rect.size.width), h = static_cast<float>(rect.size.height);
  if (dot) {
    // The disc grows with the height only above 40, where 0.15 * h passes the minimum of 6.
    float diameter = std::max(6.0f, 0.15f * h);
    float cx = x + w / 2, cy = y + h / 2;
    path.appendOval(platform::Rect{{cx - diameter / 2, cy - diameter / 2}, {diameter, diameter}});
    return;
  }
  // Vertices as fractions of the rect, outer tips and inner notches in turn; the last repeats the
  // first.
  static constexpr float kStar[11][2] = {{0.5f, 1.0f},   {0.61f, 0.66f}, {0.96f, 0.66f},
                                         {0.68f, 0.43f}, {0.78f, 0.10f}, {0.49f, 0.30f},
                                         {0.20f, 0.10f}, {0.30f, 0.43f}, {0.04f, 0.66f},
                                         {0.37f, 0.66f}, {0.5f, 1.0f}};
  for (int i = 0; i < 11; ++i) {
    platform::Point p{x + kStar[i][0] * w, y + kStar[i][1] * h};
    if (i == 0) {
      path.moveTo(p);
    } else {
      path.lineTo(p);
    }
  }
  path.closePath();
}

std::shared_ptr<QuartzToolsImagePattern> QuartzToolsCreateCGPatternForCGImage(
    const std::shared_ptr<platform::BitmapImageRep>& image, float horizontalSpacing,
    float verticalSpacing) {
  if (!image) return nullptr;
  auto pattern = std::make_shared<QuartzToolsImagePattern>();
  pattern->image = image;
  double w = image->pixelsWide(), h = image->pixelsHigh();
  pattern->bounds = platform::Rect{{0, 0}, {w, h}};
  pattern->xStep = w + horizontalSpacing;
  pattern->yStep = h + verticalSpacing;
  return pattern;
}

std::shared_ptr<platform::Color> QuartzToolsCreateCGColorWithCGImagePattern(
    const std::shared_ptr<platform::BitmapImageRep>& image, float horizontalSpacing,
    float verticalSpacing) {
  auto pattern = QuartzToolsCreateCGPatternForCGImage(image, horizontalSpacing, verticalSpacing);
  if (!pattern) return nullptr;
  // The size is set on a copy, so the caller's image keeps its own. It is set to the pixel size,
  // the same cell that the pattern describes.
  auto cell = std::static_pointer_cast<platform::BitmapImageRep>(image->copy());
  cell->setSize({pattern->bounds.size.width, pattern->bounds.size.height});
  return platform::Color::patternColor(platform::Image::imageWithBitmap(cell),
                                       {horizontalSpacing, verticalSpacing});
}

platform::Size QuartzToolsFitSizeIntoSize(bool noSizeIncrease, bool fillOut, platform::Size size,
                                          platform::Size target) {
  return QuartzToolsFitSize(size, target, noSizeIncrease, fillOut, false);
}

platform::Size QuartzToolsFitSize(platform::Size size, platform::Size target, bool noSizeIncrease,
                                  bool fillOut, bool singlePrecisionSteps) {
  auto step = [singlePrecisionSteps](double v) {
    return singlePrecisionSteps ? static_cast<double>(static_cast<float>(v)) : v;
  };
  double w = size.width, h = size.height, W = target.width, H = target.height;
  if (w == 0 || h == 0 || W == 0 || H == 0) return {0, 0};
  double rw = w, rh = h;
  // With noSizeIncrease, a size that already fits skips both the scaling and the fillOut step and
  // is only rounded.
  if (!(noSizeIncrease && w <= W && h <= H)) {
    if (w > h) {
      double h2 = step(h * W / w);
      // Matches the width first and falls back to the height if that overflows: 200 x 100 into 100
      // x 30 gives h2 = 50, too high, so the result is 100 * 30 / 50 = 60 by 30.
      if (h2 > H) {
        rw = step(W * H / h2), rh = H;
      } else {
        rw = W, rh = h2;
      }
    } else {
      double w2 = step(w * H / h);
      if (w2 > W) {
        rw = W, rh = step(W * H / w2);
      } else {
        rw = w2, rh = H;
      }
    }
    // Grows the fitted size until it covers the target: 200 x 100 into 50 x 50 was fitted to 50 x
    // 25 and becomes 100 x 50.
    if (fillOut) {
      if (W > rw && rw > 0) {
        rh = step(rh * W / rw);
        rw = W;
      }
      if (H > rh && rh > 0) {
        rw = step(rw * H / rh);
        rh = H;
      }
    }
  }
  if (singlePrecisionSteps) {
    // Rounds halves up. Here the value is narrowed to float before 0.5 is added, below only
    // afterwards, so the two modes can differ near a half.
    return {std::floor(static_cast<float>(rw) + 0.5f), std::floor(static_cast<float>(rh) + 0.5f)};
  }
  return {std::floor(static_cast<float>(rw + 0.5)), std::floor(static_cast<float>(rh + 0.5))};
}
