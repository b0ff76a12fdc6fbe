// The base object of everything the system observes or extends. Objects are
// held by std::shared_ptr; "not retained" references are std::weak_ptr.
//
// Each object can carry associated values (keyed by the address of a constant)
// and deallocation callbacks. Both live in side storage that is allocated on
// first use, so an object that uses neither costs one pointer beyond
// enable_shared_from_this and its vtable.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/Value.h"

namespace platform {

enum class AssociationPolicy {
  Assign,  // not retained: an object is held weakly and reads as nil once it is gone
  Retain,  // held strongly
  Copy,    // an object is stored as its copy() (held strongly when it cannot copy)
};

class Object : public std::enable_shared_from_this<Object> {
 public:
  using DeallocToken = std::uint64_t;

  Object() = default;
  virtual ~Object();

  // The dynamic type's name without namespaces, e.g. "Timer".
  virtual std::string className() const;
  // "<ClassName: 0x7f...>" unless a class says more.
  virtual std::string description() const;
  // A copy for the Copy policy and for copied values; null when the object
  // cannot be copied (the default).
  virtual std::shared_ptr<Object> copy() const { return nullptr; }

  // A nil value removes the association.
  void setAssociatedObject(const void* key, Value value, AssociationPolicy policy);
  Value associatedObject(const void* key) const;
  void removeAssociatedObjects();

  // Callbacks run when the object is destroyed, in registration order, while
  // its address is still valid (its subclass parts are already gone), and
  // before its associated values are released. They must not extend its life.
  DeallocToken addDeallocCallback(std::function<void(Object*)> callback);
  void removeDeallocCallback(DeallocToken token);

  // A recursive lock owned by the object, for callers that synchronise on it.
  std::recursive_mutex& monitor() const;

 protected:
  // A copy is a new object: identity, associations and callbacks stay behind.
  Object(const Object&) noexcept : Object() {}
  Object& operator=(const Object&) noexcept { return *this; }

 private:
  struct SideStorage;
  SideStorage& side() const;

  mutable std::atomic<SideStorage*> side_{nullptr};
};

// Demangles a type name from typeid(...).name() and drops its namespaces.
std::string demangledClassName(const char* mangled);

}  // namespace platform
