// The privileged helper tool's check of each process that connects, and of
// each request it sends: only the client program the tool was blessed for,
// running as loaded from files no other user can change, may talk to it.
//
// Only what the peer cannot rewrite is judged:
//  - the process: the kernel's process descriptor of the socket's peer
//    (SO_PEERPIDFD; on kernels without it, pidfd_open of the SO_PEERCRED pid)
//    and its /proc folder, opened once and bound to that process, which must
//    still live once everything was read;
//  - its program (/proc/<pid>/exe, opened, never looked up by name): the
//    blessed client's file (device and inode), owned by root or by the user
//    the tool runs as and writable by nobody else, in folders likewise, whose
//    signature, read through that open file and every entry of its bundle,
//    checks against the requirement recorded when it was blessed (once per
//    connection: a request's recheck does not read the bundle again);
//  - every file object it maps (/proc/<pid>/maps, each opened through
//    /proc/<pid>/map_files): its own program or a trusted file (owned and
//    writable as above, in trusted folders, still at the path it was mapped
//    from). A library preloaded from a place its user can write is refused,
//    whatever the process's environment says by now;
//  - its program image: the 16 random bytes the kernel puts in every new
//    image (AT_RANDOM) are recorded, so an exec after the check, even of the
//    same program (exec keeps the pid), is seen.
// The starting environment (a loader variable "LD_*") and a tracer are
// further refusals, never reasons to trust.
//
// The check is bound to the connection by QNPrivilegedScriptService.h: each
// request must be sent by the checked process (SCM_CREDENTIALS), and before
// each one recheck() finds it alive and running the image that was checked.
// What it mapped was judged when it connected: reading a process's mappings
// costs more than a request's round trip may. What this can and cannot
// promise is in docs/platform.md: it is a second layer; the policy
// (QNPrivilegedScriptPolicy.h) must hold whoever the peer is.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/UniqueFd.h"
#include "platform/core/Value.h"
#include "platform/security/StaticCode.h"

// One program image of a process: the file it runs and the image's random
// bytes, new at every exec.
struct QN_KIT_EXPORT QNPrivilegedProgramImage {
  dev_t device = 0;
  ino_t inode = 0;
  std::array<std::uint8_t, 16> random{};
  bool operator==(const QNPrivilegedProgramImage&) const = default;
};

struct QN_KIT_EXPORT QNPrivilegedPeer {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  // When the process started, in clock ticks after boot: with the pid, it
  // names this process and no later one.
  std::uint64_t startTime = 0;
  // The peer's process descriptor: readable once the process has ended.
  platform::UniqueFd processDescriptor;

  // What the check found, for recheck(): the process's /proc folder and the
  // image it ran.
  platform::UniqueFd processFolder;
  QNPrivilegedProgramImage image;
};

class QN_KIT_EXPORT QNPrivilegedPeerCheck {
 public:
  QNPrivilegedPeerCheck(std::filesystem::path clientPath,
                        std::optional<platform::CodeRequirement> requirement);
  // From a job's recorded "AuthorizedClient" entry; one that names no
  // client refuses every peer.
  static QNPrivilegedPeerCheck fromJobProperties(const platform::Dictionary& properties);

  // The peer of a connected socket when it is the authorised client;
  // otherwise nothing and why (with the peer's pid and uid when known).
  std::optional<QNPrivilegedPeer> check(int socket, std::string* refusal) const;
  // Whether the peer still lives and runs the image that was checked;
  // otherwise false and why.
  static bool recheck(const QNPrivilegedPeer& peer, std::string* refusal);

 private:
  std::filesystem::path clientPath_;
  std::optional<platform::CodeRequirement> requirement_;
};
