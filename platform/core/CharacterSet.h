// Sets of Unicode characters (ICU sets), and the string operations that
// filter or trim by them. Membership of a text's characters is decided per
// UTF-16 code unit, as the platform does.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class UnicodeSet;
U_NAMESPACE_END

namespace platform {

class CharacterSet {
 public:
  // Letters and marks of any script (general categories L and M).
  static CharacterSet letters();
  static CharacterSet decimalDigits();  // general category Nd
  // Space separators and the tab.
  static CharacterSet whitespace();
  // whitespace() plus line feed, carriage return, the other control line
  // breaks and the line and paragraph separators.
  static CharacterSet whitespaceAndNewlines();
  // The characters of the text.
  static CharacterSet withCharactersInString(std::string_view utf8);
  // The characters a URL may hold unescaped: the unreserved and reserved
  // characters of RFC 3986 plus "%" (so existing escapes stay).
  static CharacterSet urlAllowed();
  // The unreserved characters of RFC 3986: letters, digits and "-._~".
  static CharacterSet urlUnreserved();

  CharacterSet(const CharacterSet& other);
  CharacterSet& operator=(const CharacterSet& other);
  ~CharacterSet();

  CharacterSet inverted() const;
  CharacterSet formingUnionWith(const CharacterSet& other) const;
  bool contains(char32_t character) const;

  // The text with only the UTF-16 code units that belong to the set.
  std::string keepingOnly(std::string_view utf8) const;
  // The text without leading and trailing characters of the set.
  std::string trimming(std::string_view utf8) const;

 private:
  explicit CharacterSet(std::unique_ptr<icu::UnicodeSet> set);
  std::unique_ptr<icu::UnicodeSet> set_;
};

}  // namespace platform
