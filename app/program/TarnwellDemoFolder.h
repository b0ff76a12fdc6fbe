// The folder the demo writes its pictures (and, unless it is given one, its
// state folder) into, and the list of what it wrote there, so that a later
// demo removes only that.
//
// The list is the folder's mark, ".tarnwell-demo", a property list naming
// each file the demo wrote by its path in the folder, with its size and
// SHA-256, and each folder it made. A later demo uses the folder again only
// when everything in it, the state folder's content included, is in the
// list and still as written; anything else (a file of the person's, a
// picture edited and saved in place, a file put in the state folder, a
// folder without a mark that is not empty) is the person's, and the folder
// is refused, naming it, with nothing touched. Nothing in the folder is
// followed through a link; the way to the folder is walked as LinkWalk
// walks it (a link another user planted where others may write is refused).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace TarnwellDemoFolder {

// The name of the state folder in the demo's folder, and of the mark.
inline constexpr char kStateFolderName[] = "state";
inline constexpr char kMarkName[] = ".tarnwell-demo";

// Readies `folder` for a demo: made when missing (0700, its missing parents
// too); one an earlier demo wrote has its pictures removed, and its state
// folder too when `clearsState`. The refusal in words naming the folder
// when it cannot be used.
std::optional<std::string> prepare(const std::filesystem::path& folder, bool clearsState);

// Adds what is now at `entry` (a path in the folder; a folder with all it
// holds) to the list as the demo's own, in place of what the list held
// there. False when the list cannot be written.
bool noteWritten(const std::filesystem::path& folder, const std::string& entry);

}  // namespace TarnwellDemoFolder
