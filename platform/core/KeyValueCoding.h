// Key-value coding: reading and writing the declared properties of registered
// classes by name, and following key paths ("values.NavigatorEnabled") through
// objects and dictionaries.
//
// Lookup of a key on an object: the declared property of its class (or of a
// superclass), then the class's undefined-key answer; failing both, an error
// of kRuntimeErrorDomain / kRuntimeErrorUndefinedKey. A dictionary answers its
// entry for the key (nil when absent). Nil answers nil along a path. Nothing
// throws.
//
// Setting through a declared property announces the change to key-value
// observers (will/did change around the setter) unless the property announces
// its own changes. Dictionaries are values, so they cannot be set into.
#pragma once

#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

Value valueForKey(const Object& object, std::string_view key, Error* error = nullptr);
Value valueForKeyPath(const Object& object, std::string_view keyPath, Error* error = nullptr);

// The same for a value: an object answers as above, a dictionary its entries,
// nil answers nil; any other kind has no keys (kRuntimeErrorNotKeyValueCodingCompliant).
Value valueForKey(const Value& value, std::string_view key, Error* error = nullptr);
Value valueForKeyPath(const Value& value, std::string_view keyPath, Error* error = nullptr);

// False with an error for an undefined or read-only key, or when the path's
// last object cannot be reached (nil or not an object).
bool setValueForKey(Object& object, std::string_view key, const Value& value,
                    Error* error = nullptr);
bool setValueForKeyPath(Object& object, std::string_view keyPath, const Value& value,
                        Error* error = nullptr);

}  // namespace platform
