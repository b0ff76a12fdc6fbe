/*
 * Writes a colour into a keyed archive as a space number plus its components in decimal text, and
 * registers the factory that turns these back into a colour. Encoder and factory share the key
 * names, the numbers 1 to 4 and the component order, so a change to one needs the same change in
 * the other.
 */
#include "platform/ui/ColorCoding.h"

#include <cstdio>
#include <mutex>
#include <sstream>

#include "platform/core/Format.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"

namespace platform {

namespace {

Data textBytes(const std::string& text) { return Data(text.begin(), text.end()); }

// Stops at four numbers or at the first text that isn't one, so "0.5 x 1" gives just 0.5; callers
// must check the size.
std::vector<double> numbersIn(const Data& bytes) {
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<double> numbers;
  double v;
  while (numbers.size() < 4 && in >> v) numbers.push_back(v);
  return numbers;
}

}  // namespace

void ArchivableColor::encodeWithCoder(KeyedArchiver& coder) const {
  bool device = colorSpace() == ColorSpace::DeviceRGB || colorSpace() == ColorSpace::DeviceWhite;
  if (isWhiteSpace()) {
    coder.encodeInt64(device ? 4 : 3, "NSColorSpace");
    // Seventeen significant digits let a double survive the trip through text exactly.
    coder.encodeBytes(textBytes(format("%.17g %.17g", whiteComponent(), alphaComponent())),
                      "NSWhite");
  } else {
    coder.encodeInt64(device ? 2 : 1, "NSColorSpace");
    coder.encodeBytes(textBytes(format("%.17g %.17g %.17g %.17g", redComponent(), greenComponent(),
                                       blueComponent(), alphaComponent())),
                      "NSRGB");
  }
}

void registerColorArchiving() {
  static std::once_flag once;
  std::call_once(once, [] {
    ArchiveClassRegistry::registerClass(
        "NSColor", "NSObject", [](KeyedUnarchiver& coder) -> std::shared_ptr<Object> {
          std::int64_t space = coder.decodeInt64("NSColorSpace");
          if (space == 3 || space == 4) {
            auto n = numbersIn(coder.decodeBytes("NSWhite"));
            if (n.empty()) return nullptr;
            // Alpha may be absent: "0.5" alone decodes as opaque mid-grey.
            double a = n.size() > 1 ? n[1] : 1;
            return space == 4 ? Color::deviceWhite(n[0], a) : Color::calibratedWhite(n[0], a);
          }
          if (space == 1 || space == 2) {
            auto n = numbersIn(coder.decodeBytes("NSRGB"));
            // Red, green and blue must all be present; "1 0" yields null, while "1 0 0" is opaque
            // red.
            if (n.size() < 3) return nullptr;
            double a = n.size() > 3 ? n[3] : 1;
            return space == 2 ? Color::deviceRGB(n[0], n[1], n[2], a)
                              : Color::calibratedRGB(n[0], n[1], n[2], a);
          }
          return nullptr;
        });
  });
}

}  // namespace platform
