#include "platform/core/StringCase.h"

#include <unicode/locid.h>

#include "platform/core/IcuText.h"

namespace platform {

std::string uppercaseString(std::string_view utf8) {
  return icutext::toUtf8(icutext::fromUtf8(utf8).toUpper(icu::Locale::getRoot()));
}

}  // namespace platform
