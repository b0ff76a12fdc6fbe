// Date text in a locale and time zone (ICU date formatting), by styles or by
// a fixed pattern in the platform's (ICU's) pattern language.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class DateFormat;
U_NAMESPACE_END

namespace platform {

class DateFormatter {
 public:
  // The platform's formatter styles.
  enum class Style { None = 0, Short = 1, Medium = 2, Long = 3, Full = 4 };

  ~DateFormatter();
  DateFormatter(const DateFormatter&) = delete;
  DateFormatter& operator=(const DateFormatter&) = delete;

  // Null when ICU cannot make the formatter (for instance both styles None).
  static std::unique_ptr<DateFormatter> withStyles(Style dateStyle, Style timeStyle,
                                                   const std::string& localeIdentifier,
                                                   const std::string& timeZoneName);
  // Null for an invalid pattern. Parsing is strict: the whole text must
  // match the pattern.
  static std::unique_ptr<DateFormatter> withPattern(const std::string& pattern,
                                                    const std::string& localeIdentifier,
                                                    const std::string& timeZoneName);

  std::string stringFromDate(Date date) const;
  std::optional<Date> dateFromString(std::string_view text) const;

 private:
  explicit DateFormatter(std::unique_ptr<icu::DateFormat> format);
  std::unique_ptr<icu::DateFormat> format_;
};

}  // namespace platform
