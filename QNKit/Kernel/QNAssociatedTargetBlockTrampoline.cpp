/*
 * Holds two callbacks, one run by invoke() and one by the destructor, and uses the second to
 * notice when another object goes away. addDeallocBlock() puts a trampoline into a map associated
 * with the receiver, so releasing that map with the receiver destroys the trampoline and runs its
 * callback. The token is the map key by which removeDeallocBlockWithToken() finds the trampoline
 * and disarms it. Each trampoline's mutex guards its callbacks, while the receiver's monitor
 * guards the map.
 */
#include "QNKit/Kernel/QNAssociatedTargetBlockTrampoline.h"

#include <utility>

#include "platform/core/Format.h"

const char kQNAssociatedTargetBlockTrampolineDict[] = "kQNAssociatedTargetBlockTrampolineDict";

QNAssociatedTargetBlockTrampoline::QNAssociatedTargetBlockTrampoline(
    Private, InvocationBlock invocationBlock, DeallocBlock deallocBlock)
    : invocationBlock_(std::move(invocationBlock)), deallocBlock_(std::move(deallocBlock)) {}

std::shared_ptr<QNAssociatedTargetBlockTrampoline>
QNAssociatedTargetBlockTrampoline::initWithInvocationBlock(InvocationBlock invocationBlock,
                                                           DeallocBlock deallocBlock) {
  return std::make_shared<QNAssociatedTargetBlockTrampoline>(Private{}, std::move(invocationBlock),
                                                             std::move(deallocBlock));
}

std::shared_ptr<QNAssociatedTargetBlockTrampoline>
QNAssociatedTargetBlockTrampoline::trampolineWithInvocationBlock(InvocationBlock invocationBlock,
                                                                 DeallocBlock deallocBlock) {
  return initWithInvocationBlock(std::move(invocationBlock), std::move(deallocBlock));
}

std::shared_ptr<QNAssociatedTargetBlockTrampoline>
QNAssociatedTargetBlockTrampoline::trampolineWithDeallocBlock(DeallocBlock deallocBlock) {
  // Without an invocation callback, invoke() does nothing.
  return initWithInvocationBlock(nullptr, std::move(deallocBlock));
}

QNAssociatedTargetBlockTrampoline::~QNAssociatedTargetBlockTrampoline() {
  // The members still exist while this body runs, so the callback can use the trampoline, but must
  // not keep the reference. It must not throw either, as an exception leaving a destructor ends
  // the program.
  DeallocBlock block = deallocBlock();
  if (block) block(*this);
}

void QNAssociatedTargetBlockTrampoline::invoke(const std::shared_ptr<platform::Object>& sender) {
  // A copy is run after the lock is released, so the callback may replace itself through
  // setInvocationBlock() without deadlocking on the mutex, which is not recursive.
  InvocationBlock block = invocationBlock();
  if (block) block(*this, sender);
}

QNAssociatedTargetBlockTrampoline::InvocationBlock
QNAssociatedTargetBlockTrampoline::invocationBlock() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return invocationBlock_;
}

void QNAssociatedTargetBlockTrampoline::setInvocationBlock(InvocationBlock block) {
  std::lock_guard<std::mutex> lock(mutex_);
  // After the swap the old callback sits in the parameter, which outlives the lock. Whatever its
  // captures do when destroyed therefore happens with the mutex free.
  invocationBlock_.swap(block);
}

QNAssociatedTargetBlockTrampoline::DeallocBlock QNAssociatedTargetBlockTrampoline::deallocBlock()
    const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deallocBlock_;
}

void QNAssociatedTargetBlockTrampoline::setDeallocBlock(DeallocBlock block) {
  std::lock_guard<std::mutex> lock(mutex_);
  deallocBlock_.swap(block);
}

std::optional<std::string> QNAssociatedTargetBlockTrampoline::addDeallocBlock(
    platform::Object& receiver, ObjectDeallocBlock block) {
  if (!block) return std::nullopt;
  platform::Object* identity = &receiver;  // not retained: it is gone when the callback runs
  // Capturing an owning pointer would make a cycle from receiver to map to trampoline and back,
  // and the receiver would never be destroyed.
  auto trampoline =
      trampolineWithDeallocBlock([block = std::move(block), identity](
                                     QNAssociatedTargetBlockTrampoline&) { block(identity); });
  // The address is unique while the map holds the trampoline, but may be used again later, so a
  // token must not be kept after its removal.
  std::string token = platform::format("%p", static_cast<const void*>(trampoline.get()));
  // Held from reading the map to storing it, so that two callers cannot lose each other's entries.
  std::lock_guard<std::recursive_mutex> lock(receiver.monitor());
  platform::Value map = receiver.associatedObject(kQNAssociatedTargetBlockTrampolineDict);
  map.set(platform::Value(token), platform::Value(trampoline));
  receiver.setAssociatedObject(kQNAssociatedTargetBlockTrampolineDict, std::move(map),
                               platform::AssociationPolicy::Retain);
  return token;
}

void QNAssociatedTargetBlockTrampoline::removeDeallocBlockWithToken(
    platform::Object& receiver, const std::optional<std::string>& token) {
  if (!token) return;
  std::lock_guard<std::recursive_mutex> lock(receiver.monitor());
  platform::Value map = receiver.associatedObject(kQNAssociatedTargetBlockTrampolineDict);
  const platform::Value key(*token);
  auto trampoline = map[key].asObject<QNAssociatedTargetBlockTrampoline>();
  if (!trampoline) return;
  // Must come before the removal: dropping the last reference runs the destructor, which would
  // otherwise call the cancelled callback.
  trampoline->setDeallocBlock(nullptr);
  map.remove(key);
  // Once the last entry is gone, an empty value is stored in place of an empty map.
  receiver.setAssociatedObject(kQNAssociatedTargetBlockTrampolineDict,
                               map.count() == 0 ? platform::Value() : std::move(map),
                               platform::AssociationPolicy::Retain);
}
