#include "platform/core/Object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <typeinfo>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace platform {

struct Object::SideStorage {
  struct Association {
    Value strong;                // retained and copied values
    std::weak_ptr<Object> weak;  // assigned objects
    bool isWeak = false;
  };

  std::mutex mutex;
  std::recursive_mutex monitor;
  std::map<const void*, Association> associations;
  std::vector<std::pair<DeallocToken, std::function<void(Object*)>>> deallocCallbacks;
  DeallocToken nextToken = 1;
};

Object::SideStorage& Object::side() const {
  SideStorage* existing = side_.load(std::memory_order_acquire);
  if (existing) return *existing;
  auto* fresh = new SideStorage;
  if (side_.compare_exchange_strong(existing, fresh, std::memory_order_acq_rel)) return *fresh;
  delete fresh;  // another thread won the race
  return *existing;
}

Object::~Object() {
  SideStorage* side = side_.load(std::memory_order_acquire);
  if (!side) return;
  // Callbacks may add or remove callbacks or associations; run them without the lock.
  for (;;) {
    std::vector<std::pair<DeallocToken, std::function<void(Object*)>>> callbacks;
    {
      std::lock_guard<std::mutex> lock(side->mutex);
      callbacks.swap(side->deallocCallbacks);
    }
    if (callbacks.empty()) break;
    for (auto& entry : callbacks) entry.second(this);
  }
  removeAssociatedObjects();
  delete side;
  side_.store(nullptr, std::memory_order_release);
}

std::string demangledClassName(const char* mangled) {
  int status = 0;
  char* raw = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && raw) ? raw : mangled;
  std::free(raw);
  // Drop the namespaces of the outermost name, not of template arguments.
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '<' || c == '(') ++depth;
    if (c == '>' || c == ')') --depth;
    if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') start = i + 2;
  }
  return name.substr(start);
}

std::string Object::className() const { return demangledClassName(typeid(*this).name()); }

std::string Object::description() const {
  return fmt::format("<{}: {}>", className(), static_cast<const void*>(this));
}

void Object::setAssociatedObject(const void* key, Value value, AssociationPolicy policy) {
  SideStorage::Association association;
  if (value.isObject() && policy == AssociationPolicy::Assign) {
    association.weak = value.asObject();
    association.isWeak = true;
  } else if (value.isObject() && policy == AssociationPolicy::Copy) {
    std::shared_ptr<Object> copied = value.asObject()->copy();
    association.strong = copied ? Value(std::move(copied)) : std::move(value);
  } else {
    association.strong = std::move(value);
  }
  SideStorage& s = side();
  SideStorage::Association previous;  // released after the lock
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.associations.find(key);
  if (it != s.associations.end()) previous = std::move(it->second);
  if (!association.isWeak && association.strong.isNone()) {
    if (it != s.associations.end()) s.associations.erase(it);
    return;
  }
  s.associations[key] = std::move(association);
}

Value Object::associatedObject(const void* key) const {
  SideStorage* s = side_.load(std::memory_order_acquire);
  if (!s) return {};
  std::lock_guard<std::mutex> lock(s->mutex);
  auto it = s->associations.find(key);
  if (it == s->associations.end()) return {};
  if (it->second.isWeak) return Value(it->second.weak.lock());
  return it->second.strong;
}

void Object::removeAssociatedObjects() {
  SideStorage* s = side_.load(std::memory_order_acquire);
  if (!s) return;
  std::map<const void*, SideStorage::Association> released;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    released.swap(s->associations);
  }
  // Released here, outside the lock: their destruction may come back to us.
}

Object::DeallocToken Object::addDeallocCallback(std::function<void(Object*)> callback) {
  SideStorage& s = side();
  std::lock_guard<std::mutex> lock(s.mutex);
  const DeallocToken token = s.nextToken++;
  s.deallocCallbacks.emplace_back(token, std::move(callback));
  return token;
}

void Object::removeDeallocCallback(DeallocToken token) {
  SideStorage* s = side_.load(std::memory_order_acquire);
  if (!s) return;
  std::function<void(Object*)> removed;  // destroyed after the lock
  std::lock_guard<std::mutex> lock(s->mutex);
  for (auto it = s->deallocCallbacks.begin(); it != s->deallocCallbacks.end(); ++it) {
    if (it->first == token) {
      removed = std::move(it->second);
      s->deallocCallbacks.erase(it);
      return;
    }
  }
}

std::recursive_mutex& Object::monitor() const { return side().monitor; }

}  // namespace platform
