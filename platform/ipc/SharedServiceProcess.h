// The one process of a service that runs for this program, shared by all of
// the program's connections to that service, as the system runs one instance
// of an application's service for all of the application's connections. It
// starts with the first connection, with the control end of a private socket
// pair on kServiceSocketDescriptor; every connection is a socket pair of its
// own whose service end travels over that control stream (ServiceSocket.h).
// No other process holds the control stream, so none can reach the service.
// The process ends when the last connection lets go of it (its control
// stream closes) or when it dies; the next connection starts it again.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/Error.h"

namespace platform {

class SharedServiceProcess {
 public:
  struct Connection {
    int socket = -1;  // the client's end, the caller's to close
    // Keeps the process while the connection lives.
    std::shared_ptr<SharedServiceProcess> process;
  };

  // A new connection to the running process of the named service (see
  // ServiceDirectory), started when none runs or the one that ran is gone.
  // Nullopt and the error (kServiceConnectionInvalidError) when there is no
  // such service or it cannot be started.
  static std::optional<Connection> connect(const std::string& serviceName,
                                           std::shared_ptr<Error>* error);

  // Ends the control stream, gives the process a grace period to exit, then
  // kills it; reaps it either way.
  ~SharedServiceProcess();

  pid_t processIdentifier() const { return pid_; }

  struct Private {};
  SharedServiceProcess(Private, int control, pid_t pid);

 private:
  // The client's end of a new connection handed to the process, when asked
  // first whether it still serves; -1 when the process is gone (or no socket
  // pair could be made: `*gone` stays false).
  int openConnection(bool askFirst, bool* gone);

  std::mutex mutex_;
  const int control_;
  const pid_t pid_;
  bool gone_ = false;
};

}  // namespace platform
