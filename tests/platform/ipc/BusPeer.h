// Shared by the tests across processes: a private session bus this process
// joins, and a peer program (tests/tools/DistributedNotificationPeer.cpp
// unless the test names another) on it, ready once it said so. Going away ends the peer, leaves the
// bus and stops it.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/ipc/DistributedNotificationBus.h"
#include "platform/ipc/Task.h"
#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/testing/PrivateSessionBus.h"
#include "platform/testing/RunLoopPump.h"

namespace platform::testing {

class BusPeer {
 public:
  // False (with a test failure) when the bus or the peer did not come up.
  bool start(const std::filesystem::path& folder) {
    return start(folder, TARNWELL_DISTRIBUTED_NOTIFICATION_PEER, {});
  }
  // Another peer program: it takes the bus address first, then `arguments`,
  // says "org.tarnwell.test.ready" when it is, ends on the "quit" ping and
  // relays (tests/tools/PeerRelay.h).
  bool start(const std::filesystem::path& folder, const std::string& program,
             std::vector<std::string> arguments) {
    bus_.emplace(folder);
    if (bus_->address().empty()) {
      ADD_FAILURE() << "no private bus";
      return false;
    }
    Error error;
    if (!DistributedNotificationBus::connect(bus_->address(), &error)) {
      ADD_FAILURE() << error.description();
      return false;
    }
    auto& center = DistributedNotificationCenter::defaultCenter();
    bool ready = false;
    center.addObserver(
        "org.tarnwell.test.ready", std::nullopt,
        [&ready, this](const DistributedNotification& n) {
          ready = n.senderProcessIdentifier == pid_;
        },
        NotificationSuspensionBehavior::DeliverImmediately, this);
    arguments.insert(arguments.begin(), bus_->address());
    auto peer = Task::launch(program, arguments, -1, &error);
    if (!peer) {
      ADD_FAILURE() << error.description();
      return false;
    }
    pid_ = *peer;
    const bool came = runMainUntilCondition([&] { return ready; });
    center.removeObserversOwnedBy(this);
    EXPECT_TRUE(came) << "the peer never said it was ready";
    // One that never listened would not hear "quit" either.
    if (!came) kill();
    return came;
  }

  // Asks the peer to post a notification of its own.
  void relay(const std::string& name, const std::string& object) {
    DistributedNotificationCenter::defaultCenter().post(
        "org.tarnwell.test.relay", std::nullopt,
        Value::dictionary({{"name", name}, {"object", object}}), true);
  }

  pid_t pid() const { return pid_; }

  // Sends the peer a signal (SIGSTOP: it hangs, SIGCONT: it goes on).
  void signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
  }
  // Ends the peer at once, as a crash would, and reaps it.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Task::waitUntilExit(pid_);
    pid_ = -1;
  }

  ~BusPeer() {
    // After a failure the peer may be stopped or waiting for what never
    // came: it ends at once rather than being asked.
    if (::testing::Test::HasFailure()) kill();
    if (pid_ > 0) {
      DistributedNotificationCenter::defaultCenter().post("org.tarnwell.test.ping", "quit", Value(),
                                                          true);
      EXPECT_EQ(Task::waitUntilExit(pid_).status, 0);
    }
    DistributedNotificationBus::disconnect();
  }

 private:
  std::optional<PrivateSessionBus> bus_;
  pid_t pid_ = -1;
};

}  // namespace platform::testing
