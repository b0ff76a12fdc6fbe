// Reachability of a host name on the simulated host, in place of the system's
// network reachability references: a reference answers the flags of its host
// and, once scheduled on a run loop in a mode, calls its callback there in that
// mode whenever the host reports a change for that name.
//
// The host keeps flags per host name (compared without regard to case) and
// default flags for every other name: Reachable by default, so the network is
// up. Tests set flags, make flags unreadable, or make creation fail.
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"

namespace platform {

class RunLoop;
class RunLoopSource;

using ReachabilityFlags = std::uint32_t;
inline constexpr ReachabilityFlags kReachabilityFlagTransientConnection = 0x1;
inline constexpr ReachabilityFlags kReachabilityFlagReachable = 0x2;
inline constexpr ReachabilityFlags kReachabilityFlagConnectionRequired = 0x4;
inline constexpr ReachabilityFlags kReachabilityFlagConnectionOnTraffic = 0x8;
inline constexpr ReachabilityFlags kReachabilityFlagInterventionRequired = 0x10;
inline constexpr ReachabilityFlags kReachabilityFlagConnectionOnDemand = 0x20;
inline constexpr ReachabilityFlags kReachabilityFlagIsLocalAddress = 0x10000;
inline constexpr ReachabilityFlags kReachabilityFlagIsDirect = 0x20000;

class NetworkReachability : public Object {
 public:
  using Callback = std::function<void(NetworkReachability& reference, ReachabilityFlags flags)>;

  // Null for an empty name or when the host refuses (setCreationFails).
  static std::shared_ptr<NetworkReachability> createWithName(std::string hostName);

  const std::string& hostName() const { return hostName_; }
  // An empty callback clears it. Always succeeds here.
  bool setCallback(Callback callback);
  // One run loop and mode at a time here; false when already scheduled there
  // or elsewhere (schedule), or not scheduled there (unschedule).
  bool scheduleWithRunLoop(const std::shared_ptr<RunLoop>& loop, std::string_view mode);
  bool unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& loop, std::string_view mode);
  // False when the flags cannot be read now.
  bool getFlags(ReachabilityFlags* flags) const;
  bool isScheduled() const;

  // The host side. Every call is a reachability event for the names it
  // concerns (scheduled references call back when their flags can be read).
  // No flags: the flags of that name cannot be read.
  static void setFlagsForHost(std::string_view hostName, std::optional<ReachabilityFlags> flags);
  static void setDefaultFlags(ReachabilityFlags flags);
  static void setCreationFails(bool fails);
  // The references currently scheduled (leak checks in tests).
  static std::size_t scheduledCount();

  // Test-only.

  // Back to the defaults (Reachable, no per-host flags). Runs
  // before every test.
  static void resetForTesting();

  struct Private {};
  NetworkReachability(Private, std::string hostName);
  ~NetworkReachability() override;

 private:
  friend struct ReachabilityHost;
  void signalChange();
  void fire();
  void unscheduleLocked();

  const std::string hostName_;
  mutable std::mutex mutex_;
  Callback callback_;
  std::shared_ptr<RunLoopSource> source_;
  std::weak_ptr<RunLoop> loop_;
  std::string mode_;
};

}  // namespace platform
