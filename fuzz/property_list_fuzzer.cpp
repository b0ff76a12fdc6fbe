// Property lists from outside (preference domains, Info.plist files, the
// frames keyed archives travel in): any bytes either read or are refused, and
// what reads writes back and reads again as the same value in both forms.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/FuzzCheck.h"
#include "platform/storage/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::PropertyList;
  using platform::PropertyListFormat;
  auto value = PropertyList::read(std::span(data, size), nullptr);
  if (!value) return 0;
  FUZZ_CHECK(PropertyList::isPropertyList(*value));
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
