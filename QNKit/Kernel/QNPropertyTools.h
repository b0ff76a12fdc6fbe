// Walking the declared properties of an object's class (and of its
// superclasses), and clearing the copied and retained ones at teardown.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/core/Property.h"

// Called with (the walked object or class, the property's name, the property,
// a stop flag that ends the walk of the current class when set).
using QNPropertyCallback = std::function<void(platform::Object& object, const std::string& name,
                                              const platform::Property& property, bool* stop)>;
using QNPropertyNames = std::optional<std::set<std::string>>;

namespace QNPropertyTools {

// Walks the properties declared by the class of |object| (by |object| itself
// when it is a class), in declaration order, then, with |recursive|, those of
// each superclass. Only names in |names| are handed on, when names are given.
// The stop flag starts clear for each class.
QN_KIT_EXPORT void qn_enumerateProperties(const QNPropertyNames& names, platform::Object& object,
                                          const QNPropertyCallback& callback, bool recursive);

// The walk over the receiver's class, handing the receiver to the callback.
QN_KIT_EXPORT void enumerateProperties(platform::Object& receiver, const QNPropertyNames& names,
                                       bool recursive, const QNPropertyCallback& callback);
// The walk over the receiving class, handing the class to the callback.
QN_KIT_EXPORT void enumerateProperties(platform::Class& receiver, const QNPropertyNames& names,
                                       bool recursive, const QNPropertyCallback& callback);

// Sets to nil the backing variable (the property's "V" attribute) of every
// copied ("C") or retained ("&") property of the receiver's class (and, with
// |recursive|, of its superclasses) that holds a value. Weak and assigned
// properties are left alone.
QN_KIT_EXPORT void releaseAndNilAllPropertiesRecursive(platform::Object& receiver, bool recursive);

}  // namespace QNPropertyTools
