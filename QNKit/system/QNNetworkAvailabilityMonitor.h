// Follows whether one host name can be reached, as the key-value observable
// `networkAvailable`. Monitoring is switched on and off on the main thread; a
// switch asked for from another thread waits until the main thread has done
// it (so it must not be asked for from a thread the main thread waits for).
// Reachability callbacks come in the main run loop's default mode only: they
// wait while a menu is tracked.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/host/NetworkReachability.h"

class QN_KIT_EXPORT QNNetworkAvailabilityMonitor : public platform::Object {
 public:
  static const std::shared_ptr<platform::Class>& runtimeClass();

  // A monitor of a well-known public web host, made once and switched on.
  static std::shared_ptr<QNNetworkAvailabilityMonitor> sharedMonitor();
  // Not monitoring yet.
  static std::shared_ptr<QNNetworkAvailabilityMonitor> initWithHostname(std::string hostName);
  ~QNNetworkAvailabilityMonitor() override;

  // A new host takes effect when monitoring is switched off and on again.
  std::string hostName() const;
  void setHostName(std::string hostName);

  bool monitorNetworkAvailability() const { return monitorNetworkAvailability_; }
  void setMonitorNetworkAvailability(bool monitor);

  bool networkAvailable() const { return networkAvailable_; }
  // Observers hear every call.
  void setNetworkAvailable(bool available);

 private:
  QNNetworkAvailabilityMonitor() = default;
  void switchMonitoring(bool monitor);
  void dropReachability();

  mutable std::mutex hostNameMutex_;  // hostName is an atomic property
  std::string hostName_;
  std::shared_ptr<platform::NetworkReachability> reachabilityRef_;
  bool monitorNetworkAvailability_ = false;
  bool networkAvailable_ = false;
};

// The reachability callback; `context` is the monitor.
QN_KIT_EXPORT void QNNetworkAvailabilityMonitorReachabilityCallback(
    platform::NetworkReachability& reachability, platform::ReachabilityFlags flags, void* context);
