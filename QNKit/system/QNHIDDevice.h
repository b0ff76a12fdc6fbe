// Opens every HID device (keyboard, mouse, remote) that matches a matching
// dictionary, as soon as it is present and for as long as it exists, and
// hands what the devices send to a listener: the values of chosen elements
// through a queue (mode 0) or whole input reports (mode 1); any other mode
// only opens the devices. A service query (QNServiceQuery.h) finds and tracks
// the devices; the per-device state lives in each service's attribute
// dictionary under the keys below.
//
// Two choices of ours, since a HID device may be the user's keyboard:
// - A listener that does not say whether to seize a device gets it opened
//   shared, so the rest of the system still receives its input.
// - Input values are never written to the log. Values that no listener takes
//   are dropped, and only their count goes to the debug-level log.
//
// Everything runs on the run loop of the thread that called startDevice, in
// the common modes, without a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/Kernel/QNIOService.h"
#include "QNKit/Kernel/QNServiceAttributes.h"
#include "QNKit/Kernel/QNServiceQuery.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/system/QNHIDDeviceElementValue.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/host/HIDDevice.h"
#include "platform/host/HIDElement.h"

class QNHIDDevice;

// Keys QNHIDDevice adds to a service's attribute dictionary.
QN_KIT_EXPORT extern const char kQNHIDDeviceKey[];             // "IOHIDDevice"
QN_KIT_EXPORT extern const char kQNHIDDeviceWeakSelfKey[];     // "IOHIDDeviceWeakSelf"
QN_KIT_EXPORT extern const char kQNHIDElementsKey[];           // "IOHIDElements"
QN_KIT_EXPORT extern const char kQNHIDQueueKey[];              // "IOHIDQueue"
QN_KIT_EXPORT extern const char kQNHIDInputReportBufferKey[];  // "HIDInputReportBuffer"
// Element properties.
QN_KIT_EXPORT extern const char kQNHIDElementTagKey[];   // "QNHIDElementTag"
QN_KIT_EXPORT extern const char kQNHIDElementTypeKey[];  // "QNHIDElementType"

// The usage page in the high 32 bits, the usage in the low 32 bits, as a
// number: the key by which tags and types name elements.
QN_KIT_EXPORT platform::Value QNHIDGetUsageCode(std::uint32_t usagePage, std::uint32_t usage);

enum : std::uint64_t {
  QNHIDDeviceModeElementQueue = 0,
  QNHIDDeviceModeInputReports = 1,
};

// Element types (kQNHIDElementTypeKey): how a queued value is read.
enum : std::uint64_t {
  QNHIDElementTypeInteger = 0,
  QNHIDElementTypeBytes = 1,
};

inline constexpr std::size_t kQNHIDDeviceQueueDepth = 1024;

enum class QNHIDDeviceDelegateOperation {
  ProbeNewService,
  ExclusiveAccessForService,
  FilterHIDElements,
  UseNewServiceWithAttributes,
  TerminateServiceWithAttributes,
  HandleError,
  ReceivedReportData,
  HasValuesAvailableOnQueue,
  ReceivedElementValues,
};

using QNHIDElements = std::vector<std::shared_ptr<platform::HIDElement>>;

// The listener. Every operation is optional: the HID device sends one only
// when the listener answers it (none by default).
class QNHIDDeviceDelegate {
 public:
  virtual ~QNHIDDeviceDelegate() = default;

  virtual bool respondsToHIDDeviceOperation(QNHIDDeviceDelegateOperation operation) const {
    (void)operation;
    return false;
  }
  // True opens the device; not answered: true.
  virtual bool qnhidDeviceProbeNewService(QNHIDDevice& device,
                                          const std::shared_ptr<QNIOService>& service) {
    (void)device, (void)service;
    return true;
  }
  // True seizes the device, false shares it; not answered: shared.
  virtual bool qnhidDeviceExclusiveAccessForService(QNHIDDevice& device,
                                                    platform::DeviceHandle service) {
    (void)device, (void)service;
    return false;
  }
  // Mode 0: the elements to queue; not answered: all.
  virtual QNHIDElements qnhidDeviceFilterHIDElements(QNHIDDevice& device,
                                                     const QNHIDElements& elements,
                                                     platform::DeviceHandle service) {
    (void)device, (void)service;
    return elements;
  }
  // The device is open and listed.
  virtual void qnhidDeviceUseNewServiceWithAttributes(
      QNHIDDevice& device, const std::shared_ptr<QNServiceAttributes>& attributes) {
    (void)device, (void)attributes;
  }
  // The device is going away (it is still open).
  virtual void qnhidDeviceTerminateServiceWithAttributes(
      QNHIDDevice& device, const std::shared_ptr<QNServiceAttributes>& attributes) {
    (void)device, (void)attributes;
  }
  // A device could not be set up; the dictionary only with verbose errors.
  virtual void qnhidDeviceHandleError(QNHIDDevice& device, const platform::Error& error,
                                      const std::shared_ptr<QNServiceAttributes>& attributes) {
    (void)device, (void)error, (void)attributes;
  }
  // Mode 1: one input report.
  virtual void qnhidDeviceReceivedReportData(
      QNHIDDevice& device, const platform::Data& report, std::uint32_t reportID,
      const std::shared_ptr<QNServiceAttributes>& attributes) {
    (void)device, (void)report, (void)reportID, (void)attributes;
  }
  // Mode 0: values wait; the listener takes them with nextValueOnQueueOfService.
  virtual void qnhidDeviceHasValuesAvailableOnQueueOfService(
      QNHIDDevice& device, const std::shared_ptr<QNServiceAttributes>& attributes) {
    (void)device, (void)attributes;
  }
  // Mode 0: the values taken from the queue (when the previous one is not answered).
  virtual void qnhidDeviceReceivedElementValues(
      QNHIDDevice& device, const std::vector<std::shared_ptr<QNHIDDeviceElementValue>>& values,
      const std::shared_ptr<QNServiceAttributes>& attributes) {
    (void)device, (void)values, (void)attributes;
  }
};

class QN_KIT_EXPORT QNHIDDevice : public platform::Object, public QNServiceQueryDelegate {
 public:
  using Attributes = std::shared_ptr<QNServiceAttributes>;

  // Stopped: nothing is opened until startDevice.
  static std::shared_ptr<QNHIDDevice> initWithMatchingDictionary(platform::Value matching,
                                                                 std::uint64_t mode);
  ~QNHIDDevice() override;

  // The query's answer.
  bool startDevice();
  // Ends every open device.
  void stopDevice();

  std::size_t deviceCount() const { return serviceDicts_.size(); }
  // The open devices' dictionaries, in the order they were opened.
  std::vector<Attributes> serviceDicts() const { return serviceDicts_; }
  static std::shared_ptr<QNIOService> serviceForServiceAttributesDict(const Attributes& attributes);

  // Null attributes: the last opened device.
  QNHIDElements hidElementsOfService(const Attributes& attributes) const;
  std::shared_ptr<platform::HIDElement> hidElementOfService(const Attributes& attributes,
                                                            std::uint32_t usagePage,
                                                            std::uint32_t usage) const;
  // Keyed by usage code.
  void tagHIDElementsOfService(const Attributes& attributes, const platform::Dictionary& tags);
  static platform::Value tagOfHIDElement(const std::shared_ptr<platform::HIDElement>& element);
  void setTypeForHIDElementsOfService(const Attributes& attributes,
                                      const platform::Dictionary& types);
  static std::uint64_t typeOfHIDElement(const std::shared_ptr<platform::HIDElement>& element);

  // Needs the dictionary; null when the queue is empty or there is none.
  std::shared_ptr<platform::HIDValue> nextValueOnQueueOfService(const Attributes& attributes);
  // Without a device: null and kDeviceStatusBadArgument.
  std::shared_ptr<platform::HIDValue> getValueForElement(
      const std::shared_ptr<platform::HIDElement>& element, const Attributes& attributes,
      platform::DeviceStatus* status) const;
  // Without a device: kDeviceStatusError.
  platform::DeviceStatus setValue(const std::shared_ptr<platform::HIDValue>& value,
                                  const std::shared_ptr<platform::HIDElement>& element,
                                  const Attributes& attributes);
  platform::DeviceStatus setReportWithType(platform::HIDReportType type, std::uint32_t reportID,
                                           std::span<const std::uint8_t> report,
                                           const Attributes& attributes);

  std::shared_ptr<QNServiceQuery> query() const;
  void setQuery(std::shared_ptr<QNServiceQuery> query);
  std::shared_ptr<QNHIDDeviceDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QNHIDDeviceDelegate>& delegate) { delegate_ = delegate; }
  std::uint64_t mode() const { return mode_; }

  std::string className() const override { return "QNHIDDevice"; }

  // QNServiceQueryDelegate
  bool serviceQueryProbeNewService(QNServiceQuery& query,
                                   const std::shared_ptr<QNIOService>& service) override;
  std::shared_ptr<platform::Error> serviceQueryUseNewServiceWithAttributes(
      QNServiceQuery& query, const Attributes& attributes) override;
  void serviceQueryTerminateServiceWithAttributes(QNServiceQuery& query,
                                                  const Attributes& attributes) override;
  void serviceQueryError(QNServiceQuery& query, const platform::Error& error) override;

  struct Private {};
  QNHIDDevice(Private, std::uint64_t mode) : mode_(mode) {}

 private:
  std::shared_ptr<QNHIDDeviceDelegate> responder(QNHIDDeviceDelegateOperation operation) const;
  Attributes attributesOrLast(const Attributes& attributes) const;
  std::shared_ptr<platform::Error> openInputReports(const std::shared_ptr<platform::HIDDevice>& hid,
                                                    const Attributes& attributes);
  std::shared_ptr<platform::Error> openElementQueue(const std::shared_ptr<platform::HIDDevice>& hid,
                                                    platform::DeviceHandle service,
                                                    const Attributes& attributes);
  void receivedReport(platform::HIDReportType type, std::uint32_t reportID,
                      std::span<const std::uint8_t> report, const Attributes& attributes);
  void valuesAvailable(const Attributes& attributes);

  QNAtomicProperty<std::shared_ptr<QNServiceQuery>> query_;
  std::vector<Attributes> serviceDicts_;
  const std::uint64_t mode_;
  std::weak_ptr<QNHIDDeviceDelegate> delegate_;
};
