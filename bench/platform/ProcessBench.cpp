// The kernel's process table read from /proc with 1,000 extra processes
// running, against procps' `ps` listing the same in the same run; the process
// manager's first table (a record and a process descriptor per process); and
// a distributed notification answered by another process on a private
// session bus, against a bare bus round trip (the daemon's Ping) of the same
// bus.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "QNKit/system/QNProcessManager.h"
#include "bench/BenchBus.h"
#include "platform/ipc/ProcessTable.h"
#include "platform/ipc/Task.h"
#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/runtime/RunLoop.h"

namespace {

constexpr int kExtraProcesses = 1000;

// 1,000 sleeping children for the whole run, ended at exit.
class SleepingChildren {
 public:
  static SleepingChildren& shared() {
    static SleepingChildren* children = new SleepingChildren;
    return *children;
  }
  std::size_t count() const { return pids_.size(); }

 private:
  SleepingChildren() {
    for (int i = 0; i < kExtraProcesses; ++i) {
      platform::Error error;
      if (auto pid = platform::Task::launch("/bin/sleep", {"600"}, -1, &error))
        pids_.push_back(*pid);
    }
    std::atexit([] {
      for (pid_t pid : shared().pids_) {
        ::kill(pid, SIGKILL);
        platform::Task::waitUntilExit(pid);
      }
    });
  }
  std::vector<pid_t> pids_;
};

void BM_ProcessTableWith1000Processes(benchmark::State& state) {
  state.counters["processes"] = static_cast<double>(SleepingChildren::shared().count());
  std::size_t named = 0;
  for (auto _ : state) {
    for (pid_t pid : platform::ProcessTable::processIdentifiers()) {
      named += platform::ProcessTable::processName(pid).has_value();
      benchmark::DoNotOptimize(platform::ProcessTable::executablePath(pid));
    }
  }
  benchmark::DoNotOptimize(named);
}
BENCHMARK(BM_ProcessTableWith1000Processes)->Unit(benchmark::kMillisecond);

// The list alone: what an update of the manager reads when nothing changed.
void BM_ProcessListWith1000Processes(benchmark::State& state) {
  SleepingChildren::shared();
  for (auto _ : state) benchmark::DoNotOptimize(platform::ProcessTable::processIdentifiers());
}
BENCHMARK(BM_ProcessListWith1000Processes)->Unit(benchmark::kMillisecond);

// The peer: procps lists pid, name and command of every process (its output
// goes nowhere).
void BM_PsListingWith1000Processes(benchmark::State& state) {
  SleepingChildren::shared();
  const char* argv[] = {"ps", "-A", "-o", "pid=,comm=,args=", nullptr};
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0)
      platform::Task::waitUntilExit(child);
    posix_spawn_file_actions_destroy(&actions);
  }
}
BENCHMARK(BM_PsListingWith1000Processes)->Unit(benchmark::kMillisecond);

void BM_ProcessManagerFirstTableWith1000Processes(benchmark::State& state) {
  SleepingChildren::shared();
  std::size_t records = 0;
  for (auto _ : state) records += QNProcessManager::create()->runningProcesses().size();
  benchmark::DoNotOptimize(records);
}
BENCHMARK(BM_ProcessManagerFirstTableWith1000Processes)->Unit(benchmark::kMillisecond);

// An update of a manager whose table is made: the list read and compared.
void BM_ProcessManagerUpdateWith1000Processes(benchmark::State& state) {
  SleepingChildren::shared();
  auto manager = QNProcessManager::create();
  std::size_t records = 0;
  for (auto _ : state) records += manager->runningProcesses().size();
  benchmark::DoNotOptimize(records);
}
BENCHMARK(BM_ProcessManagerUpdateWith1000Processes)->Unit(benchmark::kMillisecond);

// The peer program that answers pings, on the benchmarks' private bus.
bool pingPeerReady() {
  return bench::BenchBus::shared().peer(TARNWELL_DISTRIBUTED_NOTIFICATION_PEER, {}).has_value();
}

// A request and its answer, each a notification from one process to the
// other: the transport's share of a mediation request and grant.
void BM_NotificationRoundTripAcrossProcesses(benchmark::State& state) {
  if (!pingPeerReady()) {
    state.SkipWithError("no private bus or peer");
    return;
  }
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  long answers = 0;
  center.addObserver(
      "org.tarnwell.test.pong", std::nullopt,
      [&answers](const platform::DistributedNotification&) { ++answers; },
      platform::NotificationSuspensionBehavior::DeliverImmediately, &answers);
  long asked = 0;
  for (auto _ : state) {
    center.post("org.tarnwell.test.ping", "request", {}, true);
    ++asked;
    while (answers < asked) platform::RunLoop::main().runPendingWork(platform::kRunLoopDefaultMode);
  }
  center.removeObserversOwnedBy(&answers);
}
BENCHMARK(BM_NotificationRoundTripAcrossProcesses)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The peer: one method call to the bus daemon and its reply on the same bus.
void BM_BusPingRoundTrip(benchmark::State& state) {
  auto& shared = bench::BenchBus::shared();
  sd_bus* bus = nullptr;
  if (!pingPeerReady() || sd_bus_new(&bus) < 0 ||
      sd_bus_set_address(bus, shared.address().c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0) {
    state.SkipWithError("no private bus");
    if (bus) sd_bus_unref(bus);
    return;
  }
  for (auto _ : state) {
    sd_bus_message* reply = nullptr;
    sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.Peer", "Ping", nullptr, &reply, "");
    sd_bus_message_unref(reply);
  }
  sd_bus_flush_close_unref(bus);
}
BENCHMARK(BM_BusPingRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
