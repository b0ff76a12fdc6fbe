/*
 * Places a string in a rect and draws it there through the platform's string drawing. The
 * measuring overload works out the string's size and passes it to the core, which computes the
 * position and draws. A scale factor other than 1 by 1 is applied to the current graphics context
 * only for the length of the call.
 */
#include "QNKit/NSCategories/QNStringDrawingTools.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"

namespace QNStringDrawingTools {

namespace {
// Line-fragment origin, font leading, truncation of the last visible line.
constexpr unsigned kMultiLineOptions = platform::kStringDrawingUsesLineFragmentOrigin |
                                       platform::kStringDrawingUsesFontLeading |
                                       platform::kStringDrawingTruncatesLastVisibleLine;
}  // namespace

void drawInRect(std::string_view string, const platform::Rect& rect, platform::Size stringSize,
                const platform::Value& attributes, bool verticalCenter, bool horizontalCenter,
                bool multiLine, platform::Size scaleFactor) {
  double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  auto context = platform::GraphicsContext::currentContext();
  bool scaled = scaleFactor != platform::Size{1, 1};
  if (scaled && context) {
    context->saveGraphicsState();
    context->scaleCTM(scaleFactor.width, scaleFactor.height);
    // The rect is divided by the factor that the context now multiplies by, so it covers the same
    // area: with factor 2, a width of 200 becomes 100 and is drawn as 200. The string size is not
    // divided.
    x /= scaleFactor.width, w /= scaleFactor.width;
    y /= scaleFactor.height, h /= scaleFactor.height;
  }
  double dw = std::min(w, stringSize.width);
  // Rounds the left margin to a whole number, halves upwards: width 100 and string 41 give 29.5 +
  // 0.5, so 30.
  double u = horizontalCenter ? std::floor(static_cast<float>((w - dw) * 0.5 + 0.5)) : 0;
  double t = h - stringSize.height;
  // Height 20 and string 15 leave 5, which centring turns into 2. A string taller than the rect
  // gives a negative offset.
  if (verticalCenter) t = std::floor(static_cast<float>(t * 0.5));
  platform::Rect drawRect{{x + u, y + t}, {horizontalCenter ? dw : w, stringSize.height}};
  if (multiLine) {
    platform::StringDrawing::drawWithRect(string, drawRect, kMultiLineOptions, attributes);
  } else {
    platform::StringDrawing::drawInRect(string, drawRect, attributes);
  }
  // The same condition as for the save, so the two calls stay paired.
  if (scaled && context) context->restoreGraphicsState();
}

platform::Size drawInRect(std::string_view string, const platform::Rect& rect,
                          const platform::Value& attributes, bool verticalCenter,
                          bool horizontalCenter, bool multiLine, platform::Size scaleFactor) {
  platform::Size size = multiLine ? platform::StringDrawing::boundingRectWithSize(
                                        string, rect.size, kMultiLineOptions, attributes)
                                        .size
                                  : platform::StringDrawing::sizeWithAttributes(string, attributes);
  drawInRect(string, rect, size, attributes, verticalCenter, horizontalCenter, multiLine,
             scaleFactor);
  return size;
}

}  // namespace QNStringDrawingTools
