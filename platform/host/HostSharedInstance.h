// The slot of a shared instance that lives as long as the process, made on
// first use. Between tests the host is reset, and the slot forgets its
// instance with it, so the next use makes a fresh one for the fresh host (the
// product never resets the host, so there the instance stays for good).
//
// Declare it never destroyed: `static auto* slot = new HostSharedInstance<T>;`
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/host/HostConfiguration.h"

namespace platform {

template <typename T>
class HostSharedInstance {
 public:
  // Runs with an instance the reset drops, outside the slot's lock.
  using Forget = std::function<void(const std::shared_ptr<T>&)>;

  HostSharedInstance() = default;
  explicit HostSharedInstance(Forget forget) : forget_(std::move(forget)) {}
  HostSharedInstance(const HostSharedInstance&) = delete;
  HostSharedInstance& operator=(const HostSharedInstance&) = delete;

  // The instance, made by `make` when there is none. `setUp` runs after it
  // is in the slot, so set-up that reaches the shared instance again finds
  // it. Thread-safe.
  std::shared_ptr<T> get(const std::function<std::shared_ptr<T>()>& make,
                         const std::function<void(const std::shared_ptr<T>&)>& setUp = nullptr) {
    std::lock_guard lock(mutex_);
    if (!instance_) {
      instance_ = make();
      std::call_once(hooked_,
                     [this] { HostConfiguration::addResetHook([this] { forgetInstance(); }); });
      if (setUp && instance_) setUp(instance_);
    }
    return instance_;
  }

 private:
  void forgetInstance() {
    std::shared_ptr<T> forgotten;
    {
      std::lock_guard lock(mutex_);
      forgotten.swap(instance_);
    }
    if (forget_ && forgotten) forget_(forgotten);
  }

  std::recursive_mutex mutex_;
  std::shared_ptr<T> instance_;
  std::once_flag hooked_;
  Forget forget_;
};

}  // namespace platform
