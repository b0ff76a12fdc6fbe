// A key path into a QNKVStore: the sequence of keys (values usable as
// dictionary keys) that leads from the store's root to a value. Immutable.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

class QN_KIT_EXPORT QNKVPath : public platform::Object {
 public:
  static constexpr std::size_t kMaxDepth = 63;

  // A path with a copy of the array's keys; nil (or no array) leaves it empty.
  static std::shared_ptr<QNKVPath> pathWithKeysInArray(const platform::Value& keys);
  static std::shared_ptr<QNKVPath> initWithKeysInArray(const platform::Value& keys);
  // A path of the listed keys up to the first nil; null when the first key is
  // nil (or there is none). More than 63 keys are logged ("QNKVPath exceeds
  // maximum depth") and answer null.
  static std::shared_ptr<QNKVPath> pathWithKeys(std::initializer_list<platform::Value> keys);
  static std::shared_ptr<QNKVPath> initWithKeys(std::initializer_list<platform::Value> keys);
  // The same for a list built at run time.
  static std::shared_ptr<QNKVPath> initWithKeys(std::span<const platform::Value> keys);

  // The last key; nil for an empty path.
  platform::Value lastComponent() const;
  const platform::Array& pathKeys() const { return keys_; }

  // "<QNKVPath:0x...> [keys=(...)]"
  std::string description() const override;
  std::string className() const override { return "QNKVPath"; }

  explicit QNKVPath(platform::Array keys) : keys_(std::move(keys)) {}

 private:
  const platform::Array keys_;
};
