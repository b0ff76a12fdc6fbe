// The one list of per-test resets. Each module that keeps process-wide state
// a test must not inherit from the test before (the simulated machine, shared
// instances, caches, registries) adds its reset here, usually when that state
// is first made; the test environment runs them all before every test, stage
// by stage and, within a stage, in the order they were added. The product
// never runs them.
//
// Thread-safe. Resets run outside the registry's lock, so a reset may make
// state that adds a reset of its own (it runs from the next test on).
#pragma once

#include <functional>
#include <utility>

namespace platform {

// Stages in the order they run.
enum class ResetStage {
  // The simulated machine back to its defaults (platform/host).
  Host,
  // Shared instances and caches of the libraries, forgotten (they may have
  // read the machine).
  SharedInstances,
  // Leftover work of run loops and queues dropped, the virtual clock reset.
  Runtime,
  // The process world and its event target, which date what they make by
  // the clock just reset.
  HostProcesses,
  // Defaults, preference domains, bundles, nibs, the workspace.
  Storage,
  // Scripting hosts and service programs.
  Services,
  // The application object, status bar, menus, alerts, images.
  UI,
};

class ResetRegistry {
 public:
  static void add(ResetStage stage, std::function<void()> reset);

  // Runs every reset (test environment only).
  static void resetAllForTesting();
  // Runs the resets of the stages up to and including `last`.
  static void resetStagesForTesting(ResetStage last);
};

// Adds a reset when its library loads, for state that must be reset before
// every test whether or not a test has used it yet. A namespace-scope
// constant of the module's source file:
//
//   const ResetRegistration kBundleReset(ResetStage::Storage, &Bundle::resetForTesting);
struct ResetRegistration {
  ResetRegistration(ResetStage stage, std::function<void()> reset) {
    ResetRegistry::add(stage, std::move(reset));
  }
};

}  // namespace platform
