/*
 * Keeps a yes-or-no answer on whether a host can be reached, and announces it by key-value
 * observation. Switching monitoring on creates a reachability object for the host name, schedules
 * it on the main run loop and reads its flags once; later changes come through the same callback,
 * which reduces the flags to the answer. Switching is always carried out on the main thread,
 * whichever thread asks.
 */
#include "QNKit/system/QNNetworkAvailabilityMonitor.h"

#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/runtime/Operation.h"
#include "platform/runtime/OperationQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Thread.h"

namespace {

constexpr const char* kSharedMonitorHostName = "www.apple.com";

// Reachable alone is enough. Reachable with a connection required is not, unless the address is
// local or the connection comes up by itself, on traffic or on demand, without intervention by the
// user. Without the reachable flag the others do not matter.
bool isAvailable(platform::ReachabilityFlags flags) {
  using namespace platform;
  const bool reachable = flags & kReachabilityFlagReachable;
  const bool connectionRequired = flags & kReachabilityFlagConnectionRequired;
  const bool localAddress = flags & kReachabilityFlagIsLocalAddress;
  const bool interventionRequired = flags & kReachabilityFlagInterventionRequired;
  const bool automatic =
      flags & (kReachabilityFlagConnectionOnTraffic | kReachabilityFlagConnectionOnDemand);
  return reachable && (!connectionRequired || localAddress || (!interventionRequired && automatic));
}

}  // namespace

const std::shared_ptr<platform::Class>& QNNetworkAvailabilityMonitor::runtimeClass() {
  using M = QNNetworkAvailabilityMonitor;
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<M>("QNNetworkAvailabilityMonitor", platform::Class::root())
          .property("hostName", "T@\"NSString\",&", &M::hostName, &M::setHostName)
          .property("monitorNetworkAvailability", "TB,N", &M::monitorNetworkAvailability,
                    &M::setMonitorNetworkAvailability)
          .property("networkAvailable", "TB,N", &M::networkAvailable, &M::setNetworkAvailable,
                    false)
          .commit();
  return cls;
}

std::shared_ptr<QNNetworkAvailabilityMonitor> QNNetworkAvailabilityMonitor::sharedMonitor() {
  // The initializer runs once, even with several threads asking, and switches monitoring on before
  // anyone gets the monitor.
  static const std::shared_ptr<QNNetworkAvailabilityMonitor> shared = [] {
    auto monitor = initWithHostname(kSharedMonitorHostName);
    monitor->setMonitorNetworkAvailability(true);
    return monitor;
  }();
  return shared;
}

std::shared_ptr<QNNetworkAvailabilityMonitor> QNNetworkAvailabilityMonitor::initWithHostname(
    std::string hostName) {
  runtimeClass();
  std::shared_ptr<QNNetworkAvailabilityMonitor> monitor(new QNNetworkAvailabilityMonitor);
  // Set without the lock, as no one else holds the new monitor yet.
  monitor->hostName_ = std::move(hostName);
  return monitor;
}

QNNetworkAvailabilityMonitor::~QNNetworkAvailabilityMonitor() {
  // The reachability object is unhooked first, so that it stops calling before the members go
  // away.
  dropReachability();
  monitorNetworkAvailability_ = false;
  std::lock_guard lock(hostNameMutex_);
  hostName_.clear();
}

std::string QNNetworkAvailabilityMonitor::hostName() const {
  std::lock_guard lock(hostNameMutex_);
  return hostName_;
}

// A running monitor keeps the host it started with; the new name is read when monitoring next goes
// from off to on.
void QNNetworkAvailabilityMonitor::setHostName(std::string hostName) {
  std::lock_guard lock(hostNameMutex_);
  hostName_ = std::move(hostName);
}

// Does not compare with the old value, so every report of flags opens a change scope, even if the
// answer stays the same.
void QNNetworkAvailabilityMonitor::setNetworkAvailable(bool available) {
  platform::KeyValueChangeScope scope(*this, "networkAvailable");
  networkAvailable_ = available;
}

void QNNetworkAvailabilityMonitor::setMonitorNetworkAvailability(bool monitor) {
  if (platform::Thread::isMainThread()) {
    switchMonitoring(monitor);
    return;
  }
  // The block holds the monitor strongly until it has run. The caller waits for it, so the main
  // thread must not itself be waiting for the caller.
  auto self = std::static_pointer_cast<QNNetworkAvailabilityMonitor>(shared_from_this());
  platform::OperationQueue::mainQueue()
      .addOperationWithBlock([self, monitor] { self->switchMonitoring(monitor); })
      ->waitUntilFinished();
}

// Unscheduling names the main run loop and default mode, the same pair switchMonitoring()
// schedules with when it runs on the main thread. With nothing to drop it does nothing.
void QNNetworkAvailabilityMonitor::dropReachability() {
  if (!reachabilityRef_) return;
  reachabilityRef_->unscheduleFromRunLoop(platform::RunLoop::mainShared(),
                                          platform::kRunLoopDefaultMode);
  reachabilityRef_->setCallback(nullptr);
  reachabilityRef_.reset();
}

void QNNetworkAvailabilityMonitor::switchMonitoring(bool monitor) {
  // Asking for the present state neither restarts the monitoring nor reads the host name again.
  if (monitor == monitorNetworkAvailability_) return;
  dropReachability();
  if (monitor) {
    auto reference = platform::NetworkReachability::createWithName(hostName());
    if (reference) {
      reachabilityRef_ = reference;
      // The callback holds the monitor unretained; a monitor gone away is skipped.
      std::weak_ptr<QNNetworkAvailabilityMonitor> weak =
          std::static_pointer_cast<QNNetworkAvailabilityMonitor>(shared_from_this());
      const bool callbackSet = reference->setCallback(
          [weak](platform::NetworkReachability& reachability, platform::ReachabilityFlags flags) {
            if (auto self = weak.lock())
              QNNetworkAvailabilityMonitorReachabilityCallback(reachability, flags, self.get());
          });
      // Scheduled only once the callback is in place. The current run loop is the main one here,
      // because setMonitorNetworkAvailability() brings the call to that thread.
      if (callbackSet && reference->scheduleWithRunLoop(platform::RunLoop::currentShared(),
                                                        platform::kRunLoopDefaultMode)) {
        // The callback only tells of changes, so the present flags are read once and sent down the
        // same path to give the first answer. If they cannot be read, the old answer stands.
        platform::ReachabilityFlags flags = 0;
        if (reference->getFlags(&flags))
          QNNetworkAvailabilityMonitorReachabilityCallback(*reference, flags, this);
      }
    }
  }
  monitorNetworkAvailability_ = monitor;
}

// Used both for real notifications and for the first reading; a null context is ignored.
void QNNetworkAvailabilityMonitorReachabilityCallback(platform::NetworkReachability&,
                                                      platform::ReachabilityFlags flags,
                                                      void* context) {
  if (context)
    static_cast<QNNetworkAvailabilityMonitor*>(context)->setNetworkAvailable(isAvailable(flags));
}
