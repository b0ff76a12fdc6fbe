/*
 * Serves the connections that arrive over a control stream. resume starts a reader thread that
 * takes sockets off the stream, compares their peers with the process at its other end and offers
 * each to the delegate, while the calling thread runs the main run loop. Accepted connections stay
 * in a shared table until their stream ends or resume finishes. The delegate must be set before
 * resume, since the reader uses it without a lock.
 */
#include "platform/ipc/ServiceListener.h"

#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/core/Log.h"
#include "platform/ipc/ServiceProcess.h"
#include "platform/ipc/ServiceSocket.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"

namespace platform {
namespace {

// The connections of one run of a listener, held while they are open.
struct OpenServiceConnections {
  std::mutex mutex;
  std::map<const ServiceConnection*, std::shared_ptr<ServiceConnection>> open;

  void add(const std::shared_ptr<ServiceConnection>& connection) {
    std::lock_guard lock(mutex);
    open.emplace(connection.get(), connection);
  }

  // Lookup and removal happen under one lock, so of two callers racing for a connection one gets
  // it and the other gets null.
  std::shared_ptr<ServiceConnection> take(const ServiceConnection* key) {
    std::lock_guard lock(mutex);
    auto found = open.find(key);
    if (found == open.end()) return nullptr;
    auto connection = std::move(found->second);
    open.erase(found);
    return connection;
  }

  std::map<const ServiceConnection*, std::shared_ptr<ServiceConnection>> takeAll() {
    std::lock_guard lock(mutex);
    // Empties the table before the lock is released, so the caller can end the connections without
    // holding it, and an end handler can still call take.
    return std::exchange(open, {});
  }
};

// Lets go of a connection whose stream ended. It goes away elsewhere, as
// going away waits for the reading thread that reports the end.
std::function<void()> forgetWhenEnded(const std::shared_ptr<OpenServiceConnections>& connections,
                                      const ServiceConnection* key) {
  // Weak, because the table holds the connection and the connection its handler: a strong
  // reference would close a cycle.
  std::weak_ptr<OpenServiceConnections> weak = connections;
  return [weak, key] {
    auto all = weak.lock();
    if (auto ended = all ? all->take(key) : nullptr) {
      DispatchQueue::global(0)->async([ended] {});
    }
  };
}

}  // namespace

std::shared_ptr<ServiceListener> ServiceListener::serviceListener() {
  return listenerWithSocket(kServiceSocketDescriptor);
}

std::shared_ptr<ServiceListener> ServiceListener::listenerWithSocket(int socket) {
  return std::make_shared<ServiceListener>(Private{}, socket);
}

ServiceListener::ServiceListener(Private, int socket) : socket_(socket) {}

ServiceListener::~ServiceListener() {
  if (socket_ >= 0) ::close(socket_);
}

void ServiceListener::setDelegate(std::weak_ptr<ServiceListenerDelegate> delegate) {
  delegate_ = std::move(delegate);
}

bool ServiceListener::resume() {
  if (!isUnixStreamSocket(socket_)) {
    platform::log("ServiceListener: no service control stream on descriptor " +
                  std::to_string(socket_));
    return false;
  }
  const auto application = peerCredentials(socket_);
  if (!application || application->uid != ::getuid()) {
    platform::log("ServiceListener: the control stream does not come from this user");
    return false;
  }
  auto connections = std::make_shared<OpenServiceConnections>();
  std::atomic<bool> ended{false};
  // The listener's queue: connections are taken one at a time, whatever the
  // main thread is doing.
  std::thread reader([&] {
    int socket = -1;
    for (;;) {
      const ServiceControlMessage message = receiveServiceControlMessage(socket_, &socket);
      // A ping that cannot be answered falls through to the next test and ends the loop.
      if (message == ServiceControlMessage::Ping && answerServicePing(socket_)) continue;
      if (message != ServiceControlMessage::Socket) break;
      const auto peer = peerCredentials(socket);
      if (!isUnixStreamSocket(socket) || !peer || peer->pid != application->pid ||
          peer->uid != application->uid) {
        platform::log("ServiceListener: refused a connection the application did not make");
        ::close(socket);
        continue;
      }
      auto connection = ServiceConnection::connectionWithSocket(socket);
      // Handler and table entry are in place before the delegate sees the connection, as the
      // delegate may resume it and its end may come at any time after.
      connection->setEndHandler(forgetWhenEnded(connections, connection.get()));
      connections->add(connection);
      auto delegate = delegate_.lock();
      if (!delegate || !delegate->shouldAcceptNewConnection(*this, connection)) {
        connections->take(connection.get());
        connection->invalidate();
      }
    }
    // Set before the stop, so the loop below sees it once run returns; a run that returns for
    // another reason is entered again.
    ended = true;
    RunLoop::main().stop();
  });
  while (!ended.load()) RunLoop::main().run();
  // The reader uses this function's locals by reference, so it must finish before they go. After
  // the join no connection can be added behind takeAll.
  reader.join();
  for (auto& [key, connection] : connections->takeAll()) connection->invalidate();
  return true;
}

}  // namespace platform
