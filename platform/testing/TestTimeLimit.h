// The one bound on how long a test waits in real time. A test waits for an
// outcome (a peer's answer, a child's end, a file a child writes), and on a
// busy machine an outcome may take long: no wait gives up before the CTest
// entry running the test would end it anyway. Each entry passes its own
// limit in TARNWELL_TEST_TIME_LIMIT (cmake/Toolchain.cmake); a program run by
// hand gets the entries' default. Only a failing test waits this long.
#pragma once

#include <chrono>

namespace platform::testing {

// How long a wait for an outcome may last.
std::chrono::seconds outcomeWaitLimit();

// The end of a wait for an outcome that begins now.
std::chrono::steady_clock::time_point outcomeWaitDeadline();

// outcomeWaitLimit() as poll() takes it.
int outcomeWaitMilliseconds();

}  // namespace platform::testing
