#include "tests/app/program/VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/testing/TestTimeLimit.h"

namespace tarnwell::testing {

VirtualDisplay::VirtualDisplay() {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return;
  const std::string readyFd = std::to_string(ready[1]);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::fcntl(ready[1], F_SETFD, 0);  // Xvfb writes its display number here
    ::execlp("Xvfb", "Xvfb", "-displayfd", readyFd.c_str(), "-screen", "0", "1600x1000x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  std::string number;
  pollfd fd{ready[0], POLLIN, 0};
  char c;
  while (::poll(&fd, 1, platform::testing::outcomeWaitMilliseconds()) > 0 &&
         ::read(ready[0], &c, 1) == 1 && c != '\n')
    number += c;
  ::close(ready[0]);
  if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool toolOnPath(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string xdotool(const std::string& display, const std::string& arguments) {
  const std::string command = "DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
    ::pclose(pipe);
  }
  return output;
}

std::string programWindow(const std::string& display) {
  const auto deadline = platform::testing::outcomeWaitDeadline();
  for (;;) {
    const std::string found = xdotool(display, "search --onlyvisible --name Tarnwell");
    if (!found.empty() || std::chrono::steady_clock::now() >= deadline)
      return found.substr(0, found.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace tarnwell::testing
