// A D-Bus session bus of the test's own: a dbus-daemon listening on a socket
// in a folder of the test, started when made and stopped (and reaped) when
// it goes away, so tests across processes never touch the user's bus.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace platform::testing {

class PrivateSessionBus {
 public:
  // Starts the daemon with its socket in `folder`; address() is empty when
  // it could not be started.
  explicit PrivateSessionBus(const std::filesystem::path& folder);
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace platform::testing
