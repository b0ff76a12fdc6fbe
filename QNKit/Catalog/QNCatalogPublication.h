// Publishing a derived field of a catalog object (an item's status, the
// catalog's state): the value is worked out under the object's monitor, and
// a change is announced with the monitor let go, since observers take their
// own locks (the catalog's before an item's or a repository's).
#pragma once

#include <mutex>
#include <optional>
#include <string_view>

#include "platform/core/KeyValueObserving.h"
#include "platform/core/Object.h"

// Stores what `computeLocked` gives (called with `object`'s monitor held)
// into `field`, which that monitor guards, announcing the change of `key`.
// Nothing happens when it gives nothing or the value held; otherwise it is
// worked out once more inside the announcement, since another thread may
// have moved the fields meanwhile. The value stored, or nothing.
template <typename T, typename ComputeLocked>
std::optional<T> QNCatalogPublishDerivedValue(const platform::Object& object, std::string_view key,
                                              T& field, const ComputeLocked& computeLocked) {
  using Lock = std::lock_guard<std::recursive_mutex>;
  {
    Lock lock(object.monitor());
    const std::optional<T> value = computeLocked();
    if (!value || *value == field) return std::nullopt;
  }
  // Declared first, the scope announces after the monitor is let go.
  platform::KeyValueChangeScope scope(object, key);
  Lock lock(object.monitor());
  const std::optional<T> value = computeLocked();
  if (value) field = *value;
  return value;
}
