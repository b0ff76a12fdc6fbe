/*
 * Carries framed messages and replies over a pair of descriptors. Sending registers a reply
 * callback under a fresh identifier and writes a frame; a reader thread polls the receive handle,
 * cuts whole frames out of a buffer, runs reply callbacks itself and passes messages to a serial
 * queue. All of this lives in a shared state object that the reader thread also owns, so it may
 * outlive the handler. A generation number tells a reader that it has been replaced, and an
 * eventfd wakes it to notice. Once the stream has ended it stays ended, and awaited replies are
 * answered with nothing.
 */
#include "QNKit/Catalog/QNCatalogMessageHandler.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QNKit/Catalog/QNCatalogMessageHeader.h"
#include "platform/core/Log.h"
#include "platform/core/UniqueFd.h"
#include "platform/ipc/ProcessExit.h"
#include "platform/ipc/ServiceCoding.h"
#include "platform/runtime/OperationQueue.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Waits for a thread to end; one that is the caller itself (the last owner
// let go from a callback on it) is left to end on its own.
void joinOrDetach(std::thread& thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

// Writes everything, retrying short writes. A reader that went away answers
// EPIPE here instead of ending the process: SIGPIPE is blocked on this thread
// for the write, and the one it raised is taken back.
bool writeWithoutPipeSignal(int fd, std::span<const std::uint8_t> bytes) {
  sigset_t pipeSignal, previous, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigpending(&pending);
  // A SIGPIPE that was pending before the write is not ours; it is left pending for whoever it was
  // meant for.
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  bool written = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // Interrupted before anything was written, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (errno == EPIPE && !alreadyPending) {
        const timespec noWait{};
        // The zero timeout makes this a poll: it takes the pending signal or returns at once. It
        // must happen before the old mask is restored, or the signal would be delivered then.
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
      }
      written = false;
      break;
    }
    // A pipe may accept only part: after 4096 of 10000 bytes the next round writes the remaining
    // 5904.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written;
}

const platform::ClassNameSet& allowedPayloadClasses() {
  static const platform::ClassNameSet classes = {"NSDictionary", "NSArray", "NSString", "NSNumber",
                                                 "NSData",       "NSDate",  "NSNull",   "NSError"};
  return classes;
}

}  // namespace

// Shared by the handler and its reader thread. It refers back to the handler only weakly, since a
// strong reference would form a cycle and the handler would never be destroyed.
struct QNCatalogMessageHandler::State {
  std::weak_ptr<QNCatalogMessageHandler> owner;
  platform::OperationQueue queue;

  // Guards everything below up to the write lock.
  mutable std::mutex mutex;
  platform::UniqueFd receiveFd;
  platform::UniqueFd sendFd;
  platform::UniqueFd targetFd;  // process descriptor of the target application
  platform::UniqueFd wakeFd;    // eventfd: the reader looks at the settings again
  // Raised whenever the current reader has to go; a reader compares it with the number it was
  // started with.
  std::uint64_t readerGeneration = 0;
  std::thread reader;
  bool ended = false;
  std::vector<std::uint8_t> receivedData;
  std::map<std::uint64_t, ReplyHandler> replyHandlersByMessageID;
  std::uint64_t messageIDCounter = 0;
  ReceiveMessageHandler messageHandler;
  std::function<void()> streamEndHandler;

  std::mutex writeMutex;  // one frame at a time; never held with `mutex`

  State() {
    // One operation at a time is what keeps message callbacks from overlapping.
    queue.setMaxConcurrentOperationCount(1);
    // Non-blocking, so neither waking the reader nor draining the counter can stall a thread.
    wakeFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  }

  void wakeReader() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd.get(), &one, sizeof one);
  }

  // Ends the stream once: the reply table is emptied and its callbacks, and
  // the stream-end callback unless `quietly`, run on this thread.
  void endStream(bool quietly) {
    std::map<std::uint64_t, ReplyHandler> orphans;
    std::function<void()> onEnd;
    {
      std::lock_guard lock(mutex);
      // Several threads may get here, such as the reader at end of file and a caller of
      // stopReading(); only the first goes on, so the callbacks run once.
      if (ended) return;
      ended = true;
      // The table is moved out under the lock and its callbacks run after the lock is released, so
      // a callback may call the handler again, even to send; that send sees `ended` and is
      // answered with nothing.
      orphans.swap(replyHandlersByMessageID);
      receivedData.clear();
      receivedData.shrink_to_fit();
      if (!quietly) onEnd = std::move(streamEndHandler);
      streamEndHandler = nullptr;
    }
    wakeReader();
    for (auto& [identifier, reply] : orphans) {
      if (reply) reply(std::nullopt);
    }
    if (onEnd) onEnd();
  }

  bool writeFrame(QNCatalogMessageType type, std::uint64_t identifier,
                  const platform::Data& payload) {
    QNCatalogMessageHeader header{type, identifier, payload.size()};
    // Header and payload go into one buffer and are written under the write lock, so frames of
    // different threads cannot interleave. The header is copied as it lies in memory, so both ends
    // must share its layout and byte order.
    std::vector<std::uint8_t> frame(kQNCatalogMessageHeaderSize + payload.size());
    std::memcpy(frame.data(), &header, kQNCatalogMessageHeaderSize);
    std::copy(payload.begin(), payload.end(), frame.begin() + kQNCatalogMessageHeaderSize);
    int fd;
    {
      std::lock_guard lock(mutex);
      fd = sendFd.get();
    }
    if (fd < 0) return false;
    std::lock_guard lock(writeMutex);
    return writeWithoutPipeSignal(fd, frame);
  }

  struct Frame {
    std::uint32_t type;
    std::uint64_t identifier;
    platform::Data payload;
  };

  // Appends what was read and cuts out the whole frames; false for a
  // malformed frame.
  bool receivedBytes(std::span<const std::uint8_t> bytes, std::vector<Frame>* frames) {
    std::lock_guard lock(mutex);
    receivedData.insert(receivedData.end(), bytes.begin(), bytes.end());
    std::size_t offset = 0;
    bool wellFormed = true;
    while (auto header = readMessageHeader(std::span(receivedData).subspan(offset))) {
      // Checked before the payload is waited for, so an oversized length never makes the buffer
      // grow towards it. Whole frames cut out earlier in the same call stay in `frames` and are
      // still delivered.
      if (header->length > kQNCatalogMessageMaxPayloadLength) {
        wellFormed = false;
        break;
      }
      const std::size_t frameSize =
          kQNCatalogMessageHeaderSize + static_cast<std::size_t>(header->length);
      // The payload is incomplete: header and partial payload stay in the buffer, and the next
      // read starts again at this header.
      if (receivedData.size() - offset < frameSize) break;
      const auto payloadStart = receivedData.begin() + static_cast<std::ptrdiff_t>(offset) +
                                static_cast<std::ptrdiff_t>(kQNCatalogMessageHeaderSize);
      frames->push_back(
          Frame{static_cast<std::uint32_t>(header->type), header->messageID,
                platform::Data(payloadStart,
                               payloadStart + static_cast<std::ptrdiff_t>(header->length))});
      offset += frameSize;
    }
    // Consumed bytes are dropped once after the loop rather than per frame, which moves the
    // remainder only once.
    receivedData.erase(receivedData.begin(),
                       receivedData.begin() + static_cast<std::ptrdiff_t>(offset));
    return wellFormed;
  }

  // The reply callback registered under `identifier`, no longer awaited.
  ReplyHandler takeReplyHandler(std::uint64_t identifier) {
    std::lock_guard lock(mutex);
    auto found = replyHandlersByMessageID.find(identifier);
    if (found == replyHandlersByMessageID.end()) return nullptr;
    ReplyHandler reply = std::move(found->second);
    replyHandlersByMessageID.erase(found);
    return reply;
  }

  // Reply callbacks here, on the reader thread; messages to the queue.
  void dispatch(Frame& frame) {
    if (frame.type == kQNCatalogMessageTypeReply) {
      if (ReplyHandler reply = takeReplyHandler(frame.identifier)) reply(frame.payload);
    } else if (frame.type == kQNCatalogMessageTypeMessage) {
      // The locked pointer can turn out to be the last owner; the handler is then destroyed on
      // this reader thread, the case joinOrDetach detaches for. Frames of other types are ignored.
      if (auto handler = owner.lock()) handler->receiveMessage(frame.payload, frame.identifier);
    }
  }

  // The reader thread of one receive handle. Once the target application
  // ended, what it wrote before is still read, then reading stops.
  void read(std::uint64_t generation) {
    std::vector<std::uint8_t> chunk(kReadChunk);
    bool targetEnded = false;
    for (;;) {
      pollfd fds[3] = {};
      int count = 0;
      {
        std::lock_guard lock(mutex);
        // Looked at afresh in each round, together with the descriptors, so a wake-up is enough to
        // make the reader stop or pick up a new target.
        if (ended || generation != readerGeneration) return;
        fds[count++] = {wakeFd.get(), POLLIN, 0};
        fds[count++] = {receiveFd.get(), POLLIN, 0};
        if (targetFd && !targetEnded) fds[count++] = {targetFd.get(), POLLIN, 0};
      }
      // Waits without limit while the target may still write. After its end the timeout is 0: data
      // already in the pipe is read round by round, and the first poll that finds nothing returns
      // 0 and ends the loop.
      const int ready = ::poll(fds, static_cast<nfds_t>(count), targetEnded ? 0 : -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      if (fds[0].revents) {
        std::uint64_t drained;
        [[maybe_unused]] ssize_t n = ::read(wakeFd.get(), &drained, sizeof drained);
        // Back to the top, where generation, end flag and descriptors are checked again before
        // anything is read.
        continue;
      }
      if (count == 3 && fds[2].revents) {
        targetEnded = true;
        // The next round leaves the target's descriptor out; it would stay ready and keep the loop
        // from reaching the receive handle.
        continue;
      }
      // A hang-up without data also sets `revents`; the read then returns 0, which is end of file.
      if (!fds[1].revents) continue;
      const ssize_t n = ::read(fds[1].fd, chunk.data(), chunk.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      std::vector<Frame> frames;
      const bool wellFormed =
          receivedBytes(std::span(chunk).first(static_cast<std::size_t>(n)), &frames);
      // Dispatched before the malformed case is handled, so valid frames ahead of the bad one are
      // not lost.
      for (auto& frame : frames) dispatch(frame);
      if (!wellFormed) {
        platform::log(
            "QNCatalogMessageHandler: a frame announced more than the largest payload; the "
            "stream ends");
        break;
      }
    }
    {
      std::lock_guard lock(mutex);
      // A replaced reader leaves silently; ending the stream here would also end it for its
      // successor.
      if (generation != readerGeneration) return;
    }
    endStream(false);
  }
};

std::shared_ptr<QNCatalogMessageHandler> QNCatalogMessageHandler::create() {
  std::shared_ptr<QNCatalogMessageHandler> handler(new QNCatalogMessageHandler());
  // Set here because the weak reference needs the finished shared pointer, which the constructor
  // does not have yet.
  handler->state_->owner = handler;
  return handler;
}

QNCatalogMessageHandler::QNCatalogMessageHandler() : state_(std::make_shared<State>()) {
  platform::registerServiceCodingClasses();
}

QNCatalogMessageHandler::~QNCatalogMessageHandler() {
  std::thread reader;
  {
    std::lock_guard lock(state_->mutex);
    state_->messageHandler = nullptr;
    state_->streamEndHandler = nullptr;
    // Moved out under the lock but joined after it is released: the reader takes the same lock to
    // notice that it should stop.
    reader = std::move(state_->reader);
    ++state_->readerGeneration;
  }
  // Replies still awaited are answered with nothing on this thread, but the stream-end callback
  // stays silent. This also wakes the reader, so the join below can finish.
  state_->endStream(true);
  joinOrDetach(reader);
}

void QNCatalogMessageHandler::setReceiveHandle(int fd) {
  std::thread previous;
  {
    std::lock_guard lock(state_->mutex);
    previous = std::move(state_->reader);
    ++state_->readerGeneration;
  }
  state_->wakeReader();
  // The old reader is waited for before its descriptor is closed below, so it does not poll a
  // closed or reused number. When called from a callback on that reader, it is detached and stops
  // at its next generation check.
  joinOrDetach(previous);
  std::lock_guard lock(state_->mutex);
  state_->receiveFd.reset(fd);
  // After the end the descriptor is still taken over, so it gets closed, but no reader starts for
  // it.
  if (fd < 0 || state_->ended) return;
  state_->reader = std::thread(
      [state = state_, generation = state_->readerGeneration] { state->read(generation); });
}

void QNCatalogMessageHandler::setSendHandle(int fd) {
  std::lock_guard writing(state_->writeMutex);
  std::lock_guard lock(state_->mutex);
  state_->sendFd.reset(fd);
}

void QNCatalogMessageHandler::setTargetApp(pid_t pid) {
  int fd = pid > 0 ? platform::ProcessExit::openProcessDescriptor(pid).release() : -1;
  if (pid > 0 && fd < 0) {
    platform::log("QNCatalogMessageHandler: cannot watch process " + std::to_string(pid));
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->targetFd.reset(fd);
  }
  // A reader already in poll() waits on the old set of descriptors; waking it makes it build a new
  // one.
  state_->wakeReader();
}

void QNCatalogMessageHandler::setReceiveMessageHandler(ReceiveMessageHandler handler) {
  std::lock_guard lock(state_->mutex);
  state_->messageHandler = std::move(handler);
}

void QNCatalogMessageHandler::setReceiveSerializedMessageHandler(
    ReceiveSerializedMessageHandler handler) {
  // An empty function has to clear the callback; wrapped in the lambda below it would look set and
  // be called.
  if (!handler) {
    setReceiveMessageHandler(nullptr);
    return;
  }
  setReceiveMessageHandler([handler = std::move(handler)](QNCatalogMessageHandler& self,
                                                          std::uint64_t identifier,
                                                          const platform::Data& payload) {
    auto object = deserializedPayload(payload);
    if (!object) {
      platform::log("QNCatalogMessageHandler: message " + std::to_string(identifier) +
                    " does not decode; dropped");
      return;
    }
    handler(self, identifier, *object);
  });
}

void QNCatalogMessageHandler::setStreamEndHandler(std::function<void()> handler) {
  bool callNow = false;
  {
    std::lock_guard lock(state_->mutex);
    // The end has already passed, so the callback runs right away on the caller's thread, after
    // the lock is released.
    if (state_->ended) {
      callNow = true;
    } else {
      state_->streamEndHandler = std::move(handler);
    }
  }
  if (callNow && handler) handler();
}

std::uint64_t QNCatalogMessageHandler::sendMessage(const platform::Data& payload,
                                                   ReplyHandler reply) {
  if (payload.size() > kQNCatalogMessageMaxPayloadLength) {
    if (reply) reply(std::nullopt);
    return 0;
  }
  std::uint64_t identifier;
  bool ended;
  {
    std::lock_guard lock(state_->mutex);
    // Counting starts at 1, which leaves 0 free to mean that nothing was sent.
    identifier = ++state_->messageIDCounter;
    ended = state_->ended;
    // Registered before the frame is written, because the reply can arrive on the reader thread
    // before the write returns.
    if (!ended && reply) state_->replyHandlersByMessageID.emplace(identifier, reply);
  }
  if (ended) {
    if (reply) reply(std::nullopt);
    return identifier;
  }
  if (!state_->writeFrame(kQNCatalogMessageTypeMessage, identifier, payload)) {
    // If the stream ended meanwhile, endStream has already taken and answered the callback; taking
    // it from the table here keeps it from being called twice.
    if (ReplyHandler orphan = state_->takeReplyHandler(identifier)) orphan(std::nullopt);
  }
  return identifier;
}

std::uint64_t QNCatalogMessageHandler::sendSerializedMessage(const platform::Value& object,
                                                             SerializedReplyHandler reply) {
  auto payload = serializedPayload(object);
  if (!payload) {
    if (reply) reply(std::nullopt);
    return 0;
  }
  return sendMessage(*payload,
                     [reply = std::move(reply)](const std::optional<platform::Data>& bytes) {
                       if (!reply) return;
                       // Nothing is passed on both when no reply came and when its payload does
                       // not decode; the caller cannot tell the two apart.
                       reply(bytes ? deserializedPayload(*bytes) : std::nullopt);
                     });
}

bool QNCatalogMessageHandler::sendReply(const platform::Data& payload, std::uint64_t messageID) {
  if (payload.size() > kQNCatalogMessageMaxPayloadLength) return false;
  // The end of the stream is not checked: it concerns reading, and a reply can still be written
  // while there is a send handle.
  return state_->writeFrame(kQNCatalogMessageTypeReply, messageID, payload);
}

bool QNCatalogMessageHandler::sendSerializedReply(const platform::Value& object,
                                                  std::uint64_t messageID) {
  auto payload = serializedPayload(object);
  return payload && sendReply(*payload, messageID);
}

void QNCatalogMessageHandler::receiveMessage(const platform::Data& payload,
                                             std::uint64_t messageID) {
  {
    std::lock_guard lock(state_->mutex);
    // A message that arrives while no callback is set is dropped, not kept for a later one.
    if (!state_->messageHandler) return;
  }
  std::weak_ptr<QNCatalogMessageHandler> weak = state_->owner;
  // The operation holds a weak reference, so waiting messages do not keep the handler alive; once
  // it is gone they do nothing.
  state_->queue.addOperationWithBlock([weak, payload, messageID] {
    auto self = weak.lock();
    if (!self) return;
    ReceiveMessageHandler handler;
    {
      std::lock_guard lock(self->state_->mutex);
      // The callback is fetched when the message's turn comes, so one replaced in the meantime
      // also applies to messages already queued. It is copied so that it runs without the lock.
      handler = self->state_->messageHandler;
    }
    if (handler) handler(*self, messageID, payload);
  });
}

void QNCatalogMessageHandler::stopReading() { state_->endStream(false); }

bool QNCatalogMessageHandler::hasStreamEnded() const {
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

platform::OperationQueue& QNCatalogMessageHandler::messageHandlingQueue() { return state_->queue; }

std::optional<platform::Data> QNCatalogMessageHandler::serializedPayload(
    const platform::Value& object) {
  platform::Error error;
  auto data =
      platform::KeyedArchiver::archivedData(platform::archivableServiceValue(object), &error);
  if (!data) platform::log("QNCatalogMessageHandler: cannot archive: " + error.description());
  return data;
}

std::optional<platform::Value> QNCatalogMessageHandler::deserializedPayload(
    const platform::Data& payload) {
  // An empty payload is a valid nil object, which differs from the empty result for one that does
  // not decode.
  if (payload.empty()) return platform::Value();
  platform::Error error;
  auto object =
      platform::KeyedUnarchiver::unarchivedObject(payload, allowedPayloadClasses(), &error);
  if (!object) return std::nullopt;
  return platform::unarchivedServiceValue(*object);
}
