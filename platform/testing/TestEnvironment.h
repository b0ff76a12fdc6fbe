// Per-test isolation for every test program: a fresh state root, every
// module's per-test reset (platform/core/ResetRegistry.h), recording on, and
// the simulated desktop wired up as the program has it.
#pragma once

#include <filesystem>

namespace platform::testing {

// The temporary state root of the running test.
std::filesystem::path currentStateRoot();

// Called by the test main once, before any thread starts: a test program
// started by a test (a service it talks to, a peer it kills) files its state
// folders under the name of the program at the top, which removes them all
// when it exits, so a child killed in the middle of a test leaves nothing.
void prepareTestProcess();

// Called by the test main around every test.
void setUpTest();
void tearDownTest();

// The simulated machine back to its defaults and the libraries' shared
// instances forgotten, as between two tests, without touching the run
// loops, the clock or storage. For tests of what a fresh host does.
void resetSimulatedHost();

}  // namespace platform::testing
