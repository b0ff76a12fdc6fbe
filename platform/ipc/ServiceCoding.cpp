/*
 * Turns values into a form the keyed archiver can store, and back again. On the way out, arrays
 * and dictionaries are walked and their geometry values, ranges, process serial numbers and errors
 * are replaced by coded wrapper objects, which encode themselves as strings, integers and arrays.
 * On the way in, decoders registered by class name rebuild the wrappers, and a second walk swaps
 * error and value wrappers for what they hold. The decoders must be registered before such an
 * archive is read. An error's user info takes the same route, so errors can nest.
 */
#include "platform/ipc/ServiceCoding.h"

#include <mutex>

#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"

namespace platform {
namespace {

// Encoders and decoders share these keys; changing one makes archives written under the old key
// unreadable here.
constexpr const char* kDomainKey = "NSDomain";
constexpr const char* kCodeKey = "NSCode";
constexpr const char* kUserInfoKey = "NSUserInfo";
constexpr const char* kRelativeKey = "NS.relative";
constexpr const char* kKindKey = "kind";
constexpr const char* kNumbersKey = "numbers";

// These kinds must match the cases in CodedBoxedValue::encodeWithCoder and the names in
// decodeBoxed. A kind added here alone would be written with an empty name, which decodes to
// nothing.
bool isBoxed(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Point:
    case Value::Kind::Size:
    case Value::Kind::Rect:
    case Value::Kind::Range:
    case Value::Kind::ProcessSerialNumber:
      return true;
    default:
      return false;
  }
}

// Leaves (everything but arrays and dictionaries) replaced by `transform`.
Value mapLeaves(const Value& value, const std::function<Value(const Value&)>& transform) {
  if (value.isArray()) {
    Array out;
    for (const Value& item : value.asArray()) {
      Value mapped = mapLeaves(item, transform);
      // An empty result removes the element: if the transform empties the second of three items,
      // the array comes back with two and the third moves up. In a dictionary the key goes too.
      if (mapped) out.push_back(std::move(mapped));
    }
    return Value(std::move(out));
  }
  if (value.isDictionary()) {
    Dictionary out;
    for (const auto& [k, v] : value.asDictionary()) {
      Value mapped = mapLeaves(v, transform);
      if (mapped) out.emplace(k, std::move(mapped));
    }
    return Value(std::move(out));
  }
  return transform(value);
}

std::shared_ptr<Object> decodeBoxed(KeyedUnarchiver& coder) {
  const std::string kind = coder.decodeObjectOfClass(kKindKey, "NSString").asString();
  Value numbers = coder.decodeObjectOfClass(kNumbersKey, "NSArray");
  auto n = [&](std::size_t i) { return numbers.at(i).doubleValue(); };
  auto u = [&](std::size_t i) { return numbers.at(i).unsignedIntegerValue(); };
  // Each kind is accepted with its exact count alone, so no index passes the end of the array.
  // "rect" with 1, 2, 30, 40 gives origin (1, 2) and size 30 by 40; "rect" with three numbers, or
  // an unknown kind, leaves `v` empty and the decoding returns null.
  const std::size_t count = numbers.count();
  Value v;
  if (kind == "point" && count == 2) v = Value(Point{n(0), n(1)});
  if (kind == "size" && count == 2) v = Value(Size{n(0), n(1)});
  if (kind == "rect" && count == 4) v = Value(Rect{{n(0), n(1)}, {n(2), n(3)}});
  if (kind == "range" && count == 2) v = Value(Range{u(0), u(1)});
  if (kind == "psn" && count == 2) {
    v = Value(
        ProcessSerialNumber{static_cast<std::uint32_t>(u(0)), static_cast<std::uint32_t>(u(1))});
  }
  if (!v) return nullptr;
  return std::make_shared<CodedBoxedValue>(std::move(v));
}

// Objects that are neither errors nor codable become an empty value, which makes mapLeaves drop
// them. Errors are let through here because archivableServiceValue wraps them afterwards.
Value keepTravellingObjects(const std::shared_ptr<Object>& object) {
  if (std::dynamic_pointer_cast<Error>(object) || dynamic_cast<const Coding*>(object.get()))
    return Value(object);
  return Value();
}

}  // namespace

CodedError::CodedError(const Error& error)
    : error_(Error::create(error.domain(), error.code(), error.userInfo())) {}

void CodedError::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject(Value(error_->domain()), kDomainKey);
  coder.encodeInt64(error_->code(), kCodeKey);
  // Objects that cannot be archived are dropped first, then the rest is wrapped. An error inside
  // the user info becomes a CodedError, whose own encoding repeats this one level down.
  coder.encodeObject(
      archivableServiceValue(mapObjectsInValue(error_->userInfo(), keepTravellingObjects)),
      kUserInfoKey);
}

void CodedURL::encodeWithCoder(KeyedArchiver& coder) const {
  // The absolute string is written without a base, so the URL can be decoded from this one text.
  coder.encodeObject(Value(url_.absoluteString()), kRelativeKey);
}

void CodedBoxedValue::encodeWithCoder(KeyedArchiver& coder) const {
  std::string kind;
  Array numbers;
  // The order of the numbers is the order in which decodeBoxed reads them: origin before size,
  // location before length, high part before low. Change both together.
  switch (value_.kind()) {
    case Value::Kind::Point:
      kind = "point", numbers = {value_.asPoint().x, value_.asPoint().y};
      break;
    case Value::Kind::Size:
      kind = "size", numbers = {value_.asSize().width, value_.asSize().height};
      break;
    case Value::Kind::Rect: {
      Rect r = value_.asRect();
      kind = "rect", numbers = {r.origin.x, r.origin.y, r.size.width, r.size.height};
      break;
    }
    case Value::Kind::Range:
      kind = "range", numbers = {value_.asRange().location, value_.asRange().length};
      break;
    case Value::Kind::ProcessSerialNumber:
      kind = "psn", numbers = {value_.asProcessSerialNumber().highLongOfPSN,
                               value_.asProcessSerialNumber().lowLongOfPSN};
      break;
    default:
      break;
  }
  coder.encodeObject(Value(kind), kKindKey);
  coder.encodeObject(Value(std::move(numbers)), kNumbersKey);
}

void registerServiceCodingClasses() {
  static std::once_flag once;
  // Repeated or simultaneous calls register the classes once, and a caller that arrives during the
  // registration waits until it is done.
  std::call_once(once, [] {
    ArchiveClassRegistry::registerClass(
        "NSError", "", [](KeyedUnarchiver& coder) -> std::shared_ptr<Object> {
          Value domain = coder.decodeObjectOfClass(kDomainKey, "NSString");
          std::int64_t code = coder.decodeInt64(kCodeKey);
          Value info =
              coder.decodeObjectOfClasses(kUserInfoKey, {"NSDictionary", "NSError", "NSValue"});
          // Missing user info is accepted, but user info of another type, or a domain that is not
          // a string, makes the whole error fail to decode.
          if (!domain.isString() || (info && !info.isDictionary())) return nullptr;
          // The user info is unwrapped here, so nested errors and boxed values are back in their
          // plain form before the outer error is built.
          return std::make_shared<CodedError>(
              Error(domain.asString(), code, unarchivedServiceValue(info)));
        });
    ArchiveClassRegistry::registerClass(
        "NSURL", "", [](KeyedUnarchiver& coder) -> std::shared_ptr<Object> {
          Value text = coder.decodeObjectOfClass(kRelativeKey, "NSString");
          auto url = text.isString() ? URL::fromString(text.asString()) : std::nullopt;
          // Missing text and text that does not parse as a URL both end here.
          if (!url) return nullptr;
          return std::make_shared<CodedURL>(std::move(*url));
        });
    ArchiveClassRegistry::registerClass("NSValue", "", decodeBoxed);
  });
}

Value mapObjectsInValue(const Value& value,
                        const std::function<Value(const std::shared_ptr<Object>&)>& transform) {
  // Leaves that are not objects pass through unchanged; an empty value from `transform` removes
  // the object from its container.
  return mapLeaves(value, [&](const Value& leaf) {
    return leaf.isObject() ? transform(leaf.asObject()) : leaf;
  });
}

Value archivableServiceValue(const Value& value) {
  return mapLeaves(value, [](const Value& leaf) {
    if (isBoxed(leaf)) return Value(std::make_shared<CodedBoxedValue>(leaf));
    if (auto error = leaf.asObject<Error>()) return Value(std::make_shared<CodedError>(*error));
    return leaf;
  });
}

Value unarchivedServiceValue(const Value& value) {
  // The reverse of archivableServiceValue: a range {3, 5} that travelled as "range" with 3 and 5
  // comes out as a plain range again. Other objects, a CodedURL among them, stay as they were
  // decoded.
  return mapLeaves(value, [](const Value& leaf) {
    if (auto coded = leaf.asObject<CodedError>()) return Value(coded->error());
    if (auto boxed = leaf.asObject<CodedBoxedValue>()) return boxed->value();
    return leaf;
  });
}

}  // namespace platform
