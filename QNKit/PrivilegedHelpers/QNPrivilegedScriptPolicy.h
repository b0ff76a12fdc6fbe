// What the privileged helper tool agrees to run as root, whoever asks: the
// peer check can be passed by the blessed client run with an injected
// library, so nothing here relies on who the peer is.
//
// The rule: root's rights are used only on a way no ordinary user can
// change; where the requesting user controls the way (the staging folder, a
// bundle the user owns, the user's trash and runtime volume) a step runs
// with that user's own file rights (ActingUser.h) or not at all; and every
// check and use go through the same held descriptors.
//
// Allowed: the catalog script's file and install steps on items inside its
// install roots (the Applications folder, the application's own bundle, the
// private staging folder), the tools it was given by absolute path, waiting
// for a process to quit, progress, and the settings of the prologue.
// Refused: launching applications, other users' preferences, accessibility
// trust, scripts, conditional blocks (rules are evaluated by the helper
// application before it hands a step over, never as root), saving owners
// (only the unprivileged side does that), and unknown operations.
//
// Roots: each is opened once per request from "/", one folder at a time
// without following a link, and held. A root gives authority only when it
// and every folder on its way belong to root or to the root's owner, that
// owner is root or the requesting user, and no folder on the way may be
// written by anyone else, by mode bits or an ACL entry (FolderTrust.h; a
// sticky folder above the root, such as /tmp, may: nobody else can rename
// what root or that owner has in it). A root whose way has a folder of the
// requesting user is the user's way.
//
// Items: a path is taken as written, "/" separated names below a root, with
// no "." or ".." and no empty name (nothing is normalised). Its folders are
// opened from the held root the same way; each belongs to root or the
// requesting user (one of the user's makes it the user's way) and nobody
// else may write it (inside a root a sticky folder is no exception), and an
// item that is there belongs to root or the requesting user. The step then
// addresses the item through its held folder ("/proc/self/fd/<n>/<name>"),
// and those folders are held while that step runs, then closed. The item
// itself may be a link: it is acted on as a link, never followed, except by
// a tool: a tool argument that is a link is refused.
//
// Whose rights: a step runs as the requesting user when the item it changes
// (for a move, copy or replace, the destination; for a tool, any argument)
// is on the user's way, as root otherwise. A step with the user's rights
// reaches nothing through a folder held by root that the user could not
// enter itself (each item's way from its root is walked again with the
// user's rights). Acting as root no mode or owner of a file with more than
// one link is changed (FileManager).
//
// Provenance: who owns an item now says nothing of where it came from. As
// root, for a requester other than root, a step that makes, changes or
// removes anything inside a top-level item of a root needs that item (the
// nearest one the tool recorded, at any depth) to be installed for the
// requester (QNPrivilegedInstallRecords.h); a new name is judged by the item
// it is made in. An existing item it changes, replaces or removes must hold
// nothing of a third user at any depth, and be wholly the requester's, or
// installed by the tool for the requester, or (a top-level item holding
// nothing of the requester's) be replaced by an update of itself: a copy
// that passes the signature check with the installed item's identifier and
// signer, and whose version is not older than the installed one (read
// without following a link, from the installed item's own Info.plist, which
// must be root's; QNPrivilegedVersionOrder.h: a pre-release is older than
// its release). An installed item that is a link, or holds no version where
// the update holds one, takes no update. A copy's or replace's source needs
// no vouching: it is read with the requester's rights. A step as root that
// would remove or change an item acts only on the item judged: one that
// found none there when it was judged, or finds another item there now,
// fails (ENOENT) without acting: what appeared at the name since was
// vouched for by nobody. An owner or mode change looks at the item on the
// descriptor it changes it through; a removal (a move's source too) takes
// the item into the step's work folder in one exchange and looks at it
// there (QNPrivilegedDeploy::removeJudged). A recursive owner or mode change
// gives away or opens up no entry of root's that lies below a folder not
// root's alone: the requester could have put it there from anywhere. In a
// folder the requester may not search, not inside its own install, every
// step is refused in the same words, whatever names the folder holds.
//
// Installing as root (copy, move, replace, and a name a touch makes): the
// source is imported into a work folder of the tool's own where only root
// reaches, read with the requester's rights; the copy is given its owner and
// checked entry for entry there (an update also against the installed
// item); what it installs is recorded for the requester (or for whom the
// replaced item was installed) before it appears, and a step whose record
// cannot be written is refused; then the checked copy is renamed into place
// (QNPrivilegedDeploy.h). A replaced item goes aside into the work folder
// and is removed with it; a move's source is removed after, with the rights
// of its own way. The tool's own names (the copy, the item put aside) exist
// nowhere else, so no one can take them first or remove them meanwhile.
//
// Tools as root: only on arguments that are free names at the top of a
// root, or items the tool installed for the requester (or lie in one) whose
// trees hold no link, no file with a second name, no folder others or the
// requester may write and nothing of a third user; looked at when judged,
// and again once the tool holds them: a tool as root holds the top-level
// items of its arguments for as long as it runs, and every other step as
// root holds the top-level items it works in (QNPrivilegedItemHolds.h), so
// no other request of the tool's, the requester's included, changes such a
// tree under it (that step is refused); a copy's or replace's source, only
// read, is not held. Otherwise the tool runs as the user. An item a tool as
// root made at a name that was free at the top of a root is recorded for the
// requester, as an install of the tool's own is.
//
// Owners and modes: an owner or group given (operations 12, 11 and the
// folder whose owner a move or copy adapts to) is root, the requesting user
// or "unchanged" (-1) only; a mode never carries set-user-id, set-group-id
// or sticky bits, nor write access for others. Every value is the one the
// script reads (QNCatalogScript::valuesOfStep, savedOwner), and an owner to
// apply is looked up in the script's own storage right before the step runs.
//
// Tools: one of the job's tools by its exact path, each folder on the way and
// the program root's and writable by nobody else; it runs from the
// descriptor opened here. Its arguments: options without a value ("-x"),
// absolute paths inside the roots and "--name=<absolute path inside the
// roots>", passed on as the held items; anything else is refused.
//
// "Root" above is root or the user the tool runs as: the tool runs as root,
// and a tool run by a user (in tests) cannot be protected from that user.
//
// Copies: each copy (and each import, and each move across volumes) writes
// at most the job's copy limit, so a step cannot fill the disk as root.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/PrivilegedHelpers/QNPrivilegedInstallRecords.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Value.h"

class QNCatalogScript;
class QNPrivilegedItemHolds;

// Who asked: the peer's user, group and supplementary groups.
struct QN_KIT_EXPORT QNPrivilegedRequester {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;

  // The user and group the peer check found, with the groups the kernel
  // recorded for the connected socket's peer (SO_PEERGROUPS).
  static QNPrivilegedRequester ofConnection(int socket, uid_t uid, gid_t gid);
};

// What running a request's steps came to, as the tool answers it.
struct QNPrivilegedScriptOutcome {
  bool success = false;
  std::optional<platform::Error> error;
  std::int64_t errorScriptStepIndex = -1;
  bool refused = false;  // the policy refused a step (the error says which and why)
};

class QN_KIT_EXPORT QNPrivilegedScriptPolicy {
 public:
  // A job without a limit of its own: the archive extractor's bound.
  static const std::uint64_t kDefaultCopyByteLimit;

  // `recordsFolder`: where the tool records what it installed for whom
  // (QNPrivilegedInstallRecords.h); none kept without it, and then nothing
  // is installed as root (the deploy folder lies beside it).
  QNPrivilegedScriptPolicy(std::vector<std::filesystem::path> installRoots,
                           std::vector<std::filesystem::path> tools,
                           std::uint64_t copyByteLimit = kDefaultCopyByteLimit,
                           std::filesystem::path recordsFolder = {});
  // The roots and tools of a job's recorded entries (QNPrivilegedHelperManager.h).
  static QNPrivilegedScriptPolicy fromJobProperties(const platform::Dictionary& properties);

  // Every step judged before any runs: nothing when each may run, otherwise
  // the refusal (an EPERM error naming the step and why) and its index. An
  // item whose folder an earlier step has yet to make is judged when its
  // step runs, as is what the tool finds in its own copy of an item it
  // installs (an update's signature and version among it). `admitted` gets the steps as they would
  // run (items named through folders held only while checking: for looking at, not running).
  std::optional<platform::Error> check(const platform::Array& steps,
                                       const QNPrivilegedRequester& requester,
                                       std::size_t* refusedIndex,
                                       platform::Array* admitted = nullptr) const;
  // check, then each step judged again right before it runs, and run
  // through what was held for it, with the rights of whoever controls its
  // way: installed as root by the policy itself (import, verify, deploy),
  // the rest by `script` (privileged). A step refused then ends the run as
  // a failing step; a step that fails ends it as the script's error
  // behaviour says.
  QNPrivilegedScriptOutcome run(const platform::Array& steps,
                                const QNPrivilegedRequester& requester,
                                QNCatalogScript& script) const;
  // The most one copy of the steps may write (the job's "CopyByteLimit").
  std::uint64_t copyByteLimit() const { return copyByteLimit_; }

 private:
  class Request;

  std::vector<std::filesystem::path> roots_;
  std::vector<std::filesystem::path> tools_;
  std::uint64_t copyByteLimit_;
  QNPrivilegedInstallRecords records_;
  std::filesystem::path deployFolder_;  // QNPrivilegedDeploy.h
  // Shared by the copies of one policy: the tool's connections.
  std::shared_ptr<QNPrivilegedItemHolds> holds_;
};
