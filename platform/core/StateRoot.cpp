/*
 * Works out per-user folder paths from an override root or, without one, from environment
 * variables and the user database. location() reads the override under the lock and otherwise
 * takes the XDG variable or a folder under home. Nothing is cached, so a new override or variable
 * shows in the next call but not in paths already handed out.
 */
#include "platform/core/StateRoot.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/core/UserDatabase.h"

namespace platform::StateRoot {
namespace {

// Guards gOverride. It is not recursive, and location() holds it while xdgDirectory() and
// resolvedHome() run, so neither of those may take it.
std::mutex gMutex;
std::optional<std::filesystem::path> gOverride;

std::filesystem::path resolvedHome() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    // Never a folder every user shares: the home the user database gives.
    const std::optional<UserDatabase::User> user = UserDatabase::user(::geteuid());
    return user && !user->home.empty() ? user->home : std::filesystem::path(kNoHomeFolder);
  }
  // A relative HOME names a folder under the working folder.
  std::error_code error;
  // With /srv as the working folder, HOME=work/../me becomes /srv/me; the ".." is removed by text
  // alone, without following links.
  std::filesystem::path absolute = std::filesystem::absolute(home, error);
  return error ? std::filesystem::path(home) : absolute.lexically_normal();
}

// $NAME when it is an absolute path (as the XDG rules ask), else home/fallback.
std::filesystem::path xdgDirectory(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A relative value is ignored, not resolved as a relative HOME is.
  if (value && *value == '/') return value;
  return resolvedHome() / fallback;
}

std::filesystem::path location(const char* underRoot, const char* xdgName, const char* xdgFallback,
                               const char* xdgSub) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOverride) return *gOverride / underRoot;
  return xdgDirectory(xdgName, xdgFallback) / xdgSub;
}

}  // namespace

void setOverride(std::optional<std::filesystem::path> root) {
  std::lock_guard<std::mutex> lock(gMutex);
  gOverride = std::move(root);
}

std::optional<std::filesystem::path> override() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gOverride;
}

// Leaves the override out: this is the account's own home even when the state folders lie under a
// test root.
std::filesystem::path homeDirectory() { return resolvedHome(); }

std::filesystem::path preferencesDirectory() {
  return location("Preferences", "XDG_CONFIG_HOME", ".config", "tarnwell/Preferences");
}

std::filesystem::path cachesDirectory() {
  return location("Caches", "XDG_CACHE_HOME", ".cache", "tarnwell");
}

std::filesystem::path applicationSupportDirectory() {
  return location("Application Support", "XDG_DATA_HOME", ".local/share", "tarnwell");
}

std::filesystem::path autostartDirectory() {
  // Desktops look in the autostart folder itself, so no "tarnwell" part is added.
  return location("Autostart", "XDG_CONFIG_HOME", ".config", "autostart");
}

std::filesystem::path downloadsDirectory() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOverride) return *gOverride / "Downloads";
  // Does not go through location(), where joining an empty last part would add a trailing slash.
  return xdgDirectory("XDG_DOWNLOAD_DIR", "Downloads");
}

std::filesystem::path runtimeDirectory() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gOverride) return *gOverride / "Runtime";
  }
  if (std::optional<std::filesystem::path> session = sessionDirectory()) return *session;
  return xdgDirectory("XDG_CACHE_HOME", ".cache") / "tarnwell/Runtime";
}

std::optional<std::filesystem::path> sessionDirectory() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (value && *value == '/') return std::filesystem::path(value) / "tarnwell";
  return std::nullopt;
}

}  // namespace platform::StateRoot
