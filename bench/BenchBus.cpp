/*
 * Starts a dbus-daemon on a socket in a temporary folder named after the process, connects to it,
 * and launches peer programs that receive its address. The address is stored only after a
 * successful connection, which is what ready() reports and peer() requires before launching. Peers
 * are remembered by their full command line until the exit handler shuts everything down.
 */
#include "bench/BenchBus.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/core/Error.h"
#include "platform/ipc/DistributedNotificationBus.h"
#include "platform/ipc/Task.h"
#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/runtime/RunLoop.h"

namespace bench {

BenchBus& BenchBus::shared() {
  static BenchBus* bus = [] {
    // Allocated and not deleted, so the object is still intact when the exit handler calls stop().
    auto* made = new BenchBus;
    std::atexit([] { shared().stop(); });
    return made;
  }();
  return *bus;
}

BenchBus::BenchBus() {
  folder_ =
      std::filesystem::temp_directory_path() / ("tarnwell-bench-bus-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder_);
  platform::Error error;
  auto daemon = platform::Task::launchWithPipes(
      "/usr/bin/dbus-daemon",
      {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + (folder_ / "bus").string(),
       "--print-address=1"},
      &error);
  if (!daemon) return;
  daemon_ = daemon->pid;
  std::string address;
  char c = 0;
  // Reading byte by byte stops exactly at the newline ending the address. The loop also ends at
  // 4096 characters, at end of output or on a read error.
  while (address.size() < 4096 && ::read(daemon->standardOutput.get(), &c, 1) == 1 && c != '\n')
    address += c;
  if (platform::DistributedNotificationBus::connect(address, &error)) address_ = address;
}

std::optional<pid_t> BenchBus::peer(const std::string& program,
                                    const std::vector<std::string>& arguments) {
  std::vector<std::string> command = arguments;
  command.insert(command.begin(), program);
  // A peer that missed its time limit is found here too, and gives nothing at once instead of
  // another 10 s wait.
  for (const Peer& p : peers_)
    if (p.command == command) return p.ready ? std::optional<pid_t>(p.pid) : std::nullopt;
  if (!ready()) return std::nullopt;
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  pid_t started = -1;
  bool peerReady = false;
  // Observing starts before the launch so that an early ready message is not missed. The sender's
  // pid is compared so that another peer's message does not count.
  center.addObserver(
      "org.tarnwell.test.ready", std::nullopt,
      [&](const platform::DistributedNotification& n) {
        peerReady = peerReady || n.senderProcessIdentifier == started;
      },
      platform::NotificationSuspensionBehavior::DeliverImmediately, this);
  std::vector<std::string> withAddress = arguments;
  withAddress.insert(withAddress.begin(), address_);
  platform::Error error;
  auto pid = platform::Task::launch(program, withAddress, -1, &error);
  if (pid) {
    started = *pid;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!peerReady && std::chrono::steady_clock::now() < limit)
      platform::RunLoop::main().runPendingWork(platform::kRunLoopDefaultMode);
  }
  // The handler refers to local variables, so it has to be removed before either return below.
  center.removeObserversOwnedBy(this);
  if (!pid) return std::nullopt;
  // Recorded even when not ready, so that stop() waits for this process as well.
  peers_.push_back({command, *pid, peerReady});
  if (!peerReady) return std::nullopt;
  return *pid;
}

void BenchBus::stop() {
  platform::DistributedNotificationCenter::defaultCenter().post("org.tarnwell.test.ping", "quit",
                                                                {}, true);
  // Peers get the quit message over the bus, so they must have exited before it is disconnected
  // and the daemon ended.
  for (const Peer& p : peers_) platform::Task::waitUntilExit(p.pid);
  platform::DistributedNotificationBus::disconnect();
  if (daemon_ > 0) {
    ::kill(daemon_, SIGTERM);
    platform::Task::waitUntilExit(daemon_);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

}  // namespace bench
