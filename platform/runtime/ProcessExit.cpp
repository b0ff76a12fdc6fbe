#include "platform/runtime/ProcessExit.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
#define TARNWELL_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define TARNWELL_LEAK_CHECKER 1
#endif
#endif
#ifdef TARNWELL_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

void exitProcess(int status) {
  std::cout.flush();
  std::clog.flush();
  std::fflush(nullptr);
#ifdef TARNWELL_LEAK_CHECKER
  // Ends the process itself (with the checker's status) when it finds a leak.
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

}  // namespace platform
