/*
 * Looks up device services described by prefixed parameters. resultFor sorts the parameters into a
 * matching dictionary, which goes to the service query, and a meeting dictionary, which
 * firstServiceMatching compares with the properties of each service found. The first service that
 * passes decides the answer, either by existing or by supplying a property value.
 */
#include "QNKit/RuleChecker/QNRuleCheckerIOKitFunction.h"

#include <string>
#include <string_view>

#include "QNKit/Kernel/QNServiceQuery.h"

using platform::Value;

std::shared_ptr<QNRuleCheckerIOKitFunction> QNRuleCheckerIOKitFunction::function() {
  return std::make_shared<QNRuleCheckerIOKitFunction>();
}

// The query narrows the candidates first, then the properties are compared in the order the
// services were returned. A failed query and an empty result both give null, and the status is not
// passed on.
std::shared_ptr<QNIOService> QNRuleCheckerIOKitFunction::firstServiceMatching(
    const Value& matching, const Value& meeting) {
  platform::DeviceStatus status = 0;
  std::optional<QNIOService::Services> services =
      QNServiceQuery::servicesMatchingDictionary(matching, &status);
  if (!services || services->empty()) return nullptr;
  // Without conditions the first candidate is taken and no properties are read.
  if (!meeting.isDictionary() || meeting.count() == 0) return services->front();
  for (const std::shared_ptr<QNIOService>& service : *services) {
    const Value properties = service->properties();
    bool accepted = true;
    for (const auto& [key, wanted] : meeting.asDictionary()) {
      // A property has to be present as well as equal, and one miss rejects the service.
      if (!properties.contains(key) || !(properties[key] == wanted)) {
        accepted = false;
        break;
      }
    }
    if (accepted) return service;
  }
  return nullptr;
}

QNRuleCheckerIOKitFunction::QNRuleCheckerIOKitFunction()
    : QNRuleCheckerFunction("iokit", std::nullopt, nullptr) {}

Value QNRuleCheckerIOKitFunction::resultFor(const Value& argument, bool returnString) {
  (void)returnString;
  if (!argument.isDictionary() || !argument.contains(Value("do"))) return Value();
  Value matching, meeting;
  for (const auto& [key, value] : argument.asDictionary()) {
    if (!key.isString()) continue;
    const std::string_view name = key.asString();
    static constexpr std::string_view kPrefixes[] = {"matchStr", "matchInt", "meetStr", "meetInt"};
    for (std::string_view prefix : kPrefixes) {
      if (!name.starts_with(prefix)) continue;
      Value& target = prefix.starts_with("match") ? matching : meeting;
      // "matchIntPort" with the text "12" becomes the entry "Port" with the number 12, while
      // "matchStrPort" keeps the value as given. The conversion matters because the later
      // comparison is between values, where a text is not meant to stand for a number.
      const Value entry = prefix.ends_with("Int") ? Value(value.integerValue()) : value;
      target.set(Value(name.substr(prefix.size())), entry);
      break;
    }
  }
  // With no match parameters the query receives an empty dictionary rather than nil.
  if (!matching) matching = Value(platform::Dictionary());
  const Value what = argument["do"];
  if (what == Value("exists")) return Value(firstServiceMatching(matching, meeting) != nullptr);
  if (what == Value("propertyValue")) {
    std::shared_ptr<QNIOService> service = firstServiceMatching(matching, meeting);
    const Value property = argument["propertyName"];
    // Gives nil both when no service passes and when the property name is missing or not a text.
    if (!service || !property.isString()) return Value();
    return service->valueForProperty(property.asString());
  }
  return Value();
}
