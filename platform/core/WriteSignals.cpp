#include "platform/core/WriteSignals.h"

#include <signal.h>

#include <mutex>

namespace platform {
namespace {

void doNothing(int) {}

}  // namespace

void catchWriteSignal(int signal) {
  // One change at a time, so two first writes never both take the old
  // disposition for the default.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  struct sigaction current {};
  if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
      (current.sa_flags & SA_SIGINFO) != 0)
    return;
  struct sigaction action {};
  action.sa_handler = doNothing;
  // What the signal interrupts goes on; the failed write answers its error.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

}  // namespace platform
