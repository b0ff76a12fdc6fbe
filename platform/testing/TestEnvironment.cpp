#include "platform/testing/TestEnvironment.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/core/Recording.h"
#include "platform/core/ResetRegistry.h"
#include "platform/core/StateRoot.h"
#include "platform/desktop/SimulatedDesktop.h"
#include "platform/testing/RunLoopPump.h"

namespace platform::testing {
namespace {
std::filesystem::path gRoot;
std::atomic<unsigned> gCounter{0};

const ResetRegistration kRuntimeReset(ResetStage::Runtime, &resetRuntime);
}  // namespace

std::filesystem::path currentStateRoot() { return gRoot; }

void setUpTest() {
  gRoot = std::filesystem::temp_directory_path() /
          ("tarnwell-test-" + std::to_string(::getpid()) + "-" + std::to_string(gCounter++));
  std::filesystem::remove_all(gRoot);
  std::filesystem::create_directories(gRoot);
  StateRoot::setOverride(gRoot);
  Recording::setOnForTesting(true);
  Recording::setCapacityForTesting(Recording::kDefaultCapacity);
  ResetRegistry::resetAllForTesting();
  // The program's wiring; the standard applications and scripts reaching
  // them are for the tests that ask (SimulatedDesktop::install).
  SimulatedDesktop::install({});
}

void tearDownTest() {
  StateRoot::setOverride(std::nullopt);
  std::error_code ignored;
  std::filesystem::remove_all(gRoot, ignored);
  gRoot.clear();
}

void resetSimulatedHost() { ResetRegistry::resetStagesForTesting(ResetStage::SharedInstances); }

}  // namespace platform::testing
