// What a resource mediator knows about one other process that uses its
// resource: the values that process last reported (0 until it reported
// them), whether it speaks the mediation protocol at all, and the running
// application of its pid. Every property is read and written atomically, so
// listeners may read a record on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/host/ProcessWorld.h"

class QN_KIT_EXPORT QNResourceUser : public platform::Object {
 public:
  std::int32_t pid() const { return pid_.load(); }
  void setPid(std::int32_t pid) { pid_.store(pid); }

  // True once a status of the process arrived; only such users take part in
  // arbitration.
  bool isUsingResourceMediator() const { return usingResourceMediator_.load(); }
  void setUsingResourceMediator(bool using_) { usingResourceMediator_.store(using_); }

  std::uint64_t preferredAccess() const { return preferredAccess_.load(); }
  void setPreferredAccess(std::uint64_t access) { preferredAccess_.store(access); }
  std::uint64_t actualAccess() const { return actualAccess_.load(); }
  void setActualAccess(std::uint64_t access) { actualAccess_.store(access); }
  std::uint64_t accessPressure() const { return accessPressure_.load(); }
  void setAccessPressure(std::uint64_t pressure) { accessPressure_.store(pressure); }

  // A dictionary, or nil.
  platform::Value broadcastInfo() const { return broadcastInfo_.get(); }
  void setBroadcastInfo(platform::Value info) { broadcastInfo_.set(std::move(info)); }

  // Nothing when the platform knows no application for the pid.
  std::optional<platform::RunningApplication> runningApplication() const {
    return runningApplication_.get();
  }
  void setRunningApplication(std::optional<platform::RunningApplication> application) {
    runningApplication_.set(std::move(application));
  }

  // Free for the mediator's subclasses: the IOKit mediator keeps the device
  // client the process was seen through here, or an array of them.
  platform::Value trackingObject() const { return trackingObject_.get(); }
  void setTrackingObject(platform::Value object) { trackingObject_.set(std::move(object)); }

  std::string description() const override;

 private:
  std::atomic<std::int32_t> pid_{0};
  std::atomic<bool> usingResourceMediator_{false};
  std::atomic<std::uint64_t> preferredAccess_{0};
  std::atomic<std::uint64_t> actualAccess_{0};
  std::atomic<std::uint64_t> accessPressure_{0};
  QNAtomicProperty<platform::Value> broadcastInfo_;
  QNAtomicProperty<std::optional<platform::RunningApplication>> runningApplication_;
  QNAtomicProperty<platform::Value> trackingObject_;
};
