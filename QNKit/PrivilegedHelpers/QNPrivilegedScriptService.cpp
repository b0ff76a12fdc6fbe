#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptService.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedDeploy.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperManager.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedInstallRecords.h"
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

// Descriptors a connection may need beside one per path its running step
// names: its socket, the peer's process descriptor and /proc folder, the
// install roots its request holds, and what a running step opens (a copy's
// files and folders, a tool's pipes).
constexpr std::size_t kDescriptorsPerConnection = 32;
// Under a low descriptor limit a step may name fewer paths, down to this,
// before the tool serves fewer connections.
constexpr std::size_t kMinPathsPerStep = 8;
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

// The texts in `value`, with its dictionary keys or without; counting stops
// past `limit`.
std::size_t countTexts(const Value& value, std::size_t limit, bool keys) {
  if (value.isString()) return 1;
  std::size_t count = 0;
  if (value.isArray()) {
    for (const Value& item : value.asArray()) {
      if ((count += countTexts(item, limit, keys)) > limit) break;
    }
  } else if (value.isDictionary()) {
    for (const auto& [key, item] : value.asDictionary()) {
      count += (keys ? countTexts(key, limit, keys) : 0) + countTexts(item, limit, keys);
      if (count > limit) break;
    }
  }
  return count;
}

// Why the request is more than one request may hold; nothing when it is not.
// Each step holds a folder for each path it names while it runs (values,
// not keys, may be paths), one step of a request at a time.
std::optional<Error> requestBoundError(const platform::Array& steps, std::size_t maxPaths) {
  if (steps.size() > kQNPrivilegedScriptMaxSteps) {
    return requestError(E2BIG, "The request holds " + std::to_string(steps.size()) +
                                   " steps; the tool runs at most " +
                                   std::to_string(kQNPrivilegedScriptMaxSteps) +
                                   " steps in one request");
  }
  if (countTexts(Value(steps), kQNPrivilegedScriptMaxTexts, true) > kQNPrivilegedScriptMaxTexts) {
    return requestError(E2BIG, "The request names more than " +
                                   std::to_string(kQNPrivilegedScriptMaxTexts) +
                                   " paths and arguments; the tool takes at most that many in "
                                   "one request");
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (countTexts(steps[i], maxPaths, false) > maxPaths) {
      return requestError(E2BIG, "Step " + std::to_string(i) + " names more than " +
                                     std::to_string(maxPaths) +
                                     " paths and arguments; the tool takes at most that many in "
                                     "one step");
    }
  }
  return std::nullopt;
}

// A sending process: its pid and when it started.
using SenderKey = std::pair<pid_t, std::uint64_t>;

// Lock order: only `mutex_`, never held while a request runs or a frame is
// read or written (a connection is shut and looked at under it, never waited on).
class PrivilegedScriptServer {
 public:
  PrivilegedScriptServer(platform::UniqueFd listener, QNPrivilegedPeerCheck peers,
                         QNPrivilegedScriptPolicy policy,
                         QNPrivilegedScriptService::ConnectionLimits limits,
                         std::chrono::milliseconds idleTimeLimit)
      : listener_(std::move(listener)),
        peers_(std::move(peers)),
        policy_(std::move(policy)),
        limits_(limits),
        idleTimeLimit_(idleTimeLimit) {}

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
  // A connection as its worker and the main thread see it (under mutex_).
  struct Connection {
    uid_t uid = 0;
    int socket = -1;  // -1 once the worker let go of it: never shut after that
    // No request in flight: being checked, greeted, or between requests
    // with nothing of the next one read yet.
    bool waiting = true;
    std::chrono::steady_clock::time_point waitingSince = std::chrono::steady_clock::now();
    // Shut for reading: a request sent before is still served, one sent
    // after fails unsent at the client's end; then the connection ends.
    bool shut = false;
    // Shut with nothing sent: it ends at once and holds no slot meanwhile.
    bool leaving = false;
    bool finished = false;
  };
  struct Worker {
    std::thread thread;
    std::shared_ptr<Connection> connection;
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
    if (std::optional<std::string> full = connectionRefusal(credentials->uid)) {
      logRefusal("a connection", credentials->pid, credentials->uid, *full);
      return;
    }
    // Every message carries its sender (the listener's setting, once more
    // for kernels that do not pass it on to accepted sockets).
    const int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    // A reply the client does not take ends the connection in time.
    const timeval sendLimit{QNPrivilegedScriptService::kFrameTimeLimit.count(), 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    auto connection = std::make_shared<Connection>();
    connection->uid = credentials->uid;
    connection->socket = socket.get();
    try {
      std::thread thread([this, socket = std::move(socket), connection]() mutable {
        serveToTheEnd(*connection, socket.get());
        {
          std::lock_guard lock(mutex_);
          connection->socket = -1;
          connection->finished = true;
        }
        socket.reset();
        wakeUp();
      });
      workers_.push_back({std::move(thread), connection});
    } catch (const std::system_error& error) {
      platform::log(std::string("QNCatalogHelperXPC cannot serve a connection: ") + error.what());
    }
  }

  // Nothing when a connection of `uid` may be served now, letting another
  // go when the tool is full; why not otherwise.
  std::optional<std::string> connectionRefusal(uid_t uid) {
    std::lock_guard lock(mutex_);
    const std::size_t ofUser = holding(uid);
    const std::size_t all = holding(std::nullopt);
    if (ofUser < limits_.perUser && (all < limits_.total || letOneGoFor(ofUser))) {
      return std::nullopt;
    }
    return "too many connections (" + std::to_string(ofUser) + " of this user, " +
           std::to_string(all) + " in all)";
  }

  // The connections that hold a slot, of `uid` or of everyone. Under mutex_.
  std::size_t holding(std::optional<uid_t> uid) const {
    return static_cast<std::size_t>(
        std::count_if(workers_.begin(), workers_.end(), [uid](const Worker& w) {
          const Connection& c = *w.connection;
          return !c.leaving && !c.finished && (!uid || c.uid == *uid);
        }));
  }

  // The tool is full and a user holding `newcomerHolds` connections asks for
  // one more: the user holding most, with more than the newcomer would hold
  // then, lets go of its connection that has waited longest for a request.
  // True when one was let go. Under mutex_.
  bool letOneGoFor(std::size_t newcomerHolds) {
    for (;;) {
      Connection* chosen = nullptr;
      std::size_t chosenHolds = 0;
      for (const Worker& worker : workers_) {
        Connection& c = *worker.connection;
        if (!c.waiting || c.shut || c.leaving || c.socket < 0) continue;
        const std::size_t holds = holding(c.uid);
        if (!chosen || holds > chosenHolds ||
            (holds == chosenHolds && c.waitingSince < chosen->waitingSince)) {
          chosen = &c;
          chosenHolds = holds;
        }
      }
      if (!chosen || chosenHolds <= newcomerHolds + 1) return false;
      // Shut for reading first, then looked at: a request its client sent
      // before is served; one sent after fails at the client's end unsent.
      ::shutdown(chosen->socket, SHUT_RD);
      chosen->shut = true;
      char byte;
      if (::recv(chosen->socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) {
        chosen->leaving = true;
        return true;
      }
    }
  }

  // The connection served until it ends; whatever it meets ends only it.
  void serveToTheEnd(Connection& connection, int socket) {
    try {
      serve(connection, socket);
    } catch (const std::exception& error) {
      platform::log(std::string("QNCatalogHelperXPC ended a connection: ") + error.what());
    } catch (...) {
      platform::log("QNCatalogHelperXPC ended a connection on an unknown failure");
    }
  }

  void setWaiting(Connection& connection, bool waiting) {
    std::lock_guard lock(mutex_);
    connection.waiting = waiting;
    if (waiting) connection.waitingSince = std::chrono::steady_clock::now();
  }

  // Idle too long: shut for reading, so a request already sent is still
  // served and one sent after fails at the client's end, unsent (its
  // kept connection then connects again).
  void shutIdle(Connection& connection, int socket) {
    std::lock_guard lock(mutex_);
    connection.shut = true;
    ::shutdown(socket, SHUT_RD);
  }

  void serve(Connection& connection, int socket) {
    std::string refusal;
    std::optional<QNPrivilegedPeer> peer = peers_.check(socket, &refusal);
    if (!peer) {
      platform::log("QNCatalogHelperXPC refused a connection (" + refusal + ")");
      return;
    }
    if (!greet(socket, *peer)) return;
    for (;;) {
      // A kept connection may rest between requests, up to the idle limit;
      // once a frame starts it must arrive within the frame limit.
      setWaiting(connection, true);
      pollfd readable{socket, POLLIN, 0};
      const int ready = ::poll(&readable, 1, static_cast<int>(idleTimeLimit_.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        shutIdle(connection, socket);
        continue;
      }
      setWaiting(connection, false);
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

  // Whatever one request throws is its own error: the tool serves on.
  QNPrivilegedScriptReply execute(const QNPrivilegedScriptRequest& request,
                                  const QNPrivilegedPeer& peer, int socket) const {
    std::string failure;
    try {
      return executeSteps(request, peer, socket);
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "an unknown failure";
    }
    platform::log("QNCatalogHelperXPC could not carry out a request (pid " +
                  std::to_string(peer.pid) + ", uid " + std::to_string(peer.uid) + "): " + failure);
    QNPrivilegedScriptReply reply;
    reply.error = requestError(EIO, "The tool could not carry out the request: " + failure);
    return reply;
  }

  QNPrivilegedScriptReply executeSteps(const QNPrivilegedScriptRequest& request,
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
    if (std::optional<Error> bound = requestBoundError(steps->asArray(), limits_.pathsPerStep)) {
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

  bool finished(const Worker& worker) {
    std::lock_guard lock(mutex_);
    return worker.connection->finished;
  }

  void joinFinishedWorkers() {
    for (std::size_t i = workers_.size(); i-- > 0;) {
      if (!finished(workers_[i])) continue;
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
  const std::chrono::milliseconds idleTimeLimit_;
  platform::UniqueFd wakeRead_, wakeWrite_;
  // Changed by the main thread only; workers read their own Connection.
  std::vector<Worker> workers_;
  bool acceptPaused_ = false;
  std::mutex mutex_;  // guards senders_ and every Connection
  std::map<SenderKey, platform::UniqueFd> senders_;
};

// The most descriptors a process may have (the kernel's nr_open).
rlim_t kernelDescriptorMaximum() {
  constexpr rlim_t kUsual = rlim_t{1} << 20;
  platform::UniqueFd file(::open("/proc/sys/fs/nr_open", O_RDONLY | O_CLOEXEC));
  char text[32] = {};
  if (!file || ::read(file.get(), text, sizeof text - 1) <= 0) return kUsual;
  const unsigned long long most = std::strtoull(text, nullptr, 10);
  return most > 0 ? static_cast<rlim_t>(most) : kUsual;
}

// The descriptor limit raised for every connection the tool may serve: the
// hard limit too, as far as the kernel allows (root may), else the soft one
// to the hard one. The limit it has then.
std::size_t raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  const rlim_t wanted = QNPrivilegedScriptService::wantedDescriptorLimit();
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
    const rlim_t most = std::min(wanted, kernelDescriptorMaximum());
    const rlimit raised{most, most};
    if (most > limit.rlim_max && ::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // An unlimited hard limit is still bounded by the kernel's nr_open.
  const rlim_t soft = limit.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_max;
  if (soft > limit.rlim_cur) {
    const rlimit raised{soft, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.rlim_cur = soft;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

// The idle limit of the job's "IdleTimeLimit" (milliseconds, set only by
// tests), else the tool's own.
std::chrono::milliseconds idleTimeLimitOf(const platform::Dictionary& properties) {
  const auto found = properties.find(Value(kQNPrivilegedHelperIdleTimeLimitKey));
  if (found != properties.end() && found->second.isInteger() && !found->second.isBool() &&
      found->second.integerValue() > 0 &&
      found->second.integerValue() <= std::numeric_limits<int>::max()) {
    return std::chrono::milliseconds(found->second.integerValue());
  }
  return QNPrivilegedScriptService::kIdleTimeLimit;
}

}  // namespace

std::size_t QNPrivilegedScriptService::wantedDescriptorLimit() {
  return kReservedDescriptors + kMaxConnections * (kDescriptorsPerConnection + kMaxPathsPerStep);
}

QNPrivilegedScriptService::ConnectionLimits QNPrivilegedScriptService::connectionLimits(
    std::size_t descriptorLimit) {
  const std::size_t room =
      descriptorLimit > kReservedDescriptors ? descriptorLimit - kReservedDescriptors : 0;
  const std::size_t share = room / kMaxConnections;
  ConnectionLimits limits;
  if (share >= kDescriptorsPerConnection + kMinPathsPerStep) {
    limits.total = kMaxConnections;
    limits.pathsPerStep = std::min(kMaxPathsPerStep, share - kDescriptorsPerConnection);
  } else {
    limits.total = std::clamp<std::size_t>(room / (kDescriptorsPerConnection + kMinPathsPerStep), 1,
                                           kMaxConnections);
    limits.pathsPerStep = kMinPathsPerStep;
  }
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
  // Records of items removed since the tool last ran are kept no longer, nor
  // work folders a tool that ended mid-step left.
  if (const auto records = job->properties.find(Value(kQNPrivilegedHelperInstallRecordsKey));
      records != job->properties.end() && records->second.isString()) {
    QNPrivilegedInstallRecords(records->second.asString()).dropGone();
    const platform::UniqueFd deploy = QNPrivilegedDeploy::openFolder(
        QNPrivilegedDeploy::folderForRecords(records->second.asString()), false);
    if (deploy.isValid()) QNPrivilegedDeploy::sweep(deploy.get());
  }
  PrivilegedScriptServer service(
      std::move(listener), QNPrivilegedPeerCheck::fromJobProperties(job->properties),
      QNPrivilegedScriptPolicy::fromJobProperties(job->properties),
      connectionLimits(raiseDescriptorLimit()), idleTimeLimitOf(job->properties));
  return service.run(startedOnDemand);
}
