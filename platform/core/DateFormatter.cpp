/*
 * Wraps an ICU date format, made from styles or from a pattern, and converts between its Unix
 * milliseconds and the platform's seconds since the reference date. Both factories pass the new
 * format through configure(), so time zone and strictness are set before a formatter can be used.
 */
#include "platform/core/DateFormatter.h"

#include "platform/core/IcuText.h"
#include "platform/core/ReferenceDate.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <mutex>

namespace platform {
namespace {

// The values cannot simply be cast: ICU numbers its styles the other way round, with kFull as 0
// and kShort as 3, while here 0 is None and 4 is Full.
icu::DateFormat::EStyle icuStyle(DateFormatter::Style style) {
  switch (style) {
    case DateFormatter::Style::None:
      return icu::DateFormat::kNone;
    case DateFormatter::Style::Short:
      return icu::DateFormat::kShort;
    case DateFormatter::Style::Medium:
      return icu::DateFormat::kMedium;
    case DateFormatter::Style::Long:
      return icu::DateFormat::kLong;
    case DateFormatter::Style::Full:
      return icu::DateFormat::kFull;
  }
  return icu::DateFormat::kNone;
}

void configure(icu::DateFormat& format, const std::string& timeZoneName) {
  // The format takes ownership of the raw time zone pointer. ICU answers a zone that behaves as
  // GMT for an unknown name, so a misspelt one is not reported.
  format.adoptTimeZone(icu::TimeZone::createTimeZone(icutext::fromUtf8(timeZoneName)));
  format.setLenient(false);
}

}  // namespace

DateFormatter::DateFormatter(std::unique_ptr<icu::DateFormat> format)
    : format_(std::move(format)) {}
DateFormatter::~DateFormatter() = default;

std::unique_ptr<DateFormatter> DateFormatter::withStyles(Style dateStyle, Style timeStyle,
                                                         const std::string& localeIdentifier,
                                                         const std::string& timeZoneName) {
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
      icuStyle(dateStyle), icuStyle(timeStyle), icu::Locale(localeIdentifier.c_str())));
  if (!format) return nullptr;
  configure(*format, timeZoneName);
  return std::unique_ptr<DateFormatter>(new DateFormatter(std::move(format)));
}

std::unique_ptr<DateFormatter> DateFormatter::withPattern(const std::string& pattern,
                                                          const std::string& localeIdentifier,
                                                          const std::string& timeZoneName) {
  // ICU calls do nothing when handed a failed status, so it must start as U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(
      icutext::fromUtf8(pattern), icu::Locale(localeIdentifier.c_str()), status);
  if (U_FAILURE(status)) return nullptr;
  configure(*format, timeZoneName);
  return std::unique_ptr<DateFormatter>(new DateFormatter(std::move(format)));
}

std::string DateFormatter::stringFromDate(Date date) const {
  icu::UnicodeString text;
  // Seconds become milliseconds before the epoch shift: 1.5 gives 1500 plus the offset.
  format_->format(date.timeIntervalSinceReferenceDate * 1000.0 + kUnixToReferenceDateMillis, text);
  return icutext::toUtf8(text);
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
  const icu::UnicodeString source = icutext::fromUtf8(text);
  icu::ParsePosition position(0);
  // Parsing changes the formatter's calendar, so parses of one formatter
  // shared between threads take turns.
  static std::mutex parseMutex;
  UDate millis;
  {
    std::lock_guard<std::mutex> guard(parseMutex);
    millis = format_->parse(source, position);
  }
  // A failed parse still returns a number, so only the position tells success. Both lengths count
  // UTF-16 units of `source`, not bytes of `text`. With the pattern "yyyy-MM-dd", "2024-01-05x"
  // stops at index 10 of 11 and is refused.
  if (position.getErrorIndex() >= 0 || position.getIndex() != source.length()) return std::nullopt;
  return Date{(millis - kUnixToReferenceDateMillis) / 1000.0};
}

}  // namespace platform
