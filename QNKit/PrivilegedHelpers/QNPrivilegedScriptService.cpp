#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptService.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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
  bool counted = false;  // its sender watched for its end
};

// Lock order: only `mutex_`, never held while a request runs or a frame is
// read or written.
class PrivilegedScriptServer {
 public:
  PrivilegedScriptServer(platform::UniqueFd listener, QNPrivilegedPeerCheck peers,
                         QNPrivilegedScriptPolicy policy)
      : listener_(std::move(listener)), peers_(std::move(peers)), policy_(std::move(policy)) {}

  ~PrivilegedScriptServer() {
    for (Worker& worker : workers_) worker.thread.join();
  }

  int run() {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    wakeRead_.reset(wake[0]);
    wakeWrite_.reset(wake[1]);
    for (;;) {
      std::vector<pollfd> watched{{listener_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
      std::size_t watchCount = 0;
      {
        std::lock_guard lock(mutex_);
        for (const platform::UniqueFd& w : exitWatches_) watched.push_back({w.get(), POLLIN, 0});
        watchCount = exitWatches_.size();
      }
      if (::poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return 1;
      }
      if (watched[0].revents) accept();
      if (watched[1].revents) drainWakes();
      {
        // Only this thread erases; workers append, behind the ones polled.
        std::lock_guard lock(mutex_);
        for (std::size_t i = watchCount; i-- > 0;) {
          if (watched[2 + i].revents) {
            exitWatches_.erase(exitWatches_.begin() + static_cast<std::ptrdiff_t>(i));
          }
        }
      }
      joinFinishedWorkers();
      if (shouldExit()) return 0;
    }
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  void accept() {
    platform::UniqueFd socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket) return;
    std::string refusal;
    std::optional<QNPrivilegedPeer> peer = peers_.check(socket.get(), &refusal);
    if (!peer) {
      platform::log("QNCatalogHelperXPC refused a connection (" + refusal + ")");
      return;
    }
    // Each connection is served on a thread of its own: a request that
    // waits (for a process to quit, for a tool) holds no other client.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto connection = std::make_shared<PrivilegedConnection>(
        PrivilegedConnection{std::move(socket), std::move(*peer)});
    workers_.push_back({std::thread([this, connection, finished] {
                          serve(*connection);
                          connection->socket.reset();
                          finished->store(true);
                          wakeUp();
                        }),
                        finished});
  }

  void serve(PrivilegedConnection& connection) {
    for (;;) {
      // A kept connection may rest between requests; once a frame starts it
      // must arrive within the limit.
      pollfd readable{connection.socket.get(), POLLIN, 0};
      const int ready = ::poll(&readable, 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || !serveOne(connection)) return;
    }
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
    // The sender is counted once per connection, not once per request: a
    // descriptor per request would pile up for a client that keeps its
    // connection.
    if (!connection.counted) {
      connection.counted = true;
      std::lock_guard lock(mutex_);
      exitWatches_.emplace_back(
          ::fcntl(connection.peer.processDescriptor.get(), F_DUPFD_CLOEXEC, 0));
    }
    wakeUp();
    const QNPrivilegedScriptReply reply =
        execute(*request, connection.peer, connection.socket.get());
    return platform::writeServiceFrame(connection.socket.get(), reply.encoded());
  }

  QNPrivilegedScriptReply execute(const QNPrivilegedScriptRequest& request,
                                  const QNPrivilegedPeer& peer, int socket) const {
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
    auto script = QNCatalogScript::oneLineScript();
    script->setIsPriviledged(true);
    script->setCopyByteLimit(policy_.copyByteLimit());
    QNPrivilegedScriptOutcome outcome = policy_.run(
        steps->asArray(), QNPrivilegedRequester::ofConnection(socket, peer.uid, peer.gid), *script);
    if (outcome.error && outcome.error->domain() == platform::kPOSIXErrorDomain &&
        outcome.error->code() == EPERM &&
        outcome.error->localizedDescription().rfind("Refused to run step", 0) == 0) {
      platform::log("QNCatalogHelperXPC " + outcome.error->localizedDescription());
    }
    reply.success = outcome.success;
    reply.error = std::move(outcome.error);
    reply.errorScriptStepIndex = outcome.errorScriptStepIndex;
    return reply;
  }

  void wakeUp() {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wakeWrite_.get(), &byte, 1);
  }

  void drainWakes() {
    char bytes[64];
    while (::read(wakeRead_.get(), bytes, sizeof bytes) > 0) {
    }
  }

  void joinFinishedWorkers() {
    for (std::size_t i = workers_.size(); i-- > 0;) {
      if (!workers_[i].finished->load()) continue;
      workers_[i].thread.join();
      workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  bool shouldExit() {
    if (!workers_.empty()) return false;
    {
      std::lock_guard lock(mutex_);
      if (!exitWatches_.empty()) return false;
    }
    // A client that just connected is served, not dropped.
    pollfd waiting{listener_.get(), POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 0;
  }

  platform::UniqueFd listener_;
  QNPrivilegedPeerCheck peers_;
  QNPrivilegedScriptPolicy policy_;
  platform::UniqueFd wakeRead_, wakeWrite_;
  // Main thread only.
  std::vector<Worker> workers_;
  std::mutex mutex_;  // guards exitWatches_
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
