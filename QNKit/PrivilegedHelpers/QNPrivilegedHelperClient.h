// The catalog helper application's side of the privileged helper tool: a
// request to the tool's service (started on demand by the launcher,
// ServiceJobRegistry.h) and its reply within a time limit, on a connection
// of its own; QNPrivilegedToolConnection.h keeps one for many requests.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptMessages.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Value.h"

class QN_KIT_EXPORT QNPrivilegedHelperClient {
 public:
  // Sends the request to the tool of `label` and waits for its reply. Nullopt
  // and an error when the tool cannot be reached or started, ends the
  // connection (it refused this program, or ignored the request), answers
  // something that is no reply, or does not answer within replyTimeLimit().
  static std::optional<QNPrivilegedScriptReply> sendRequest(
      const std::string& label, const QNPrivilegedScriptRequest& request, platform::Error* error);

  // The whole privileged execution of the catalog helper application:
  // blesses the embedded tool when the installed one is missing or not
  // current, sends it `steps` and answers its "success". `error` gets the
  // reply's error, and `failingStep` (when given) the step of `steps` at the
  // reply's "errorScriptStepIndex" (nil for -1 or an index out of range).
  // Every NO comes with an error, so a step that could not be carried out is
  // never taken for done.
  static bool executePriviledgedScript(const std::string& label, const QNCatalogScriptSteps& steps,
                                       std::optional<platform::Error>* error,
                                       QNCatalogScriptStep* failingStep);

  // How long a reply may take: the steps run before the tool answers, so this
  // is generous (10 minutes unless set).
  static std::chrono::milliseconds replyTimeLimit();
  static void setReplyTimeLimit(std::optional<std::chrono::milliseconds> limit);
};
