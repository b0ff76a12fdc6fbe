/*
 * Reads and writes properties by name through an object's registered Class, and follows dotted key
 * paths. The getters go through lookUp, which reports success apart from the value it writes, so a
 * nil met along a path is not mistaken for a failure. The setters walk all but the last key the
 * same way and hand that last key to setValueForKey, which announces the change around the setter
 * where the property asks for it.
 */
#include "platform/core/KeyValueCoding.h"

#include <string>

#include <fmt/format.h>

#include "platform/core/Class.h"
#include "platform/core/KeyValueObserving.h"

namespace platform {
namespace {

void fail(Error* error, RuntimeErrorCode code, std::string description) {
  if (!error) return;
  *error =
      Error(std::string(kRuntimeErrorDomain), code,
            Value::dictionary({{Value(kLocalizedDescriptionKey), Value(std::move(description))}}));
}

void failUndefined(Error* error, const Object& object, std::string_view key) {
  fail(error, kRuntimeErrorUndefinedKey,
       fmt::format("{} has no value for the key \"{}\"", object.className(), key));
}

// Splits "a.b.c" into "a.b" and "c".
std::pair<std::string_view, std::string_view> lastKey(std::string_view keyPath) {
  const std::size_t dot = keyPath.rfind('.');
  // A path of one key gives an empty first half, which setValueForKeyPath takes to mean the start
  // object itself.
  if (dot == std::string_view::npos) return {{}, keyPath};
  return {keyPath.substr(0, dot), keyPath.substr(dot + 1)};
}

bool lookUp(const Object& object, std::string_view key, Value* out, Error* error);

bool lookUp(const Value& value, std::string_view key, Value* out, Error* error) {
  if (value.isObject()) return lookUp(*value.asObject(), key, out, error);
  if (value.isDictionary()) {
    *out = value[Value(key)];
    return true;
  }
  // Succeeding here lets a nil in the middle of a path make the whole path nil: with "a.b" where a
  // is nil, looking up b still answers true.
  if (value.isNone()) {
    *out = Value();
    return true;
  }
  fail(error, kRuntimeErrorNotKeyValueCodingCompliant,
       fmt::format("a value of this kind has no value for the key \"{}\"", key));
  return false;
}

bool lookUp(const Object& object, std::string_view key, Value* out, Error* error) {
  std::shared_ptr<Class> cls = Class::of(object);
  if (cls) {
    // A property without a getter falls through to the class's undefined-key answer.
    if (const Property* property = cls->property(key); property && property->getter()) {
      *out = property->getter()(object);
      return true;
    }
    if (std::optional<Value> answer = cls->valueForUndefinedKey(object, key)) {
      *out = std::move(*answer);
      return true;
    }
  }
  failUndefined(error, object, key);
  return false;
}

// Follows the path's keys from |start|; stops at the first failure.
template <typename Start>
bool lookUpPath(const Start& start, std::string_view keyPath, Value* out, Error* error) {
  // For "a.b" the dot is at 1, so "a" is looked up first; the loop then cuts the path to "b",
  // finds no further dot, looks "b" up and ends.
  std::size_t dot = keyPath.find('.');
  if (!lookUp(start, keyPath.substr(0, dot), out, error)) return false;
  while (dot != std::string_view::npos) {
    keyPath = keyPath.substr(dot + 1);
    dot = keyPath.find('.');
    // A separate result is needed because *out is the value being read from; overwriting it during
    // the lookup could release the object or dictionary in use.
    Value next;
    if (!lookUp(*out, keyPath.substr(0, dot), &next, error)) return false;
    *out = std::move(next);
  }
  return true;
}

}  // namespace

Value valueForKey(const Object& object, std::string_view key, Error* error) {
  Value result;
  return lookUp(object, key, &result, error) ? result : Value();
}

Value valueForKey(const Value& value, std::string_view key, Error* error) {
  Value result;
  return lookUp(value, key, &result, error) ? result : Value();
}

Value valueForKeyPath(const Object& object, std::string_view keyPath, Error* error) {
  Value result;
  // When a later key fails, result still holds the value of an earlier key, so it is dropped in
  // favour of an empty Value.
  return lookUpPath(object, keyPath, &result, error) ? result : Value();
}

Value valueForKeyPath(const Value& value, std::string_view keyPath, Error* error) {
  Value result;
  return lookUpPath(value, keyPath, &result, error) ? result : Value();
}

bool setValueForKey(Object& object, std::string_view key, const Value& value, Error* error) {
  std::shared_ptr<Class> cls = Class::of(object);
  const Property* property = cls ? cls->property(key) : nullptr;
  if (property) {
    if (property->isReadOnly()) {
      fail(error, kRuntimeErrorReadOnlyKey,
           fmt::format("{} cannot set the read-only key \"{}\"", object.className(), key));
      return false;
    }
    // Such a property makes its own announcement, so a scope here would tell observers twice.
    if (!property->notifiesObserversAutomatically()) {
      property->setter()(object, value);
      return true;
    }
    // Observers' old values are read here, before the setter; the scope's destructor sends the did
    // on return.
    KeyValueChangeScope announce(object, key);
    property->setter()(object, value);
    return true;
  }
  if (cls && cls->setValueForUndefinedKey(object, key, value)) return true;
  failUndefined(error, object, key);
  return false;
}

bool setValueForKeyPath(Object& object, std::string_view keyPath, const Value& value,
                        Error* error) {
  auto [path, key] = lastKey(keyPath);
  if (path.empty()) return setValueForKey(object, key, value, error);
  Value target;
  if (!lookUpPath(object, path, &target, error)) return false;
  // A nil along the path counts as success in lookUpPath, so it is turned away here.
  if (!target.isObject()) {
    fail(error, kRuntimeErrorNotKeyValueCodingCompliant,
         fmt::format("the key path \"{}\" does not lead to an object", path));
    return false;
  }
  return setValueForKey(*target.asObject(), key, value, error);
}

}  // namespace platform
