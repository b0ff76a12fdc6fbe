// The thread that carries out every HTTP exchange of the process, on libcurl's
// multi interface: one epoll loop over the sockets and timers of several curl
// multi handles, one per group of streams that may share a persistent
// connection (each multi keeps at most one idle connection), plus one for
// exchanges that never reuse a connection.
//
// Streams hand it transfers to start, resume and cancel. One thread at a time
// drives the multi handles: a stream's thread does so itself, at once, when
// the transport thread is not busy with them (a small request then goes out
// without waking another thread); otherwise the command is queued and the
// transport thread, woken through an eventfd, carries it out in order. The
// transport thread waits in epoll for the answers. What arrived goes into the
// transfer under the transfer's lock, and each stream whose transfer changed
// is signalled once at the end of the turn, however many callbacks curl made.
// It never calls into a stream or a run loop otherwise, and no thread waits
// for the one driving.
//
// Lock order: the drive lock, then the command lock or a transfer's lock,
// then a run-loop source's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/net/HTTPMessage.h"

namespace platform {

template <typename>
class NoDestructor;

class RunLoop;
class RunLoopSource;

struct HTTPTransferOptions {
  HTTPMessage request;
  // Transfers of one group share a persistent connection; "" with
  // `persistent` false: a connection of its own.
  std::string connectionGroup;
  bool persistent = false;
  bool followRedirects = false;
  bool tlsVersion1Minimum = false;
};

// One exchange, shared by its stream and the transport thread.
struct HTTPTransfer {
  // Its storage is used again by a later exchange: it is larger than what
  // the C library keeps at hand, and would cost more than a small exchange.
  // The options are moved in once: their message is the larger part of a
  // small exchange's set-up.
  static std::shared_ptr<HTTPTransfer> create(HTTPTransferOptions&& options);
  explicit HTTPTransfer(HTTPTransferOptions&& transferOptions)
      : options(std::move(transferOptions)) {}

  const HTTPTransferOptions options;
  // The run loop its stream was scheduled on when it opened; none: unscheduled.
  const RunLoop* loop = nullptr;

  std::mutex mutex;
  // Guarded by `mutex`.
  std::shared_ptr<RunLoopSource> source;  // signalled on every change
  bool opened = false;
  bool done = false;
  bool bytesPending = false;  // body bytes or the final header not yet reported
  bool paused = false;
  std::shared_ptr<Error> error;
  // Complete and no longer changed: handed out without a copy.
  std::shared_ptr<const HTTPMessage> finalHeader;
  std::vector<std::uint8_t> buffer;
  std::size_t readOffset = 0;

  std::size_t bufferedLocked() const { return buffer.size() - readOffset; }
  void signalLocked();

  // Under the transport's drive lock.
  void* easy = nullptr;
  void* headerList = nullptr;  // goes with the handle when it is kept
  std::string headerLines;     // the list's lines, each ended by '\0'
  std::string handleURL;       // the URL the handle was given
  void* group = nullptr;
  // Built in place: the final block becomes `finalHeader` without a copy.
  std::shared_ptr<HTTPMessage> currentHeader;   // the block being received
  std::shared_ptr<HTTPMessage> previousHeader;  // the last complete block
  std::size_t headerBytes = 0;
  bool headerTooLarge = false;
  bool headerMalformed = false;  // a status or blank line libcurl reads otherwise
  char errorText[256] = {};      // curl's detail of a failure
  bool changeQueued = false;     // to be signalled at the end of the turn
  // What the handle was set up for besides this exchange's URL, fields and
  // body; a spare handle set up alike is used again without a reset.
  std::string handleSetup;
  bool completed = false;   // curl reported the exchange done
  bool everPaused = false;  // the handle then carries pause state: reset it
};

class HTTPTransport {
 public:
  static HTTPTransport& shared();

  // From any thread; carried out on the transport thread.
  void start(std::shared_ptr<HTTPTransfer> transfer);
  void cancel(std::shared_ptr<HTTPTransfer> transfer);
  void resume(std::shared_ptr<HTTPTransfer> transfer);
  // The loop's thread, while the loop is idle, waits on the transport's
  // sockets itself and handles what arrives there (see RunLoopWaiter).
  void waitInRunLoop(RunLoop& loop);

  // ---- Testing.
  // Certificates of the authorities that https peers must chain to, in place of
  // the system's (a PEM file); nothing restores the system's.
  static void setTrustedCertificateAuthorityFileForTesting(std::optional<std::string> path);
  // Exchanges started and not yet ended.
  static std::size_t activeTransferCountForTesting();
  // Storage blocks of ended exchanges kept for the next ones.
  static std::size_t keptTransferBlockCountForTesting();
  // Closes every idle persistent connection (a test server that stops then
  // need not wait for them); returns once done.
  static void closeIdleConnectionsForTesting();

 private:
  template <typename>
  friend class NoDestructor;
  HTTPTransport();
  struct Impl;
  class LoopWaiter;
  Impl* impl_;  // lives as long as the process
};

}  // namespace platform
