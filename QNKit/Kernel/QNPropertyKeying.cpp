/*
 * Saves an object's properties to a keyed archive and restores them, with the property name
 * serving as both the key-value coding key and the archive key. Both directions use the same
 * recursive walk, so equal names select equal properties when writing and reading.
 */
#include "QNKit/Kernel/QNPropertyKeying.h"

#include "platform/core/KeyValueCoding.h"

namespace QNPropertyKeying {

const platform::ClassNameSet& propertyListClasses() {
  static const platform::ClassNameSet classes = {"NSString", "NSNumber",     "NSData", "NSDate",
                                                 "NSArray",  "NSDictionary", "NSNull"};
  return classes;
}

void encodeProperties(platform::KeyedArchiver& coder, const QNPropertyNames& names,
                      const platform::Object& object) {
  // The walk only reads the object.
  auto& walked = const_cast<platform::Object&>(object);
  QNPropertyTools::enumerateProperties(
      walked, names, true,
      [&coder](platform::Object& o, const std::string& name, const platform::Property&, bool*) {
        platform::Value value = platform::valueForKey(o, name);
        // A nil value leaves no entry in the archive, so on decoding it looks the same as a
        // property that was never archived.
        if (!value.isNone()) coder.encodeObject(value, name);
      });
}

void decodeAndSetProperties(platform::KeyedUnarchiver& coder, const QNPropertyNames& names,
                            platform::Object& object, bool setNilValues,
                            const platform::ClassNameSet& allowedClasses) {
  QNPropertyTools::enumerateProperties(
      object, names, true,
      [&](platform::Object& o, const std::string& name, const platform::Property&, bool*) {
        platform::Value value = coder.decodeObjectOfClasses(name, allowedClasses);
        // Without setNilValues, a property that decodes to nil keeps what the object already
        // holds, such as a default from its constructor.
        if (!value.isNone() || setNilValues) platform::setValueForKey(o, name, value);
      });
}

}  // namespace QNPropertyKeying
