// Drawing a string in a rect, centred horizontally and vertically as asked
// (a string not centred vertically sits at the rect's larger-y edge), on one
// line or several, optionally under a scale factor.
#pragma once

#include <string_view>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"

namespace QNStringDrawingTools {

// The core: draws with a size the caller measured.
QN_KIT_EXPORT void drawInRect(std::string_view string, const platform::Rect& rect,
                              platform::Size stringSize, const platform::Value& attributes,
                              bool verticalCenter, bool horizontalCenter, bool multiLine,
                              platform::Size scaleFactor = {1, 1});
// Measures the string (wrapped to the rect with multiLine), draws it with
// the core and answers the measured size.
QN_KIT_EXPORT platform::Size drawInRect(std::string_view string, const platform::Rect& rect,
                                        const platform::Value& attributes, bool verticalCenter,
                                        bool horizontalCenter, bool multiLine = false,
                                        platform::Size scaleFactor = {1, 1});

}  // namespace QNStringDrawingTools
