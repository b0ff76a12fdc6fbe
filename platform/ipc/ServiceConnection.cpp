/*
 * Carries requests, replies and failures over a socket stream, with one State type serving both
 * the client and the service side. sendMessage numbers a request, records it in pending and writes
 * its frame; a detached reader thread decodes the answer, matches it by number and puts the
 * handler on the serial queue. On the service side the reader passes requests to the exported
 * object, whose ChannelReply writes the answer. One mutex guards the shared state; frames are
 * written after it is released. The remote interface must be set before a request is sent, and
 * resume() must follow for anything to travel.
 */
#include "platform/ipc/ServiceConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/Log.h"
#include "platform/ipc/ServiceDirectory.h"
#include "platform/ipc/ServiceErrors.h"
#include "platform/ipc/ServiceMessage.h"
#include "platform/ipc/SharedServiceProcess.h"
#include "platform/runtime/DispatchQueue.h"

namespace platform {
namespace {

// One stream to one service process; closed when its last user lets go, so a
// writer never writes to a descriptor that was closed and reused meanwhile.
struct Channel {
  // While this is -1 the destructor closes nothing.
  int fd = -1;
  // connectionWithSocket leaves this 0, as the service side starts no process.
  pid_t pid = 0;
  // Client side: holds the service's process while the stream is open.
  std::shared_ptr<SharedServiceProcess> process;
  // Replies and requests may be written from several threads; the lock keeps one frame from
  // landing inside another.
  std::mutex writeMutex;
  ~Channel() {
    if (fd >= 0) ::close(fd);
  }
  bool write(const Data& payload) {
    std::lock_guard lock(writeMutex);
    return writeServiceFrame(fd, payload);
  }
  // Shuts down both directions without closing: a reader blocked on the stream wakes and sees its
  // end, while the descriptor's number stays taken until the last user drops the Channel.
  void end() { ::shutdown(fd, SHUT_RDWR); }
};

}  // namespace

// Each detached reader holds a reference to this until it returns, so it does not depend on the
// ServiceConnection staying alive. Methods ending in Locked expect the mutex to be held by the
// caller.
struct ServiceConnection::State : std::enable_shared_from_this<ServiceConnection::State> {
  // A request waiting for its answer. Whoever takes it out of the map under the mutex has to
  // answer it, which keeps two paths, such as a reply and an invalidation, from both doing so.
  struct Pending {
    std::string selector;
    RemoteObjectProxy::ReplyHandler reply;
    RemoteObjectProxy::ErrorHandler error;
    Data heldFrame;  // written at resume()
  };

  bool clientSide = true;
  std::string serviceName;
  std::shared_ptr<DispatchQueue> queue;

  mutable std::mutex mutex;
  std::condition_variable readersDone;
  // Readers that have not finished. After an interruption the next request may start a new reader
  // while the old one is still releasing its process, so this can be 2 for a while.
  int readers = 0;
  ServiceInterface remoteInterface;
  ServiceInterface exportedInterface;
  std::shared_ptr<ExportedObject> exportedObject;
  std::function<void()> interruptionHandler;
  std::function<void()> invalidationHandler;
  std::function<void()> endHandler;
  bool resumed = false;
  bool invalidated = false;
  // Null on the client side until the first launch and again after an interruption; null on either
  // side once invalidated.
  std::shared_ptr<Channel> channel;
  std::map<std::uint64_t, Pending> pending;
  std::uint64_t nextIdentifier = 1;

  void log(const std::string& what) const {
    // The qualifier is needed, because inside State the plain name means this member.
    platform::log("ServiceConnection " + serviceName + ": " + what);
  }

  void deliverError(RemoteObjectProxy::ErrorHandler handler, std::shared_ptr<Error> error) {
    if (!handler) return;
    queue->async([handler = std::move(handler), error = std::move(error)] { handler(error); });
  }

  void deliverOnQueue(std::function<void()> block) {
    if (block) queue->async(std::move(block));
  }

  // Connects the client side to the service's process, starting it when none
  // runs; false (and the error) when it cannot be started. Called with the
  // mutex held and no channel.
  bool launchLocked(std::shared_ptr<Error>* error) {
    // The mutex stays held while connecting, so two requests sent at the same time cannot open two
    // streams: the second waits and then finds the channel set.
    auto connection = SharedServiceProcess::connect(serviceName, error);
    if (!connection) return false;
    auto fresh = std::make_shared<Channel>();
    fresh->fd = connection->socket;
    fresh->pid = connection->process->processIdentifier();
    fresh->process = std::move(connection->process);
    startReaderLocked(fresh);
    return true;
  }

  void startReaderLocked(std::shared_ptr<Channel> fresh) {
    channel = fresh;
    // Counted here under the mutex and not in the thread, or the destructor could see 0 and stop
    // waiting before the new thread had begun.
    ++readers;
    std::thread([self = shared_from_this(), fresh] { self->readLoop(fresh); }).detach();
  }

  // Makes sure the client side has a running service; answers the channel
  // to write to, or null after invalidating the connection.
  std::shared_ptr<Channel> ensureRunningLocked(std::vector<std::function<void()>>* after) {
    if (channel) return channel;
    std::shared_ptr<Error> error;
    if (launchLocked(&error)) return channel;
    log(error->localizedDescription());
    // The request that asked for the launch is already in pending, so it is answered here with the
    // launch error along with the others.
    invalidateLocked(error, after);
    return nullptr;
  }

  // Marks the connection invalid; answers the outstanding requests and runs
  // the invalidation handler (through `after`, once the mutex is released).
  void invalidateLocked(const std::shared_ptr<Error>& error,
                        std::vector<std::function<void()>>* after) {
    // Later calls add nothing to `after`, which is what limits the invalidation handler to one
    // run.
    if (invalidated) return;
    invalidated = true;
    // Emptying these under the mutex hands them to this call alone. A reader that ends afterwards
    // no longer finds its channel here and reports no interruption.
    auto taken = std::exchange(pending, {});
    auto ending = std::exchange(channel, nullptr);
    auto handler = std::exchange(invalidationHandler, nullptr);
    // Dropped because it can no longer run; keeping it would also keep alive whatever it captured.
    interruptionHandler = nullptr;
    auto self = shared_from_this();
    // The stream is shut down first, then the errors are queued, then the handler, so on the
    // serial queue the invalidation handler runs after the error handlers of the outstanding
    // requests.
    after->push_back([self, taken = std::move(taken), ending, handler, error]() mutable {
      if (ending) ending->end();
      for (auto& [id, p] : taken) self->deliverError(std::move(p.error), error);
      self->deliverOnQueue(std::move(handler));
    });
  }

  static void runAll(std::vector<std::function<void()>>& after) {
    for (auto& f : after) f();
  }

  // Runs on its own thread until the stream ends or the peer breaks the protocol. Every way out of
  // the loop leads to streamEnded, and `why` stays empty for an ordinary end, which is not logged.
  void readLoop(const std::shared_ptr<Channel>& own) {
    Data payload;
    std::string why;
    for (;;) {
      FrameReadResult r = readServiceFrame(own->fd, &payload);
      if (r == FrameReadResult::EndOfStream) break;
      if (r == FrameReadResult::Oversize) {
        why = "a frame of impossible size";
        break;
      }
      if (r == FrameReadResult::Failed) {
        why = "a broken frame";
        break;
      }
      Error error;
      auto message = ServiceMessage::decode(payload, &error);
      if (!message) {
        why = "a malformed message: " + error.localizedDescription();
        break;
      }
      // False means the peer broke the protocol and the stream is given up. A single request or
      // reply that cannot be decoded with the allowed classes is answered and yields true, so the
      // others go on.
      if (!(clientSide ? handleAnswer(*message, &why) : handleRequest(*message, own, &why))) break;
    }
    if (!why.empty()) log("dropped the stream after " + why);
    streamEnded(own);
  }

  // Client side: a reply or failure for an outstanding request.
  bool handleAnswer(ServiceMessage& message, std::string* why) {
    if (message.kind == ServiceMessage::Kind::Request) {
      *why = "a request from the service";
      return false;
    }
    Pending p;
    const ServiceInterface::Method* method = nullptr;
    {
      std::lock_guard lock(mutex);
      auto it = pending.find(message.identifier);
      // A request whose frame is still held has not been sent, so an answer bearing its number
      // counts as an answer to nothing.
      if (it == pending.end() || !it->second.heldFrame.empty()) {
        *why = "an answer to no request";
        return false;
      }
      p = std::move(it->second);
      // Erased before the reply is decoded, so a number is good for one answer. If request 3 is
      // answered twice, the second answer finds no entry and the stream is dropped, which
      // interrupts all that is still outstanding.
      pending.erase(it);
      method = remoteInterface.method(p.selector);
    }
    // The error code inside the message is not read; the caller gets kServiceReplyInvalidError
    // whatever it holds.
    if (message.kind == ServiceMessage::Kind::Failure) {
      deliverError(
          std::move(p.error),
          makeServiceError(kServiceReplyInvalidError, "the service could not serve " + p.selector));
      return true;
    }
    Error error;
    // If the remote interface no longer lists the selector there are no classes to decode with,
    // and the reply is rejected like one that fails to decode.
    auto values = method
                      ? unarchiveServiceArguments(message.arguments, method->replyClasses, &error)
                      : std::nullopt;
    if (!values) {
      log("rejected the reply to " + p.selector + ": " + error.localizedDescription());
      deliverError(std::move(p.error), makeServiceError(kServiceReplyInvalidError,
                                                        "invalid reply to " + p.selector + ": " +
                                                            error.localizedDescription()));
      return true;
    }
    // Queued rather than called here, so a slow reply handler does not hold up the reading of
    // further frames.
    deliverOnQueue([reply = std::move(p.reply), v = std::move(*values)]() mutable {
      if (reply) reply(std::move(v));
    });
    return true;
  }

  bool handleRequest(ServiceMessage& message, const std::shared_ptr<Channel>& own,
                     std::string* why);

  void streamEnded(const std::shared_ptr<Channel>& own) {
    std::vector<std::function<void()>> after;
    std::function<void()> end;
    {
      std::lock_guard lock(mutex);
      // False when invalidateLocked has already taken the channel and answered the requests; then
      // only the cleanup below remains.
      if (channel == own) {
        channel = nullptr;
        if (clientSide) {
          auto taken = std::exchange(pending, {});
          auto error = makeServiceError(kServiceConnectionInterruptedError,
                                        "the connection to " + serviceName + " was interrupted");
          // Copied, not taken as the invalidation handler is, since the client may reconnect and
          // be interrupted again.
          auto handler = interruptionHandler;
          auto self = shared_from_this();
          after.push_back([self, taken = std::move(taken), handler, error]() mutable {
            for (auto& [id, p] : taken) self->deliverError(std::move(p.error), error);
            self->deliverOnQueue(std::move(handler));
          });
        } else {
          invalidateLocked(makeServiceError(kServiceConnectionInvalidError, "the client went away"),
                           &after);
        }
      }
      end = endHandler;
    }
    // After a protocol error the peer may still be connected. Shutting down here lets it see the
    // end even while another thread keeps the Channel alive.
    own->end();
    runAll(after);
    // The last stream of a process lets it end (and waits for it), before the
    // connection counts this reader as done.
    own->process.reset();
    // Runs without the mutex, on the reader thread, and before the count drops, so the
    // destructor's wait also covers it.
    if (end) end();
    std::lock_guard lock(mutex);
    --readers;
    readersDone.notify_all();
  }
};

namespace {

// Writes the answer to one request. The first of send(), fail() and the destructor to set sent_
// decides the answer; the others then do nothing.
class ChannelReply : public ServiceReply {
 public:
  ChannelReply(std::weak_ptr<Channel> channel, std::uint64_t identifier)
      : channel_(std::move(channel)), identifier_(identifier) {}
  ~ChannelReply() override { fail(); }

  void send(Array replyArguments) override {
    // The exchange tests and sets in one step, so of two threads sending at once just one goes on.
    if (sent_.exchange(true)) return;
    Error error;
    auto archives = archiveServiceArguments(replyArguments, &error);
    if (!archives) {
      platform::log("ServiceConnection: cannot encode a reply: " + error.localizedDescription());
      // sent_ is already true at this point, so fail() would write nothing and the client would be
      // left waiting; the failure is written directly.
      writeFailure();
      return;
    }
    ServiceMessage message;
    message.kind = ServiceMessage::Kind::Reply;
    message.identifier = identifier_;
    message.arguments = std::move(*archives);
    write(message);
  }

  // Answers the request with a failure, unless it was answered already.
  void fail() {
    if (!sent_.exchange(true)) writeFailure();
  }

 private:
  void writeFailure() {
    ServiceMessage message;
    message.kind = ServiceMessage::Kind::Failure;
    message.identifier = identifier_;
    message.errorCode = kServiceReplyInvalidError;
    write(message);
  }

  void write(const ServiceMessage& message) {
    // Once the stream's last user has let go there is nobody to answer, and the message is
    // dropped.
    if (auto channel = channel_.lock()) channel->write(message.encoded());
  }

  // Weak, so an exported object that keeps a reply for long does not hold the descriptor open
  // after the connection has ended.
  std::weak_ptr<Channel> channel_;
  std::uint64_t identifier_;
  std::atomic<bool> sent_{false};
};

}  // namespace

bool ServiceConnection::State::handleRequest(ServiceMessage& message,
                                             const std::shared_ptr<Channel>& own,
                                             std::string* why) {
  if (message.kind != ServiceMessage::Kind::Request) {
    *why = "an answer from the client";
    return false;
  }
  // Made before the checks so that each refusal below has something to answer with.
  auto reply = std::make_shared<ChannelReply>(own, message.identifier);
  std::shared_ptr<ExportedObject> object;
  Error error;
  std::optional<Array> arguments;
  std::string refusal;
  {
    // The method points into exportedInterface, which a setter may replace, so the arguments are
    // decoded before the lock is released.
    std::lock_guard lock(mutex);
    object = exportedObject;
    const auto* method = exportedInterface.method(message.selector);
    if (!object) {
      refusal = "nothing is exported";
    } else if (!method) {
      refusal = "not in the exported interface";
    } else if (!(arguments = unarchiveServiceArguments(message.arguments, method->argumentClasses,
                                                       &error))) {
      refusal = error.localizedDescription();
    }
  }
  if (!refusal.empty()) {
    log("rejected a request for " + message.selector + ": " + refusal);
    reply->fail();
    // The refused request has its answer and the stream is still in step, so reading goes on.
    return true;
  }
  // The block holds its own reference to the object, so replacing the exported object does not
  // affect requests already queued. If the object drops the reply unsent, the reply's destructor
  // answers.
  deliverOnQueue([object, selector = std::move(message.selector), args = std::move(*arguments),
                  reply]() mutable {
    object->handleServiceRequest(selector, std::move(args), std::move(reply));
  });
  return true;
}

RemoteObjectProxy::RemoteObjectProxy(std::shared_ptr<ServiceConnection> connection,
                                     ErrorHandler errorHandler)
    : connection_(std::move(connection)), errorHandler_(std::move(errorHandler)) {}

// The proxy's error handler is copied into each request, so one proxy can have many outstanding at
// once.
void RemoteObjectProxy::send(const std::string& selector, Array arguments,
                             ReplyHandler reply) const {
  connection_->sendMessage(selector, std::move(arguments), std::move(reply), errorHandler_);
}

namespace {
std::shared_ptr<DispatchQueue> makeQueue(const std::string& name) {
  return DispatchQueue::createSerial("com.tarnwell.service-connection." + name);
}
}  // namespace

std::shared_ptr<ServiceConnection> ServiceConnection::connectToService(std::string serviceName) {
  if (!ServiceDirectory::isValidServiceName(serviceName)) return nullptr;
  auto state = std::make_shared<State>();
  state->clientSide = true;
  state->serviceName = std::move(serviceName);
  state->queue = makeQueue(state->serviceName);
  return std::make_shared<ServiceConnection>(Private{}, std::move(state));
}

std::shared_ptr<ServiceConnection> ServiceConnection::connectionWithSocket(int socket) {
  auto state = std::make_shared<State>();
  state->clientSide = false;
  state->serviceName = "peer";
  state->queue = makeQueue(state->serviceName);
  auto channel = std::make_shared<Channel>();
  channel->fd = socket;
  // The channel is stored but not read yet: requests wait in the socket until resume(), leaving
  // time to set the exported object and its interface.
  state->channel = std::move(channel);
  return std::make_shared<ServiceConnection>(Private{}, std::move(state));
}

ServiceConnection::ServiceConnection(Private, std::shared_ptr<State> state)
    : state_(std::move(state)) {}

ServiceConnection::~ServiceConnection() {
  // Shutting the stream down wakes a blocked reader; without this the wait below might not end.
  invalidate();
  // The readers end with their streams; a service that does not exit is
  // killed after the grace period, so this wait is bounded.
  std::unique_lock lock(state_->mutex);
  state_->readersDone.wait(lock, [&] { return state_->readers == 0; });
}

// Read without the mutex because the name is set before the connection is built and does not
// change afterwards.
const std::string& ServiceConnection::serviceName() const { return state_->serviceName; }

void ServiceConnection::setRemoteObjectInterface(ServiceInterface interface) {
  std::lock_guard lock(state_->mutex);
  state_->remoteInterface = std::move(interface);
}

void ServiceConnection::setExportedInterface(ServiceInterface interface) {
  std::lock_guard lock(state_->mutex);
  state_->exportedInterface = std::move(interface);
}

void ServiceConnection::setExportedObject(std::shared_ptr<ExportedObject> object) {
  std::lock_guard lock(state_->mutex);
  state_->exportedObject = std::move(object);
}

void ServiceConnection::setInterruptionHandler(std::function<void()> handler) {
  std::lock_guard lock(state_->mutex);
  // After invalidation the handler would not be called, so it is not stored.
  if (!state_->invalidated) state_->interruptionHandler = std::move(handler);
}

void ServiceConnection::setInvalidationHandler(std::function<void()> handler) {
  std::lock_guard lock(state_->mutex);
  if (!state_->invalidated) state_->invalidationHandler = std::move(handler);
}

void ServiceConnection::setEndHandler(std::function<void()> handler) {
  std::lock_guard lock(state_->mutex);
  // Stored even after invalidation, unlike the two above, because the reader looks it up later,
  // when its stream ends.
  state_->endHandler = std::move(handler);
}

void ServiceConnection::resume() {
  std::vector<std::function<void()>> after;
  std::vector<Data> held;
  std::shared_ptr<Channel> channel;
  {
    std::lock_guard lock(state_->mutex);
    // A second call must not start another reader on the same stream.
    if (state_->resumed || state_->invalidated) return;
    state_->resumed = true;
    if (!state_->clientSide) {
      state_->startReaderLocked(state_->channel);
      return;
    }
    // The map is ordered by number, so held requests go out in the order they were sent: 1, 2, 3.
    // Emptying heldFrame marks them as sent before the reader can see an answer.
    for (auto& [id, p] : state_->pending) {
      if (!p.heldFrame.empty()) held.push_back(std::exchange(p.heldFrame, {}));
    }
    // With nothing held, no service is started; the first later request does that.
    if (!held.empty()) channel = state_->ensureRunningLocked(&after);
  }
  State::runAll(after);
  if (channel) {
    // Written without the mutex, since a write can block until the peer reads, and this side's
    // reader needs the mutex to handle answers meanwhile.
    for (const Data& frame : held) channel->write(frame);
  }
}

void ServiceConnection::invalidate() {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard lock(state_->mutex);
    state_->invalidateLocked(
        makeServiceError(kServiceConnectionInvalidError,
                         "the connection to " + state_->serviceName + " was invalidated"),
        &after);
  }
  State::runAll(after);
}

bool ServiceConnection::isValid() const {
  std::lock_guard lock(state_->mutex);
  return !state_->invalidated;
}

pid_t ServiceConnection::processIdentifier() const {
  std::lock_guard lock(state_->mutex);
  return state_->channel ? state_->channel->pid : 0;
}

int ServiceConnection::socketDescriptorForTesting() const {
  std::lock_guard lock(state_->mutex);
  return state_->channel ? state_->channel->fd : -1;
}

// The proxy holds a strong reference, so the connection is not destroyed while a proxy to it
// exists.
RemoteObjectProxy ServiceConnection::remoteObjectProxyWithErrorHandler(
    RemoteObjectProxy::ErrorHandler errorHandler) {
  return RemoteObjectProxy(std::static_pointer_cast<ServiceConnection>(shared_from_this()),
                           std::move(errorHandler));
}

// Checks, encodes and records the request under the mutex, then writes it outside. A request
// refused here does not enter pending and is answered straight from `refusal`; a recorded one is
// answered by the reader or by invalidation.
void ServiceConnection::sendMessage(const std::string& selector, Array arguments,
                                    RemoteObjectProxy::ReplyHandler reply,
                                    RemoteObjectProxy::ErrorHandler errorHandler) {
  State& s = *state_;
  ServiceMessage message;
  message.kind = ServiceMessage::Kind::Request;
  message.selector = selector;
  std::shared_ptr<Error> refusal;
  std::vector<std::function<void()>> after;
  std::shared_ptr<Channel> channel;
  Data outgoing;  // the request's frame, when it goes out at once
  {
    std::lock_guard lock(s.mutex);
    const auto* method = s.remoteInterface.method(selector);
    Error error;
    std::optional<std::vector<Data>> archives;
    // The order matters: the argument count is compared before encoding, so a method declared with
    // two arguments and called with one is refused without any archive being made.
    if (!s.clientSide) {
      refusal = makeServiceError(kServiceConnectionInvalidError,
                                 "a service connection sends no requests");
    } else if (s.invalidated) {
      refusal = makeServiceError(kServiceConnectionInvalidError,
                                 "the connection to " + s.serviceName + " is invalid");
    } else if (!method || method->argumentClasses.size() != arguments.size()) {
      refusal =
          makeServiceError(kServiceReplyInvalidError, selector + " is not in the remote interface");
    } else if (!(archives = archiveServiceArguments(arguments, &error))) {
      refusal =
          makeServiceError(kServiceReplyInvalidError, "cannot encode the arguments of " + selector +
                                                          ": " + error.localizedDescription());
    } else {
      // Taken before the size check, so a refused request uses up its number: if request 4 is too
      // large, the next one is 5. Gaps are harmless because numbers are only matched, not counted.
      message.identifier = s.nextIdentifier++;
      message.arguments = std::move(*archives);
      Data frame = message.encoded();
      // A frame of exactly kMaxServiceMessageSize still passes.
      if (frame.size() > kMaxServiceMessageSize) {
        refusal = makeServiceError(kServiceReplyInvalidError,
                                   "the request " + selector + " is too large");
      } else {
        // Recorded before the launch and the write, so the answer cannot arrive ahead of its entry
        // and a failed launch finds the request to answer.
        auto& p = s.pending[message.identifier];
        p.selector = selector;
        p.reply = std::move(reply);
        p.error = errorHandler;
        if (!s.resumed) {
          p.heldFrame = std::move(frame);
        } else {
          // Null when the launch failed; the request is then answered through `after`, and nothing
          // is written.
          channel = s.ensureRunningLocked(&after);
          outgoing = std::move(frame);
        }
      }
    }
  }
  State::runAll(after);
  if (refusal) {
    s.deliverError(std::move(errorHandler), std::move(refusal));
    return;
  }
  // A failed write means the service is gone: its reader answers the request.
  if (channel) channel->write(outgoing);
}

}  // namespace platform
