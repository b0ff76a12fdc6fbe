/*
 * Moves each script run to the main queue and carries it out there with the inherited code.
 */
#include "script-service/QNScriptProcessWithMainThreadDelegation.h"

#include "platform/runtime/DispatchQueue.h"

void QNScriptProcessWithMainThreadDelegation::_runScript(
    std::shared_ptr<platform::Script> script, const std::optional<std::string>& handlerName,
    const std::optional<platform::Array>& handlerArguments, QNScriptProcessorReply reply) {
  // The processor stays alive until its queued run is done.
  auto self = std::static_pointer_cast<QNScriptProcessWithMainThreadDelegation>(shared_from_this());
  // Handler name and arguments are copied, since the references may not outlive this call.
  platform::DispatchQueue::main()->async([self, script = std::move(script), handlerName,
                                          handlerArguments, reply = std::move(reply)]() mutable {
    // The qualified name skips this override, which would only queue the run again.
    self->QNScriptProcessor::_runScript(std::move(script), handlerName, handlerArguments,
                                        std::move(reply));
  });
}
