#include "QNKit/Catalog/QNCatalogJob.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>

#include "QNKit/Catalog/QNCatalogFailureWords.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/NSCategories/QNStringTools.h"
#include "QNKit/network/QNWebRequest.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/Format.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/Log.h"
#include "platform/core/StringSearch.h"
#include "platform/net/HTTPStreamErrors.h"
#include "platform/runtime/BackgroundActivity.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"
#include "platform/runtime/Timer.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/PrivateFolders.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/UserDefaults.h"

using platform::Data;
using platform::Error;
using platform::FileManager;
using platform::URL;
using platform::Value;
using Lock = std::lock_guard<std::recursive_mutex>;
namespace fs = std::filesystem;

namespace {

constexpr char kJobSideCarExtension[] = "FileInfo.plist";
constexpr char kJobResumeIdentifierKey[] = "resumeUniqueIdentifier";
constexpr char kJobResumeTotalKey[] = "resumeTotalFileSize";
// A request that could not even start: the job does not wait for it.
constexpr std::int64_t kJobRequestNotStarted = -1;
// The answer to a range the server cannot satisfy.
constexpr int kHTTPStatusRangeNotSatisfiable = 416;

std::optional<std::int64_t> fileSize(const URL& file) {
  // Read afresh from the path: no cached attribute.
  std::optional<platform::FileAttributes> attributes =
      FileManager::attributesOfItemAtPath(file.path(), nullptr, true);
  if (!attributes) return std::nullopt;
  return static_cast<std::int64_t>(attributes->size);
}

void removeQuietly(const URL& file) { FileManager::removeItemAtPath(file.path(), nullptr); }

std::atomic<double> gTransferDeadline{QNCatalogJob::kDefaultTransferDeadline};
constexpr char kTransferDeadlineKey[] = "QNCatalogTransferDeadline";

// One transfer's state, shared by the request handler and the job's work on
// the job's thread.
struct JobTransfer {
  int fd = -1;                       // the file being written, or -1
  std::optional<std::string> range;  // "bytes=first-last" when resuming
  std::int64_t sideCarTotal = 0;     // the resumed file's full length
  std::int64_t fileSize = 0;         // what the file holds so far
  // The file may not grow past this: the side-car's total while resuming,
  // else the item's declared size.
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> declaredSize;  // the item's, for a restarted file
  bool rejected = false;                     // not a success: nothing is kept
  bool restartFromZero = false;              // 416 to the range asked for
  bool deadlinePassed = false;
  bool headersReceived = false;
  // Ends a turn of the job's wait (the request finished, or a cancel came):
  // a source, not a stop, so nothing of it outlives the wait.
  std::shared_ptr<platform::RunLoopSource> wake;
  // The job's error was set here already (a write failed, the body was too
  // large): it says what happened.
  bool failureSaid = false;
  double lastStoredProgress = 0;
  double lastStoredAt = 0;
  // Awake time the transfer began, and the body bytes received since, sampled
  // once a stall check: (time, bytes), the oldest no later than one stall
  // interval ago.
  double startedAt = 0;
  std::int64_t bytesReceived = 0;
  std::deque<std::pair<double, std::int64_t>> samples;

  // What the file may still take (below 0 when it is past its limit
  // already); nothing without a limit.
  std::optional<std::int64_t> room() const {
    if (!limit) return std::nullopt;
    return *limit - fileSize;
  }

  void begin(double now) {
    startedAt = now;
    samples.assign({{now, 0}});
  }
  void sample(double now) {
    samples.emplace_back(now, bytesReceived);
    while (samples.size() > 1 && samples[1].first <= now - QNCatalogJob::kStallInterval) {
      samples.pop_front();
    }
  }
  // Less than the floor's worth of bytes over the last stall interval: a
  // silent server, or one that drips its bytes.
  bool slow(double now) const {
    if (now - startedAt < QNCatalogJob::kStallInterval) return false;
    std::int64_t before = 0;
    for (const auto& [at, bytes] : samples) {
      if (at > now - QNCatalogJob::kStallInterval) break;
      before = bytes;
    }
    return static_cast<double>(bytesReceived - before) <
           QNCatalogJob::kStallRateFloor * QNCatalogJob::kStallInterval;
  }
};

// Bytes arrived: the transfer is no longer stalled once its pace is back
// above the floor.
void bytesArrived(QNCatalogJob& job, JobTransfer& state, std::int64_t received) {
  state.bytesReceived = std::max(state.bytesReceived, received);
  if (job.stalled() && !state.slow(platform::Clock::awakeTime())) job.setStalled(false);
}

// What a failed transfer's words call the server and what it sent; each a
// text of the string table, a %@ in it the server's host and port.
struct FailureWording {
  const char* server;      // "The <server> at <host:port> answered with status 404."
  const char* incomplete;  // the body ended early
  const char* deadline;    // the overall deadline passed
  const char* tooLarge;    // a body kept in memory grew past its limit
};

FailureWording wordingFor(QNCatalogJob::FailureWords words) {
  if (words == QNCatalogJob::FailureWords::List) {
    return {"update server", "The update server at %@ ended the list before it was complete.",
            "Fetching the update list from %@ took longer than allowed.",
            "The update list is larger than allowed."};
  }
  return {"download server", "The download server at %@ ended the download before it was complete.",
          "The download from %@ took longer than allowed.",
          "The download is larger than expected."};
}

bool isError(const std::optional<Error>& error, std::string_view domain, std::int64_t code) {
  return error && error->domain() == domain && error->code() == code;
}

// The server as its URL names it: the host, with the port when one is given.
std::string serverName(const URL& url) {
  std::string host = url.host().value_or(std::string());
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  if (host.empty() || !url.port()) return host;
  return host + ":" + std::to_string(*url.port());
}

// Why a transfer that got no answer failed, as a format whose first %@ is
// the server's kind and the second its name.
const char* noAnswerFormat(const std::optional<Error>& error) {
  if (!error || error->domain() != platform::kHTTPStreamErrorDomain) {
    return "The %@ at %@ cannot be reached.";
  }
  switch (error->code()) {
    case platform::kHTTPStreamErrorCannotConnectToHost: {
      const std::shared_ptr<Error> beneath = error->underlyingError();
      if (beneath && beneath->domain() == platform::kPOSIXErrorDomain &&
          beneath->code() == ECONNREFUSED) {
        return "The %@ at %@ refused the connection.";
      }
      return "The %@ at %@ cannot be reached.";
    }
    case platform::kHTTPStreamErrorNetworkConnectionLost:
      return "The %@ at %@ closed the connection without answering.";
    case platform::kHTTPStreamErrorBadServerResponse:
      return "The %@ at %@ sent an answer that is not HTTP.";
    case platform::kHTTPStreamErrorSecureConnectionFailed:
      return "The %@ at %@ could not make a secure connection.";
    default:
      return "The %@ at %@ cannot be reached.";
  }
}

// The words for a transfer that failed, from how it ended; nothing when the
// job's error already says it.
std::optional<Error> transferFailure(const JobTransfer& state, const QNWebRequest& request,
                                     const URL& url, const std::optional<Error>& error,
                                     QNCatalogJob::FailureWords words) {
  const FailureWording wording = wordingFor(words);
  // Every failure names the server by its host and port.
  const std::string where = serverName(url);
  if (state.deadlinePassed) {
    return QNCatalogErrorWithDescription(
        kQNCatalogErrorDownloadDeadline,
        platform::format(QNCatalogLocalizedString(wording.deadline), where));
  }
  if (state.failureSaid) return std::nullopt;
  // The request's own error stays beneath, for the log.
  const auto said = [&](QNCatalogErrorCode code, const std::string& text) {
    Value info = Value::dictionary({{std::string(platform::kLocalizedDescriptionKey), text}});
    if (error) {
      info.set(std::string(platform::kUnderlyingErrorKey),
               Value(Error::create(error->domain(), error->code(), error->userInfo())));
    }
    return Error(kQNCatalogErrorDomain, code, std::move(info));
  };
  const std::string server = QNCatalogLocalizedString(wording.server);
  const int status = request.responseStatusCode();
  if (state.headersReceived && (status < 200 || status > 299)) {
    return said(kQNCatalogErrorServerStatus,
                platform::format(QNCatalogLocalizedString("The %@ at %@ answered with status %d."),
                                 server, where, status));
  }
  if (isError(error, kQNWebRequestErrorDomain, kQNWebRequestErrorTimedOut)) {
    return said(kQNCatalogErrorServerSilent,
                platform::format(QNCatalogLocalizedString(state.headersReceived
                                                              ? "The %@ at %@ stopped sending."
                                                              : "The %@ at %@ did not answer."),
                                 server, where));
  }
  if (isError(error, platform::kHTTPStreamErrorDomain,
              platform::kHTTPStreamErrorServerCertificateUntrusted)) {
    return said(kQNCatalogErrorServerUntrusted,
                platform::format(
                    QNCatalogLocalizedString("The certificate of the %@ at %@ is not trusted."),
                    server, where));
  }
  if (isError(error, kQNWebRequestErrorDomain, kQNWebRequestErrorResponseBodyTooLarge)) {
    return said(kQNCatalogErrorDownloadTooLarge, QNCatalogLocalizedString(wording.tooLarge));
  }
  if (!state.headersReceived) {
    return said(kQNCatalogErrorServerUnreachable,
                platform::format(QNCatalogLocalizedString(noAnswerFormat(error)), server, where));
  }
  return said(kQNCatalogErrorDownloadIncomplete,
              platform::format(QNCatalogLocalizedString(wording.incomplete), where));
}

// What a file of the download could not take, in words that name its
// folder when the disk is full; the file system's error otherwise.
Error saveFailure(const Error& error, const fs::path& file) {
  if (!QNCatalogErrorIsFullDisk(error)) return error;
  return QNCatalogErrorSaying(
      error, QNCatalogFullDiskText(QNCatalogLocalizedString("The download could not be saved"),
                                   file.parent_path()));
}

// Ends a transfer that would grow the file past its limit: the job fails and
// nothing it holds is kept as a success.
void rejectTooLarge(QNCatalogJob& job, JobTransfer& state, QNWebRequest& request) {
  job.setError(QNCatalogErrorWithDescription(
      kQNCatalogErrorDownloadTooLarge,
      QNCatalogLocalizedString(wordingFor(QNCatalogJob::FailureWords::Download).tooLarge)));
  state.rejected = true;
  state.failureSaid = true;
  request.cancel();
}

bool writeAll(int fd, const Data& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

const std::shared_ptr<platform::Class>& QNCatalogJob::runtimeClass() {
  using J = QNCatalogJob;
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<J>("QNCatalogJob", platform::Class::root())
          .property("progress", "Td,N", &J::progress, nullptr, false)
          .property("progressIndeterminate", "TB,N", &J::progressIndeterminate, nullptr, false)
          .property("progressWeight", "Td,N", &J::progressWeight, nullptr, false)
          .property("stalled", "TB,N", &J::stalled, nullptr, false)
          .property("error", "T@\"NSError\",&",
                    [](const J& j) {
                      std::optional<Error> error = j.error();
                      return error ? Value(Error::create(error->domain(), error->code(),
                                                         error->userInfo()))
                                   : Value();
                    })
          .property("isCancelled", "TB,N,R", [](const J& j) { return j.isCancelled(); })
          .commit();
  return cls;
}

std::shared_ptr<QNCatalogJob> QNCatalogJob::job() {
  runtimeClass();
  return std::make_shared<QNCatalogJob>();
}

QNCatalogJob::QNCatalogJob() : platform::Operation(Private{}, [this] { main(); }) {}

QNCatalogJob::~QNCatalogJob() {
  if (downloadedFileIsTemporary_ && downloadedFileURL_) removeQuietly(*downloadedFileURL_);
}

// ---- Callbacks

void QNCatalogJob::addBlock(Block block, std::uint64_t mask) {
  for (std::uint32_t bit = 0; bit < 32; ++bit) {
    const std::uint32_t event = std::uint32_t{1} << bit;
    if (mask & event) blocksByEvent_[event].push_back(block);
  }
  if ((mask & kQNCatalogJobEventFinalize) && !hasOperationCompletion_) {
    hasOperationCompletion_ = true;
    std::weak_ptr<platform::Object> weak = weak_from_this();
    platform::Operation::setCompletionBlock([weak] {
      if (auto self = std::static_pointer_cast<QNCatalogJob>(weak.lock())) self->finalize();
    });
  }
}

void QNCatalogJob::performBlocksForEvent(std::uint32_t event) {
  if (event == kQNCatalogJobEventFinalize) {
    finalize();
    return;
  }
  runBlocksForEvent(event);
}

void QNCatalogJob::finalize() {
  if (claimFinalize()) {
    runClaimedFinalize();
    return;
  }
  std::unique_lock lock(finalizeMutex_);
  if (finalizeState_ != FinalizeState::Running || finalizingThread_ == std::this_thread::get_id()) {
    return;
  }
  platform::BackgroundActivity::BlockedWaiter blocked;
  finalizeWaiters_.push_back(&blocked);
  blocked.block();
  finalizeDone_.wait(lock, [&] { return finalizeState_ == FinalizeState::Done; });
}

bool QNCatalogJob::claimFinalize() {
  std::lock_guard lock(finalizeMutex_);
  if (finalizeState_ != FinalizeState::Pending) return false;
  finalizeState_ = FinalizeState::Running;
  finalizingThread_ = std::this_thread::get_id();
  return true;
}

void QNCatalogJob::runClaimedFinalize() {
  runBlocksForEvent(kQNCatalogJobEventFinalize);
  std::lock_guard lock(finalizeMutex_);
  finalizeState_ = FinalizeState::Done;
  for (platform::BackgroundActivity::BlockedWaiter* waiter : finalizeWaiters_) waiter->credit();
  finalizeWaiters_.clear();
  finalizeDone_.notify_all();
}

void QNCatalogJob::runBlocksForEvent(std::uint32_t event) {
  const auto found = blocksByEvent_.find(event);
  if (found == blocksByEvent_.end()) return;
  // Keep the job alive while its callbacks run (a finalize may drop the last holder).
  const std::shared_ptr<platform::Object> keep = shared_from_this();
  for (const Block& block : found->second) block(*this, event);
}

void QNCatalogJob::setCompletionBlock(std::function<void()> block) {
  if (!block) return;
  addBlock([block = std::move(block)](QNCatalogJob&, std::uint32_t) { block(); },
           kQNCatalogJobEventFinalize);
}

void QNCatalogJob::cancel() {
  bool finalizeHere = false;
  std::shared_ptr<platform::RunLoopSource> wake;
  {
    platform::KeyValueChangeScope scope(*this, "isCancelled");
    // Told apart under the lock the work marks itself started under, and
    // before the cancel makes the job ready.
    Lock lock(monitor());
    if (!isExecuting() && !started_) {
      platform::log("Not yet executing..");
      // Claimed before the cancel makes the job ready, so it runs here: a
      // worker that takes the job up at once waits for it.
      finalizeHere = claimFinalize();
    } else {
      wake = transferWake_;
    }
    platform::Operation::cancel();
  }
  if (finalizeHere) {
    runClaimedFinalize();
  } else if (wake) {
    // The transfer's wait ends and cancels its request on its own thread. A
    // wake that comes after the wait is a no-op: the transfer let go of it.
    wake->signal();
  }
}

// ---- The work

void QNCatalogJob::main() {
  bool cancelledFirst;
  {
    Lock lock(monitor());
    // A job cancelled before its work began does none: a worker may take it
    // up between the cancel's look at it and the cancel itself, which then
    // finalizes it, and no event may follow the finalize (a started block's
    // hold on the job would stay).
    cancelledFirst = isCancelled();
    if (!cancelledFirst) started_ = true;
  }
  if (!cancelledFirst) work();
  finalize();
  Lock lock(monitor());
  downloadWebRequest_.reset();
}

void QNCatalogJob::work() {
  performBlocksForEvent(kQNCatalogJobEventStarted);
  if (downloadURL()) {
    std::optional<std::string> range;
    bool transferNeeded = true;
    if (downloadToFile()) {
      if (!prepareFileTransfer(&range)) {
        if (error()) return;     // the file could not be prepared: no events 4 and 8
        transferNeeded = false;  // complete already
      }
    }
    if (transferNeeded && transferWithRestart(std::move(range)))
      performBlocksForEvent(kQNCatalogJobEventDownloaded);
  }
  performBlocksForEvent(kQNCatalogJobEventInstall);
}

bool QNCatalogJob::prepareFileTransfer(std::optional<std::string>* range) {
  const std::optional<URL> url = downloadURL();
  if (!downloadedFileURL()) {
    const std::string name = fs::path(url->path()).filename().string();
    const fs::path folder = FileManager::temporaryDirectory() / QNStringTools::uuid();
    setDownloadedFileURL(
        URL::fileURLWithPath((folder / (name.empty() ? "download" : name)).string()));
    Lock lock(monitor());
    downloadedFileIsTemporary_ = true;
  }
  const URL file = *downloadedFileURL();
  const std::optional<std::string> identity = downloadResumeUniqueIdentifier();
  bool afresh = true;
  if (FileManager::fileExistsAtPath(file.path()) && identity && !downloadForceNewDownload()) {
    std::optional<std::string> storedIdentity;
    std::optional<std::int64_t> total;
    const std::optional<std::int64_t> size = fileSize(file);
    if (!loadResumeInfoForFile(file, &storedIdentity, nullptr, &total, nullptr)) {
      removeQuietly(file);
    } else if (!storedIdentity || !total || storedIdentity != identity || !size || *size > *total) {
      // A file longer than its side-car says cannot be resumed either.
      removeQuietly(resumeInfoFileURLForFile(file));
      removeQuietly(file);
    } else {
      *range = platform::format("bytes=%lu-%lu", static_cast<unsigned long>(*size),
                                static_cast<unsigned long>(*total - 1));
      afresh = false;
      if (*size == *total) {
        performBlocksForEvent(kQNCatalogJobEventAlreadyComplete);
        if (downloadForceNewDownload()) {
          removeQuietly(resumeInfoFileURLForFile(file));
          removeQuietly(file);
          range->reset();
          afresh = true;
        } else {
          setProgress(1);
          setProgressIndeterminate(false);
          setProgressWeight(1);
          performBlocksForEvent(kQNCatalogJobEventDownloaded);
          return false;
        }
      }
    }
  }
  return openTransferFile(afresh);
}

bool QNCatalogJob::openTransferFile(bool afresh) {
  Error error;
  const fs::path path = downloadedFileURL()->path();
  if (afresh) {
    if (!platform::makePrivateFolders(path.parent_path(), &error) ||
        !FileManager::createFileAtPath(path, {}, &error)) {
      setError(saveFailure(error, path));
      return false;
    }
  }
  if (int code = FileManager::injectedFailure(platform::FileOperation::Open, path)) {
    setError(platform::posixFileError(code, path));
    return false;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || ::lseek(fd, 0, SEEK_END) < 0) {
    setError(saveFailure(platform::posixFileError(errno, path), path));
    if (fd >= 0) ::close(fd);
    return false;
  }
  // Kept open for the transfer; transfer() closes it.
  Lock lock(monitor());
  transferFd_ = fd;
  return true;
}

std::optional<std::int64_t> QNCatalogJob::declaredSize() const {
  const std::shared_ptr<QNCatalogItem> owner = item();
  if (!owner) return std::nullopt;
  const std::optional<std::int64_t> size = owner->size();
  if (!size || *size < 0) return std::nullopt;
  return size;
}

double QNCatalogJob::transferDeadline() { return gTransferDeadline.load(); }

void QNCatalogJob::setTransferDeadline(double seconds) {
  gTransferDeadline = seconds > 0 ? seconds : kDefaultTransferDeadline;
}

double QNCatalogJob::transferDeadlineForSize(std::optional<std::int64_t> declaredSize) {
  const platform::Value setting =
      platform::UserDefaults::standardUserDefaults()->objectForKey(kTransferDeadlineKey);
  if (setting.isNumber() && setting.doubleValue() > 0) return setting.doubleValue();
  if (const double fixed = transferDeadline(); fixed > 0) return fixed;
  const double bytes = declaredSize ? static_cast<double>(*declaredSize) : 0;
  return kTransferDeadlineBase + bytes / kSlowestTransferRate;
}

bool QNCatalogJob::transferWithRestart(std::optional<std::string> range) {
  const double deadline = platform::Clock::awakeTime() + transferDeadlineForSize(declaredSize());
  TransferOutcome outcome = transfer(range, deadline);
  if (outcome == TransferOutcome::RestartFromZero && !isCancelled()) {
    // The server cannot serve the rest of what we hold: whatever the partial
    // file is, it is not the start of this file. Once from zero, no more.
    const URL file = *downloadedFileURL();
    removeQuietly(resumeInfoFileURLForFile(file));
    removeQuietly(file);
    if (!openTransferFile(true)) return false;
    outcome = transfer(std::nullopt, deadline);
  }
  return outcome == TransferOutcome::Succeeded;
}

QNCatalogJob::TransferOutcome QNCatalogJob::transfer(const std::optional<std::string>& range,
                                                     double deadline) {
  auto state = std::make_shared<JobTransfer>();
  {
    Lock lock(monitor());
    state->fd = std::exchange(transferFd_, -1);
  }
  state->range = range;
  state->begin(platform::Clock::awakeTime());
  state->declaredSize = declaredSize();
  state->limit = state->declaredSize;
  if (range && downloadedFileURL()) {
    std::optional<std::int64_t> total;
    loadResumeInfoForFile(*downloadedFileURL(), nullptr, nullptr, &total, nullptr);
    state->sideCarTotal = total.value_or(0);
    // The range asked for ends at the side-car's total.
    if (total) state->limit = *total;
  }
  if (state->fd >= 0) {
    const off_t end = ::lseek(state->fd, 0, SEEK_CUR);
    state->fileSize = end > 0 ? static_cast<std::int64_t>(end) : 0;
  }
  const bool toFile = state->fd >= 0;
  std::weak_ptr<platform::Object> weak = weak_from_this();
  platform::RunLoop& loop = platform::RunLoop::current();
  state->wake = platform::RunLoopSource::create([] {});
  loop.addSource(state->wake, platform::kRunLoopDefaultMode);
  setProgressIndeterminate(true);
  const std::optional<Data> body = downloadURLPostBody();
  // Without keep-alive, unlike the other requests: a connection kept open
  // would stay scheduled on this worker thread's run loop, which nothing
  // serves once the job is done (the queue's threads move on or end), so the
  // idle socket and its events would be stranded there. A job makes one
  // request (two after a 416); reusing a connection would save little.
  std::shared_ptr<QNWebRequest> request = QNWebRequest::requestForURL(
      *downloadURL(), body ? "POST" : "GET", body, false, QNWebRequest::kDefaultTimeout,
      [weak, state, toFile](QNWebRequest& request, int event, const Value& object, int flags) {
        auto job = std::static_pointer_cast<QNCatalogJob>(weak.lock());
        if (!job) return;
        switch (event) {
          case kQNWebRequestEventWillStart:
            if (state->range)
              request.setRequestHeaders(Value::dictionary({{"Range", *state->range}}));
            break;
          case kQNWebRequestEventError:
            if (auto error = object.asObject<Error>()) job->setError(*error);
            break;
          case kQNWebRequestEventHeaders: {
            state->headersReceived = true;
            // An error page is the server's answer, not the file.
            const int status = request.responseStatusCode();
            if (status < 200 || status > 299) {
              state->rejected = true;
              state->restartFromZero =
                  status == kHTTPStatusRangeNotSatisfiable && state->range.has_value() && toFile;
              break;
            }
            const bool matched = request.responseRangeMatchesRequestRange();
            if (state->range && !matched && state->fd >= 0) {
              // The server sends the whole file.
              ::ftruncate(state->fd, 0);
              ::lseek(state->fd, 0, SEEK_SET);
              state->sideCarTotal = 0;
              state->fileSize = 0;
              state->limit = state->declaredSize;
            }
            const std::int64_t length = request.responseBodyTotalLength();
            if (const std::optional<std::int64_t> room = state->room();
                toFile && room && length > *room) {
              // Announced larger than it may be: not worth a byte.
              rejectTooLarge(*job, *state, request);
              break;
            }
            if (length >= 0) {
              job->setProgressIndeterminate(false);
              job->setProgress(0);
              job->setProgressWeight(static_cast<double>(length));
              const std::optional<std::string> identity = job->downloadResumeUniqueIdentifier();
              const std::optional<URL> file = job->downloadedFileURL();
              if (identity && file && toFile && !matched) {
                saveResumeInfoForFile(*file, *identity, length);
              }
            }
            break;
          }
          case kQNWebRequestEventData: {
            bytesArrived(*job, *state, request.responseBodyReceivedBytes());
            if (state->rejected) break;
            const std::int64_t length = request.responseBodyTotalLength();
            if (length > 0) {
              const std::int64_t received = request.responseBodyReceivedBytes();
              const bool resumed = state->sideCarTotal > 0 &&
                                   request.responseBodyRange().location != platform::kNotFound;
              const double fraction =
                  resumed ? static_cast<double>(state->sideCarTotal - length + received) /
                                static_cast<double>(state->sideCarTotal)
                          : static_cast<double>(received) / static_cast<double>(length);
              const double now = platform::Clock::awakeTime();
              if (fraction == 1 || fraction > state->lastStoredProgress + kProgressStep ||
                  now - state->lastStoredAt > kProgressInterval) {
                job->setProgress(fraction);
                state->lastStoredProgress = fraction;
                state->lastStoredAt = now;
              }
            }
            if (toFile && state->fd >= 0) {
              if (std::optional<Data> bytes = request.getAvailableResponseBodyData()) {
                const std::optional<std::int64_t> room = state->room();
                const bool tooLarge = room && static_cast<std::int64_t>(bytes->size()) > *room;
                // Up to the end of what was asked for; the rest is dropped.
                if (tooLarge)
                  bytes->resize(static_cast<std::size_t>(std::max<std::int64_t>(0, *room)));
                if (!writeAll(state->fd, *bytes)) {
                  const fs::path path = job->downloadedFileURL()->path();
                  job->setError(
                      saveFailure(platform::posixFileError(errno ? errno : EIO, path), path));
                  state->failureSaid = true;
                  request.cancel();
                  break;
                }
                state->fileSize += static_cast<std::int64_t>(bytes->size());
                if (tooLarge) rejectTooLarge(*job, *state, request);
              }
            }
            break;
          }
          case kQNWebRequestEventFinished:
            (void)flags;
            // The job's wait ends here also when a timer (the request's
            // timeout) finished the request: timers do not end a run.
            state->wake->signal();
            if (state->restartFromZero) break;  // not an error: the job starts again
            if (std::shared_ptr<Error> last = request.lastError()) {
              if (!job->error()) job->setError(*last);
            } else if (!toFile && request.wasSuccessful()) {
              if (std::optional<Data> data = request.responseBodyData())
                job->setDownloadedData(data);
            }
            break;
          default:
            break;
        }
      });
  if (request && request->startRequestInRunLoopMode(platform::kRunLoopCommonModes)) {
    request->setAutoRetainUntilRequestCompletion(true);
  } else {
    request.reset();
  }
  bool cancelled;
  {
    Lock lock(monitor());
    downloadWebRequest_ = request;
    if (request) transferWake_ = state->wake;
    cancelled = isCancelled();
  }
  TransferOutcome outcome = TransferOutcome::Failed;
  if (!request) {
    if (!error()) {
      setError(Error(std::string(kQNWebRequestErrorDomain), kJobRequestNotStarted,
                     Value::dictionary({{std::string(platform::kLocalizedDescriptionKey),
                                         "The request could not be started"}})));
    }
  } else {
    // A cancellation that came before the request existed is carried out now.
    if (cancelled) request->cancel();
    // The overall deadline: the idle timeout alone lets a server that drips
    // its bytes hold the job for ever.
    const std::weak_ptr<QNWebRequest> weakRequest = request;
    const std::shared_ptr<platform::Timer> deadlineTimer =
        platform::Timer::create(std::max(0.0, deadline - platform::Clock::awakeTime()), false,
                                [weakRequest, state](const std::shared_ptr<platform::Timer>&) {
                                  const std::shared_ptr<QNWebRequest> running = weakRequest.lock();
                                  if (!running || running->isCompleted()) return;
                                  state->deadlinePassed = true;
                                  running->cancel();
                                });
    loop.addTimer(deadlineTimer, platform::kRunLoopDefaultMode);
    // Progress moves only when bytes arrive: silence, and a pace too slow to
    // matter, are told apart here.
    const std::shared_ptr<platform::Timer> stallTimer = platform::Timer::create(
        kStallCheckInterval, true, [this, state](const std::shared_ptr<platform::Timer>&) {
          const double now = platform::Clock::awakeTime();
          state->sample(now);
          if (!stalled() && state->slow(now)) setStalled(true);
        });
    loop.addTimer(stallTimer, platform::kRunLoopDefaultMode);
    while (!request->isCompleted()) {
      // While the loop sleeps on the server, this thread does no work the
      // clock's stepping must wait for (the loop stops counting it then).
      const bool ran =
          loop.runModeBeforeDate(platform::kRunLoopDefaultMode, platform::Clock::now() + 1e9);
      if (!ran) break;  // nothing left to wait for
      if (isCancelled()) request->cancel();
    }
    {
      Lock lock(monitor());
      transferWake_.reset();
    }
    deadlineTimer->invalidate();
    stallTimer->invalidate();
    if (stalled()) setStalled(false);
    // Whatever the request left queued on this loop runs while this thread
    // owns it: left queued, it would count as outstanding work until the next
    // job happens to run on this worker.
    while (loop.runPendingWork(platform::kRunLoopDefaultMode)) {
    }
    if (state->restartFromZero) {
      outcome = TransferOutcome::RestartFromZero;
    } else if (request->isCompleted() && request->wasSuccessful() && !state->rejected &&
               !state->deadlinePassed) {
      outcome = TransferOutcome::Succeeded;
    } else if (state->deadlinePassed || (failureWords() && !isCancelled())) {
      // A file or a list says why it failed in words a person can act on; a
      // description keeps the request's own error for its caller.
      const FailureWords words = failureWords().value_or(FailureWords::Download);
      if (std::optional<Error> failure =
              transferFailure(*state, *request, *downloadURL(), error(), words)) {
        setError(std::move(failure));
      }
      if (toFile) {
        platform::log(platform::format("Download of %@ failed: %@", downloadURL()->absoluteString(),
                                       error() ? error()->localizedDescription() : std::string()));
      }
    }
  }
  // A wake that comes later finds the source gone: no signal stays counted.
  state->wake->invalidate();
  if (state->fd >= 0) ::close(state->fd);
  return outcome;
}

// ---- Side-cars

URL QNCatalogJob::resumeInfoFileURLForFile(const URL& file) {
  return URL::fileURLWithPath(file.path() + "." + kJobSideCarExtension);
}

bool QNCatalogJob::loadResumeInfoForFile(const URL& file, std::optional<std::string>* identifier,
                                         std::optional<std::int64_t>* downloaded,
                                         std::optional<std::int64_t>* total, bool* completed) {
  if (identifier) identifier->reset();
  if (downloaded) downloaded->reset();
  if (total) total->reset();
  if (completed) *completed = false;
  const std::optional<Value> info =
      platform::PropertyList::readFile(resumeInfoFileURLForFile(file).path(), nullptr);
  if (!info || !info->isDictionary()) return false;
  const Value storedIdentifier = (*info)[kJobResumeIdentifierKey];
  const Value storedTotal = (*info)[kJobResumeTotalKey];
  const std::optional<std::int64_t> size = fileSize(file);
  if (identifier && storedIdentifier.isString()) *identifier = storedIdentifier.asString();
  if (total && storedTotal.isInteger()) *total = storedTotal.integerValue();
  if (downloaded) *downloaded = size;
  if (completed)
    *completed = storedTotal.isInteger() && size && *size == storedTotal.integerValue();
  return true;
}

bool QNCatalogJob::saveResumeInfoForFile(const URL& file, const std::string& identifier,
                                         std::int64_t total) {
  return platform::PropertyList::writeFile(
      Value::dictionary({{kJobResumeIdentifierKey, identifier}, {kJobResumeTotalKey, total}}),
      resumeInfoFileURLForFile(file).path(), platform::PropertyListFormat::Xml, nullptr);
}

// ---- Fields

#define QN_CATALOG_JOB_FIELD(Type, getter, setter, member) \
  Type QNCatalogJob::getter() const {                      \
    Lock lock(monitor());                                  \
    return member;                                         \
  }                                                        \
  void QNCatalogJob::setter(Type value) {                  \
    Lock lock(monitor());                                  \
    member = std::move(value);                             \
  }

#define QN_CATALOG_JOB_OBSERVED_FIELD(Type, getter, setter, member, key) \
  Type QNCatalogJob::getter() const {                                    \
    Lock lock(monitor());                                                \
    return member;                                                       \
  }                                                                      \
  void QNCatalogJob::setter(Type value) {                                \
    platform::KeyValueChangeScope scope(*this, key);                     \
    Lock lock(monitor());                                                \
    member = std::move(value);                                           \
  }

QN_CATALOG_JOB_FIELD(std::shared_ptr<QNCatalogItem>, item, setItem, item_)
QN_CATALOG_JOB_FIELD(std::optional<URL>, downloadURL, setDownloadURL, downloadURL_)
QN_CATALOG_JOB_FIELD(std::optional<Data>, downloadURLPostBody, setDownloadURLPostBody,
                     downloadURLPostBody_)
QN_CATALOG_JOB_FIELD(bool, downloadToFile, setDownloadToFile, downloadToFile_)
QN_CATALOG_JOB_FIELD(std::optional<std::string>, downloadResumeUniqueIdentifier,
                     setDownloadResumeUniqueIdentifier, downloadResumeUniqueIdentifier_)
QN_CATALOG_JOB_FIELD(std::optional<URL>, downloadedFileURL, setDownloadedFileURL,
                     downloadedFileURL_)
QN_CATALOG_JOB_FIELD(std::optional<Data>, downloadedData, setDownloadedData, downloadedData_)
QN_CATALOG_JOB_FIELD(bool, downloadForceNewDownload, setDownloadForceNewDownload,
                     downloadForceNewDownload_)
QN_CATALOG_JOB_FIELD(std::shared_ptr<QNCatalogItemInstaller>, installer, setInstaller, installer_)
QN_CATALOG_JOB_FIELD(Value, resultDict, setResultDict, resultDict_)
QN_CATALOG_JOB_OBSERVED_FIELD(double, progress, setProgress, progress_, "progress")
QN_CATALOG_JOB_OBSERVED_FIELD(bool, progressIndeterminate, setProgressIndeterminate,
                              progressIndeterminate_, "progressIndeterminate")
QN_CATALOG_JOB_OBSERVED_FIELD(double, progressWeight, setProgressWeight, progressWeight_,
                              "progressWeight")
QN_CATALOG_JOB_OBSERVED_FIELD(bool, stalled, setStalled, stalled_, "stalled")
QN_CATALOG_JOB_OBSERVED_FIELD(std::optional<Error>, error, setError, error_, "error")

#undef QN_CATALOG_JOB_FIELD
#undef QN_CATALOG_JOB_OBSERVED_FIELD

bool QNCatalogJob::cutShortByServerOrCancel() const {
  // A cancel ends a transfer whatever error the request reported with it.
  if (isCancelled()) return true;
  const std::optional<Error> failure = error();
  if (!failure || failure->domain() != kQNCatalogErrorDomain) return false;
  switch (failure->code()) {
    case kQNCatalogErrorDownloadDeadline:
    case kQNCatalogErrorServerUnreachable:
    case kQNCatalogErrorServerStatus:
    case kQNCatalogErrorServerSilent:
    case kQNCatalogErrorDownloadIncomplete:
    case kQNCatalogErrorServerUntrusted:
      return true;
    default:
      return false;
  }
}

std::optional<QNCatalogJob::FailureWords> QNCatalogJob::failureWords() const {
  Lock lock(monitor());
  if (failureWords_) return failureWords_;
  if (downloadToFile_) return FailureWords::Download;
  return std::nullopt;
}

void QNCatalogJob::setFailureWords(FailureWords words) {
  Lock lock(monitor());
  failureWords_ = words;
}

std::shared_ptr<QNWebRequest> QNCatalogJob::downloadWebRequest() const {
  Lock lock(monitor());
  return downloadWebRequest_;
}
