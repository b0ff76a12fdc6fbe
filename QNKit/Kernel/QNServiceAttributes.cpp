/*
 * Stores values under string keys in a platform::Dictionary, wrapping the key in a Value for each
 * lookup, store and removal. Since setObject turns a nil value into a removal, a nil result from
 * objectForKey means the key is absent.
 */
#include "QNKit/Kernel/QNServiceAttributes.h"

#include <utility>

using platform::Value;

std::shared_ptr<QNServiceAttributes> QNServiceAttributes::dictionary() {
  return std::make_shared<QNServiceAttributes>();
}

Value QNServiceAttributes::objectForKey(std::string_view key) const {
  auto it = entries_.find(Value(key));
  return it == entries_.end() ? Value() : it->second;
}

void QNServiceAttributes::setObject(Value value, std::string_view key) {
  if (!value) {
    removeObjectForKey(key);
    return;
  }
  entries_[Value(key)] = std::move(value);
}

void QNServiceAttributes::removeObjectForKey(std::string_view key) { entries_.erase(Value(key)); }

std::string QNServiceAttributes::description() const { return Value(entries_).description(); }
