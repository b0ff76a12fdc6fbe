// The simulated host's device registry, in place of the kernel's driver
// registry: a tree of entries (services) in one plane, "IOService", whose root
// is the platform expert device that describes the machine.
//
// Every entry has an identifier, a class with its superclass chain, a name
// (and optional location, "PCI0@0"), properties and children. The process
// reaches entries, iterators, notifications and the main port through
// handles: numbers with a reference count each. Every operation that answers
// a handle answers a new one with one reference, which the caller releases;
// two handles of one object are different numbers that isEqual() joins. A
// handle stays usable after its entry terminated (its identifier, class and
// properties still answer), but the entry no longer has a place in the plane
// and look-ups no longer find it. Releasing the last reference of a
// notification (a matching notification's iterator, an interest
// notification) ends the registration.
//
// Notifications go through DeviceNotificationPort: matching notifications
// report entries as they are published or terminate; a registration answers
// an iterator over the entries that match already and calls back only once
// that iterator has been drained (iteratorNext() answered 0), which arms it.
// Interest notifications deliver messages sent to one entry: termination and
// general messages to "IOGeneralInterest", busy-state changes to
// "IOBusyInterest".
//
// The host side (tests, the simulated machine) adds and removes entries,
// changes properties and sends messages. reset() brings back the default
// population: the platform expert "MacBookPro11,1" with a PCI bus, a graphics
// device with a frame buffer and the built-in display, and a USB keyboard and
// trackpad (HID devices with their HID interfaces).
//
// Thread-safe; callbacks run without the registry's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Value.h"
#include "platform/host/DeviceNotificationPort.h"
#include "platform/host/DeviceStatus.h"

namespace platform {

// A matching notification's callback gets the registration's iterator.
using DeviceMatchingCallback = std::function<void(DeviceHandle iterator)>;
// An interest notification's callback gets a handle of the entry (valid
// during the call), the message type and its argument.
using DeviceInterestCallback =
    std::function<void(DeviceHandle service, std::uint32_t messageType, void* messageArgument)>;

// An entry the host adds.
struct DeviceEntryDescription {
  std::string className;  // a class not known yet is registered as a subclass of "IOService"
  std::string name;       // empty: the class name
  std::string location;   // shown in paths as "name@location"
  Dictionary properties;
};

class DeviceRegistry {
 public:
  // Handles.
  static DeviceStatus retain(DeviceHandle handle);
  static DeviceStatus release(DeviceHandle handle);
  // The references the process holds through this handle; 0 when it is gone.
  static std::uint32_t retainCount(DeviceHandle handle);
  // Whether both handles reach the same object.
  static bool isEqual(DeviceHandle a, DeviceHandle b);
  // The object's class name ("IOUserIterator", "IOServiceUserNotification",
  // ... for non-entries); empty when the handle is no object.
  static std::string className(DeviceHandle handle);
  // Whether the object is of the class or of a subclass.
  static bool conformsTo(DeviceHandle handle, std::string_view className);
  // Handles currently in use (leak checks in tests).
  static std::size_t handleCount();

  // Entries. A handle that is no entry answers kDeviceStatusBadArgument (or
  // nil / empty).
  static DeviceStatus entryID(DeviceHandle entry, RegistryEntryID* entryID);
  static std::string name(DeviceHandle entry);
  static Value property(DeviceHandle entry, std::string_view key);  // nil when absent
  static DeviceStatus properties(DeviceHandle entry, Dictionary* properties);
  // A nil value is refused (kDeviceStatusBadArgument); `properties` must be a
  // dictionary and is merged in.
  static DeviceStatus setProperty(DeviceHandle entry, std::string key, Value value);
  static DeviceStatus setProperties(DeviceHandle entry, const Value& properties);
  // "IOService:/AppleACPIPlatformExpert/PCI0@0/..."; the root is "IOService:/".
  // kDeviceStatusNoDevice once terminated; kDeviceStatusBadArgument for another
  // plane or a path of 512 bytes or more.
  static DeviceStatus path(DeviceHandle entry, std::string_view plane, std::string* path);
  // kDeviceStatusNoDevice when the entry has no parent (the root, or terminated).
  // The live entry at a path such as "IOService:/IOResources/IODisplayWrangler"
  // (components are names, or name@location); none when no entry is there.
  static DeviceHandle entryFromPath(std::string_view path);
  static DeviceStatus parentEntry(DeviceHandle entry, std::string_view plane, DeviceHandle* parent);
  static DeviceStatus childIterator(DeviceHandle entry, std::string_view plane,
                                    DeviceHandle* iterator);

  // Iterators: the next object (a new handle) or 0 at the end.
  static DeviceHandle iteratorNext(DeviceHandle iterator);

  // The services that match now, in the order they were added. A value that
  // is no dictionary answers kDeviceStatusBadArgument.
  static DeviceStatus matchingServices(const Value& matching, DeviceHandle* iterator);
  // The first of them, or 0.
  static DeviceHandle matchingService(const Value& matching);

  // The main port: a handle to release when done.
  static DeviceStatus mainPort(DeviceHandle* port);
  static bool isMainPort(DeviceHandle handle);

  // Registrations on a notification port. `type` is one of the matching
  // notification types of DeviceStatus.h; an unknown type, a destroyed port or
  // a matching value that is no dictionary answers kDeviceStatusBadArgument.
  static DeviceStatus addMatchingNotification(const std::shared_ptr<DeviceNotificationPort>& port,
                                              std::string_view type, const Value& matching,
                                              DeviceMatchingCallback callback,
                                              DeviceHandle* iterator);
  // kDeviceStatusNoDevice for a terminated entry.
  static DeviceStatus addInterestNotification(const std::shared_ptr<DeviceNotificationPort>& port,
                                              DeviceHandle service, std::string_view interestType,
                                              DeviceInterestCallback callback,
                                              DeviceHandle* notification);

  // The host side. addEntry answers the new entry's identifier, or 0 when the
  // parent does not exist (parent 0 means the root). The entry is published
  // at once.
  static RegistryEntryID addEntry(RegistryEntryID parent, DeviceEntryDescription description);
  // Terminates the entry and everything below it (false when there is no
  // such entry): each one, parent first, sends termination to its
  // general-interest clients and to the matching "IOServiceTerminate"
  // notifications, and leaves the plane.
  static bool removeEntry(RegistryEntryID entry);
  static bool setEntryProperty(RegistryEntryID entry, std::string key, Value value);
  // Sends a message to the entry's interest clients (see above).
  static bool sendMessage(RegistryEntryID entry, std::uint32_t messageType, void* messageArgument);
  // Adds a class (or changes its superclass).
  static void registerClass(std::string className, std::string superclassName);
  static RegistryEntryID rootEntryID();
  // The first live entry of that class (not subclasses) or name, in the order
  // added; 0 when none.
  static RegistryEntryID findEntry(std::string_view classOrName);

  // The machine: the platform expert's "model" (as zero-terminated bytes) and
  // serial number.
  static void setPlatformModel(std::string_view model);
  static void setPlatformSerialNumber(std::string_view serialNumber);

  // Test-only.

  // Back to the default population; every handle is gone (numbers are not
  // reused). Runs before every test.
  static void resetForTesting();
};

}  // namespace platform
