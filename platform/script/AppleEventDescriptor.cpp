/*
 * Holds a typed value as a tree: a node has a type code, raw bytes in data_, and child descriptors
 * paired with keywords in items_. The factories encode native values into host-order bytes, and
 * the file-local readers decode them again. integerOf, realOf and booleanOf accept just their own
 * types, while textOf, int32Of, doubleOf and boolOf also convert between kinds; the accessors and
 * coerceToDescriptorType are built on these. Failure travels as an empty optional or null pointer.
 * Children are copied on the way in, but lookups hand out the stored child itself.
 */
#include "platform/script/AppleEventDescriptor.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/core/AsciiCase.h"
#include "platform/core/Utf16.h"
#include "platform/script/LongDateTime.h"

namespace platform {
namespace {

using Ptr = AppleEventDescriptor::Ptr;

// Copies the value's memory as it stands, in the host's byte order, so T must be trivially
// copyable. scalarOf is the inverse.
template <typename T>
Data bytesOf(const T& value) {
  Data bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

template <typename T>
std::optional<T> scalarOf(const Data& bytes) {
  // The length must match exactly: three bytes, or five, are no 32-bit integer.
  if (bytes.size() != sizeof(T)) {
    return std::nullopt;
  }
  T value;
  // Copied rather than read through a cast pointer, because the bytes need not be aligned for T.
  std::memcpy(&value, bytes.data(), sizeof(T));
  return value;
}

// Tells real text from values textOf can merely print. Without this test the converters would send
// numbers through the text parsers.
bool isTextType(DescType type) {
  switch (type) {
    case kDescTypeUnicodeText:
    case kDescTypeUTF8Text:
    case kDescTypeUTF16Text:
    case kDescTypeText:
    case kDescTypeStyledText:
    case kDescTypeCString:
    case kDescTypePString:
    case kDescTypeEncodedString:
    case kDescTypeStyledUnicodeText:
      return true;
    default:
      return false;
  }
}

// Eight-bit text is read as UTF-8; ill-formed bytes become U+FFFD.
std::string eightBitText(const std::uint8_t* bytes, std::size_t length) {
  return fromUtf16(toUtf16(std::string_view(reinterpret_cast<const char*>(bytes), length)));
}

std::string utf16Text(const Data& bytes, bool external) {
  std::size_t start = 0;
  bool swap = false;
  // Text that is not external is taken in host order, the way descriptorWithString writes it, and
  // gets no byte-order check.
  if (external) {
    // External UTF-16 names its order by a byte-order mark; without one it is big-endian.
    const bool hostLittle = std::endian::native == std::endian::little;
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
      start = 2;
      swap = hostLittle;
    } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
      start = 2;
      swap = !hostLittle;
    } else {
      swap = hostLittle;
    }
  }
  // An odd last byte is dropped: five bytes without a mark give two units. A mark alone gives
  // empty text.
  std::u16string units((bytes.size() - start) / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), bytes.data() + start, units.size() * 2);
  if (swap) {
    for (auto& unit : units) {
      // Exchanges the two bytes of a unit: 0x4100 becomes 0x0041, the letter A.
      unit = char16_t((unit >> 8) | (unit << 8));
    }
  }
  return fromUtf16(units);
}

// Integers and reals as scripts print them.
std::string realText(double value) {
  // Whole values keep one decimal, so 3 prints as "3.0" and can be told from an integer. The limit
  // keeps huge values from printing hundreds of digits; those, fractions and non-finite values
  // take the shortest form.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    return fmt::format("{:.1f}", value);
  }
  return fmt::format("{}", value);
}

// Reads the three signed integer types without converting. Data of the wrong length gives none, as
// does any other type.
std::optional<std::int64_t> integerOf(const AppleEventDescriptor& d) {
  switch (d.descriptorType()) {
    case kDescTypeSInt16:
      if (auto v = scalarOf<std::int16_t>(d.data())) return *v;
      return std::nullopt;
    case kDescTypeSInt32:
      if (auto v = scalarOf<std::int32_t>(d.data())) return *v;
      return std::nullopt;
    case kDescTypeSInt64:
      if (auto v = scalarOf<std::int64_t>(d.data())) return *v;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<double> realOf(const AppleEventDescriptor& d) {
  switch (d.descriptorType()) {
    case kDescTypeFloat32:
      if (auto v = scalarOf<float>(d.data())) return double(*v);
      return std::nullopt;
    case kDescTypeFloat64:
      return scalarOf<double>(d.data());
    case kDescTypeFixed:
      // Fixed point with 16 fraction bits: a stored 98304 is 98304 / 65536 = 1.5.
      if (auto v = scalarOf<std::int32_t>(d.data())) return *v / 65536.0;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Two of the types carry the value in the type itself and need no bytes; the third needs exactly
// one byte, where any nonzero value is true.
std::optional<bool> booleanOf(const AppleEventDescriptor& d) {
  switch (d.descriptorType()) {
    case kDescTypeTrue:
      return true;
    case kDescTypeFalse:
      return false;
    case kDescTypeBoolean:
      if (d.data().size() == 1) return d.data()[0] != 0;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Gives text for text types and also prints numbers and booleans. Lists, records and unknown types
// give none.
std::optional<std::string> textOf(const AppleEventDescriptor& d) {
  const Data& bytes = d.data();
  switch (d.descriptorType()) {
    case kDescTypeUnicodeText:
      return utf16Text(bytes, false);
    case kDescTypeUTF16Text:
      return utf16Text(bytes, true);
    case kDescTypeUTF8Text:
    case kDescTypeText:
      return eightBitText(bytes.data(), bytes.size());
    case kDescTypeCString: {
      // Stops before the first zero byte; without one, the whole data is the text.
      auto end = std::find(bytes.begin(), bytes.end(), 0);
      return eightBitText(bytes.data(), std::size_t(end - bytes.begin()));
    }
    case kDescTypePString: {
      if (bytes.empty()) return std::string();
      // The first byte is the length, capped by what is really there: a length of 10 followed by
      // four bytes reads four.
      return eightBitText(bytes.data() + 1, std::min<std::size_t>(bytes[0], bytes.size() - 1));
    }
    case kDescTypeStyledText:
    case kDescTypeStyledUnicodeText:
    case kDescTypeEncodedString:
      // Text with style or encoding information: a record holding the text itself.
      for (auto keyword : {kDescKeyText, kDescTypeUnicodeText}) {
        // A child of the same type as its holder is passed over, and so is one that is not text;
        // then the second keyword gets its turn.
        if (auto text = d.descriptorForKeyword(keyword);
            text && text->descriptorType() != d.descriptorType() &&
            isTextType(text->descriptorType())) {
          return textOf(*text);
        }
      }
      return std::nullopt;
    default:
      break;
  }
  if (auto i = integerOf(d)) return std::to_string(*i);
  if (auto r = realOf(d)) return realText(*r);
  if (auto b = booleanOf(d)) return std::string(*b ? "true" : "false");
  return std::nullopt;
}

// Strips spaces and tabs but not line breaks, so "42\n" is still refused by the number parsers.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::int64_t> integerFromText(std::string_view s) {
  s = trimmed(s);
  // std::from_chars takes a minus sign but no plus, so "+5" needs its sign removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text has to be used up: "12abc" stops early and gives none. A value too large for 64
  // bits is reported through ec.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> realFromText(std::string_view s) {
  s = trimmed(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars also accepts "inf" and "nan", which the last test turns away. "1e3" passes as 1000.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::int32_t> int32Of(const AppleEventDescriptor& d) {
  std::optional<std::int64_t> wide = integerOf(d);
  if (!wide) {
    if (d.descriptorType() == kDescTypeFixed) {
      wide = std::int64_t(std::lround(*realOf(d)));
    } else if (auto r = realOf(d)) {
      // Only whole numbers become integers.
      if (*r != std::trunc(*r) || std::fabs(*r) > 1e18) return std::nullopt;
      wide = std::int64_t(*r);
    } else if (auto b = booleanOf(d)) {
      wide = *b ? 1 : 0;
    } else if (isTextType(d.descriptorType())) {
      if (auto text = textOf(d)) wide = integerFromText(*text);
    }
  }
  // Values outside 32 bits are refused, not wrapped: 3000000000 gives none, whether it came as an
  // integer, a real or text.
  if (!wide || *wide < std::numeric_limits<std::int32_t>::min() ||
      *wide > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return std::int32_t(*wide);
}

// Booleans are not converted here, though int32Of takes them as 1 and 0. Integers beyond 2^53 may
// lose their lowest digits.
std::optional<double> doubleOf(const AppleEventDescriptor& d) {
  if (auto i = integerOf(d)) return double(*i);
  if (auto r = realOf(d)) return r;
  if (isTextType(d.descriptorType())) {
    if (auto text = textOf(d)) return realFromText(*text);
  }
  return std::nullopt;
}

std::optional<bool> boolOf(const AppleEventDescriptor& d) {
  if (auto b = booleanOf(d)) return b;
  // Just 0 and 1 count as booleans; 2 gives none, and so does a real, even 1.0.
  if (auto i = integerOf(d); i && (*i == 0 || *i == 1)) return *i == 1;
  if (isTextType(d.descriptorType())) {
    auto text = textOf(d);
    if (!text) return std::nullopt;
    // Case and outer spaces do not matter, so " TRUE" is true, while "yes" or "1" as text gives
    // none.
    const std::string lower = asciiLowercase(trimmed(*text));
    if (lower == "true") return true;
    if (lower == "false") return false;
  }
  return std::nullopt;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Quotes and backslashes get a backslash before them: a"b becomes "a\"b" with its outer
    // quotes. Other characters, line breaks included, go out unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string descTypeString(DescType type) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) {
    // The highest byte comes first: 0x6C697374 gives 'l', 'i', 's', 't'. Bytes that are not
    // printable are kept as they are.
    s[std::size_t(i)] = char((type >> (24 - 8 * i)) & 0xFF);
  }
  return s;
}

Ptr AppleEventDescriptor::nullDescriptor() {
  return std::make_shared<AppleEventDescriptor>(kDescTypeNull, Data{});
}

Ptr AppleEventDescriptor::descriptorWithDescriptorType(DescType type, Data bytes) {
  // The content of lists and records lives in items_, so bytes given for them are dropped and the
  // result starts empty.
  if (type == kDescTypeList || type == kDescTypeRecord) {
    bytes.clear();
  }
  return std::make_shared<AppleEventDescriptor>(type, std::move(bytes));
}

// Stores one byte under the general boolean type, whereas descriptorWithValue uses the separate
// true and false types. booleanOf reads both forms, but isEqualToDescriptor tells them apart.
Ptr AppleEventDescriptor::descriptorWithBoolean(bool value) {
  return std::make_shared<AppleEventDescriptor>(kDescTypeBoolean,
                                                Data{std::uint8_t(value ? 1 : 0)});
}

Ptr AppleEventDescriptor::descriptorWithInt32(std::int32_t value) {
  return std::make_shared<AppleEventDescriptor>(kDescTypeSInt32, bytesOf(value));
}

Ptr AppleEventDescriptor::descriptorWithDouble(double value) {
  return std::make_shared<AppleEventDescriptor>(kDescTypeFloat64, bytesOf(value));
}

// Writes UTF-16 in host order with no byte-order mark and no terminator: two ASCII letters take
// four bytes, and empty text takes none.
Ptr AppleEventDescriptor::descriptorWithString(std::string_view utf8) {
  std::u16string units = toUtf16(utf8);
  Data bytes(units.size() * 2);
  if (!bytes.empty()) std::memcpy(bytes.data(), units.data(), bytes.size());
  return std::make_shared<AppleEventDescriptor>(kDescTypeUnicodeText, std::move(bytes));
}

Ptr AppleEventDescriptor::descriptorWithDate(Date date) {
  auto longDate = longDateTimeFromAbsoluteTime(date.timeIntervalSinceReferenceDate);
  // A date the long format conversion cannot express gives a null pointer, not a null descriptor,
  // so callers have to check before dereferencing.
  if (!longDate) {
    return nullptr;
  }
  return std::make_shared<AppleEventDescriptor>(kDescTypeLongDateTime, bytesOf(*longDate));
}

Ptr AppleEventDescriptor::descriptorWithProcessSerialNumber(ProcessSerialNumber psn) {
  return std::make_shared<AppleEventDescriptor>(kDescTypeProcessSerialNumber, bytesOf(psn));
}

Ptr AppleEventDescriptor::listDescriptor() {
  return std::make_shared<AppleEventDescriptor>(kDescTypeList, Data{});
}

Ptr AppleEventDescriptor::recordDescriptor() {
  return std::make_shared<AppleEventDescriptor>(kDescTypeRecord, Data{});
}

// The fields go into one flat list, label and value in turn, stored under a single keyword: {a: 1,
// b: 2} becomes the four items "a", 1, "b", 2.
Ptr AppleEventDescriptor::recordWithUserFields(
    const std::vector<std::pair<std::string, Ptr>>& fields) {
  auto record = recordDescriptor();
  auto list = listDescriptor();
  for (const auto& [label, value] : fields) {
    list->insertDescriptor(*descriptorWithString(label), 0);
    // A missing value still takes its place as a null descriptor; skipping it would shift later
    // labels into value positions.
    list->insertDescriptor(value ? *value : *nullDescriptor(), 0);
  }
  record->setDescriptorForKeyword(*list, kDescKeyUserRecordFields);
  return record;
}

// A null pointer means the value cannot be converted, while a Null value converts to a real
// descriptor of the null type. Containers recurse, and one element that fails makes the whole
// result null.
Ptr AppleEventDescriptor::descriptorWithValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      return nullDescriptor();
    case Value::Kind::Bool:
      return std::make_shared<AppleEventDescriptor>(
          value.boolValue() ? kDescTypeTrue : kDescTypeFalse, Data{});
    case Value::Kind::Integer:
    case Value::Kind::Unsigned: {
      const bool negative = value.kind() == Value::Kind::Integer && value.integerValue() < 0;
      // Negatives are tested as signed and the rest as unsigned, so large unsigned values compare
      // correctly. What fits 32 bits stays an integer; 3000000000 becomes a double.
      if (negative ? value.integerValue() >= std::numeric_limits<std::int32_t>::min()
                   : value.unsignedIntegerValue() <=
                         std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
        return descriptorWithInt32(std::int32_t(value.integerValue()));
      }
      return descriptorWithDouble(value.doubleValue());
    }
    case Value::Kind::Real:
      return descriptorWithDouble(value.doubleValue());
    case Value::Kind::String:
      return descriptorWithString(value.asString());
    case Value::Kind::Date:
      return descriptorWithDate(value.asDate());
    case Value::Kind::ProcessSerialNumber:
      return descriptorWithProcessSerialNumber(value.asProcessSerialNumber());
    case Value::Kind::Array: {
      auto list = listDescriptor();
      for (const Value& item : value.asArray()) {
        auto converted = descriptorWithValue(item);
        if (!converted) return nullptr;
        list->insertDescriptor(*converted, 0);
      }
      return list;
    }
    case Value::Kind::Dictionary: {
      std::vector<std::pair<std::string, Ptr>> fields;
      for (const auto& [key, item] : value.asDictionary()) {
        auto converted = descriptorWithValue(item);
        // Field labels are text, so a dictionary with any other kind of key is refused as a whole.
        if (!key.isString() || !converted) return nullptr;
        fields.emplace_back(key.asString(), std::move(converted));
      }
      return recordWithUserFields(fields);
    }
    case Value::Kind::Object:
      if (auto descriptor = value.asObject<AppleEventDescriptor>()) {
        // The value's descriptor is copied, so later changes to it do not show in the result.
        return std::static_pointer_cast<AppleEventDescriptor>(descriptor->copy());
      }
      return nullptr;
    default:
      return nullptr;
  }
}

bool AppleEventDescriptor::booleanValue() const { return boolOf(*this).value_or(false); }

// A failed conversion looks the same as a real 0, and likewise false and 0.0 in its neighbours.
// Callers who must tell them apart can use coerceToDescriptorType and test for null.
std::int32_t AppleEventDescriptor::int32Value() const { return int32Of(*this).value_or(0); }

double AppleEventDescriptor::doubleValue() const { return doubleOf(*this).value_or(0.0); }

std::optional<std::string> AppleEventDescriptor::stringValue() const {
  // Anything textOf can print has a string value, so an integer 5 gives "5" and a list gives none.
  auto text = coerceToDescriptorType(kDescTypeUnicodeText);
  if (!text) return std::nullopt;
  return textOf(*text);
}

std::optional<Date> AppleEventDescriptor::dateValue() const {
  // Longer data is accepted and its leading bytes are read; this is looser than scalarOf, which
  // wants the exact size.
  if (type_ != kDescTypeLongDateTime || data_.size() < sizeof(LongDateTime)) {
    return std::nullopt;
  }
  LongDateTime longDate;
  std::memcpy(&longDate, data_.data(), sizeof longDate);
  auto time = absoluteTimeFromLongDateTime(longDate);
  if (!time) return std::nullopt;
  return Date{*time};
}

std::optional<ProcessSerialNumber> AppleEventDescriptor::processSerialNumberValue() const {
  if (type_ != kDescTypeProcessSerialNumber) return std::nullopt;
  return scalarOf<ProcessSerialNumber>(data_);
}

Ptr AppleEventDescriptor::descriptorAtIndex(std::size_t index) const {
  // Indexes start at 1: index 1 is items_[0], and 0 or one past the count gives null. The pointer
  // returned is the stored child, so changing it changes this tree.
  if (index == 0 || index > items_.size()) return nullptr;
  return items_[index - 1].second;
}

DescType AppleEventDescriptor::keywordForDescriptorAtIndex(std::size_t index) const {
  // The 0 for a bad index is also the keyword of items added by insertDescriptor, so it does not
  // prove the index was wrong.
  if (index == 0 || index > items_.size()) return 0;
  return items_[index - 1].first;
}

void AppleEventDescriptor::insertDescriptor(const AppleEventDescriptor& item, std::size_t index) {
  // Other types are left unchanged without any report.
  if (!isList() && !isRecord()) return;
  // Copied before items_ is touched, so a list may even be inserted into itself and no cycle can
  // form.
  auto stored = std::static_pointer_cast<AppleEventDescriptor>(item.copy());
  // Index 0 appends, and so does anything past the end. With three items, index 2 puts the new one
  // before the second, while index 4 adds it last.
  if (index == 0 || index > items_.size()) {
    items_.emplace_back(0, std::move(stored));
  } else {
    items_.emplace(items_.begin() + std::ptrdiff_t(index - 1), 0, std::move(stored));
  }
}

void AppleEventDescriptor::setDescriptorForKeyword(const AppleEventDescriptor& item,
                                                   DescType keyword) {
  // Styled and encoded text are records under another type.
  if (!isRecord() && type_ != kDescTypeStyledText && type_ != kDescTypeStyledUnicodeText &&
      type_ != kDescTypeEncodedString) {
    return;
  }
  auto stored = std::static_pointer_cast<AppleEventDescriptor>(item.copy());
  for (auto& entry : items_) {
    if (entry.first == keyword) {
      // A keyword already present keeps its position and gets the new value, so this method adds
      // no duplicates.
      entry.second = std::move(stored);
      return;
    }
  }
  items_.emplace_back(keyword, std::move(stored));
}

Ptr AppleEventDescriptor::descriptorForKeyword(DescType keyword) const {
  // The first match wins. A descriptor without children falls through to null, so callers need not
  // check the type first.
  for (const auto& entry : items_) {
    if (entry.first == keyword) return entry.second;
  }
  return nullptr;
}

Ptr AppleEventDescriptor::coerceToDescriptorType(DescType type) const {
  if (type == type_) {
    // Even with nothing to convert the caller gets a separate copy, which it may change freely.
    // The bytes are not checked on this path.
    return std::static_pointer_cast<AppleEventDescriptor>(copy());
  }
  switch (type) {
    case kDescTypeUnicodeText:
      if (auto text = textOf(*this)) return descriptorWithString(*text);
      return nullptr;
    case kDescTypeUTF8Text:
    case kDescTypeText:
      // Both types receive plain UTF-8 bytes, which is how textOf reads them back.
      if (auto text = textOf(*this))
        return std::make_shared<AppleEventDescriptor>(type, Data(text->begin(), text->end()));
      return nullptr;
    case kDescTypeSInt32:
      if (auto value = int32Of(*this)) return descriptorWithInt32(*value);
      return nullptr;
    case kDescTypeFloat64:
      if (auto value = doubleOf(*this)) return descriptorWithDouble(*value);
      return nullptr;
    case kDescTypeBoolean:
      if (auto value = boolOf(*this)) return descriptorWithBoolean(*value);
      return nullptr;
    case kDescTypeList: {
      auto list = listDescriptor();
      // Wraps a copy as the single item, so a record turns into a list holding that record, not a
      // list of its fields.
      list->insertDescriptor(*this, 0);
      return list;
    }
    // Other targets, among them the 16-bit and 64-bit integers, have no conversion here even from
    // a number that would fit.
    default:
      return nullptr;
  }
}

// Copies the whole tree, children included, so the copy and the original share no descriptors.
std::shared_ptr<Object> AppleEventDescriptor::copy() const {
  auto copied = std::make_shared<AppleEventDescriptor>(type_, data_);
  copied->items_.reserve(items_.size());
  for (const auto& [keyword, item] : items_) {
    copied->items_.emplace_back(keyword,
                                std::static_pointer_cast<AppleEventDescriptor>(item->copy()));
  }
  return copied;
}

bool AppleEventDescriptor::isEqualToDescriptor(const AppleEventDescriptor& other) const {
  // Compares the stored form, not the meaning: a 32-bit 1 and a double 1.0 differ.
  if (type_ != other.type_ || data_ != other.data_ || items_.size() != other.items_.size()) {
    return false;
  }
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Order counts, for records too: the same fields added in another order are not equal.
    if (items_[i].first != other.items_[i].first ||
        !items_[i].second->isEqualToDescriptor(*other.items_[i].second)) {
      return false;
    }
  }
  return true;
}

std::string AppleEventDescriptor::shortDescription() const {
  if (isList() || isRecord()) {
    std::string out = isList() ? "[ " : "{ ";
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (i) out += ", ";
      if (isRecord()) out += "'" + descTypeString(items_[i].first) + "':";
      out += items_[i].second->shortDescription();
    }
    return out + (isList() ? " ]" : " }");
  }
  std::string out = "'" + descTypeString(type_) + "'";
  // Styled or encoded text holding no readable text child does not return here and ends as its
  // type, with hex if it has bytes.
  if (isTextType(type_)) {
    if (auto text = textOf(*this)) return out + "(" + quoted(*text) + ")";
  }
  if (auto i = integerOf(*this)) return out + "(" + std::to_string(*i) + ")";
  if (auto r = realOf(*this)) return out + "(" + realText(*r) + ")";
  if (type_ == kDescTypeProcessSerialNumber) {
    if (auto psn = processSerialNumberValue()) {
      // Doubled braces print as single ones, so the halves 0 and 2 appear as ({0, 2}).
      return out + fmt::format("({{{}, {}}})", psn->highLongOfPSN, psn->lowLongOfPSN);
    }
  }
  // Types without bytes, such as null, show just their code. Bytes not decoded above, including
  // numbers of the wrong length, are printed in hex: 0A FF becomes ($0AFF$).
  if (data_.empty()) return out;
  out += "($";
  for (auto byte : data_) out += fmt::format("{:02X}", byte);
  return out + "$)";
}

std::string AppleEventDescriptor::description() const {
  return "<AppleEventDescriptor: " + shortDescription() + ">";
}

}  // namespace platform
