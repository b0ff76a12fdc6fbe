/*
 * Posts a value as JSON, reads the reply back as JSON, and moves values between dictionaries and
 * declared properties. The response-handler overload wraps its handler in an event handler and
 * passes it to the other overload, which wraps it once more to set the content type and starts the
 * request. Separately, matchDictionary walks an object's properties and has convertedValue fit
 * each entry to the property's type encoding; nil there means the entry is not taken.
 */
#include "QNKit/network/QNJSONRequest.h"

#include <charconv>
#include <cmath>

#include "QNKit/Kernel/QNJSONSerialization.h"
#include "QNKit/Kernel/QNPropertyTools.h"
#include "QNKit/NSCategories/QNDateTools.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueCoding.h"

namespace {

using platform::Value;

// Objective-C type encodings of the plain number types. Each is a single letter, so looking at the
// first character of a type is enough.
constexpr std::string_view kNumericTypeCodes = "BCILQScdfilqs";

// A number written in the POSIX decimal form: an optional sign, digits with
// an optional fraction, an optional exponent, and nothing else.
Value numberFromText(const std::string& text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && *begin == ' ') ++begin;
  while (end > begin && end[-1] == ' ') --end;
  if (begin == end) return Value();
  std::int64_t integer = 0;
  auto [intEnd, intError] = std::from_chars(begin, end, integer);
  // Counts only if the whole text was used. "12.5" stops after 12 and is read below as a real
  // number, and so is an integer too large for 64 bits, which may lose its low digits. "12abc"
  // fails both ways and gives nil.
  if (intError == std::errc() && intEnd == end) return Value(integer);
  double real = 0;
  auto [realEnd, realError] = std::from_chars(begin, end, real, std::chars_format::general);
  // from_chars also accepts "inf" and "nan", which the finite check turns away.
  if (realError == std::errc() && realEnd == end && std::isfinite(real)) return Value(real);
  return Value();
}

bool isClass(const std::string& name, std::initializer_list<std::string_view> names) {
  for (auto candidate : names)
    if (name == candidate) return true;
  return false;
}

// The value a property of `type` takes from `value`, or nil to skip it.
Value convertedValue(const std::string& type, const Value& value) {
  if (type.empty()) return Value();
  if (kNumericTypeCodes.find(type[0]) != std::string_view::npos) {
    if (value.isNumber()) return value;
    if (value.isString()) return numberFromText(value.asString());
    return Value();
  }
  if (type[0] != '@') return Value();
  if (type.size() < 4 || type[1] != '"') return value;  // untyped object
  // Cuts off the leading @" and the closing quote: @"NSString" has 11 characters, so 8 are taken
  // from position 2. The length check above guarantees at least one character for the name.
  const std::string className = type.substr(2, type.size() - 3);
  if (isClass(className, {"NSString", "NSMutableString"})) {
    return value.isNumber() ? Value(value.description()) : value;
  }
  if (isClass(className, {"NSNumber", "NSDecimalNumber"})) {
    return value.isString() ? numberFromText(value.asString()) : value;
  }
  if (className == "NSDate" && value.isString()) {
    // RFC 3339 is tried first and ISO 8601 only if that fails. Text that neither accepts gives
    // nil, so its key stays among the unused ones.
    auto date = QNDateTools::dateFromRFC3339DateString(value.asString());
    if (!date) date = QNDateTools::dateFromISO8601DateString(value.asString());
    return date ? Value(*date) : Value();
  }
  return value;
}

}  // namespace

const std::shared_ptr<platform::Class>& QNJSONRequest::runtimeClass() {
  // A function-local static, so the class is built once, on the first call, even with several
  // threads. Asking for the superclass here makes sure it exists first.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNJSONRequest>("QNJSONRequest", QNWebRequest::runtimeClass()).commit();
  return cls;
}

std::shared_ptr<QNJSONRequest> QNJSONRequest::startedJSONRequestWithURL(const platform::URL& url,
                                                                        const Value& object,
                                                                        EventHandler handler,
                                                                        platform::Error* outError) {
  // These refusals leave outError untouched, so a null result does not always come with an error.
  if (object.isNone() || !handler) return nullptr;
  std::optional<platform::Data> body;
  if (object.isData()) {
    body = object.asData();
  } else {
    body = QNJSONSerialization::dataWithJSONObject(object, 0, outError);
    if (!body) return nullptr;
  }
  // Called for its effect, not its result: the class is registered before a request of it starts.
  runtimeClass();
  EventHandler wrapped = [handler = std::move(handler)](QNWebRequest& request, int event,
                                                        const Value& eventObject, int flags) {
    if (event == kQNWebRequestEventWillStart) {
      platform::Dictionary fields;
      fields.emplace(Value("Content-Type"), Value("application/json"));
      // Set before the caller's handler sees the event, so that handler can still change the
      // headers.
      request.setRequestHeaders(Value(std::move(fields)));
    }
    handler(request, event, eventObject, flags);
  };
  return startedRequestOfClass<QNJSONRequest>("POST", std::move(body), url, std::move(wrapped));
}

std::shared_ptr<QNJSONRequest> QNJSONRequest::startedJSONRequestWithURL(const platform::URL& url,
                                                                        const Value& object,
                                                                        ResponseHandler handler,
                                                                        platform::Error* outError) {
  // Has to be checked here, because the lambda below is never empty and would pass the other
  // overload's check even around an empty handler.
  if (!handler) return nullptr;
  EventHandler events = [handler = std::move(handler)](QNWebRequest& request, int event,
                                                       const Value&, int flags) {
    if (event != kQNWebRequestEventFinished) return;
    // The cast holds because the overload called below creates the request as a QNJSONRequest.
    auto& json = static_cast<QNJSONRequest&>(request);
    auto error = std::make_shared<platform::Error>();
    Value parsed = json.responseJSONObjectWithError(error.get());
    // The parser gets an empty error to fill in, and an empty domain afterwards means it reported
    // nothing. A reply without a body therefore reaches the handler as nil with no error.
    if (error->domain().empty()) error.reset();
    // Success comes from the request's flags alone, so it can be true together with a parse error.
    handler(json, (flags & kQNWebRequestFlagSuccessful) != 0,
            (flags & kQNWebRequestFlagCancelled) != 0, parsed, error);
  };
  return startedJSONRequestWithURL(url, object, std::move(events), outError);
}

Value QNJSONRequest::responseJSONObjectWithError(platform::Error* outError) {
  const auto body = responseBodyData();
  if (!body) return Value();
  return QNJSONSerialization::JSONObjectWithData(*body, 0, outError);
}

Value QNJSONRequest::jsonDictionaryFromProperties(const PropertyNames& names,
                                                  platform::Object& object) {
  platform::Dictionary result;
  QNPropertyTools::enumerateProperties(object, names, true,
                                       [&result](platform::Object& walked, const std::string& name,
                                                 const platform::Property&, bool*) {
                                         Value value = platform::valueForKey(walked, name);
                                         // Properties without a value are left out altogether, not
                                         // entered as null.
                                         if (!value.isNone())
                                           result.emplace(Value(name), std::move(value));
                                       });
  return Value(std::move(result));
}

Value QNJSONRequest::matchDictionary(const Value& dictionary, const PropertyNames& names,
                                     platform::Object& object, Value* outUnused, platform::Error*) {
  platform::Dictionary result;
  // Starts with every entry and shrinks as properties take theirs. With a numeric age and a string
  // name, {age: "42", name: 7, x: 1} gives {age: 42, name: "7"} and leaves {x: 1}.
  Value unused = dictionary.isDictionary() ? dictionary : Value(platform::Dictionary{});
  QNPropertyTools::enumerateProperties(
      object, names, true,
      [&](platform::Object&, const std::string& name, const platform::Property& property, bool*) {
        const Value value = dictionary[Value(name)];
        if (value.isNone()) return;
        Value taken = convertedValue(property.attributeValue('T').value_or(""), value);
        // An entry that cannot be converted stays in the unused set, so the caller can tell it
        // from one that was taken.
        if (taken.isNone()) return;
        result.emplace(Value(name), std::move(taken));
        // Works on a copy that is wrapped anew, so the caller's dictionary keeps its entries.
        auto entries = unused.asDictionary();
        entries.erase(Value(name));
        unused = Value(std::move(entries));
      });
  if (outUnused) *outUnused = std::move(unused);
  return Value(std::move(result));
}
