// A library for the privileged tool's tests, preloaded into the client from
// a folder its user can write: at load it blanks its own LD_PRELOAD entry in
// the process's starting environment (the memory /proc/<pid>/environ shows),
// as a library hiding from a check of that file would.
#include <string.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void hideFromTheEnvironment() {
  for (char** entry = environ; entry && *entry; ++entry) {
    if (::strncmp(*entry, "LD_PRELOAD=", 11) == 0) ::memset(*entry, ' ', ::strlen(*entry));
  }
}

}  // namespace
