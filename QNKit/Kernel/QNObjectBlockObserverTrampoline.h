// One key-value observation that runs a callback: the observer object that the
// QNObjectBlockObserver operations register with the observed object and keep
// in that object's list of observations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "QNFoundation/Lock/QNLock.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/Object.h"
#include "platform/runtime/DispatchQueue.h"

// Called with (the observed object, the key path, the change, the owner).
using QNObjectBlockObserverBlock = std::function<void(
    const std::shared_ptr<platform::Object>& observedObject, const std::string& keyPath,
    const platform::KeyValueChange& change, const void* owner)>;

class QN_KIT_EXPORT QNObjectBlockObserverTrampoline : public platform::Object,
                                                      public platform::KeyValueObserver {
 public:
  // The one serial queue on which every list of observations changes.
  static std::shared_ptr<platform::DispatchQueue> syncQueue();

  // A trampoline for |keyPath| of |observedObject| (not retained); |owner| is a
  // tag compared by identity, never dereferenced. Not yet observing.
  static std::shared_ptr<QNObjectBlockObserverTrampoline> initWithObject(
      const std::shared_ptr<platform::Object>& observedObject, const void* owner,
      std::string keyPath, std::uint64_t options, QNObjectBlockObserverBlock block);

  // Registers with the observed object once; a second call does nothing. With
  // the initial option the callback runs before this returns.
  void addObserverBlock();
  // Unregisters once; a second call, or a call before registering, does nothing.
  void removeObserverBlock();

  void observeValueForKeyPath(const std::string& keyPath,
                              const std::shared_ptr<platform::Object>& object,
                              const platform::KeyValueChange& change, const void* context) override;

  std::shared_ptr<platform::Object> observedObject() const { return observedObject_.lock(); }
  void setObservedObject(const std::shared_ptr<platform::Object>& object) {
    observedObject_ = object;
  }
  const void* owner() const { return owner_; }
  void setOwner(const void* owner) { owner_ = owner; }
  std::uint64_t options() const { return options_; }
  void setOptions(std::uint64_t options) { options_ = options; }
  const std::string& keyPath() const { return keyPath_; }
  void setKeyPath(std::string keyPath) { keyPath_ = std::move(keyPath); }
  const QNObjectBlockObserverBlock& block() const { return block_; }
  void setBlock(QNObjectBlockObserverBlock block) { block_ = std::move(block); }
  bool isObserving() const { return isObserving_; }

  // Unregisters from the observed object when it is still there.
  ~QNObjectBlockObserverTrampoline() override;

  struct Private {};
  QNObjectBlockObserverTrampoline(Private, const std::shared_ptr<platform::Object>& observedObject,
                                  const void* owner, std::string keyPath, std::uint64_t options,
                                  QNObjectBlockObserverBlock block);

 private:
  std::weak_ptr<platform::Object> observedObject_;
  const void* owner_;
  std::uint64_t options_;
  std::string keyPath_;
  QNObjectBlockObserverBlock block_;
  bool isObserving_ = false;
  qn_lock_t observerAddedRemovedLock_;
};
