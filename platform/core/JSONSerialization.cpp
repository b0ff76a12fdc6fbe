/*
 * Turns Values into JSON text and parses JSON text back into Values. Writing first checks the
 * whole tree, then walks it recursively and appends to one string; reading parses with
 * nlohmann-json and converts the resulting tree. The stream variants wrap the in-memory ones, so
 * both share the same checks and errors. Failures fill the caller's Error and answer an empty
 * result. The only shared state is a pair of atomics behind the class look-up.
 */
#include "platform/core/JSONSerialization.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "platform/core/JSONValue.h"

namespace platform {
namespace {

std::atomic<bool> gClassPresent{true};
std::atomic<std::uint64_t> gLookups{0};

// A null error means the caller does not want the details; the failure is then told by the return
// value alone.
void setError(Error* error, std::int64_t code, std::string description) {
  if (!error) return;
  Dictionary info;
  info[Value(kLocalizedDescriptionKey)] = Value(std::move(description));
  *error = Error(std::string(kCocoaErrorDomain), code, Value(std::move(info)));
}

// The writer relies on this check: it calls asString on dictionary keys and treats kinds it does
// not name as numbers. Infinities and NaN are refused because JSON has no spelling for them, and
// one bad member rejects the whole tree.
bool isValidMember(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Unsigned:
    case Value::Kind::String:
      return true;
    case Value::Kind::Real:
      return std::isfinite(value.doubleValue());
    case Value::Kind::Array:
      for (const Value& item : value.asArray()) {
        if (!isValidMember(item)) return false;
      }
      return true;
    case Value::Kind::Dictionary:
      for (const auto& [key, item] : value.asDictionary()) {
        if (!key.isString() || !isValidMember(item)) return false;
      }
      return true;
    default:
      return false;
  }
}

void writeString(std::string& out, const std::string& text) {
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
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
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void writeNumber(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Bool:
      out += value.boolValue() ? "true" : "false";
      break;
    case Value::Kind::Integer:
      out += fmt::format("{}", value.integerValue());
      break;
    case Value::Kind::Unsigned:
      out += fmt::format("{}", value.unsignedIntegerValue());
      break;
    default: {
      const double d = value.doubleValue();
      // Whole reals below 1e15 in size are written without fraction or exponent, so 3.0 gives 3;
      // others take fmt's shortest form that reads back to the same double, such as 2.5.
      out += d == std::trunc(d) && std::fabs(d) < 1e15 ? fmt::format("{:.0f}", d)
                                                       : fmt::format("{}", d);
    }
  }
}

// Needs a tree that passed isValidMember. The depth serves only the indentation, two blanks per
// level, and does not limit the recursion.
void writeValue(std::string& out, const Value& value, bool pretty, int depth) {
  const auto newline = [&](int level) {
    if (!pretty) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  switch (value.kind()) {
    case Value::Kind::Null:
      out += "null";
      return;
    case Value::Kind::String:
      writeString(out, value.asString());
      return;
    case Value::Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : value.asArray()) {
        if (!first) out.push_back(',');
        first = false;
        newline(depth + 1);
        writeValue(out, item, pretty, depth + 1);
      }
      // first is still true for an empty container, which therefore stays "[]" even when pretty
      // printing.
      if (!first) newline(depth);
      out.push_back(']');
      return;
    }
    case Value::Kind::Dictionary: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : value.asDictionary()) {
        if (!first) out.push_back(',');
        first = false;
        newline(depth + 1);
        writeString(out, key.asString());
        out += pretty ? " : " : ":";
        writeValue(out, item, pretty, depth + 1);
      }
      if (!first) newline(depth);
      out.push_back('}');
      return;
    }
    default:
      writeNumber(out, value);
      return;
  }
}

}  // namespace

bool JSONSerialization::isClassPresent() {
  // Relaxed order is enough, since neither atomic guards other data.
  gLookups.fetch_add(1, std::memory_order_relaxed);
  return gClassPresent.load(std::memory_order_relaxed);
}

void JSONSerialization::setClassPresentForTesting(bool present) {
  gClassPresent.store(present, std::memory_order_relaxed);
}

std::uint64_t JSONSerialization::classLookupCountForTesting() {
  return gLookups.load(std::memory_order_relaxed);
}

bool JSONSerialization::isValidJSONObject(const Value& object) {
  return (object.isArray() || object.isDictionary()) && isValidMember(object);
}

std::optional<Data> JSONSerialization::dataWithJSONObject(const Value& object, unsigned options,
                                                          Error* error) {
  // Checking up front means writeValue needs no failure path and no partial text is produced.
  if (!isValidJSONObject(object)) {
    setError(error, kPropertyListWriteInvalidError,
             "Invalid type in JSON write (" + object.description() + ")");
    return std::nullopt;
  }
  std::string text;
  writeValue(text, object, options & kJSONWritingPrettyPrinted, 0);
  return Data(text.begin(), text.end());
}

Value JSONSerialization::JSONObjectWithData(const Data& data, unsigned options, Error* error) {
  // The parser takes a NUL byte for the end of the input, so "[1]\0junk"
  // would pass; JSON text never holds a raw NUL.
  const bool holdsNul = std::find(data.begin(), data.end(), 0) != data.end();
  // A NUL is turned into the same discarded tree that a syntax error gives with exceptions off, so
  // one test below covers both.
  nlohmann::json tree = holdsNul ? nlohmann::json(nlohmann::json::value_t::discarded)
                                 : nlohmann::json::parse(data.begin(), data.end(), nullptr,
                                                         /*allow_exceptions=*/false);
  if (tree.is_discarded()) {
    setError(error, kPropertyListReadCorruptError,
             "The data couldn\u2019t be read because it isn\u2019t in the correct format.");
    return Value();
  }
  // A lone 5 parses well but is refused here unless fragments are allowed.
  if (!(options & kJSONReadingFragmentsAllowed) && !tree.is_array() && !tree.is_object()) {
    setError(error, kPropertyListReadCorruptError,
             "JSON text did not start with array or object and option to allow fragments not set.");
    return Value();
  }
  auto value = json::valueFromJSON(tree);
  // An empty result here is reported as the nesting limit of json::kJSONMaxDepth.
  if (!value) {
    setError(error, kPropertyListReadCorruptError,
             "The JSON text is nested deeper than " + std::to_string(json::kJSONMaxDepth) +
                 " levels (the nesting limit).");
    return Value();
  }
  return std::move(*value);
}

// Answers the number of bytes written, or 0 on failure. A stream failing midway keeps what it
// already took, so 0 does not mean that nothing was written.
std::int64_t JSONSerialization::writeJSONObject(const Value& object, OutputStream& stream,
                                                unsigned options, Error* error) {
  auto data = dataWithJSONObject(object, options, error);
  if (!data) return 0;
  std::size_t written = 0;
  while (written < data->size()) {
    const std::int64_t count = stream.write(data->data() + written, data->size() - written);
    // The stream may take fewer bytes than offered, and the loop goes on from there. Zero must
    // count as failure, or the loop would never end.
    if (count <= 0) {
      setError(error, kPropertyListWriteStreamError,
               "The JSON text could not be written to the stream.");
      return 0;
    }
    written += static_cast<std::size_t>(count);
  }
  return static_cast<std::int64_t>(written);
}

// Collects the whole stream before parsing. A count of 0 ends the input, and a negative one drops
// what was read so far.
Value JSONSerialization::JSONObjectWithStream(InputStream& stream, unsigned options, Error* error) {
  Data data;
  std::uint8_t buffer[4096];
  for (;;) {
    const std::int64_t count = stream.read(buffer, sizeof buffer);
    if (count < 0) {
      setError(error, kPropertyListReadStreamError, "The stream could not be read.");
      return Value();
    }
    if (count == 0) break;
    data.insert(data.end(), buffer, buffer + count);
  }
  return JSONObjectWithData(data, options, error);
}

}  // namespace platform
