#include "platform/testing/ChildProcessEnd.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::testing {
namespace {

// Far more processes than this machine runs; past it, the rest go unseen.
constexpr int kMaxScannedProcesses = 1 << 15;

struct ScannedProcess {
  pid_t pid;
  pid_t parent;
};
// Static: what is read is large for a stack, and nothing here allocates.
ScannedProcess gDescendantScan[kMaxScannedProcesses];
bool gDescendantMarks[kMaxScannedProcesses];

// The parent in /proc/<pid>/stat ("pid (name) state ppid ..."; the name
// may hold spaces and parentheses, so the last ')' ends it); -1 when gone.
pid_t parentInProcStat(const char* pidText) {
  char path[64] = "/proc/";
  std::strncat(path, pidText, 32);
  std::strcat(path, "/stat");
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* end = std::strrchr(text, ')');
  if (!end || end[1] == '\0' || end[2] == '\0') return -1;
  // ") S 123 ..."
  pid_t parent = 0;
  for (const char* c = end + 4; *c >= '0' && *c <= '9'; ++c) parent = parent * 10 + (*c - '0');
  return parent;
}

bool isProcessNumber(const char* name) {
  if (!*name) return false;
  for (; *name; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// Every process with its parent, read with raw system calls.
int readEveryProcess() {
  const int folder = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return 0;
  int count = 0;
  alignas(8) char buffer[8192];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long offset = 0; offset < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
      offset += entry->d_reclen;
      if (count == kMaxScannedProcesses || !isProcessNumber(entry->d_name)) continue;
      const pid_t parent = parentInProcStat(entry->d_name);
      if (parent < 0) continue;
      pid_t pid = 0;
      for (const char* c = entry->d_name; *c; ++c) pid = pid * 10 + (*c - '0');
      gDescendantScan[count++] = {pid, parent};
    }
  }
  ::close(folder);
  return count;
}

// Set in the tests' process, which every program the tests start inherits.
constexpr char kWatchedVariable[] = "TARNWELL_TESTS_WATCHED";

pid_t gTestsProcess = -1;

void passOnToTheTests(int signal) {
  if (gTestsProcess > 0) ::kill(gTestsProcess, signal);
}

// The watch: reaps whatever comes to it until the tests' process ends.
[[noreturn]] void watchTheTests() {
  // The terminal's signals reach the tests' process itself.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGQUIT, SIG_IGN);
  ::signal(SIGTERM, &passOnToTheTests);
  ::signal(SIGHUP, &passOnToTheTests);
  int status = 0;
  for (;;) {
    int reaped = 0;
    const pid_t pid = ::waitpid(-1, &reaped, 0);
    if (pid == gTestsProcess) {
      status = reaped;
      break;
    }
    if (pid < 0 && errno != EINTR) break;
  }
  killDescendants();
  while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

void killDescendants() {
  const int count = readEveryProcess();
  const pid_t self = ::getpid();
  // Each pass marks the children of what is marked, a generation deeper.
  for (int i = 0; i < count; ++i) gDescendantMarks[i] = false;
  for (bool more = true; more;) {
    more = false;
    for (int i = 0; i < count; ++i) {
      if (gDescendantMarks[i]) continue;
      bool descends = gDescendantScan[i].parent == self;
      for (int j = 0; !descends && j < count; ++j) {
        descends = gDescendantMarks[j] && gDescendantScan[j].pid == gDescendantScan[i].parent;
      }
      if (descends) gDescendantMarks[i] = more = true;
    }
  }
  for (int i = 0; i < count; ++i) {
    if (gDescendantMarks[i]) ::kill(gDescendantScan[i].pid, SIGKILL);
  }
}

void watchOverTheTestsProcess() {
  if (std::getenv(kWatchedVariable)) return;
  const pid_t watcher = ::getpid();
  // Orphans of the tests come here, not to the machine's first process.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return;
  gTestsProcess = ::fork();
  if (gTestsProcess < 0) return;
  if (gTestsProcess > 0) watchTheTests();
  // The tests end with their watch (CTest ends an entry past its limit by
  // killing the process it started).
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != watcher) ::_exit(1);
  ::setenv(kWatchedVariable, "1", 1);
}

}  // namespace platform::testing
