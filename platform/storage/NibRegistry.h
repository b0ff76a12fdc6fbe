// "Nibs": interface descriptions are C++ builder functions, registered by
// name for the bundle that holds them. A builder makes the interface's
// objects, connects the owner's outlets (through the context's owner) and
// answers the top-level objects; loading a nib runs its builder.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"
#include "platform/storage/Bundle.h"

namespace platform {

class NibRegistry {
 public:
  struct LoadContext {
    std::shared_ptr<Object> owner;   // "File's Owner"; may be null
    std::shared_ptr<Bundle> bundle;  // the bundle the nib is loaded from
  };
  // Answers the top-level objects, or std::nullopt when the interface cannot
  // be made.
  using Builder =
      std::function<std::optional<std::vector<std::shared_ptr<Object>>>(const LoadContext&)>;

  // Registers (or replaces) the nib `name` of `bundle`.
  static void registerNib(const Bundle& bundle, std::string name, Builder builder);
  static void unregisterNib(const Bundle& bundle, std::string_view name);
  static bool hasNib(const Bundle& bundle, std::string_view name);

  // Runs the builder of the bundle's nib. False when there is no such nib or
  // its builder fails; `topLevelObjects` (when given) receives the objects.
  static bool loadNibNamed(const std::shared_ptr<Bundle>& bundle, std::string_view name,
                           const std::shared_ptr<Object>& owner,
                           std::vector<std::shared_ptr<Object>>* topLevelObjects);

  // Test-only.

  // Forgets every registration (between tests).
  static void resetForTesting();
};

}  // namespace platform
