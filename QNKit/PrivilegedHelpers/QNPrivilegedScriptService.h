// The privileged helper tool's service: it reads its job (the launcher's
// trusted file, ServiceJobRegistry.h), serves on the listening socket it was
// started with (or, run by hand, on the job's socket), accepts connections
// only from the blessed client (QNPrivilegedPeerCheck.h), and executes each
// "executeQNCatalogScript" request's steps with a privileged QNCatalogScript,
// once QNPrivilegedScriptPolicy.h agreed to all of them, answering with the
// outcome. Each connection is served on a thread of its own, one request
// after the other, so a step that waits holds no other client; a client may
// keep its connection for many requests (the peer is checked once, when it
// connects).
//
// It stays while a process that sent a request lives: each connection
// counts its sender once, at its first request, and the sender's process descriptor (taken when it
// connected, so a sender that already ended is counted out at once) uncounts it when it ends. At a
// count of 0, with no connection open and none waiting, the tool exits with status 0. A request of
// another type is not answered, not counted, and ends its connection. Frames above the request
// maximum, broken frames, requests that are no dictionary, and frames that do not arrive within
// kFrameTimeLimit end their connection.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"

class QN_KIT_EXPORT QNPrivilegedScriptService {
 public:
  static constexpr std::chrono::seconds kFrameTimeLimit{10};

  // The program: arguments after the program's name ("--job" <job file>).
  // Answers the exit status: 1 when it cannot serve, 0 after its last client.
  static int main(const std::vector<std::string>& arguments);
};
