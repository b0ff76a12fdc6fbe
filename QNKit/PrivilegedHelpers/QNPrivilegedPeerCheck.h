// The privileged helper tool's check of each process that connects: only
// the client program it was blessed for may talk to it. The peer's process
// comes from the socket (SO_PEERCRED, and the kernel's process descriptor of
// the peer, SO_PEERPIDFD); the file it runs (/proc/<pid>/exe, opened, not
// looked up by name) must be the blessed client's file, owned by root or by
// the user the tool runs as and writable by nobody else, and its signature
// must check against the requirement recorded when it was blessed (the
// client's identifier and signer), read through that open file. The process
// must still be alive after its file was opened, so its process number was
// not reused meanwhile.
//
// A second layer, since the blessed program can be made to run code of
// someone else's: a peer whose environment carries a dynamic loader variable
// ("LD_*", e.g. LD_PRELOAD) or that is being traced is refused. What this
// can and cannot promise is in docs/platform.md: the policy
// (QNPrivilegedScriptPolicy.h) must hold whoever the peer is.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/UniqueFd.h"
#include "platform/core/Value.h"
#include "platform/security/StaticCode.h"

struct QN_KIT_EXPORT QNPrivilegedPeer {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  // The peer's process descriptor: readable once the process has ended.
  platform::UniqueFd processDescriptor;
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

 private:
  std::filesystem::path clientPath_;
  std::optional<platform::CodeRequirement> requirement_;
};
