// Drawing primitives below the level of views, on a context or building a
// path: a progress clock, rounded boxes (corners chosen one by one), a speech
// bubble with an arrow on its minimum-x side, a star, a tiled image pattern
// and its pattern colour, and fitting one size into another. Coordinates
// named float are single precision, as the arithmetic is.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"

// A tiled image: cells of the image's pixel size, stepped by size plus spacing.
struct QN_KIT_EXPORT QuartzToolsImagePattern {
  std::shared_ptr<platform::BitmapImageRep> image;
  platform::Rect bounds;
  double xStep = 0;
  double yStep = 0;
  // Draws one cell (nothing without an image).
  void drawCell(platform::GraphicsContext& context) const;
};

QN_KIT_EXPORT void QuartzToolsDrawProgressClock(platform::GraphicsContext* context, float percent,
                                                platform::Rect rect);
// Corners: (minX, minY), (maxX, minY), (minX, maxY), (maxX, maxY). Not closed.
QN_KIT_EXPORT std::shared_ptr<platform::BezierPath> QuartzToolsCreateRoundBoxPathExtended(
    bool roundMinXMinY, bool roundMaxXMinY, bool roundMinXMaxY, bool roundMaxXMaxY, float minX,
    float minY, float maxX, float maxY, float radius);
QN_KIT_EXPORT std::shared_ptr<platform::BezierPath> QuartzToolsRoundBoxPath(float minX, float minY,
                                                                            float maxX, float maxY,
                                                                            float radius);
// Adds a closed rounded box to the context's path; answers the inner rect
// (maxima inclusive), also without a context.
QN_KIT_EXPORT platform::Rect QuartzToolsDrawRoundBox(platform::GraphicsContext* context, float minX,
                                                     float minY, float maxX, float maxY,
                                                     float radius);
QN_KIT_EXPORT std::shared_ptr<platform::BezierPath> QuartzToolsCreateRoundBubblePath(
    bool roundMinXMinY, bool roundMaxXMinY, bool roundMinXMaxY, bool roundMaxXMaxY, bool arrow,
    float minX, float minY, float maxX, float maxY, float radius, float arrowDepth,
    float arrowWidth);
// Adds a five-pointed star (or, with `dot`, a small disc) to the context's path.
QN_KIT_EXPORT void QuartzToolsDrawStar(platform::GraphicsContext* context, bool dot,
                                       platform::Rect rect);
QN_KIT_EXPORT std::shared_ptr<QuartzToolsImagePattern> QuartzToolsCreateCGPatternForCGImage(
    const std::shared_ptr<platform::BitmapImageRep>& image, float horizontalSpacing,
    float verticalSpacing);
QN_KIT_EXPORT std::shared_ptr<platform::Color> QuartzToolsCreateCGColorWithCGImagePattern(
    const std::shared_ptr<platform::BitmapImageRep>& image, float horizontalSpacing,
    float verticalSpacing);
QN_KIT_EXPORT platform::Size QuartzToolsFitSizeIntoSize(bool noSizeIncrease, bool fillOut,
                                                        platform::Size size,
                                                        platform::Size targetSize);

// The fitting both size fitters share; the image tools' variant rounds each
// intermediate to single precision.
platform::Size QuartzToolsFitSize(platform::Size size, platform::Size target, bool noSizeIncrease,
                                  bool fillOut, bool singlePrecisionSteps);
