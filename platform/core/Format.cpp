/*
 * Expands a printf-style format into a string, one conversion at a time, from arguments already
 * typed as FormatArg::Storage. formatArguments copies literal text, parses each conversion into a
 * Spec, picks its argument and hands both to convert. There the argument is coerced to the kind
 * the conversion needs: numbers go through snprintf with a rebuilt format, while text, characters
 * and addresses go through padded. An empty optional from a coercion travels back up and makes the
 * loop copy the conversion as it was written.
 */
#include "platform/core/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "platform/core/Utf16.h"

namespace platform {
namespace {

// Bounds literal widths and precisions as well as those taken from arguments, so the fill in
// padded and the second buffer in printfConversion stay small. It is a long because readNumber
// passes it to std::min beside a long.
constexpr long kMaxWidth = 65536;

// One parsed conversion. Width and precision use -1 for none because 0 has a meaning of its own:
// "%.0f" rounds to no decimals, while "%f" leaves the precision to snprintf.
struct Spec {
  std::string flags;    // of "-+ #0"
  long width = -1;      // -1: none
  long precision = -1;  // -1: none
  std::string length;   // hh h l ll q z t j L
  char conversion = 0;
};

// Integers cut to the width their length modifier names.
int integerBits(const std::string& length) {
  if (length == "hh") return 8;
  if (length == "h") return 16;
  if (length.empty()) return 32;
  return 64;
}

// Unsigned values keep their bit pattern here, so the unsigned conversions get the full 64 bits
// back by casting again. Reals go through Value to follow its integer rule. C strings, string
// views and Objects have no integer reading and give nullopt.
std::optional<std::int64_t> signedOf(const FormatArg::Storage& s) {
  if (auto* v = std::get_if<std::int64_t>(&s)) return *v;
  if (auto* v = std::get_if<std::uint64_t>(&s)) return static_cast<std::int64_t>(*v);
  if (auto* v = std::get_if<double>(&s)) return Value(*v).integerValue();
  if (auto* v = std::get_if<const Value*>(&s)) return (*v)->integerValue();
  if (auto* v = std::get_if<Value>(&s)) return v->integerValue();
  if (auto* v = std::get_if<FormatArg::Pointer>(&s)) {
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(v->address));
  }
  if (std::holds_alternative<std::nullptr_t>(s)) return 0;
  return std::nullopt;
}

// Pointers and nullptr have no real reading, unlike in signedOf: nullptr prints as 0 with %d, but
// with %f the conversion is copied as written.
std::optional<double> doubleOf(const FormatArg::Storage& s) {
  if (auto* v = std::get_if<double>(&s)) return *v;
  if (auto* v = std::get_if<std::int64_t>(&s)) return static_cast<double>(*v);
  if (auto* v = std::get_if<std::uint64_t>(&s)) return static_cast<double>(*v);
  if (auto* v = std::get_if<const Value*>(&s)) return (*v)->doubleValue();
  if (auto* v = std::get_if<Value>(&s)) return v->doubleValue();
  return std::nullopt;
}

// The pointer-like alternatives must be tried before signedOf, which also accepts Values and would
// answer their number instead of an address. A referenced Value that holds an object gives that
// object's address, any other the address of the Value itself.
const void* addressOf(const FormatArg::Storage& s) {
  if (auto* v = std::get_if<FormatArg::Pointer>(&s)) return v->address;
  if (auto* v = std::get_if<const Object*>(&s)) return *v;
  if (auto* v = std::get_if<const char*>(&s)) return *v;
  if (auto* v = std::get_if<std::string_view>(&s)) return v->data();
  if (auto* v = std::get_if<const Value*>(&s)) {
    return (*v)->isObject() ? static_cast<const void*>((*v)->asObject().get()) : *v;
  }
  if (auto* v = std::get_if<Value>(&s)) return v->asObject().get();
  if (auto n = signedOf(s)) return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(*n));
  return nullptr;
}

// Serves both %@ and %s. Null C strings, null Objects, null pointers and nullptr all come out as
// "(null)". A string view is copied by its length, so it needs no terminating NUL.
std::string textOf(const FormatArg::Storage& s) {
  if (auto* v = std::get_if<std::string_view>(&s)) return std::string(*v);
  if (auto* v = std::get_if<const char*>(&s)) return *v ? *v : "(null)";
  if (auto* v = std::get_if<const Value*>(&s)) return (*v)->description();
  if (auto* v = std::get_if<Value>(&s)) return v->description();
  if (auto* v = std::get_if<const Object*>(&s)) return *v ? (*v)->description() : "(null)";
  if (auto* v = std::get_if<std::int64_t>(&s)) return std::to_string(*v);
  if (auto* v = std::get_if<std::uint64_t>(&s)) return std::to_string(*v);
  if (auto* v = std::get_if<double>(&s)) return Value(*v).description();
  if (auto* v = std::get_if<FormatArg::Pointer>(&s)) {
    if (!v->address) return "(null)";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(v->address)));
    return buffer;
  }
  return "(null)";
}

// Rebuilds a C format from the spec; the caller must pass a length and conversion that match the
// type of value, since snprintf cannot check them.
std::string printfConversion(const Spec& spec, const char* length, char conversion, auto value) {
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "%" + string.
  std::string f(1, '%');
  f += spec.flags;
  if (spec.width >= 0) f += std::to_string(spec.width);
  if (spec.precision >= 0) {
    f.push_back('.');
    f += std::to_string(spec.precision);
  }
  f += length;
  f.push_back(conversion);
  char buffer[128];
  const int n = std::snprintf(buffer, sizeof buffer, f.c_str(), value);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof buffer)
    return std::string(buffer, static_cast<std::size_t>(n));
  // The first call reported the full length, so a second one can be sized exactly. A width of 200
  // gives n = 200, a 201-byte string with room for the NUL, then a cut back to 200.
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), f.c_str(), value);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Text conversions count their width and precision in UTF-16 units.
std::string padded(const Spec& spec, std::string text) {
  // Cut before filling, so the width applies to the shortened text: "%5.2s" of "abcd" gives "ab"
  // and then three leading blanks.
  if (spec.precision >= 0) {
    const std::size_t units = utf16Length(text);
    if (static_cast<std::size_t>(spec.precision) < units) {
      text = substringWithUtf16Range(text, Range{0, static_cast<std::uint64_t>(spec.precision)})
                 .value_or(std::string());
    }
  }
  if (spec.width > 0) {
    const std::size_t units = utf16Length(text);
    if (units < static_cast<std::size_t>(spec.width)) {
      const std::string fill(static_cast<std::size_t>(spec.width) - units, ' ');
      text = spec.flags.find('-') != std::string::npos ? text + fill : fill + text;
    }
  }
  return text;
}

// Answers nullopt when the argument cannot be read as the conversion needs, or when the conversion
// is unknown.
std::optional<std::string> convert(const Spec& spec, const FormatArg::Storage& arg) {
  // D, U and O are 64 bits wide whatever length modifier was written.
  const bool narrow = spec.conversion != 'D' && spec.conversion != 'U' && spec.conversion != 'O';
  const int bits = narrow ? integerBits(spec.length) : 64;
  switch (spec.conversion) {
    case 'd':
    case 'i':
    case 'D': {
      auto v = signedOf(arg);
      if (!v) return std::nullopt;
      long long n = *v;
      // hh cuts to a signed char, as C does.
      if (bits == 8) n = static_cast<std::int8_t>(n);  // NOLINT(bugprone-signed-char-misuse)
      if (bits == 16) n = static_cast<std::int16_t>(n);
      if (bits == 32) n = static_cast<std::int32_t>(n);
      // The cut to the named width is done by now, so the value goes out as a long long. "%hhd" of
      // 200 has become -56.
      return printfConversion(spec, "ll", 'd', n);
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'U':
    case 'O': {
      auto v = signedOf(arg);
      if (!v) return std::nullopt;
      unsigned long long n = static_cast<std::uint64_t>(*v);
      // The test also keeps the shift below 64, where it would be undefined. "%hu" of 65537 is
      // masked with 0xffff and prints 1.
      if (bits < 64) n &= (1ULL << bits) - 1;
      const char c = spec.conversion == 'U' ? 'u' : spec.conversion == 'O' ? 'o' : spec.conversion;
      return printfConversion(spec, "ll", c, n);
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
      auto v = doubleOf(arg);
      if (!v) return std::nullopt;
      return printfConversion(spec, "", spec.conversion, *v);
    }
    case 'c':
    case 'C': {
      auto v = signedOf(arg);
      if (!v) return std::nullopt;
      // %c emits one raw byte, %C the text of one UTF-16 unit, so "%3C" of 0x20AC gets two blanks
      // although the character takes three bytes in UTF-8.
      return padded(spec, spec.conversion == 'c'
                              ? std::string(1, static_cast<char>(*v))
                              : fromUtf16(std::u16string(1, static_cast<char16_t>(*v))));
    }
    case 's':
    case '@':
      return padded(spec, textOf(arg));
    case 'p': {
      const auto address = reinterpret_cast<std::uintptr_t>(addressOf(arg));
      Spec hex = spec;
      // The "0x" is written by hand, so '#' must go or the prefix would appear twice. The width is
      // left to padded, which counts the prefix too: "%8p" of 0x1f gets four leading blanks.
      hex.flags.erase(std::remove(hex.flags.begin(), hex.flags.end(), '#'), hex.flags.end());
      hex.precision = -1;
      hex.width = -1;
      return padded(
          spec, "0x" + printfConversion(hex, "ll", 'x', static_cast<unsigned long long>(address)));
    }
    default:
      return std::nullopt;
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number, capped so that huge widths cannot exhaust memory.
long readNumber(std::string_view f, std::size_t& i) {
  long n = 0;
  while (i < f.size() && isDigit(f[i])) {
    // Capping at each digit also keeps n * 10 from overflowing. Further digits are still consumed,
    // so they do not leak into the output. Without any digit the result is 0.
    n = std::min(n * 10 + (f[i] - '0'), kMaxWidth);
    ++i;
  }
  return n;
}

}  // namespace

std::string formatArguments(FormatString format, std::span<const FormatArg> args) {
  const std::string_view f = format.text;
  std::string out;
  out.reserve(f.size() + 16);
  std::size_t nextArg = 0;
  // An index past the end gives null, which leads to the conversion being copied as written.
  auto take = [&](std::size_t index) -> const FormatArg::Storage* {
    return index < args.size() ? &args[index].storage() : nullptr;
  };

  std::size_t i = 0;
  while (i < f.size()) {
    const std::size_t percent = f.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(f.substr(i));
      break;
    }
    out.append(f.substr(i, percent - i));
    i = percent + 1;
    if (i < f.size() && f[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }

    Spec spec;
    std::optional<std::size_t> position;
    bool missing = false;
    // A positional argument: digits followed by '$'.
    {
      // Looks ahead with its own cursor, because the digits may turn out to be a width: "%5d"
      // leaves i alone, while "%2$@" sets position 1 and moves past the '$'.
      std::size_t j = i;
      const long n = readNumber(f, j);
      if (j > i && j < f.size() && f[j] == '$' && n > 0) {
        position = static_cast<std::size_t>(n - 1);
        i = j + 1;
      }
    }
    while (i < f.size() && std::string_view("-+ #0'").find(f[i]) != std::string_view::npos) {
      // The apostrophe is accepted but dropped, and a repeated flag is kept once.
      if (f[i] != '\'' && spec.flags.find(f[i]) == std::string::npos) spec.flags.push_back(f[i]);
      ++i;
    }
    // Stars draw from the same running index as plain conversions, in the order written: "%*.*f"
    // with 8, 2 and 3.14159 takes width, precision, then value, and gives "3.14" after four
    // blanks.
    auto starArgument = [&]() -> std::optional<long> {
      const FormatArg::Storage* a = take(nextArg++);
      if (!a) return std::nullopt;
      auto v = signedOf(*a);
      if (!v) return std::nullopt;
      return std::clamp<std::int64_t>(*v, -kMaxWidth, kMaxWidth);
    };
    if (i < f.size() && f[i] == '*') {
      ++i;
      if (auto w = starArgument()) {
        // A negative width means left alignment, as in C: -5 with 42 gives "42" followed by three
        // blanks.
        if (*w < 0) spec.flags.push_back('-');
        spec.width = std::abs(*w);
      } else {
        missing = true;
      }
    } else if (i < f.size() && isDigit(f[i])) {
      spec.width = readNumber(f, i);
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      if (i < f.size() && f[i] == '*') {
        ++i;
        if (auto p = starArgument()) {
          spec.precision = *p < 0 ? -1 : *p;  // a negative precision counts as none
        } else {
          missing = true;
        }
      } else {
        // A '.' without digits reads as precision 0.
        spec.precision = readNumber(f, i);
      }
    }
    // Two-letter modifiers come first; otherwise "hh" would match as "h" and its second letter
    // would be taken for the conversion.
    for (std::string_view length : {"hh", "ll", "h", "l", "q", "L", "z", "t", "j"}) {
      if (f.substr(i, length.size()) == length) {
        spec.length = length;
        i += length.size();
        break;
      }
    }
    if (i >= f.size()) {  // a conversion cut off by the end of the format
      out.append(f.substr(percent));
      break;
    }
    spec.conversion = f[i++];
    const std::string_view written = f.substr(percent, i - percent);

    const FormatArg::Storage* arg = nullptr;
    const bool known =
        std::string_view("diDuoxXUOfFeEgGaAcCs@p").find(spec.conversion) != std::string_view::npos;
    // An unknown conversion, or one whose star failed, takes no value argument, so later
    // conversions keep their places. A positional one does not advance nextArg either.
    if (!missing && known) arg = position ? take(*position) : take(nextArg++);
    std::optional<std::string> text;
    if (arg) text = convert(spec, *arg);
    out.append(text ? *text : std::string(written));
  }
  return out;
}

}  // namespace platform
