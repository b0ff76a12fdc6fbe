#include "platform/testing/TestEnvironment.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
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
// The test program at the top of the tree of test programs.
pid_t gOwner = 0;
constexpr const char* kOwnerVariable = "TARNWELL_TEST_OWNER_PID";

std::string ownedPrefix() { return "tarnwell-test-" + std::to_string(gOwner) + "-"; }

void removeOwnedFolders() {
  std::error_code error;
  const auto prefix = ownedPrefix();
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), error)) {
    if (entry.path().filename().native().rfind(prefix, 0) != 0) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

const ResetRegistration kRuntimeReset(ResetStage::Runtime, &resetRuntime);
}  // namespace

std::filesystem::path currentStateRoot() { return gRoot; }

void prepareTestProcess() {
  if (gOwner != 0) return;
  if (const char* inherited = std::getenv(kOwnerVariable)) gOwner = std::atoi(inherited);
  if (gOwner > 0) return;
  gOwner = ::getpid();
  ::setenv(kOwnerVariable, std::to_string(gOwner).c_str(), 1);
  // Programs the tests start (the catalog helper, the privileged tool) have
  // no state root of the test's: what they put in the user's trash goes to
  // a folder of this process's, removed with the others, not to the home.
  const std::filesystem::path data =
      std::filesystem::temp_directory_path() / (ownedPrefix() + "data");
  std::error_code ignored;
  std::filesystem::create_directories(data, ignored);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  std::atexit(&removeOwnedFolders);
}

void setUpTest() {
  if (gOwner == 0) gOwner = ::getpid();
  gRoot = std::filesystem::temp_directory_path() /
          (ownedPrefix() + std::to_string(::getpid()) + "-" + std::to_string(gCounter++));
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
