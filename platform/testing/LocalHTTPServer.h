// An HTTP or HTTPS server on 127.0.0.1 for tests, started on a free port by
// its constructor and stopped by its destructor (cpp-httplib). Handlers run
// on the server's threads; the server keeps every request it answered and
// counts the connections they came on.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace platform::testing {

class TestCertificateAuthority;

class LocalHTTPServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::string query;                                // as sent, without "?"
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;
    int remotePort = 0;

    std::string header(std::string_view lowerCaseName) const;
  };
  struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string contentType = "application/octet-stream";
  };
  using Handler = std::function<Response(const Request&)>;

  // Plain HTTP.
  LocalHTTPServer();
  // HTTPS with a server identity issued by `authority`.
  explicit LocalHTTPServer(const TestCertificateAuthority& authority);
  ~LocalHTTPServer();
  LocalHTTPServer(const LocalHTTPServer&) = delete;
  LocalHTTPServer& operator=(const LocalHTTPServer&) = delete;

  // Any method; `path` matched exactly. Set handlers before requests come.
  void handle(std::string path, Handler handler);
  // The same body for every request of the path, sent with a known length.
  void serveBody(std::string path, std::string body);

  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>" (https for the secure server).
  std::string url(std::string_view path) const;
  std::vector<Request> requests() const;
  // Distinct client connections that sent a request.
  std::size_t connectionCount() const;

 private:
  struct Impl;
  void start();

  std::unique_ptr<Impl> impl_;
  bool secure_ = false;
  int port_ = 0;
};

}  // namespace platform::testing
