/*
 * Launches a dbus-daemon on a socket in the given folder, takes its address from its output, and
 * ends and reaps it on destruction.
 */
#include "platform/testing/PrivateSessionBus.h"

#include <signal.h>
#include <unistd.h>

#include <system_error>

#include "platform/core/Error.h"
#include "platform/ipc/Task.h"

namespace platform::testing {

PrivateSessionBus::PrivateSessionBus(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  Error error;
  auto daemon = Task::launchWithPipes(
      "/usr/bin/dbus-daemon",
      {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + (folder / "bus").string(),
       "--print-address=1"},
      &error);
  if (!daemon) return;
  pid_ = daemon->pid;
  // The daemon prints its address once it listens.
  std::string line;
  // Read byte by byte up to the newline: the daemon runs on, so waiting for the end of its output
  // would block.
  char c = 0;
  while (line.size() < 4096 && ::read(daemon->standardOutput.get(), &c, 1) == 1 && c != '\n')
    line += c;
  address_ = line;
}

PrivateSessionBus::~PrivateSessionBus() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  Task::waitUntilExit(pid_);
}

}  // namespace platform::testing
