// Conversion between property-list values and nlohmann-json trees, shared by
// the JSON serialisation stand-in and the kit's built-in JSON reader/writer.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/core/Value.h"

namespace platform::json {

// Levels of nested arrays and objects a JSON text may have: the conversion
// below recurses once per level.
inline constexpr int kJSONMaxDepth = 512;

// Objects become dictionaries, numbers keep their integer or real kind.
// Nesting deeper than kJSONMaxDepth answers std::nullopt.
inline std::optional<Value> valueFromJSON(const nlohmann::json& node, int level = 0) {
  if (level > kJSONMaxDepth) return std::nullopt;
  switch (node.type()) {
    case nlohmann::json::value_t::null:
      return Value::null();
    case nlohmann::json::value_t::boolean:
      return Value(node.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return Value(node.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return Value(node.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return Value(node.get<double>());
    case nlohmann::json::value_t::string:
      return Value(node.get<std::string>());
    case nlohmann::json::value_t::array: {
      Array items;
      items.reserve(node.size());
      for (const auto& item : node) {
        auto converted = valueFromJSON(item, level + 1);
        if (!converted) return std::nullopt;
        items.push_back(std::move(*converted));
      }
      return Value(std::move(items));
    }
    case nlohmann::json::value_t::object: {
      Dictionary entries;
      for (const auto& [key, item] : node.items()) {
        auto converted = valueFromJSON(item, level + 1);
        if (!converted) return std::nullopt;
        entries[Value(key)] = std::move(*converted);
      }
      return Value(std::move(entries));
    }
    default:
      return Value();
  }
}

// std::nullopt for a value JSON cannot hold (a date, data, an object, a
// non-finite number, nil); problem then names it. Dictionary keys that are not
// strings are written as their description when keysAsDescriptions is set,
// otherwise they fail too.
inline std::optional<nlohmann::json> jsonFromValue(const Value& value, bool keysAsDescriptions,
                                                   std::string* problem) {
  auto fail = [&](std::string what) -> std::optional<nlohmann::json> {
    if (problem) *problem = std::move(what);
    return std::nullopt;
  };
  switch (value.kind()) {
    case Value::Kind::Null:
      return nlohmann::json(nullptr);
    case Value::Kind::Bool:
      return nlohmann::json(value.boolValue());
    case Value::Kind::Integer:
      return nlohmann::json(value.integerValue());
    case Value::Kind::Unsigned:
      return nlohmann::json(value.unsignedIntegerValue());
    case Value::Kind::Real: {
      const double d = value.doubleValue();
      if (!std::isfinite(d)) return fail("Invalid number value (NaN or infinity) in JSON write");
      return nlohmann::json(d);
    }
    case Value::Kind::String:
      return nlohmann::json(value.asString());
    case Value::Kind::Array: {
      nlohmann::json items = nlohmann::json::array();
      for (const Value& item : value.asArray()) {
        auto converted = jsonFromValue(item, keysAsDescriptions, problem);
        if (!converted) return std::nullopt;
        items.push_back(std::move(*converted));
      }
      return items;
    }
    case Value::Kind::Dictionary: {
      nlohmann::json entries = nlohmann::json::object();
      for (const auto& [key, item] : value.asDictionary()) {
        if (!key.isString() && !keysAsDescriptions)
          return fail("Invalid (non-string) key in JSON dictionary");
        auto converted = jsonFromValue(item, keysAsDescriptions, problem);
        if (!converted) return std::nullopt;
        entries[key.isString() ? key.asString() : key.description()] = std::move(*converted);
      }
      return entries;
    }
    default:
      return fail("Invalid type in JSON write (" + value.description() + ")");
  }
}

}  // namespace platform::json
