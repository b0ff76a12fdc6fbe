// Makes a control (any object that takes a target and an action) run a
// callback when it fires. The block action is the control's target, kept alive
// by the control as an associated object; its action is "performActionBlock".
//
// Targets and actions are probed and sent by name through the class registry:
// the sender answers "setTarget" (with the target object) and "setAction"
// (with the action's name), and a firing control sends the action's name to
// its target with itself as the argument.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "QNKit/QNKitExport.h"
#include "platform/core/Class.h"
#include "platform/core/Object.h"

class QN_KIT_EXPORT QNBlockAction : public platform::Object {
 public:
  using ActionBlock = std::function<void(QNBlockAction& blockAction,
                                         const std::shared_ptr<platform::Object>& sender)>;

  // The registered class, "QNBlockAction", with its "performActionBlock" method.
  static const std::shared_ptr<platform::Class>& runtimeClass();

  // Attaches a new block action holding |block| to |sender| (replacing an
  // earlier one) and makes it the sender's target and "performActionBlock" its
  // action, as far as the sender takes them. Null, changing nothing, without sender.
  static std::shared_ptr<QNBlockAction> assignBlockAction(
      ActionBlock block, const std::shared_ptr<platform::Object>& sender);

  void performActionBlock(const std::shared_ptr<platform::Object>& sender);

  ActionBlock actionBlock() const;
  void setActionBlock(ActionBlock block);

 private:
  mutable std::mutex mutex_;  // actionBlock is an atomic property
  ActionBlock actionBlock_;
};
