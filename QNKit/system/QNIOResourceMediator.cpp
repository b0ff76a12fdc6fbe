/*
 * Turns device registry notifications into user records by process. Activation opens a
 * notification port and drains the matching iterator; each accepted device is wired to the
 * mediator, subscribes on that port and reads its registry children. Later messages make the
 * device read them again, and the difference between two reads goes to the mediator, which adds
 * the client to, or takes it from, the tracking object of the process's user. A device's last read
 * is guarded by its own lock, the port, iterator and device list by the mediator's. A device must
 * know its mediator before its first read, or the clients found there go unreported.
 */
#include "QNKit/system/QNIOResourceMediator.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/host/DeviceMatching.h"
#include "platform/host/DeviceRegistry.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"

namespace {

using platform::DeviceHandle;
using platform::DeviceRegistry;

// General-interest messages after which a device's clients are read again.
constexpr std::uint32_t kServiceIsRequestingClose = 0xE0000100;
constexpr std::uint32_t kServiceIsAttemptingOpen = 0xE0000101;
constexpr std::uint32_t kServiceWasClosed = 0xE0000110;
constexpr platform::TimeInterval kClientRereadDelay = 0.5;

// Clients are matched with isEqual() and not by pointer, because each read of a device's children
// asks for its wrappers anew. A value that holds no object matches nothing.
bool sameObject(const std::shared_ptr<QNIOObject>& a, const platform::Value& b) {
  return b.isObject() && a->isEqual(*b.asObject());
}

}  // namespace

// MARK: Tracked device

QNIOResourceTrackedDevice::QNIOResourceTrackedDevice(DeviceHandle service) : QNIOObject(service) {}

// Gives back only the notification handle; the clients of the last read are dropped without a
// report to the mediator.
QNIOResourceTrackedDevice::~QNIOResourceTrackedDevice() {
  if (interestNotification_ != platform::kDeviceHandleNone)
    DeviceRegistry::release(interestNotification_);
}

std::shared_ptr<QNIOResourceMediator> QNIOResourceTrackedDevice::resourceMediator() const {
  std::lock_guard lock(mutex_);
  return mediator_.lock();
}

void QNIOResourceTrackedDevice::setResourceMediator(std::weak_ptr<QNIOResourceMediator> mediator) {
  std::lock_guard lock(mutex_);
  mediator_ = std::move(mediator);
}

DeviceHandle QNIOResourceTrackedDevice::busyInterestNotification() const {
  std::lock_guard lock(mutex_);
  return interestNotification_;
}

// Gives an empty list both before the first read and after a read that found no children.
std::vector<std::shared_ptr<QNIOObject>> QNIOResourceTrackedDevice::childObjects() const {
  std::lock_guard lock(mutex_);
  return children_.value_or(std::vector<std::shared_ptr<QNIOObject>>{});
}

// A stored handle marks the subscription as done, so a second call returns without reading the
// clients again. When registration fails the handle stays empty, nothing is read, and a later call
// can try again.
void QNIOResourceTrackedDevice::installInterestNotificationWithNotificationPort(
    const std::shared_ptr<platform::DeviceNotificationPort>& port) {
  {
    std::lock_guard lock(mutex_);
    if (interestNotification_ != platform::kDeviceHandleNone) return;
    // The callback holds the device weakly, so the subscription does not keep alive the device
    // whose destructor has to release it.
    std::weak_ptr<QNIOResourceTrackedDevice> weak =
        std::static_pointer_cast<QNIOResourceTrackedDevice>(shared_from_this());
    DeviceHandle notification = platform::kDeviceHandleNone;
    if (DeviceRegistry::addInterestNotification(
            port, ioObject(), platform::kGeneralInterest,
            [weak](DeviceHandle service, std::uint32_t type, void* argument) {
              if (auto self = weak.lock()) self->_handleService(service, type, argument);
            },
            &notification) != platform::kDeviceStatusSuccess)
      return;
    interestNotification_ = notification;
  }
  // The subscription only tells of later changes, so this first read is what finds the clients
  // that were already open; with no earlier list to compare, all of them count as new.
  updateChildObjects();
}

// With A and B in the last read and B and C in this one, C is reported as matched, then A as
// terminated, and B is passed over. Without a mediator the new list is still stored, so those
// clients will not count as new in a later read.
void QNIOResourceTrackedDevice::updateChildObjects() {
  std::lock_guard lock(mutex_);
  DeviceHandle iterator = platform::kDeviceHandleNone;
  // A failed read keeps the last list, so that no client is taken for gone just because the
  // registry gave no answer.
  if (DeviceRegistry::childIterator(ioObject(), platform::kServicePlane, &iterator) !=
      platform::kDeviceStatusSuccess)
    return;
  std::vector<std::shared_ptr<QNIOObject>> now;
  while (DeviceHandle child = DeviceRegistry::iteratorNext(iterator)) {
    now.push_back(QNIOObject::withIOObject(child));
    DeviceRegistry::release(child);
  }
  DeviceRegistry::release(iterator);
  const auto before = children_.value_or(std::vector<std::shared_ptr<QNIOObject>>{});
  auto contains = [](const std::vector<std::shared_ptr<QNIOObject>>& list,
                     const std::shared_ptr<QNIOObject>& object) {
    return std::any_of(list.begin(), list.end(),
                       [&](const auto& o) { return o->isEqual(*object); });
  };
  // Stored before the reports go out, so that childObjects() called from within a report already
  // gives the new list. The reports run with the recursive lock held, which lets the same thread
  // come back in.
  children_ = now;
  auto mediator = mediator_.lock();
  if (!mediator) return;
  // New clients go before the gone ones: a process that swaps client A for C has its tracking
  // object go from A to [A, C] to [C]. The other way round it would be empty for a moment, and the
  // user could be ended in between.
  for (const auto& child : now)
    if (!contains(before, child)) mediator->_handleUserClientMatched(child);
  for (const auto& child : before)
    if (!contains(now, child)) mediator->_handleUserClientTerminated(child);
}

// Open and close messages only schedule another read, while termination is final: every client of
// the last read is reported gone, then the device itself. Other messages are ignored.
void QNIOResourceTrackedDevice::_handleService(DeviceHandle, std::uint32_t messageType, void*) {
  std::weak_ptr<QNIOResourceTrackedDevice> weak =
      std::static_pointer_cast<QNIOResourceTrackedDevice>(shared_from_this());
  switch (messageType) {
    case kServiceIsRequestingClose:
    case kServiceIsAttemptingOpen:
    case kServiceWasClosed:
      // The client comes or goes a little after the message.
      platform::DispatchQueue::main()->after(kClientRereadDelay, [weak] {
        // The device may go away during the delay; the weak pointer then makes this a no-op.
        if (auto self = weak.lock()) self->updateChildObjects();
      });
      return;
    case platform::kDeviceMessageServiceIsTerminated: {
      std::shared_ptr<QNIOResourceMediator> mediator;
      {
        std::lock_guard lock(mutex_);
        // Held strongly from here on, so that the mediator outlives both the client reports and
        // the device report below.
        mediator = mediator_.lock();
        if (mediator && children_)
          for (const auto& child : *children_) mediator->_handleUserClientTerminated(child);
      }
      // Must come after the clients, since _handleDeviceTerminated() empties the device's mediator
      // pointer and takes the device off the list.
      if (mediator)
        mediator->_handleDeviceTerminated(
            std::static_pointer_cast<QNIOResourceTrackedDevice>(shared_from_this()));
      return;
    }
    default:
      return;
  }
}

// MARK: Mediator

std::shared_ptr<QNIOResourceMediator> QNIOResourceMediator::initMediatorForResourceWithIdentifier(
    std::string resourceIdentifier, platform::Value matching, std::string userClientClassName,
    std::weak_ptr<QNIOResourceMediatorDelegate> delegate) {
  return std::make_shared<QNIOResourceMediator>(
      Private{}, std::move(resourceIdentifier), std::move(matching), std::nullopt,
      std::move(userClientClassName), std::move(delegate));
}

std::shared_ptr<QNIOResourceMediator>
QNIOResourceMediator::initMediatorForResourceWithDeviceClassName(
    std::string resourceIdentifier, std::string deviceClassName, std::string userClientClassName,
    std::weak_ptr<QNIOResourceMediatorDelegate> delegate) {
  // Built before the class name is moved into the constructor call below.
  platform::Value matching = platform::DeviceMatching::serviceMatching(deviceClassName);
  return std::make_shared<QNIOResourceMediator>(
      Private{}, std::move(resourceIdentifier), std::move(matching), std::move(deviceClassName),
      std::move(userClientClassName), std::move(delegate));
}

// The listener is kept twice: the base class takes a copy for its own reports, and ioDelegate_
// keeps the derived type that the two tracking filters ask.
QNIOResourceMediator::QNIOResourceMediator(Private, std::string resourceIdentifier,
                                           platform::Value matching,
                                           std::optional<std::string> deviceClassName,
                                           std::string userClientClassName,
                                           std::weak_ptr<QNIOResourceMediatorDelegate> delegate)
    : QNResourceMediator(Private{}, std::move(resourceIdentifier), delegate),
      ioDelegate_(std::move(delegate)),
      deviceClassName_(std::move(deviceClassName)),
      userClientClassName_(std::move(userClientClassName)),
      matching_(std::move(matching)) {}

// A device held elsewhere can outlive the mediator, so each one is detached before the list is
// dropped. stopObserving() takes the lock again by itself and gives back the port and iterator
// even if the mediator was not switched off first.
QNIOResourceMediator::~QNIOResourceMediator() {
  platform::RecursiveMutexLock lock(mediatorLock());
  for (const auto& device : trackedDevices_) device->setResourceMediator({});
  trackedDevices_.clear();
  lock.unlock();
  stopObserving();
}

// Needs a mediator already owned by a shared pointer, so it cannot be used from the constructor or
// the destructor.
std::weak_ptr<QNIOResourceMediator> QNIOResourceMediator::weakIOSelf() {
  return std::static_pointer_cast<QNIOResourceMediator>(shared_from_this());
}

// Both copies of the listener change together; otherwise the filters and the base class's reports
// would go to different objects. The first assignment copies because the second one moves.
void QNIOResourceMediator::setIoDelegate(std::weak_ptr<QNIOResourceMediatorDelegate> delegate) {
  ioDelegate_ = delegate;
  setDelegate(std::move(delegate));
}

platform::Value QNIOResourceMediator::deviceMatchingDictionary() const {
  platform::RecursiveMutexLock lock(mediatorLock());
  return matching_;
}

void QNIOResourceMediator::setDeviceMatchingDictionary(platform::Value matching) {
  platform::RecursiveMutexLock lock(mediatorLock());
  matching_ = std::move(matching);
}

// Returns a copy made under the lock, so a caller can walk it while devices come and go.
std::vector<std::shared_ptr<QNIOResourceTrackedDevice>> QNIOResourceMediator::trackedDevices()
    const {
  platform::RecursiveMutexLock lock(mediatorLock());
  return trackedDevices_;
}

// Asking for the present state does nothing, so neither the protocol nor the observation is
// started or stopped twice.
void QNIOResourceMediator::setActive(bool active) {
  if (isActive() == active) return;
  QNResourceMediator::setActive(active);
  if (active)
    startObserving();
  else
    stopObserving();
}

// The listener is held weakly; one that has gone away, or that does not take up this operation,
// counts as a yes.
bool QNIOResourceMediator::trackDevice(const std::shared_ptr<QNIOResourceTrackedDevice>& device) {
  auto delegate = ioDelegate();
  if (!delegate || !delegate->respondsToResourceMediatorOperation(
                       QNResourceMediatorDelegateOperation::TrackDevice))
    return true;
  return delegate->resourceMediatorTrackDevice(*this, device);
}

bool QNIOResourceMediator::trackUserClient(const std::shared_ptr<QNIOObject>& client,
                                           std::int32_t pid, const std::string& name) {
  auto delegate = ioDelegate();
  if (!delegate || !delegate->respondsToResourceMediatorOperation(
                       QNResourceMediatorDelegateOperation::TrackUserClient))
    return true;
  return delegate->resourceMediatorTrackUserClient(*this, client, pid, name);
}

// The port doubles as the mark that observation is running, so a second call returns at once. The
// lock stays held through the first drain, where _handleDeviceMatched() takes it again on the same
// thread.
void QNIOResourceMediator::startObserving() {
  platform::RecursiveMutexLock lock(mediatorLock());
  if (port_) return;
  DeviceHandle mainPort = platform::kDeviceHandleNone;
  DeviceRegistry::mainPort(&mainPort);
  port_ = platform::DeviceNotificationPort::create(mainPort);
  if (mainPort != platform::kDeviceHandleNone) DeviceRegistry::release(mainPort);
  if (!port_) return;
  platform::RunLoop::current().addSource(port_->runLoopSource(), platform::kRunLoopCommonModes);
  // Without a matching dictionary the port stays open but no device is looked for.
  if (!matching_) return;
  auto weak = weakIOSelf();
  DeviceHandle iterator = platform::kDeviceHandleNone;
  if (DeviceRegistry::addMatchingNotification(
          port_, platform::kMatchedNotification, matching_,
          [weak](DeviceHandle it) {
            if (auto self = weak.lock()) self->_handleDeviceMatched(it);
          },
          &iterator) != platform::kDeviceStatusSuccess)
    return;
  // The iterator is kept until stopObserving(), because the notification lives as long as it does.
  matchingIterator_ = iterator;
  // This drain collects the devices already present. As in IOKit, it also arms the notification:
  // an iterator not run to its end would announce no later device.
  _handleDeviceMatched(iterator);
}

// Both parts are checked on their own, so it can be called repeatedly or after a start that got
// only halfway. The run loop source is invalidated before the port it belongs to is destroyed.
void QNIOResourceMediator::stopObserving() {
  platform::RecursiveMutexLock lock(mediatorLock());
  if (matchingIterator_ != platform::kDeviceHandleNone) {
    DeviceRegistry::release(matchingIterator_);
    matchingIterator_ = platform::kDeviceHandleNone;
  }
  if (port_) {
    port_->runLoopSource()->invalidate();
    port_->destroy();
    port_ = nullptr;
  }
}

// Serves the first drain and later notifications alike. The filter is asked before the device is
// wired up, so a refused device gets no subscription and disappears with its wrapper.
void QNIOResourceMediator::_handleDeviceMatched(DeviceHandle iterator) {
  while (DeviceHandle service = DeviceRegistry::iteratorNext(iterator)) {
    auto device = std::make_shared<QNIOResourceTrackedDevice>(service);
    if (trackDevice(device)) {
      platform::RecursiveMutexLock lock(mediatorLock());
      // Has to precede the subscription, which reads the clients at once and reports them through
      // this pointer.
      device->setResourceMediator(weakIOSelf());
      if (port_) device->installInterestNotificationWithNotificationPort(port_);
      trackedDevices_.push_back(device);
    }
    // The reference that came from the iterator is given back for accepted and refused devices
    // alike.
    DeviceRegistry::release(service);
  }
}

std::optional<std::pair<std::int32_t, std::string>> QNIOResourceMediator::parseUserClientCreator(
    std::string_view creator) {
  // In "pid 412, Example" the separator is at 7, so the number is the three characters from 4 and
  // the name starts at 9. Only the first separator counts: "pid 7, A, B" gives the name "A, B".
  const std::size_t separator = creator.find(", ");
  // The number starts at 4, so a separator before 5 leaves no room for a digit. The four
  // characters in front are skipped without being compared.
  if (separator == std::string_view::npos || separator < 5) return std::nullopt;
  const std::string number(creator.substr(4, separator - 4));
  // Only a process's own pid: 0 and negative numbers name groups of
  // processes, and a number beyond 32 bits would wrap onto another pid.
  const long long pid = std::strtoll(number.c_str(), nullptr, 10);
  // Text that is not a number reads as 0 and is refused here; a number too long even for strtoll
  // is clamped to its limit and refused by the upper bound.
  if (pid <= 0 || pid > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return std::make_pair(static_cast<std::int32_t>(pid), std::string(creator.substr(separator + 2)));
}

// A client without a readable creator string, or one the filter refuses, is left out before any
// user record is asked for.
void QNIOResourceMediator::_handleUserClientMatched(const std::shared_ptr<QNIOObject>& client) {
  const platform::Value creator =
      DeviceRegistry::property(client->ioObject(), "IOUserClientCreator");
  if (!creator.isString()) return;
  const auto parsed = parseUserClientCreator(creator.asString());
  if (!parsed || !trackUserClient(client, parsed->first, parsed->second)) return;
  platform::RecursiveMutexLock lock(mediatorLock());
  auto user = resourceUserForPID(parsed->first, true);
  if (!user) return;
  const platform::Value tracking = user->trackingObject();
  // The tracking object has three forms: empty, a single client, or an array. A process's first
  // client A is stored bare, the second makes it [A, B], and further ones are appended.
  // _handleUserClientTerminated() has to understand the same forms.
  if (!tracking) {
    user->setTrackingObject(platform::Value(std::shared_ptr<QNIOObject>(client)));
  } else if (tracking.isArray()) {
    platform::Value clients = tracking;
    clients.append(platform::Value(std::shared_ptr<QNIOObject>(client)));
    user->setTrackingObject(std::move(clients));
  } else {
    user->setTrackingObject(
        platform::Value::array({tracking, platform::Value(std::shared_ptr<QNIOObject>(client))}));
  }
}

// The client comes without a pid, so every user's tracking object is searched. Taking A from [A,
// B] leaves the array [B], not a bare B; only when nothing is left is the tracking object emptied.
void QNIOResourceMediator::_handleUserClientTerminated(const std::shared_ptr<QNIOObject>& client) {
  std::vector<std::shared_ptr<QNResourceUser>> gone;
  {
    platform::RecursiveMutexLock lock(mediatorLock());
    for (const auto& user : users()) {
      const platform::Value tracking = user->trackingObject();
      if (!tracking) continue;
      bool cleared = false;
      if (tracking.isArray()) {
        platform::Value kept = platform::Value::array({});
        for (std::size_t i = 0; i < tracking.count(); ++i)
          if (!sameObject(client, tracking.at(i))) kept.append(tracking.at(i));
        if (kept.count() == 0) {
          user->setTrackingObject(platform::Value());
          cleared = true;
        } else {
          user->setTrackingObject(std::move(kept));
        }
      } else if (sameObject(client, tracking)) {
        user->setTrackingObject(platform::Value());
        cleared = true;
      }
      // Only a user whose last client went in this very call is ended, and not if it also speaks
      // the mediation protocol, since it may still use the resource with no client open.
      if (cleared && !user->isUsingResourceMediator()) gone.push_back(user);
    }
  }
  // Ended after the loop and outside this function's lock, so that changes to the users cannot
  // disturb the walk over them.
  for (const auto& user : gone) userTerminated(user);
}

// A re-read still pending for the device finds no mediator afterwards and reports nothing. The
// list is searched by pointer, so a device that is not in it changes nothing.
void QNIOResourceMediator::_handleDeviceTerminated(
    const std::shared_ptr<QNIOResourceTrackedDevice>& device) {
  platform::RecursiveMutexLock lock(mediatorLock());
  device->setResourceMediator({});
  std::erase(trackedDevices_, device);
}
