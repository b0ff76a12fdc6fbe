// Extensions of mutable dictionaries: arrays kept under keys, and objects made
// on demand. Array membership is identity for objects; values of other kinds
// have no identity, so for them it is equality.
#pragma once

#include <functional>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"

namespace QNMutableDictionaryTools {

// Appends the object to the array under the key (made when there is none)
// unless the array already holds it. NO when it does, or when the key holds
// something other than an array (left untouched).
QN_KIT_EXPORT bool addObjectToArray(platform::Dictionary& self, const platform::Value& object,
                                    const platform::Value& key);
// Removes the first entry that is the object; an emptied array stays.
QN_KIT_EXPORT bool removeObjectFromArray(platform::Dictionary& self, const platform::Value& object,
                                         const platform::Value& key);
QN_KIT_EXPORT bool containsObjectInArray(const platform::Dictionary& self,
                                         const platform::Value& object, const platform::Value& key);
// The object under the key; when there is none, the generator's object (if
// it makes one) is stored under the key and answered.
QN_KIT_EXPORT platform::Value objectForKey(
    platform::Dictionary& self, const platform::Value& key,
    const std::function<platform::Value(const platform::Value& key)>& generator);

}  // namespace QNMutableDictionaryTools
