/*
 * Runs a cpp-httplib server on a loopback port for tests. Both constructors end in start(), which
 * sends GET, POST, PUT and DELETE to one dispatch function, binds a port and gives the listening
 * loop a thread of its own. Dispatch records the request, looks up a handler by exact path and
 * copies its Response into httplib's, or answers 404. The mutex in Impl guards the handlers,
 * requests and ports, which the server's threads share with the test's.
 */
#include "platform/testing/LocalHTTPServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include "platform/core/AsciiCase.h"
#include "platform/net/HTTPTransport.h"
#include "platform/testing/TestCertificateAuthority.h"

namespace platform::testing {

struct LocalHTTPServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  mutable std::mutex mutex;
  std::map<std::string, Handler> handlers;
  std::vector<Request> requests;
  // Remote ports seen so far: two requests on one kept-alive connection come from the same port
  // and count once.
  std::set<int> ports;
};

// A missing header gives an empty string, the same as a header sent empty. Names are stored in
// lower case, so an argument with capitals finds nothing.
std::string LocalHTTPServer::Request::header(std::string_view lowerCaseName) const {
  auto found = headers.find(std::string(lowerCaseName));
  return found == headers.end() ? std::string() : found->second;
}

LocalHTTPServer::LocalHTTPServer() : impl_(std::make_unique<Impl>()) {
  impl_->server = std::make_unique<httplib::Server>();
  start();
}

LocalHTTPServer::LocalHTTPServer(const TestCertificateAuthority& authority)
    : impl_(std::make_unique<Impl>()), secure_(true) {
  auto identity = authority.issueServerIdentity();
  auto* certificate = static_cast<X509*>(identity.certificate);
  auto* key = static_cast<EVP_PKEY*>(identity.key);
  impl_->server = std::make_unique<httplib::SSLServer>(certificate, key);
  // The server's OpenSSL context holds references of its own by now, so the ones from the issued
  // identity are given back.
  X509_free(certificate);
  EVP_PKEY_free(key);
  start();
}

void LocalHTTPServer::start() {
  Impl* impl = impl_.get();
  auto dispatch = [impl](const httplib::Request& in, httplib::Response& out) {
    Request request;
    request.method = in.method;
    request.path = in.path;
    const auto question = in.target.find('?');
    // A target of "/a?x=1" gives the query "x=1"; without a "?" the query stays empty.
    if (question != std::string::npos) request.query = in.target.substr(question + 1);
    for (const auto& [name, value] : in.headers)
      request.headers.emplace(platform::asciiLowercase(name), value);
    request.body = in.body;
    request.remotePort = in.remote_port;
    // Copied out under the lock and called after it is released, so a handler may itself call
    // requests() or handle() without a deadlock.
    Handler handler;
    {
      std::lock_guard lock(impl->mutex);
      // Recorded before the lookup, so requests() also shows those that end in a 404.
      impl->requests.push_back(request);
      impl->ports.insert(in.remote_port);
      auto found = impl->handlers.find(in.path);
      if (found != impl->handlers.end()) handler = found->second;
    }
    if (!handler) {
      out.status = 404;
      return;
    }
    Response response = handler(request);
    out.status = response.status;
    for (const auto& [name, value] : response.headers) out.set_header(name, value);
    out.set_content(response.body, response.contentType);
  };
  impl->server->Get(".*", dispatch);
  impl->server->Post(".*", dispatch);
  impl->server->Put(".*", dispatch);
  impl->server->Delete(".*", dispatch);
  // httplib closes a connection after this many requests; a high count leaves it to the client
  // whether connections are reused, which connectionCount() then shows.
  impl->server->set_keep_alive_max_count(100000);
  // Answers go out in two writes; without this the second waits for the
  // client's delayed acknowledgement of the first.
  impl->server->set_tcp_nodelay(true);
  port_ = impl->server->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    std::fprintf(stderr, "LocalHTTPServer: no port on 127.0.0.1\n");
    std::abort();
  }
  impl->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  // The port is bound: connections wait in its backlog until the server takes them.
  // Stopping a server that is not listening yet does nothing, and it would then
  // listen for ever: a server made and dropped at once must be running first.
  while (!impl->server->is_running()) std::this_thread::yield();
}

LocalHTTPServer::~LocalHTTPServer() {
  // The server's threads wait on idle connections until they close.
  platform::HTTPTransport::closeIdleConnectionsForTesting();
  // The listening thread and dispatch use Impl through a plain pointer, so the thread must be
  // joined before impl_ is destroyed.
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void LocalHTTPServer::handle(std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handlers[std::move(path)] = std::move(handler);
}

void LocalHTTPServer::serveBody(std::string path, std::string body) {
  // The handler owns the body and copies it into each Response, so it can answer any number of
  // requests.
  handle(std::move(path), [body = std::move(body)](const Request&) {
    Response response;
    response.body = body;
    return response;
  });
}

std::string LocalHTTPServer::url(std::string_view path) const {
  return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

std::vector<LocalHTTPServer::Request> LocalHTTPServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t LocalHTTPServer::connectionCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->ports.size();
}

}  // namespace platform::testing
