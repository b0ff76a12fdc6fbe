// Views in keyed archives (a window's archive), as the class "NSView": the
// frame under "NSFrame" as text "{{x, y}, {width, height}}", or its size
// alone under "NSFrameSize" as "{width, height}" (origin zero); a record
// with neither has a zero frame. Only the frame is read: a view subclass
// decodes the rest of its record itself, then runs its usual set-up.
//
// The text is bounded (kMaxArchivedFrameTextLength) and so are the numbers:
// finite, within kMaxArchivedViewCoordinate, sizes not negative. A frame
// outside these fails the whole decoding.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/graphics/Geometry.h"

namespace platform {

class KeyedUnarchiver;

inline constexpr std::size_t kMaxArchivedFrameTextLength = 256;
inline constexpr double kMaxArchivedViewCoordinate = 1 << 24;

// The frame of the view record being decoded; none, after failing the
// coder, when it is malformed.
std::optional<Rect> decodeViewFrame(KeyedUnarchiver& coder);

// Registers "NSView" (a plain view with the decoded frame) with the archive
// class registry, so that view classes can name it as their superclass.
// Once; later calls do nothing.
void registerViewArchiving();

}  // namespace platform
