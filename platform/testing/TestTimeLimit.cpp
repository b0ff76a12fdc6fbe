/*
 * Reads the limit from the environment on each call, and derives both the deadline and the poll
 * timeout from it.
 */
#include "platform/testing/TestTimeLimit.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace platform::testing {
namespace {

// The entries' default (TARNWELL_TEST_TIME_LIMIT in cmake/Toolchain.cmake),
// for a program run by hand.
constexpr std::chrono::seconds kDefaultLimit{1800};

}  // namespace

std::chrono::seconds outcomeWaitLimit() {
  const char* text = std::getenv("TARNWELL_TEST_TIME_LIMIT");
  if (!text) return kDefaultLimit;
  const std::string_view digits(text);
  long seconds = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
  // The whole text must be a positive number: "600" gives 600 seconds, while "600s", "0", "-5" and
  // an empty text give the default.
  if (error != std::errc() || end != digits.data() + digits.size() || seconds <= 0)
    return kDefaultLimit;
  return std::chrono::seconds(seconds);
}

std::chrono::steady_clock::time_point outcomeWaitDeadline() {
  return std::chrono::steady_clock::now() + outcomeWaitLimit();
}

int outcomeWaitMilliseconds() {
  // The default of 1800 seconds becomes 1800000.
  return static_cast<int>(std::chrono::milliseconds(outcomeWaitLimit()).count());
}

}  // namespace platform::testing
