// The program's per-user state folders (StateRoot's preferences, caches,
// application support, autostart, runtime and session folders): whether another user
// could put something of theirs there, and making the program's own ones.
//
// Another user who can write one of them, or a folder on the way, or
// replace a link on the way, chooses the settings, the catalog and what the
// updater trusts; so the program checks before it reads or writes anything
// there. Walking to each folder as the system does (links followed, up to
// 40), every folder must belong to the user or root, and none may be
// written by anyone else: not by its mode, and not by its POSIX access ACL
// (a named user or group, or the owning group; the mask is not read, as a
// masked entry is one chmod away). A folder only passed through may be open
// to all with the sticky bit (as /tmp is), since nobody else can rename or
// remove what is in it, but a link in it that another user owns is theirs
// to point anywhere at any moment, and is refused. The deepest folder that
// exists, where the rest is made, may not be open even then. A group counts
// as the user's own only when it is named after them, is their primary
// group, lists no other member and is no other user's primary group.
#pragma once

#include <optional>
#include <string>

namespace platform::StateFolders {

// Why the state folders cannot be used, in words naming the folder; nothing
// when they can. They cannot without a home (when one is needed).
std::optional<std::string> problem();

// Makes the state folders the program keeps open from its start
// (preferences, caches, application support, autostart) and every missing
// folder on the way to them, each the user's alone (PrivateFolders: 0700,
// no access list entry, an inherited one neither); folders already there are
// left as they are (the runtime and session folders are made so when they
// are needed). Why not, in words, when one cannot be made.
std::optional<std::string> make();

}  // namespace platform::StateFolders
