#include "platform/runtime/Platform.h"

#include <atomic>
#include <thread>

namespace platform {
namespace {
std::atomic<std::thread::id> gMainThreadId{};
}

void initialize() { gMainThreadId.store(std::this_thread::get_id()); }

bool isMainThread() { return gMainThreadId.load() == std::this_thread::get_id(); }

}  // namespace platform
