/*
 * Finds HID devices through a service query and passes their input to a listener. For each service
 * the query reports, the device is opened and, by mode, given an input report callback or a value
 * queue; these objects live in that service's attributes. Callbacks find their way back through
 * weak references in those attributes, then go to receivedReport or valuesAvailable, which call
 * the listener. serviceDicts_ lists the services in use, the newest last, and serves calls made
 * without attributes. Termination undoes the setup and takes the service off the list.
 */
#include "QNKit/system/QNHIDDevice.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/core/DebugLog.h"
#include "platform/core/Log.h"
#include "platform/host/HIDQueue.h"
#include "platform/runtime/RunLoop.h"

// The first five name entries in a service's attributes; the last two name properties set on the
// HID elements themselves.
const char kQNHIDDeviceKey[] = "IOHIDDevice";
const char kQNHIDDeviceWeakSelfKey[] = "IOHIDDeviceWeakSelf";
const char kQNHIDElementsKey[] = "IOHIDElements";
const char kQNHIDQueueKey[] = "IOHIDQueue";
const char kQNHIDInputReportBufferKey[] = "HIDInputReportBuffer";
const char kQNHIDElementTagKey[] = "QNHIDElementTag";
const char kQNHIDElementTypeKey[] = "QNHIDElementType";

namespace {

using HIDOperation = QNHIDDeviceDelegateOperation;
using platform::DeviceStatus;
using platform::HIDElement;
using platform::Value;

// The report buffer holds this many of the largest reports the device announces.
constexpr std::int64_t kReportBufferFactor = 16;

// The IOKit callbacks' way back to the HID device, without keeping it alive.
class WeakSelfBox : public platform::Object {
 public:
  explicit WeakSelfBox(std::weak_ptr<QNHIDDevice> device) : device(std::move(device)) {}
  const std::weak_ptr<QNHIDDevice> device;
  std::string className() const override { return "QNHIDDeviceWeakSelf"; }
};

std::shared_ptr<platform::Error> machError(std::int64_t code) {
  return std::make_shared<platform::Error>(std::string(platform::kMachErrorDomain), code);
}

// Takes strong references for the length of one callback. Null means that the attributes or the
// device are gone, or that the weak-self entry is not set, as before setup finishes and after
// termination; callers then drop the event. The attributes may be filled in even when the answer
// is null, so the returned device is what to test.
std::shared_ptr<QNHIDDevice> deviceOf(const std::weak_ptr<QNServiceAttributes>& weakAttributes,
                                      QNHIDDevice::Attributes* attributes) {
  *attributes = weakAttributes.lock();
  if (!*attributes) return nullptr;
  auto box = (*attributes)->objectForKey<WeakSelfBox>(kQNHIDDeviceWeakSelfKey);
  return box ? box->device.lock() : nullptr;
}

std::shared_ptr<platform::HIDDevice> hidOf(const QNHIDDevice::Attributes& attributes) {
  return attributes ? attributes->objectForKey<platform::HIDDevice>(kQNHIDDeviceKey) : nullptr;
}

// Elements that share a usage page and usage all get the same value. Elements without an entry
// keep the property they had, so a second call with a smaller dictionary clears nothing.
void setElementProperty(const QNHIDElements& elements, const platform::Dictionary& byUsageCode,
                        const char* key) {
  for (const auto& element : elements) {
    auto it = byUsageCode.find(QNHIDGetUsageCode(element->usagePage(), element->usage()));
    if (it != byUsageCode.end()) element->setProperty(key, it->second);
  }
}

// Copies what the listener needs out of the system's value. Tag and type are read from the element
// now, so tagging and typing must come before the values are drained. A type other than bytes or
// integer leaves both value fields as init made them.
std::shared_ptr<QNHIDDeviceElementValue> elementValueFor(const platform::HIDValue& value) {
  const auto& element = value.element();
  auto made = QNHIDDeviceElementValue::init();
  made->timeStamp = value.timeStamp();
  made->hidUsage = element->usage();
  made->hidUsagePage = element->usagePage();
  made->hidReportID = element->reportID();
  made->hidCookie = element->cookie();
  made->setTag(QNHIDDevice::tagOfHIDElement(element));
  made->elementType = QNHIDDevice::typeOfHIDElement(element);
  if (made->elementType == QNHIDElementTypeBytes) {
    made->setBytesValue(value.bytes());
  } else if (made->elementType == QNHIDElementTypeInteger) {
    made->integerValue = value.integerValue();
  }
  return made;
}

}  // namespace

// Packs both numbers into one dictionary key, the page in the upper 32 bits: page 7 with usage 4
// gives 0x0000000700000004, or 30064771076. The page is widened first, since shifting a 32-bit
// number by 32 is undefined. Dictionaries of tags and types must use keys made here.
Value QNHIDGetUsageCode(std::uint32_t usagePage, std::uint32_t usage) {
  return Value((static_cast<std::uint64_t>(usagePage) << 32) | usage);
}

// Makes the device first, because the query takes it as its delegate. Nothing is matched until
// startDevice starts the query.
std::shared_ptr<QNHIDDevice> QNHIDDevice::initWithMatchingDictionary(Value matching,
                                                                     std::uint64_t mode) {
  auto device = std::make_shared<QNHIDDevice>(Private{}, mode);
  auto query = QNServiceQuery::initWithMatchingDictionary(std::move(matching), device);
  query->setMatchNotificationType(std::string(platform::kMatchedNotification));
  device->setQuery(std::move(query));
  return device;
}

QNHIDDevice::~QNHIDDevice() {
  if (auto q = query()) q->stopQuery();
}

bool QNHIDDevice::startDevice() {
  auto q = query();
  return q && q->startQuery();
}

void QNHIDDevice::stopDevice() {
  if (auto q = query()) q->stopQuery();
}

std::shared_ptr<QNServiceQuery> QNHIDDevice::query() const { return query_.get(); }

void QNHIDDevice::setQuery(std::shared_ptr<QNServiceQuery> query) { query_.set(std::move(query)); }

std::shared_ptr<QNIOService> QNHIDDevice::serviceForServiceAttributesDict(
    const Attributes& attributes) {
  return attributes ? attributes->objectForKey<QNIOService>(kQNServiceQueryIOServiceKey) : nullptr;
}

// Null covers both a listener that is gone and one that does not take this operation, so callers
// need a single test. The strong pointer keeps the listener alive through the call.
std::shared_ptr<QNHIDDeviceDelegate> QNHIDDevice::responder(HIDOperation operation) const {
  auto listener = delegate_.lock();
  return listener && listener->respondsToHIDDeviceOperation(operation) ? listener : nullptr;
}

// Null stands for the service listed last: after devices A and B arrive it means B, and once B is
// terminated it means A. With no service listed the answer is null, which callers must expect.
QNHIDDevice::Attributes QNHIDDevice::attributesOrLast(const Attributes& attributes) const {
  if (attributes) return attributes;
  return serviceDicts_.empty() ? nullptr : serviceDicts_.back();
}

// ---- Elements ----

QNHIDElements QNHIDDevice::hidElementsOfService(const Attributes& attributes) const {
  QNHIDElements elements;
  const Attributes dictionary = attributesOrLast(attributes);
  if (!dictionary) return elements;
  const Value list = dictionary->objectForKey(kQNHIDElementsKey);
  for (const Value& item : list.asArray()) {
    if (auto element = item.asObject<HIDElement>()) elements.push_back(std::move(element));
  }
  return elements;
}

// Answers the first match in the device's element order; further elements with the same page and
// usage are reached only through hidElementsOfService.
std::shared_ptr<HIDElement> QNHIDDevice::hidElementOfService(const Attributes& attributes,
                                                             std::uint32_t usagePage,
                                                             std::uint32_t usage) const {
  for (const auto& element : hidElementsOfService(attributes)) {
    if (element->usagePage() == usagePage && element->usage() == usage) return element;
  }
  return nullptr;
}

void QNHIDDevice::tagHIDElementsOfService(const Attributes& attributes,
                                          const platform::Dictionary& tags) {
  setElementProperty(hidElementsOfService(attributes), tags, kQNHIDElementTagKey);
}

Value QNHIDDevice::tagOfHIDElement(const std::shared_ptr<HIDElement>& element) {
  return element ? element->property(kQNHIDElementTagKey) : Value();
}

void QNHIDDevice::setTypeForHIDElementsOfService(const Attributes& attributes,
                                                 const platform::Dictionary& types) {
  setElementProperty(hidElementsOfService(attributes), types, kQNHIDElementTypeKey);
}

// Answers 0 without an element. elementValueFor uses the type to choose which value field to fill.
std::uint64_t QNHIDDevice::typeOfHIDElement(const std::shared_ptr<HIDElement>& element) {
  return element ? element->property(kQNHIDElementTypeKey).unsignedIntegerValue() : 0;
}

// ---- Values and reports ----

std::shared_ptr<platform::HIDValue> QNHIDDevice::nextValueOnQueueOfService(
    const Attributes& attributes) {
  // Unlike the element and report calls, this one does not fall back to the last service: without
  // attributes there is no queue to read. Each call takes one value off the queue, so a listener
  // calls it until it answers null.
  if (!attributes) return nullptr;
  auto queue = attributes->objectForKey<platform::HIDQueue>(kQNHIDQueueKey);
  return queue ? queue->copyNextValue() : nullptr;
}

// The status tells why the answer is null: a bad argument when no device is open for the service,
// otherwise what the device reported. The status pointer may be null. A value is handed out only
// on success.
std::shared_ptr<platform::HIDValue> QNHIDDevice::getValueForElement(
    const std::shared_ptr<HIDElement>& element, const Attributes& attributes,
    DeviceStatus* status) const {
  auto hid = hidOf(attributesOrLast(attributes));
  std::shared_ptr<platform::HIDValue> value;
  const DeviceStatus result =
      hid ? hid->getValue(element, &value) : platform::kDeviceStatusBadArgument;
  if (status) *status = result;
  return result == platform::kDeviceStatusSuccess ? value : nullptr;
}

DeviceStatus QNHIDDevice::setValue(const std::shared_ptr<platform::HIDValue>& value,
                                   const std::shared_ptr<HIDElement>& element,
                                   const Attributes& attributes) {
  auto hid = hidOf(attributesOrLast(attributes));
  // Without an open device this is a plain error, while getValueForElement reports a bad argument
  // for the same case.
  return hid ? hid->setValue(element, value) : platform::kDeviceStatusError;
}

DeviceStatus QNHIDDevice::setReportWithType(platform::HIDReportType type, std::uint32_t reportID,
                                            std::span<const std::uint8_t> report,
                                            const Attributes& attributes) {
  auto hid = hidOf(attributesOrLast(attributes));
  return hid ? hid->setReport(type, reportID, report) : platform::kDeviceStatusError;
}

// ---- The query's delegate ----

bool QNHIDDevice::serviceQueryProbeNewService(QNServiceQuery& query,
                                              const std::shared_ptr<QNIOService>& service) {
  (void)query;
  auto listener = responder(HIDOperation::ProbeNewService);
  // Without a listener for the question, every service is accepted.
  return !listener || listener->qnhidDeviceProbeNewService(*this, service);
}

std::shared_ptr<platform::Error> QNHIDDevice::serviceQueryUseNewServiceWithAttributes(
    QNServiceQuery& query, const Attributes& attributes) {
  (void)query;
  auto service = serviceForServiceAttributesDict(attributes);
  const platform::DeviceHandle handle = service ? service->service() : platform::kDeviceHandleNone;
  // The answer goes back to the query: an error reports a failed setup, null means that the
  // service is kept.
  if (handle == platform::kDeviceHandleNone) return machError(platform::kDeviceStatusError);
  auto hid = platform::HIDDevice::create(handle);
  // Kept by the query, but neither opened nor listed.
  if (!hid) return nullptr;

  // Shared unless the listener asks to seize: a seized keyboard would cut the
  // user off from it.
  auto exclusive = responder(HIDOperation::ExclusiveAccessForService);
  const bool seize = exclusive && exclusive->qnhidDeviceExclusiveAccessForService(*this, handle);
  const DeviceStatus status =
      hid->open(seize ? platform::kHIDOptionsSeizeDevice : platform::kHIDOptionsNone);
  if (status != platform::kDeviceStatusSuccess) return machError(status);

  std::shared_ptr<platform::Error> failure;
  // A mode that is neither of these opens and lists the device without a report callback or a
  // queue; values can still be read and set by element.
  if (mode_ == QNHIDDeviceModeInputReports) {
    failure = openInputReports(hid, attributes);
  } else if (mode_ == QNHIDDeviceModeElementQueue) {
    failure = openElementQueue(hid, handle, attributes);
  }
  if (failure) return failure;

  // Scheduling comes after the mode's callbacks are registered. The loop is that of the calling
  // thread, so input arrives there, and termination must run on the same thread to unschedule from
  // the same loop.
  hid->scheduleWithRunLoop(platform::RunLoop::currentShared(), platform::kRunLoopCommonModes);
  attributes->setObject(Value(hid), kQNHIDDeviceKey);
  attributes->setObject(Value(std::make_shared<WeakSelfBox>(
                            std::static_pointer_cast<QNHIDDevice>(shared_from_this()))),
                        kQNHIDDeviceWeakSelfKey);
  // Listed before the listener is told, so calls it makes from its callback with null attributes
  // already reach this device.
  serviceDicts_.push_back(attributes);
  if (auto listener = responder(HIDOperation::UseNewServiceWithAttributes))
    listener->qnhidDeviceUseNewServiceWithAttributes(*this, attributes);
  return nullptr;
}

std::shared_ptr<platform::Error> QNHIDDevice::openInputReports(
    const std::shared_ptr<platform::HIDDevice>& hid, const Attributes& attributes) {
  const Value maximum = hid->property(platform::kHIDMaxInputReportSizeKey);
  // A device that does not state its largest report as a number fails the setup, while a stated
  // size out of range only goes without reports.
  if (!maximum.isNumber()) return machError(platform::kDeviceStatusError);
  const std::int64_t reportSize = maximum.integerValue();
  // A size the device announces past our bound gets no buffer: the device
  // stays open, without reports.
  if (reportSize <= 0 || reportSize > static_cast<std::int64_t>(platform::kHIDMaximumReportSize))
    return nullptr;
  // The range check comes first, so the product is positive: a largest report of 64 bytes gives 64
  // * 16 = 1024 bytes.
  const auto bufferSize = static_cast<std::size_t>(reportSize * kReportBufferFactor);
  // The attributes come to hold the HID device, which holds this callback; a strong reference here
  // would close a circle and none of them would be freed.
  std::weak_ptr<QNServiceAttributes> weakAttributes = attributes;
  hid->registerInputReportCallback(
      bufferSize, [weakAttributes](DeviceStatus, platform::HIDReportType type,
                                   std::uint32_t reportID, std::span<const std::uint8_t> report) {
        Attributes attributes;
        if (auto self = deviceOf(weakAttributes, &attributes))
          self->receivedReport(type, reportID, report, attributes);
      });
  attributes->setObject(Value(platform::Data(bufferSize, 0)), kQNHIDInputReportBufferKey);
  return nullptr;
}

std::shared_ptr<platform::Error> QNHIDDevice::openElementQueue(
    const std::shared_ptr<platform::HIDDevice>& hid, platform::DeviceHandle service,
    const Attributes& attributes) {
  const QNHIDElements elements = hid->elements();
  if (elements.empty()) return machError(platform::kDeviceStatusError);
  // The listener's filter decides only what is queued; without one, every element is.
  QNHIDElements chosen = elements;
  if (auto listener = responder(HIDOperation::FilterHIDElements))
    chosen = listener->qnhidDeviceFilterHIDElements(*this, elements, service);
  auto queue = platform::HIDQueue::create(hid, kQNHIDDeviceQueueDepth);
  if (!queue) return machError(platform::kDeviceStatusNoMemory);
  for (const auto& element : chosen) queue->addElement(element);
  // Weak for the same reason as in openInputReports: the attributes will own the queue that owns
  // this callback.
  std::weak_ptr<QNServiceAttributes> weakAttributes = attributes;
  queue->registerValueAvailableCallback([weakAttributes] {
    Attributes attributes;
    if (auto self = deviceOf(weakAttributes, &attributes)) self->valuesAvailable(attributes);
  });
  queue->scheduleWithRunLoop(platform::RunLoop::currentShared(), platform::kRunLoopCommonModes);
  queue->start();
  // Lists all the elements, not just the chosen ones, so those left out of the queue can still be
  // found, tagged and read one by one.
  platform::Array list(elements.begin(), elements.end());
  attributes->setObject(Value(std::move(list)), kQNHIDElementsKey);
  attributes->setObject(Value(queue), kQNHIDQueueKey);
  return nullptr;
}

void QNHIDDevice::receivedReport(platform::HIDReportType type, std::uint32_t reportID,
                                 std::span<const std::uint8_t> report,
                                 const Attributes& attributes) {
  // Output and feature reports are dropped. The listener gets a copy of the bytes in a Data of its
  // own, not the span passed to the callback.
  if (type != platform::HIDReportType::Input) return;
  if (auto listener = responder(HIDOperation::ReceivedReportData)) {
    listener->qnhidDeviceReceivedReportData(*this, platform::Data(report.begin(), report.end()),
                                            reportID, attributes);
  }
}

// A listener that takes the availability call drains the queue itself with
// nextValueOnQueueOfService, and nothing is read here. Otherwise the queue is emptied in one go
// and the values are delivered as one batch in queue order, which may be empty.
void QNHIDDevice::valuesAvailable(const Attributes& attributes) {
  if (auto listener = responder(HIDOperation::HasValuesAvailableOnQueue)) {
    listener->qnhidDeviceHasValuesAvailableOnQueueOfService(*this, attributes);
    return;
  }
  auto queue = attributes->objectForKey<platform::HIDQueue>(kQNHIDQueueKey);
  if (!queue) return;
  auto listener = responder(HIDOperation::ReceivedElementValues);
  std::vector<std::shared_ptr<QNHIDDeviceElementValue>> values;
  std::size_t dropped = 0;
  // Runs even when no listener wants the values, so that old input does not stay in the queue and
  // reach a listener set later. Values without an element are skipped and not counted.
  while (auto value = queue->copyNextValue()) {
    if (!value->element()) continue;
    if (listener) {
      values.push_back(elementValueFor(*value));
    } else {
      ++dropped;
    }
  }
  if (listener) {
    listener->qnhidDeviceReceivedElementValues(*this, values, attributes);
  } else {
    // What a device sends may be what the user types: counts only.
    platform::logDebug("QNHIDDevice: " + std::to_string(dropped) +
                       " values without a listener dropped");
  }
}

// Tells the listener first, while the attributes still hold the device and the queue, so it can
// make last calls on them. The queue is then stopped before the device it reads from is closed.
// Each part is undone only if present, so a service that was kept without being opened passes
// through as well.
void QNHIDDevice::serviceQueryTerminateServiceWithAttributes(QNServiceQuery& query,
                                                             const Attributes& attributes) {
  (void)query;
  if (auto listener = responder(HIDOperation::TerminateServiceWithAttributes))
    listener->qnhidDeviceTerminateServiceWithAttributes(*this, attributes);
  const auto loop = platform::RunLoop::currentShared();
  if (auto queue = attributes->objectForKey<platform::HIDQueue>(kQNHIDQueueKey)) {
    queue->stop();
    queue->unscheduleFromRunLoop(loop, platform::kRunLoopCommonModes);
    attributes->removeObjectForKey(kQNHIDQueueKey);
  }
  if (auto hid = hidOf(attributes)) {
    hid->unscheduleFromRunLoop(loop, platform::kRunLoopCommonModes);
    hid->close();
    attributes->removeObjectForKey(kQNHIDDeviceKey);
  }
  // From here on a late callback finds no device through deviceOf and is dropped.
  attributes->removeObjectForKey(kQNHIDDeviceWeakSelfKey);
  // Matches by pointer, so another service with equal entries stays listed; attributes that were
  // never listed change nothing.
  std::erase(serviceDicts_, attributes);
}

void QNHIDDevice::serviceQueryError(QNServiceQuery& query, const platform::Error& error) {
  (void)query;
  platform::log("Error: " + error.description());
  if (auto listener = responder(HIDOperation::HandleError)) {
    // The error's user info names the service concerned, so the listener can tell which device
    // failed.
    auto attributes =
        error.userInfo()[kQNServiceQueryErrorServiceAttributesKey].asObject<QNServiceAttributes>();
    listener->qnhidDeviceHandleError(*this, error, attributes);
  }
}
