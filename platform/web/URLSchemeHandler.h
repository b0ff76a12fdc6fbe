// Custom URL schemes: a handler answers the requests of its scheme through a
// task (response, data, finished or failed), as the platform's URL-protocol
// classes do. Handlers registered here are consulted by every page host;
// registering is process-wide and thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"

namespace platform {

enum class URLCacheStoragePolicy { kAllowed, kAllowedInMemoryOnly, kNotAllowed };

struct URLResponse {
  URL url;
  std::string mimeType;  // empty: none
  std::int64_t expectedContentLength = -1;
  std::string textEncodingName;  // empty: none
};

// The client side of one load.
class URLSchemeTask {
 public:
  virtual ~URLSchemeTask() = default;
  virtual void didReceiveResponse(const URLResponse& response, URLCacheStoragePolicy policy) = 0;
  virtual void didLoadData(const Data& data) = 0;
  virtual void didFinishLoading() = 0;
  virtual void didFailWithError(const Error& error) = 0;
};

class URLSchemeHandler {
 public:
  virtual ~URLSchemeHandler() = default;
  virtual bool canHandleURL(const URL& url) const = 0;
  // Answers synchronously through `task`.
  virtual void startLoading(const URL& url, URLSchemeTask& task) = 0;
  virtual void stopLoading() {}
};

// What one load answered, collected from the task's calls.
struct URLSchemeLoad {
  std::optional<URLResponse> response;
  URLCacheStoragePolicy cachePolicy = URLCacheStoragePolicy::kAllowed;
  Data data;
  bool finished = false;
  std::optional<Error> error;
};

class URLSchemeRegistry {
 public:
  // Later registrations are asked first.
  static void registerHandler(std::shared_ptr<URLSchemeHandler> handler);
  static std::shared_ptr<URLSchemeHandler> handlerForURL(const URL& url);
  // Runs the handler of the URL's scheme; std::nullopt when none answers it.
  static std::optional<URLSchemeLoad> load(const URL& url);

  // Test-only.
  static void unregisterAllForTesting();
};

}  // namespace platform
