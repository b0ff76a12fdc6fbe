// A target object whose action runs a callback and which runs a second
// callback when it is destroyed. Kept as an associated object, it lets any
// object carry callbacks that run when that object goes away (the
// addDeallocBlock operations below, which stand for the category of the same
// name on the root object).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"

// The key of an object's map from token to trampoline (identified by address).
QN_KIT_EXPORT extern const char kQNAssociatedTargetBlockTrampolineDict[];

class QN_KIT_EXPORT QNAssociatedTargetBlockTrampoline : public platform::Object {
 public:
  using InvocationBlock = std::function<void(QNAssociatedTargetBlockTrampoline& trampoline,
                                             const std::shared_ptr<platform::Object>& sender)>;
  using DeallocBlock = std::function<void(QNAssociatedTargetBlockTrampoline& trampoline)>;
  // Receives the address of the object being destroyed: its identity, not its state.
  using ObjectDeallocBlock = std::function<void(platform::Object* object)>;

  static std::shared_ptr<QNAssociatedTargetBlockTrampoline> trampolineWithInvocationBlock(
      InvocationBlock invocationBlock, DeallocBlock deallocBlock);
  static std::shared_ptr<QNAssociatedTargetBlockTrampoline> trampolineWithDeallocBlock(
      DeallocBlock deallocBlock);
  // Either callback may be empty.
  static std::shared_ptr<QNAssociatedTargetBlockTrampoline> initWithInvocationBlock(
      InvocationBlock invocationBlock, DeallocBlock deallocBlock);

  // The action for targets and notification centres.
  void invoke(const std::shared_ptr<platform::Object>& sender);

  InvocationBlock invocationBlock() const;
  void setInvocationBlock(InvocationBlock block);
  DeallocBlock deallocBlock() const;
  void setDeallocBlock(DeallocBlock block);

  // Runs the deallocation callback, when there is one.
  ~QNAssociatedTargetBlockTrampoline() override;

  // Runs |block| with |receiver|'s address once, when |receiver| is destroyed.
  // Answers a token for removeDeallocBlockWithToken, or nothing for an empty block.
  static std::optional<std::string> addDeallocBlock(platform::Object& receiver,
                                                    ObjectDeallocBlock block);
  // Cancels the callback of |token|; an empty or unknown token does nothing.
  static void removeDeallocBlockWithToken(platform::Object& receiver,
                                          const std::optional<std::string>& token);

  struct Private {};
  QNAssociatedTargetBlockTrampoline(Private, InvocationBlock invocationBlock,
                                    DeallocBlock deallocBlock);

 private:
  mutable std::mutex mutex_;  // the two callbacks are atomic properties
  InvocationBlock invocationBlock_;
  DeallocBlock deallocBlock_;
};
