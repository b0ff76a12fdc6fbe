// Process activities: work the process declares to the system so that it is
// not napped or throttled while the work lasts (App Nap). An activity begins
// with option bits and a reason and ends by its token. The simulated host
// keeps the activities in progress; nothing is napped here, so their only
// effect is that the system knows of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Option bits, as the platform numbers them.
inline constexpr std::uint64_t kActivityIdleDisplaySleepDisabled = 1ULL << 40;
inline constexpr std::uint64_t kActivityIdleSystemSleepDisabled = 1ULL << 20;
inline constexpr std::uint64_t kActivitySuddenTerminationDisabled = 1ULL << 14;
inline constexpr std::uint64_t kActivityAutomaticTerminationDisabled = 1ULL << 15;
inline constexpr std::uint64_t kActivityUserInitiated =
    0x00FFFFFFULL | kActivityIdleSystemSleepDisabled;
inline constexpr std::uint64_t kActivityUserInitiatedAllowingIdleSystemSleep =
    kActivityUserInitiated & ~kActivityIdleSystemSleepDisabled;
inline constexpr std::uint64_t kActivityBackground = 0x000000FFULL;
inline constexpr std::uint64_t kActivityLatencyCritical = 0xFF00000000ULL;

// The handle of one activity; ending it twice ends it once.
class ProcessActivityToken {
 public:
  std::uint64_t identifier() const { return identifier_; }
  std::uint64_t options() const { return options_; }
  const std::string& reason() const { return reason_; }

  ProcessActivityToken(std::uint64_t identifier, std::uint64_t options, std::string reason)
      : identifier_(identifier), options_(options), reason_(std::move(reason)) {}

 private:
  std::uint64_t identifier_;
  std::uint64_t options_;
  std::string reason_;
};

struct ProcessActivityInfo {
  std::uint64_t identifier = 0;
  std::uint64_t options = 0;
  std::string reason;
  friend bool operator==(const ProcessActivityInfo&, const ProcessActivityInfo&) = default;
};

class ProcessActivity {
 public:
  // Whether the process information answers the activity operations
  // (from 10.9 on).
  static bool isAvailable();
  // Begins an activity; none when the operation is not available.
  static std::shared_ptr<ProcessActivityToken> beginActivity(std::uint64_t options,
                                                             std::string reason);
  static void endActivity(const std::shared_ptr<ProcessActivityToken>& token);
  // The activities in progress, oldest first.
  static std::vector<ProcessActivityInfo> activitiesInProgress();

  // ---- Testing.
  // Begun and ended activities, in order, while recording is on.
  struct Change {
    bool began = false;
    ProcessActivityInfo activity;
    friend bool operator==(const Change&, const Change&) = default;
  };
  static std::vector<Change> changesForTesting();
  // None in progress, nothing recorded (before every test).
  static void resetForTesting();
};

}  // namespace platform
