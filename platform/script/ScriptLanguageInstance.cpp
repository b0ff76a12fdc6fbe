/*
 * Makes language instances and guards each one's default target with a mutex, so one thread can
 * replace the target while another reads it.
 */
#include "platform/script/ScriptLanguageInstance.h"

namespace platform {

std::shared_ptr<ScriptLanguageInstance> ScriptLanguageInstance::create() {
  return std::make_shared<ScriptLanguageInstance>();
}

AppleEventDescriptor::Ptr ScriptLanguageInstance::defaultTarget() const {
  std::lock_guard lock(mutex_);
  return defaultTarget_;
}

void ScriptLanguageInstance::setDefaultTarget(AppleEventDescriptor::Ptr target) {
  std::lock_guard lock(mutex_);
  defaultTarget_ = std::move(target);
}

}  // namespace platform
