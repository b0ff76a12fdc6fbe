/*
 * Decides whether the process that started this helper may use it, by comparing the signer of the
 * parent's code with the signer of the helper's own. The parent is pinned with a process
 * descriptor first, its signature is read next, and the descriptor is asked at the end whether
 * that same process still runs. CheckCodeSigningAuthorization wraps this so that a refusal ends
 * the program.
 */
#include "QNKit/Catalog/QNCatalogHelper/CheckCodeSigningAuthorization.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/UniqueFd.h"
#include "platform/security/StaticCode.h"

namespace {

// Prints the low 32 bits in hexadecimal, so a negative code shows in two's complement: -1 gives
// ffffffff.
std::string statusText(const platform::Error& error) {
  return platform::format("%x", static_cast<unsigned>(error.code()));
}

// Whether the process the descriptor holds is still running.
bool isRunning(int processDescriptor) {
  // A process descriptor becomes readable when its process ends. With a timeout of 0, poll returns
  // 0 at once while it runs; an ended process gives 1 and a failed poll -1, and both count as not
  // running.
  pollfd watch{processDescriptor, POLLIN, 0};
  return ::poll(&watch, 1, 0) == 0;
}

}  // namespace

bool parentPassesCodeSignatureCheck(pid_t parent, std::optional<std::string>* path) {
  if (path) path->reset();
  if (parent <= 1) return false;  // none, or the parent already ended
  platform::UniqueFd held(static_cast<int>(::syscall(SYS_pidfd_open, parent, 0)));
  // The order matters: getppid is asked after the descriptor is open. If the parent had ended and
  // its number been reused before the open, getppid would by now name another process and the
  // check would fail.
  if (!held || ::getppid() != parent) return false;

  platform::Error error;
  auto code = platform::StaticCode::createWithProcess(parent, &error);
  if (!code) {
    platform::log("Error " + statusText(error) + " creating static code object");
    return false;
  }
  // Set before the signatures are compared, so the caller can name the program even when it is
  // refused.
  if (path) *path = code->path();
  // The maker's signer: the one that signed this helper.
  auto self = platform::StaticCode::createWithProcess(::getpid(), &error);
  auto own = self ? self->signingInformation(&error) : std::nullopt;
  if (!own) {
    platform::log("Error " + statusText(error) +
                  " creating requirement: " + error.localizedDescription());
    return false;
  }
  // The whole check: the parent's program and every entry of its bundle.
  auto information = code->signingInformation(&error);
  if (information && information->signer != own->signer) {
    error = platform::Error(
        std::string(platform::kOSStatusErrorDomain), platform::kCodeSignatureRequirementFailed,
        platform::Value::dictionary(
            {{platform::Value(platform::kLocalizedDescriptionKey),
              "The parent is signed by another signer (" + information->signerCommonName + ")"}}));
    // Dropping the information sends a wrong signer down the same path as an unreadable signature:
    // one log line, then false.
    information.reset();
  }
  // The parent checked must be the one still running.
  if (!information || !isRunning(held.get())) {
    platform::log("Error " + statusText(error) +
                  " checking validity: " + error.localizedDescription());
    return false;
  }
  platform::log(code->path() + " passed code signature check");
  return true;
}

pid_t CheckCodeSigningAuthorization() {
  std::optional<std::string> path;
  const pid_t parent = ::getppid();
  if (parentPassesCodeSignatureCheck(parent, &path)) return parent;
  // The path is missing when the check failed before the parent's code could be looked up, and the
  // log then shows (null).
  platform::log("Code signature authentification of " + path.value_or("(null)") +
                " failed - exiting");
  std::exit(1);
}
