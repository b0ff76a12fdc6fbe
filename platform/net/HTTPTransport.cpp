#include "platform/net/HTTPTransport.h"

#include <curl/curl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/core/AsciiCase.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/net/HTTPReadStream.h"
#include "platform/net/HTTPStreamErrors.h"
#include "platform/runtime/RunLoopSource.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Bytes curl hands over per call; larger than its default for fewer calls.
constexpr long kReceiveBufferSize = 256 * 1024;
// Fields the transport writes itself from the message's body.
constexpr std::string_view kComputedFields[] = {"Content-Length", "Transfer-Encoding"};

std::mutex gCertificateMutex;
std::optional<std::string> gCertificateAuthorityFile;
std::atomic<std::size_t> gActiveTransfers{0};

std::string trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

std::shared_ptr<Error> errorForResult(CURLcode code, const char* detail) {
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
  return httpStreamError(mapped, std::move(description));
}

}  // namespace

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
  void post(std::function<void()> command);
  void runCommands();
  Group& groupFor(const HTTPTransferOptions& options);
  void startTransfer(const std::shared_ptr<HTTPTransfer>& transfer);
  void endTransfer(HTTPTransfer& transfer);
  void cancelTransfer(const std::shared_ptr<HTTPTransfer>& transfer);
  void resumeTransfer(const std::shared_ptr<HTTPTransfer>& transfer);
  void readMessages(Group& group);
  void closeIdleConnections();
  int nextTimeoutMilliseconds();
  void runDueTimers();

  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* userp, void* socketp);
  static int onTimer(CURLM* multi, long timeoutMs, void* userp);
  static size_t onHeader(char* data, size_t size, size_t count, void* userp);
  static size_t onWrite(char* data, size_t size, size_t count, void* userp);
  static int onConnected(void* userp, char* primaryIP, char* localIP, int primaryPort,
                         int localPort);

  int epoll_ = -1;
  int wake_ = -1;
  std::mutex commandsMutex_;
  std::vector<std::function<void()>> commands_;

  // Transport thread only.
  std::map<std::string, std::unique_ptr<Group>> groups_;
  std::unique_ptr<Group> ownConnections_;
  std::unordered_map<curl_socket_t, Group*> socketGroups_;
  std::unordered_map<HTTPTransfer*, std::shared_ptr<HTTPTransfer>> running_;
};

HTTPTransport::Impl::Impl() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wake_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
  std::thread([this] { run(); }).detach();
}

void HTTPTransport::Impl::post(std::function<void()> command) {
  {
    std::lock_guard lock(commandsMutex_);
    commands_.push_back(std::move(command));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
}

void HTTPTransport::Impl::runCommands() {
  std::uint64_t count = 0;
  [[maybe_unused]] auto got = ::read(wake_, &count, sizeof count);
  std::vector<std::function<void()>> commands;
  {
    std::lock_guard lock(commandsMutex_);
    commands.swap(commands_);
  }
  for (auto& command : commands) command();
}

void HTTPTransport::Impl::run() {
  pthread_setname_np(pthread_self(), "HTTPTransport");
  epoll_event events[64];
  for (;;) {
    const int count = epoll_wait(epoll_, events, 64, nextTimeoutMilliseconds());
    for (int i = 0; i < count; ++i) {
      if (events[i].data.fd == wake_) {
        runCommands();
        continue;
      }
      const curl_socket_t socket = events[i].data.fd;
      auto found = socketGroups_.find(socket);
      if (found == socketGroups_.end()) continue;
      int flags = 0;
      if (events[i].events & EPOLLIN) flags |= CURL_CSELECT_IN;
      if (events[i].events & EPOLLOUT) flags |= CURL_CSELECT_OUT;
      if (events[i].events & (EPOLLERR | EPOLLHUP)) flags |= CURL_CSELECT_ERR;
      Group* group = found->second;
      int running = 0;
      curl_multi_socket_action(group->multi, socket, flags, &running);
      readMessages(*group);
    }
    runDueTimers();
  }
}

int HTTPTransport::Impl::nextTimeoutMilliseconds() {
  std::optional<SteadyClock::time_point> earliest;
  auto consider = [&earliest](const Group* group) {
    if (group && group->deadline && (!earliest || *group->deadline < *earliest))
      earliest = group->deadline;
  };
  for (const auto& [key, group] : groups_) consider(group.get());
  consider(ownConnections_.get());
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
  if (what == CURL_POLL_REMOVE) {
    epoll_ctl(impl->epoll_, EPOLL_CTL_DEL, socket, nullptr);
    impl->socketGroups_.erase(socket);
    return 0;
  }
  epoll_event event{};
  event.data.fd = socket;
  if (what & CURL_POLL_IN) event.events |= EPOLLIN;
  if (what & CURL_POLL_OUT) event.events |= EPOLLOUT;
  const bool known = impl->socketGroups_.count(socket) != 0;
  if (epoll_ctl(impl->epoll_, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) != 0 &&
      !known) {
    epoll_ctl(impl->epoll_, EPOLL_CTL_MOD, socket, &event);
  }
  impl->socketGroups_[socket] = group;
  return 0;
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
    transfer->signalLocked();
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
    const auto space = line.find(' ');
    int status = 0;
    if (space != std::string_view::npos) {
      for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        status = status * 10 + (line[i] - '0');
    }
    transfer->currentHeader = HTTPMessage::createEmptyResponse(status, trimmed(line));
    return length;
  }
  if (!transfer->currentHeader) return length;
  HTTPMessage& header = *transfer->currentHeader;
  const std::string text = trimmed(line);
  if (blankLine) {
    header.setHeaderComplete(true);
    const int status = header.responseStatusCode();
    const bool interim = status >= 100 && status < 200;
    const bool redirect = transfer->options.followRedirects && status >= 300 && status < 400 &&
                          header.headerFieldValue("Location").has_value();
    transfer->previousHeader = std::move(header);
    transfer->currentHeader.reset();
    if (!interim && !redirect) {
      std::lock_guard lock(transfer->mutex);
      transfer->finalHeader = transfer->previousHeader;
      transfer->bytesPending = true;
      transfer->signalLocked();
    }
    return length;
  }
  if (text.empty()) return length;
  if (line.front() == ' ' || line.front() == '\t') {
    // A folded line continues the previous field.
    if (!header.headerFields().empty()) {
      const std::string name = header.headerFields().back().first;
      std::string value = header.headerFields().back().second + " " + text;
      header.setHeaderFieldValue(name, std::nullopt);
      header.appendHeaderFieldValue(name, value);
    }
    return length;
  }
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return length;
  header.appendHeaderFieldValue(trimmed(std::string_view(text).substr(0, colon)),
                                trimmed(std::string_view(text).substr(colon + 1)));
  return length;
}

size_t HTTPTransport::Impl::onWrite(char* data, size_t size, size_t count, void* userp) {
  auto* transfer = static_cast<HTTPTransfer*>(userp);
  const size_t length = size * count;
  std::lock_guard lock(transfer->mutex);
  // Body bytes come only after the header that announced them.
  if (!transfer->finalHeader && transfer->previousHeader) {
    transfer->finalHeader = transfer->previousHeader;
    transfer->bytesPending = true;
  }
  if (transfer->bufferedLocked() >= HTTPReadStream::kReadAheadLimit) {
    transfer->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (transfer->readOffset > 0 && transfer->readOffset >= transfer->buffer.size() / 2) {
    transfer->buffer.erase(transfer->buffer.begin(),
                           transfer->buffer.begin() + static_cast<long>(transfer->readOffset));
    transfer->readOffset = 0;
  }
  transfer->buffer.insert(transfer->buffer.end(), data, data + length);
  transfer->bytesPending = true;
  transfer->signalLocked();
  return length;
}

void HTTPTransport::Impl::startTransfer(const std::shared_ptr<HTTPTransfer>& transfer) {
  const HTTPTransferOptions& options = transfer->options;
  const HTTPMessage& request = options.request;
  CURL* easy = curl_easy_init();
  transfer->easy = easy;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  static_assert(sizeof(HTTPTransfer::errorText) >= CURL_ERROR_SIZE);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
  curl_easy_setopt(easy, CURLOPT_URL, request.requestURL()->absoluteString().c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Proxies of the environment are not followed: nothing leaves by a route
  // the caller did not name.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);

  const std::string& method = request.requestMethod();
  const Data& body = request.body();
  if (!body.empty()) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  } else if (method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  curl_slist* fields = nullptr;
  for (const auto& [name, value] : request.headerFields()) {
    if (std::any_of(
            std::begin(kComputedFields), std::end(kComputedFields),
            [&name](std::string_view computed) { return asciiEqualIgnoringCase(name, computed); }))
      continue;
    // "Name;" sends a field with an empty value; "Name:" would remove it.
    const std::string field = value.empty() ? name + ";" : name + ": " + value;
    fields = curl_slist_append(fields, field.c_str());
  }
  // No "Expect: 100-continue" wait before a body.
  fields = curl_slist_append(fields, "Expect:");
  transfer->headerList = fields;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fields);

  if (options.followRedirects) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, HTTPReadStream::kMaximumRedirects);
    const bool secure =
        asciiEqualIgnoringCase(request.requestURL()->scheme().value_or(""), "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  }
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.tlsVersion1Minimum) curl_easy_setopt(easy, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1);
  {
    std::lock_guard lock(gCertificateMutex);
    if (gCertificateAuthorityFile) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, gCertificateAuthorityFile->c_str());
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
  }
  if (!options.persistent) {
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  }

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::onConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, transfer.get());

  Group& group = groupFor(options);
  transfer->group = &group;
  running_.emplace(transfer.get(), transfer);
  ++gActiveTransfers;
  if (curl_multi_add_handle(group.multi, easy) != CURLM_OK) {
    {
      std::lock_guard lock(transfer->mutex);
      transfer->done = true;
      transfer->error = httpStreamError(kHTTPStreamErrorUnknown, "The exchange could not start.");
      transfer->signalLocked();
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
        transfer->error = errorForResult(result, transfer->errorText);
      } else if (!transfer->finalHeader && transfer->previousHeader) {
        transfer->finalHeader = transfer->previousHeader;
        transfer->bytesPending = true;
      }
      transfer->signalLocked();
    }
    // Removing a finished exchange hands its connection back for reuse.
    endTransfer(*transfer);
  }
}

void HTTPTransport::Impl::endTransfer(HTTPTransfer& transfer) {
  if (!transfer.easy) return;
  auto* group = static_cast<Group*>(transfer.group);
  curl_multi_remove_handle(group->multi, transfer.easy);
  curl_easy_cleanup(transfer.easy);
  curl_slist_free_all(static_cast<curl_slist*>(transfer.headerList));
  transfer.easy = nullptr;
  transfer.headerList = nullptr;
  --gActiveTransfers;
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
  impl_->post([impl = impl_, transfer = std::move(transfer)] { impl->startTransfer(transfer); });
}

void HTTPTransport::cancel(std::shared_ptr<HTTPTransfer> transfer) {
  impl_->post([impl = impl_, transfer = std::move(transfer)] { impl->cancelTransfer(transfer); });
}

void HTTPTransport::resume(std::shared_ptr<HTTPTransfer> transfer) {
  impl_->post([impl = impl_, transfer = std::move(transfer)] { impl->resumeTransfer(transfer); });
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

}  // namespace platform
