/*
 * Tracks the device services that match a dictionary and tells a delegate when one appears, sends
 * a message or ends. startQuery opens a notification port on the calling thread's run loop and
 * drains the matching iterator; the same drain handles later arrivals. setUpService adds accepted
 * services to serviceAttribMap_, serviceNotification forwards their messages, and endService
 * removes them on termination or when the query stops. propertiesMutex_ guards only the start
 * thread, the dictionary and the notification type, so starting, stopping and callbacks belong on
 * one thread.
 */
#include "QNKit/Kernel/QNServiceQuery.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "QNKit/Kernel/QNIOObject.h"
#include "QNKit/Kernel/QNServiceAttributes.h"
#include "platform/core/Log.h"
#include "platform/host/DeviceMatching.h"
#include "platform/host/DeviceRegistry.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Thread.h"

using platform::DeviceHandle;
using platform::DeviceRegistry;
using platform::DeviceStatus;
using platform::kDeviceHandleNone;
using platform::kDeviceStatusSuccess;
using platform::Value;
using Operation = QNServiceQueryDelegateOperation;

const char kQNServiceQueryIOServiceKey[] = "service";
const char kQNServiceQueryIOServiceNotificationKey[] = "serviceNotification";
const char kQNServiceQueryErrorCodeKey[] = "QNServiceQueryErrorCode";
const char kQNServiceQueryErrorIOObjectKey[] = "QNServiceQueryErrorIOObject";
const char kQNServiceQueryErrorServiceAttributesKey[] = "QNServiceQueryErrorServiceAttributes";

namespace {

// How long the will-terminate handling waits for the starting thread. A
// thread that no longer serves its run loop must not hang termination.
constexpr std::chrono::seconds kWillTerminateWait{5};

// The delegate is held weakly and may go away between two calls, so each step asks again and
// treats a missing delegate like one that does not implement the operation. The returned pointer
// keeps it alive during the call.
std::shared_ptr<QNServiceQueryDelegate> responder(const std::weak_ptr<QNServiceQueryDelegate>& weak,
                                                  Operation operation) {
  auto delegate = weak.lock();
  return delegate && delegate->respondsToServiceQueryOperation(operation) ? delegate : nullptr;
}

}  // namespace

Value QNServiceQuery::matchingDictionaryForIOServiceClass(std::string_view className) {
  return platform::DeviceMatching::serviceMatching(className);
}

Value QNServiceQuery::matchingDictionaryForRegistryEntryID(std::uint64_t identifier) {
  return platform::DeviceMatching::registryEntryIDMatching(identifier);
}

std::optional<QNIOService::Services> QNServiceQuery::servicesMatchingDictionary(
    const Value& matching, DeviceStatus* status) {
  QNIOService::Services services = QNIOService::servicesForMatchingDict(matching, status);
  // An absent result says only that the list was empty; a caller that must tell no match from a
  // failed lookup has to look at status.
  if (services.empty()) return std::nullopt;
  return services;
}

std::shared_ptr<QNServiceQuery> QNServiceQuery::initWithMatchingDictionary(
    Value matching, const std::shared_ptr<QNServiceQueryDelegate>& delegate) {
  auto query = std::make_shared<QNServiceQuery>(Private{}, std::move(matching), delegate);
  // A strong capture would keep the query alive through its own observer, and the destructor that
  // removes the observer would not run.
  std::weak_ptr<QNServiceQuery> weak = query;
  query->willTerminateObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kApplicationWillTerminateNotification, nullptr,
      [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->applicationWillTerminate();
      },
      query.get());
  return query;
}

QNServiceQuery::QNServiceQuery(Private, Value matching,
                               std::weak_ptr<QNServiceQueryDelegate> delegate)
    : delegate_(std::move(delegate)),
      matchingDictionary_(std::move(matching)),
      matchNotificationType_(platform::kFirstMatchNotification) {}

QNServiceQuery::~QNServiceQuery() {
  platform::NotificationCenter::defaultCenter().removeObserver(willTerminateObserver_);
  // The delegate still gets its terminate calls from here, but shared_from_this() on the query no
  // longer works by then.
  stopQuery();
}

Value QNServiceQuery::matchingDictionary() const {
  std::lock_guard lock(propertiesMutex_);
  return matchingDictionary_;
}

std::string QNServiceQuery::matchNotificationType() const {
  std::lock_guard lock(propertiesMutex_);
  return matchNotificationType_;
}

void QNServiceQuery::setMatchNotificationType(std::string type) {
  std::lock_guard lock(propertiesMutex_);
  // startQuery reads the type once, when it registers, so a change made while the query runs takes
  // effect at the next start.
  matchNotificationType_ = std::move(type);
}

std::size_t QNServiceQuery::serviceCount() const {
  return serviceAttribMap_ ? serviceAttribMap_->size() : 0;
}

bool QNServiceQuery::startQuery() {
  if (isRunning_) return false;
  {
    std::lock_guard lock(propertiesMutex_);
    // Recorded first so that applicationWillTerminate knows where to stop the query; a failed
    // start clears it again through stopQuery.
    startThread_ = platform::Thread::current();
  }
  bool ready = DeviceRegistry::mainPort(&masterPort_) == kDeviceStatusSuccess;
  if (ready) {
    notifyPort_ = platform::DeviceNotificationPort::create(masterPort_);
    ready = notifyPort_ != nullptr;
  } else {
    // Keeps stopQuery from releasing a handle that the failed call did not provide.
    masterPort_ = kDeviceHandleNone;
  }
  if (ready) {
    // Notifications arrive only while the thread that called startQuery runs its loop in one of
    // the common modes.
    platform::RunLoop::current().addSource(notifyPort_->runLoopSource(),
                                           platform::kRunLoopCommonModes);
    std::weak_ptr<QNServiceQuery> weak =
        std::static_pointer_cast<QNServiceQuery>(shared_from_this());
    ready = DeviceRegistry::addMatchingNotification(
                notifyPort_, matchNotificationType(), matchingDictionary(),
                [weak](DeviceHandle iterator) {
                  if (auto self = weak.lock()) self->drainIterator(iterator);
                },
                &matchingServicesIterator_) == kDeviceStatusSuccess;
    if (!ready) matchingServicesIterator_ = kDeviceHandleNone;
  }
  if (!ready) {
    // Also serves as the cleanup for a partial start, since stopQuery tests each resource before
    // it releases it.
    stopQuery();
    return false;
  }
  // The map and the flag must be set before the drain: setUpService ignores services without a
  // map, and a delegate that stops the query from a callback would otherwise have its cleared flag
  // set to true again.
  serviceAttribMap_.emplace();
  isRunning_ = true;
  // Reports the services that match already, and arms the notification.
  drainIterator(matchingServicesIterator_);
  return true;
}

void QNServiceQuery::stopQuery() {
  {
    std::lock_guard lock(propertiesMutex_);
    startThread_.reset();
  }
  if (serviceAttribMap_) {
    // Works on a copy because endService erases from the map, which would invalidate the iterators
    // of a loop over it. A delegate may also end the query from within; endService then finds no
    // entry and returns.
    const std::vector<TrackedService> tracked = *serviceAttribMap_;
    for (const auto& [key, attributes] : tracked) endService(*key);
    serviceAttribMap_.reset();
  }
  if (matchingServicesIterator_ != kDeviceHandleNone) {
    DeviceRegistry::release(matchingServicesIterator_);
    matchingServicesIterator_ = kDeviceHandleNone;
  }
  // Destroying the port invalidates its run-loop source as well.
  if (notifyPort_) {
    notifyPort_->destroy();
    notifyPort_.reset();
  }
  if (masterPort_ != kDeviceHandleNone) {
    DeviceRegistry::release(masterPort_);
    masterPort_ = kDeviceHandleNone;
  }
  isRunning_ = false;
}

void QNServiceQuery::applicationWillTerminate() {
  std::shared_ptr<platform::Thread> thread;
  {
    std::lock_guard lock(propertiesMutex_);
    thread = startThread_;
  }
  // Stops directly if no start is recorded, if this is the starting thread, or if that thread has
  // finished. Waiting on the current thread would block the one that has to run the block, and a
  // finished thread would not run it at all.
  if (!thread || thread == platform::Thread::current() || thread->isFinished()) {
    if (isRunning_) stopQuery();
    return;
  }
  std::weak_ptr<QNServiceQuery> weak = std::static_pointer_cast<QNServiceQuery>(shared_from_this());
  // Shared with the block, which may run after the wait below has timed out and this function has
  // returned.
  auto handled = std::make_shared<std::promise<void>>();
  std::future<void> done = handled->get_future();
  thread->performBlock(
      [weak, handled] {
        if (auto self = weak.lock(); self && self->isRunning_) self->stopQuery();
        // Set even if the query is gone or already stopped, so the waiting thread goes on at once
        // and does not sit out the five seconds.
        handled->set_value();
      },
      false);
  if (done.wait_for(kWillTerminateWait) != std::future_status::ready) {
    platform::log("QNServiceQuery: the starting thread did not stop the query in time");
  }
}

void QNServiceQuery::drainIterator(DeviceHandle iterator) {
  // Has to go on until no handle is left, since emptying the iterator is what arms the
  // notification for the next arrivals.
  while (DeviceHandle service = DeviceRegistry::iteratorNext(iterator)) {
    setUpService(service);
    DeviceRegistry::release(service);
  }
}

// Callers must check first that the map exists. Keys are matched with isEqual because each lookup
// builds a fresh wrapper around the handle, so pointers would differ for the same service.
std::vector<QNServiceQuery::TrackedService>::iterator QNServiceQuery::findTracked(
    const QNIOObject& key) {
  return std::find_if(serviceAttribMap_->begin(), serviceAttribMap_->end(),
                      [&](const TrackedService& tracked) { return tracked.first->isEqual(key); });
}

void QNServiceQuery::setUpService(DeviceHandle handle) {
  // A delegate may stop the query while services are being offered.
  if (!serviceAttribMap_) return;
  auto service = QNIOService::initWithService(handle);
  if (!service) {
    reportFailure(kQNServiceQueryErrorServiceWrapper, std::string(platform::kMachErrorDomain),
                  platform::kDeviceStatusError, handle, nullptr);
    return;
  }
  auto key = QNIOObject::withIOObject(handle);
  // A service that is already tracked is passed over without an error, so it does not get a second
  // interest registration.
  if (findTracked(*key) != serviceAttribMap_->end()) return;
  if (auto delegate = responder(delegate_, Operation::ProbeNewService)) {
    // A refusal here drops the service silently, with no entry and no error report; a delegate
    // without the probe operation accepts every service.
    if (!delegate->serviceQueryProbeNewService(*this, service)) return;
    // The probe may have stopped the query, which also clears the notifyPort_ needed below.
    if (!serviceAttribMap_) return;
  }

  auto attributes = QNServiceAttributes::dictionary();
  std::weak_ptr<QNServiceQuery> weak = std::static_pointer_cast<QNServiceQuery>(shared_from_this());
  DeviceHandle notification = kDeviceHandleNone;
  DeviceStatus status = DeviceRegistry::addInterestNotification(
      notifyPort_, handle, platform::kGeneralInterest,
      [weak](DeviceHandle service, std::uint32_t messageType, void* messageArgument) {
        if (auto self = weak.lock())
          self->serviceNotification(service, messageType, messageArgument);
      },
      &notification);
  if (status != kDeviceStatusSuccess || notification == kDeviceHandleNone) {
    reportFailure(kQNServiceQueryErrorInterestRegistration, std::string(platform::kMachErrorDomain),
                  status, handle, attributes);
    return;
  }
  // The wrapper keeps a reference of its own; the one that came with the registration is released
  // separately, by endService or on refusal.
  attributes->setObject(Value(QNIOObject::withIOObject(notification)),
                        kQNServiceQueryIOServiceNotificationKey);
  attributes->setObject(Value(service), kQNServiceQueryIOServiceKey);
  // Tracked before the delegate hears of it, so that a stopQuery from inside that call also ends
  // this service.
  serviceAttribMap_->emplace_back(key, attributes);

  if (auto delegate = responder(delegate_, Operation::UseNewServiceWithAttributes)) {
    std::shared_ptr<platform::Error> refusal =
        delegate->serviceQueryUseNewServiceWithAttributes(*this, attributes);
    // A refused service is taken out here and not through endService, so the refusal leads to an
    // error report and not to a terminate call.
    if (refusal) {
      if (serviceAttribMap_) {
        // Searched anew because the delegate's call may have changed the map.
        if (auto it = findTracked(*key); it != serviceAttribMap_->end())
          serviceAttribMap_->erase(it);
      }
      DeviceRegistry::release(notification);
      reportFailure(kQNServiceQueryErrorDelegateRefused, refusal->domain(), refusal->code(), handle,
                    attributes);
    }
  }
}

void QNServiceQuery::serviceNotification(DeviceHandle service, std::uint32_t messageType,
                                         void* messageArgument) {
  if (!serviceAttribMap_) return;
  auto key = QNIOObject::withIOObject(service);
  auto it = findTracked(*key);
  if (it == serviceAttribMap_->end()) return;
  // Copied out of the map because the delegate may stop the query during the call and so destroy
  // the entry.
  auto attributes = it->second;
  if (auto delegate = responder(delegate_, Operation::NotificationForServiceWithAttributes)) {
    delegate->serviceQueryNotificationForServiceWithAttributes(*this, attributes, messageType,
                                                               messageArgument);
  }
  // On termination the delegate gets two calls, first the message and then the terminate operation
  // from endService. If it stopped the query during the first, endService finds nothing and
  // returns.
  if (messageType == platform::kDeviceMessageServiceIsTerminated) endService(*key);
}

void QNServiceQuery::endService(const QNIOObject& key) {
  if (!serviceAttribMap_) return;
  auto it = findTracked(key);
  if (it == serviceAttribMap_->end()) return;
  std::shared_ptr<QNServiceAttributes> attributes = it->second;
  // Erased before the delegate is called, so a stopQuery from inside the terminate callback cannot
  // end the same service twice.
  serviceAttribMap_->erase(it);
  // Both objects are fetched before the callback, since the delegate may change or remove entries
  // in the shared dictionary.
  auto notification = attributes->objectForKey<QNIOObject>(kQNServiceQueryIOServiceNotificationKey);
  auto service = attributes->objectForKey<QNIOService>(kQNServiceQueryIOServiceKey);
  if (auto delegate = responder(delegate_, Operation::TerminateServiceWithAttributes)) {
    delegate->serviceQueryTerminateServiceWithAttributes(*this, attributes);
  }
  // The registration's own reference; the wrapper in the dictionary keeps its.
  if (notification) DeviceRegistry::release(notification->ioObject());
  // Invalidated last, so the delegate can still use the service while it handles the terminate
  // call.
  if (service) service->invalidate();
}

// The query's own code goes into userInfo, while domain and errorCode describe the cause. A failed
// wrapper, for example, gives an error with code kDeviceStatusError and
// kQNServiceQueryErrorServiceWrapper under kQNServiceQueryErrorCodeKey. Without a delegate that
// handles errors, the failure is dropped.
void QNServiceQuery::reportFailure(std::uint64_t code, const std::string& domain,
                                   std::int64_t errorCode, DeviceHandle service,
                                   const std::shared_ptr<QNServiceAttributes>& attributes) {
  auto delegate = responder(delegate_, Operation::Error);
  if (!delegate) return;
  Value userInfo = platform::Dictionary{};
  userInfo.set(Value(kQNServiceQueryErrorCodeKey), Value(code));
  userInfo.set(Value(kQNServiceQueryErrorIOObjectKey), Value(QNIOObject::withIOObject(service)));
  if (verboseErrors_ && attributes) {
    userInfo.set(Value(kQNServiceQueryErrorServiceAttributesKey), Value(attributes));
  }
  delegate->serviceQueryError(*this, platform::Error(domain, errorCode, std::move(userInfo)));
}
