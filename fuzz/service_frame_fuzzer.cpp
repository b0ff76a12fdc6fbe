// Service messages as a peer sends them (the script service's requests and
// replies): the message and each argument decode with the classes the
// interface allows, or fail.
#include <cstddef>
#include <cstdint>
#include <span>

#include "QNKit/scripting/QNScriptProcessorInterface.h"
#include "platform/ipc/ServiceInterface.h"
#include "platform/ipc/ServiceMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const platform::ServiceInterface interface = QNScriptProcessorInterface::interface();
  auto message = platform::ServiceMessage::decode(std::span(data, size), nullptr);
  if (!message) return 0;
  // A reply names no selector: try it as the reply of every method.
  std::vector<std::string> selectors = {message->selector};
  if (message->kind == platform::ServiceMessage::Kind::Reply) {
    selectors = {QNScriptProcessorInterface::kRunScriptWithSourceSelector,
                 QNScriptProcessorInterface::kPurgeCacheSelector};
  }
  for (const std::string& selector : selectors) {
    const auto* method = interface.method(selector);
    if (!method) continue;
    const auto& classes = message->kind == platform::ServiceMessage::Kind::Reply
                              ? method->replyClasses
                              : method->argumentClasses;
    (void)platform::unarchiveServiceArguments(message->arguments, classes, nullptr);
  }
  (void)message->encoded();
  return 0;
}
