/*
 * Lets an object that sends target and action messages by name end up in a C++ callback.
 * assignBlockAction stores the callback in a new object, ties that object to the sender and points
 * the sender's target and action at it. A later "performActionBlock" message passes through the
 * method registered in runtimeClass and reaches the callback.
 */
#include "QNKit/Kernel/QNBlockAction.h"

#include <utility>
#include <vector>

#include "platform/core/ClassBuilder.h"
#include "platform/core/Messaging.h"

const std::shared_ptr<platform::Class>& QNBlockAction::runtimeClass() {
  // Built and committed once, on the first call; the record's address then stays the same, as its
  // use as an association key requires.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNBlockAction>("QNBlockAction", platform::Class::root())
          .method("performActionBlock", "v@:@",
                  [](QNBlockAction& self, const std::vector<platform::Value>& arguments) {
                    self.performActionBlock(arguments.empty() ? nullptr : arguments[0].asObject());
                    return platform::Value();
                  })
          .commit();
  return cls;
}

std::shared_ptr<QNBlockAction> QNBlockAction::assignBlockAction(
    ActionBlock block, const std::shared_ptr<platform::Object>& sender) {
  if (!sender) return nullptr;
  // The class record is the association's key: a sender carries one block action.
  const void* key = runtimeClass().get();
  auto blockAction = std::make_shared<QNBlockAction>();
  blockAction->setActionBlock(std::move(block));
  sender->setAssociatedObject(key, platform::Value(blockAction),
                              platform::AssociationPolicy::Retain);
  if (platform::respondsToSelector(*sender, "setTarget")) {
    platform::sendMessage(*sender, "setTarget", {platform::Value(blockAction)});
  }
  if (platform::respondsToSelector(*sender, "setAction")) {
    platform::sendMessage(*sender, "setAction", {platform::Value("performActionBlock")});
  }
  return blockAction;
}

void QNBlockAction::performActionBlock(const std::shared_ptr<platform::Object>& sender) {
  // The callback runs on a copy, with the lock already released, so it may call setActionBlock on
  // this same object without deadlock.
  ActionBlock block = actionBlock();
  if (block) block(*this, sender);
}

QNBlockAction::ActionBlock QNBlockAction::actionBlock() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return actionBlock_;
}

void QNBlockAction::setActionBlock(ActionBlock block) {
  std::lock_guard<std::mutex> lock(mutex_);
  // After the swap the parameter holds the old callback, which is destroyed after the lock guard,
  // so destructors of its captures run unlocked.
  actionBlock_.swap(block);
}
