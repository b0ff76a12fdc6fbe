// Property lists from outside (preference domains, Info.plist files, the
// frames keyed archives travel in): any bytes either read or are refused, and
// what reads writes back and reads again as the same value in both forms.
// (Shared references let a small input read as up to 2^20 values, which is
// allowed; writing that many out again is slow work, not a fault, so the
// round trip is kept to values of moderate size.)
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/FuzzCheck.h"
#include "platform/storage/PropertyList.h"

namespace {

// Values in `value` with shared references expanded, counting up to `limit`.
std::size_t expandedCount(const platform::Value& value, std::size_t limit) {
  std::size_t count = 1;
  if (value.isArray()) {
    for (const auto& item : value.asArray()) {
      if (count > limit) break;
      count += expandedCount(item, limit - count);
    }
  } else if (value.isDictionary()) {
    for (const auto& [key, item] : value.asDictionary()) {
      if (count > limit) break;
      count += 1 + expandedCount(item, limit - count);
    }
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::PropertyList;
  using platform::PropertyListFormat;
  auto value = PropertyList::read(std::span(data, size), nullptr);
  if (!value) return 0;
  FUZZ_CHECK(PropertyList::isPropertyList(*value));
  if (expandedCount(*value, 1 << 14) > (1 << 14)) return 0;
  for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
    auto bytes = PropertyList::write(*value, format, nullptr);
    // XML cannot carry every character, nor dates past 64-bit seconds.
    if (!bytes) {
      FUZZ_CHECK(format == PropertyListFormat::Xml);
      continue;
    }
    auto again = PropertyList::read(*bytes, nullptr);
    FUZZ_CHECK(again && *again == *value);
  }
  return 0;
}
