// Extensions of strings: identifiers, hex text, reverse-DNS parents, stripping
// and quoting, the n-th occurrence of a text, version and Finder-like order.
// Positions and lengths count UTF-16 code units.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/CharacterSet.h"
#include "platform/core/StringSearch.h"
#include "platform/core/Value.h"

namespace QNStringTools {

// A new UUID, upper-case hex in groups 8-4-4-4-12.
QN_KIT_EXPORT std::string uuid();
// The one-character text of a UTF-16 code unit (a lone surrogate gives U+FFFD).
QN_KIT_EXPORT std::string stringWithUniCodeChar(std::uint16_t code);
// Two lower-case hex digits per byte; std::nullopt for no data.
QN_KIT_EXPORT std::optional<std::string> stringWithHexValuesForData(const platform::Data* data);

// The text before the last "." (before the first "." for domainParent);
// std::nullopt when there is none.
QN_KIT_EXPORT std::optional<std::string> reverseDomainParent(const std::string& self);
QN_KIT_EXPORT std::optional<std::string> domainParent(const std::string& self);

// Only the letters (any script) and the digits 0-9.
QN_KIT_EXPORT std::string stripNonChar(const std::string& self);
QN_KIT_EXPORT std::string stringWithAllCharactersStrippedNotInCharacterSet(
    const std::string& self, const platform::CharacterSet& set);
// Every double quote preceded by a backslash.
QN_KIT_EXPORT std::string quoteQuotes(const std::string& self);

// The occurrence-th match of text: the first is searched in the whole
// receiver (range does not limit it), each further one before the previous
// match (with kSearchBackwards) or after it. notFoundRange() for occurrence 0
// or when a search finds nothing.
QN_KIT_EXPORT platform::Range rangeOfString(const std::string& self, const std::string& text,
                                            unsigned options, platform::Range range,
                                            std::uint64_t occurrence);
// The receiver from range's start up to the occurrence-th match; std::nullopt
// when there is no match, or when the match lies before range's start.
QN_KIT_EXPORT std::optional<std::string> subStringToOccurenceOf(const std::string& self,
                                                                const std::string& text,
                                                                unsigned options,
                                                                platform::Range range,
                                                                std::uint64_t occurrence);

// A zero-filled buffer of the text's UTF-16 code units followed by a 16-bit
// zero terminator; null for the empty text.
QN_KIT_EXPORT std::unique_ptr<char16_t[]> uniCharRepresentation(const std::string& self);

// Every occurrence of search replaced; nothing is replaced when either is absent.
QN_KIT_EXPORT std::string stringByReplacingString(const std::string& self,
                                                  const std::optional<std::string>& search,
                                                  const std::optional<std::string>& replacement,
                                                  unsigned options);
// Percent escapes for every character a URL may not hold, as UTF-8 bytes.
// Reserved characters (& = ? # / + ...) and "%" stay as they are, so this is
// no escaping for a single query component.
QN_KIT_EXPORT std::string stringWithAddedPercentEscapes(const std::string& self);

// -1, 0 or 1 comparing dotted versions: 1.2 < 1.10, 1.0 == 1, 1.0.0 > 1.
// An absent text compares as 0.
QN_KIT_EXPORT int compareVersionTo(const std::string& self,
                                   const std::optional<std::string>& other);
QN_KIT_EXPORT int compareVersionTo(const std::string& self, const std::optional<std::string>& other,
                                   const std::string& separator);
// -1, 0 or 1 in the order a file browser sorts names: case-insensitive,
// digits as numbers, punctuation significant, in the current locale.
QN_KIT_EXPORT int compareLikeFinder(const std::string& self, const std::string& other);

// Without blanks, tabs, line feeds and carriage returns, then trimmed of other
// leading and trailing white space.
QN_KIT_EXPORT std::string stringWithRemovedWhitespace(const std::string& self);
QN_KIT_EXPORT bool containsString(const std::string& self, const std::string& text);

}  // namespace QNStringTools
