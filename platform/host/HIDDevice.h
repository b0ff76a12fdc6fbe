// A HID device of the simulated host (a keyboard, a mouse, a remote), as a
// process opens it: made from a registry service of class "IOHIDDevice" (or a
// subclass), opened shared or seized, scheduled on a run loop, read through
// its input reports or through value queues (HIDQueue.h), and written with
// values and reports.
//
// The host side stands for the hardware: a test posts element values and
// input reports to a registry entry, and they reach every open device of it;
// while one device has seized the entry, only that one. Values and reports
// written by the process are recorded for tests. What a device sends is
// never logged here: it may be what the user types.
//
// Callbacks run on the run loop the device (or queue) is scheduled on, in the
// mode given; what arrives while a device is not scheduled is dropped.
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/host/DeviceStatus.h"
#include "platform/host/HIDElement.h"

namespace platform {

class HIDQueue;
class RunLoop;
class RunLoopSource;

inline constexpr std::string_view kHIDDeviceClass = "IOHIDDevice";
inline constexpr std::string_view kHIDMaxInputReportSizeKey = "MaxInputReportSize";

// Options of open: seizing keeps every other client from the device.
inline constexpr std::uint32_t kHIDOptionsNone = 0;
inline constexpr std::uint32_t kHIDOptionsSeizeDevice = 1;

enum class HIDReportType : std::uint32_t { Input = 0, Output = 1, Feature = 2 };

// An element count or report size larger than this, read from a device's
// properties or posted, is cut to it.
inline constexpr std::size_t kHIDMaximumElementCount = 4096;
inline constexpr std::size_t kHIDMaximumReportSize = 1 << 16;

// Gets the status, the report's type and identifier and its bytes (valid
// during the call; cut to the registered buffer's size).
using HIDReportCallback =
    std::function<void(DeviceStatus status, HIDReportType type, std::uint32_t reportID,
                       std::span<const std::uint8_t> report)>;

class HIDDevice : public Object {
 public:
  // Null when the handle is no live service of class IOHIDDevice.
  static std::shared_ptr<HIDDevice> create(DeviceHandle service);
  ~HIDDevice() override;

  RegistryEntryID entryID() const { return entryID_; }
  // A property of the service (nil when absent).
  Value property(std::string_view key) const;

  // kDeviceStatusExclusiveAccess while another client has seized the device,
  // kDeviceStatusNoDevice once the service is gone.
  DeviceStatus open(std::uint32_t options);
  DeviceStatus close();
  bool isOpen() const;

  // Every element of the device, the same objects at every call.
  std::vector<std::shared_ptr<HIDElement>> elements() const;
  // The element's last value (0 before any). kDeviceStatusBadArgument for an
  // element of another device, kDeviceStatusError while the device is not
  // open. Writing needs an open device too.
  DeviceStatus getValue(const std::shared_ptr<HIDElement>& element,
                        std::shared_ptr<HIDValue>* value) const;
  DeviceStatus setValue(const std::shared_ptr<HIDElement>& element,
                        const std::shared_ptr<HIDValue>& value);
  DeviceStatus setReport(HIDReportType type, std::uint32_t reportID,
                         std::span<const std::uint8_t> report);

  // Input reports go to the callback, each cut to `bufferSize` bytes. A
  // callback replaces the previous one; an empty one ends the reports.
  void registerInputReportCallback(std::size_t bufferSize, HIDReportCallback callback);

  void scheduleWithRunLoop(const std::shared_ptr<RunLoop>& loop, std::string_view mode);
  void unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& loop, std::string_view mode);

  std::string className() const override { return "HIDDevice"; }

  // The host side (the hardware). Each answers false when no such HID entry
  // exists.

  // A new value of the element with that cookie: it becomes the element's
  // current value and goes into the started queues that hold the element.
  static bool postValue(RegistryEntryID entry, HIDElementCookie cookie, std::int64_t integerValue,
                        std::vector<std::uint8_t> bytes = {});
  static bool postReport(RegistryEntryID entry, std::uint32_t reportID,
                         std::vector<std::uint8_t> report,
                         HIDReportType type = HIDReportType::Input);
  // Whether a client has the entry seized, and how many have it open.
  static bool isSeized(RegistryEntryID entry);
  static std::size_t openCount(RegistryEntryID entry);

  struct WrittenReport {
    HIDReportType type;
    std::uint32_t reportID;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const WrittenReport&, const WrittenReport&) = default;
  };
  // What processes wrote to the entry, in order, while recording is on
  // (platform/core/Recording.h).
  static std::vector<WrittenReport> writtenReports(RegistryEntryID entry);
  static std::vector<std::pair<HIDElementCookie, std::int64_t>> writtenValues(
      RegistryEntryID entry);

  struct Private {};
  HIDDevice(Private, DeviceHandle service, RegistryEntryID entryID,
            std::vector<std::shared_ptr<HIDElement>> elements);

  // Test-only.

  // Forgets every entry's values, seizures and records. Runs before every test.
  static void resetForTesting();

 private:
  friend class HIDQueue;
  struct PendingReport {
    HIDReportType type;
    std::uint32_t reportID;
    std::vector<std::uint8_t> bytes;
  };

  std::shared_ptr<HIDElement> elementWithCookie(HIDElementCookie cookie) const;
  void addQueue(const std::shared_ptr<HIDQueue>& queue);
  void receiveValue(const std::shared_ptr<HIDValue>& value);
  void receiveReport(PendingReport report);
  void deliverReports();

  const DeviceHandle service_;
  const RegistryEntryID entryID_;
  const std::vector<std::shared_ptr<HIDElement>> elements_;

  mutable std::mutex mutex_;  // the fields below; never held while callbacks run
  bool open_ = false;
  std::size_t reportBufferSize_ = 0;
  std::shared_ptr<HIDReportCallback> reportCallback_;
  std::shared_ptr<RunLoopSource> source_;
  std::vector<PendingReport> pendingReports_;
  std::vector<std::weak_ptr<HIDQueue>> queues_;
};

}  // namespace platform
