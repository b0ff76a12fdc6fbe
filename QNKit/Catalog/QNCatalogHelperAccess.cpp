#include "QNKit/Catalog/QNCatalogHelperAccess.h"

#include <utility>

#include "QNKit/Catalog/QNCatalogScriptSupport.h"
#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"

using platform::Array;
using platform::Error;

namespace {

constexpr char kHelperUnavailable[] = "The catalog helper application is not available";
constexpr char kHelperRefused[] = "The catalog helper application did not accept the script";

struct Substitute {
  QNCatalogScript::PriviledgedExecutionBlock priviledged;
  QNCatalogHelperAccess::AsyncScriptSender asyncSender;
};

platform::LockedState<std::optional<Substitute>>& substitute() {
  static platform::NoDestructor<platform::LockedState<std::optional<Substitute>>> instance;
  return *instance;
}

std::optional<Substitute> currentSubstitute() {
  auto [current, lock] = substitute().lock();
  return current;
}

}  // namespace

namespace QNCatalogHelperAccess {

QNCatalogScript::PriviledgedExecutionBlock priviledgedExecutionBlock() {
  if (std::optional<Substitute> current = currentSubstitute()) return current->priviledged;
  return [](QNCatalogScript&, const Array&, std::optional<Error>* error, platform::Value*) {
    if (error) *error = qncatalogscript::scriptError(0, kHelperUnavailable);
    return false;
  };
}

bool executeAsyncScript(const Array& steps, std::optional<Error>* error) {
  if (error) error->reset();
  bool accepted = false;
  if (std::optional<Substitute> current = currentSubstitute()) {
    accepted = current->asyncSender && current->asyncSender(steps, error);
  } else if (error) {
    *error = qncatalogscript::scriptError(0, kHelperUnavailable);
  }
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
  current.reset();
}

}  // namespace QNCatalogHelperAccess
