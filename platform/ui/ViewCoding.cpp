/*
 * Rebuilds views from archive records by turning the frame text into a checked Rect.
 * decodeViewFrame picks the key, has numbersInFrameText split the text into at most four numbers,
 * then checks their count, range and sign; a bad frame puts an error on the coder and gives no
 * value. The registration functions connect this to the class registry, with "NSView" registered
 * before a subclass that names it.
 */
#include "platform/ui/ViewCoding.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/core/CocoaErrors.h"
#include "platform/core/Value.h"
#include "platform/storage/Coding.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/storage/StorageErrors.h"
#include "platform/ui/View.h"

namespace platform {

namespace {

// The numbers of "{{x, y}, {w, h}}" or "{w, h}": braces, commas and spaces
// between them, nothing else; none when the text is otherwise.
std::optional<std::vector<double>> numbersInFrameText(std::string_view text) {
  if (text.size() > kMaxArchivedFrameTextLength) return std::nullopt;
  std::vector<double> numbers;
  int depth = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char c = *p;
    if (c == '{') {
      ++depth;
      ++p;
    } else if (c == '}') {
      // Depth may not drop below zero and must end at zero: "}{" fails at its first character,
      // "{1, 2" at the end of the text.
      if (--depth < 0) return std::nullopt;
      ++p;
    } else if (c == ',' || c == ' ') {
      ++p;
    } else {
      double value = 0;
      const auto result = std::from_chars(p, end, value);
      // Text that is no number, a number out of double's range and a fifth number all refuse the
      // whole text.
      if (result.ec != std::errc() || numbers.size() == 4) return std::nullopt;
      numbers.push_back(value);
      p = result.ptr;
    }
  }
  if (depth != 0) return std::nullopt;
  return numbers;
}

// The limit is inclusive on both sides of zero. The finite test is needed because from_chars also
// reads "inf" and "nan".
bool isArchivableCoordinate(double value) {
  return std::isfinite(value) && std::fabs(value) <= kMaxArchivedViewCoordinate;
}

void failFrame(KeyedUnarchiver& coder, std::string_view key) {
  Error error;
  setStorageError(&error, kCoderReadCorruptError,
                  "View: malformed " + std::string(key) + " in the archive");
  coder.failWithError(std::move(error));
}

}  // namespace

std::optional<Rect> decodeViewFrame(KeyedUnarchiver& coder) {
  // The full frame wins when a record has both keys.
  const bool full = coder.containsValueForKey("NSFrame");
  const std::string_view key = full ? "NSFrame" : "NSFrameSize";
  if (!full && !coder.containsValueForKey(key)) return Rect{};
  const Value text = coder.decodeObjectOfClass(key, "NSString");
  // The coder already carries its own error here, so failFrame is not called over it.
  if (coder.error()) return std::nullopt;
  const auto numbers = text.isString() ? numbersInFrameText(text.asString()) : std::nullopt;
  // "{10, 20}" under "NSFrame" gives two numbers where four are needed, and fails.
  if (!numbers || numbers->size() != (full ? 4u : 2u)) {
    failFrame(coder, key);
    return std::nullopt;
  }
  Rect frame;
  if (full) {
    frame = makeRect((*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]);
  } else {
    frame.size = {(*numbers)[0], (*numbers)[1]};
  }
  for (double v : {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height}) {
    if (!isArchivableCoordinate(v)) {
      failFrame(coder, key);
      return std::nullopt;
    }
  }
  if (frame.size.width < 0 || frame.size.height < 0) {
    failFrame(coder, key);
    return std::nullopt;
  }
  return frame;
}

void registerViewArchiving() {
  static std::once_flag once;
  std::call_once(once, [] {
    ArchiveClassRegistry::registerClass("NSView", "NSObject",
                                        [](KeyedUnarchiver& coder) -> std::shared_ptr<Object> {
                                          const auto frame = decodeViewFrame(coder);
                                          return frame ? std::make_shared<View>(*frame) : nullptr;
                                        });
  });
}

void registerViewSubclassArchiving(std::string name,
                                   std::function<std::shared_ptr<Object>(KeyedUnarchiver&)> make) {
  registerViewArchiving();
  ArchiveClassRegistry::registerClass(std::move(name), "NSView", std::move(make));
}

}  // namespace platform
