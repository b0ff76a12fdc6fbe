// A display link: calls its output callback once per display refresh while it
// runs. The platform calls it on a thread of its own; here the refresh is a
// repeating timer (sixty a second) on the main run loop in its common modes,
// so it follows the virtual clock in tests. A callback must do what it would
// do on that thread: hand its work to the main queue. Tests can make the
// next creation or start fail, and tick a link by hand. Main thread only
// (the callback runs there too).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/runtime/Clock.h"

namespace platform {

class Timer;

// The display link's result codes (the platform's numbers).
inline constexpr int kDisplayLinkSuccess = 0;
inline constexpr int kDisplayLinkError = -6660;

class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
 public:
  // (link, now, output time) in seconds of awake time → a result code.
  using OutputCallback = std::function<int(DisplayLink& link, TimeInterval now, TimeInterval out)>;

  // A link for the active displays; none with the error code when creation fails.
  static std::shared_ptr<DisplayLink> createWithActiveDisplays(int* error);
  ~DisplayLink();
  DisplayLink(const DisplayLink&) = delete;
  DisplayLink& operator=(const DisplayLink&) = delete;

  void setOutputCallback(OutputCallback callback) { callback_ = std::move(callback); }
  // kDisplayLinkSuccess, or the error code when it cannot start.
  int start();
  void stop();
  bool isRunning() const { return timer_ != nullptr; }
  // The refresh period in seconds.
  static constexpr TimeInterval kRefreshPeriod = 1.0 / 60.0;

  // --- Test-only ---
  // The next creation or start fails with `code` (0 again afterwards).
  static void failNextCreationForTesting(int code);
  static void failNextStartForTesting(int code);
  // One refresh now, running or not.
  void tickForTesting() { tick(); }

 private:
  DisplayLink() = default;
  void tick();

  OutputCallback callback_;
  std::shared_ptr<Timer> timer_;
};

}  // namespace platform
