// JSON from outside (the metrics server's answers): both readers (the strict
// platform class and the kit's lenient built-in one) read or refuse any bytes
// without exhausting the stack, and what the strict one reads writes back and
// reads again as the same value.
#include <cstddef>
#include <cstdint>

#include "QNKit/Kernel/QNJSONSerialization.h"
#include "fuzz/FuzzCheck.h"
#include "platform/core/JSONSerialization.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::JSONSerialization;
  const platform::Data bytes(data, data + size);
  constexpr unsigned kFragmentsAllowed = 4;
  platform::Value strict = JSONSerialization::JSONObjectWithData(bytes, kFragmentsAllowed, nullptr);
  if (strict && JSONSerialization::isValidJSONObject(strict)) {
    auto text = JSONSerialization::dataWithJSONObject(strict, 0, nullptr);
    FUZZ_CHECK(text);
    FUZZ_CHECK(JSONSerialization::JSONObjectWithData(*text, 0, nullptr) == strict);
  }
  JSONSerialization::setClassPresentForTesting(false);
  QNJSONSerialization::resetAvailabilityForTesting();
  (void)QNJSONSerialization::JSONObjectWithData(bytes, 0, nullptr);
  JSONSerialization::setClassPresentForTesting(true);
  QNJSONSerialization::resetAvailabilityForTesting();
  return 0;
}
