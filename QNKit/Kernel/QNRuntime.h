// Access to the object runtime from any object: associated objects under
// address keys, and the list of a class's subclasses.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace QNRuntime {

// Every registered class whose superclass chain contains |receiver| (not the
// receiver itself), in class-list order; nothing when there is none.
QN_KIT_EXPORT std::optional<std::vector<std::shared_ptr<platform::Class>>> arrayOfSubClasses(
    const platform::Class& receiver);

// Associates |object| with |receiver| under |key| (compared as an address):
// retained, not retained (an object reads as nil once it is gone), or as a
// copy. A nil object removes the association.
QN_KIT_EXPORT void setRetainedAssociatedObject(platform::Object& receiver, platform::Value object,
                                               const void* key);
QN_KIT_EXPORT void setAssignedAssociatedObject(platform::Object& receiver, platform::Value object,
                                               const void* key);
QN_KIT_EXPORT void setCopiedAssociatedObject(platform::Object& receiver, platform::Value object,
                                             const void* key);
QN_KIT_EXPORT platform::Value getAssociatedObjectForKey(const platform::Object& receiver,
                                                        const void* key);
QN_KIT_EXPORT void removeAssociatedObjects(platform::Object& receiver);

}  // namespace QNRuntime
