// The property-list value: one dynamic type for everything the system passes
// around untyped (change dictionaries, defaults, JSON, archives, rule values,
// device properties, script results).
//
// Kinds: nil (no value), the null marker, bool, signed and unsigned 64-bit
// integers, real, string (UTF-8), data, date, array, dictionary, object
// reference, and the boxed point / size / rect / range / process serial number.
//
// Equality follows the platform's value objects:
//  - Numbers (bool, signed, unsigned, real) compare by numeric value across
//    kinds: 1 == 1u == 1.0 == true, and false == 0. The kind is still kept, so
//    isBool() tells a boolean from the integer 1. NaN equals NaN here so that
//    dictionaries keyed by numbers stay well ordered.
//  - Strings compare byte-wise (the same as comparing their UTF-16 units).
//  - Dates compare by time; a date never equals a number.
//  - Arrays and dictionaries compare element-wise; objects by identity.
//  - nil equals only nil; the null marker equals only the null marker.
// std::hash<Value> agrees with this equality.
//
// Arrays and dictionaries are held through shared immutable storage, so copying
// a Value is cheap; the mutating helpers copy the storage when it is shared.
// Dictionaries are ordered by Value's total order (kind first, then value), so
// iteration and description() are deterministic; lookup uses the same order,
// which means a key matches every key equal to it (1 finds an entry stored
// under 1.0).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

class Object;
class Value;

struct Null {
  friend bool operator==(Null, Null) { return true; }
};

// A point in time: seconds since 2001-01-01 00:00:00 UTC (the reference date).
struct Date {
  double timeIntervalSinceReferenceDate = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Size {
  double width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
struct Rect {
  Point origin;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;
};
struct Range {
  std::uint64_t location = 0, length = 0;
  friend bool operator==(const Range&, const Range&) = default;
};
struct ProcessSerialNumber {
  std::uint32_t highLongOfPSN = 0, lowLongOfPSN = 0;
  friend bool operator==(const ProcessSerialNumber&, const ProcessSerialNumber&) = default;
};

using Data = std::vector<std::uint8_t>;

struct ValueLess {
  bool operator()(const Value& a, const Value& b) const;
};
using Array = std::vector<Value>;
using Dictionary = std::map<Value, Value, ValueLess>;

class Value {
 public:
  enum class Kind {
    None,
    Null,
    Bool,
    Integer,
    Unsigned,
    Real,
    String,
    Data,
    Date,
    Array,
    Dictionary,
    Object,
    Point,
    Size,
    Rect,
    Range,
    ProcessSerialNumber,
  };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(Null) : storage_(Null{}) {}
  Value(bool b) : storage_(b) {}
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) Value(T v) {
    if constexpr (std::is_signed_v<T>) {
      storage_ = static_cast<std::int64_t>(v);
    } else {
      storage_ = static_cast<std::uint64_t>(v);
    }
  }
  Value(double d) : storage_(d) {}
  Value(float f) : storage_(static_cast<double>(f)) {}
  Value(const char* s);  // null gives nil
  Value(std::string s) : storage_(std::move(s)) {}
  Value(std::string_view s) : storage_(std::string(s)) {}
  Value(Data d) : storage_(std::move(d)) {}
  Value(Date d) : storage_(d) {}
  Value(Array a);
  Value(Dictionary d);
  Value(std::shared_ptr<Object> o);  // null gives nil
  template <typename T>
  requires(std::is_base_of_v<Object, T> && !std::is_same_v<T, Object>) Value(std::shared_ptr<T> o)
      : Value(std::static_pointer_cast<Object>(std::move(o))) {}
  template <typename T>
  requires(std::is_base_of_v<Object, T>) Value(std::shared_ptr<const T> o)
      : Value(std::const_pointer_cast<Object>(std::static_pointer_cast<const Object>(o))) {}
  Value(Point p) : storage_(p) {}
  Value(Size s) : storage_(s) {}
  Value(Rect r) : storage_(r) {}
  Value(Range r) : storage_(r) {}
  Value(ProcessSerialNumber psn) : storage_(psn) {}

  static Value null() { return Value(Null{}); }
  static Value array(std::initializer_list<Value> items) { return Value(Array(items)); }
  static Value dictionary(std::initializer_list<std::pair<const Value, Value>> entries);

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool isNone() const { return kind() == Kind::None; }
  explicit operator bool() const { return !isNone(); }  // "is there a value"
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isInteger() const { return kind() == Kind::Integer || kind() == Kind::Unsigned; }
  bool isReal() const { return kind() == Kind::Real; }
  bool isNumber() const;  // bool, integers and real
  bool isString() const { return kind() == Kind::String; }
  bool isData() const { return kind() == Kind::Data; }
  bool isDate() const { return kind() == Kind::Date; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isDictionary() const { return kind() == Kind::Dictionary; }
  bool isObject() const { return kind() == Kind::Object; }

  // Typed access; a value of another kind answers an empty / zero result.
  const std::string& asString() const;
  const Data& asData() const;
  Date asDate() const;
  const Array& asArray() const;
  const Dictionary& asDictionary() const;
  const std::shared_ptr<Object>& asObject() const;
  // The text of a string value; none for every other kind (an empty string
  // stays a string).
  std::optional<std::string> stringIfString() const {
    if (!isString()) return std::nullopt;
    return asString();
  }
  template <typename T>
  std::shared_ptr<T> asObject() const {
    return std::dynamic_pointer_cast<T>(asObject());
  }
  Point asPoint() const;
  Size asSize() const;
  Rect asRect() const;
  Range asRange() const;
  ProcessSerialNumber asProcessSerialNumber() const;

  // Lenient conversions, as the platform's numbers and strings answer them:
  // numbers convert between kinds (reals truncate toward zero, saturating);
  // strings are read from their start after white space ("12abc" is 12,
  // "abc" is 0); boolValue of a string is true for a leading Y, y, T, t or a
  // non-zero digit. Every other kind answers 0 / false.
  std::int64_t integerValue() const;
  std::uint64_t unsignedIntegerValue() const;
  double doubleValue() const;
  bool boolValue() const;

  // Arrays and dictionaries. Reads on another kind answer nil / 0.
  std::size_t count() const;                 // elements, entries, or 0
  Value at(std::size_t index) const;         // nil when out of range
  Value operator[](const Value& key) const;  // dictionary lookup; nil when absent
  bool contains(const Value& key) const;     // dictionary key present
  // Building. append() turns nil into an empty array first, set() turns nil
  // into an empty dictionary; both do nothing on values of other kinds.
  // set() with a nil value removes the key.
  Value& append(Value item);
  Value& set(Value key, Value value);
  Value& remove(const Value& key);

  // The platform's description: strings and numbers plain, containers in the
  // old property-list style with nested strings quoted where needed, dates as
  // "2001-01-01 00:00:00 +0000", data as "<0102abcd 05>", nil as "(null)".
  std::string description() const;

  friend bool operator==(const Value& a, const Value& b);
  friend std::strong_ordering operator<=>(const Value& a, const Value& b);
  std::size_t hash() const;

 private:
  template <typename T>
  T scalarOr() const {
    const auto* p = std::get_if<T>(&storage_);
    return p ? *p : T{};
  }

  using Storage =
      std::variant<std::monostate, Null, bool, std::int64_t, std::uint64_t, double, std::string,
                   Data, Date, std::shared_ptr<const Array>, std::shared_ptr<const Dictionary>,
                   std::shared_ptr<Object>, Point, Size, Rect, Range, ProcessSerialNumber>;
  Storage storage_;
};

inline bool ValueLess::operator()(const Value& a, const Value& b) const { return (a <=> b) < 0; }

}  // namespace platform

template <>
struct std::hash<platform::Value> {
  std::size_t operator()(const platform::Value& v) const { return v.hash(); }
};
