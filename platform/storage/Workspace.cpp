#include "platform/storage/Workspace.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/storage/Bundle.h"

namespace platform {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::filesystem::path> applications;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// Bundle identifiers are reverse-DNS names in ASCII.
std::string foldedCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

void Workspace::registerApplication(const std::filesystem::path& bundlePath) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (std::find(r.applications.begin(), r.applications.end(), bundlePath) == r.applications.end())
    r.applications.push_back(bundlePath);
}

void Workspace::unregisterApplication(const std::filesystem::path& bundlePath) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::erase(r.applications, bundlePath);
}

std::vector<std::filesystem::path> Workspace::installedApplications() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.applications;
}

std::optional<std::filesystem::path> Workspace::pathForApplicationWithBundleIdentifier(
    std::string_view bundleIdentifier) {
  if (bundleIdentifier.empty()) return std::nullopt;
  const std::string wanted = foldedCase(bundleIdentifier);
  for (const std::filesystem::path& path : installedApplications()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) continue;
    // Read afresh: an application can be replaced on disk at any time.
    const std::string identifier = Bundle(path).bundleIdentifier();
    if (!identifier.empty() && foldedCase(identifier) == wanted) return path;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> Workspace::pathForApplicationNamed(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (const std::filesystem::path& path : installedApplications()) {
    const std::string folder = path.filename().string();
    if (folder != name && folder != std::string(name) + ".app") continue;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return path;
  }
  return std::nullopt;
}

void Workspace::reset() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.applications.clear();
}

}  // namespace platform
