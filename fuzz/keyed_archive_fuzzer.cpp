// Keyed archives from outside (stored values, messages from helpers): any
// bytes decode to allowed classes or fail, within the archive limits.
#include <cstddef>
#include <cstdint>
#include <span>

#include "QNKit/scripting/QNCodedAppleEventDescriptor.h"
#include "platform/ipc/ServiceCoding.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = [] {
    platform::registerServiceCodingClasses();
    QNCodedAppleEventDescriptor::registerArchiveClass();
    return true;
  }();
  (void)registered;
  const platform::ClassNameSet allowed{"NSDictionary",
                                       "NSArray",
                                       "NSString",
                                       "NSNumber",
                                       "NSData",
                                       "NSDate",
                                       "NSNull",
                                       "NSError",
                                       "NSURL",
                                       "NSValue",
                                       "NSAppleEventDescriptor"};
  auto value = platform::KeyedUnarchiver::unarchivedObject(std::span(data, size), allowed, nullptr);
  if (value) {
    // What was read can be archived again.
    (void)platform::KeyedArchiver::archivedData(*value, nullptr);
  }
  return 0;
}
