// Measuring and drawing text with an attribute dictionary (platform::Value
// keyed by the attribute names below, holding Font, ParagraphStyle, Color
// and Shadow objects) through pango: on one line or several, truncated,
// clipped or wrapped as the paragraph style says. Text is laid out from the
// top of its rect whether or not the context is flipped.
#pragma once

#include <string_view>

#include "platform/core/Value.h"

namespace platform {

inline constexpr const char* kFontAttributeName = "NSFont";
inline constexpr const char* kParagraphStyleAttributeName = "NSParagraphStyle";
inline constexpr const char* kForegroundColorAttributeName = "NSColor";
inline constexpr const char* kShadowAttributeName = "NSShadow";
inline constexpr const char* kBackgroundColorAttributeName = "NSBackgroundColor";

enum StringDrawingOptions : unsigned {
  kStringDrawingUsesLineFragmentOrigin = 1,
  kStringDrawingUsesFontLeading = 2,
  kStringDrawingTruncatesLastVisibleLine = 32,
};

namespace StringDrawing {

// The size of the text on one line (line breaks in the text still count).
Size sizeWithAttributes(std::string_view text, const Value& attributes);
// Draws in the rect as the paragraph style says; nothing outside the rect shows.
void drawInRect(std::string_view text, const Rect& rect, const Value& attributes);
// Draws one line with its top left at the point.
void drawAtPoint(std::string_view text, Point point, const Value& attributes);
// With kStringDrawingUsesLineFragmentOrigin: the text wrapped at words to the
// width, from the top of the rect (the last line that fits truncated with
// kStringDrawingTruncatesLastVisibleLine). Without it: one line whose
// baseline is at the rect's origin.
Rect boundingRectWithSize(std::string_view text, Size size, unsigned options,
                          const Value& attributes);
void drawWithRect(std::string_view text, const Rect& rect, unsigned options,
                  const Value& attributes);

}  // namespace StringDrawing

}  // namespace platform
