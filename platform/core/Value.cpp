/*
 * Implements a value that holds one of several kinds: its conversions, container access,
 * description, ordering and hash. Accessors and conversions answer a kind mismatch with zero or an
 * empty object instead of failing. Containers sit behind shared pointers to const and are cloned
 * before a change when someone else holds them. Ordering, equality and hash form one contract:
 * numbers of different kinds compare by value, so the hash must not depend on which numeric kind
 * is stored. Descriptions of containers recurse through describe(), which calls back into
 * description() for plain elements.
 */
#include "platform/core/Value.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "platform/core/HashCombine.h"
#include "platform/core/Object.h"
#include "platform/core/Utf16.h"

namespace platform {
namespace {

// Numbers compare through long double, which holds every int64, uint64 and
// double exactly on the platforms we build for.
bool numericValue(const Value& v, long double& out) {
  // Returns false and leaves `out` untouched for kinds that are not numbers. Strings are among
  // those, even though integerValue() and doubleValue() can parse them.
  switch (v.kind()) {
    case Value::Kind::Bool:
    case Value::Kind::Integer:
      // A Bool arrives as 0 or 1, so true equals the integer 1.
      out = static_cast<long double>(v.integerValue());
      return true;
    case Value::Kind::Unsigned:
      out = static_cast<long double>(v.unsignedIntegerValue());
      return true;
    case Value::Kind::Real:
      out = v.doubleValue();
      return true;
    default:
      return false;
  }
}

// The rank of a kind in the total order; all numbers share one rank.
int rank(Value::Kind k) {
  // Kinds other than numbers use their enumerator's value, so reordering Value::Kind changes how
  // values of mixed kinds sort.
  switch (k) {
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Unsigned:
    case Value::Kind::Real:
      return static_cast<int>(Value::Kind::Bool);
    default:
      return static_cast<int>(k);
  }
}

std::strong_ordering compareNumbers(long double a, long double b) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  // The bools are compared in swapped order: with only `a` NaN this is false <=> true, which is
  // less. The built-in <=> on floating-point numbers gives a partial ordering, in which NaN has no
  // place.
  if (na || nb) return nb <=> na;  // NaN sorts first and equals itself
  if (a < b) return std::strong_ordering::less;
  if (a > b) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

std::strong_ordering compareDoubles(double a, double b) { return compareNumbers(a, b); }

// The first differing element decides, and a sequence that is a prefix of the other sorts before
// it. For arrays the elements compare through Value's own <=>, so nesting recurses.
template <typename Seq>
std::strong_ordering compareSequences(const Seq& a, const Seq& b) {
  return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
}

// Reads the leading white space and sign of a string, as the platform's string
// number conversions do.
std::string_view skipSpace(std::string_view s) {
  // Only white space is removed here; the number parsers take the sign themselves. The test spells
  // out the characters and so does not depend on the C locale.
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' ||
                        s.front() == '\r' || s.front() == '\f' || s.front() == '\v')) {
    s.remove_prefix(1);
  }
  return s;
}

// Reads an optional sign and the digits after it, and stops at the first other character: "
// -12abc" gives -12 and "abc" gives 0. Values out of range stop at the nearest int64 limit.
std::int64_t stringInteger(std::string_view s) {
  s = skipSpace(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Tests before multiplying, since the product itself could wrap. With the magnitude at
    // 1844674407370955161, a next digit of 5 gives exactly the uint64 maximum and passes, while
    // for 6 the quotient drops by one and overflow is reported.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      overflow = true;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (overflow || magnitude > kMax + 1) return std::numeric_limits<std::int64_t>::min();
    // The magnitude 2^63 has no positive int64 form, so it cannot be cast and negated like the
    // others and is returned as the minimum directly.
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  }
  if (overflow || magnitude > kMax) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(magnitude);
}

// Finds the numeric prefix by hand, then lets from_chars convert just that part, independent of
// the locale. For "-1.5e3xyz" the prefix is "-1.5e3", from_chars sees "1.5e3", and the result is
// -1500.
double stringDouble(std::string_view s) {
  s = skipSpace(s);
  // The longest prefix of the form [+-]digits[.digits][(e|E)[+-]digits].
  std::size_t n = 0;
  // Moves `n` past a run of digits and tells whether there was at least one.
  auto digits = [&] {
    std::size_t start = n;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    return n > start;
  };
  bool negative = false;
  if (n < s.size() && (s[n] == '+' || s[n] == '-')) {
    negative = s[n] == '-';
    ++n;
  }
  const std::size_t mantissaStart = n;
  bool any = digits();
  if (n < s.size() && s[n] == '.') {
    ++n;
    // digits() has to stand on the left: with `any` already true, the short circuit would skip the
    // call and leave the fraction unread. Both "5." and ".5" count as numbers, a lone "." does
    // not.
    any = digits() || any;
  }
  if (!any) return 0;
  if (n < s.size() && (s[n] == 'e' || s[n] == 'E')) {
    const std::size_t save = n++;
    if (n < s.size() && (s[n] == '+' || s[n] == '-')) ++n;
    // An exponent mark without digits is given back: "2em" ends before the "e" and reads as 2.
    if (!digits()) n = save;
  }
  // The sign is left out because from_chars does not accept a leading "+"; it is applied to the
  // result at the end.
  const std::string_view text = s.substr(mantissaStart, n - mantissaStart);
  double result = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), result).ec ==
      std::errc::result_out_of_range) {
    // Overflow saturates to infinity, underflow to zero.
    const auto e = text.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    result = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -result : result;
}

// True for text starting with Y or T in either case, or for a number whose first digit after an
// optional sign and leading zeros is 1 to 9. So "007" and "yes" are true, "-0" and "no" are false.
bool stringBool(std::string_view s) {
  s = skipSpace(s);
  if (s.empty()) return false;
  switch (s.front()) {
    case 'Y':
    case 'y':
    case 'T':
    case 't':
      return true;
    case '+':
    case '-':
      s.remove_prefix(1);
      break;
    default:
      break;
  }
  while (!s.empty() && s.front() == '0') s.remove_prefix(1);
  return !s.empty() && s.front() >= '1' && s.front() <= '9';
}

template <typename T>
T saturate(double d) {
  // NaN compares false with both limits and would reach the cast, which is undefined for it.
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  // As a double the int64 maximum rounds up to 2^63, which int64 cannot hold; ">=" catches that
  // value before the cast.
  if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(d);
}

// ---- description ----------------------------------------------------------

bool isUnquotedCharacter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '/' || c == ':' || c == '.' || c == '-';
}

// A string nested in a container: plain when it consists of safe characters,
// otherwise quoted with escapes; characters beyond ASCII appear as \Uxxxx
// (UTF-16 units), as the platform's container descriptions show them.
std::string quoted(const std::string& s) {
  // An empty string is not plain, so it shows as a pair of quotes instead of vanishing from the
  // output.
  bool plain = !s.empty();
  for (unsigned char c : s) plain = plain && isUnquotedCharacter(c);
  if (plain) return s;
  std::string out = "\"";
  // Walking UTF-16 units makes a character beyond U+FFFF appear as two escapes: U+1F600 becomes
  // \Ud83d\Ude00, while "é" is the single \U00e9.
  for (char16_t unit : toUtf16(s)) {
    switch (unit) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (unit >= 0x80) {
          out += fmt::format("\\U{:04x}", static_cast<unsigned>(unit));
        } else if (unit < 0x20 || unit == 0x7f) {
          // Control characters without a short form use three octal digits, so 0x1b appears as
          // \033.
          out += fmt::format("\\{:03o}", static_cast<unsigned>(unit));
        } else {
          out.push_back(static_cast<char>(unit));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string hexBytes(const std::uint8_t* bytes, std::size_t size) {
  std::string out = "<";
  for (std::size_t i = 0; i < size; ++i) {
    // A blank separates groups of four bytes: five bytes 01 to 05 give "<01020304 05>".
    if (i > 0 && i % 4 == 0) out.push_back(' ');
    out += fmt::format("{:02x}", bytes[i]);
  }
  out.push_back('>');
  return out;
}

std::string numberText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // Whole numbers below the limit print without fraction or exponent, so 3.0 shows as "3". Others
  // use fmt's shortest form that reads back as the same double.
  if (d == std::trunc(d) && std::fabs(d) < 1e15) return fmt::format("{:.0f}", d);
  return fmt::format("{}", d);
}

std::string dateText(Date d) {
  // 978307200 = seconds from 1970-01-01 to 2001-01-01.
  const double unix = std::floor(d.timeIntervalSinceReferenceDate) + 978307200.0;
  // The negated comparison also catches NaN. Such dates must not reach the cast to time_t, so they
  // show as the bare number of seconds.
  if (!(std::fabs(unix) < 1e15)) return numberText(d.timeIntervalSinceReferenceDate);
  const std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return numberText(d.timeIntervalSinceReferenceDate);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} +0000", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void describe(const Value& v, int indent, bool nested, std::string& out);

void newlineIndent(int indent, std::string& out) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent) * 4, ' ');
}

// Appends the text of `v` to `out`. `indent` is the level of the enclosing line, and members go
// one level deeper. `nested` is false only for the outermost value, whose string content is shown
// raw; inside a container strings pass through quoted().
void describe(const Value& v, int indent, bool nested, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::String:
      out += nested ? quoted(v.asString()) : v.asString();
      return;
    case Value::Kind::Array: {
      out.push_back('(');
      const Array& items = v.asArray();
      for (std::size_t i = 0; i < items.size(); ++i) {
        newlineIndent(indent + 1, out);
        describe(items[i], indent + 1, true, out);
        // Array items are separated, with no comma after the last, whereas each dictionary entry
        // below ends with its own semicolon.
        if (i + 1 < items.size()) out.push_back(',');
      }
      newlineIndent(indent, out);
      out.push_back(')');
      return;
    }
    case Value::Kind::Dictionary:
      out.push_back('{');
      for (const auto& [key, value] : v.asDictionary()) {
        newlineIndent(indent + 1, out);
        describe(key, indent + 1, true, out);
        out += " = ";
        describe(value, indent + 1, true, out);
        out.push_back(';');
      }
      newlineIndent(indent, out);
      out.push_back('}');
      return;
    // Has its own case because the angle brackets are not plain characters, and quoted() would
    // wrap the bytes in quotes.
    case Value::Kind::Data:
      out += v.description();
      return;
    // A nested 1.5 stays bare since its characters are plain, but a nested date contains blanks
    // and gets quotes.
    default:
      // Other elements show their description, quoted like a string.
      out += nested ? quoted(v.description()) : v.description();
  }
}

}  // namespace

Value::Value(const char* s) {
  // A null pointer leaves the storage in its default state; building a std::string from null would
  // be undefined.
  if (s) storage_ = std::string(s);
}
// The container moves behind a shared pointer to const, so several values can refer to one
// container. Changes go through mutableStorage(), which keeps them from showing in the other
// holders.
Value::Value(Array a) : storage_(std::make_shared<const Array>(std::move(a))) {}
Value::Value(Dictionary d) : storage_(std::make_shared<const Dictionary>(std::move(d))) {}
Value::Value(std::shared_ptr<Object> o) {
  // Null is not stored, so an Object value made here has a real object behind it. description()
  // relies on that and dereferences the pointer without a test.
  if (o) storage_ = std::move(o);
}

Value Value::dictionary(std::initializer_list<std::pair<const Value, Value>> entries) {
  Dictionary d;
  for (const auto& [key, value] : entries) {
    // Entries whose value tests false are left out, as in set(). When a key occurs twice, the
    // later entry that is kept replaces the earlier one.
    if (value) d.insert_or_assign(key, value);
  }
  return Value(std::move(d));
}

bool Value::isNumber() const {
  // These are the kinds that numericValue() and rank() treat as numbers; a further numeric kind
  // has to be added in all three places.
  const Kind k = kind();
  return k == Kind::Bool || k == Kind::Integer || k == Kind::Unsigned || k == Kind::Real;
}

// On a kind mismatch the reference accessors return a static empty object, so the reference stays
// valid. The caller cannot tell an empty string from a value that is no string without asking for
// the kind.
const std::string& Value::asString() const {
  static const std::string kEmpty;
  const auto* s = std::get_if<std::string>(&storage_);
  return s ? *s : kEmpty;
}
const Data& Value::asData() const {
  static const Data kEmpty;
  const auto* d = std::get_if<Data>(&storage_);
  return d ? *d : kEmpty;
}
Date Value::asDate() const { return scalarOr<Date>(); }
const Array& Value::asArray() const {
  static const Array kEmpty;
  const auto* a = std::get_if<std::shared_ptr<const Array>>(&storage_);
  // The first dereference reaches the shared pointer inside the storage, the second the container
  // it owns.
  return a ? **a : kEmpty;
}
const Dictionary& Value::asDictionary() const {
  static const Dictionary kEmpty;
  const auto* d = std::get_if<std::shared_ptr<const Dictionary>>(&storage_);
  return d ? **d : kEmpty;
}
const std::shared_ptr<Object>& Value::asObject() const {
  static const std::shared_ptr<Object> kNone;
  const auto* o = std::get_if<std::shared_ptr<Object>>(&storage_);
  return o ? *o : kNone;
}
Point Value::asPoint() const { return scalarOr<Point>(); }
Size Value::asSize() const { return scalarOr<Size>(); }
Rect Value::asRect() const { return scalarOr<Rect>(); }
Range Value::asRange() const { return scalarOr<Range>(); }
ProcessSerialNumber Value::asProcessSerialNumber() const { return scalarOr<ProcessSerialNumber>(); }

std::int64_t Value::integerValue() const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(storage_) ? 1 : 0;
    case Kind::Integer:
      return std::get<std::int64_t>(storage_);
    case Kind::Unsigned:
      // Values above the int64 maximum wrap: 2^64 - 1 becomes -1. Reals, by contrast, are clamped
      // below.
      return static_cast<std::int64_t>(std::get<std::uint64_t>(storage_));
    case Kind::Real:
      return saturate<std::int64_t>(std::get<double>(storage_));
    case Kind::String:
      return stringInteger(asString());
    default:
      return 0;
  }
}

std::uint64_t Value::unsignedIntegerValue() const {
  switch (kind()) {
    case Kind::Unsigned:
      return std::get<std::uint64_t>(storage_);
    case Kind::Real: {
      const double d = std::get<double>(storage_);
      // Negative reals wrap like the platform's conversion of a negative number.
      return d < 0 ? static_cast<std::uint64_t>(saturate<std::int64_t>(d))
                   : saturate<std::uint64_t>(d);
    }
    default:
      // Bools, signed integers and strings go through the signed conversion, so an Integer of -1
      // also wraps, and a string cannot give more than the int64 maximum.
      return static_cast<std::uint64_t>(integerValue());
  }
}

double Value::doubleValue() const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(storage_) ? 1.0 : 0.0;
    case Kind::Integer:
      // Integers beyond 2^53 may be rounded here. Comparison and hashing therefore read integers
      // through the integer accessors in numericValue() instead.
      return static_cast<double>(std::get<std::int64_t>(storage_));
    case Kind::Unsigned:
      return static_cast<double>(std::get<std::uint64_t>(storage_));
    case Kind::Real:
      return std::get<double>(storage_);
    case Kind::String:
      return stringDouble(asString());
    default:
      return 0;
  }
}

bool Value::boolValue() const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(storage_);
    case Kind::Integer:
      return std::get<std::int64_t>(storage_) != 0;
    case Kind::Unsigned:
      return std::get<std::uint64_t>(storage_) != 0;
    case Kind::Real:
      return std::get<double>(storage_) != 0;
    case Kind::String:
      // Strings follow stringBool(), not their number: "yes" is true although its integerValue()
      // is 0.
      return stringBool(asString());
    default:
      return false;
  }
}

// Counts container members only; a string or data value gives 0 whatever its length.
std::size_t Value::count() const {
  if (isArray()) return asArray().size();
  if (isDictionary()) return asDictionary().size();
  return 0;
}

Value Value::at(std::size_t index) const {
  const Array& items = asArray();
  // An index past the end and a value that is no array take the same path, since asArray() is then
  // empty, and both give a default Value.
  return index < items.size() ? items[index] : Value();
}

Value Value::operator[](const Value& key) const {
  const Dictionary& d = asDictionary();
  auto it = d.find(key);
  // A missing key and a value that is no dictionary both give a default Value, so contains() is
  // the way to ask about presence.
  return it == d.end() ? Value() : it->second;
}

bool Value::contains(const Value& key) const { return asDictionary().count(key) > 0; }

namespace {
// Copy-on-write access to shared container storage.
template <typename C>
C& mutableStorage(std::shared_ptr<const C>& shared) {
  // With another holder, this value switches to its own copy first, and the other keeps seeing the
  // old contents. A sole owner is changed in place without copying. The pointer must not be null.
  if (shared.use_count() != 1) shared = std::make_shared<const C>(*shared);
  return const_cast<C&>(*shared);
}
}  // namespace

Value& Value::append(Value item) {
  // Appending to a none value turns it into an array. Values of other kinds that are not arrays
  // stay as they are, without an error.
  if (isNone()) storage_ = std::make_shared<const Array>();
  if (auto* a = std::get_if<std::shared_ptr<const Array>>(&storage_)) {
    mutableStorage(*a).push_back(std::move(item));
  }
  return *this;
}

Value& Value::set(Value key, Value value) {
  // Storing a value that tests false removes the key. This comes before the none check, so a none
  // value is not turned into an empty dictionary by it.
  if (!value) return remove(key);
  if (isNone()) storage_ = std::make_shared<const Dictionary>();
  if (auto* d = std::get_if<std::shared_ptr<const Dictionary>>(&storage_)) {
    mutableStorage(*d).insert_or_assign(std::move(key), std::move(value));
  }
  return *this;
}

Value& Value::remove(const Value& key) {
  if (auto* d = std::get_if<std::shared_ptr<const Dictionary>>(&storage_)) {
    // Looks the key up first, so that removing an absent key does not clone a shared dictionary.
    if ((*d)->count(key)) mutableStorage(*d).erase(key);
  }
  return *this;
}

std::string Value::description() const {
  switch (kind()) {
    case Kind::None:
      return "(null)";
    case Kind::Null:
      return "<null>";
    case Kind::Bool:
      return std::get<bool>(storage_) ? "1" : "0";
    case Kind::Integer:
      return std::to_string(std::get<std::int64_t>(storage_));
    case Kind::Unsigned:
      return std::to_string(std::get<std::uint64_t>(storage_));
    case Kind::Real:
      return numberText(std::get<double>(storage_));
    case Kind::String:
      return asString();
    case Kind::Data:
      return hexBytes(asData().data(), asData().size());
    case Kind::Date:
      return dateText(asDate());
    case Kind::Array:
    case Kind::Dictionary: {
      std::string out;
      // Starts at level 0 and not nested; describe() handles the containers inside by itself and
      // calls back here for their plain elements.
      describe(*this, 0, false, out);
      return out;
    }
    case Kind::Object:
      return asObject()->description();
    case Kind::Point: {
      const Point p = asPoint();
      // Doubled braces print as single ones, so the point (1, 2) gives "NSPoint: {1, 2}".
      return fmt::format("NSPoint: {{{}, {}}}", numberText(p.x), numberText(p.y));
    }
    case Kind::Size: {
      const Size s = asSize();
      return fmt::format("NSSize: {{{}, {}}}", numberText(s.width), numberText(s.height));
    }
    case Kind::Rect: {
      const Rect r = asRect();
      // Gives "NSRect: {{0, 0}, {10, 20}}" for a rectangle at the origin, 10 wide and 20 high.
      return fmt::format("NSRect: {{{{{}, {}}}, {{{}, {}}}}}", numberText(r.origin.x),
                         numberText(r.origin.y), numberText(r.size.width),
                         numberText(r.size.height));
    }
    case Kind::Range: {
      const Range r = asRange();
      return fmt::format("NSRange: {{{}, {}}}", r.location, r.length);
    }
    case Kind::ProcessSerialNumber: {
      // A boxed structure shows its bytes in memory order (little-endian words).
      const ProcessSerialNumber psn = asProcessSerialNumber();
      std::uint8_t bytes[8];
      for (int i = 0; i < 4; ++i) {
        // Shifting picks the bytes by value, so the text is the same whatever the host's byte
        // order. A high word of 0 and a low word of 0x1234 give "<00000000 34120000>".
        bytes[i] = static_cast<std::uint8_t>(psn.highLongOfPSN >> (8 * i));
        bytes[4 + i] = static_cast<std::uint8_t>(psn.lowLongOfPSN >> (8 * i));
      }
      return hexBytes(bytes, sizeof bytes);
    }
  }
  return {};
}

std::strong_ordering operator<=>(const Value& a, const Value& b) {
  using Kind = Value::Kind;
  long double na = 0, nb = 0;
  // Numbers are settled first and by value, so Integer 1, Real 1.0 and Bool true are equal. They
  // never reach the switch.
  if (numericValue(a, na) && numericValue(b, nb)) return compareNumbers(na, nb);
  // Past this line both sides have the same kind, so the accessors used on `b` below match what it
  // holds.
  if (auto c = rank(a.kind()) <=> rank(b.kind()); c != 0) return c;
  switch (a.kind()) {
    case Kind::None:
    case Kind::Null:
      return std::strong_ordering::equal;
    case Kind::String:
      return a.asString() <=> b.asString();
    case Kind::Data:
      return compareSequences(a.asData(), b.asData());
    case Kind::Date:
      return compareDoubles(a.asDate().timeIntervalSinceReferenceDate,
                            b.asDate().timeIntervalSinceReferenceDate);
    case Kind::Array:
      return compareSequences(a.asArray(), b.asArray());
    case Kind::Dictionary: {
      const Dictionary& da = a.asDictionary();
      const Dictionary& db = b.asDictionary();
      // Compares entry by entry in iteration order: the first differing key decides, then the
      // value under equal keys. A dictionary that runs out first sorts first.
      return std::lexicographical_compare_three_way(da.begin(), da.end(), db.begin(), db.end(),
                                                    [](const auto& x, const auto& y) {
                                                      if (auto c = x.first <=> y.first; c != 0)
                                                        return c;
                                                      return x.second <=> y.second;
                                                    });
    }
    case Kind::Object:
      // Objects compare by address: two are equal only when they are the same object, whatever
      // they contain, and their order means nothing beyond this run of the process.
      return std::compare_three_way()(a.asObject().get(), b.asObject().get());
    case Kind::Point: {
      const Point p = a.asPoint(), q = b.asPoint();
      if (auto c = compareDoubles(p.x, q.x); c != 0) return c;
      return compareDoubles(p.y, q.y);
    }
    case Kind::Size: {
      const Size p = a.asSize(), q = b.asSize();
      if (auto c = compareDoubles(p.width, q.width); c != 0) return c;
      return compareDoubles(p.height, q.height);
    }
    case Kind::Rect: {
      const Rect p = a.asRect(), q = b.asRect();
      // Origin x, origin y, width and height decide in this order; the first difference ends the
      // loop.
      for (auto [x, y] :
           {std::pair{p.origin.x, q.origin.x}, std::pair{p.origin.y, q.origin.y},
            std::pair{p.size.width, q.size.width}, std::pair{p.size.height, q.size.height}}) {
        if (auto c = compareDoubles(x, y); c != 0) return c;
      }
      return std::strong_ordering::equal;
    }
    case Kind::Range: {
      const Range p = a.asRange(), q = b.asRange();
      if (auto c = p.location <=> q.location; c != 0) return c;
      return p.length <=> q.length;
    }
    case Kind::ProcessSerialNumber: {
      const ProcessSerialNumber p = a.asProcessSerialNumber(), q = b.asProcessSerialNumber();
      if (auto c = p.highLongOfPSN <=> q.highLongOfPSN; c != 0) return c;
      return p.lowLongOfPSN <=> q.lowLongOfPSN;
    }
    default:
      return std::strong_ordering::equal;  // numbers were handled above
  }
}

// Taken from the ordering, so unlike plain doubles a NaN value equals another NaN value.
bool operator==(const Value& a, const Value& b) { return (a <=> b) == 0; }

std::size_t Value::hash() const {
  // Seeds with the rank instead of the kind, because numbers of different kinds can be equal and
  // need the same seed.
  std::size_t seed = std::hash<int>()(rank(kind()));
  long double n = 0;
  if (numericValue(*this, n)) {
    // Equal numbers of different kinds must hash alike: hash integral values as
    // integers, everything else as double.
    if (std::isnan(n)) {
      // NaNs can differ in their bits yet compare equal, so they share one constant.
      hashCombine(seed, 0x7ff8);
    } else if (n == std::trunc(n) && n >= -9223372036854775808.0L && n < 9223372036854775808.0L) {
      // true, 1 and 1.0 each arrive as n = 1 and hash as the same int64. The upper bound is
      // exclusive because 2^63 no longer fits the cast.
      hashCombine(seed, std::hash<std::int64_t>()(static_cast<std::int64_t>(n)));
    } else if (n == std::trunc(n) && n >= 0 && n < 18446744073709551616.0L) {
      // Whole numbers from 2^63 up to, but not including, 2^64, whether stored as Unsigned or
      // Real.
      hashCombine(seed, std::hash<std::uint64_t>()(static_cast<std::uint64_t>(n)));
    } else {
      hashCombine(seed, std::hash<double>()(static_cast<double>(n)));
    }
    return seed;
  }
  auto hashDouble = [&](double d) {
    // 0.0 and -0.0 compare equal, so both hash as 0.0; NaN again gets one constant.
    hashCombine(seed, std::isnan(d) ? 0x7ff8 : std::hash<double>()(d == 0 ? 0.0 : d));
  };
  switch (kind()) {
    case Kind::String:
      hashCombine(seed, std::hash<std::string>()(asString()));
      break;
    case Kind::Data:
      hashCombine(seed, std::hash<std::string_view>()(std::string_view(
                            reinterpret_cast<const char*>(asData().data()), asData().size())));
      break;
    case Kind::Date:
      hashDouble(asDate().timeIntervalSinceReferenceDate);
      break;
    case Kind::Array:
      // Uses each element's own hash, so the equal arrays [1] and [1.0] also hash alike.
      for (const Value& item : asArray()) hashCombine(seed, item.hash());
      break;
    case Kind::Dictionary:
      for (const auto& [key, value] : asDictionary()) {
        hashCombine(seed, key.hash());
        hashCombine(seed, value.hash());
      }
      break;
    case Kind::Object:
      // Hashes the address, matching the comparison by identity.
      hashCombine(seed, std::hash<const void*>()(asObject().get()));
      break;
    case Kind::Point:
      hashDouble(asPoint().x), hashDouble(asPoint().y);
      break;
    case Kind::Size:
      hashDouble(asSize().width), hashDouble(asSize().height);
      break;
    case Kind::Rect:
      hashDouble(asRect().origin.x), hashDouble(asRect().origin.y);
      hashDouble(asRect().size.width), hashDouble(asRect().size.height);
      break;
    case Kind::Range:
      hashCombine(seed, std::hash<std::uint64_t>()(asRange().location));
      hashCombine(seed, std::hash<std::uint64_t>()(asRange().length));
      break;
    case Kind::ProcessSerialNumber:
      // Packs the two words into one 64-bit number, the high word in the upper half.
      hashCombine(seed, std::hash<std::uint64_t>()(
                            (std::uint64_t{asProcessSerialNumber().highLongOfPSN} << 32) |
                            asProcessSerialNumber().lowLongOfPSN));
      break;
    // None and Null carry no content, so the seed from their rank is their whole hash.
    default:
      break;
  }
  return seed;
}

}  // namespace platform
