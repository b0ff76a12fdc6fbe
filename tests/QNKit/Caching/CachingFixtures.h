// Helpers for the asynchronous resource tests.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "QNKit/Caching/QNAsyncResource.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Thread.h"

namespace caching_fixtures {

// What a completion callback was told, and where it ran.
struct Completion {
  const QNAsyncResource* resource;
  bool immediate;
  bool failed;
  bool onMainThread;
};

// Collects completions from any thread.
class CompletionLog {
 public:
  QNAsyncResourceCompletion callback() {
    return [this](const std::shared_ptr<QNAsyncResource>& resource, bool immediate, bool failed) {
      std::lock_guard lock(mutex_);
      calls_.push_back({resource.get(), immediate, failed, platform::Thread::isMainThread()});
    };
  }
  std::vector<Completion> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Completion> calls_;
};

}  // namespace caching_fixtures
