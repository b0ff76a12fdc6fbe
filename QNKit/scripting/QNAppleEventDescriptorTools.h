// Script results as plain values: descriptors converted, recursively, into
// strings, numbers, dates, arrays and dictionaries.
#pragma once

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"
#include "platform/graphics/Image.h"
#include "platform/script/AppleEventDescriptor.h"

namespace QNAppleEventDescriptorTools {

// By type: text of every kind → string; 'doub' → real (0.0 unless the data is
// exactly 8 bytes); 'long' and 'fixd' → integer; 'true' / 'fals' → boolean;
// 'ldt ' → date; 'list' → array (items that convert to nothing become null;
// an empty list gives nil); 'reco' → dictionary of the pairs in its items
// that hold items of their own, i.e. the user-defined labels (an empty record
// gives nil). Any other type gives nil.
QN_KIT_EXPORT platform::Value parseDescriptor(const platform::AppleEventDescriptor& self);

// The descriptor's raw data as a PICT image (QNImageTools::imageFromPICTData).
QN_KIT_EXPORT std::shared_ptr<platform::Image> imageFromPICT(
    const platform::AppleEventDescriptor& self);

}  // namespace QNAppleEventDescriptorTools
