// The service side's listener, in place of the platform's XPC service
// listener: a service program is started by its client with its end of a
// private socket pair on kServiceSocketDescriptor, and serves exactly that one
// connection. Nothing listens by name, so no other process can connect.
#pragma once

#include <memory>

#include "platform/ipc/ServiceConnection.h"

namespace platform {

class ServiceListener;

class ServiceListenerDelegate {
 public:
  virtual ~ServiceListenerDelegate() = default;
  // Sets up and resumes the connection; false refuses it.
  virtual bool shouldAcceptNewConnection(ServiceListener& listener,
                                         const std::shared_ptr<ServiceConnection>& connection) = 0;
};

class ServiceListener {
 public:
  // The listener of this service program, on the inherited descriptor.
  static std::shared_ptr<ServiceListener> serviceListener();
  // A listener over an open socket (taken over).
  static std::shared_ptr<ServiceListener> listenerWithSocket(int socket);
  ~ServiceListener();

  // Held weakly; the program keeps it alive.
  void setDelegate(std::weak_ptr<ServiceListenerDelegate> delegate);
  // Offers the connection to the delegate and, when accepted, runs the main
  // run loop until the client's stream ends. Answers false at once when there
  // is no connection (the program was not started as a service) or it was
  // refused. Call on the main thread.
  bool resume();

  struct Private {};
  ServiceListener(Private, int socket);

 private:
  int socket_;
  std::weak_ptr<ServiceListenerDelegate> delegate_;
};

}  // namespace platform
