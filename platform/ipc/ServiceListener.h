// The service side's listener, in place of the platform's XPC service
// listener. A service program is started by the program it serves (its
// application) with the control end of a private socket pair on
// kServiceSocketDescriptor, and serves every connection the application hands
// over that stream (SharedServiceProcess.h). Nothing listens by name, and a
// connection is taken only when the application made its socket pair: the
// peer credentials of the control stream and of every socket are checked.
#pragma once

#include <memory>

#include "platform/ipc/ServiceConnection.h"

namespace platform {

class ServiceListener;

class ServiceListenerDelegate {
 public:
  virtual ~ServiceListenerDelegate() = default;
  // Sets up and resumes the connection; false refuses it. Called on the
  // listener's queue, one connection at a time.
  virtual bool shouldAcceptNewConnection(ServiceListener& listener,
                                         const std::shared_ptr<ServiceConnection>& connection) = 0;
};

class ServiceListener {
 public:
  // The listener of this service program, on the inherited descriptor.
  static std::shared_ptr<ServiceListener> serviceListener();
  // A listener over an open control stream (taken over).
  static std::shared_ptr<ServiceListener> listenerWithSocket(int socket);
  ~ServiceListener();

  // Held weakly; the program keeps it alive.
  void setDelegate(std::weak_ptr<ServiceListenerDelegate> delegate);
  // Offers each connection the application hands over to the delegate and
  // runs the main run loop until the control stream ends (the application let
  // go of the service, or ended); then ends the connections still open and
  // answers true. Answers false at once when there is no control stream (the
  // program was not started as a service) or it comes from another user.
  // Call on the main thread.
  bool resume();

  struct Private {};
  ServiceListener(Private, int socket);

 private:
  int socket_;
  std::weak_ptr<ServiceListenerDelegate> delegate_;
};

}  // namespace platform
