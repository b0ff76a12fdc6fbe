#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptService.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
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
#include "platform/ipc/ServiceSocket.h"
#include "platform/storage/PropertyList.h"

using platform::Error;
using platform::Value;

namespace {

// Descriptors a connection may need beside one per text its request names:
// its socket, the peer's process descriptor and /proc folder, and what a
// running step opens (a copy's files and folders, a tool's pipes).
constexpr std::size_t kDescriptorsPerConnection = 32 + kQNPrivilegedScriptMaxTexts;
// The tool's own: standard streams, listener, wake pipe, log, the watched
// senders, and some to spare for accepting and refusing.
constexpr std::size_t kReservedDescriptors = 64 + QNPrivilegedScriptService::kMaxWatchedSenders;

void logRefusal(const std::string& what, pid_t pid, uid_t uid, const std::string& why) {
  platform::log("QNCatalogHelperXPC refused " + what + " (pid " + std::to_string(pid) + ", uid " +
                std::to_string(uid) + ": " + why + ")");
}

Error requestError(int code, const std::string& description) {
  return Error(
      std::string(platform::kPOSIXErrorDomain), code,
      Value::dictionary({{Value(platform::kLocalizedDescriptionKey), Value(description)}}));
}

// The texts in `value`, dictionary keys included; counting stops past `limit`.
std::size_t countTexts(const Value& value, std::size_t limit) {
  if (value.isString()) return 1;
  std::size_t count = 0;
  if (value.isArray()) {
    for (const Value& item : value.asArray()) {
      if ((count += countTexts(item, limit)) > limit) break;
    }
  } else if (value.isDictionary()) {
    for (const auto& [key, item] : value.asDictionary()) {
      if ((count += countTexts(key, limit) + countTexts(item, limit)) > limit) break;
    }
  }
  return count;
}

// Why the request is more than one request may hold; nothing when it is not.
std::optional<Error> requestBoundError(const platform::Array& steps) {
  if (steps.size() > kQNPrivilegedScriptMaxSteps) {
    return requestError(E2BIG, "The request holds " + std::to_string(steps.size()) +
                                   " steps; the tool runs at most " +
                                   std::to_string(kQNPrivilegedScriptMaxSteps) +
                                   " steps in one request");
  }
  if (countTexts(Value(steps), kQNPrivilegedScriptMaxTexts) > kQNPrivilegedScriptMaxTexts) {
    return requestError(E2BIG, "The request names more than " +
                                   std::to_string(kQNPrivilegedScriptMaxTexts) +
                                   " paths and arguments; the tool takes at most that many in "
                                   "one request");
  }
  return std::nullopt;
}

// A sending process: its pid and when it started.
using SenderKey = std::pair<pid_t, std::uint64_t>;

// Lock order: only `mutex_`, never held while a request runs or a frame is
// read or written.
class PrivilegedScriptServer {
 public:
  PrivilegedScriptServer(platform::UniqueFd listener, QNPrivilegedPeerCheck peers,
                         QNPrivilegedScriptPolicy policy,
                         QNPrivilegedScriptService::ConnectionLimits limits)
      : listener_(std::move(listener)),
        peers_(std::move(peers)),
        policy_(std::move(policy)),
        limits_(limits) {}

  ~PrivilegedScriptServer() {
    for (Worker& worker : workers_) worker.thread.join();
  }

  int run(bool startedOnDemand) {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    wakeRead_.reset(wake[0]);
    wakeWrite_.reset(wake[1]);
    // Started on demand, the client that started the tool waits in the
    // queue; with none there nobody needs it.
    if (startedOnDemand && shouldExit()) return 0;
    for (;;) {
      std::vector<pollfd> watched{{acceptPaused_ ? -1 : listener_.get(), POLLIN, 0},
                                  {wakeRead_.get(), POLLIN, 0}};
      std::vector<SenderKey> senders;
      {
        std::lock_guard lock(mutex_);
        for (const auto& [key, watch] : senders_) {
          watched.push_back({watch.get(), POLLIN, 0});
          senders.push_back(key);
        }
      }
      if (::poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return 1;
      }
      if (watched[0].revents) accept();
      if (watched[1].revents) {
        drainWakes();
        acceptPaused_ = false;
      }
      {
        // Only this thread erases; workers add senders not polled yet.
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < senders.size(); ++i) {
          if (!watched[2 + i].revents) continue;
          senders_.erase(senders[i]);
          acceptPaused_ = false;
        }
      }
      joinFinishedWorkers();
      if (shouldExit()) return 0;
      if (acceptPaused_ && workers_.empty() && !hasSenders()) {
        platform::log("QNCatalogHelperXPC has no descriptor left to accept a connection");
        return 1;
      }
    }
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
    uid_t uid = 0;
  };

  void accept() {
    platform::UniqueFd socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket) {
      // Out of descriptors: the client waits in the queue until a
      // connection or a watch lets one go, rather than the loop spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        acceptPaused_ = true;
      }
      return;
    }
    const std::optional<platform::PeerCredentials> credentials =
        platform::peerCredentials(socket.get());
    if (!credentials) return;
    const std::size_t ofUser = connectionsOf(credentials->uid);
    if (workers_.size() >= limits_.total || ofUser >= limits_.perUser) {
      logRefusal("a connection", credentials->pid, credentials->uid,
                 "too many connections (" + std::to_string(ofUser) + " of this user, " +
                     std::to_string(workers_.size()) + " in all)");
      return;
    }
    // Every message carries its sender (the listener's setting, once more
    // for kernels that do not pass it on to accepted sockets).
    const int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    // A reply the client does not take ends the connection in time.
    const timeval sendLimit{QNPrivilegedScriptService::kFrameTimeLimit.count(), 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread thread([this, socket = std::move(socket), finished]() mutable {
        serve(socket.get());
        socket.reset();
        finished->store(true);
        wakeUp();
      });
      workers_.push_back({std::move(thread), finished, credentials->uid});
    } catch (const std::system_error& error) {
      platform::log(std::string("QNCatalogHelperXPC cannot serve a connection: ") + error.what());
    }
  }

  std::size_t connectionsOf(uid_t uid) const {
    return static_cast<std::size_t>(std::count_if(workers_.begin(), workers_.end(),
                                                  [uid](const Worker& w) { return w.uid == uid; }));
  }

  void serve(int socket) {
    std::string refusal;
    std::optional<QNPrivilegedPeer> peer = peers_.check(socket, &refusal);
    if (!peer) {
      platform::log("QNCatalogHelperXPC refused a connection (" + refusal + ")");
      return;
    }
    if (!greet(socket, *peer)) return;
    for (;;) {
      // A kept connection may rest between requests; once a frame starts it
      // must arrive within the limit.
      pollfd readable{socket, POLLIN, 0};
      const int ready = ::poll(&readable, 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || !serveOne(socket, *peer)) return;
    }
  }

  // Bytes waiting once the check is done may have been sent before it, by
  // whatever the process ran before it exec'd the client: the client waits
  // for the greeting, so none are expected.
  static bool greet(int socket, const QNPrivilegedPeer& peer) {
    char byte;
    const ssize_t waiting = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (waiting > 0) {
      logRefusal("a connection", peer.pid, peer.uid, "it sent before it was accepted");
      return false;
    }
    if (waiting == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    const char greeting = static_cast<char>(kQNPrivilegedToolGreeting);
    return ::send(socket, &greeting, 1, MSG_NOSIGNAL) == 1;
  }

  // One frame of the connection; false when the connection ends.
  bool serveOne(int socket, const QNPrivilegedPeer& peer) {
    platform::Data frame;
    const auto deadline =
        std::chrono::steady_clock::now() + QNPrivilegedScriptService::kFrameTimeLimit;
    const platform::FrameReadResult read = platform::readServiceFrameFromSender(
        socket, &frame, kQNPrivilegedScriptMaxRequestSize, deadline, peer.pid);
    if (read == platform::FrameReadResult::OtherSender) {
      logRefusal("a request", peer.pid, peer.uid, "another process sent it on this connection");
      return false;
    }
    if (read != platform::FrameReadResult::Frame) return false;
    std::string refusal;
    if (!QNPrivilegedPeerCheck::recheck(peer, &refusal)) {
      logRefusal("a request", peer.pid, peer.uid, refusal);
      return false;
    }
    std::optional<QNPrivilegedScriptRequest> request =
        QNPrivilegedScriptRequest::decode(frame, nullptr);
    if (!request) return false;
    // Ignored: no reply, not counted; the connection ends so its sender is
    // not left waiting.
    if (request->type != kQNPrivilegedScriptRequestType) return false;
    countSender(peer);
    const QNPrivilegedScriptReply reply = execute(*request, peer, socket);
    return platform::writeServiceFrame(socket, reply.encoded());
  }

  // The sender keeps the tool until it ends: watched once, by a copy of its
  // process descriptor (readable at once when it already ended).
  void countSender(const QNPrivilegedPeer& peer) {
    {
      std::lock_guard lock(mutex_);
      const SenderKey key{peer.pid, peer.startTime};
      if (senders_.contains(key) ||
          senders_.size() >= QNPrivilegedScriptService::kMaxWatchedSenders) {
        return;
      }
      platform::UniqueFd watch(::fcntl(peer.processDescriptor.get(), F_DUPFD_CLOEXEC, 0));
      // A sender that cannot be watched is served without keeping the tool.
      if (!watch) return;
      senders_.emplace(key, std::move(watch));
    }
    wakeUp();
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
      reply.error = requestError(EINVAL, "The request holds no list of steps");
      return reply;
    }
    if (std::optional<Error> bound = requestBoundError(steps->asArray())) {
      logRefusal("a request", peer.pid, peer.uid, bound->localizedDescription());
      reply.error = *bound;
      return reply;
    }
    auto script = QNCatalogScript::oneLineScript();
    script->setIsPriviledged(true);
    script->setCopyByteLimit(policy_.copyByteLimit());
    QNPrivilegedScriptOutcome outcome = policy_.run(
        steps->asArray(), QNPrivilegedRequester::ofConnection(socket, peer.uid, peer.gid), *script);
    if (outcome.refused) {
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

  bool hasSenders() {
    std::lock_guard lock(mutex_);
    return !senders_.empty();
  }

  bool shouldExit() {
    if (!workers_.empty() || hasSenders()) return false;
    // A client that just connected is served, not dropped.
    pollfd waiting{listener_.get(), POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 0;
  }

  platform::UniqueFd listener_;
  QNPrivilegedPeerCheck peers_;
  QNPrivilegedScriptPolicy policy_;
  const QNPrivilegedScriptService::ConnectionLimits limits_;
  platform::UniqueFd wakeRead_, wakeWrite_;
  // Main thread only.
  std::vector<Worker> workers_;
  bool acceptPaused_ = false;
  std::mutex mutex_;  // guards senders_
  std::map<SenderKey, platform::UniqueFd> senders_;
};

// The soft descriptor limit raised to the hard one; the limit it has then.
std::size_t raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  // An unlimited hard limit is still bounded by the kernel's nr_open.
  const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_max;
  if (wanted > limit.rlim_cur) {
    rlimit raised{wanted, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.rlim_cur = wanted;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace

QNPrivilegedScriptService::ConnectionLimits QNPrivilegedScriptService::connectionLimits(
    std::size_t descriptorLimit) {
  const std::size_t room =
      descriptorLimit > kReservedDescriptors ? descriptorLimit - kReservedDescriptors : 0;
  ConnectionLimits limits;
  limits.total = std::clamp<std::size_t>(room / kDescriptorsPerConnection, 1, kMaxConnections);
  limits.perUser = std::min(kMaxConnectionsPerUser, std::max<std::size_t>(1, limits.total / 4));
  return limits;
}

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
  const bool startedOnDemand = platform::isListeningServiceSocket(STDIN_FILENO);
  platform::UniqueFd listener;
  if (startedOnDemand) {
    listener.reset(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
  } else {
    listener.reset(platform::listenOnServiceSocket(job->socketPath, 0666, &error));
  }
  if (!listener) return failed(error.localizedDescription());
  // Every message then carries its sender, also what was sent before the
  // connection was accepted.
  const int on = 1;
  if (::setsockopt(listener.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    return failed("no sender credentials on the socket");
  }
  PrivilegedScriptServer service(std::move(listener),
                                 QNPrivilegedPeerCheck::fromJobProperties(job->properties),
                                 QNPrivilegedScriptPolicy::fromJobProperties(job->properties),
                                 connectionLimits(raiseDescriptorLimit()));
  return service.run(startedOnDemand);
}
