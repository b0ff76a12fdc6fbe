/*
 * Converts between values and JSON text, through the platform's JSONSerialization when that class
 * is present and through a built-in reader and writer otherwise. The choice is probed once, cached
 * in an atomic and consulted by each public conversion. The built-in side works on whole values in
 * memory, so its stream calls only report an error. JSONify chains the validity check and the
 * writer, whichever side is in use.
 */
#include "QNKit/Kernel/QNJSONSerialization.h"

#include <atomic>
#include <cmath>
#include <string>

#include <unicode/unistr.h>

#include "platform/core/JSONSerialization.h"
#include "platform/core/JSONValue.h"

namespace {

using platform::Data;
using platform::Error;
using platform::JSONSerialization;
using platform::Value;

// 0 unknown, 1 absent, 2 present.
std::atomic<int> gAvailability{0};

// The one option bit the built-in writer looks at; an options value of 3 still selects pretty
// output, since 3 & 1 is 1.
constexpr unsigned kPrettyPrinted = 1;

// The operation's name opens the message, and the code tells reading from writing. A null error is
// allowed and simply gets nothing.
void setStreamError(Error* error, std::int64_t code, std::string_view operation) {
  if (!error) return;
  platform::Dictionary info;
  info[Value(platform::kLocalizedDescriptionKey)] =
      Value(std::string(operation) + " is not available with the built-in JSON reader and writer.");
  *error = Error(std::string(kQNKitErrorDomain), code, Value(std::move(info)));
}

// The built-in writer: nlohmann-json's text of a tree. Keys that are not
// texts are written as their description.
std::optional<Data> builtInText(const Value& object, bool pretty, Error* error) {
  std::string problem;
  auto tree = platform::json::jsonFromValue(object, /*keysAsDescriptions=*/true, &problem);
  if (!tree) {
    if (error) {
      platform::Dictionary info;
      info[Value(platform::kLocalizedDescriptionKey)] = Value(problem);
      *error = Error(std::string(platform::kCocoaErrorDomain),
                     platform::kPropertyListWriteInvalidError, Value(std::move(info)));
    }
    return std::nullopt;
  }
  // An indent of 2 spreads the text over lines, -1 keeps it on one. The replace handler turns
  // invalid UTF-8 in strings into U+FFFD; the library's default would throw here.
  const std::string text =
      tree->dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
  return Data(text.begin(), text.end());
}

// The built-in reader is lenient: comments, text after the value and invalid
// UTF-8 (read as U+FFFD) are accepted.
Value builtInRead(const Data& data, Error* error) {
  std::string text;
  // The trip through UTF-16 replaces malformed bytes before parsing, because the parser itself
  // rejects invalid UTF-8.
  icu::UnicodeString::fromUTF8(icu::StringPiece(reinterpret_cast<const char*>(data.data()),
                                                static_cast<int32_t>(data.size())))
      .toUTF8String(text);
  nlohmann::json tree;
  // With exceptions off, a syntax error shows up in the parse result and in the builder's state,
  // and both are checked below.
  nlohmann::detail::json_sax_dom_parser<nlohmann::json> builder(tree, /*allow_exceptions=*/false);
  // Not being strict, the parser stops after the first complete value: "[1] tail" reads as [1].
  // Empty input holds no value and fails.
  const bool parsed =
      nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json,
                                /*strict=*/false, /*ignore_comments=*/true);
  std::optional<Value> value;
  if (parsed && !builder.is_errored()) value = platform::json::valueFromJSON(tree);
  // Reached by a syntax error and by a tree that cannot be turned into a value; the caller gets
  // the same error for both.
  if (!value) {
    if (error) {
      platform::Dictionary info;
      info[Value(platform::kLocalizedDescriptionKey)] =
          Value("The data couldn\u2019t be read because it isn\u2019t in the correct format.");
      *error = Error(std::string(platform::kCocoaErrorDomain),
                     platform::kPropertyListReadCorruptError, Value(std::move(info)));
    }
    return Value();
  }
  return std::move(*value);
}

bool isValidBuiltIn(const Value& object) {
  // Scalars are accepted at the top level as well as inside containers.
  switch (object.kind()) {
    case Value::Kind::String:
    case Value::Kind::Null:
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Unsigned:
    case Value::Kind::Real:
      return true;
    case Value::Kind::Dictionary:
      // Keys pass the same test as values and need not be strings, in line with the writer, which
      // turns other keys into text.
      for (const auto& [key, item] : object.asDictionary()) {
        if (!isValidBuiltIn(key) || !isValidBuiltIn(item)) return false;
      }
      return true;
    case Value::Kind::Array:
      for (const Value& item : object.asArray()) {
        if (!isValidBuiltIn(item)) return false;
      }
      return true;
    default:
      return false;
  }
}

}  // namespace

bool QNJSONSerialization::isNSJSONSerializationAvailable() {
  // Two threads may both find 0 and probe; each stores the result of its own probe, so no lock is
  // needed.
  int known = gAvailability.load(std::memory_order_acquire);
  if (known == 0) {
    known = JSONSerialization::isClassPresent() ? 2 : 1;
    gAvailability.store(known, std::memory_order_release);
  }
  return known == 2;
}

void QNJSONSerialization::resetAvailabilityForTesting() {
  // Back to unknown, so the next call probes for the class again.
  gAvailability.store(0, std::memory_order_release);
}

bool QNJSONSerialization::isValidJSONObject(const Value& object) {
  if (isNSJSONSerializationAvailable()) return JSONSerialization::isValidJSONObject(object);
  return isValidBuiltIn(object);
}

std::optional<Data> QNJSONSerialization::dataWithJSONObject(const Value& object, unsigned options,
                                                            Error* error) {
  if (isNSJSONSerializationAvailable())
    return JSONSerialization::dataWithJSONObject(object, options, error);
  const bool pretty = options & kPrettyPrinted;
  // A top-level string goes through the tree writer, which quotes and escapes it. Finite numbers
  // and booleans skip the tree and use their description, so the pretty option has no effect on
  // them.
  switch (object.kind()) {
    case Value::Kind::String:
    case Value::Kind::Dictionary:
    case Value::Kind::Array:
      return builtInText(object, pretty, error);
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Unsigned:
    case Value::Kind::Real: {
      // The number's own text; a non-finite number has none in JSON.
      if (object.isReal() && !std::isfinite(object.doubleValue()))
        return builtInText(object, pretty, error);
      const std::string text = object.description();
      return Data(text.begin(), text.end());
    }
    default:
      return std::nullopt;  // a null, and anything else, without an error
  }
}

Value QNJSONSerialization::JSONObjectWithData(const Data& data, unsigned options, Error* error) {
  if (isNSJSONSerializationAvailable())
    return JSONSerialization::JSONObjectWithData(data, options, error);
  // Values are never shared, so the mutable-container bits need no work.
  return builtInRead(data, error);
}

std::int64_t QNJSONSerialization::writeJSONObject(const Value& object,
                                                  platform::OutputStream& stream, unsigned options,
                                                  Error* error) {
  if (isNSJSONSerializationAvailable())
    return JSONSerialization::writeJSONObject(object, stream, options, error);
  // The stream is left untouched, and the 0 returned means that no bytes were written.
  setStreamError(error, kQNKitErrorStreamWritingUnavailable,
                 "writeJSONObject:toStream:options:error:");
  return 0;
}

Value QNJSONSerialization::JSONObjectWithStream(platform::InputStream& stream, unsigned options,
                                                Error* error) {
  if (isNSJSONSerializationAvailable())
    return JSONSerialization::JSONObjectWithStream(stream, options, error);
  // Nothing is read from the stream, so its position does not change.
  setStreamError(error, kQNKitErrorStreamReadingUnavailable, "JSONObjectWithStream:options:error:");
  return Value();
}

std::optional<std::string> QNJSONSerialization::JSONify(const Value& object) {
  // Passing this check does not guarantee text: with the built-in writer a top-level null is
  // valid, yet dataWithJSONObject answers nothing for it, and so does JSONify. Errors are not
  // passed on; the caller sees just the missing string.
  if (!isValidJSONObject(object)) return std::nullopt;
  auto data = dataWithJSONObject(object, 0, nullptr);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}
