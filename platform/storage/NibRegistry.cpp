#include "platform/storage/NibRegistry.h"

#include <exception>
#include <map>
#include <mutex>
#include <utility>

#include "platform/core/Log.h"

namespace platform {
namespace {

struct Nibs {
  std::mutex mutex;
  // Keyed by the bundle's folder and the nib's name.
  std::map<std::pair<std::string, std::string>, NibRegistry::Builder, std::less<>> builders;
};

Nibs& nibs() {
  static Nibs* n = new Nibs;  // never destroyed, see PreferenceDomains
  return *n;
}

std::pair<std::string, std::string> keyOf(const Bundle& bundle, std::string_view name) {
  return {bundle.bundlePath().string(), std::string(name)};
}

}  // namespace

void NibRegistry::registerNib(const Bundle& bundle, std::string name, Builder builder) {
  Nibs& n = nibs();
  std::lock_guard<std::mutex> lock(n.mutex);
  n.builders[keyOf(bundle, name)] = std::move(builder);
}

void NibRegistry::unregisterNib(const Bundle& bundle, std::string_view name) {
  Nibs& n = nibs();
  std::lock_guard<std::mutex> lock(n.mutex);
  n.builders.erase(keyOf(bundle, name));
}

bool NibRegistry::hasNib(const Bundle& bundle, std::string_view name) {
  Nibs& n = nibs();
  std::lock_guard<std::mutex> lock(n.mutex);
  return n.builders.count(keyOf(bundle, name)) > 0;
}

bool NibRegistry::loadNibNamed(const std::shared_ptr<Bundle>& bundle, std::string_view name,
                               const std::shared_ptr<Object>& owner,
                               std::vector<std::shared_ptr<Object>>* topLevelObjects) {
  if (!bundle) return false;
  Builder builder;
  {
    Nibs& n = nibs();
    std::lock_guard<std::mutex> lock(n.mutex);
    auto it = n.builders.find(keyOf(*bundle, name));
    if (it != n.builders.end()) builder = it->second;
  }
  if (!builder) return false;
  std::optional<std::vector<std::shared_ptr<Object>>> objects;
  try {
    objects = builder(LoadContext{owner, bundle});
  } catch (const std::exception& e) {
    platform::log("Could not load the nib \"" + std::string(name) + "\": " + e.what());
    return false;
  }
  if (!objects) return false;
  if (topLevelObjects) *topLevelObjects = std::move(*objects);
  return true;
}

void NibRegistry::resetForTesting() {
  Nibs& n = nibs();
  std::lock_guard<std::mutex> lock(n.mutex);
  n.builders.clear();
}

}  // namespace platform
