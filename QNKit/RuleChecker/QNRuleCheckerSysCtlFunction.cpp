/*
 * Reads system control values by name and gives them to rules as text or numbers. resultFor takes
 * an optional kind from the front of the argument and passes the remaining name to the string or
 * the integer reader. Both readers first ask for the value's size and then fetch it, and a failure
 * at either step gives nil.
 */
#include "QNKit/RuleChecker/QNRuleCheckerSysCtlFunction.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/StringEncoding.h"
#include "platform/host/SystemControl.h"

using platform::Value;

std::shared_ptr<QNRuleCheckerSysCtlFunction> QNRuleCheckerSysCtlFunction::function() {
  return std::make_shared<QNRuleCheckerSysCtlFunction>();
}

QNRuleCheckerSysCtlFunction::QNRuleCheckerSysCtlFunction()
    : QNRuleCheckerFunction("sysctl", "sysctl", nullptr) {}

Value QNRuleCheckerSysCtlFunction::sysCtlStringValueForName(std::string_view name) {
  std::size_t size = 0;
  if (platform::SystemControl::valueByName(name, nullptr, &size) != 0) return Value();
  // The size reported by the first call sets the buffer's length, and the second call receives it
  // as the capacity.
  std::vector<std::uint8_t> bytes(size, 0);
  if (platform::SystemControl::valueByName(name, bytes.data(), &size) != 0) return Value();
  // The value may have become shorter between the two calls, so the length is cut to what was
  // written and never grows past the buffer.
  bytes.resize(std::min(size, bytes.size()));
  // Keeps what precedes the first zero byte, so the four bytes of "abc" with its terminator become
  // a text of three. Bytes that are not valid UTF-8 give nil below.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0) {
      bytes.resize(i);
      break;
    }
  }
  std::optional<std::string> text = platform::decodeString(bytes, platform::StringEncoding::UTF8);
  return text ? Value(std::move(*text)) : Value();
}

Value QNRuleCheckerSysCtlFunction::sysCtlIntegerValueForName(std::string_view name,
                                                             bool useUnsignedInt) {
  std::size_t size = 0;
  if (platform::SystemControl::valueByName(name, nullptr, &size) != 0) return Value();
  // Anything empty or larger than the eight-byte buffer is not read as an integer.
  if (size < 1 || size > 8) return Value();
  std::uint8_t buffer[8] = {};
  std::size_t length = sizeof buffer;
  if (platform::SystemControl::valueByName(name, buffer, &length) != 0) return Value();
  // Copies the bytes into a variable of the exact width, which avoids an unaligned or wrongly
  // typed read and lets the type decide the sign. Four bytes of FF read as -1 when signed and as
  // 4294967295 when unsigned.
  const auto read = [&buffer]<typename Signed, typename Unsigned>(bool asUnsigned) -> Value {
    if (asUnsigned) {
      Unsigned v;
      std::memcpy(&v, buffer, sizeof v);
      return Value(v);
    }
    Signed v;
    std::memcpy(&v, buffer, sizeof v);
    return Value(v);
  };
  // Widths such as 3 or 6 pass the range test above but match no integer type, so they give nil.
  switch (size) {
    case 1:
      return read.operator()<std::int8_t, std::uint8_t>(useUnsignedInt);
    case 2:
      return read.operator()<std::int16_t, std::uint16_t>(useUnsignedInt);
    case 4:
      return read.operator()<std::int32_t, std::uint32_t>(useUnsignedInt);
    case 8:
      return read.operator()<std::int64_t, std::uint64_t>(useUnsignedInt);
    default:
      return Value();
  }
}

Value QNRuleCheckerSysCtlFunction::resultFor(const Value& argument, bool returnString) {
  if (!argument.isString()) return Value();
  const std::string& text = argument.asString();
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return Value();
  std::string kind = text.substr(0, dot);
  std::string name = text.substr(dot + 1);
  // A first component that is not a kind belongs to the name: "kern.osrelease" is read whole as a
  // string, while "integer.hw.ncpu" reads "hw.ncpu" as a signed number. A text without a dot has
  // already given nil.
  if (kind != "integer" && kind != "unsignedInteger" && kind != "string") {
    kind = "string";
    name = text;
  }
  if (kind == "string") return sysCtlStringValueForName(name);
  Value number = sysCtlIntegerValueForName(name, kind == "unsignedInteger");
  // The number's own kind picks the conversion, so large unsigned values are not printed as
  // negative. A nil number skips this and is returned as nil, not as a text.
  if (returnString && number) {
    return Value(number.kind() == Value::Kind::Unsigned
                     ? std::to_string(number.unsignedIntegerValue())
                     : std::to_string(number.integerValue()));
  }
  return number;
}
