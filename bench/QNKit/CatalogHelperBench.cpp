// The round trip of one privileged step: the application's script hands the
// step to the catalog helper (a child over its pipes, command 2), the helper
// hands it to the privileged helper tool over the tool's socket, the tool
// touches a file and the answer comes back through both hops. Beside it, the
// same step run in the application's own script, with no hop: the peer the
// round trip is compared with.
//
// Set-up as the installer leaves things: the helper this build made, copied
// into a framework folder of the benchmark and signed with this benchmark
// program by one signer made for the run, and the tool it carries blessed
// into a system domain under a private folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "QNKit/Catalog/QNCatalogHelperController.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperManager.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptMessages.h"
#include "platform/core/NoDestructor.h"
#include "platform/ipc/ServiceJobRegistry.h"
#include "platform/security/CodeSigner.h"
#include "platform/security/SigningIdentity.h"
#include "platform/storage/Bundle.h"

namespace {

namespace fs = std::filesystem;

class PrivilegedChain {
 public:
  static PrivilegedChain& shared() {
    static platform::NoDestructor<PrivilegedChain> chain;
    return *chain;
  }
  bool ready() const { return controller_ != nullptr; }
  const std::shared_ptr<QNCatalogHelperController>& controller() const { return controller_; }
  const fs::path& applications() const { return applications_; }

  PrivilegedChain() {
    // In /tmp, not the process's scratch folder: socket addresses below it
    // must stay short. It goes at exit (the chain itself is never destroyed).
    char pattern[] = "/tmp/qnbench-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    root_ = pattern;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(shared().root_, ignored);
    });
    applications_ = root_ / "Applications";
    fs::create_directories(applications_);
    const fs::path application = root_ / "QNKit.framework/Resources/QNCatalogHelper.app";
    const fs::path executable = application / "Contents/MacOS/QNCatalogHelper";
    fs::create_directories(application.parent_path());
    fs::copy(TARNWELL_QNCATALOGHELPER_APP, application, fs::copy_options::recursive);
    fs::copy_file(TARNWELL_QNCATALOGHELPER_FOR_TESTING, executable,
                  fs::copy_options::overwrite_existing);
    std::ofstream(executable.parent_path() / "SystemDomainRoot") << (root_ / "sys").string();

    platform::Error error;
    auto signer = platform::SigningIdentity::generate(platform::SigningIdentity::KeyKind::ECP256,
                                                      "Quenlark Bench Signer", 1, &error);
    if (!signer ||
        !platform::CodeSigner::sign(application.string(), "com.quenlark.QNCatalogHelper",
                                    "QNCatalogHelper", *signer, &error) ||
        !platform::CodeSigner::sign(fs::read_symlink("/proc/self/exe").string(),
                                    "com.quenlark.bench", "", *signer, &error)) {
      return;
    }
    platform::Bundle::setFrameworkBundlePath("QNKit", root_ / "QNKit.framework");
    platform::Bundle::setMainBundlePath(application);
    platform::ServiceJobRegistry::setSystemDomainRoot(root_ / "sys");
    QNPrivilegedHelperManager::setInstallRoots(std::vector<fs::path>{applications_});
    QNPrivilegedHelperManager::setAuthorizedClientPath(executable);
    QNPrivilegedHelperManager::setAuthorizationHook(
        [](std::string_view, const std::optional<std::string>&, platform::Error*) { return true; });
    if (!QNPrivilegedHelperManager::blessPriviledgedXCPHelperWithLabel(kQNPrivilegedHelperLabel,
                                                                       std::nullopt, &error)) {
      return;
    }
    controller_ = std::make_shared<QNCatalogHelperController>();
    controller_->beginUsage();
  }
  ~PrivilegedChain() = default;

 private:
  fs::path root_, applications_;
  std::shared_ptr<QNCatalogHelperController> controller_;
};

// A script that touches `file`; with admin rights the touch is privileged.
std::vector<platform::Value> touchScript(const fs::path& file, bool admin) {
  auto script = QNCatalogScript::oneLineScript();
  script->beginRecording();
  script->setExecuteWithAdminRights(admin);
  script->touchItemAtURL(platform::URL::fileURLWithPath(file.string()));
  return script->endRecording();
}

void BM_PrivilegedStepRoundTrip(benchmark::State& state) {
  auto& chain = PrivilegedChain::shared();
  if (!chain.ready()) {
    state.SkipWithError("the helper and the tool could not be set up");
    return;
  }
  const auto steps = touchScript(chain.applications() / "touched", true);
  auto script = QNCatalogScript::oneLineScript();
  script->setPriviledgedExecutionBlock(chain.controller()->priviledgedExecutionBlock());
  for (auto _ : state) {
    std::optional<platform::Error> error;
    platform::Value failing;
    if (!script->executeRecording(steps, &error, &failing)) {
      state.SkipWithError(error ? error->description().c_str() : "the step failed");
      return;
    }
  }
}
BENCHMARK(BM_PrivilegedStepRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_PrivilegedStepInProcess(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path();
  const auto steps = touchScript(folder / ("qnbench-touched-" + std::to_string(::getpid())), false);
  auto script = QNCatalogScript::oneLineScript();
  for (auto _ : state) {
    std::optional<platform::Error> error;
    platform::Value failing;
    benchmark::DoNotOptimize(script->executeRecording(steps, &error, &failing));
  }
  fs::remove(folder / ("qnbench-touched-" + std::to_string(::getpid())));
}
BENCHMARK(BM_PrivilegedStepInProcess)->Unit(benchmark::kMicrosecond);

}  // namespace
