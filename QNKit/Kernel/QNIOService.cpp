/*
 * Wraps device-registry services so that each wrapper owns one reference on its handle. The
 * factories meet in initWithService, which takes that reference; look-ups and tree walks wrap the
 * handles they receive and then release the references that came with them. The first listener
 * opens a notification port, whose callbacks reach deliverNotification through a weak pointer, and
 * invalidate closes it before giving up the handle. Only the cached identifier is guarded for use
 * from several threads; the handle, the port and the listener list are not.
 */
#include "QNKit/Kernel/QNIOService.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "QNKit/Kernel/QNIOObject.h"
#include "platform/host/DeviceMatching.h"
#include "platform/host/DeviceRegistry.h"
#include "platform/runtime/RunLoop.h"

using platform::DeviceHandle;
using platform::DeviceRegistry;
using platform::DeviceStatus;
using platform::kDeviceHandleNone;
using platform::kDeviceStatusSuccess;
using platform::Value;

namespace {

// Counts the terminating zero: a name of 127 characters passes conformsToIOClass, one of 128 is
// turned down.
constexpr std::size_t kClassNameBufferSize = 128;

// Wraps every service an iterator answers and releases the iterator's
// references (and the iterator).
QNIOService::Services drainIterator(DeviceHandle iterator) {
  QNIOService::Services services;
  // The handle 0 ends the loop. Each handle comes with a reference that is released whether or not
  // wrapping worked; a service whose wrapper could not be made is left out of the list.
  while (DeviceHandle next = DeviceRegistry::iteratorNext(iterator)) {
    if (auto service = QNIOService::serviceWithIOService(next))
      services.push_back(std::move(service));
    DeviceRegistry::release(next);
  }
  DeviceRegistry::release(iterator);
  return services;
}

}  // namespace

std::shared_ptr<QNIOService> QNIOService::serviceWithIOService(DeviceHandle service) {
  return initWithService(service);
}

std::shared_ptr<QNIOService> QNIOService::serviceWithQNIOObject(const QNIOObject& object) {
  return initWithService(object.ioObject());
}

std::shared_ptr<QNIOService> QNIOService::initWithService(DeviceHandle service) {
  // The reference is taken before the object exists, so a refusal yields null and no destructor
  // later releases a reference that was never held.
  if (DeviceRegistry::retain(service) != kDeviceStatusSuccess) return nullptr;
  return std::make_shared<QNIOService>(Private{}, service);
}

// Adopts the reference taken by initWithService and does not retain again; invalidate gives it
// back.
QNIOService::QNIOService(Private, DeviceHandle service) : service_(service) {}

QNIOService::~QNIOService() { invalidate(); }

std::optional<QNIOService::Services> QNIOService::servicesForMatchingClass(
    std::string_view className) {
  Value matching = platform::DeviceMatching::serviceMatching(className);
  if (!matching) return std::nullopt;
  return servicesForMatchingDict(matching);
}

QNIOService::Services QNIOService::servicesForMatchingDict(const Value& matching,
                                                           DeviceStatus* status) {
  DeviceHandle iterator = kDeviceHandleNone;
  DeviceStatus result = DeviceRegistry::matchingServices(matching, &iterator);
  if (status) *status = result;
  // A failed look-up leaves no iterator to drain. The caller can tell it from a look-up without
  // matches only through status.
  if (result != kDeviceStatusSuccess) return {};
  return drainIterator(iterator);
}

void QNIOService::invalidate() {
  // The interest registrations belong to the service, so they end before its handle is released.
  // Both steps reset what they release, which lets the destructor run this again after an explicit
  // call.
  tearDownNotifications();
  if (service_ != kDeviceHandleNone) {
    DeviceRegistry::release(service_);
    service_ = kDeviceHandleNone;
  }
}

Value QNIOService::valueForProperty(std::string_view key) const {
  if (service_ == kDeviceHandleNone) return Value();
  return DeviceRegistry::property(service_, key);
}

Value QNIOService::properties() const {
  if (service_ == kDeviceHandleNone) return Value();
  platform::Dictionary properties;
  if (DeviceRegistry::properties(service_, &properties) != kDeviceStatusSuccess) return Value();
  return Value(std::move(properties));
}

DeviceStatus QNIOService::setValue(Value value, std::string property) {
  if (service_ == kDeviceHandleNone) return platform::kDeviceStatusUnsupported;
  return DeviceRegistry::setProperty(service_, std::move(property), std::move(value));
}

DeviceStatus QNIOService::setProperties(const Value& properties) {
  if (service_ == kDeviceHandleNone) return platform::kDeviceStatusUnsupported;
  return DeviceRegistry::setProperties(service_, properties);
}

std::optional<std::string> QNIOService::serviceClass() const {
  if (service_ == kDeviceHandleNone) return std::nullopt;
  std::string name = DeviceRegistry::className(service_);
  if (name.empty()) return std::nullopt;
  return name;
}

bool QNIOService::conformsToIOClass(std::optional<std::string_view> className) const {
  // The name must fit the registry's fixed name buffer, zero included.
  if (!className || className->size() >= kClassNameBufferSize) return false;
  // The cast matters where char is signed: the byte 0xC3 would read as -61, pass as smaller than
  // 0x7f and let a non-ASCII name through.
  if (std::any_of(className->begin(), className->end(),
                  [](char c) { return static_cast<unsigned char>(c) > 0x7f; })) {
    return false;
  }
  if (service_ == kDeviceHandleNone) return false;
  return DeviceRegistry::conformsTo(service_, *className);
}

std::optional<std::string> QNIOService::path() const {
  std::string path;
  if (service_ == kDeviceHandleNone ||
      DeviceRegistry::path(service_, platform::kServicePlane, &path) != kDeviceStatusSuccess) {
    return std::nullopt;
  }
  return path;
}

std::uint64_t QNIOService::uniqueID() const {
  // Double-checked caching: once the flag is seen set, the acquire load makes the stored
  // identifier visible without the lock. A failed read sets no flag, so the next call tries again.
  // A cached identifier remains available after invalidate.
  if (!serviceUniqueIDValid_.load(std::memory_order_acquire)) {
    std::lock_guard lock(monitor());
    // Another thread may have filled the cache while this one waited; the lock already orders the
    // two, so a relaxed load is enough.
    if (!serviceUniqueIDValid_.load(std::memory_order_relaxed)) {
      platform::RegistryEntryID id = 0;
      if (service_ != kDeviceHandleNone &&
          DeviceRegistry::entryID(service_, &id) == kDeviceStatusSuccess) {
        // The identifier is written before the flag, or a reader that skips the lock could see the
        // flag set and still read 0.
        serviceUniqueID_ = id;
        serviceUniqueIDValid_.store(true, std::memory_order_release);
      }
    }
  }
  return serviceUniqueIDValid_.load(std::memory_order_acquire) ? serviceUniqueID_ : 0;
}

std::shared_ptr<QNIOService> QNIOService::parentService() const {
  DeviceHandle parent = kDeviceHandleNone;
  if (service_ == kDeviceHandleNone ||
      DeviceRegistry::parentEntry(service_, platform::kServicePlane, &parent) !=
          kDeviceStatusSuccess) {
    return nullptr;
  }
  auto wrapper = serviceWithIOService(parent);
  // The wrapper has its own reference by now, so the one that came with the parent handle is given
  // back, also when wrapping failed.
  DeviceRegistry::release(parent);
  return wrapper;
}

std::optional<QNIOService::Services> QNIOService::childServices() const {
  DeviceHandle iterator = kDeviceHandleNone;
  if (service_ == kDeviceHandleNone ||
      DeviceRegistry::childIterator(service_, platform::kServicePlane, &iterator) !=
          kDeviceStatusSuccess) {
    return std::nullopt;
  }
  Services children = drainIterator(iterator);
  if (children.empty()) return std::nullopt;
  return children;
}

std::shared_ptr<QNIOService> QNIOService::childServiceMatching(
    const std::function<bool(const std::shared_ptr<QNIOService>&)>& test,
    bool includingThisObject) {
  if (!test) return nullptr;
  // Needs an object owned by a shared_ptr, as the factories return it; test receives that shared
  // pointer and may keep it.
  auto self = std::static_pointer_cast<QNIOService>(shared_from_this());
  if (includingThisObject && test(self)) return self;
  // Children are searched with themselves included, so a node is tested before its descendants.
  // For A with children B and C, where B has a child D, the order is A, B, D, C, without A when
  // the receiver is excluded. The first hit ends the search, and later siblings are not even asked
  // for their children.
  for (const auto& child : childServices().value_or(Services{})) {
    if (auto found = child->childServiceMatching(test, true)) return found;
  }
  return nullptr;
}

bool QNIOService::isEqual(const platform::Object& other) const {
  const auto* service = dynamic_cast<const QNIOService*>(&other);
  if (!service) return false;
  if (service == this) return true;
  std::uint64_t id = uniqueID();
  // An identifier of 0 proves nothing, so two services that cannot be identified are compared by
  // handle instead.
  if (id != 0 && id == service->uniqueID()) return true;
  return service_ != kDeviceHandleNone && DeviceRegistry::isEqual(service_, service->service_);
}

void QNIOService::addNotificationListener(
    const std::shared_ptr<QNIOServiceNotificationListener>& listener) {
  if (!listener) return;
  // A list that exists, even before its first entry, marks the notifications as set up. Later
  // listeners therefore join the run loop chosen by the first one, whatever thread adds them.
  if (!notificationListeners_) {
    notificationListeners_.emplace();
    setUpNotifications();
  }
  notificationListeners_->push_back(ListenerBox{listener, listener.get()});
}

void QNIOService::removeNotificationListener(
    const std::shared_ptr<QNIOServiceNotificationListener>& listener) {
  if (!listener || !notificationListeners_) return;
  // Entries are matched by address, which finds duplicates too. An entry whose listener has
  // expired still counts as an entry and keeps the notifications running, hence the rule that
  // listeners are removed before they go away.
  std::erase_if(*notificationListeners_,
                [&](const ListenerBox& box) { return box.identity == listener.get(); });
  if (notificationListeners_->empty()) tearDownNotifications();
}

void QNIOService::setUpNotifications() {
  if (notifyPort_) return;
  notifyPort_ = platform::DeviceNotificationPort::create(platform::kDefaultMainPort);
  if (!notifyPort_) return;
  platform::RunLoop::current().addSource(notifyPort_->runLoopSource(),
                                         platform::kRunLoopCommonModes);
  if (service_ == kDeviceHandleNone) return;
  // The registration holds the callback and this object holds the registration; a strong pointer
  // here would close a cycle and the destructor would never run.
  std::weak_ptr<QNIOService> weak = std::static_pointer_cast<QNIOService>(shared_from_this());
  auto callback = [weak](DeviceHandle, std::uint32_t messageType, void* messageArgument) {
    // The locked pointer keeps the service alive through the delivery, even if a listener drops
    // the last outside reference.
    if (auto self = weak.lock()) self->deliverNotification(messageType, messageArgument);
  };
  // Without the general interest the busy one is not tried. If just the busy one fails, the
  // general notifications stay in place.
  if (DeviceRegistry::addInterestNotification(notifyPort_, service_, platform::kGeneralInterest,
                                              callback, &serviceNotificationGeneral_) !=
      kDeviceStatusSuccess) {
    serviceNotificationGeneral_ = kDeviceHandleNone;
    return;
  }
  if (DeviceRegistry::addInterestNotification(notifyPort_, service_, platform::kBusyInterest,
                                              callback,
                                              &serviceNotificationBusy_) != kDeviceStatusSuccess) {
    serviceNotificationBusy_ = kDeviceHandleNone;
  }
}

void QNIOService::tearDownNotifications() {
  // Dropping the list first makes deliverNotification return at once from here on. The interest
  // handles are then released while their port still exists.
  notificationListeners_.reset();
  for (DeviceHandle* notification : {&serviceNotificationGeneral_, &serviceNotificationBusy_}) {
    if (*notification != kDeviceHandleNone) {
      DeviceRegistry::release(*notification);
      *notification = kDeviceHandleNone;
    }
  }
  // Destroying the port invalidates its run-loop source as well.
  if (notifyPort_) {
    notifyPort_->destroy();
    notifyPort_.reset();
  }
}

void QNIOService::deliverNotification(std::uint32_t messageType, void* messageArgument) {
  if (!notificationListeners_) return;
  // A listener may remove itself (or others) while it hears the message.
  const std::vector<ListenerBox> listeners = *notificationListeners_;
  // Iterates over the copy, so a listener removed by an earlier one still hears this message,
  // provided it is alive.
  for (const auto& box : listeners) {
    if (auto listener = box.listener.lock()) {
      listener->serviceReceivedNotificationWithMessageType(*this, messageType, messageArgument);
    }
  }
}

std::string QNIOService::description() const {
  // Printing may read the registry, because uniqueID() fetches an identifier not cached yet.
  return fmt::format("<{}: {} service={:#x} uniqueID={:#x}>", className(),
                     static_cast<const void*>(this), service_, uniqueID());
}
