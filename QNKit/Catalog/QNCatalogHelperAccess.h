// How the installers and the install job graph reach the catalog helper
// application: the shared helper client's privileged-execution callback for
// steps that need administrator rights, and a script handed over with
// command 1 (answered at once; the helper runs it after this process quit).
// Both go to the shared QNCatalogHelperController. A step that could not be
// handed over answers NO with an error: it is never counted as done.
#pragma once

#include <functional>
#include <optional>

#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace QNCatalogHelperAccess {

using AsyncScriptSender =
    std::function<bool(const platform::Array& steps, std::optional<platform::Error>* error)>;

// A new callback for a catalog script's privileged steps.
QN_KIT_EXPORT QNCatalogScript::PriviledgedExecutionBlock priviledgedExecutionBlock();
// Starts the helper, sends the steps with command 1 and ends the usage
// again: whether the helper accepted them (it runs them later, on its own).
// A refusal without a reason from the helper gets an error of its own.
// `more` holds command 1's other parameters (QNCatalogHelperCommand.h).
QN_KIT_EXPORT bool executeAsyncScript(const platform::Array& steps,
                                      std::optional<platform::Error>* error,
                                      const platform::Value& more = platform::Value());

// Test-only.

// Puts other callbacks in place of the helper client for the scope's life.
class QN_KIT_EXPORT ScopedSubstituteForTesting {
 public:
  ScopedSubstituteForTesting(QNCatalogScript::PriviledgedExecutionBlock priviledged,
                             AsyncScriptSender asyncSender);
  ~ScopedSubstituteForTesting();
  ScopedSubstituteForTesting(const ScopedSubstituteForTesting&) = delete;
  ScopedSubstituteForTesting& operator=(const ScopedSubstituteForTesting&) = delete;
};

}  // namespace QNCatalogHelperAccess
