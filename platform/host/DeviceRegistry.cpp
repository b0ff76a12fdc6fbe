/*
 * Simulates a device registry: a tree of entries, the handles callers hold on them, and the
 * notifications about entries that come and go. One locked state holds everything, and functions
 * ending in Locked work on it without taking the lock themselves. Adding or removing an entry
 * matches it against the registrations and posts closures to their ports. A closure runs later on
 * the port's run loop, takes the lock to check that its registration still stands, and calls the
 * callback without it. A matching notification reports once and must be drained with
 * iteratorNext() before it reports again.
 */
#include "platform/host/DeviceRegistry.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/host/DeviceMatching.h"

namespace platform {
namespace {

constexpr RegistryEntryID kFirstEntryID = 0x100000100;
constexpr std::size_t kMaxPathLength = 512;  // including the terminating zero
// Bounds the walk up the superclasses, which registerClass() can turn into a loop, for example by
// naming a class as its own superclass.
constexpr int kMaxClassDepth = 64;

// Children are held strongly and the parent weakly, so a subtree does not keep itself alive in a
// cycle. A removed entry lives on while a handle, iterator or interest still holds it; active is
// false from then on.
struct RegistryEntry {
  RegistryEntryID id = 0;
  std::string className;
  std::string name;
  std::string location;
  Dictionary properties;
  std::weak_ptr<RegistryEntry> parent;
  std::vector<std::shared_ptr<RegistryEntry>> children;
  bool active = true;
};

// A plain iterator (look-ups, children) or the iterator of a matching
// notification, which is the registration itself.
struct Iterator {
  std::deque<std::shared_ptr<RegistryEntry>> items;
  bool isNotification = false;
  bool reportsTermination = false;
  Value matching;
  DeviceMatchingCallback callback;
  std::weak_ptr<DeviceNotificationPort> port;
  // Set when iteratorNext() finds the notification's queue empty, cleared when a callback is
  // posted: one callback per drain, however many entries arrive in between.
  bool armed = false;
  // Cleared by the last release and by a reset. A closure already queued on the port checks it and
  // drops the callback.
  bool registered = false;
  DeviceHandle handle = kDeviceHandleNone;
};

// A registration for messages about one entry. It keeps that entry alive but holds the port
// weakly, so a registration does not prolong the port's life.
struct Interest {
  std::shared_ptr<RegistryEntry> entry;
  DeviceHandle serviceHandle =
      kDeviceHandleNone;  // the registration's own handle, passed to callbacks
  bool busy = false;
  DeviceInterestCallback callback;
  std::weak_ptr<DeviceNotificationPort> port;
  bool registered = true;
};

struct MainPort {};

// What one handle stands for. Several handles may point at the same object, and each record counts
// its own references; the object goes when the last record or other holder lets go of it.
struct HandleRecord {
  std::variant<std::shared_ptr<RegistryEntry>, std::shared_ptr<Iterator>, std::shared_ptr<Interest>,
               std::shared_ptr<MainPort>>
      object;
  std::uint32_t references = 1;

  const void* identity() const {
    return std::visit([](const auto& p) -> const void* { return p.get(); }, object);
  }
  template <typename T>
  std::shared_ptr<T> as() const {
    const auto* p = std::get_if<std::shared_ptr<T>>(&object);
    return p ? *p : nullptr;
  }
};

// The registry's whole state. Entries are owned by the map and by their parent's list of children,
// and removal has to clear both. The notifications and interests listed here are also held by
// their handle records, and releaseLocked() drops them from both.
struct DeviceRegistryState {
  std::map<DeviceHandle, HandleRecord> handles;
  DeviceHandle nextHandle = 0x1003;
  std::map<RegistryEntryID, std::shared_ptr<RegistryEntry>>
      entries;  // live entries, in the order added
  RegistryEntryID nextID = kFirstEntryID;
  std::map<std::string, std::string, std::less<>> superclasses;
  std::vector<std::shared_ptr<Iterator>> matchingNotifications;
  std::vector<std::shared_ptr<Interest>> interests;
  std::shared_ptr<RegistryEntry> root;
};

void populateLocked(DeviceRegistryState& s);

LockedState<DeviceRegistryState>& deviceRegistryState() {
  // The initial content is built before the state is shared, so populateLocked() must work on the
  // state it is given and not call deviceRegistryState(), which is still being initialized then.
  static NoDestructor<LockedState<DeviceRegistryState>> s([] {
    DeviceRegistryState d;
    populateLocked(d);
    return d;
  }());
  static const ResetRegistration reset(ResetStage::Host, &DeviceRegistry::resetForTesting);
  return *s;
}

// Files the record under a new handle with one reference, which the receiver has to release. The
// counter steps over kDeviceHandleNone, so a valid handle cannot be mistaken for no handle.
DeviceHandle makeHandleLocked(DeviceRegistryState& s, HandleRecord record) {
  DeviceHandle handle = s.nextHandle++;
  if (s.nextHandle == kDeviceHandleNone) s.nextHandle = 1;
  s.handles.emplace(handle, std::move(record));
  return handle;
}

const HandleRecord* recordLocked(const DeviceRegistryState& s, DeviceHandle handle) {
  auto it = s.handles.find(handle);
  return it == s.handles.end() ? nullptr : &it->second;
}

std::shared_ptr<RegistryEntry> entryLocked(const DeviceRegistryState& s, DeviceHandle handle) {
  const HandleRecord* record = recordLocked(s, handle);
  return record ? record->as<RegistryEntry>() : nullptr;
}

// The class followed by its superclasses: AppleBacklightDisplay gives itself, AppleDisplay,
// IODisplay, IOService and IORegistryEntry, and stops there because IORegistryEntry has an empty
// superclass. An unregistered class gives a chain of just its own name.
std::vector<std::string> classChainLocked(const DeviceRegistryState& s,
                                          std::string_view className) {
  std::vector<std::string> chain;
  std::string name(className);
  for (int depth = 0; !name.empty() && depth < kMaxClassDepth; ++depth) {
    chain.push_back(name);
    auto it = s.superclasses.find(name);
    if (it == s.superclasses.end()) break;
    name = it->second;
  }
  return chain;
}

void registerClassLocked(DeviceRegistryState& s, const std::string& className,
                         const std::string& superclass) {
  if (className.empty()) return;
  // An unknown superclass is registered under IOService first, so that the chain of the new class
  // still reaches IOService and default matching finds it.
  if (!superclass.empty() && !s.superclasses.count(superclass)) {
    s.superclasses[superclass] = "IOService";
  }
  s.superclasses[className] = superclass;
}

bool matchesLocked(const DeviceRegistryState& s, const Value& matching,
                   const RegistryEntry& entry) {
  DeviceMatchSubject subject{entry.id, classChainLocked(s, entry.className), entry.name,
                             &entry.properties};
  return DeviceMatching::matches(matching, subject);
}

// Moves a handle's record out when its last reference goes, so that what it
// holds (callbacks among it) is destroyed after the lock is released.
void releaseLocked(DeviceRegistryState& s, DeviceHandle handle,
                   std::vector<HandleRecord>& graveyard) {
  auto it = s.handles.find(handle);
  if (it == s.handles.end()) return;
  if (--it->second.references > 0) return;
  HandleRecord record = std::move(it->second);
  s.handles.erase(it);
  // Releasing the iterator handle is how a matching notification is cancelled: the flag stops
  // closures already queued, and the erase stops new ones.
  if (auto iterator = record.as<Iterator>(); iterator && iterator->isNotification) {
    iterator->registered = false;
    std::erase(s.matchingNotifications, iterator);
  }
  // An interest also owns the handle it passes to callbacks, so that handle gives up one reference
  // here; it lives on if a callback retained it.
  if (auto interest = record.as<Interest>()) {
    interest->registered = false;
    std::erase(s.interests, interest);
    releaseLocked(s, interest->serviceHandle, graveyard);
  }
  graveyard.push_back(std::move(record));
}

// Queues the notification's callback when it is armed; it disarms until the
// iterator is drained again.
void notifyMatchingLocked(const std::shared_ptr<Iterator>& iterator,
                          const std::shared_ptr<RegistryEntry>& entry) {
  // The entry is queued even while disarmed, so entries that arrive before the next drain wait in
  // the iterator without a callback of their own.
  iterator->items.push_back(entry);
  if (!iterator->armed) return;
  auto port = iterator->port.lock();
  if (!port) return;
  iterator->armed = false;
  // The closure holds the iterator and looks the callback up when it runs. The lock is dropped
  // before the call, because a callback that drains the iterator calls iteratorNext(), which takes
  // the same lock.
  port->post([iterator] {
    DeviceMatchingCallback callback;
    DeviceHandle handle;
    {
      auto [unused, lock] = deviceRegistryState().lock();
      if (!iterator->registered) return;
      callback = iterator->callback;
      handle = iterator->handle;
    }
    if (callback) callback(handle);
  });
}

// Posts the message to the interests in this very entry whose kind fits: a busy state change goes
// to busy interests, other types to general ones. The argument pointer is passed on as it is, so
// what it points at must last until the delivery has run.
void sendMessageLocked(DeviceRegistryState& s, const std::shared_ptr<RegistryEntry>& entry,
                       std::uint32_t type, void* argument) {
  const bool busy = type == kDeviceMessageServiceBusyStateChange;
  for (const auto& interest : s.interests) {
    if (interest->entry != entry || interest->busy != busy) continue;
    auto port = interest->port.lock();
    if (!port) continue;
    port->post([interest, type, argument] {
      DeviceInterestCallback callback;
      DeviceHandle handle;
      {
        auto [unused, lock] = deviceRegistryState().lock();
        if (!interest->registered) return;
        callback = interest->callback;
        handle = interest->serviceHandle;
      }
      if (callback) callback(handle, type, argument);
    });
  }
}

RegistryEntryID addEntryLocked(DeviceRegistryState& s, const std::shared_ptr<RegistryEntry>& parent,
                               DeviceEntryDescription description) {
  auto entry = std::make_shared<RegistryEntry>();
  // Identifiers rise by one and are not reused before a reset, so the map's order by identifier is
  // the order of addition.
  entry->id = s.nextID++;
  // Fills the gaps in the description: no class means IOService, no name means the class name, and
  // an unknown class is registered under IOService.
  if (description.className.empty()) description.className = "IOService";
  if (!s.superclasses.count(description.className)) {
    registerClassLocked(s, description.className, "IOService");
  }
  // The name has to be settled before the next line moves the class name away.
  entry->name = description.name.empty() ? description.className : std::move(description.name);
  entry->className = std::move(description.className);
  entry->location = std::move(description.location);
  entry->properties = std::move(description.properties);
  entry->parent = parent;
  if (parent) parent->children.push_back(entry);
  s.entries[entry->id] = entry;
  // Publication.
  for (const auto& notification : std::vector(s.matchingNotifications)) {
    if (!notification->reportsTermination && matchesLocked(s, notification->matching, *entry)) {
      notifyMatchingLocked(notification, entry);
    }
  }
  return entry->id;
}

Data zeroTerminated(std::string_view text) {
  Data bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Builds the fixed machine the registry starts with. It clears the classes but not the entries or
// identifiers, which resetForTesting() clears beforehand. The state holds no registrations at this
// point, so adding entries posts nothing.
void populateLocked(DeviceRegistryState& s) {
  s.superclasses.clear();
  const std::pair<const char*, const char*> classes[] = {
      {"IORegistryEntry", ""},
      {"IOService", "IORegistryEntry"},
      {"IOPlatformExpertDevice", "IOService"},
      {"IOPlatformExpert", "IOService"},
      {"AppleACPIPlatformExpert", "IOPlatformExpert"},
      {"IOPCIBridge", "IOService"},
      {"AppleACPIPCI", "IOPCIBridge"},
      {"IOPCIDevice", "IOService"},
      {"IOGraphicsDevice", "IOService"},
      {"IOFramebuffer", "IOGraphicsDevice"},
      {"AppleIntelFramebuffer", "IOFramebuffer"},
      {"IODisplayConnect", "IOService"},
      {"IODisplay", "IOService"},
      {"AppleDisplay", "IODisplay"},
      {"AppleBacklightDisplay", "AppleDisplay"},
      {"IOUSBHostDevice", "IOService"},
      {"IOHIDDevice", "IOService"},
      {"IOUSBHostHIDDevice", "IOHIDDevice"},
      {"IOHIDInterface", "IOService"},
      {"IOAccelerator", "IOService"},
      {"IntelAccelerator", "IOAccelerator"},
      {"IOBlockStorageDevice", "IOService"},
      {"IONVMeBlockStorageDevice", "IOBlockStorageDevice"},
      {"IONVMeController", "IOService"},
  };
  for (const auto& [name, superclass] : classes) s.superclasses[name] = superclass;

  auto add = [&s](RegistryEntryID parent, DeviceEntryDescription d) {
    return addEntryLocked(s, parent ? s.entries.at(parent) : nullptr, std::move(d));
  };
  Dictionary platform{
      {Value(kPlatformModelKey), Value(zeroTerminated("MacBookPro11,1"))},
      {Value(kPlatformSerialNumberKey), Value("C02TW1NQFD56")},
      {Value(kPlatformUUIDKey), Value("4D1F3A52-8E6B-4C09-A7D2-3B5E9F10C8A4")},
      {Value("manufacturer"), Value(zeroTerminated("Apple Inc."))},
  };
  RegistryEntryID root = add(0, {"IOPlatformExpertDevice", "MacBookPro11,1", "", platform});
  s.root = s.entries.at(root);
  RegistryEntryID acpi = add(root, {"AppleACPIPlatformExpert", "", "", {}});
  // The display wrangler takes requests to idle the displays ("IORequestIdle").
  RegistryEntryID resources = add(root, {"IOResources", "", "", {}});
  // IOResources and IODisplayWrangler are missing from the class table above, so adding them
  // registers both under IOService.
  add(resources, {"IODisplayWrangler", "", "", {}});
  RegistryEntryID pci = add(acpi, {"AppleACPIPCI", "PCI0", "0", {}});

  RegistryEntryID gpu = add(pci, {"IOPCIDevice",
                                  "IGPU",
                                  "2",
                                  {{Value("vendor-id"), Value(Data{0x86, 0x80, 0, 0})},
                                   {Value("device-id"), Value(Data{0x26, 0x0a, 0, 0})},
                                   {Value("model"), Value(zeroTerminated("Intel Iris"))}}});
  add(gpu, {"IntelAccelerator", "", "", {}});
  RegistryEntryID framebuffer = add(gpu, {"AppleIntelFramebuffer", "", "0", {}});
  RegistryEntryID connect = add(framebuffer, {"IODisplayConnect", "display0", "", {}});
  // The preferences key repeats this entry's path and ends in the vendor and product numbers in
  // hexadecimal: 1552 is 610 and 41000 is a028.
  add(connect,
      {"AppleBacklightDisplay",
       "",
       "",
       {{Value("DisplayVendorID"), Value(1552)},
        {Value("DisplayProductID"), Value(41000)},
        {Value("IODisplayPrefsKey"),
         Value("IOService:/AppleACPIPlatformExpert/PCI0@0/IGPU@2/AppleIntelFramebuffer@0/display0/"
               "AppleBacklightDisplay-610-a028")},
        {Value("DisplayProductName"), Value::dictionary({{Value("en_US"), Value("Color LCD")}})}}});

  RegistryEntryID usbController = add(pci, {"IOPCIDevice",
                                            "XHC1",
                                            "14",
                                            {{Value("vendor-id"), Value(Data{0x86, 0x80, 0, 0})},
                                             {Value("device-id"), Value(Data{0xb1, 0x9c, 0, 0})}}});
  RegistryEntryID storage = add(pci, {"IONVMeController", "SSD0", "1c", {}});
  add(storage,
      {"IONVMeBlockStorageDevice",
       "",
       "1",
       {{Value("Device Characteristics"),
         Value::dictionary({{Value("Medium Type"), Value("Solid State")},
                            {Value("Product Name"), Value("APPLE SSD SM0256F")}})},
        {Value("Protocol Characteristics"),
         Value::dictionary({{Value("Physical Interconnect"), Value("PCI-Express")},
                            {Value("Physical Interconnect Location"), Value("Internal")}})}}});

  const char* product = "Apple Internal Keyboard / Trackpad";
  RegistryEntryID usbDevice = add(usbController, {"IOUSBHostDevice",
                                                  product,
                                                  "14400000",
                                                  {{Value("idVendor"), Value(1452)},
                                                   {Value("idProduct"), Value(610)},
                                                   {Value("USB Product Name"), Value(product)}}});
  // Adds a HID device and, below it, an interface with the same properties. Matching {"VendorID":
  // 1452} therefore finds both entries of each call, four in all, but not the USB device above
  // them, which has idVendor instead.
  auto hid = [&](const char* location, int usage, int reportSize) {
    Dictionary properties{
        {Value("Product"), Value(product)},
        {Value("VendorID"), Value(1452)},
        {Value("ProductID"), Value(610)},
        {Value("Transport"), Value("USB")},
        {Value("PrimaryUsagePage"), Value(1)},
        {Value("PrimaryUsage"), Value(usage)},
        {Value("MaxInputReportSize"), Value(reportSize)},
        {Value("DeviceUsagePairs"),
         Value::array({Value::dictionary(
             {{Value("DeviceUsagePage"), Value(1)}, {Value("DeviceUsage"), Value(usage)}})})},
    };
    RegistryEntryID device = add(usbDevice, {"IOUSBHostHIDDevice", "", location, properties});
    add(device, {"IOHIDInterface", "", "", properties});
  };
  hid("14400000,0", 6, 10);  // keyboard
  hid("14400000,2", 2, 64);  // trackpad (pointer)
}

}  // namespace

DeviceStatus DeviceRegistry::retain(DeviceHandle handle) {
  auto [s, lock] = deviceRegistryState().lock();
  auto it = s.handles.find(handle);
  if (it == s.handles.end()) return kDeviceStatusBadArgument;
  ++it->second.references;
  return kDeviceStatusSuccess;
}

// The graveyard is declared ahead of the lock because locals are destroyed in reverse order.
// Objects captured by a callback may release handles in their destructors, which needs the lock
// again.
DeviceStatus DeviceRegistry::release(DeviceHandle handle) {
  std::vector<HandleRecord> graveyard;  // destroyed after the lock is released
  auto [s, lock] = deviceRegistryState().lock();
  if (!s.handles.count(handle)) return kDeviceStatusBadArgument;
  releaseLocked(s, handle, graveyard);
  return kDeviceStatusSuccess;
}

std::uint32_t DeviceRegistry::retainCount(DeviceHandle handle) {
  auto [s, lock] = deviceRegistryState().lock();
  const HandleRecord* record = recordLocked(s, handle);
  return record ? record->references : 0;
}

// Compares the objects behind the handles, so two handles made separately for one entry are equal.
// An unknown handle equals nothing, not even itself.
bool DeviceRegistry::isEqual(DeviceHandle a, DeviceHandle b) {
  auto [s, lock] = deviceRegistryState().lock();
  const HandleRecord* ra = recordLocked(s, a);
  const HandleRecord* rb = recordLocked(s, b);
  return ra && rb && ra->identity() == rb->identity();
}

std::string DeviceRegistry::className(DeviceHandle handle) {
  auto [s, lock] = deviceRegistryState().lock();
  const HandleRecord* record = recordLocked(s, handle);
  if (!record) return {};
  if (auto entry = record->as<RegistryEntry>()) return entry->className;
  if (auto iterator = record->as<Iterator>()) {
    return iterator->isNotification ? "IOServiceUserNotification" : "IOUserIterator";
  }
  if (record->as<Interest>()) return "IOServiceMessageUserNotification";
  return "IOMainPort";
}

bool DeviceRegistry::conformsTo(DeviceHandle handle, std::string_view className) {
  if (className.empty()) return false;
  // className() takes the lock itself, so it is called before this method locks. The fixed names
  // of iterators and notifications are not in the initial class table, so there an IOUserIterator
  // conforms to its own name but not to IOService.
  std::string own = DeviceRegistry::className(handle);
  if (own.empty()) return false;
  auto [s, lock] = deviceRegistryState().lock();
  auto chain = classChainLocked(s, own);
  return std::find(chain.begin(), chain.end(), className) != chain.end();
}

std::size_t DeviceRegistry::handleCount() {
  auto [s, lock] = deviceRegistryState().lock();
  return s.handles.size();
}

DeviceStatus DeviceRegistry::entryID(DeviceHandle handle, RegistryEntryID* entryID) {
  auto [s, lock] = deviceRegistryState().lock();
  auto entry = entryLocked(s, handle);
  if (!entry || !entryID) return kDeviceStatusBadArgument;
  *entryID = entry->id;
  return kDeviceStatusSuccess;
}

std::string DeviceRegistry::name(DeviceHandle handle) {
  auto [s, lock] = deviceRegistryState().lock();
  auto entry = entryLocked(s, handle);
  return entry ? entry->name : std::string();
}

// Removed entries still answer while a handle holds them, since entryLocked() does not look at
// active; the same goes for reading the name or identifier and for setting properties.
Value DeviceRegistry::property(DeviceHandle handle, std::string_view key) {
  auto [s, lock] = deviceRegistryState().lock();
  auto entry = entryLocked(s, handle);
  if (!entry) return Value();
  auto it = entry->properties.find(Value(key));
  return it == entry->properties.end() ? Value() : it->second;
}

DeviceStatus DeviceRegistry::properties(DeviceHandle handle, Dictionary* properties) {
  auto [s, lock] = deviceRegistryState().lock();
  auto entry = entryLocked(s, handle);
  if (!entry || !properties) return kDeviceStatusBadArgument;
  *properties = entry->properties;
  return kDeviceStatusSuccess;
}

DeviceStatus DeviceRegistry::setProperty(DeviceHandle handle, std::string key, Value value) {
  // A nil value is refused, so properties cannot be removed this way; setEntryProperty() with nil
  // does that.
  if (!value || key.empty()) return kDeviceStatusBadArgument;
  return setProperties(handle, Value::dictionary({{Value(std::move(key)), std::move(value)}}));
}

DeviceStatus DeviceRegistry::setProperties(DeviceHandle handle, const Value& properties) {
  auto [s, lock] = deviceRegistryState().lock();
  auto entry = entryLocked(s, handle);
  if (!entry || !properties.isDictionary()) return kDeviceStatusBadArgument;
  // The keys are checked in a pass of their own, so a bad key leaves the properties untouched
  // instead of half merged.
  for (const auto& [key, value] : properties.asDictionary()) {
    if (!key.isString()) return kDeviceStatusBadArgument;
  }
  for (const auto& [key, value] : properties.asDictionary()) entry->properties[key] = value;
  return kDeviceStatusSuccess;
}

// Collects the components from the entry up to the root, then writes them in reverse. The root
// itself has no component, so the entry IGPU at location 2 reads
// AppleACPIPlatformExpert/PCI0@0/IGPU@2 after the plane's prefix. A removed entry on the way gives
// kDeviceStatusNoDevice.
DeviceStatus DeviceRegistry::path(DeviceHandle handle, std::string_view plane, std::string* path) {
  if (plane != kServicePlane || !path) return kDeviceStatusBadArgument;
  auto [s, lock] = deviceRegistryState().lock();
  auto entry = entryLocked(s, handle);
  if (!entry) return kDeviceStatusBadArgument;
  std::vector<std::string> components;
  for (auto e = entry; e != s.root; e = e->parent.lock()) {
    if (!e || !e->active) return kDeviceStatusNoDevice;
    components.push_back(e->location.empty() ? e->name : e->name + "@" + e->location);
  }
  std::string result = std::string(kServicePlane) + ":/";
  for (auto it = components.rbegin(); it != components.rend(); ++it) {
    if (it != components.rbegin()) result += '/';
    result += *it;
  }
  // The limit counts a terminating zero, so 511 characters is the longest path answered.
  if (result.size() >= kMaxPathLength) return kDeviceStatusBadArgument;
  *path = std::move(result);
  return kDeviceStatusSuccess;
}

// Walks down from the root, one component at a time. A component may leave out the location: PCI0
// and PCI0@0 lead to the same entry, and among children that fit, the first added wins. An empty
// component, as in a double slash, fits no child; a trailing slash is ignored.
DeviceHandle DeviceRegistry::entryFromPath(std::string_view path) {
  const std::string prefix = std::string(kServicePlane) + ":/";
  if (path.size() >= kMaxPathLength || path.substr(0, prefix.size()) != prefix) {
    return kDeviceHandleNone;
  }
  auto [s, lock] = deviceRegistryState().lock();
  std::shared_ptr<RegistryEntry> entry = s.root;
  std::string_view rest = path.substr(prefix.size());
  while (entry && !rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    std::shared_ptr<RegistryEntry> next;
    for (const auto& child : entry->children) {
      const std::string shown =
          child->location.empty() ? child->name : child->name + "@" + child->location;
      if (child->active && (shown == component || child->name == component)) {
        next = child;
        break;
      }
    }
    entry = next;
  }
  if (!entry || entry == s.root) return kDeviceHandleNone;
  return makeHandleLocked(s, HandleRecord{entry});
}

DeviceStatus DeviceRegistry::parentEntry(DeviceHandle handle, std::string_view plane,
                                         DeviceHandle* parent) {
  if (plane != kServicePlane || !parent) return kDeviceStatusBadArgument;
  auto [s, lock] = deviceRegistryState().lock();
  auto entry = entryLocked(s, handle);
  if (!entry) return kDeviceStatusBadArgument;
  auto up = entry->parent.lock();
  // The root has no parent and a removed entry is out of the tree; both answer
  // kDeviceStatusNoDevice.
  if (!entry->active || !up) return kDeviceStatusNoDevice;
  *parent = makeHandleLocked(s, HandleRecord{up});
  return kDeviceStatusSuccess;
}

DeviceStatus DeviceRegistry::childIterator(DeviceHandle handle, std::string_view plane,
                                           DeviceHandle* iterator) {
  if (plane != kServicePlane || !iterator) return kDeviceStatusBadArgument;
  auto [s, lock] = deviceRegistryState().lock();
  auto entry = entryLocked(s, handle);
  if (!entry) return kDeviceStatusBadArgument;
  auto it = std::make_shared<Iterator>();
  // A snapshot, so later additions and removals do not change the iteration. A removed entry gives
  // an empty iterator and success.
  if (entry->active) it->items.assign(entry->children.begin(), entry->children.end());
  *iterator = makeHandleLocked(s, HandleRecord{it});
  return kDeviceStatusSuccess;
}

// Answers the next queued entry under a new handle that the caller releases. When nothing is left,
// a notification becomes armed, so a caller has to drain the iterator right after registering, or
// no callback comes.
DeviceHandle DeviceRegistry::iteratorNext(DeviceHandle handle) {
  auto [s, lock] = deviceRegistryState().lock();
  const HandleRecord* record = recordLocked(s, handle);
  auto iterator = record ? record->as<Iterator>() : nullptr;
  if (!iterator) return kDeviceHandleNone;
  while (!iterator->items.empty()) {
    auto entry = std::move(iterator->items.front());
    iterator->items.pop_front();
    // An entry that went before its publication was collected is not reported.
    if (iterator->isNotification && !iterator->reportsTermination && !entry->active) continue;
    return makeHandleLocked(s, HandleRecord{entry});
  }
  if (iterator->isNotification) iterator->armed = true;
  return kDeviceHandleNone;
}

DeviceStatus DeviceRegistry::matchingServices(const Value& matching, DeviceHandle* iterator) {
  if (!matching.isDictionary() || !iterator) return kDeviceStatusBadArgument;
  auto [s, lock] = deviceRegistryState().lock();
  auto it = std::make_shared<Iterator>();
  for (const auto& [id, entry] : s.entries) {
    if (matchesLocked(s, matching, *entry)) it->items.push_back(entry);
  }
  *iterator = makeHandleLocked(s, HandleRecord{it});
  return kDeviceStatusSuccess;
}

// The first match in order of addition, found through a temporary iterator. The answered handle
// has a record of its own, so it stays valid after the iterator is released.
DeviceHandle DeviceRegistry::matchingService(const Value& matching) {
  DeviceHandle iterator = kDeviceHandleNone;
  if (matchingServices(matching, &iterator) != kDeviceStatusSuccess) return kDeviceHandleNone;
  DeviceHandle first = iteratorNext(iterator);
  release(iterator);
  return first;
}

// Makes a new object per call, so two main ports do not compare equal in isEqual().
DeviceStatus DeviceRegistry::mainPort(DeviceHandle* port) {
  if (!port) return kDeviceStatusBadArgument;
  auto [s, lock] = deviceRegistryState().lock();
  *port = makeHandleLocked(s, HandleRecord{std::make_shared<MainPort>()});
  return kDeviceStatusSuccess;
}

bool DeviceRegistry::isMainPort(DeviceHandle handle) {
  auto [s, lock] = deviceRegistryState().lock();
  const HandleRecord* record = recordLocked(s, handle);
  return record && record->as<MainPort>();
}

DeviceStatus DeviceRegistry::addMatchingNotification(
    const std::shared_ptr<DeviceNotificationPort>& port, std::string_view type,
    const Value& matching, DeviceMatchingCallback callback, DeviceHandle* iterator) {
  const bool publication = type == kFirstMatchNotification || type == kMatchedNotification ||
                           type == kPublishNotification;
  const bool termination = type == kTerminatedNotification;
  if (!port || port->isDestroyed() || (!publication && !termination) || !matching.isDictionary() ||
      !iterator) {
    return kDeviceStatusBadArgument;
  }
  auto [s, lock] = deviceRegistryState().lock();
  auto notification = std::make_shared<Iterator>();
  notification->isNotification = true;
  notification->reportsTermination = termination;
  notification->matching = matching;
  notification->callback = std::move(callback);
  notification->port = port;
  notification->registered = true;
  // A publication notification starts with the entries that already match, so the first drain
  // reports them and then arms it. A termination notification starts empty but still needs that
  // drain.
  if (publication) {
    for (const auto& [id, entry] : s.entries) {
      if (matchesLocked(s, matching, *entry)) notification->items.push_back(entry);
    }
  }
  notification->handle = makeHandleLocked(s, HandleRecord{notification});
  s.matchingNotifications.push_back(notification);
  *iterator = notification->handle;
  return kDeviceStatusSuccess;
}

DeviceStatus DeviceRegistry::addInterestNotification(
    const std::shared_ptr<DeviceNotificationPort>& port, DeviceHandle service,
    std::string_view interestType, DeviceInterestCallback callback, DeviceHandle* notification) {
  if (!port || port->isDestroyed() || !notification ||
      (interestType != kGeneralInterest && interestType != kBusyInterest)) {
    return kDeviceStatusBadArgument;
  }
  auto [s, lock] = deviceRegistryState().lock();
  auto entry = entryLocked(s, service);
  if (!entry) return kDeviceStatusBadArgument;
  if (!entry->active) return kDeviceStatusNoDevice;
  auto interest = std::make_shared<Interest>();
  interest->entry = entry;
  // A handle of its own, so callbacks receive a valid one even after the caller released the
  // handle it registered with.
  interest->serviceHandle = makeHandleLocked(s, HandleRecord{entry});
  interest->busy = interestType == kBusyInterest;
  interest->callback = std::move(callback);
  interest->port = port;
  s.interests.push_back(interest);
  *notification = makeHandleLocked(s, HandleRecord{interest});
  return kDeviceStatusSuccess;
}

RegistryEntryID DeviceRegistry::addEntry(RegistryEntryID parent,
                                         DeviceEntryDescription description) {
  auto [s, lock] = deviceRegistryState().lock();
  // Parent 0 stands for the root here, while an unknown parent answers 0, which no entry has as
  // its identifier.
  std::shared_ptr<RegistryEntry> up = s.root;
  if (parent != 0) {
    auto it = s.entries.find(parent);
    if (it == s.entries.end()) return 0;
    up = it->second;
  }
  return addEntryLocked(s, up, std::move(description));
}

bool DeviceRegistry::removeEntry(RegistryEntryID id) {
  auto [s, lock] = deviceRegistryState().lock();
  auto it = s.entries.find(id);
  if (it == s.entries.end()) return false;
  auto top = it->second;
  // Just the top is cut from its parent; the entries below stay linked to each other but are
  // marked inactive and leave the map.
  if (auto parent = top->parent.lock()) std::erase(parent->children, top);
  if (top == s.root) s.root = nullptr;
  // Parent first, then each child's subtree in order.
  std::vector<std::shared_ptr<RegistryEntry>> order{top};
  // Inserting the children right behind their parent gives depth-first order. With A holding B and
  // C, and B holding D, the list grows from A to A B C to A B D C.
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto& children = order[i]->children;
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(i) + 1, children.begin(),
                 children.end());
  }
  for (const auto& entry : order) {
    // Once inactive, an entry still waiting in a publication iterator is skipped by
    // iteratorNext(). Interests hear of the removal first, then the termination notifications that
    // match; matching reads the entry itself, so it works after the entry left the map.
    entry->active = false;
    s.entries.erase(entry->id);
    sendMessageLocked(s, entry, kDeviceMessageServiceIsTerminated, nullptr);
    for (const auto& notification : std::vector(s.matchingNotifications)) {
      if (notification->reportsTermination && matchesLocked(s, notification->matching, *entry)) {
        notifyMatchingLocked(notification, entry);
      }
    }
  }
  return true;
}

bool DeviceRegistry::setEntryProperty(RegistryEntryID id, std::string key, Value value) {
  auto [s, lock] = deviceRegistryState().lock();
  auto it = s.entries.find(id);
  if (it == s.entries.end() || key.empty()) return false;
  // Erasing first makes a nil value a removal. The key is moved away in the next line, so it has
  // to be used here before that.
  it->second->properties.erase(Value(key));
  if (value) it->second->properties[Value(std::move(key))] = std::move(value);
  return true;
}

bool DeviceRegistry::sendMessage(RegistryEntryID id, std::uint32_t messageType,
                                 void* messageArgument) {
  auto [s, lock] = deviceRegistryState().lock();
  auto it = s.entries.find(id);
  if (it == s.entries.end()) return false;
  sendMessageLocked(s, it->second, messageType, messageArgument);
  return true;
}

void DeviceRegistry::registerClass(std::string className, std::string superclassName) {
  auto [s, lock] = deviceRegistryState().lock();
  registerClassLocked(s, className, superclassName);
}

RegistryEntryID DeviceRegistry::rootEntryID() {
  auto [s, lock] = deviceRegistryState().lock();
  return s.root ? s.root->id : 0;
}

// Answers the first entry added whose own class or name is the text; superclasses are not
// considered.
RegistryEntryID DeviceRegistry::findEntry(std::string_view classOrName) {
  auto [s, lock] = deviceRegistryState().lock();
  for (const auto& [id, entry] : s.entries) {
    if (entry->className == classOrName || entry->name == classOrName) return id;
  }
  return 0;
}

void DeviceRegistry::setPlatformModel(std::string_view model) {
  // The model is stored as bytes with a terminating zero, like the initial one, while the serial
  // number is a string. If the root was removed, rootEntryID() answers 0 and nothing is set.
  setEntryProperty(rootEntryID(), std::string(kPlatformModelKey), Value(zeroTerminated(model)));
}

void DeviceRegistry::setPlatformSerialNumber(std::string_view serialNumber) {
  setEntryProperty(rootEntryID(), std::string(kPlatformSerialNumberKey), Value(serialNumber));
}

void DeviceRegistry::resetForTesting() {
  std::map<DeviceHandle, HandleRecord> graveyard;  // destroyed after the lock is released
  auto [s, lock] = deviceRegistryState().lock();
  // Closures already queued on ports outlive the reset; the cleared flags keep them from calling
  // back.
  for (const auto& notification : s.matchingNotifications) notification->registered = false;
  for (const auto& interest : s.interests) interest->registered = false;
  // The registrations go before populateLocked() adds entries, so the rebuilt tree is not
  // announced.
  s.matchingNotifications.clear();
  s.interests.clear();
  graveyard.swap(s.handles);
  s.entries.clear();
  s.root = nullptr;
  // Identifiers start over, so the rebuilt entries get the same ones as at first. nextHandle runs
  // on, so a handle from before the reset is unknown instead of naming a new object.
  s.nextID = kFirstEntryID;
  populateLocked(s);
}

}  // namespace platform
