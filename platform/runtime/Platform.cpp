#include "platform/runtime/Platform.h"

#include <atomic>
#include <thread>

#include "platform/runtime/Thread.h"

namespace platform {
namespace {
std::atomic<std::thread::id> gMainThreadId{};
}

void initialize() {
  gMainThreadId.store(std::this_thread::get_id());
  // The calling thread's object and run loop become the main ones.
  Thread::adoptMainThread();
}

bool isMainThread() { return gMainThreadId.load() == std::this_thread::get_id(); }

}  // namespace platform
