// Per-test isolation for every test program: a fresh state root, and a reset
// of the platform's process-wide test knobs (log capture, virtual clock).
#pragma once

#include <filesystem>

namespace platform::testing {

// The temporary state root of the running test.
std::filesystem::path currentStateRoot();

// Called by the test main around every test.
void setUpTest();
void tearDownTest();

}  // namespace platform::testing
