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
// kMaxConnections connections at once, kMaxConnectionsPerUser of one user
// (both lowered only when the descriptor limit cannot hold them, see
// connectionLimits: the tool first raises its limit to
// wantedDescriptorLimit, the hard one too when it may, as root with the
// right to, as far as the kernel's nr_open allows); a request of at most
// kQNPrivilegedScriptMaxSteps steps naming at most
// kQNPrivilegedScriptMaxTexts texts (fewer under a low descriptor limit;
// each path the policy checks holds one folder while its step runs),
// refused with an error otherwise; a frame that
// started must arrive within kFrameTimeLimit, and a reply not taken within it
// ends the connection. The steps' own waits are bounded by the script
// (QNCatalogScript::waitForQuitTimeLimit).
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
  static constexpr std::size_t kMaxConnections = 32;
  static constexpr std::size_t kMaxConnectionsPerUser = 4;
  static constexpr std::size_t kMaxWatchedSenders = 64;

  struct ConnectionLimits {
    std::size_t total = 0;
    std::size_t perUser = 0;
    std::size_t texts = 0;  // the most texts one request may name
  };
  // The limits for a tool that may hold `descriptorLimit` descriptors: each
  // connection may need its socket, process descriptor and /proc folder, one
  // folder per text its request names and what a step opens while it runs,
  // beside the tool's own. Short of descriptors a request may name fewer
  // texts (down to 32) before fewer connections are served; at least one
  // connection, and one user never more than a quarter of them unless only
  // one fits.
  static ConnectionLimits connectionLimits(std::size_t descriptorLimit);
  // The descriptor limit that holds kMaxConnections connections.
  static std::size_t wantedDescriptorLimit();

  // The program: arguments after the program's name ("--job" <job file>).
  // Answers the exit status: 1 when it cannot serve, 0 after its last client.
  static int main(const std::vector<std::string>& arguments);
};
