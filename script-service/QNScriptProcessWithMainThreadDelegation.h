// The script service's processor: requests are looked up in (and stored to)
// the cache on the connection's queue, then every script runs on the main
// thread, one at a time in the order queued, whatever connection it came from.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QNKit/scripting/QNScriptProcessor.h"

class QNScriptProcessWithMainThreadDelegation : public QNScriptProcessor {
 public:
  // Queues the inherited run on the main queue without waiting; the reply is
  // sent from there once the script finished.
  void _runScript(std::shared_ptr<platform::Script> script,
                  const std::optional<std::string>& handlerName,
                  const std::optional<platform::Array>& handlerArguments,
                  QNScriptProcessorReply reply) override;
};
