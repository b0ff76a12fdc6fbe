// Apple-event descriptors: typed data tagged with a four-character type code,
// the currency of scripts (arguments, results, default targets, compiled
// scripts). Lists and records hold other descriptors; records key theirs by
// four-character keywords, and keep user-defined labels as a list of
// alternating label / value under the keyword 'usrf'.
//
// Scalar data is kept in host byte order, as the platform keeps it: 'long' is
// an int32, 'doub' a double, 'utxt' UTF-16 units, 'psn ' the two 32-bit halves
// of a process serial number, 'ldt ' seconds since 1904-01-01 in local time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

using DescType = std::uint32_t;

constexpr DescType descType(const char (&code)[5]) {
  return (DescType(std::uint8_t(code[0])) << 24) | (DescType(std::uint8_t(code[1])) << 16) |
         (DescType(std::uint8_t(code[2])) << 8) | DescType(std::uint8_t(code[3]));
}
// The four characters of a code, e.g. "psn ".
std::string descTypeString(DescType type);

inline constexpr DescType kDescTypeNull = descType("null");
inline constexpr DescType kDescTypeBoolean = descType("bool");
inline constexpr DescType kDescTypeTrue = descType("true");
inline constexpr DescType kDescTypeFalse = descType("fals");
inline constexpr DescType kDescTypeSInt16 = descType("shor");
inline constexpr DescType kDescTypeSInt32 = descType("long");
inline constexpr DescType kDescTypeSInt64 = descType("comp");
inline constexpr DescType kDescTypeFloat32 = descType("sing");
inline constexpr DescType kDescTypeFloat64 = descType("doub");
inline constexpr DescType kDescTypeFixed = descType("fixd");
inline constexpr DescType kDescTypeUnicodeText = descType("utxt");
inline constexpr DescType kDescTypeUTF8Text = descType("utf8");
inline constexpr DescType kDescTypeUTF16Text = descType("ut16");
inline constexpr DescType kDescTypeText = descType("TEXT");
inline constexpr DescType kDescTypeStyledText = descType("STXT");
inline constexpr DescType kDescTypeCString = descType("cstr");
inline constexpr DescType kDescTypePString = descType("pstr");
inline constexpr DescType kDescTypeEncodedString = descType("encs");
inline constexpr DescType kDescTypeStyledUnicodeText = descType("sutx");
inline constexpr DescType kDescTypeLongDateTime = descType("ldt ");
inline constexpr DescType kDescTypeList = descType("list");
inline constexpr DescType kDescTypeRecord = descType("reco");
inline constexpr DescType kDescTypeProcessSerialNumber = descType("psn ");
inline constexpr DescType kDescTypeScript = descType("scpt");
inline constexpr DescType kDescTypePicture = descType("PICT");
// Record keywords.
inline constexpr DescType kDescKeyUserRecordFields = descType("usrf");
inline constexpr DescType kDescKeyText = descType("ktxt");

class AppleEventDescriptor : public Object {
 public:
  using Ptr = std::shared_ptr<AppleEventDescriptor>;

  static Ptr nullDescriptor();
  // Raw data of any type; 'list' and 'reco' give empty containers (the data is
  // dropped).
  static Ptr descriptorWithDescriptorType(DescType type, Data bytes);
  static Ptr descriptorWithBoolean(bool value);  // 'bool', one byte
  static Ptr descriptorWithInt32(std::int32_t value);
  static Ptr descriptorWithDouble(double value);
  static Ptr descriptorWithString(std::string_view utf8);  // 'utxt'
  // 'ldt '; null when the date lies outside what a long date can hold.
  static Ptr descriptorWithDate(Date date);
  static Ptr descriptorWithProcessSerialNumber(ProcessSerialNumber psn);
  static Ptr listDescriptor();
  static Ptr recordDescriptor();
  // A record of user-defined labels (the 'usrf' list), in the given order.
  static Ptr recordWithUserFields(const std::vector<std::pair<std::string, Ptr>>& fields);
  // Plain values as scripts receive them: strings 'utxt', booleans
  // 'true'/'fals', integers 'long' (a real when they do not fit), reals
  // 'doub', dates 'ldt ', process serial numbers 'psn ', the null marker
  // 'null', arrays lists, dictionaries with string keys records of user
  // fields, descriptors copies. Null for anything else (nil, data, objects).
  static Ptr descriptorWithValue(const Value& value);

  DescType descriptorType() const { return type_; }
  const Data& data() const { return data_; }
  bool isList() const { return type_ == kDescTypeList; }
  bool isRecord() const { return type_ == kDescTypeRecord; }

  // Scalars, through the coercions below; false / 0 / nullopt when the
  // descriptor does not coerce.
  bool booleanValue() const;
  std::int32_t int32Value() const;
  double doubleValue() const;
  std::optional<std::string> stringValue() const;  // UTF-8
  std::optional<Date> dateValue() const;
  std::optional<ProcessSerialNumber> processSerialNumberValue() const;

  // Items of lists and records, counted from 1 as the platform counts them.
  // Other descriptors have none.
  std::size_t numberOfItems() const { return items_.size(); }
  Ptr descriptorAtIndex(std::size_t index) const;                 // null out of range
  DescType keywordForDescriptorAtIndex(std::size_t index) const;  // 0 for list items
  // Stores a copy; an index of 0 or past the end appends. Does nothing on
  // descriptors that are neither lists nor records (records take the item
  // under keyword 0; use setDescriptorForKeyword instead).
  void insertDescriptor(const AppleEventDescriptor& item, std::size_t index);
  // Records (and styled or encoded text, which are records of another type):
  // stores a copy under the keyword, replacing an item with the same keyword.
  // Does nothing on other descriptors.
  void setDescriptorForKeyword(const AppleEventDescriptor& item, DescType keyword);
  Ptr descriptorForKeyword(DescType keyword) const;

  // Coercions:
  //  - to any text type ('utxt', 'utf8', 'TEXT'): from text of every kind
  //    ('utxt', 'utf8', 'ut16', 'TEXT', 'cstr', 'pstr', and 'STXT', 'sutx',
  //    'encs' records holding their text under 'ktxt' or 'utxt'), numbers and
  //    booleans ("true" / "false");
  //  - to 'long': from integers that fit, reals holding a whole number,
  //    'fixd' (rounded), booleans (1 / 0), text that reads as an integer;
  //  - to 'doub': from numbers and text that reads as a number;
  //  - to 'bool': from booleans, 0 / 1 and the text "true" / "false";
  //  - to 'list': any descriptor, as a one-item list unless it is a list;
  //  - to the same type: a copy ('ldt ', 'psn ', records and all others).
  // Null when there is no such coercion.
  Ptr coerceToDescriptorType(DescType type) const;

  std::shared_ptr<Object> copy() const override;
  // e.g. <AppleEventDescriptor: 'utxt'("hi")>, lists as [ ... ], records as { key: ... }.
  std::string description() const override;

  // Same type, same data, equal items under the same keywords.
  bool isEqualToDescriptor(const AppleEventDescriptor& other) const;

  AppleEventDescriptor(DescType type, Data bytes) : type_(type), data_(std::move(bytes)) {}

 private:
  std::string shortDescription() const;

  DescType type_;
  Data data_;
  std::vector<std::pair<DescType, Ptr>> items_;
};

}  // namespace platform
