// A callback carried as a value of the install job graph's completion
// information ("PostInstallBlock", "FinalizeBlock"): the caller decides
// whether and when to run it. Running it answers its error, or nothing: the
// post-install step fails when the helper application did not take the
// script, and then the application keeps running.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"

class QN_KIT_EXPORT QNCatalogCompletionBlock : public platform::Object {
 public:
  using Block = std::function<std::optional<platform::Error>()>;

  explicit QNCatalogCompletionBlock(Block block) : block_(std::move(block)) {}

  std::optional<platform::Error> perform() const { return block_ ? block_() : std::nullopt; }

  std::string className() const override { return "QNCatalogCompletionBlock"; }

 private:
  const Block block_;
};
