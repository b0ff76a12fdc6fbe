// The slot of a shared instance (`sharedX()`) made on first use. Between
// tests the slot forgets its instance (a ResetRegistry reset), so the next use
// makes a fresh one for the fresh machine; the product never resets, so there
// the instance stays for good. The slot itself is never destroyed:
//
//   static platform::NoDestructor<platform::SharedInstanceSlot<QNTheme>> slot;
//   return slot->get([] { return std::make_shared<QNTheme>(); });
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/core/ResetRegistry.h"

namespace platform {

template <typename T>
class SharedInstanceSlot {
 public:
  // Runs with an instance the reset drops, outside the slot's lock.
  using Forget = std::function<void(const std::shared_ptr<T>&)>;

  SharedInstanceSlot() = default;
  explicit SharedInstanceSlot(Forget forget) : forget_(std::move(forget)) {}
  SharedInstanceSlot(const SharedInstanceSlot&) = delete;
  SharedInstanceSlot& operator=(const SharedInstanceSlot&) = delete;

  // The instance, made by `make` when there is none. `setUp` runs after it
  // is in the slot, so set-up that reaches the shared instance again finds
  // it. Thread-safe.
  std::shared_ptr<T> get(const std::function<std::shared_ptr<T>()>& make,
                         const std::function<void(const std::shared_ptr<T>&)>& setUp = nullptr) {
    std::lock_guard lock(mutex_);
    if (!instance_) {
      instance_ = make();
      std::call_once(registered_, [this] {
        ResetRegistry::add(ResetStage::SharedInstances, [this] { forgetInstance(); });
      });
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

  // Recursive: set-up may reach the shared instance again.
  std::recursive_mutex mutex_;
  std::shared_ptr<T> instance_;
  std::once_flag registered_;
  Forget forget_;
};

}  // namespace platform
