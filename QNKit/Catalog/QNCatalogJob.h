// A catalog job: an operation of the catalog's queue that optionally
// transfers one URL (into a file, resuming a partial file, or into memory) and
// reports through callbacks registered for event bits: 1 started, 2 already
// complete (the cached file is complete by its side-car), 4 downloaded, 8
// install, 16 finalize. In one run the events come in that order, each at
// most once; finalize runs exactly once per job, also for a job cancelled
// before it starts (at once) or ended any other way (through the operation's
// completion). A job without a URL does its work in its callbacks.
//
// Resumable downloads: beside each cached file lies a side-car property list
// "<file>.FileInfo.plist" {"resumeUniqueIdentifier": the content's identity
// (the item's MD5 text), "resumeTotalFileSize": the full length}. A job with
// an identity resumes a partial file with a "Range" request, and starts
// afresh when the side-car does not fit the file or the identity, or when
// the server ignores the range.
//
// A response that is not a success (an HTTP error page) is never written into
// the file nor kept as the memory body: the job records the request's error.
//
// Hostile or broken servers: a file never grows past the item's declared
// size, nor past the side-car's total (the end of the range asked for) when
// resuming; the bytes beyond are dropped and the job fails with
// kQNCatalogErrorDownloadTooLarge. A 416 answer to a resumed range discards
// the partial file and its side-car and starts once more from zero. Besides
// the request's idle timeout, a transfer has an overall deadline
// (`transferDeadline`): past it the job fails with
// kQNCatalogErrorDownloadDeadline. A transfer whose pace stays under a floor
// for kStallInterval (silence, or a drip) is `stalled` until its pace is back,
// so a window can say so instead of showing old progress.
//
// A file transfer (or a list, `FailureWords::List`) that fails says why in
// its error, in words of its own (kQNCatalogErrorDomain, the request's error
// beneath) that name the server by its host and port: it refused the
// connection, cannot be reached, closed it or sent no HTTP; its certificate
// is not trusted, it answered with a status, did not answer, stopped
// sending, ended the body early, or the deadline passed; a body larger than
// allowed is said as such; a file transfer also logs it. A
// file the full disk cannot take keeps the file system's error and names its
// folder.
//
// Threads: the job's work and its events run on the queue's worker thread,
// which it blocks while the request runs on that thread's run loop;
// finalize may also come from a thread that cancels a job not yet started.
// Whichever way a job ends, its finalize is claimed once, in one place, and
// the worker that runs the job is done with it only after the finalize ran:
// it waits for one running on another thread. A cancel never reaches into a
// running transfer from outside: it wakes the transfer's wait, which ends
// the request on its own thread, so nothing of the cancel is left queued
// on a worker's run loop once the transfer is over.
// The job's monitor guards its fields (taken before the finalize's lock);
// callbacks are registered before the job is queued. `progress`,
// `progressIndeterminate`, `stalled`, `error` and "isCancelled" are
// key-value observable.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Class.h"
#include "platform/core/Error.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"
#include "platform/runtime/BackgroundActivity.h"
#include "platform/runtime/Operation.h"

namespace platform {
class RunLoopSource;
}  // namespace platform

class QNCatalogItem;
class QNCatalogItemInstaller;
class QNWebRequest;

class QN_KIT_EXPORT QNCatalogJob : public platform::Operation {
 public:
  using Block = std::function<void(QNCatalogJob& job, std::uint32_t event)>;

  // How often a running transfer stores its progress: when it grows by more
  // than this fraction, or after this many seconds.
  static constexpr double kProgressStep = 0.01;
  static constexpr double kProgressInterval = 1.0;

  static const std::shared_ptr<platform::Class>& runtimeClass();
  static std::shared_ptr<QNCatalogJob> job();

  QNCatalogJob();
  ~QNCatalogJob() override;

  // Registers the callback for each bit of the mask (low 32 bits, from bit 0
  // up). With bit 16, when the operation has no completion yet, the
  // operation's own completion fires 16, so finalize also runs when the job
  // ends another way.
  void addBlock(Block block, std::uint64_t mask);
  // Calls the callbacks of one event in registration order; 16 at most once.
  void performBlocksForEvent(std::uint32_t event);
  // The callback is a finalize callback (event 16) instead of the
  // operation's completion.
  void setCompletionBlock(std::function<void()> block);
  // Cancels; a job that has not started logs "Not yet executing.." and
  // finalizes at once.
  void cancel() override;

  // The side-car of a cached file.
  static platform::URL resumeInfoFileURLForFile(const platform::URL& file);
  // YES when the side-car could be read; each out value is optional.
  // `downloaded` is the file's current size, `completed` whether total and
  // size are both known and equal.
  static bool loadResumeInfoForFile(const platform::URL& file,
                                    std::optional<std::string>* identifier,
                                    std::optional<std::int64_t>* downloaded,
                                    std::optional<std::int64_t>* total, bool* completed);
  static bool saveResumeInfoForFile(const platform::URL& file, const std::string& identifier,
                                    std::int64_t total);

  // The longest a job's transfers may take in all, in seconds: the user
  // default "QNCatalogTransferDeadline" when it holds a positive number, else
  // the value set here when positive, else one that fits the size: minutes
  // for a list or a description (kTransferDeadlineBase), and for an item of
  // declared size that plus its bytes at kSlowestTransferRate. Only a server
  // that drips its bytes reaches it. For every job started after a change.
  static constexpr double kDefaultTransferDeadline = 0;  // by size
  static constexpr double kTransferDeadlineBase = 5 * 60;
  static constexpr double kSlowestTransferRate = 16 * 1024;  // bytes per second
  static double transferDeadline();
  static void setTransferDeadline(double seconds);
  static double transferDeadlineForSize(std::optional<std::int64_t> declaredSize);
  // A transfer counts as stalled while the bytes it received over the last
  // kStallInterval seconds are fewer than kStallRateFloor a second (none at
  // all, or a server that drips them); looked at every kStallCheckInterval
  // and whenever bytes arrive.
  static constexpr double kStallInterval = 10;
  static constexpr double kStallCheckInterval = 1;
  static constexpr double kStallRateFloor = 1024;  // bytes per second

  // Whose words a failed transfer's error is in: a download's (the default
  // for a file), the update list's, or, with none, the request's own error
  // (a description's default) unless the deadline passed.
  enum class FailureWords { Download, List };
  std::optional<FailureWords> failureWords() const;
  void setFailureWords(FailureWords words);

  // Cancelled, or failed for a reason on the server's side (unreachable, a
  // status, silent, cut short, untrusted, past the deadline): what the file
  // holds is still the start of what was asked for.
  bool cutShortByServerOrCancel() const;

  // ---- Fields.
  std::shared_ptr<QNCatalogItem> item() const;
  void setItem(std::shared_ptr<QNCatalogItem> item);
  std::optional<platform::URL> downloadURL() const;
  void setDownloadURL(std::optional<platform::URL> url);
  std::optional<platform::Data> downloadURLPostBody() const;
  void setDownloadURLPostBody(std::optional<platform::Data> body);
  std::shared_ptr<QNWebRequest> downloadWebRequest() const;
  bool downloadToFile() const;
  void setDownloadToFile(bool toFile);
  std::optional<std::string> downloadResumeUniqueIdentifier() const;
  void setDownloadResumeUniqueIdentifier(std::optional<std::string> identifier);
  std::optional<platform::URL> downloadedFileURL() const;
  void setDownloadedFileURL(std::optional<platform::URL> url);
  std::optional<platform::Data> downloadedData() const;
  void setDownloadedData(std::optional<platform::Data> data);
  bool downloadForceNewDownload() const;
  void setDownloadForceNewDownload(bool force);
  double progress() const;
  void setProgress(double progress);
  bool progressIndeterminate() const;
  void setProgressIndeterminate(bool indeterminate);
  double progressWeight() const;
  void setProgressWeight(double weight);
  bool stalled() const;
  void setStalled(bool stalled);
  std::optional<platform::Error> error() const;
  void setError(std::optional<platform::Error> error);
  std::shared_ptr<QNCatalogItemInstaller> installer() const;
  void setInstaller(std::shared_ptr<QNCatalogItemInstaller> installer);
  platform::Value resultDict() const;
  void setResultDict(platform::Value dictionary);

  std::string className() const override { return "QNCatalogJob"; }

 private:
  // The callbacks of one event, with no once-only check of the finalize.
  void runBlocksForEvent(std::uint32_t event);
  // The finalize, once: runs it unless it has run, or waits while another
  // thread runs it (not its own thread: a finalize callback may cancel its job).
  void finalize();
  // Claims the finalize for the calling thread; false when it was claimed.
  bool claimFinalize();
  // Runs the callbacks of a claimed finalize and wakes whoever waits for it.
  void runClaimedFinalize();
  // Steps of the work (see QNCatalogJob.cpp): main() runs work() unless the
  // job was cancelled first, then the finalize.
  void main();
  void work();
  // How one request ended.
  enum class TransferOutcome { Failed, Succeeded, RestartFromZero };

  // Steps 4-6: the resume decision and the file opened for appending (kept
  // for transfer()); false when nothing is to be transferred: the cached
  // file is complete, or (with the job's error set) the file failed.
  bool prepareFileTransfer(std::optional<std::string>* range);
  // Opens the file for appending (made empty first when `afresh`); false
  // with the job's error set when that fails.
  bool openTransferFile(bool afresh);
  // Steps 7-9 and their one restart after a 416: true when successful.
  bool transferWithRestart(std::optional<std::string> range);
  // Steps 7-9: one request, waited for on this thread until it ends or the
  // job's deadline (awake time) passes.
  TransferOutcome transfer(const std::optional<std::string>& range, double deadline);
  // The largest size the file may reach, when one is known: the item's
  // declared size.
  std::optional<std::int64_t> declaredSize() const;

  std::map<std::uint32_t, std::vector<Block>> blocksByEvent_;
  bool downloadedFileIsTemporary_ = false;
  bool started_ = false;
  bool hasOperationCompletion_ = false;
  int transferFd_ = -1;  // the file prepared for the transfer
  // What a cancel wakes while a transfer waits on its run loop.
  std::shared_ptr<platform::RunLoopSource> transferWake_;

  // Whether the finalize has run: the one record of it, under its own lock.
  enum class FinalizeState { Pending, Running, Done };
  std::mutex finalizeMutex_;
  std::condition_variable finalizeDone_;
  FinalizeState finalizeState_ = FinalizeState::Pending;
  std::thread::id finalizingThread_;
  std::vector<platform::BackgroundActivity::BlockedWaiter*> finalizeWaiters_;

  std::shared_ptr<QNCatalogItem> item_;
  std::optional<platform::URL> downloadURL_;
  std::optional<platform::Data> downloadURLPostBody_;
  std::shared_ptr<QNWebRequest> downloadWebRequest_;
  bool downloadToFile_ = false;
  std::optional<std::string> downloadResumeUniqueIdentifier_;
  std::optional<platform::URL> downloadedFileURL_;
  std::optional<platform::Data> downloadedData_;
  bool downloadForceNewDownload_ = false;
  double progress_ = 0;
  bool progressIndeterminate_ = false;
  double progressWeight_ = 0;
  bool stalled_ = false;
  std::optional<platform::Error> error_;
  std::optional<FailureWords> failureWords_;
  std::shared_ptr<QNCatalogItemInstaller> installer_;
  platform::Value resultDict_ = platform::Value(platform::Dictionary{});
};
