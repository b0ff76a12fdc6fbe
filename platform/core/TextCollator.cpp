/*
 * Builds an ICU collator for the locale on each call, turns the option flags into collation
 * attributes, and maps the UTF-8 comparison to -1, 0 or 1. One status variable runs through the
 * calls: ICU functions do nothing once it holds a failure, so a single check after the four
 * attribute calls covers them together.
 */
#include "platform/core/TextCollator.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>

namespace platform {

std::optional<int> TextCollator::compare(std::string_view a, std::string_view b,
                                         const Options& options,
                                         const std::string& localeIdentifier) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale(localeIdentifier.c_str()), status));
  if (U_FAILURE(status) || !collator) return std::nullopt;

  collator->setAttribute(UCOL_NORMALIZATION_MODE, options.composeInsensitive ? UCOL_ON : UCOL_OFF,
                         status);
  // Secondary strength still tells accents apart but ignores case and width, so "a" equals "A"
  // while "e" and "é" differ.
  collator->setAttribute(
      UCOL_STRENGTH,
      options.caseInsensitive || options.widthInsensitive ? UCOL_SECONDARY : UCOL_TERTIARY, status);
  // At either strength used here, shifted handling makes punctuation and blanks ignorable.
  collator->setAttribute(UCOL_ALTERNATE_HANDLING,
                         options.punctuationSignificant ? UCOL_NON_IGNORABLE : UCOL_SHIFTED,
                         status);
  collator->setAttribute(UCOL_NUMERIC_COLLATION, options.digitsAsNumbers ? UCOL_ON : UCOL_OFF,
                         status);
  if (U_FAILURE(status)) return std::nullopt;

  const UCollationResult result =
      collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return std::nullopt;
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace platform
