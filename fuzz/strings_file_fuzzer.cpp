// String tables from bundles (".strings", UTF-8 or UTF-16): any bytes parse
// to a table of well-formed text or are refused.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/storage/StringsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)platform::parseStringsFile(std::span(data, size), nullptr);
  return 0;
}
