// Matching dictionaries: which registry entries a look-up or a matching
// notification is about. A matching dictionary is a dictionary Value:
//  - "IOProviderClass": the entry is of that class or a subclass (without the
//    key: of "IOService", which every service is);
//  - "IORegistryEntryID": the entry's identifier;
//  - "IONameMatch": a name or an array of names, one of which is the entry's;
//  - "IOPropertyMatch": a dictionary whose every entry the entry's properties
//    hold equal, or an array of such dictionaries of which one must hold;
//  - any other key: the entry has a property of that name equal to the value
//    (the way device families compare their own keys, e.g. "VendorID").
// Values compare as platform::Value does (numbers across kinds).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"
#include "platform/host/DeviceStatus.h"

namespace platform {

// What matching looks at in an entry.
struct DeviceMatchSubject {
  RegistryEntryID entryID = 0;
  std::vector<std::string> classChain;  // the class first, then its superclasses
  std::string name;
  const Dictionary* properties = nullptr;
};

class DeviceMatching {
 public:
  // {"IOProviderClass": className}; nil for an empty name.
  static Value serviceMatching(std::string_view className);
  // {"IORegistryEntryID": entryID}.
  static Value registryEntryIDMatching(RegistryEntryID entryID);
  // {"IONameMatch": name}; nil for an empty name.
  static Value nameMatching(std::string_view name);

  // False for anything but a dictionary.
  static bool matches(const Value& matching, const DeviceMatchSubject& subject);
};

}  // namespace platform
