// Where per-user state lives. On Linux the locations follow the XDG base
// directories; tests point everything at one temporary root instead.
#pragma once

#include <filesystem>
#include <optional>

namespace platform::StateRoot {

// With an override, every location below lies under it ({root}/Preferences,
// {root}/Caches, {root}/Application Support, {root}/Autostart, {root}/Downloads).
// Without one, the XDG locations are used.
void setOverride(std::optional<std::filesystem::path> root);
std::optional<std::filesystem::path> override();

// $HOME, a relative one resolved against the working folder; /tmp without one.
std::filesystem::path homeDirectory();
std::filesystem::path preferencesDirectory();  // one property-list file per domain
std::filesystem::path cachesDirectory();
std::filesystem::path applicationSupportDirectory();
std::filesystem::path autostartDirectory();  // login items
// $XDG_DOWNLOAD_DIR when it is an absolute path, else ~/Downloads.
std::filesystem::path downloadsDirectory();

}  // namespace platform::StateRoot
