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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/graphics/Geometry.h"

namespace platform {

class KeyedUnarchiver;
class Object;

inline constexpr std::size_t kMaxArchivedFrameTextLength = 256;
inline constexpr double kMaxArchivedViewCoordinate = 1 << 24;

// The frame of the view record being decoded; none, after failing the
// coder, when it is malformed.
std::optional<Rect> decodeViewFrame(KeyedUnarchiver& coder);

// Registers "NSView" (a plain view with the decoded frame) with the archive
// class registry, so that view classes can name it as their superclass.
// Once; later calls do nothing.
void registerViewArchiving();

// Registers `name`, a kind of "NSView" (registered first), whose records
// `make` turns into views; a name registered again gets the new factory.
void registerViewSubclassArchiving(std::string name,
                                   std::function<std::shared_ptr<Object>(KeyedUnarchiver&)> make);

// A view of class V with the record's frame (V's constructor taking the
// frame does the whole set-up); null when the frame is malformed.
template <class V>
std::shared_ptr<V> makeViewWithCoder(KeyedUnarchiver& coder) {
  const std::optional<Rect> frame = decodeViewFrame(coder);
  return frame ? std::make_shared<V>(*frame) : nullptr;
}

// Registers `name` for V, whose records V::initWithCoder reads. Once per V.
template <class V>
void registerViewClassArchivingOnce(const char* name) {
  static std::once_flag once;
  std::call_once(once, [name] {
    registerViewSubclassArchiving(name, [](KeyedUnarchiver& coder) -> std::shared_ptr<Object> {
      return V::initWithCoder(coder);
    });
  });
}

}  // namespace platform
