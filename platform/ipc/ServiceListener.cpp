#include "platform/ipc/ServiceListener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/core/Log.h"
#include "platform/ipc/ServiceProcess.h"
#include "platform/runtime/RunLoop.h"

namespace platform {
namespace {

bool isUnixStreamSocket(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int domain = 0, type = 0;
  socklen_t len = sizeof domain;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || domain != AF_UNIX)
    return false;
  len = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM;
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
    platform::log("ServiceListener: no service connection on descriptor " +
                  std::to_string(socket_));
    return false;
  }
  auto connection = ServiceConnection::connectionWithSocket(std::exchange(socket_, -1));
  auto ended = std::make_shared<std::atomic<bool>>(false);
  connection->setEndHandler([ended] {
    ended->store(true);
    RunLoop::main().stop();
  });
  auto delegate = delegate_.lock();
  if (!delegate || !delegate->shouldAcceptNewConnection(*this, connection)) {
    connection->invalidate();
    return false;
  }
  while (!ended->load()) RunLoop::main().run();
  connection->invalidate();
  return true;
}

}  // namespace platform
