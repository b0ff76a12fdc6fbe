/*
 * Builds key paths from an array or from a nil-terminated list. Both list forms of initWithKeys
 * hand initWithFirst a pointer range, which it reads up to the first nil, while the array form
 * copies its keys without looking for nil or counting them, so kMaxDepth binds only the list
 * forms.
 */
#include "QNKit/Kernel/QNKVPath.h"

#include <cstdio>
#include <utility>

#include "platform/core/Log.h"

namespace {

// Collects the keys up to the terminating nil.
std::shared_ptr<QNKVPath> initWithFirst(const platform::Value* first, const platform::Value* end) {
  // The end is tested before anything is read through the pointer, because an empty span may hand
  // over null pointers.
  if (first == end || first->isNone()) return nullptr;
  platform::Array keys;
  for (const platform::Value* key = first; key != end && !key->isNone(); ++key) {
    // Tested before the push, so 63 keys pass, and a 64th non-nil key gives up the whole path
    // instead of cutting it short.
    if (keys.size() == QNKVPath::kMaxDepth) {
      platform::log("QNKVPath exceeds maximum depth");
      return nullptr;
    }
    keys.push_back(*key);
  }
  return std::make_shared<QNKVPath>(std::move(keys));
}

}  // namespace

std::shared_ptr<QNKVPath> QNKVPath::initWithKeysInArray(const platform::Value& keys) {
  return std::make_shared<QNKVPath>(keys.isArray() ? keys.asArray() : platform::Array());
}

std::shared_ptr<QNKVPath> QNKVPath::pathWithKeysInArray(const platform::Value& keys) {
  return initWithKeysInArray(keys);
}

std::shared_ptr<QNKVPath> QNKVPath::initWithKeys(std::initializer_list<platform::Value> keys) {
  return initWithFirst(keys.begin(), keys.end());
}

std::shared_ptr<QNKVPath> QNKVPath::initWithKeys(std::span<const platform::Value> keys) {
  return initWithFirst(keys.data(), keys.data() + keys.size());
}

std::shared_ptr<QNKVPath> QNKVPath::pathWithKeys(std::initializer_list<platform::Value> keys) {
  return initWithKeys(keys);
}

platform::Value QNKVPath::lastComponent() const {
  return keys_.empty() ? platform::Value() : keys_.back();
}

std::string QNKVPath::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return std::string("<QNKVPath:") + address + "> [keys=" + platform::Value(keys_).description() +
         "]";
}
