#include "platform/testing/ScriptedHTTPServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::testing {
namespace {

// Requests larger than this are not test traffic.
constexpr std::size_t kMaximumScriptedRequest = 1 << 20;

std::size_t contentLengthOf(std::string_view head) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // 17 is the length of the searched text with its leading line break; strtoul skips the space
  // after the colon and stops at the line's end.
  return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

ScriptedHTTPServer::ScriptedHTTPServer(Script script, int port) : script_(std::move(script)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const int reuse = 1;
  if (listener_ >= 0) ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 64) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "ScriptedHTTPServer: no socket on 127.0.0.1\n");
    std::abort();
  }
  // With port 0 the system picks a free port, so the number is read back from the bound socket.
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedHTTPServer::~ScriptedHTTPServer() {
  stopping_ = true;
  // The byte is never read, so the pipe stays readable and wakes every thread that polls it, now
  // or later.
  [[maybe_unused]] auto written = ::write(stopPipe_[1], "x", 1);
  // Once the acceptor has ended, no socket or thread is added, and the loops below see them all.
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    // Wakes a script blocked in send; closing waits until the threads are joined, so none uses a
    // descriptor already closed.
    for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
  }
  for (auto& thread : threads_) thread.join();
  for (int socket : sockets_) ::close(socket);
  ::close(listener_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

std::string ScriptedHTTPServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> ScriptedHTTPServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

ScriptedHTTPServer::Script ScriptedHTTPServer::answering(std::string response) {
  return [response = std::move(response)](Connection& connection) {
    while (connection.readRequest()) connection.send(response);
  };
}

ScriptedHTTPServer::Script ScriptedHTTPServer::silent() {
  return [](Connection& connection) {
    if (connection.readRequest()) connection.waitUntilStopped();
  };
}

ScriptedHTTPServer::Script ScriptedHTTPServer::answeringThenHolding(std::string response) {
  return [response = std::move(response)](Connection& connection) {
    if (!connection.readRequest()) return;
    connection.send(response);
    connection.waitUntilStopped();
  };
}

bool ScriptedHTTPServer::waitReadable(int socket) {
  pollfd fds[2] = {{socket, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) return false;
    // Looked at first, so stopping wins over data that is still waiting.
    if (fds[1].revents) return false;
    if (fds[0].revents) return true;
  }
}

void ScriptedHTTPServer::acceptLoop() {
  while (waitReadable(listener_)) {
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    ++accepted_;
    std::lock_guard lock(mutex_);
    sockets_.push_back(socket);
    threads_.emplace_back([this, socket] {
      Connection connection(*this, socket);
      script_(connection);
      // Without a reset only the sending side is shut: the client sees the end of the answer, and
      // the socket stays in sockets_ for the destructor to close.
      if (!connection.resetRequested_) {
        ::shutdown(socket, SHUT_WR);
        return;
      }
      // Closing with a zero linger sends the reset.
      std::lock_guard socketsLock(mutex_);
      // Taken off the list before closing, as the system may give the same number to a new socket.
      std::erase(sockets_, socket);
      ::close(socket);
    });
  }
}

std::optional<std::string> ScriptedHTTPServer::Connection::readRequest() {
  for (;;) {
    const auto end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) {
      // The head keeps the line break of its last header. "GET / HTTP/1.1" and a blank line has
      // end at 14 and a total of 18.
      const std::size_t total = end + 4 + contentLengthOf(pending_.substr(0, end + 2));
      if (pending_.size() >= total) {
        std::string request = pending_.substr(0, total);
        // Bytes past this request stay in pending_ for the next call.
        pending_.erase(0, total);
        std::lock_guard lock(server_.mutex_);
        server_.requests_.push_back(request);
        return request;
      }
    }
    if (pending_.size() > kMaximumScriptedRequest || !server_.waitReadable(socket_))
      return std::nullopt;
    char buffer[16384];
    const ssize_t count = ::recv(socket_, buffer, sizeof buffer, 0);
    if (count <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(count));
  }
}

void ScriptedHTTPServer::Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that would end the test
    // program. A send may take only part of the bytes, hence the loop.
    const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void ScriptedHTTPServer::Connection::reset() {
  linger immediate{1, 0};
  ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &immediate, sizeof immediate);
  // The reset goes out only when the script returns and its thread closes the socket.
  resetRequested_ = true;
}

void ScriptedHTTPServer::Connection::waitUntilStopped() {
  // Watches the pipe alone, so a client that hangs up does not end the wait.
  pollfd stop{server_.stopPipe_[0], POLLIN, 0};
  while (::poll(&stop, 1, -1) <= 0 || !stop.revents) {
  }
}

}  // namespace platform::testing
