// Counts the global operator new calls made by the calling thread, so a test can
// show that a code path allocates nothing.
#pragma once

#include <cstddef>

namespace qnfoundation_test {

// Number of operator new calls on this thread since it started.
std::size_t allocationsOnThisThread();

}  // namespace qnfoundation_test
