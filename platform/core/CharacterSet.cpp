/*
 * Wraps an ICU UnicodeSet as a value type. The named sets are built from ICU patterns or from a
 * plain list of characters, and then frozen, which bars later changes and speeds up lookups.
 * Operations that derive a set therefore work on a thawed copy and leave the original as it was.
 * Text comes in and goes out as UTF-8 but is filtered as UTF-16.
 */
#include "platform/core/CharacterSet.h"

#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include "platform/core/IcuText.h"

namespace platform {
namespace {

// A pattern ICU cannot parse gives an empty set, so set_ is not null.
std::unique_ptr<icu::UnicodeSet> setFromPattern(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto set = std::make_unique<icu::UnicodeSet>(icu::UnicodeString(pattern, -1, US_INV), status);
  if (U_FAILURE(status)) return std::make_unique<icu::UnicodeSet>();
  set->freeze();
  return set;
}

}  // namespace

CharacterSet::CharacterSet(std::unique_ptr<icu::UnicodeSet> set) : set_(std::move(set)) {}
// Each CharacterSet owns its ICU set alone, so copying duplicates the set.
CharacterSet::CharacterSet(const CharacterSet& other)
    : set_(std::make_unique<icu::UnicodeSet>(*other.set_)) {}
CharacterSet& CharacterSet::operator=(const CharacterSet& other) {
  if (this != &other) set_ = std::make_unique<icu::UnicodeSet>(*other.set_);
  return *this;
}
CharacterSet::~CharacterSet() = default;

// Marks are included, so a combining accent after a letter counts as a letter too.
CharacterSet CharacterSet::letters() { return CharacterSet(setFromPattern("[[:L:][:M:]]")); }
CharacterSet CharacterSet::decimalDigits() { return CharacterSet(setFromPattern("[:Nd:]")); }
// The tab is a control character, outside the Zs category, so it is added by hand.
CharacterSet CharacterSet::whitespace() { return CharacterSet(setFromPattern("[[:Zs:]\\u0009]")); }
CharacterSet CharacterSet::whitespaceAndNewlines() {
  return CharacterSet(setFromPattern("[[:Zs:]\\u0009-\\u000D\\u0085\\u2028\\u2029]"));
}
CharacterSet CharacterSet::urlAllowed() {
  return withCharactersInString(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=%");
}
CharacterSet CharacterSet::urlUnreserved() {
  return withCharactersInString(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
}

CharacterSet CharacterSet::withCharactersInString(std::string_view utf8) {
  auto set = std::make_unique<icu::UnicodeSet>();
  // Adds the characters one by one, not as a pattern: '-' and '[' stand for themselves, and "a-z"
  // adds three characters, not a range.
  set->addAll(icutext::fromUtf8(utf8));
  set->freeze();
  return CharacterSet(std::move(set));
}

CharacterSet CharacterSet::inverted() const {
  // Frozen sets ignore changes: work on a thawed clone.
  std::unique_ptr<icu::UnicodeSet> set(set_->cloneAsThawed());
  set->complement();
  set->freeze();
  return CharacterSet(std::move(set));
}

// Despite its name it changes neither operand; the union is returned as a new set.
CharacterSet CharacterSet::formingUnionWith(const CharacterSet& other) const {
  std::unique_ptr<icu::UnicodeSet> set(set_->cloneAsThawed());
  set->addAll(*other.set_);
  set->freeze();
  return CharacterSet(std::move(set));
}

bool CharacterSet::contains(char32_t character) const {
  return set_->contains(static_cast<UChar32>(character));
}

std::string CharacterSet::keepingOnly(std::string_view utf8) const {
  const icu::UnicodeString text = icutext::fromUtf8(utf8);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t unit = text.charAt(i);
    if (set_->contains(unit)) kept.append(unit);
  }
  return icutext::toUtf8(kept);
}

std::string CharacterSet::trimming(std::string_view utf8) const {
  const icu::UnicodeString text = icutext::fromUtf8(utf8);
  int32_t start = 0;
  // The end is exclusive: trimming whitespace from "  a b " moves start to 2 and end from 6 to 5,
  // which leaves "a b". Text wholly in the set lets start reach end and gives an empty string.
  int32_t end = text.length();
  while (start < end && set_->contains(text.charAt(start))) ++start;
  while (end > start && set_->contains(text.charAt(end - 1))) --end;
  return icutext::toUtf8(icu::UnicodeString(text, start, end - start));
}

}  // namespace platform
