/*
 * Answers named kernel values from one locked table of raw bytes. The table is filled on first
 * use, from fixed facts or from the running machine, and is emptied rather than rebuilt when the
 * source is chosen or a reset comes, so the next access fills it again. A name marked live
 * bypasses the table and is computed on each read from the device registry. Setting or removing a
 * name ends its live status until the table is next refilled.
 */
#include "platform/host/SystemControl.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/host/DeviceMatching.h"
#include "platform/host/DeviceRegistry.h"

namespace platform {
namespace {

struct Table {
  bool filled = false;
  std::map<std::string, Data, std::less<>> values;
  // Names whose default is read when asked (they follow other host state)
  // until a test sets or removes them.
  std::set<std::string, std::less<>> live;
};

LockedState<Table>& table() {
  static NoDestructor<LockedState<Table>> t;
  return *t;
}

// The view need not be zero-terminated, so the zero is added here and counts in the size: "Darwin"
// takes 7 bytes.
Data stringBytes(std::string_view text) {
  Data bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Narrowing to the exact type before copying keeps the low-order bytes whatever the machine's byte
// order: 0x1234 at width 1 becomes 0x34.
Data integerBytes(std::uint64_t value, std::size_t width) {
  Data bytes(width);
  if (width == 1) {
    const auto v = static_cast<std::uint8_t>(value);
    std::memcpy(bytes.data(), &v, 1);
  } else if (width == 2) {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(bytes.data(), &v, 2);
  } else if (width == 4) {
    const auto v = static_cast<std::uint32_t>(value);
    std::memcpy(bytes.data(), &v, 4);
  } else {
    std::memcpy(bytes.data(), &value, std::min<std::size_t>(width, 8));
  }
  return bytes;
}

// "model name" and the number of distinct physical cores from /proc/cpuinfo.
std::pair<std::string, long> cpuInfo() {
  std::ifstream in("/proc/cpuinfo");
  std::string line, brand, physical, core;
  // Core ids repeat across processor packages, and hardware threads of one core share an id, so
  // the pair is what identifies a core. Four entries with package 0 and cores 0, 1, 0, 1 count as
  // 2.
  std::set<std::pair<std::string, std::string>> cores;
  const auto valueOf = [](const std::string& l) {
    const std::size_t colon = l.find(':');
    if (colon == std::string::npos) return std::string();
    std::size_t start = l.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? std::string() : l.substr(start);
  };
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0 && brand.empty()) brand = valueOf(line);
    if (line.rfind("physical id", 0) == 0) physical = valueOf(line);
    if (line.rfind("core id", 0) == 0) {
      core = valueOf(line);
      cores.emplace(physical, core);
    }
  }
  return {brand, static_cast<long>(cores.size())};
}

// The simulated machine: a dual-core portable with 8 GiB on 10.14.6.
void fillSimulatedMachine(Table& t) {
  t.values["kern.ostype"] = stringBytes("Darwin");
  t.values["kern.osrelease"] = stringBytes("18.7.0");
  t.values["kern.version"] = stringBytes("Darwin Kernel Version 18.7.0");
  t.values["kern.hostname"] = stringBytes("Tarnwell-Host.local");
  t.values["hw.machine"] = stringBytes("x86_64");
  t.values["hw.ncpu"] = integerBytes(4, 4);
  t.values["hw.logicalcpu"] = integerBytes(4, 4);
  t.values["hw.activecpu"] = integerBytes(4, 4);
  t.values["hw.physicalcpu"] = integerBytes(2, 4);
  // The shift is done in 64 bits: 8 GiB is 8589934592, which does not fit in 32.
  t.values["hw.memsize"] = integerBytes(8ULL << 30, 8);
  t.values["hw.pagesize"] = integerBytes(4096, 8);
  t.values["machdep.cpu.brand_string"] = stringBytes("Intel(R) Core(TM) i5-4278U CPU @ 2.60GHz");
}

bool gRunningMachine = false;  // under the table's lock

void fillDefaults(Table& t) {
  t.values.clear();
  t.live = {"hw.model"};
  t.filled = true;
  if (!gRunningMachine) {
    fillSimulatedMachine(t);
    return;
  }
  // If this fails, the names it would supply stay out of the table and read as ENOENT.
  utsname names{};
  if (::uname(&names) == 0) {
    t.values["kern.ostype"] = stringBytes(names.sysname);
    t.values["kern.osrelease"] = stringBytes(names.release);
    t.values["kern.version"] = stringBytes(names.version);
    t.values["kern.hostname"] = stringBytes(names.nodename);
    t.values["hw.machine"] = stringBytes(names.machine);
  }
  // `sysconf` answers -1 on failure, so these maxima give at least one processor and no fewer
  // configured than online.
  const long online = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
  const long configured = std::max(online, ::sysconf(_SC_NPROCESSORS_CONF));
  auto [brand, physicalCores] = cpuInfo();
  t.values["hw.ncpu"] = integerBytes(static_cast<std::uint64_t>(configured), 4);
  t.values["hw.logicalcpu"] = integerBytes(static_cast<std::uint64_t>(online), 4);
  t.values["hw.activecpu"] = integerBytes(static_cast<std::uint64_t>(online), 4);
  // Without any "core id" line the count is 0, and the online count stands in for it.
  t.values["hw.physicalcpu"] =
      integerBytes(static_cast<std::uint64_t>(physicalCores > 0 ? physicalCores : online), 4);
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    t.values["hw.memsize"] =
        integerBytes(static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize), 8);
    t.values["hw.pagesize"] = integerBytes(static_cast<std::uint64_t>(pageSize), 8);
  }
  if (!brand.empty()) t.values["machdep.cpu.brand_string"] = stringBytes(brand);
  t.filled = true;
}

// The table with its defaults, and the reset hook registered once.
LockedState<Table>::Locked filledTable() {
  static const ResetRegistration reset(ResetStage::Host, &SystemControl::resetForTesting);
  // The lock travels out with the result, so the caller reads or changes the table in the same
  // critical section that filled it.
  auto locked = table().lock();
  if (!locked.state.filled) fillDefaults(locked.state);
  return locked;
}

std::optional<Data> liveValue(std::string_view name) {
  if (name == "hw.model") {
    const DeviceHandle expert =
        DeviceRegistry::matchingService(DeviceMatching::serviceMatching("IOPlatformExpertDevice"));
    if (expert == kDeviceHandleNone) return std::nullopt;
    const Value model = DeviceRegistry::property(expert, "model");
    DeviceRegistry::release(expert);
    if (model.isData()) {
      Data bytes = model.asData();
      // One zero is added only when the data does not already end in one; empty data becomes a
      // single zero byte.
      if (bytes.empty() || bytes.back() != 0) bytes.push_back(0);
      return bytes;
    }
    if (model.isString()) return stringBytes(model.asString());
  }
  return std::nullopt;
}

}  // namespace

int SystemControl::valueByName(std::string_view name, void* value, std::size_t* size) {
  if (!size) return EINVAL;
  Data bytes;
  {
    auto [t, lock] = filledTable();
    if (t.live.count(name)) {
      // The registry is asked with the table unlocked, so the table's lock is not held across
      // calls into it; `t` must not be touched after this.
      lock.unlock();
      std::optional<Data> live = liveValue(name);
      if (!live) return ENOENT;
      bytes = std::move(*live);
    } else {
      const auto found = t.values.find(name);
      if (found == t.values.end()) return ENOENT;
      bytes = found->second;
    }
  }
  if (!value) {
    *size = bytes.size();
    return 0;
  }
  // `*size` is left as it was here; a caller learns the needed size by asking with a null `value`.
  if (*size < bytes.size()) return ENOMEM;
  if (!bytes.empty()) std::memcpy(value, bytes.data(), bytes.size());
  *size = bytes.size();
  return 0;
}

void SystemControl::setBytes(std::string name, Data bytes) {
  auto [t, lock] = filledTable();
  // Without this a live name would go on being read from the registry, and the stored bytes would
  // not be seen.
  t.live.erase(name);
  t.values[std::move(name)] = std::move(bytes);
}

void SystemControl::setString(std::string name, std::string_view text) {
  setBytes(std::move(name), stringBytes(text));
}

void SystemControl::setInteger(std::string name, std::uint64_t value, std::size_t width) {
  if (width < 1 || width > 8) return;
  setBytes(std::move(name), integerBytes(value, width));
}

void SystemControl::removeValue(std::string name) {
  auto [t, lock] = filledTable();
  t.live.erase(name);
  t.values.erase(name);
}

void SystemControl::useRunningMachineFacts(bool running) {
  auto [t, lock] = table().lock();
  gRunningMachine = running;
  // The next access refills the table from the chosen source. Values set earlier are lost, even
  // when `running` is the same as before.
  t.filled = false;
  t.values.clear();
  t.live.clear();
}

void SystemControl::resetForTesting() {
  auto [t, lock] = table().lock();
  gRunningMachine = false;
  t.filled = false;
  t.values.clear();
  t.live.clear();
}

}  // namespace platform
