// Internal to platform_storage: the bridge between platform::Value and
// libplist nodes, with the checks every untrusted input passes first.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/storage/PropertyList.h"

namespace platform::plistbridge {

struct NodeDeleter {
  void operator()(void* node) const {
    if (node) plist_free(node);
  }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Checks depth and expansion (see PropertyList.h), then parses.
Node parse(std::span<const std::uint8_t> bytes, PropertyListFormat* format, Error* error);
std::optional<Data> serialize(plist_t node, PropertyListFormat format, Error* error);

// Scalars and property-list containers. fromValue fails on values that are no
// property list; toValue fails on UIDs and on nesting beyond the limit.
Node fromValue(const Value& value, Error* error);
std::optional<Value> toValue(plist_t node, Error* error);

// A node for an integer value, signed or unsigned (see PropertyList.h).
Node newInteger(const Value& value);
// The value of an integer node: signed, or unsigned above the signed range.
Value integerValue(plist_t node);

Node newDate(Date date, Error* error);
Date dateValue(plist_t node);

}  // namespace platform::plistbridge
