/*
 * Keeps one process-wide list of scheme handlers behind a lock and runs loads through it. A load
 * finds its handler, lets it answer into a CollectingTask on the stack, and returns what was
 * gathered.
 */
#include "platform/web/URLSchemeHandler.h"

#include <algorithm>
#include <utility>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"

namespace platform {

namespace {

using Handlers = std::vector<std::shared_ptr<URLSchemeHandler>>;

LockedState<Handlers>& handlers() {
  static NoDestructor<LockedState<Handlers>> registry;
  return *registry;
}

class CollectingTask : public URLSchemeTask {
 public:
  void didReceiveResponse(const URLResponse& response, URLCacheStoragePolicy policy) override {
    load.response = response;
    load.cachePolicy = policy;
  }
  void didLoadData(const Data& data) override {
    // Data may come in several pieces, which are joined in the order they arrive.
    load.data.insert(load.data.end(), data.begin(), data.end());
  }
  void didFinishLoading() override { load.finished = true; }
  void didFailWithError(const Error& error) override { load.error = error; }

  URLSchemeLoad load;
};

}  // namespace

void URLSchemeRegistry::registerHandler(std::shared_ptr<URLSchemeHandler> handler) {
  if (!handler) return;
  auto [list, lock] = handlers().lock();
  list.push_back(std::move(handler));
}

std::shared_ptr<URLSchemeHandler> URLSchemeRegistry::handlerForURL(const URL& url) {
  auto [list, lock] = handlers().lock();
  // canHandleURL runs with the lock held, so it must not call back into the registry.
  const auto found = std::find_if(list.rbegin(), list.rend(),
                                  [&](const auto& handler) { return handler->canHandleURL(url); });
  return found == list.rend() ? nullptr : *found;
}

std::optional<URLSchemeLoad> URLSchemeRegistry::load(const URL& url) {
  // Run outside the registry's lock: a handler may register or look up.
  const std::shared_ptr<URLSchemeHandler> handler = handlerForURL(url);
  if (!handler) return std::nullopt;
  // The task ends with this call, so a handler must not keep a reference to it after startLoading
  // returns.
  CollectingTask task;
  handler->startLoading(url, task);
  return std::move(task.load);
}

void URLSchemeRegistry::unregisterAllForTesting() {
  auto [list, lock] = handlers().lock();
  list.clear();
}

}  // namespace platform
