// The kernel's named values ("hw.ncpu", "kern.osrelease", ...), read the way
// sysctlbyname reads them: ask for the size first, then read the bytes.
//
// The simulated host keeps one table. Its defaults describe the simulated
// machine (a dual-core portable with 8 GiB running 10.14.6), or, once asked
// for, the machine the program runs on (uname, the processor count,
// /proc/cpuinfo, the memory size); "hw.model" follows the device registry's
// platform expert;
// integers are stored with the widths the real kernel uses (4 bytes for
// counts, 8 for sizes). Tests set, replace and remove values of any width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace platform {

class SystemControl {
 public:
  // 0 on success, otherwise an errno value: ENOENT for an unknown name,
  // ENOMEM when `value` is given and *size is smaller than the value.
  // With `value` null only the size is written to *size.
  static int valueByName(std::string_view name, void* value, std::size_t* size);

  // The host side: the bytes of a name, exactly as given.
  static void setBytes(std::string name, Data bytes);
  // Text, stored with its terminating zero.
  static void setString(std::string name, std::string_view text);
  // An integer in the machine's byte order, `width` bytes wide (1 to 8).
  static void setInteger(std::string name, std::uint64_t value, std::size_t width);
  // The name becomes unknown.
  static void removeValue(std::string name);

  // The defaults from the machine the program runs on instead of the
  // simulated one (until reset).
  static void useRunningMachineFacts(bool running);

  // Test-only.

  // Back to the defaults of the simulated machine. Runs before every test.
  static void resetForTesting();
};

}  // namespace platform
