#include "platform/net/HTTPTransport.h"

#include <curl/curl.h>
#include <poll.h>
#include <sanitizer/asan_interface.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/AsciiCase.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/net/HTTPReadStream.h"
#include "platform/net/HTTPStreamErrors.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"
#include "platform/runtime/RunLoopWaiter.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Ended transfers' handles kept for the next ones.
constexpr std::size_t kSpareHandles = 4;
// Idle run loops whose transfer count is kept at zero.
constexpr std::size_t kKeptLoopCounts = 8;
// Bytes curl hands over per call; larger than its default for fewer calls.
constexpr long kReceiveBufferSize = 256 * 1024;
// Fields the transport writes itself from the message's body.
constexpr std::string_view kComputedFields[] = {"Content-Length", "Transfer-Encoding"};

std::mutex gCertificateMutex;
std::optional<std::string> gCertificateAuthorityFile;
std::atomic<std::size_t> gActiveTransfers{0};

bool isLineSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Runs for every header line: a plain scan, not a search for a set.
std::string_view trimmed(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isLineSpace(text[begin])) ++begin;
  while (end > begin && isLineSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The code of a status line ("HTTP/1.1 200 OK", "HTTP/2 404") read as libcurl
// reads it: blanks may stand before the three digits, which must be 100 or
// more and not followed by a fourth digit. Nothing for any other line.
std::optional<int> statusCodeOf(std::string_view line) {
  std::size_t at = line.find(' ');
  if (at == std::string_view::npos) return std::nullopt;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (line.size() - at < 3) return std::nullopt;
  int status = 0;
  for (std::size_t i = at; i < at + 3; ++i) {
    if (!isDigit(line[i])) return std::nullopt;
    status = status * 10 + (line[i] - '0');
  }
  if (status < 100 || (line.size() > at + 3 && isDigit(line[at + 3]))) return std::nullopt;
  return status;
}

std::shared_ptr<Error> errorForResult(CURLcode code, const char* detail, int systemError) {
  std::string description = detail && *detail ? detail : curl_easy_strerror(code);
  HTTPStreamErrorCode mapped = kHTTPStreamErrorUnknown;
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      mapped = kHTTPStreamErrorUnsupportedURL;
      break;
    case CURLE_URL_MALFORMAT:
      mapped = kHTTPStreamErrorBadURL;
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
      mapped = kHTTPStreamErrorCannotFindHost;
      break;
    case CURLE_COULDNT_CONNECT:
      mapped = kHTTPStreamErrorCannotConnectToHost;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      mapped = kHTTPStreamErrorTimedOut;
      break;
    case CURLE_TOO_MANY_REDIRECTS:
      mapped = kHTTPStreamErrorHTTPTooManyRedirects;
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
      mapped = kHTTPStreamErrorServerCertificateUntrusted;
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      mapped = kHTTPStreamErrorSecureConnectionFailed;
      break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      mapped = kHTTPStreamErrorNetworkConnectionLost;
      break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_WRITE_ERROR:
      mapped = kHTTPStreamErrorBadServerResponse;
      break;
    default:
      break;
  }
  return httpStreamError(mapped, std::move(description), systemError);
}

// Storage of ended transfers (with their shared count, one block each) kept
// for the next ones. Kept blocks are poisoned for the address sanitizer, so
// a use after the end is still caught.
class TransferBlocks {
 public:
  static TransferBlocks& shared() {
    static NoDestructor<TransferBlocks> blocks;
    return *blocks;
  }
  void* take(std::size_t size) {
    {
      std::lock_guard lock(mutex_);
      if (size == size_ && !blocks_.empty()) {
        void* block = blocks_.back();
        blocks_.pop_back();
        ASAN_UNPOISON_MEMORY_REGION(block, size);
        return block;
      }
    }
    return ::operator new(size);
  }
  void give(void* block, std::size_t size) {
    {
      std::lock_guard lock(mutex_);
      if (size_ == 0) size_ = size;
      if (size == size_ && blocks_.size() < kKept) {
        ASAN_POISON_MEMORY_REGION(block, size);
        blocks_.push_back(block);
        return;
      }
    }
    ::operator delete(block);  // unsized: not every compiler here has sized deallocation on
  }
  std::size_t keptCount() {
    std::lock_guard lock(mutex_);
    return blocks_.size();
  }

 private:
  // Enough for the exchanges a few threads run side by side.
  static constexpr std::size_t kKept = 8;
  std::mutex mutex_;
  std::size_t size_ = 0;  // the one size kept: a transfer's
  std::vector<void*> blocks_;
};

template <typename T>
struct TransferAllocator {
  using value_type = T;
  TransferAllocator() = default;
  template <typename U>
  TransferAllocator(const TransferAllocator<U>&) {}
  T* allocate(std::size_t count) {
    return static_cast<T*>(TransferBlocks::shared().take(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) {
    TransferBlocks::shared().give(block, count * sizeof(T));
  }
  template <typename U>
  bool operator==(const TransferAllocator<U>&) const {
    return true;
  }
};

}  // namespace

std::shared_ptr<HTTPTransfer> HTTPTransfer::create(HTTPTransferOptions&& options) {
  return std::allocate_shared<HTTPTransfer>(TransferAllocator<HTTPTransfer>(), std::move(options));
}

void HTTPTransfer::signalLocked() {
  if (source) source->signal();
}

struct HTTPTransport::Impl {
  // One curl multi handle: its sockets, its next timeout, its transfers.
  struct Group {
    Impl* impl = nullptr;
    CURLM* multi = nullptr;
    std::optional<SteadyClock::time_point> deadline;
  };

  Impl();
  void run();
  // Carries out `command` at once on the calling thread when no other thread
  // is driving the transfers and nothing posted waits; posts it otherwise.
  template <typename Command>
  void perform(Command command);
  void post(std::function<void()> command);
  void runPostedCommands();
  // What ends every turn at the multi handles, on whichever thread.
  void finishTurn();
  void markChanged(HTTPTransfer& transfer);
  void signalChanged();
  void wakeForEarlierDeadline();
  // Hands the sockets' events to curl; under the drive lock.
  void serviceSockets();
  // Hands curl what one socket reported (CURL_CSELECT_ flags); false when
  // curl no longer waits on it.
  bool socketReady(curl_socket_t socket, int flags);
  // A run loop's thread starts or stops waiting on the sockets itself; under
  // the drive lock.
  void beginLeading(const RunLoop* loop, RunLoopWaiter* waiter);
  void endLeading(RunLoopWaiter* waiter);
  // The set of sockets curl waits on changed: leaders waiting on another
  // thread look at it anew. Under the drive lock.
  void socketsChanged();
  // Hands the sockets back to the transport thread unless the run loop that
  // last waited on them owns every running transfer; under the drive lock.
  void checkLeadership();
  std::optional<SteadyClock::time_point> earliestDeadline() const;
  Group& groupFor(const HTTPTransferOptions& options);
  // A key of the options a handle gets beyond its exchange's URL, fields and body.
  static std::string handleSetupFor(const HTTPTransferOptions& options, bool secure,
                                    const std::optional<std::string>& certificateAuthorityFile);
  struct SpareHandle;
  // A spare handle set up as `setup` (false when there is none), or, without
  // `setup`, a blank one; it comes with the field list it last sent.
  bool takeHandle(const std::optional<std::string>& setup, SpareHandle& taken);
  void setUpHandle(CURL* easy, const HTTPTransferOptions& options, bool secure,
                   const std::optional<std::string>& certificateAuthorityFile);
  void startTransfer(const std::shared_ptr<HTTPTransfer>& transfer);
  void endTransfer(HTTPTransfer& transfer);
  void cancelTransfer(const std::shared_ptr<HTTPTransfer>& transfer);
  void resumeTransfer(const std::shared_ptr<HTTPTransfer>& transfer);
  void readMessages(Group& group);
  void closeIdleConnections();
  int nextTimeoutMilliseconds();
  void runDueTimers();

  // From curl's callbacks: the transfer's stream hears of it at the end of the turn.
  static void noteChange(HTTPTransfer& transfer) {
    static_cast<Group*>(transfer.group)->impl->markChanged(transfer);
  }
  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* userp, void* socketp);
  static int onTimer(CURLM* multi, long timeoutMs, void* userp);
  static int onCloseSocket(void* clientp, curl_socket_t socket);
  // Takes the socket out of the epoll set; under the drive lock.
  void unwatch(curl_socket_t socket);
  static size_t onHeader(char* data, size_t size, size_t count, void* userp);
  static size_t onWrite(char* data, size_t size, size_t count, void* userp);
  static int onConnected(void* userp, char* primaryIP, char* localIP, int primaryPort,
                         int localPort);

  // curl's sockets. The transport thread waits on `thread_`: its command
  // eventfd and, unless a run loop's thread is waiting on them, the sockets.
  int sockets_ = -1;
  int thread_ = -1;
  int wake_ = -1;
  // Who watches the sockets (under the drive lock). A run loop's thread that
  // waited on them keeps them after its wait while every running transfer is
  // its own loop's: nothing else needs them, and its next wait then costs no
  // hand-over. A transfer of any other loop gives them back at once.
  bool threadWatches_ = true;
  const RunLoop* leadingLoop_ = nullptr;
  std::vector<RunLoopWaiter*> leaders_;  // waiting now
  std::unordered_map<const RunLoop*, std::size_t> runningByLoop_;
  std::mutex commandsMutex_;
  std::vector<std::function<void()>> commands_;

  // Held by the thread driving the multi handles; guards everything below.
  // Taken before the command lock and before any transfer's lock.
  std::mutex driveMutex_;
  std::map<std::string, std::unique_ptr<Group>> groups_;
  std::unique_ptr<Group> ownConnections_;
  // The sockets curl watches, with what for. A connection curl puts aside
  // between exchanges stays in the epoll set, parked: when the next exchange
  // on it waits for the same, it costs no system call. A parked socket that
  // reports something is taken out then; one curl closes, just before.
  struct WatchedSocket {
    Group* group = nullptr;  // none: parked
    std::uint32_t events = 0;
  };
  std::unordered_map<curl_socket_t, WatchedSocket> watched_;
  std::unordered_map<HTTPTransfer*, std::shared_ptr<HTTPTransfer>> running_;
  // Transfers whose stream has news, signalled once at the end of the turn.
  std::vector<std::shared_ptr<HTTPTransfer>> changed_;
  // Handles of ended transfers, reset and used again: a fresh one costs
  // more than the small exchange it carries.
  struct SpareHandle {
    CURL* easy = nullptr;
    std::string setup;  // empty: reset before use
    // The field list last sent on it and its lines, each ended by '\0': the
    // next exchange sending the same fields sends that list again.
    curl_slist* fields = nullptr;
    std::string fieldLines;
    // The URL it was last given, and the exchange its pointers were last
    // set for (an ended one's storage is often the next one's).
    std::string url;
    const HTTPTransfer* setFor = nullptr;
  };
  std::vector<SpareHandle> spareHandles_;
  std::string fieldLines_;  // the lines of the exchange being set up
  // Whether the transport thread is (about to be) blocked in epoll_wait, and
  // until when: a turn on another thread that sets an earlier curl timer
  // wakes it.
  bool threadWaiting_ = false;
  std::optional<SteadyClock::time_point> threadWaitsUntil_;
};

namespace {

void watchReadable(int epoll, int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
}

int epollTimeout(const RunLoopWaiter::Deadline& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

}  // namespace

HTTPTransport::Impl::Impl() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  sockets_ = epoll_create1(EPOLL_CLOEXEC);
  thread_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  watchReadable(thread_, wake_);
  watchReadable(thread_, sockets_);
  std::thread([this] { run(); }).detach();
}

void HTTPTransport::Impl::beginLeading(const RunLoop* loop, RunLoopWaiter* waiter) {
  leaders_.push_back(waiter);
  leadingLoop_ = loop;
  if (threadWatches_) {
    threadWatches_ = false;
    epoll_ctl(thread_, EPOLL_CTL_DEL, sockets_, nullptr);
  }
}

void HTTPTransport::Impl::endLeading(RunLoopWaiter* waiter) {
  leaders_.erase(std::find(leaders_.begin(), leaders_.end(), waiter));
  checkLeadership();
}

void HTTPTransport::Impl::socketsChanged() {
  // A leader's own thread is not waiting while it drives.
  for (RunLoopWaiter* leader : leaders_) leader->interrupt();
}

void HTTPTransport::Impl::checkLeadership() {
  if (threadWatches_ || !leaders_.empty()) return;
  auto mine = runningByLoop_.find(leadingLoop_);
  const std::size_t own = mine == runningByLoop_.end() ? 0 : mine->second;
  if (own == running_.size()) return;
  // Events that arrived meanwhile wake the transport thread at once.
  threadWatches_ = true;
  leadingLoop_ = nullptr;
  watchReadable(thread_, sockets_);
}

void HTTPTransport::Impl::serviceSockets() {
  epoll_event events[64];
  const int count = epoll_wait(sockets_, events, 64, 0);
  for (int i = 0; i < count; ++i) {
    int flags = 0;
    if (events[i].events & EPOLLIN) flags |= CURL_CSELECT_IN;
    if (events[i].events & EPOLLOUT) flags |= CURL_CSELECT_OUT;
    if (events[i].events & (EPOLLERR | EPOLLHUP)) flags |= CURL_CSELECT_ERR;
    socketReady(events[i].data.fd, flags);
  }
}

bool HTTPTransport::Impl::socketReady(curl_socket_t socket, int flags) {
  auto found = watched_.find(socket);
  if (found == watched_.end()) return false;
  if (!found->second.group) {
    // Parked: whatever it reports (the server closing it, say), it leaves
    // the set; curl looks at the connection itself before it uses it again.
    unwatch(socket);
    return false;
  }
  Group* group = found->second.group;
  int running = 0;
  curl_multi_socket_action(group->multi, socket, flags, &running);
  readMessages(*group);
  return true;
}

// A run loop's thread, idle, waits on the transport's sockets itself and
// hands what arrived to curl there: the answer its stream waits for then
// reaches it without a hop through the transport thread. The transport
// thread leaves the sockets alone meanwhile and keeps curl's timers.
class HTTPTransport::LoopWaiter : public RunLoopWaiter {
 public:
  LoopWaiter(Impl* impl, const RunLoop* loop)
      : impl_(impl), loop_(loop), interrupt_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~LoopWaiter() override {
    // A loop that goes keeps no sockets from the others. Queued, not done
    // here: the last hold on a loop may go on the thread driving curl (a
    // stream's signal), which holds the drive lock.
    impl_->post([impl = impl_, loop = loop_] {
      if (impl->leadingLoop_ == loop) impl->leadingLoop_ = nullptr;
      impl->checkLeadership();
    });
    ::close(interrupt_);
  }

  void wait(Deadline deadline) override {
    waitingThread_ = std::this_thread::get_id();
    // The interrupt and each socket curl waits on, polled directly: what
    // poll reports is what curl is handed, without a further call to learn
    // which socket woke the thread. Another thread that changes the sockets
    // meanwhile interrupts the wait (socketsChanged).
    polled_.assign(1, pollfd{interrupt_, POLLIN, 0});
    {
      std::lock_guard drive(impl_->driveMutex_);
      impl_->beginLeading(loop_, this);
      for (const auto& [socket, watched] : impl_->watched_) {
        if (!watched.group) continue;  // parked
        short events = 0;
        if (watched.events & EPOLLIN) events |= POLLIN;
        if (watched.events & EPOLLOUT) events |= POLLOUT;
        polled_.push_back({socket, events, 0});
      }
    }
    const int count = ::poll(polled_.data(), polled_.size(), epollTimeout(deadline));
    if (count > 0 && polled_[0].revents) {
      std::uint64_t wakes = 0;
      [[maybe_unused]] auto got = ::read(interrupt_, &wakes, sizeof wakes);
    }
    {
      std::lock_guard drive(impl_->driveMutex_);
      if (count > 0 && serviceReady()) {
        impl_->runDueTimers();
        impl_->finishTurn();
      }
      impl_->endLeading(this);
    }
    waitingThread_ = std::thread::id();
  }

  void interrupt() override {
    // The waiting thread signalling its own loop returns from wait() anyway.
    if (waitingThread_.load() == std::this_thread::get_id()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(interrupt_, &one, sizeof one);
  }

 private:
  Impl* const impl_;
  const RunLoop* const loop_;
  const int interrupt_;
  std::vector<pollfd> polled_;  // only the waiting thread's

  // Hands curl the sockets poll found ready; under the drive lock.
  bool serviceReady() {
    bool any = false;
    for (std::size_t i = 1; i < polled_.size(); ++i) {
      const pollfd& entry = polled_[i];
      // A socket curl closed since is skipped.
      if (!entry.revents || (entry.revents & POLLNVAL)) continue;
      int flags = 0;
      if (entry.revents & POLLIN) flags |= CURL_CSELECT_IN;
      if (entry.revents & POLLOUT) flags |= CURL_CSELECT_OUT;
      if (entry.revents & (POLLERR | POLLHUP)) flags |= CURL_CSELECT_ERR;
      any = impl_->socketReady(entry.fd, flags) || any;
    }
    return any;
  }
  std::atomic<std::thread::id> waitingThread_;
};

template <typename Command>
void HTTPTransport::Impl::perform(Command command) {
  std::unique_lock drive(driveMutex_, std::try_to_lock);
  if (!drive.owns_lock()) {
    post(std::move(command));
    return;
  }
  // Commands posted earlier keep their order.
  runPostedCommands();
  command();
  runDueTimers();
  finishTurn();
}

void HTTPTransport::Impl::post(std::function<void()> command) {
  {
    std::lock_guard lock(commandsMutex_);
    commands_.push_back(std::move(command));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
}

void HTTPTransport::Impl::runPostedCommands() {
  std::vector<std::function<void()>> commands;
  {
    std::lock_guard lock(commandsMutex_);
    if (commands_.empty()) return;
    commands.swap(commands_);
  }
  for (auto& command : commands) command();
}

void HTTPTransport::Impl::finishTurn() {
  signalChanged();
  wakeForEarlierDeadline();
  checkLeadership();
}

void HTTPTransport::Impl::markChanged(HTTPTransfer& transfer) {
  if (transfer.changeQueued) return;
  auto found = running_.find(&transfer);
  if (found == running_.end()) return;
  transfer.changeQueued = true;
  changed_.push_back(found->second);
}

void HTTPTransport::Impl::signalChanged() {
  // One signal per stream and turn however many callbacks curl made: the
  // stream's thread wakes once for the header, the body and the end.
  for (auto& transfer : changed_) {
    transfer->changeQueued = false;
    std::lock_guard lock(transfer->mutex);
    transfer->signalLocked();
  }
  changed_.clear();
}

void HTTPTransport::Impl::wakeForEarlierDeadline() {
  if (!threadWaiting_) return;
  const auto earliest = earliestDeadline();
  if (!earliest || (threadWaitsUntil_ && *threadWaitsUntil_ <= *earliest)) return;
  threadWaitsUntil_ = earliest;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
}

void HTTPTransport::Impl::run() {
  pthread_setname_np(pthread_self(), "HTTPTransport");
  epoll_event events[2];
  std::unique_lock drive(driveMutex_);
  for (;;) {
    threadWaiting_ = true;
    threadWaitsUntil_ = earliestDeadline();
    const int timeout = nextTimeoutMilliseconds();
    drive.unlock();
    const int count = epoll_wait(thread_, events, 2, timeout);
    drive.lock();
    threadWaiting_ = false;
    for (int i = 0; i < count; ++i) {
      if (events[i].data.fd == wake_) {
        std::uint64_t wakes = 0;
        [[maybe_unused]] auto got = ::read(wake_, &wakes, sizeof wakes);
        runPostedCommands();
      } else {
        serviceSockets();
      }
    }
    runDueTimers();
    signalChanged();
    checkLeadership();
  }
}

std::optional<SteadyClock::time_point> HTTPTransport::Impl::earliestDeadline() const {
  std::optional<SteadyClock::time_point> earliest;
  auto consider = [&earliest](const Group* group) {
    if (group && group->deadline && (!earliest || *group->deadline < *earliest))
      earliest = group->deadline;
  };
  for (const auto& [key, group] : groups_) consider(group.get());
  consider(ownConnections_.get());
  return earliest;
}

int HTTPTransport::Impl::nextTimeoutMilliseconds() {
  const auto earliest = earliestDeadline();
  if (!earliest) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*earliest - SteadyClock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

void HTTPTransport::Impl::runDueTimers() {
  const auto now = SteadyClock::now();
  auto fire = [this, now](Group* group) {
    if (!group || !group->deadline || *group->deadline > now) return;
    group->deadline.reset();
    int running = 0;
    curl_multi_socket_action(group->multi, CURL_SOCKET_TIMEOUT, 0, &running);
    readMessages(*group);
  };
  for (const auto& [key, group] : groups_) fire(group.get());
  fire(ownConnections_.get());
}

HTTPTransport::Impl::Group& HTTPTransport::Impl::groupFor(const HTTPTransferOptions& options) {
  std::unique_ptr<Group>* slot = nullptr;
  if (options.persistent) {
    slot = &groups_[options.connectionGroup];
  } else {
    slot = &ownConnections_;
  }
  if (!*slot) {
    auto group = std::make_unique<Group>();
    group->impl = this;
    group->multi = curl_multi_init();
    curl_multi_setopt(group->multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
    curl_multi_setopt(group->multi, CURLMOPT_SOCKETDATA, group.get());
    curl_multi_setopt(group->multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
    curl_multi_setopt(group->multi, CURLMOPT_TIMERDATA, group.get());
    // A group is one persistent connection.
    if (options.persistent) curl_multi_setopt(group->multi, CURLMOPT_MAXCONNECTS, 1L);
    *slot = std::move(group);
  }
  return **slot;
}

int HTTPTransport::Impl::onSocket(CURL*, curl_socket_t socket, int what, void* userp, void*) {
  auto* group = static_cast<Group*>(userp);
  Impl* impl = group->impl;
  auto found = impl->watched_.find(socket);
  if (what == CURL_POLL_REMOVE) {
    if (found == impl->watched_.end()) return 0;
    // Parked only while it waits for input alone: a writable socket would
    // report at once.
    if (found->second.events == EPOLLIN) {
      found->second.group = nullptr;
    } else {
      impl->unwatch(socket);
    }
    return 0;
  }
  std::uint32_t events = 0;
  if (what & CURL_POLL_IN) events |= EPOLLIN;
  if (what & CURL_POLL_OUT) events |= EPOLLOUT;
  impl->socketsChanged();
  if (found != impl->watched_.end()) {
    found->second.group = group;
    if (found->second.events == events) return 0;
    found->second.events = events;
  } else {
    impl->watched_.emplace(socket, WatchedSocket{group, events});
  }
  epoll_event event{};
  event.data.fd = socket;
  event.events = events;
  // A socket curl closed while parked left the set with it: added anew.
  const bool known = found != impl->watched_.end();
  if (epoll_ctl(impl->sockets_, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) != 0)
    epoll_ctl(impl->sockets_, known ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, socket, &event);
  return 0;
}

int HTTPTransport::Impl::onCloseSocket(void* clientp, curl_socket_t socket) {
  static_cast<Impl*>(clientp)->unwatch(socket);
  return ::close(socket);
}

void HTTPTransport::Impl::unwatch(curl_socket_t socket) {
  if (watched_.erase(socket) == 0) return;
  epoll_ctl(sockets_, EPOLL_CTL_DEL, socket, nullptr);
  socketsChanged();
}

int HTTPTransport::Impl::onTimer(CURLM*, long timeoutMs, void* userp) {
  auto* group = static_cast<Group*>(userp);
  if (timeoutMs < 0) {
    group->deadline.reset();
  } else {
    group->deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  }
  return 0;
}

int HTTPTransport::Impl::onConnected(void* userp, char*, char*, int, int) {
  auto* transfer = static_cast<HTTPTransfer*>(userp);
  std::lock_guard lock(transfer->mutex);
  if (!transfer->opened) {
    transfer->opened = true;
    noteChange(*transfer);
  }
  return CURL_PREREQFUNC_OK;
}

size_t HTTPTransport::Impl::onHeader(char* data, size_t size, size_t count, void* userp) {
  auto* transfer = static_cast<HTTPTransfer*>(userp);
  const size_t length = size * count;
  transfer->headerBytes += length;
  if (transfer->headerBytes > HTTPReadStream::kMaximumHeaderBytes) {
    transfer->headerTooLarge = true;
    return 0;
  }
  const std::string_view line(data, length);
  // libcurl decides where a header block starts and ends, more leniently
  // than we read it: it takes the protocol name in any letter case, and a
  // line that merely starts with a carriage return as the end. Such an
  // answer would otherwise wait for a header that never comes; it ends now.
  const bool statusLine = line.size() >= 5 && asciiEqualIgnoringCase(line.substr(0, 5), "HTTP/");
  const bool blankLine = line == "\r\n" || line == "\n";
  if ((statusLine && line.rfind("HTTP/", 0) != 0) ||
      (!blankLine && !line.empty() && (line.front() == '\r' || line.front() == '\n'))) {
    transfer->headerMalformed = true;
    return 0;
  }
  if (statusLine) {
    // A new block: interim responses and followed redirects come first.
    const std::optional<int> status = statusCodeOf(line);
    if (!status) {
      transfer->headerMalformed = true;
      return 0;
    }
    transfer->currentHeader = std::make_shared<HTTPMessage>(
        HTTPMessage::createEmptyResponse(*status, std::string(trimmed(line))));
    return length;
  }
  if (!transfer->currentHeader) return length;
  HTTPMessage& header = *transfer->currentHeader;
  const std::string_view text = trimmed(line);
  if (blankLine) {
    header.setHeaderComplete(true);
    const int status = header.responseStatusCode();
    const bool interim = status >= 100 && status < 200;
    const bool redirect = transfer->options.followRedirects && status >= 300 && status < 400 &&
                          header.headerFieldValue("Location").has_value();
    if (interim || redirect) {
      transfer->previousHeader = std::move(transfer->currentHeader);
      return length;
    }
    // The final block: nothing looks back at an earlier one any more.
    std::lock_guard lock(transfer->mutex);
    transfer->finalHeader = std::move(transfer->currentHeader);
    transfer->previousHeader.reset();
    transfer->bytesPending = true;
    noteChange(*transfer);
    return length;
  }
  if (text.empty()) return length;
  if (line.front() == ' ' || line.front() == '\t') {
    // A folded line continues the previous field.
    if (!header.headerFields().empty()) {
      const std::string name = header.headerFields().back().first;
      std::string value = header.headerFields().back().second + " " + std::string(text);
      header.setHeaderFieldValue(name, std::nullopt);
      header.appendHeaderFieldValue(name, value);
    }
    return length;
  }
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return length;
  header.appendHeaderFieldValue(trimmed(text.substr(0, colon)), trimmed(text.substr(colon + 1)));
  return length;
}

size_t HTTPTransport::Impl::onWrite(char* data, size_t size, size_t count, void* userp) {
  auto* transfer = static_cast<HTTPTransfer*>(userp);
  const size_t length = size * count;
  std::lock_guard lock(transfer->mutex);
  // Body bytes come only after the header that announced them.
  if (!transfer->finalHeader && transfer->previousHeader) {
    transfer->finalHeader = transfer->previousHeader;  // complete: no longer changed
    transfer->bytesPending = true;
  }
  if (transfer->bufferedLocked() >= HTTPReadStream::kReadAheadLimit) {
    transfer->paused = true;
    transfer->everPaused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (transfer->readOffset > 0 && transfer->readOffset >= transfer->buffer.size() / 2) {
    transfer->buffer.erase(transfer->buffer.begin(),
                           transfer->buffer.begin() + static_cast<long>(transfer->readOffset));
    transfer->readOffset = 0;
  }
  transfer->buffer.insert(transfer->buffer.end(), data, data + length);
  transfer->bytesPending = true;
  noteChange(*transfer);
  return length;
}

std::string HTTPTransport::Impl::handleSetupFor(
    const HTTPTransferOptions& options, bool secure,
    const std::optional<std::string>& certificateAuthorityFile) {
  std::string setup = options.request.requestMethod();
  setup += '\n';
  setup += options.request.body().empty() ? '-' : 'b';
  setup += options.persistent ? 'p' : '-';
  setup += options.followRedirects ? 'r' : '-';
  setup += secure ? 's' : '-';
  setup += options.tlsVersion1Minimum ? '1' : '-';
  if (certificateAuthorityFile) setup += '\n' + *certificateAuthorityFile;
  return setup;
}

bool HTTPTransport::Impl::takeHandle(const std::optional<std::string>& setup, SpareHandle& taken) {
  if (setup) {
    auto alike = std::find_if(spareHandles_.begin(), spareHandles_.end(),
                              [&setup](const SpareHandle& spare) { return spare.setup == *setup; });
    if (alike == spareHandles_.end()) return false;
    taken = std::move(*alike);
    spareHandles_.erase(alike);
    return true;
  }
  if (spareHandles_.empty()) {
    taken.easy = curl_easy_init();
    return true;
  }
  taken = std::move(spareHandles_.back());
  spareHandles_.pop_back();
  curl_easy_reset(taken.easy);
  taken.url.clear();
  taken.setFor = nullptr;
  return true;
}

void HTTPTransport::Impl::setUpHandle(CURL* easy, const HTTPTransferOptions& options, bool secure,
                                      const std::optional<std::string>& certificateAuthorityFile) {
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Proxies of the environment are not followed: nothing leaves by a route
  // the caller did not name.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);

  const std::string& method = options.request.requestMethod();
  if (!options.request.body().empty()) {
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  } else if (method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  if (options.followRedirects) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, HTTPReadStream::kMaximumRedirects);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  }
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.tlsVersion1Minimum) curl_easy_setopt(easy, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1);
  if (certificateAuthorityFile) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, certificateAuthorityFile->c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  if (!options.persistent) {
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::onConnected);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Impl::onCloseSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
}

void HTTPTransport::Impl::startTransfer(const std::shared_ptr<HTTPTransfer>& transfer) {
  const HTTPTransferOptions& options = transfer->options;
  const HTTPMessage& request = options.request;
  const Data& body = request.body();
  const bool secure = asciiEqualIgnoringCase(request.requestURL()->scheme().value_or(""), "https");
  std::optional<std::string> certificateAuthorityFile;
  {
    std::lock_guard lock(gCertificateMutex);
    certificateAuthorityFile = gCertificateAuthorityFile;
  }
  transfer->handleSetup = handleSetupFor(options, secure, certificateAuthorityFile);

  SpareHandle handle;
  const bool setUp = takeHandle(transfer->handleSetup, handle);
  if (!setUp) takeHandle(std::nullopt, handle);
  CURL* easy = handle.easy;
  transfer->easy = easy;

  // The exchange's own options; a kept handle may hold some already.
  if (handle.setFor != transfer.get()) {
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    static_assert(sizeof(HTTPTransfer::errorText) >= CURL_ERROR_SIZE);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, transfer.get());
  }
  const std::string& url = request.requestURL()->absoluteString();
  if (handle.url != url) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    handle.url = url;
  }
  transfer->handleURL = std::move(handle.url);
  if (!body.empty()) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
  }
  fieldLines_.clear();
  for (const auto& [name, value] : request.headerFields()) {
    if (std::any_of(
            std::begin(kComputedFields), std::end(kComputedFields),
            [&name](std::string_view computed) { return asciiEqualIgnoringCase(name, computed); }))
      continue;
    // "Name;" sends a field with an empty value; "Name:" would remove it.
    fieldLines_.append(name).append(value.empty() ? ";" : ": ").append(value).push_back('\0');
  }
  // No "Expect: 100-continue" wait before a body.
  if (!body.empty()) fieldLines_.append("Expect:").push_back('\0');
  if (!handle.fields || fieldLines_ != handle.fieldLines) {
    curl_slist_free_all(handle.fields);
    handle.fields = nullptr;
    for (std::size_t line = 0; line < fieldLines_.size(); line = fieldLines_.find('\0', line) + 1)
      handle.fields = curl_slist_append(handle.fields, fieldLines_.c_str() + line);
    handle.fieldLines = fieldLines_;
  }
  transfer->headerList = handle.fields;
  transfer->headerLines = std::move(handle.fieldLines);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handle.fields);
  if (!setUp) setUpHandle(easy, options, secure, certificateAuthorityFile);

  Group& group = groupFor(options);
  transfer->group = &group;
  running_.emplace(transfer.get(), transfer);
  ++runningByLoop_[transfer->loop];
  ++gActiveTransfers;
  if (curl_multi_add_handle(group.multi, easy) != CURLM_OK) {
    {
      std::lock_guard lock(transfer->mutex);
      transfer->done = true;
      transfer->error = httpStreamError(kHTTPStreamErrorUnknown, "The exchange could not start.");
      noteChange(*transfer);
    }
    endTransfer(*transfer);
  }
}

void HTTPTransport::Impl::readMessages(Group& group) {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(group.multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    void* privateData = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &privateData);
    auto* transfer = static_cast<HTTPTransfer*>(privateData);
    const CURLcode result = message->data.result;
    transfer->completed = true;
    {
      std::lock_guard lock(transfer->mutex);
      transfer->done = true;
      if (transfer->headerTooLarge) {
        transfer->error =
            httpStreamError(kHTTPStreamErrorBadServerResponse, "The response header is too large.");
      } else if (transfer->headerMalformed) {
        transfer->error =
            httpStreamError(kHTTPStreamErrorBadServerResponse, "The response header is malformed.");
      } else if (result != CURLE_OK) {
        // Why the system failed the connection (refused, no route, …). Read
        // only then: a handle used again may still hold an earlier one's.
        long systemError = 0;
        if (result == CURLE_COULDNT_CONNECT)
          curl_easy_getinfo(message->easy_handle, CURLINFO_OS_ERRNO, &systemError);
        transfer->error =
            errorForResult(result, transfer->errorText, static_cast<int>(systemError));
      } else if (!transfer->finalHeader && transfer->previousHeader) {
        transfer->finalHeader = transfer->previousHeader;
        transfer->bytesPending = true;
      }
      noteChange(*transfer);
    }
    // Removing a finished exchange hands its connection back for reuse.
    endTransfer(*transfer);
  }
}

void HTTPTransport::Impl::endTransfer(HTTPTransfer& transfer) {
  if (!transfer.easy) return;
  auto* group = static_cast<Group*>(transfer.group);
  curl_multi_remove_handle(group->multi, transfer.easy);
  if (spareHandles_.size() < kSpareHandles) {
    // A handle whose exchange curl ended normally keeps its options for the
    // next one set up alike; any other is reset before it is used again.
    const bool keepsSetup = transfer.completed && !transfer.everPaused;
    spareHandles_.push_back({static_cast<CURL*>(transfer.easy),
                             keepsSetup ? std::move(transfer.handleSetup) : std::string(),
                             static_cast<curl_slist*>(transfer.headerList),
                             std::move(transfer.headerLines), std::move(transfer.handleURL),
                             &transfer});
  } else {
    curl_easy_cleanup(transfer.easy);
    curl_slist_free_all(static_cast<curl_slist*>(transfer.headerList));
  }
  transfer.easy = nullptr;
  transfer.headerList = nullptr;
  --gActiveTransfers;
  // A loop's count stays, at zero, between its exchanges: a series of small
  // requests then makes no entry each. Those of loops that went are dropped
  // once a few have gathered.
  if (--runningByLoop_.find(transfer.loop)->second == 0 && runningByLoop_.size() > kKeptLoopCounts)
    std::erase_if(runningByLoop_, [](const auto& entry) { return entry.second == 0; });
  running_.erase(&transfer);  // may release the transfer
}

void HTTPTransport::Impl::cancelTransfer(const std::shared_ptr<HTTPTransfer>& transfer) {
  // Removing an unfinished exchange closes its connection.
  endTransfer(*transfer);
}

void HTTPTransport::Impl::resumeTransfer(const std::shared_ptr<HTTPTransfer>& transfer) {
  if (!transfer->easy) return;
  {
    std::lock_guard lock(transfer->mutex);
    if (!transfer->paused || transfer->bufferedLocked() >= HTTPReadStream::kReadAheadLimit / 2)
      return;
    transfer->paused = false;
  }
  auto* group = static_cast<Group*>(transfer->group);
  curl_easy_pause(static_cast<CURL*>(transfer->easy), CURLPAUSE_CONT);
  readMessages(*group);
}

void HTTPTransport::Impl::closeIdleConnections() {
  // A multi without transfers holds only idle connections; the next
  // transfer of its group makes a new one.
  std::set<void*> busy;
  for (const auto& [transfer, owner] : running_) busy.insert(transfer->group);
  for (auto it = groups_.begin(); it != groups_.end();) {
    if (busy.count(it->second.get())) {
      ++it;
      continue;
    }
    curl_multi_cleanup(it->second->multi);
    it = groups_.erase(it);
  }
}

// ---- HTTPTransport ----

HTTPTransport::HTTPTransport() : impl_(new Impl) {}

HTTPTransport& HTTPTransport::shared() {
  static NoDestructor<HTTPTransport> transport;  // its thread runs for the process
  return *transport;
}

void HTTPTransport::start(std::shared_ptr<HTTPTransfer> transfer) {
  impl_->perform([impl = impl_, transfer = std::move(transfer)] { impl->startTransfer(transfer); });
}

void HTTPTransport::cancel(std::shared_ptr<HTTPTransfer> transfer) {
  impl_->perform(
      [impl = impl_, transfer = std::move(transfer)] { impl->cancelTransfer(transfer); });
}

void HTTPTransport::resume(std::shared_ptr<HTTPTransfer> transfer) {
  impl_->perform(
      [impl = impl_, transfer = std::move(transfer)] { impl->resumeTransfer(transfer); });
}

void HTTPTransport::waitInRunLoop(RunLoop& loop) {
  if (!loop.hasWaiter()) loop.installWaiter(std::make_shared<LoopWaiter>(impl_, &loop));
}

void HTTPTransport::closeIdleConnectionsForTesting() {
  Impl* impl = shared().impl_;
  std::promise<void> done;
  impl->post([impl, &done] {
    impl->closeIdleConnections();
    done.set_value();
  });
  done.get_future().wait();
}

void HTTPTransport::setTrustedCertificateAuthorityFileForTesting(std::optional<std::string> path) {
  std::lock_guard lock(gCertificateMutex);
  gCertificateAuthorityFile = std::move(path);
}

std::size_t HTTPTransport::activeTransferCountForTesting() { return gActiveTransfers.load(); }

std::size_t HTTPTransport::keptTransferBlockCountForTesting() {
  return TransferBlocks::shared().keptCount();
}

}  // namespace platform
