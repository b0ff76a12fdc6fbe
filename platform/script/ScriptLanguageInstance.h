// One instance of the scripting language, as each script gets its own: it
// holds the default target, where commands outside `tell application` blocks go.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/script/AppleEventDescriptor.h"

namespace platform {

class ScriptLanguageInstance : public Object {
 public:
  // The one language there is.
  static constexpr std::string_view kLanguageName = "AppleScript";

  static std::shared_ptr<ScriptLanguageInstance> create();

  // Null: the platform's default target, the current application.
  AppleEventDescriptor::Ptr defaultTarget() const;
  void setDefaultTarget(AppleEventDescriptor::Ptr target);

 private:
  mutable std::mutex mutex_;
  AppleEventDescriptor::Ptr defaultTarget_;
};

}  // namespace platform
