/*
 * Decides whether a registry entry fits a matching dictionary, and builds the simple dictionaries
 * for class, identifier and name. matches() checks the provider class first, then walks the keys
 * and sends the special ones to their own checks; the first condition that fails ends the match,
 * so the keys combine as a logical and.
 */
#include "platform/host/DeviceMatching.h"

#include <algorithm>

namespace platform {
namespace {

bool hasClass(const DeviceMatchSubject& subject, const std::string& className) {
  return std::find(subject.classChain.begin(), subject.classChain.end(), className) !=
         subject.classChain.end();
}

// A subset test: the entry may have further properties, and an empty dictionary holds for an entry
// that has a property dictionary at all.
bool propertiesHold(const Value& wanted, const DeviceMatchSubject& subject) {
  if (!wanted.isDictionary() || !subject.properties) return false;
  for (const auto& [key, value] : wanted.asDictionary()) {
    auto it = subject.properties->find(key);
    if (it == subject.properties->end() || !(it->second == value)) return false;
  }
  return true;
}

bool nameMatches(const Value& names, const DeviceMatchSubject& subject) {
  if (names.isString()) return names.asString() == subject.name;
  if (!names.isArray()) return false;
  return std::any_of(names.asArray().begin(), names.asArray().end(), [&](const Value& name) {
    return name.isString() && name.asString() == subject.name;
  });
}

bool propertyMatch(const Value& match, const DeviceMatchSubject& subject) {
  if (match.isDictionary()) return propertiesHold(match, subject);
  if (!match.isArray()) return false;
  // An empty array matches nothing, because std::any_of is false on an empty range.
  return std::any_of(match.asArray().begin(), match.asArray().end(),
                     [&](const Value& one) { return propertiesHold(one, subject); });
}

}  // namespace

Value DeviceMatching::serviceMatching(std::string_view className) {
  if (className.empty()) return Value();
  return Value::dictionary({{Value(kProviderClassKey), Value(className)}});
}

Value DeviceMatching::registryEntryIDMatching(RegistryEntryID entryID) {
  return Value::dictionary({{Value(kRegistryEntryIDKey), Value(entryID)}});
}

Value DeviceMatching::nameMatching(std::string_view name) {
  if (name.empty()) return Value();
  return Value::dictionary({{Value(kNameMatchKey), Value(name)}});
}

bool DeviceMatching::matches(const Value& matching, const DeviceMatchSubject& subject) {
  if (!matching.isDictionary()) return false;
  const Dictionary& dict = matching.asDictionary();
  // A missing key reads as nil and falls back to IOService, so an entry whose class chain does not
  // pass IOService fails here.
  Value providerClass = matching[Value(kProviderClassKey)];
  if (providerClass) {
    if (!providerClass.isString() || !hasClass(subject, providerClass.asString())) return false;
  } else if (!hasClass(subject, "IOService")) {
    return false;
  }
  // A key that is not special is tested as a one-pair dictionary: {"VendorID": 1452} fits an entry
  // whose VendorID property equals 1452.
  for (const auto& [key, value] : dict) {
    if (!key.isString()) return false;
    const std::string& name = key.asString();
    if (name == kProviderClassKey) continue;
    if (name == kRegistryEntryIDKey) {
      if (!value.isNumber() || value.unsignedIntegerValue() != subject.entryID) return false;
    } else if (name == kNameMatchKey) {
      if (!nameMatches(value, subject)) return false;
    } else if (name == kPropertyMatchKey) {
      if (!propertyMatch(value, subject)) return false;
    } else if (!propertiesHold(Value::dictionary({{key, value}}), subject)) {
      return false;
    }
  }
  return true;
}

}  // namespace platform
