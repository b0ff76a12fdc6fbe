// A connection to the privileged helper tool kept for many requests: the
// tool checks a peer's program and signature in full once, when it
// connects, so a script whose steps go one by one to the tool pays for that
// once. Before each request the connection is looked at; one the tool closed
// meanwhile (it ended after its last client, or refused us) is opened again,
// after blessing the embedded tool when the installed one is missing or not
// current; so is one the tool shut while the request was being written (it
// closes idle connections, and makes room for other users): a frame not
// written whole never runs. A request written whole that gets no reply is
// never sent again: the tool may have carried it out.
//
// Thread-safe: requests are sent one at a time.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptMessages.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/UniqueFd.h"
#include "platform/ipc/ServiceMessage.h"

class QN_KIT_EXPORT QNPrivilegedToolConnection {
 public:
  explicit QNPrivilegedToolConnection(std::string label);

  // A connection the tool of `label` accepted (its greeting read before
  // `deadline`), starting the tool when none runs; an invalid descriptor and
  // an error otherwise. One the tool closed before greeting carried nothing
  // yet, so it is made again, three tries in all: the tool may have been
  // ending just as we connected, and the next try starts it anew.
  static platform::UniqueFd connectToTool(const std::string& label,
                                          platform::ServiceDeadline deadline,
                                          platform::Error* error);

  // The request's reply over the kept connection; nullopt and an error as
  // QNPrivilegedHelperClient::sendRequest says.
  std::optional<QNPrivilegedScriptReply> sendRequest(const QNPrivilegedScriptRequest& request,
                                                     platform::Error* error);
  // The catalog helper application's privileged execution, as
  // QNPrivilegedHelperClient::executePriviledgedScript describes it.
  bool executePriviledgedScript(const QNCatalogScriptSteps& steps,
                                std::optional<platform::Error>* error,
                                QNCatalogScriptStep* failingStep);
  void close();

 private:
  // Connected, blessing first when needed; false with an error otherwise.
  bool ensureConnected(platform::Error* error);

  const std::string label_;
  std::mutex mutex_;  // guards socket_; held for a whole request
  platform::UniqueFd socket_;
};
