// The catalog helper application's part in the privileged tool's tests: a
// program of its own, so the tool's peer check meets a real second process.
//   PrivilegedToolClient <system root> <steps plist> <result plist> [options]
// sends the steps to the tool of "com.quenlark.qncatalog.helper" (started on
// demand) and writes {"success", "errorScriptStepIndex", "error"} or
// {"failure": text} to the result file. Options:
//   --requests N   sends N requests, one connection each (the last one's
//                  result is written)
//   --type T       sends requests of type T
//   --data none|empty  sends the request without its "data", or with it empty
//   --no-wait      exits as soon as the (single) request is sent
//   --hold         after the requests, waits for standard input to end
//   --ready FIFO   writes a byte to FIFO once the result is written
// Exit status: 0 with a reply, 3 without one, 2 for bad arguments.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperClient.h"
#include "platform/core/UniqueFd.h"
#include "platform/ipc/NamedServiceSocket.h"
#include "platform/ipc/ServiceJobRegistry.h"
#include "platform/runtime/Platform.h"
#include "platform/storage/PropertyList.h"

using platform::Value;

int main(int argc, char** argv) {
  platform::initialize();
  if (argc < 4) return 2;
  platform::ServiceJobRegistry::setSystemDomainRoot(std::filesystem::path(argv[1]));
  const std::string resultPath = argv[3];
  int requests = 1;
  std::string type = kQNPrivilegedScriptRequestType;
  bool wait = true, hold = false;
  std::string ready, data;
  for (int i = 4; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--requests" && i + 1 < argc) {
      requests = std::atoi(argv[++i]);
    } else if (option == "--type" && i + 1 < argc) {
      type = argv[++i];
    } else if (option == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (option == "--no-wait") {
      wait = false;
    } else if (option == "--hold") {
      hold = true;
    } else if (option == "--ready" && i + 1 < argc) {
      ready = argv[++i];
    } else {
      return 2;
    }
  }
  std::optional<Value> steps = platform::PropertyList::readFile(argv[2], nullptr);
  if (!steps || !steps->isArray()) return 2;
  std::optional<QNPrivilegedScriptRequest> request =
      QNPrivilegedScriptRequest::withSteps(steps->asArray(), nullptr);
  if (!request) return 2;
  request->type = type;
  if (data == "none") {
    request->data.reset();
  } else if (data == "empty") {
    request->data = platform::Data();
  } else if (!data.empty()) {
    return 2;
  }

  if (!wait) {
    platform::UniqueFd socket(
        platform::ServiceJobRegistry::connectToJob(kQNPrivilegedHelperLabel, nullptr));
    return socket && platform::writeServiceFrame(socket.get(), request->encoded()) ? 0 : 3;
  }
  Value result;
  bool replied = false;
  for (int i = 0; i < requests; ++i) {
    platform::Error error;
    std::optional<QNPrivilegedScriptReply> reply =
        QNPrivilegedHelperClient::sendRequest(kQNPrivilegedHelperLabel, *request, &error);
    replied = reply.has_value();
    if (reply) {
      platform::Dictionary out{{Value("success"), Value(reply->success)},
                               {Value("errorScriptStepIndex"), Value(reply->errorScriptStepIndex)}};
      if (reply->error) {
        out[Value("error")] =
            Value(reply->error->domain() + " " + std::to_string(reply->error->code()) + " " +
                  reply->error->localizedDescription());
      }
      result = Value(std::move(out));
    } else {
      result = Value::dictionary({{Value("failure"), Value(error.localizedDescription())}});
    }
  }
  platform::PropertyList::writeFile(result, resultPath, platform::PropertyListFormat::Xml, nullptr);
  if (!ready.empty()) {
    const int fifo = ::open(ready.c_str(), O_WRONLY | O_CLOEXEC);
    if (fifo >= 0 && ::write(fifo, "r", 1) == 1) ::close(fifo);
  }
  if (hold) {
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
  }
  return replied ? 0 : 3;
}
