/*
 * Walks a class and, on request, its superclasses, either handing properties to a callback or
 * clearing an object's copied and retained variables. Both enumerateProperties overloads end in
 * qn_enumerateProperties, which picks the starting class from the receiver's dynamic type. The
 * clearing walk writes the backing variables directly instead of going through key-value coding.
 */
#include "QNKit/Kernel/QNPropertyTools.h"

#include <memory>

namespace QNPropertyTools {

void qn_enumerateProperties(const QNPropertyNames& names, platform::Object& object,
                            const QNPropertyCallback& callback, bool recursive) {
  if (!callback) return;
  auto* asClass = dynamic_cast<platform::Class*>(&object);
  std::shared_ptr<platform::Class> cls =
      asClass ? std::static_pointer_cast<platform::Class>(asClass->shared_from_this())
              : platform::Class::of(object);
  for (; cls; cls = recursive ? cls->superclass() : nullptr) {
    // If B derives from A and both declare x and y, a stop at x in B skips B's y, but a recursive
    // walk still visits A's x.
    bool stop = false;
    for (const platform::Property& property : cls->declaredProperties()) {
      const std::string& name = property.name();
      // Absent names let every named property through, while a set that is present but empty lets
      // none through.
      if (name.empty() || (names && names->count(name) == 0)) continue;
      callback(object, name, property, &stop);
      if (stop) break;
    }
  }
}

void enumerateProperties(platform::Object& receiver, const QNPropertyNames& names, bool recursive,
                         const QNPropertyCallback& callback) {
  qn_enumerateProperties(names, receiver, callback, recursive);
}

void enumerateProperties(platform::Class& receiver, const QNPropertyNames& names, bool recursive,
                         const QNPropertyCallback& callback) {
  qn_enumerateProperties(names, receiver, callback, recursive);
}

void releaseAndNilAllPropertiesRecursive(platform::Object& receiver, bool recursive) {
  std::shared_ptr<platform::Class> receiverClass = platform::Class::of(receiver);
  for (auto cls = receiverClass; cls; cls = recursive ? cls->superclass() : nullptr) {
    for (const platform::Property& property : cls->declaredProperties()) {
      if (!property.isCopy() && !property.isRetain()) continue;
      const platform::InstanceVariable* variable =
          receiverClass->instanceVariable(property.backingName());
      if (!variable) continue;
      if (!variable->get(receiver).isNone()) variable->set(receiver, platform::Value());
    }
  }
}

}  // namespace QNPropertyTools
