// Fails a test during which the layout engine said it could not satisfy its
// constraints at once: the engine breaks one and goes on, so the test would
// otherwise pass with a layout nobody asked for. A test that means to make a
// conflict says so with ExpectLayoutConflicts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

// Every sink the tests put on the platform log hands its lines here.
void noteLogLineForLayoutConflicts(std::string_view line);

// While one lives, conflicts are the test's own business.
class ExpectLayoutConflicts {
 public:
  ExpectLayoutConflicts();
  ~ExpectLayoutConflicts();
  ExpectLayoutConflicts(const ExpectLayoutConflicts&) = delete;
  ExpectLayoutConflicts& operator=(const ExpectLayoutConflicts&) = delete;
};

// The conflicts noted since the last call that no ExpectLayoutConflicts
// covered; the test main fails the test with them at its end.
std::vector<std::string> takeUnexpectedLayoutConflicts();

}  // namespace platform::testing
