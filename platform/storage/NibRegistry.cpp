/*
 * Keeps one process-wide table from a bundle's path and a nib's name to the builder registered for
 * them. Registering, removing and looking up each take the table's lock for a moment; loading
 * copies the builder out under that lock and runs it after letting go. Failure to load is answered
 * as false.
 */
#include "platform/storage/NibRegistry.h"

#include <exception>
#include <map>
#include <mutex>
#include <utility>

#include "platform/core/LockedState.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"

namespace platform {
namespace {

struct Nibs {
  // Keyed by the bundle's folder and the nib's name.
  std::map<std::pair<std::string, std::string>, NibRegistry::Builder, std::less<>> builders;
};

LockedState<Nibs>& nibs() {
  // Made on first call, so a registration during static initialisation finds the table ready.
  static NoDestructor<LockedState<Nibs>> n;
  return *n;
}

std::pair<std::string, std::string> keyOf(const Bundle& bundle, std::string_view name) {
  return {bundle.bundlePath().string(), std::string(name)};
}

}  // namespace

void NibRegistry::registerNib(const Bundle& bundle, std::string name, Builder builder) {
  auto [n, lock] = nibs().lock();
  n.builders[keyOf(bundle, name)] = std::move(builder);
}

void NibRegistry::unregisterNib(const Bundle& bundle, std::string_view name) {
  auto [n, lock] = nibs().lock();
  n.builders.erase(keyOf(bundle, name));
}

bool NibRegistry::hasNib(const Bundle& bundle, std::string_view name) {
  auto [n, lock] = nibs().lock();
  return n.builders.count(keyOf(bundle, name)) > 0;
}

bool NibRegistry::loadNibNamed(const std::shared_ptr<Bundle>& bundle, std::string_view name,
                               const std::shared_ptr<Object>& owner,
                               std::vector<std::shared_ptr<Object>>* topLevelObjects) {
  if (!bundle) return false;
  // The builder is copied and runs unlocked: it may load or register nibs itself, and replacing
  // its registration meanwhile cannot destroy it.
  Builder builder;
  {
    auto [n, lock] = nibs().lock();
    auto it = n.builders.find(keyOf(*bundle, name));
    if (it != n.builders.end()) builder = it->second;
  }
  // Catches an unknown name and a registration with an empty function alike.
  if (!builder) return false;
  std::optional<std::vector<std::shared_ptr<Object>>> objects;
  try {
    objects = builder(LoadContext{owner, bundle});
  } catch (const std::exception& e) {
    platform::log("Could not load the nib \"" + std::string(name) + "\": " + e.what());
    // topLevelObjects is written only on success, so here it keeps its old contents.
    return false;
  }
  if (!objects) return false;
  if (topLevelObjects) *topLevelObjects = std::move(*objects);
  return true;
}

void NibRegistry::resetForTesting() {
  auto [n, lock] = nibs().lock();
  n.builders.clear();
}

}  // namespace platform
