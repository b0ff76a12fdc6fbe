// Where per-user state lives. On Linux the locations follow the XDG base
// directories; tests point everything at one temporary root instead.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::StateRoot {

// With an override, every location below lies under it ({root}/Preferences,
// {root}/Caches, {root}/Application Support, {root}/Autostart, {root}/Downloads).
// Without one, the XDG locations are used.
void setOverride(std::optional<std::filesystem::path> root);
std::optional<std::filesystem::path> override();

// $HOME, a relative one resolved against the working folder; without it the
// user's home in the user database (getpwuid_r), never a folder users share;
// "/nonexistent" (nobody's) when the database gives none.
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

// Why the state folders above (preferences, caches, application support,
// autostart, runtime) cannot be used, in words; nothing when they can. They
// cannot without a home (when one is needed), nor when another user could
// put something of theirs there: every folder on the way to each, links
// followed, must be this user's or the administrator's, and none may be
// written by other users, except one only passed through that has the
// sticky bit (as /tmp has); the deepest that exists, where the rest is made,
// not even then. A group only the user is in (their own, as systems make
// one per user) is no other user.
std::optional<std::string> folderProblem();

}  // namespace platform::StateRoot
