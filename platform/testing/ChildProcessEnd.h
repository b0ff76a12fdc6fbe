// A test program's children end with it. A child still running when the
// program ends — a peer or a tool a failed test never reached the end of,
// or one left by a crash or a sanitizer's report — would keep the
// program's output open, and CTest waits for that output to close: the
// entry would hang until its time limit instead of failing at once.
#pragma once

namespace platform::testing {

// Kills (SIGKILL) every process descended from this one that is still
// running. Safe in a signal handler: system calls only, no allocation.
void killDescendants();

// Kills the descendants whenever this program ends: at exit, on abort, and
// on a sanitizer's fatal report. Called once by the test main.
void killDescendantsAtTheEnd();

}  // namespace platform::testing
