// A connection to a service in place of the platform's XPC connections. The
// service is a child process started on first use and shared by all of this
// program's connections to it (SharedServiceProcess.h); each connection is a
// Unix socket pair of its own that only the two processes hold (no named
// endpoint), spoken to in the framed messages of ServiceMessage.h.
//
// Client side (connectToService): requests go out through a remote-object
// proxy; each gets exactly one answer on the connection's serial queue —
// its reply, or its proxy's error handler:
//  - the service went away while the request was outstanding (it exited,
//    crashed, or broke the message protocol on this connection):
//    kServiceConnectionInterrupted, and the interruption handler runs; the
//    next request connects again, starting the service when it is gone;
//  - the connection was invalidated, or the service could not be started
//    (which invalidates it): kServiceConnectionInvalid, and the invalidation
//    handler runs once;
//  - the request or its reply could not be coded: kServiceReplyInvalid.
// Requests sent before resume() wait for it.
//
// Service side (ServiceListener): requests, decoded with the classes the
// exported interface allows, go to the exported object on the connection's
// queue; a request that cannot be decoded is answered with a failure without
// reaching it. The connection ends at the end of the stream.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/ipc/ServiceInterface.h"

namespace platform {

class DispatchQueue;

// The answer to one request, sent at most once from any thread. Dropping it
// unsent answers the request with a failure, so no request goes unanswered.
class ServiceReply {
 public:
  virtual ~ServiceReply() = default;
  virtual void send(Array replyArguments) = 0;
};

// What a service exports on a connection; held for the connection's life.
class ExportedObject {
 public:
  virtual ~ExportedObject() = default;
  virtual void handleServiceRequest(const std::string& selector, Array arguments,
                                    std::shared_ptr<ServiceReply> reply) = 0;
};

class ServiceConnection;

// Sends requests on a connection; the error handler answers every request of
// this proxy that gets no reply.
class RemoteObjectProxy {
 public:
  using ReplyHandler = std::function<void(Array replyArguments)>;
  using ErrorHandler = std::function<void(std::shared_ptr<Error> error)>;

  RemoteObjectProxy(std::shared_ptr<ServiceConnection> connection, ErrorHandler errorHandler);
  // Sends the method with its arguments; the reply handler gets the reply's
  // arguments, decoded with the classes the remote interface allows.
  void send(const std::string& selector, Array arguments, ReplyHandler reply) const;

 private:
  std::shared_ptr<ServiceConnection> connection_;
  ErrorHandler errorHandler_;
};

class ServiceConnection : public Object {
 public:
  // A connection to the named service (see ServiceDirectory); null for a name
  // that names no service. Nothing starts before the first request.
  static std::shared_ptr<ServiceConnection> connectToService(std::string serviceName);
  // The service side of a connection over an open socket (taken over).
  static std::shared_ptr<ServiceConnection> connectionWithSocket(int socket);
  ~ServiceConnection() override;

  const std::string& serviceName() const;
  void setRemoteObjectInterface(ServiceInterface interface);
  void setExportedInterface(ServiceInterface interface);
  void setExportedObject(std::shared_ptr<ExportedObject> object);
  // Both run on the connection's queue.
  void setInterruptionHandler(std::function<void()> handler);
  void setInvalidationHandler(std::function<void()> handler);

  void resume();
  // Answers every outstanding request with kServiceConnectionInvalid, ends
  // the service's stream (a started service sees its end and exits) and runs
  // the invalidation handler. Idempotent.
  void invalidate();
  bool isValid() const;
  // The process of the running service; 0 when none runs.
  pid_t processIdentifier() const;

  RemoteObjectProxy remoteObjectProxyWithErrorHandler(RemoteObjectProxy::ErrorHandler errorHandler);

  struct State;
  struct Private {};
  ServiceConnection(Private, std::shared_ptr<State> state);

  // The stream's descriptor; -1 when there is none. Lets a test service
  // break the protocol on purpose.
  int socketDescriptorForTesting() const;

 private:
  friend class RemoteObjectProxy;
  friend class ServiceListener;
  void sendMessage(const std::string& selector, Array arguments,
                   RemoteObjectProxy::ReplyHandler reply,
                   RemoteObjectProxy::ErrorHandler errorHandler);
  // Called on the reading thread when the service side's stream ended.
  void setEndHandler(std::function<void()> handler);

  std::shared_ptr<State> state_;
};

}  // namespace platform
