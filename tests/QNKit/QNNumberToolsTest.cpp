/*
 * Checks the text made from numbers: decimal formatting with a minimum and maximum of fraction
 * digits, and file sizes with a unit. Both are compared as finished strings, so grouping and
 * rounding are covered too. The decimal test also switches the host locale to see the separators
 * change.
 */
#include "QNKit/NSCategories/QNNumberTools.h"

#include <gtest/gtest.h>

#include "platform/host/HostConfiguration.h"

namespace {

using platform::Value;

TEST(QNNumberTools, DecimalStyleInTheCurrentLocale) {
  // The last two arguments are the minimum and maximum of fraction digits: 1234.5 is padded to
  // two, and 2.71828 below is rounded to two.
  EXPECT_EQ(
      QNNumberTools::localizedStringFormattedWithDecimalStyleWithMinimumDigits(Value(1234.5), 2, 3),
      "1,234.50");
  EXPECT_EQ(QNNumberTools::localizedStringFormattedWithDecimalStyleWithMinimumDigits(Value(2.71828),
                                                                                     0, 2),
            "2.72");
  EXPECT_EQ(
      QNNumberTools::localizedStringFormattedWithDecimalStyleWithMinimumDigits(Value(7), 0, 2),
      "7");
  platform::HostConfiguration::setLocaleIdentifier("de_DE");
  EXPECT_EQ(
      QNNumberTools::localizedStringFormattedWithDecimalStyleWithMinimumDigits(Value(1234.5), 1, 1),
      "1.234,5");
}

// Units step by 1000, not 1024, and TB is the largest. The unit is chosen before rounding, so
// 999999 stays in KB as 999.999 and prints as "1,000 KB".
TEST(QNNumberTools, FileSizeUnits) {
  struct Case {
    std::uint64_t size;
    const char* unit;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0, "bytes", 0, "0 bytes"},
      {999, "bytes", 999, "999 bytes"},
      {1000, "KB", 1.0, "1 KB"},
      {1536, "KB", 1.536, "1.54 KB"},
      {999999, "KB", 999.999, "1,000 KB"},
      {1000000, "MB", 1.0, "1 MB"},
      {999999999999ULL, "GB", 999.999999999, "1,000 GB"},
      {1000000000000ULL, "TB", 1.0, "1 TB"},
      {2500000000000000ULL, "TB", 2500, "2,500 TB"},
  };
  for (const Case& c : cases) {
    Value value;
    std::string unit;
    EXPECT_EQ(QNNumberTools::stringForFilesizeWithValue(Value(c.size), &value, &unit), c.text)
        << c.size;
    EXPECT_EQ(unit, c.unit) << c.size;
    EXPECT_DOUBLE_EQ(value.doubleValue(), c.value) << c.size;
  }
  // The out-parameters are optional; below 1000 the value is the receiver itself.
  EXPECT_EQ(QNNumberTools::stringForFilesizeWithValue(Value(5), nullptr, nullptr), "5 bytes");
  // A size below 1000 is handed back undivided and keeps its integer type.
  Value value;
  QNNumberTools::stringForFilesizeWithValue(Value(5), &value, nullptr);
  EXPECT_TRUE(value.isInteger());
}

}  // namespace
