/*
 * Gives installers one way to the shared catalog helper, for privileged steps and for scripts that
 * run on their own later. Both functions first look for a substitute set by a test and turn to the
 * shared controller only when there is none. The substitute lives in one locked, process-wide
 * place, so a scope set on one thread counts for callers on the others too.
 */
#include "QNKit/Catalog/QNCatalogHelperAccess.h"

#include <memory>
#include <utility>

#include "QNKit/Catalog/QNCatalogHelperController.h"
#include "QNKit/Catalog/QNCatalogScriptSupport.h"
#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"

using platform::Array;
using platform::Error;

namespace {

constexpr char kHelperRefused[] = "The catalog helper application did not accept the script";

struct Substitute {
  QNCatalogScript::PriviledgedExecutionBlock priviledged;
  QNCatalogHelperAccess::AsyncScriptSender asyncSender;
};

platform::LockedState<std::optional<Substitute>>& substitute() {
  // NoDestructor keeps the state alive through process exit, so late callers never meet a
  // destroyed lock.
  static platform::NoDestructor<platform::LockedState<std::optional<Substitute>>> instance;
  return *instance;
}

// Returns a copy, so the callbacks are called after the lock is released and may take their time.
std::optional<Substitute> currentSubstitute() {
  auto [current, lock] = substitute().lock();
  return current;
}

}  // namespace

namespace QNCatalogHelperAccess {

// The choice is made at the time of the call: a block fetched earlier stays the same when a
// substitute is set or removed afterwards.
QNCatalogScript::PriviledgedExecutionBlock priviledgedExecutionBlock() {
  if (std::optional<Substitute> current = currentSubstitute()) return current->priviledged;
  return QNCatalogHelperController::sharedHelperController()->priviledgedExecutionBlock();
}

bool executeAsyncScript(const Array& steps, std::optional<Error>* error,
                        const platform::Value& more) {
  if (error) error->reset();
  bool accepted = false;
  if (std::optional<Substitute> current = currentSubstitute()) {
    // An empty sender counts as a refusal. The substitute is not given `more`.
    accepted = current->asyncSender && current->asyncSender(steps, error);
  } else {
    // The quit that ends the usage reaches the helper after the script: it
    // handles its commands one at a time.
    const auto helper = QNCatalogHelperController::sharedHelperController();
    helper->beginUsage();
    accepted = helper->executeAsyncScriptInHelper(steps, error, more);
    helper->endUsage();
  }
  // Fills in a reason only when the script was refused and none was given, so a more exact error
  // from the helper is kept.
  if (!accepted && error && !*error) *error = qncatalogscript::scriptError(0, kHelperRefused);
  return accepted;
}

ScopedSubstituteForTesting::ScopedSubstituteForTesting(
    QNCatalogScript::PriviledgedExecutionBlock priviledged, AsyncScriptSender asyncSender) {
  auto [current, lock] = substitute().lock();
  current = Substitute{std::move(priviledged), std::move(asyncSender)};
}

ScopedSubstituteForTesting::~ScopedSubstituteForTesting() {
  auto [current, lock] = substitute().lock();
  // Goes back to the shared controller, not to an earlier substitute, so scopes are not meant to
  // be nested.
  current.reset();
}

}  // namespace QNCatalogHelperAccess
