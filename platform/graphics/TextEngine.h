// Internal to the graphics library: the pango font map over the pinned
// fonts, and the one lock every pango call takes (pango's font maps are not
// thread-safe). Included by .cpp files only.
#pragma once

#include <pango/pangocairo.h>

#include <mutex>
#include <string>

namespace platform::text {

std::mutex& textMutex();
// The shared context (resolution 72: one point is one unit); call with the lock held.
PangoContext* sharedContextLocked();
// A description of the font (family, weight, absolute size); the caller frees it.
PangoFontDescription* describeFont(const std::string& family, bool bold, double size);

}  // namespace platform::text
