// The attribute dictionary a service query keeps for each tracked service: a
// mutable dictionary shared by reference, so that the query, its delegate and
// error reports all see the same one, and the delegate can keep its own
// per-service state in it. It belongs to the query's thread and takes no lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

class QN_KIT_EXPORT QNServiceAttributes : public platform::Object {
 public:
  static std::shared_ptr<QNServiceAttributes> dictionary();

  platform::Value objectForKey(std::string_view key) const;
  template <typename T>
  std::shared_ptr<T> objectForKey(std::string_view key) const {
    return objectForKey(key).asObject<T>();
  }
  // A nil value removes the key.
  void setObject(platform::Value value, std::string_view key);
  void removeObjectForKey(std::string_view key);
  std::size_t count() const { return entries_.size(); }
  // The entries as they are now.
  const platform::Dictionary& entries() const { return entries_; }

  std::string description() const override;

 private:
  platform::Dictionary entries_;
};
