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

// The user database's mark for an account without a home: nobody's folder,
// and one only the administrator could make.
inline constexpr char kNoHomeFolder[] = "/nonexistent";

// $HOME, a relative one resolved against the working folder; without it the
// user's home in the user database (getpwuid_r), never a folder users share;
// kNoHomeFolder when the database gives none.
std::filesystem::path homeDirectory();
std::filesystem::path preferencesDirectory();  // one property-list file per domain
std::filesystem::path cachesDirectory();
std::filesystem::path applicationSupportDirectory();
std::filesystem::path autostartDirectory();  // login items
// $XDG_DOWNLOAD_DIR when it is an absolute path, else ~/Downloads.
std::filesystem::path downloadsDirectory();
// This user's folder for files that live as long as the session:
// $XDG_RUNTIME_DIR/tarnwell when that is an absolute path, else
// $XDG_CACHE_HOME/tarnwell/Runtime; "Runtime" under an override. Not made here.
std::filesystem::path runtimeDirectory();
// $XDG_RUNTIME_DIR/tarnwell when that is an absolute path, under an override
// too: the user's folder for this session (the system makes
// $XDG_RUNTIME_DIR theirs alone), which lies outside every state folder;
// nothing without one. Not made here.
std::optional<std::filesystem::path> sessionDirectory();

}  // namespace platform::StateRoot
