#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptService.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedPeerCheck.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptMessages.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptPolicy.h"
#include "platform/core/Log.h"
#include "platform/core/UniqueFd.h"
#include "platform/ipc/NamedServiceSocket.h"
#include "platform/ipc/ServiceJobRegistry.h"
#include "platform/storage/PropertyList.h"

using platform::Error;
using platform::Value;

namespace {

struct PrivilegedConnection {
  platform::UniqueFd socket;
  QNPrivilegedPeer peer;
};

class PrivilegedScriptServer {
 public:
  PrivilegedScriptServer(platform::UniqueFd listener, QNPrivilegedPeerCheck peers,
                         QNPrivilegedScriptPolicy policy)
      : listener_(std::move(listener)), peers_(std::move(peers)), policy_(std::move(policy)) {}

  int run() {
    for (;;) {
      std::vector<pollfd> watched{{listener_.get(), POLLIN, 0}};
      for (const PrivilegedConnection& c : connections_)
        watched.push_back({c.socket.get(), POLLIN, 0});
      for (const platform::UniqueFd& w : exitWatches_) watched.push_back({w.get(), POLLIN, 0});
      if (::poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return 1;
      }
      const std::size_t connectionCount = connections_.size();
      if (watched[0].revents) accept();
      // Back to front, so erasing keeps the earlier positions.
      for (std::size_t i = connectionCount; i-- > 0;) {
        if (watched[1 + i].revents && !serveOne(connections_[i])) {
          connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      const std::size_t watchCount = watched.size() - 1 - connectionCount;
      for (std::size_t i = watchCount; i-- > 0;) {
        if (!watched[1 + connectionCount + i].revents) continue;
        exitWatches_.erase(exitWatches_.begin() + static_cast<std::ptrdiff_t>(i));
      }
      if (shouldExit()) return 0;
    }
  }

 private:
  void accept() {
    platform::UniqueFd socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket) return;
    std::string refusal;
    std::optional<QNPrivilegedPeer> peer = peers_.check(socket.get(), &refusal);
    if (!peer) {
      platform::log("QNCatalogHelperXPC refused a connection (" + refusal + ")");
      return;
    }
    connections_.push_back({std::move(socket), std::move(*peer)});
  }

  // One frame of the connection; false when the connection ends.
  bool serveOne(PrivilegedConnection& connection) {
    platform::Data frame;
    const auto deadline =
        std::chrono::steady_clock::now() + QNPrivilegedScriptService::kFrameTimeLimit;
    if (platform::readServiceFrameBefore(connection.socket.get(), &frame,
                                         kQNPrivilegedScriptMaxRequestSize,
                                         deadline) != platform::FrameReadResult::Frame) {
      return false;
    }
    std::optional<QNPrivilegedScriptRequest> request =
        QNPrivilegedScriptRequest::decode(frame, nullptr);
    if (!request) return false;
    // Ignored: no reply, not counted; the connection ends so its sender is
    // not left waiting.
    if (request->type != kQNPrivilegedScriptRequestType) return false;

    exitWatches_.emplace_back(::fcntl(connection.peer.processDescriptor.get(), F_DUPFD_CLOEXEC, 0));
    const QNPrivilegedScriptReply reply = execute(*request);
    return platform::writeServiceFrame(connection.socket.get(), reply.encoded());
  }

  QNPrivilegedScriptReply execute(const QNPrivilegedScriptRequest& request) const {
    QNPrivilegedScriptReply reply;
    if (!request.data || request.data->empty()) return reply;
    Error error;
    std::optional<Value> steps = platform::PropertyList::read(*request.data, &error);
    if (!steps) {
      reply.error = error;
      return reply;
    }
    if (!steps->isArray()) {
      reply.error = Error(std::string(platform::kPOSIXErrorDomain), EINVAL,
                          Value::dictionary({{Value(platform::kLocalizedDescriptionKey),
                                              Value("The request holds no list of steps")}}));
      return reply;
    }
    std::size_t refused = 0;
    if (std::optional<Error> refusal = policy_.check(steps->asArray(), &refused)) {
      platform::log("QNCatalogHelperXPC " + refusal->localizedDescription());
      reply.error = *refusal;
      reply.errorScriptStepIndex = static_cast<std::int64_t>(refused);
      return reply;
    }
    auto script = QNCatalogScript::oneLineScript();
    script->setIsPriviledged(true);
    std::optional<Error> failure;
    Value failingStep;
    std::optional<std::size_t> failingIndex;
    reply.success =
        script->executeRecording(steps->asArray(), &failure, &failingStep, &failingIndex);
    reply.error = failure;
    if (failingIndex) reply.errorScriptStepIndex = static_cast<std::int64_t>(*failingIndex);
    return reply;
  }

  bool shouldExit() const {
    if (!exitWatches_.empty() || !connections_.empty()) return false;
    // A client that just connected is served, not dropped.
    pollfd waiting{listener_.get(), POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 0;
  }

  platform::UniqueFd listener_;
  QNPrivilegedPeerCheck peers_;
  QNPrivilegedScriptPolicy policy_;
  std::vector<PrivilegedConnection> connections_;
  // One per request served: its sender's process descriptor, until the
  // sender ends.
  std::vector<platform::UniqueFd> exitWatches_;
};

}  // namespace

int QNPrivilegedScriptService::main(const std::vector<std::string>& arguments) {
  platform::log("QNCatalogHelperXPC launched");
  auto failed = [](const std::string& why) {
    platform::log("QNCatalogHelperXPC failed to create XPC mach service (" + why + ")");
    return 1;
  };
  if (arguments.size() != 2 || arguments[0] != "--job") return failed("no job given");
  Error error;
  std::optional<platform::ServiceJob> job =
      platform::ServiceJobRegistry::jobAtPath(arguments[1], &error);
  if (!job) return failed(error.localizedDescription());

  // Started on demand the launcher hands over the listening socket as
  // standard input; run by hand the tool listens itself.
  platform::UniqueFd listener;
  if (platform::isListeningServiceSocket(STDIN_FILENO)) {
    listener.reset(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
  } else {
    listener.reset(platform::listenOnServiceSocket(job->socketPath, 0666, &error));
  }
  if (!listener) return failed(error.localizedDescription());
  PrivilegedScriptServer service(std::move(listener),
                                 QNPrivilegedPeerCheck::fromJobProperties(job->properties),
                                 QNPrivilegedScriptPolicy::fromJobProperties(job->properties));
  return service.run();
}
