// What the privileged helper tool agrees to run as root, whoever asks: the
// peer check can be passed by the blessed client run with an injected
// library, so nothing here relies on who the peer is.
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
// Owners and modes: an owner or group given (operations 12, 11 and the
// folder whose owner a move or copy adapts to) is root, the requesting user
// or "unchanged" (-1) only; a mode never carries set-user-id, set-group-id
// or sticky bits, nor write access for others.
//
// Copies: each copy (and each move across volumes) writes at most the job's
// copy limit, so a step cannot fill the disk as root.
//
// Tool arguments: options without a value ("-x"), absolute paths inside the
// roots, and "--name=<absolute path inside the roots>"; anything else (a
// relative path, a value that might be one) is refused.
//
// Paths: an item is inside a root when, as written (after removing "." and
// ".."), it lies strictly below it, and every folder from the root down to
// the item's own folder is a real folder, not a link. Checking opens those
// folders one by one (O_NOFOLLOW) and keeps the item's folder open: the steps
// handed on to run address each item through that open folder
// ("/proc/self/fd/<n>/<name>"), so a folder on the way swapped for a link
// after the check cannot redirect the step. The item itself may be a link:
// it is acted on as a link (removed, moved), never followed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/UniqueFd.h"
#include "platform/core/Value.h"

// Who asked: the peer's user and group (SO_PEERCRED).
struct QNPrivilegedRequester {
  uid_t uid = 0;
  gid_t gid = 0;
};

// Steps that passed the check, ready to run: the same steps with every item
// addressed through the folder opened when it was checked, and those folders.
class QN_KIT_EXPORT QNPrivilegedCheckedSteps {
 public:
  const platform::Array& steps() const { return steps_; }
  // The error with each held folder's path written as the step gave it.
  platform::Error writtenAsGiven(const platform::Error& error) const;

 private:
  friend class QNPrivilegedScriptPolicy;
  struct HeldFolder {
    platform::UniqueFd folder;
    std::string heldPath;     // "/proc/self/fd/<n>"
    std::string writtenPath;  // as the step gave it
  };
  platform::Array steps_;
  std::vector<HeldFolder> folders_;
};

class QN_KIT_EXPORT QNPrivilegedScriptPolicy {
 public:
  // A job without a limit of its own: the archive extractor's bound.
  static const std::uint64_t kDefaultCopyByteLimit;

  QNPrivilegedScriptPolicy(std::vector<std::filesystem::path> installRoots,
                           std::vector<std::filesystem::path> tools,
                           std::uint64_t copyByteLimit = kDefaultCopyByteLimit);
  // The roots and tools of a job's recorded entries (QNPrivilegedHelperManager.h).
  static QNPrivilegedScriptPolicy fromJobProperties(const platform::Dictionary& properties);

  // Nothing when every step may run (and, when `checked` is given, the steps
  // to run); otherwise the refusal (an EPERM error naming the step and why)
  // and the refused step's index.
  std::optional<platform::Error> check(const platform::Array& steps,
                                       const QNPrivilegedRequester& requester,
                                       std::size_t* refusedIndex,
                                       QNPrivilegedCheckedSteps* checked = nullptr) const;
  bool isInsideInstallRoots(const std::filesystem::path& path) const;
  // The most one copy of the steps may write (the job's "CopyByteLimit").
  std::uint64_t copyByteLimit() const { return copyByteLimit_; }

 private:
  class Checking;

  // As given; each is resolved again at every check.
  std::vector<std::filesystem::path> roots_;
  std::vector<std::filesystem::path> tools_;
  std::uint64_t copyByteLimit_;
};
