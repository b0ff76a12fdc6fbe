// A mediation request answered by a mediator in another process on a
// private session bus: refused (the asker's pressure is lower) and granted
// (the other process has its owner release the device first), against a
// bare notification answered by another process on the same bus
// (BM_NotificationRoundTripAcrossProcesses in bench/platform/ProcessBench.cpp).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "QNKit/system/QNResourceMediationProtocol.h"
#include "bench/BenchBus.h"
#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/runtime/RunLoop.h"

namespace {

using Kind = QNResourceMediationMessageKind;
using P = QNResourceMediationProtocol;

constexpr const char* kResource = "bench.device";
// The peer's pressure: asked with 10 it refuses, with 50 it gives way.
constexpr const char* kPeerPressure = "25";

class MediatorPeer {
 public:
  static MediatorPeer& shared() {
    static MediatorPeer* peer = new MediatorPeer;
    return *peer;
  }
  std::optional<pid_t> pid() const { return pid_; }

  // Posts one request in this process's name and serves the loop until the
  // answer came; its result.
  std::uint64_t ask(std::uint64_t pressure) {
    result_.reset();
    P::post(kResource, Kind::AccessRequest,
            P::fullAccessRequest(self_, *pid_, pressure, 0, kResource));
    while (!result_) platform::RunLoop::main().runPendingWork(platform::kRunLoopDefaultMode);
    return *result_;
  }

  // Tells the peer that this process holds nothing, so it takes the device
  // again; returns once it has it.
  void letPeerTakeItBack() {
    peerHolds_ = false;
    P::post(kResource, Kind::Status,
            P::broadcastStatus(self_, kResource, QNResourceAccessNone, QNResourceAccessNone, 10,
                               platform::Value()));
    waitUntilPeerHolds();
  }

 private:
  MediatorPeer() {
    pid_ =
        bench::BenchBus::shared().peer(TARNWELL_RESOURCE_MEDIATOR_PEER, {kResource, kPeerPressure});
    if (!pid_) return;
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    center.addObserver(
        P::notificationName(kResource, Kind::AccessResponse), std::nullopt,
        [this](const platform::DistributedNotification& n) {
          if (auto fields = P::receive(n, self_)) result_ = P::unsignedField(*fields, "result");
        },
        platform::NotificationSuspensionBehavior::DeliverImmediately, this);
    center.addObserver(
        "org.tarnwell.test.mediator.actual", std::nullopt,
        [this](const platform::DistributedNotification& n) {
          peerHolds_ = n.object == std::to_string(QNResourceAccessExclusive);
        },
        platform::NotificationSuspensionBehavior::DeliverImmediately, this);
    center.post("org.tarnwell.test.mediator.want", std::to_string(QNResourceAccessExclusive),
                platform::Value(), true);
    waitUntilPeerHolds();
  }
  void waitUntilPeerHolds() {
    while (!peerHolds_) platform::RunLoop::main().runPendingWork(platform::kRunLoopDefaultMode);
  }

  const std::int32_t self_ = static_cast<std::int32_t>(::getpid());
  std::optional<pid_t> pid_;
  std::optional<std::uint64_t> result_;
  bool peerHolds_ = false;
};

void BM_MediationRequestRefusedAcrossProcesses(benchmark::State& state) {
  auto& peer = MediatorPeer::shared();
  if (!peer.pid()) {
    state.SkipWithError("no private bus or mediator peer");
    return;
  }
  for (auto _ : state)
    if (peer.ask(10) != kQNResourceAccessResultRefused) state.SkipWithError("not refused");
}
BENCHMARK(BM_MediationRequestRefusedAcrossProcesses)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Request to grant: the peer's owner releases the device before it answers.
// Handing the device back to the peer is not timed.
void BM_MediationRequestGrantedAcrossProcesses(benchmark::State& state) {
  auto& peer = MediatorPeer::shared();
  if (!peer.pid()) {
    state.SkipWithError("no private bus or mediator peer");
    return;
  }
  for (auto _ : state) {
    if (peer.ask(50) != kQNResourceAccessResultGranted) {
      state.SkipWithError("not granted");
      break;
    }
    state.PauseTiming();
    peer.letPeerTakeItBack();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MediationRequestGrantedAcrossProcesses)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
