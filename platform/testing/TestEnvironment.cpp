#include "platform/testing/TestEnvironment.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/core/StateRoot.h"
#include "platform/host/ApplicationEventTarget.h"
#include "platform/host/HostConfiguration.h"
#include "platform/host/ProcessWorld.h"
#include "platform/ipc/ServiceDirectory.h"
#include "platform/script/ApplicationScripting.h"
#include "platform/storage/StorageReset.h"
#include "platform/storage/SymbolicHotKeyPreferences.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/UIReset.h"

namespace platform::testing {
namespace {
std::filesystem::path gRoot;
std::atomic<unsigned> gCounter{0};
}  // namespace

std::filesystem::path currentStateRoot() { return gRoot; }

void setUpTest() {
  gRoot = std::filesystem::temp_directory_path() /
          ("tarnwell-test-" + std::to_string(::getpid()) + "-" + std::to_string(gCounter++));
  std::filesystem::remove_all(gRoot);
  std::filesystem::create_directories(gRoot);
  StateRoot::setOverride(gRoot);
  HostConfiguration::reset();
  resetRuntime();
  resetStorageForTesting();
  ApplicationScripting::reset();
  ProcessWorld::reset();
  ApplicationEventTarget::reset();
  ServiceDirectory::reset();
  resetUIForTesting();
  // The default host switches Spaces and modes by the user's symbolic hot keys.
  SymbolicHotKeyPreferences::install();
  // Each platform area adds its per-test reset here.
}

void tearDownTest() {
  // Each platform area adds its per-test clean-up here.
  StateRoot::setOverride(std::nullopt);
  std::error_code ignored;
  std::filesystem::remove_all(gRoot, ignored);
  gRoot.clear();
}

}  // namespace platform::testing
