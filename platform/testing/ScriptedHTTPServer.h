// A raw-socket server on 127.0.0.1 for the responses a library server will
// not send: silence, a stall after the header, malformed lengths and ranges,
// hand-made chunked bodies, a reset in the middle of a body. A script runs
// for each accepted connection on a thread of its own; the destructor wakes
// every script that waits, closes every connection and joins the threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::testing {

class ScriptedHTTPServer {
 public:
  class Connection {
   public:
    // The next request (header and, with a Content-Length, its body) as
    // text; nothing when the client closed or the server stops.
    std::optional<std::string> readRequest();
    void send(std::string_view bytes);
    // Ends the connection with a TCP reset (once the script returns) instead
    // of an orderly close.
    void reset();
    // Blocks until the server stops (a silent or stalled peer).
    void waitUntilStopped();

   private:
    friend class ScriptedHTTPServer;
    Connection(ScriptedHTTPServer& server, int socket) : server_(server), socket_(socket) {}
    ScriptedHTTPServer& server_;
    int socket_;
    std::string pending_;
    bool resetRequested_ = false;
  };
  using Script = std::function<void(Connection&)>;

  // On `port` of 127.0.0.1, or on a free one when 0.
  explicit ScriptedHTTPServer(Script script, int port = 0);
  ~ScriptedHTTPServer();
  ScriptedHTTPServer(const ScriptedHTTPServer&) = delete;
  ScriptedHTTPServer& operator=(const ScriptedHTTPServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path) const;
  std::size_t acceptedConnections() const { return accepted_.load(); }
  // Every request read so far, in order.
  std::vector<std::string> requests() const;

  // A script that answers every request of a connection with `response`.
  static Script answering(std::string response);
  // A script that reads the first request of a connection and then says
  // nothing until the server stops (a silent server).
  static Script silent();
  // A script that answers the first request of a connection with `response`
  // (a head and perhaps part of a body) and then keeps the connection open
  // without a word until the server stops (a stall).
  static Script answeringThenHolding(std::string response);

 private:
  void acceptLoop();
  // Waits until the socket is readable or the server stops; false when stopping.
  bool waitReadable(int socket);

  Script script_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> accepted_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> sockets_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace platform::testing
