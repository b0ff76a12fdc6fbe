// Archiving an object's declared properties by name: each property's value is
// stored in the keyed archive under the property's name.
#pragma once

#include "QNKit/Kernel/QNPropertyTools.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"

namespace QNPropertyKeying {

// The property-list classes (strings, numbers, data, dates, arrays,
// dictionaries, null), the default allow-list of decodeAndSetProperties.
QN_KIT_EXPORT const platform::ClassNameSet& propertyListClasses();

// Encodes the value of each declared property of |object| (all of its class
// chain; only those in |names| when names are given) that is not nil, read by
// key-value coding, under the property's name.
QN_KIT_EXPORT void encodeProperties(platform::KeyedArchiver& coder, const QNPropertyNames& names,
                                    const platform::Object& object);

// Decodes the value stored under each property's name, admitting only
// |allowedClasses|, and sets it by key-value coding. A missing value (nil) is
// set only with |setNilValues|. A property that cannot be set keeps its value.
QN_KIT_EXPORT void decodeAndSetProperties(
    platform::KeyedUnarchiver& coder, const QNPropertyNames& names, platform::Object& object,
    bool setNilValues, const platform::ClassNameSet& allowedClasses = propertyListClasses());

}  // namespace QNPropertyKeying
