// How the privileged tool puts an item into a folder of its install roots as
// root: import, verify, deploy. Root's rights go only to content the tool
// has checked in a place no user can change.
//
// The deploy folder: a folder only root can reach (root's, mode 0700, on a
// way of root's folders nobody else may write), outside every install root:
// beside the job's install records folder, named after it with ".deploy". Each step that deploys
// makes a work folder of its own in it, under a name the tool chose (made with mkdirat, so never
// one that was there), and removes it, with whatever is left in it, when the step ends, through
// descriptors and at any depth (TreeRemoval.h; what cannot be removed is logged): the tool's
// names (the copy being made, the item a replace puts aside, the item a step removes) live there
// and nowhere else, so no user can take one first and no other request can remove one. A work
// folder is locked while its step lives; the tool removes what no step holds when it starts, so
// a tool that ended mid-step leaves nothing there for long.
//
// Import: the source is copied into the work folder with the requester's
// rights (ActingUser.h), through the folder held for it once those rights
// are found to reach that very folder from the held root (one name at a
// time, no link followed): the copy holds only what the requester could
// read, and the source's path is resolved once. The copy lands in a folder
// of the requester's inside the root-only work folder, where the requester's
// own processes cannot reach it. The bounds of the check below hold while it
// copies: the copy limit on what it writes, 2^20 entries, 128 folders deep;
// a folder's names are read one at a time. A tree past them is refused as it
// gets there.
//
// Verify: once the copy is given its owner, every entry is looked at through
// descriptors: regular files with one name, folders and links only; no
// set-id bits; nothing others may write; a link only when its target is
// relative, climbs ("..") only at its start and no higher than the item's
// top, then only descends, so it stays inside the item whatever its parts
// are. An update must also pass the signature check with the installed
// item's identifier and signer, and carry a version not older than the
// installed one (QNPrivilegedVersionOrder.h: a pre-release is older than
// its release), read from the copy (bounded, no link followed); an
// installed item without a version takes no update that has one.
//
// Deploy: what is installed is recorded first (never made visible
// unrecorded); then the checked copy is renamed into place, never replacing
// a name (a copy or move), or exchanged with the item it replaces, which
// goes aside into the work folder and is removed with it. The deploy folder
// and the destination must lie on one file system: a rename, never a second
// copy.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/PrivilegedHelpers/QNPrivilegedInstallRecords.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/UniqueFd.h"
#include "platform/security/StaticCode.h"
#include "platform/storage/ActingUser.h"

class QN_KIT_EXPORT QNPrivilegedDeploy {
 public:
  // The most an Info.plist the tool reads may hold.
  static constexpr std::size_t kMaxInfoPlistBytes = 1 << 20;

  // The deploy folder beside the install records folder `recordsFolder`.
  static std::filesystem::path folderForRecords(const std::filesystem::path& recordsFolder);
  // The deploy folder at `path`, made (and its missing folders) when needed
  // and `create` says so; invalid when it is not root's alone or its way
  // could be changed by someone else.
  static platform::UniqueFd openFolder(const std::filesystem::path& path, bool create = true);

  // A step's own folder in the deploy folder, removed with what it holds
  // when it goes.
  class WorkFolder {
   public:
    WorkFolder(WorkFolder&&) = default;
    WorkFolder& operator=(WorkFolder&&) = default;
    ~WorkFolder();
    int get() const { return folder_.get(); }

   private:
    friend class QNPrivilegedDeploy;
    WorkFolder() = default;
    platform::UniqueFd deploy_;
    std::string name_;
    platform::UniqueFd folder_;
  };
  // A new work folder in the open deploy folder, which must share a file
  // system with `destinationFolder`; nothing and why otherwise. It is
  // locked while it lives, so a sweep passes it by.
  static std::optional<WorkFolder> makeWorkFolder(int deployFolder, int destinationFolder,
                                                  std::string* why);
  // Removes from the open deploy folder what no living step holds: work
  // folders of a tool that ended before its steps did. How many went.
  static std::size_t sweep(int deployFolder);

  // The item to copy: `name` in the held `folder`, which `folders` lead to
  // from the held `root`; as the step wrote it, `written`.
  struct Source {
    int root = -1;
    std::vector<std::string> folders;
    int folder = -1;
    std::string name;
    std::string written;
  };
  struct Destination {
    int folder = -1;  // held
    std::string name;
    std::string written;
  };
  // The installed item an update replaces: what the update must meet.
  struct Update {
    platform::CodeRequirement requirement;
    std::string installedVersion;  // empty: the installed item has none
  };
  // Records the item the tool is about to install: why not, or nothing.
  using Recorder =
      std::function<std::optional<std::string>(const QNPrivilegedInstallRecords::Identity&)>;

  struct Transfer {
    Source source;
    Destination destination;
    // Whose rights the source is read with; none: the tool's own.
    const platform::UserCredentials* requester = nullptr;
    // The owner and group the copy gets, all through; none: as copied.
    std::optional<std::pair<uid_t, gid_t>> owner;
    std::uint64_t copyByteLimit = ~std::uint64_t{0};
    // A replace: the item at the destination, as judged, goes aside into
    // the work folder, and with it.
    std::optional<QNPrivilegedInstallRecords::Identity> replaced;
    std::optional<Update> update;
    Recorder record;
  };
  // What a deploy came to: refused (and why), failed (the error), or done.
  struct Outcome {
    std::optional<std::string> refusal;
    std::optional<platform::Error> error;
  };
  static Outcome transfer(const Transfer& transfer, const WorkFolder& work);
  // Removes the item `name` in the held `folder` when it is still the item
  // judged: it goes into the work folder, swapped in one move for a
  // placeholder, and is looked at there; another item found at the name
  // goes back as it was, and the removal fails (ENOENT, said as `written`).
  static Outcome removeJudged(int folder, const std::string& name,
                              const QNPrivilegedInstallRecords::Identity& judged,
                              const WorkFolder& work, const std::string& written);
  // A new empty file at the destination (mode 0644, the tool's), recorded
  // before it appears; fails (EEXIST) when the name was taken meanwhile.
  static Outcome placeEmptyFile(const Destination& destination, const WorkFolder& work,
                                const Recorder& record);
  // The error with a path that starts with one of `held` (a path the tool
  // used) written as its pair says (as the step wrote it).
  static platform::Error writtenAs(const platform::Error& error,
                                   const std::vector<std::pair<std::string, std::string>>& held);

  // The item's version (Contents/Info.plist's "CFBundleVersion"; empty when
  // it has none), read without following a link and bounded by
  // kMaxInfoPlistBytes. With `rootsAlone`, the item's folders and the file
  // must be root's (the file with one name), so no user chose what is read.
  // Nothing when it cannot be read so.
  static std::optional<std::string> bundleVersion(int folder, const std::string& name,
                                                  bool rootsAlone);
  // Why a link with `target`, in a folder `depth` folders below an item's
  // top (0: in the top itself), would lead out of the item; nothing when it
  // stays inside.
  static std::optional<std::string> linkRefusal(const std::string& target, int depth);
};
