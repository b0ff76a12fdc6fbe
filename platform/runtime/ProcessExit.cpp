#include "platform/runtime/ProcessExit.h"

#include <unistd.h>

#include <stdio.h>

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

namespace {

// What `exit` writes out of the standard streams (the C++ ones write through
// them). A stream another thread holds (the console blocked reading its
// input, a writer blocked on a full pipe) is passed over rather than waited
// for, as `exit` does not wait either.
void flushUnlessHeld(FILE* stream) {
  if (::ftrylockfile(stream) != 0) return;
  ::fflush_unlocked(stream);
  ::funlockfile(stream);
}

}  // namespace

void exitProcess(int status) {
  flushUnlessHeld(stdout);
  flushUnlessHeld(stderr);
#ifdef TARNWELL_LEAK_CHECKER
  // Ends the process itself (with the checker's status) when it finds a leak.
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

}  // namespace platform
