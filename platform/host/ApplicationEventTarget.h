// The application's event target for the system's application events
// (launched, terminated, front application switched): handlers install for
// event types and run newest first; a handler that answers
// kEventNotHandledErr lets the next one see the event too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/Value.h"
#include "platform/host/HostConfiguration.h"

namespace platform {

inline constexpr std::uint32_t kEventClassApplication = fourCharCode("appl");
inline constexpr std::uint32_t kEventAppLaunched = 5;
inline constexpr std::uint32_t kEventAppTerminated = 6;
inline constexpr std::uint32_t kEventAppFrontSwitched = 7;

inline constexpr std::int32_t kNoErr = 0;
inline constexpr std::int32_t kEventNotHandledErr = -9874;
inline constexpr std::int32_t kEventParameterNotFoundErr = -9870;

// Parameter types the process parameter can be read as.
inline constexpr std::uint32_t kTypeKernelProcessID = fourCharCode("kpid");
inline constexpr std::uint32_t kTypeProcessSerialNumber = fourCharCode("psn ");

struct ApplicationEvent {
  std::uint32_t eventClass = kEventClassApplication;
  std::uint32_t kind = 0;
  // The process the event is about, as its serial number and as its kernel
  // process identifier (-1 for a process without one). A parameter that
  // cannot be read is empty.
  std::optional<ProcessSerialNumber> processSerialNumber;
  std::optional<std::int32_t> kernelProcessID;

  // The process parameter read as kTypeKernelProcessID (4 bytes) or
  // kTypeProcessSerialNumber (8 bytes): kNoErr and the value written to
  // `out`, or kEventParameterNotFoundErr.
  std::int32_t processParameter(std::uint32_t desiredType, void* out, std::size_t size) const;
};

class ApplicationEventTarget {
 public:
  using Handler = std::function<std::int32_t(const ApplicationEvent&)>;
  using HandlerToken = std::uint64_t;
  struct EventType {
    std::uint32_t eventClass;
    std::uint32_t kind;
  };

  // Tokens are never 0.
  static HandlerToken installHandler(std::vector<EventType> types, Handler handler);
  static void removeHandler(HandlerToken token);

  // Runs the matching handlers, newest first, until one answers something
  // other than kEventNotHandledErr; answers that, or kEventNotHandledErr.
  static std::int32_t sendEvent(const ApplicationEvent& event);

  static std::size_t handlerCount();

  // Test-only.

  // No handlers (between tests).
  static void resetForTesting();
};

}  // namespace platform
