// The privileged helper tool's service: it reads its job (the launcher's
// trusted file, ServiceJobRegistry.h), serves on the listening socket it was
// started with (or, run by hand, on the job's socket), accepts connections
// only from the blessed client (QNPrivilegedPeerCheck.h), and executes each
// "executeQNCatalogScript" request's steps with a privileged QNCatalogScript,
// once QNPrivilegedScriptPolicy.h agreed to all of them, answering with the
// outcome.
//
// Connections: each is served on a thread of its own, one request after the
// other, so a step that waits holds no other client. Its peer is checked on
// that thread before anything is read; then the tool sends its greeting
// (kQNPrivilegedToolGreeting). A client sends nothing before the greeting:
// bytes already waiting once the check is done end the connection, since
// they may have been sent by the program the process ran before an exec.
// Every part of every request must come from the checked process itself
// (SCM_CREDENTIALS: not a child it forked, nor any other holder of the
// socket), and before each request the peer is checked again to run the
// same program image (QNPrivilegedPeerCheck::recheck). A refused connection
// is logged and closed without an answer.
//
// Bounds, so that no client holds what others need: at most
// kMaxConnections connections at once, kMaxConnectionsPerUser of one user,
// a request waiting in a step included (it counts against its own user's
// share only: no connection with a request in flight is ever let go). The
// connections hold every user's full share for kUsersWithFullShare users, so
// 64 users each at their share, their requests all waiting, leave room for
// more. A request holds at most kQNPrivilegedScriptMaxSteps steps naming at
// most kQNPrivilegedScriptMaxTexts texts, each step at most
// kMaxPathsPerStep values that may be paths (fewer under a low descriptor
// limit), refused with an error otherwise; a frame that started must arrive
// within kFrameTimeLimit, and a reply not taken within it ends the
// connection. The steps' own waits are bounded by the script
// (QNCatalogScript::waitForQuitTimeLimit).
//
// Descriptors: one connection may need 32 beside its step's paths (its
// socket, the peer's process descriptor and /proc folder, the install roots
// its request holds, what a running step opens), and its running step one
// folder per path it names (the policy holds a step's folders while it runs,
// one step of a request at a time): 264 × (32 + 40) + 128 of the tool's own
// = 19,136 (wantedDescriptorLimit), within a hard limit of 20,000. The tool
// first raises its limit to that, the hard one too when it may (as root with
// the right to, as far as the kernel's nr_open allows), else the soft one to
// the hard one. Short of it (connectionLimits), a step may name fewer paths,
// down to 8, before fewer connections are served: at a hard limit of 1,024,
// 22 connections, 4 of one user; at least one connection, and one user
// never more than a quarter of them unless only one fits.
//
// Waiting connections: one with no request in flight is closed after
// kIdleTimeLimit (the job's "IdleTimeLimit" in milliseconds, which only
// tests set, shortens it). When the tool is full, a connection of a user who
// would then hold fewer than another takes the place of that other user's
// connection that has waited longest for a request (the user holding most
// gives first): users who keep connections silent cannot keep another user
// out, and a request in flight is never cut. Either way the connection is
// shut for reading before it is looked at: a request its client sent before
// is still served, one sent after fails unsent at the client's end, whose
// kept connection then connects again (QNPrivilegedToolConnection). A
// connection let go that way ends at once and holds no place meanwhile.
//
// Failures: whatever one request throws (or a connection meets) is that
// request's error, answered as one, or ends that connection alone; the tool
// serves the others on.
//
// Records: at start the tool drops the install records of items gone since
// it last ran (QNPrivilegedInstallRecords::dropGone), and removes the work
// folders no running step holds from its deploy folder
// (QNPrivilegedDeploy::sweep).
//
// Lifetime: it stays while a process that sent a request lives: each
// sending process is watched once (by its process descriptor, at most
// kMaxWatchedSenders of them; one past that is served without keeping the
// tool). At no watched sender, no connection open and none waiting, the tool
// exits with status 0; started on demand with no connection waiting (the
// client that started it is gone, or connected to another tool), it exits at
// once. A request of another type is not answered, not counted, and ends
// its connection, as do frames above the request maximum, broken frames and
// requests that are no dictionary.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"

class QN_KIT_EXPORT QNPrivilegedScriptService {
 public:
  static constexpr std::chrono::seconds kFrameTimeLimit{10};
  static constexpr std::chrono::seconds kIdleTimeLimit{10};
  static constexpr std::size_t kMaxConnectionsPerUser = 4;
  static constexpr std::size_t kUsersWithFullShare = 66;
  static constexpr std::size_t kMaxConnections = kMaxConnectionsPerUser * kUsersWithFullShare;
  static constexpr std::size_t kMaxPathsPerStep = 40;
  static constexpr std::size_t kMaxWatchedSenders = 64;

  struct ConnectionLimits {
    std::size_t total = 0;
    std::size_t perUser = 0;
    std::size_t pathsPerStep = 0;  // the most values one step may name
  };
  // The limits for a tool that may hold `descriptorLimit` descriptors (see
  // Descriptors above).
  static ConnectionLimits connectionLimits(std::size_t descriptorLimit);
  // The descriptor limit that holds kMaxConnections connections.
  static std::size_t wantedDescriptorLimit();

  // The program: arguments after the program's name ("--job" <job file>).
  // Answers the exit status: 1 when it cannot serve, 0 after its last client.
  static int main(const std::vector<std::string>& arguments);
};
