// Watches the device registry for the services that match a matching
// dictionary. Every newly matched service is offered to the delegate, which
// may pass it over or refuse it; each accepted service gets an attribute
// dictionary (QNServiceAttributes) in which the delegate can keep its own
// state; its general-interest notifications are forwarded; and when it
// terminates, or the query stops, the delegate gets the dictionary a last
// time.
//
// A query is driven by the run loop of the thread that started it (in the
// common modes): notifications, delegate calls and the tracked services all
// live on that thread, without a lock. When the application is about to
// terminate, a running query stops itself on that thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QNKit/Kernel/QNIOService.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/host/DeviceNotificationPort.h"
#include "platform/host/DeviceStatus.h"
#include "platform/runtime/NotificationCenter.h"

class QNIOObject;
class QNServiceAttributes;
class QNServiceQuery;

namespace platform {
class Thread;
}  // namespace platform

// Keys of the attribute dictionary.
QN_KIT_EXPORT extern const char kQNServiceQueryIOServiceKey[];  // "service": the QNIOService
QN_KIT_EXPORT extern const char
    kQNServiceQueryIOServiceNotificationKey[];  // "serviceNotification": a QNIOObject
// Keys of the user information of error reports.
QN_KIT_EXPORT extern const char kQNServiceQueryErrorCodeKey[];
QN_KIT_EXPORT extern const char kQNServiceQueryErrorIOObjectKey[];
QN_KIT_EXPORT extern const char kQNServiceQueryErrorServiceAttributesKey[];

// Failure codes under kQNServiceQueryErrorCodeKey.
enum QNServiceQueryErrorCode : std::uint64_t {
  kQNServiceQueryErrorInterestRegistration = 12,  // Mach domain, the registry's status
  kQNServiceQueryErrorServiceWrapper = 13,        // Mach domain, kDeviceStatusError
  kQNServiceQueryErrorDelegateRefused = 14,       // the delegate's error's domain and code
};

enum class QNServiceQueryDelegateOperation {
  ProbeNewService,
  UseNewServiceWithAttributes,
  TerminateServiceWithAttributes,
  Error,
  NotificationForServiceWithAttributes,  // optional
};

// The query's listener. The query sends an operation only when the delegate
// answers it (respondsToServiceQueryOperation); by default a delegate answers
// the four required operations and not the optional notification.
class QNServiceQueryDelegate {
 public:
  virtual ~QNServiceQueryDelegate() = default;

  virtual bool respondsToServiceQueryOperation(QNServiceQueryDelegateOperation operation) const {
    return operation != QNServiceQueryDelegateOperation::NotificationForServiceWithAttributes;
  }
  // True takes the service, false passes it over silently.
  virtual bool serviceQueryProbeNewService(QNServiceQuery& query,
                                           const std::shared_ptr<QNIOService>& service) {
    (void)query, (void)service;
    return true;
  }
  // Null keeps the service; an error refuses it.
  virtual std::shared_ptr<platform::Error> serviceQueryUseNewServiceWithAttributes(
      QNServiceQuery& query, const std::shared_ptr<QNServiceAttributes>& attributes) {
    (void)query, (void)attributes;
    return nullptr;
  }
  // The service is gone or the query stops.
  virtual void serviceQueryTerminateServiceWithAttributes(
      QNServiceQuery& query, const std::shared_ptr<QNServiceAttributes>& attributes) {
    (void)query, (void)attributes;
  }
  virtual void serviceQueryError(QNServiceQuery& query, const platform::Error& error) {
    (void)query, (void)error;
  }
  virtual void serviceQueryNotificationForServiceWithAttributes(
      QNServiceQuery& query, const std::shared_ptr<QNServiceAttributes>& attributes,
      std::uint32_t messageType, void* messageArgument) {
    (void)query, (void)attributes, (void)messageType, (void)messageArgument;
  }
};

class QN_KIT_EXPORT QNServiceQuery : public platform::Object {
 public:
  static platform::Value matchingDictionaryForIOServiceClass(std::string_view className);
  static platform::Value matchingDictionaryForRegistryEntryID(std::uint64_t identifier);
  // The services that match now; nil (never an empty list) when none match
  // or the look-up fails. `status` receives 0 or the registry's failure.
  static std::optional<QNIOService::Services> servicesMatchingDictionary(
      const platform::Value& matching, platform::DeviceStatus* status);

  // A stopped query; the delegate is held weakly.
  static std::shared_ptr<QNServiceQuery> initWithMatchingDictionary(
      platform::Value matching, const std::shared_ptr<QNServiceQueryDelegate>& delegate);

  struct Private {};
  QNServiceQuery(Private, platform::Value matching, std::weak_ptr<QNServiceQueryDelegate> delegate);
  ~QNServiceQuery() override;

  // True when the query now runs (the services that match already have been
  // offered by then); false when it ran already or could not be set up.
  bool startQuery();
  // Ends every tracked service and releases what the query holds; a stopped
  // query may be started again.
  void stopQuery();
  std::size_t serviceCount() const;

  std::shared_ptr<QNServiceQueryDelegate> delegate() const { return delegate_.lock(); }
  platform::Value matchingDictionary() const;
  bool isRunning() const { return isRunning_.load(); }
  // "IOServiceFirstMatch" by default; takes effect at the next start.
  std::string matchNotificationType() const;
  void setMatchNotificationType(std::string type);
  // Whether error reports carry the service's attribute dictionary (YES by default).
  bool verboseErrors() const { return verboseErrors_.load(); }
  void setVerboseErrors(bool verbose) { verboseErrors_.store(verbose); }

 private:
  using TrackedService =
      std::pair<std::shared_ptr<QNIOObject>, std::shared_ptr<QNServiceAttributes>>;

  void applicationWillTerminate();
  void drainIterator(platform::DeviceHandle iterator);
  void setUpService(platform::DeviceHandle service);
  void serviceNotification(platform::DeviceHandle service, std::uint32_t messageType,
                           void* messageArgument);
  void endService(const QNIOObject& key);
  std::vector<TrackedService>::iterator findTracked(const QNIOObject& key);
  void reportFailure(std::uint64_t code, const std::string& domain, std::int64_t errorCode,
                     platform::DeviceHandle service,
                     const std::shared_ptr<QNServiceAttributes>& attributes);

  const std::weak_ptr<QNServiceQueryDelegate> delegate_;
  mutable std::mutex propertiesMutex_;  // the atomic properties and the start thread
  platform::Value matchingDictionary_;
  std::string matchNotificationType_;
  std::shared_ptr<platform::Thread> startThread_;
  std::atomic<bool> verboseErrors_{true};
  std::atomic<bool> isRunning_{false};

  platform::DeviceHandle masterPort_ = platform::kDeviceHandleNone;
  std::shared_ptr<platform::DeviceNotificationPort> notifyPort_;
  platform::DeviceHandle matchingServicesIterator_ = platform::kDeviceHandleNone;
  // Tracked services in the order they were accepted, keyed by the wrapper
  // of the service's handle; none while stopped.
  std::optional<std::vector<TrackedService>> serviceAttribMap_;
  platform::NotificationCenter::ObserverToken willTerminateObserver_ = 0;
};
