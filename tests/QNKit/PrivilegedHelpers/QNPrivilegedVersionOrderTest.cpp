// Which of two bundle versions is the newer, as the privileged tool bounds
// its updates.
#include <gtest/gtest.h>

#include "QNKit/PrivilegedHelpers/QNPrivilegedVersionOrder.h"

namespace {

TEST(QNPrivilegedVersionOrder, PreReleasesAreOlderThanTheirReleaseAndRevisionsNewer) {
  const struct {
    const char* older;
    const char* newer;
  } cases[] = {
      {"1.9", "2.0"},        {"1.2", "1.10"},
      {"2.0b1", "2.0"},      {"2.0a1", "2.0"},
      {"2.0 beta", "2.0"},   {"2.0-rc1", "2.0"},
      {"2.0.b1", "2.0"},     {"2.0 (pre)", "2.0"},
      {"2.0a1", "2.0b1"},    {"2.0b1", "2.0b2"},
      {"2.0b9", "2.0b10"},   {"2.0beta", "2.0rc1"},
      {"2.0 Beta 2", "2.0"}, {"1.9.9", "2.0b1"},
      {"2.0", "2.0.1b1"},    {"2.0", "2.0-1"},
      {"2.0-1", "2.0-2"},    {"2.0", "2.0 (5)"},
      {"", "0.1"},           {"99999999999999999998", "99999999999999999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.older) + " < " + c.newer);
    EXPECT_EQ(QNPrivilegedVersionOrder::compare(c.older, c.newer), -1);
    EXPECT_EQ(QNPrivilegedVersionOrder::compare(c.newer, c.older), 1);
  }
}

// Absent trailing parts count as zero, and leading zeros, letter case and the separators around a
// tag make no difference.
TEST(QNPrivilegedVersionOrder, TheSameReleaseWrittenOtherwiseIsTheSame) {
  const struct {
    const char* a;
    const char* b;
  } cases[] = {{"2", "2.0"},       {"2.0", "2.0.0"},        {"02.1", "2.01"},
               {"2.0B1", "2.0b1"}, {"2.0-rc1", "2.0 rc 1"}, {"2.0.", "2.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " = " + c.b);
    EXPECT_EQ(QNPrivilegedVersionOrder::compare(c.a, c.b), 0);
    EXPECT_EQ(QNPrivilegedVersionOrder::compare(c.b, c.a), 0);
  }
}

}  // namespace
