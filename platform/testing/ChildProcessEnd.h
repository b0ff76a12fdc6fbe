// A test program's children end with it. A child still running when the
// program ends — a peer or a tool a failed test never reached the end of,
// or one left by a crash or a sanitizer's report — would keep the
// program's output open, and CTest waits for that output to close: the
// entry would hang until its time limit instead of failing at once.
#pragma once

namespace platform::testing {

// Kills (SIGKILL) every process descended from this one that is still
// running. System calls only, no allocation.
void killDescendants();

// Called first by the test main. In a program that no test started, the
// tests go on in a child while this process stays as their watch: it takes
// in every process the tests leave without a parent, and once the tests'
// process has ended, however it ended (exit, a crash, a sanitizer's
// report), it kills what is left and ends as that process did. A test
// program a test starts runs as it is, so that the test sees its own end.
// What static initialisation learns of its process (getpid()) is the
// watch's: a test asks when it needs it.
void watchOverTheTestsProcess();

}  // namespace platform::testing
