/*
 * Delivers application events to installed handlers through one locked registry. installHandler()
 * appends an entry under a fresh token, sendEvent() collects the matching handlers under the lock
 * and then runs them without it, and a handler can read the event's process through
 * processParameter().
 */
#include "platform/host/ApplicationEventTarget.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"

namespace platform {
namespace {

struct Entry {
  ApplicationEventTarget::HandlerToken token;
  std::vector<ApplicationEventTarget::EventType> types;
  // Shared, so that a handler picked by sendEvent() stays alive while it runs even if its entry is
  // removed meanwhile.
  std::shared_ptr<const ApplicationEventTarget::Handler> handler;
};

struct Registry {
  std::vector<Entry> entries;
  ApplicationEventTarget::HandlerToken nextToken = 1;
};

LockedState<Registry>& registry() {
  static NoDestructor<LockedState<Registry>> r;
  static const ResetRegistration reset(ResetStage::HostProcesses,
                                       &ApplicationEventTarget::resetForTesting);
  return *r;
}

}  // namespace

std::int32_t ApplicationEvent::processParameter(std::uint32_t desiredType, void* out,
                                                std::size_t size) const {
  if (out == nullptr) return kEventParameterNotFoundErr;
  // A larger buffer is accepted, but just the 4 bytes of the identifier are written; a smaller
  // one, or an empty parameter, ends in kEventParameterNotFoundErr.
  if (desiredType == kTypeKernelProcessID && kernelProcessID && size >= sizeof(std::int32_t)) {
    const std::int32_t pid = *kernelProcessID;
    std::memcpy(out, &pid, sizeof pid);
    return kNoErr;
  }
  if (desiredType == kTypeProcessSerialNumber && processSerialNumber &&
      size >= sizeof(ProcessSerialNumber)) {
    const ProcessSerialNumber psn = *processSerialNumber;
    std::memcpy(out, &psn, sizeof psn);
    return kNoErr;
  }
  return kEventParameterNotFoundErr;
}

ApplicationEventTarget::HandlerToken ApplicationEventTarget::installHandler(
    std::vector<EventType> types, Handler handler) {
  auto [r, lock] = registry().lock();
  const HandlerToken token = r.nextToken++;
  r.entries.push_back(
      {token, std::move(types), std::make_shared<const Handler>(std::move(handler))});
  return token;
}

void ApplicationEventTarget::removeHandler(HandlerToken token) {
  auto [r, lock] = registry().lock();
  std::erase_if(r.entries, [token](const Entry& e) { return e.token == token; });
}

std::int32_t ApplicationEventTarget::sendEvent(const ApplicationEvent& event) {
  std::vector<std::shared_ptr<const Handler>> matching;
  {
    auto [r, lock] = registry().lock();
    for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) {
      const bool wanted = std::any_of(it->types.begin(), it->types.end(), [&](const EventType& t) {
        return t.eventClass == event.eventClass && t.kind == event.kind;
      });
      // Empty handlers are left out, since calling an empty std::function throws.
      if (wanted && *it->handler) matching.push_back(it->handler);
    }
  }
  // With the lock released, a handler may install or remove handlers; such changes take effect
  // with the next event, not in this pass.
  for (const auto& handler : matching) {
    const std::int32_t result = (*handler)(event);
    if (result != kEventNotHandledErr) return result;
  }
  return kEventNotHandledErr;
}

std::size_t ApplicationEventTarget::handlerCount() {
  auto [r, lock] = registry().lock();
  return r.entries.size();
}

void ApplicationEventTarget::resetForTesting() {
  auto [r, lock] = registry().lock();
  // nextToken is kept, so a token from before the reset cannot remove a handler installed after
  // it.
  r.entries.clear();
}

}  // namespace platform
