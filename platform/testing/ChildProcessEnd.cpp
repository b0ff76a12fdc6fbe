#include "platform/testing/ChildProcessEnd.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#if __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define TARNWELL_HAS_SANITIZER_INTERFACE 1
#endif

namespace platform::testing {
namespace {

// Far more processes than this machine runs; past it, the rest go unseen.
constexpr int kMaxProcesses = 1 << 15;

struct Process {
  pid_t pid;
  pid_t parent;
};
// Static: a signal handler may not allocate, and the stack may be small.
Process gProcesses[kMaxProcesses];
bool gDescends[kMaxProcesses];

// The parent in /proc/<pid>/stat ("pid (name) state ppid ..."; the name
// may hold spaces and parentheses, so the last ')' ends it); -1 when gone.
pid_t parentOf(const char* pidText) {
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

bool isNumber(const char* name) {
  if (!*name) return false;
  for (; *name; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// Every process with its parent, read with raw system calls.
int readProcesses() {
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
      if (count == kMaxProcesses || !isNumber(entry->d_name)) continue;
      const pid_t parent = parentOf(entry->d_name);
      if (parent < 0) continue;
      pid_t pid = 0;
      for (const char* c = entry->d_name; *c; ++c) pid = pid * 10 + (*c - '0');
      gProcesses[count++] = {pid, parent};
    }
  }
  ::close(folder);
  return count;
}

void killDescendantsAtExit() { killDescendants(); }

void killDescendantsAndAbort(int signal) {
  killDescendants();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void killDescendants() {
  const int count = readProcesses();
  const pid_t self = ::getpid();
  // Each pass marks the children of what is marked, a generation deeper.
  for (int i = 0; i < count; ++i) gDescends[i] = false;
  for (bool more = true; more;) {
    more = false;
    for (int i = 0; i < count; ++i) {
      if (gDescends[i]) continue;
      bool descends = gProcesses[i].parent == self;
      for (int j = 0; !descends && j < count; ++j) {
        descends = gDescends[j] && gProcesses[j].pid == gProcesses[i].parent;
      }
      if (descends) gDescends[i] = more = true;
    }
  }
  for (int i = 0; i < count; ++i) {
    if (gDescends[i]) ::kill(gProcesses[i].pid, SIGKILL);
  }
}

void killDescendantsAtTheEnd() {
  std::atexit(&killDescendantsAtExit);
  ::signal(SIGABRT, &killDescendantsAndAbort);
#ifdef TARNWELL_HAS_SANITIZER_INTERFACE
  __sanitizer_set_death_callback(&killDescendantsAtExit);
#endif
}

}  // namespace platform::testing
