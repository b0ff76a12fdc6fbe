/*
 * Converts script results by descriptor type. parseDescriptor handles single values itself and
 * passes the members of lists and records through orNull, which calls it again, so nesting is
 * followed to any depth.
 */
#include "QNKit/scripting/QNAppleEventDescriptorTools.h"

#include <cstring>

#include "QNKit/NSCategories/QNImageTools.h"

namespace QNAppleEventDescriptorTools {
namespace {

using platform::AppleEventDescriptor;
using platform::Value;

// Puts null where nothing could be converted, so an array keeps its positions and a dictionary its
// pairs.
Value orNull(const AppleEventDescriptor::Ptr& descriptor) {
  Value parsed = descriptor ? parseDescriptor(*descriptor) : Value();
  return parsed.isNone() ? Value::null() : parsed;
}

// Descriptor indexes start at 1. An item holding name, "A", size, 3 is read at k = 1 and k = 3 and
// gives two entries. With an odd count the last label gets null, and a repeated label keeps its
// last value.
Value parseRecord(const AppleEventDescriptor& record) {
  platform::Dictionary dictionary;
  for (std::size_t i = 1; i <= record.numberOfItems(); ++i) {
    auto item = record.descriptorAtIndex(i);
    // Plain keyword properties are skipped; a list item (the user fields)
    // holds label / value pairs.
    if (item->numberOfItems() == 0) continue;
    for (std::size_t k = 1; k <= item->numberOfItems(); k += 2) {
      Value key = orNull(item->descriptorAtIndex(k));
      Value value =
          k + 1 <= item->numberOfItems() ? orNull(item->descriptorAtIndex(k + 1)) : Value::null();
      dictionary.insert_or_assign(std::move(key), std::move(value));
    }
  }
  return Value(std::move(dictionary));
}

}  // namespace

Value parseDescriptor(const AppleEventDescriptor& self) {
  switch (self.descriptorType()) {
    case platform::kDescTypeUnicodeText:
    case platform::kDescTypeUTF8Text:
    case platform::kDescTypeUTF16Text:
    case platform::kDescTypeText:
    case platform::kDescTypeStyledText:
    case platform::kDescTypeCString:
    case platform::kDescTypePString:
    case platform::kDescTypeEncodedString:
    case platform::kDescTypeStyledUnicodeText: {
      // Coercing to Unicode first lets one path read every text type; a failed coercion gives an
      // empty value.
      auto text = self.coerceToDescriptorType(platform::kDescTypeUnicodeText);
      auto string = text ? text->stringValue() : std::nullopt;
      return string ? Value(*string) : Value();
    }
    case platform::kDescTypeFloat64: {
      double value = 0.0;
      // The size check keeps the copy within the data, and memcpy avoids relying on its alignment.
      if (self.data().size() == sizeof value) std::memcpy(&value, self.data().data(), sizeof value);
      return Value(value);
    }
    case platform::kDescTypeSInt32:
    case platform::kDescTypeFixed: {
      // A fixed-point number also becomes an integer, so its fraction is lost.
      auto integer = self.coerceToDescriptorType(platform::kDescTypeSInt32);
      return integer ? Value(integer->int32Value()) : Value();
    }
    case platform::kDescTypeTrue:
      return Value(true);
    case platform::kDescTypeFalse:
      return Value(false);
    case platform::kDescTypeLongDateTime: {
      auto date = self.dateValue();
      return date ? Value(*date) : Value();
    }
    case platform::kDescTypeList: {
      if (self.numberOfItems() == 0) return Value();
      platform::Array array;
      for (std::size_t i = 1; i <= self.numberOfItems(); ++i)
        array.push_back(orNull(self.descriptorAtIndex(i)));
      return Value(std::move(array));
    }
    case platform::kDescTypeRecord:
      // Only a record with no items at all ends here. One with nothing but plain properties gives
      // an empty dictionary.
      if (self.numberOfItems() == 0) return Value();
      return parseRecord(self);
    default:
      return Value();
  }
}

std::shared_ptr<platform::Image> imageFromPICT(const AppleEventDescriptor& self) {
  return QNImageTools::imageFromPICTData(&self.data());
}

}  // namespace QNAppleEventDescriptorTools
