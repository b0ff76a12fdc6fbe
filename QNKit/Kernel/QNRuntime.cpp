/*
 * Finds the subclasses of a class by scanning the runtime's class list, and forwards
 * associated-object calls to the receiver. The three setters differ only in the policy they pass;
 * a value stored by one of them is read back with the same key address.
 */
#include "QNKit/Kernel/QNRuntime.h"

#include <utility>

namespace QNRuntime {

std::optional<std::vector<std::shared_ptr<platform::Class>>> arrayOfSubClasses(
    const platform::Class& receiver) {
  std::vector<std::shared_ptr<platform::Class>> subclasses;
  for (const auto& cls : platform::Class::classList()) {
    // The pointer test keeps the receiver out whether or not isSubclassOf counts a class as its
    // own subclass.
    if (cls.get() != &receiver && cls->isSubclassOf(receiver)) subclasses.push_back(cls);
  }
  // A caller that gets a vector can therefore rely on at least one element.
  if (subclasses.empty()) return std::nullopt;
  return subclasses;
}

void setRetainedAssociatedObject(platform::Object& receiver, platform::Value object,
                                 const void* key) {
  receiver.setAssociatedObject(key, std::move(object), platform::AssociationPolicy::Retain);
}

void setAssignedAssociatedObject(platform::Object& receiver, platform::Value object,
                                 const void* key) {
  receiver.setAssociatedObject(key, std::move(object), platform::AssociationPolicy::Assign);
}

void setCopiedAssociatedObject(platform::Object& receiver, platform::Value object,
                               const void* key) {
  receiver.setAssociatedObject(key, std::move(object), platform::AssociationPolicy::Copy);
}

platform::Value getAssociatedObjectForKey(const platform::Object& receiver, const void* key) {
  return receiver.associatedObject(key);
}

// Takes no key, so it is not limited to one association; to drop a single one, set a nil value
// under its key.
void removeAssociatedObjects(platform::Object& receiver) { receiver.removeAssociatedObjects(); }

}  // namespace QNRuntime
