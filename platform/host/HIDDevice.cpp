/*
 * Connects opened devices to one table of host state, keyed by registry entry, which holds last
 * values, the open devices and the seizing one. postValue and postReport choose the listeners
 * under the table's lock, release it and hand the data to each device. Values go straight to the
 * device's queues, while reports wait in the device until its run loop source runs deliverReports.
 * Reading and writing need an open device; receiving reports also needs a callback and a schedule.
 * The table's lock and a device's own lock are never held together.
 */
#include "platform/host/HIDDevice.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/Recording.h"
#include "platform/core/ResetRegistry.h"
#include "platform/host/DeviceMatching.h"
#include "platform/host/DeviceRegistry.h"
#include "platform/host/HIDQueue.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"

namespace platform {
namespace {

// Reports waiting for a device's run loop beyond this many are dropped.
constexpr std::size_t kMaximumPendingReports = 1024;

// The map creates this on first access, which is why an element that has had no value reads as 0
// with time 0 and no bytes.
struct CurrentValue {
  std::uint64_t timeStamp = 0;
  std::int64_t integerValue = 0;
  std::vector<std::uint8_t> bytes;
};

// What the hardware side knows of one entry.
struct HIDEntryState {
  std::map<HIDElementCookie, CurrentValue> values;
  // The raw pointer serves only for comparison. The destructor calls close() when the weak pointer
  // can no longer be locked, and the record is still found by the raw one.
  std::vector<std::pair<const HIDDevice*, std::weak_ptr<HIDDevice>>> openDevices;
  const HIDDevice* seizedBy = nullptr;
  // Kept only while tests record.
  RecordLog<HIDDevice::WrittenReport> writtenReports;
  RecordLog<std::pair<HIDElementCookie, std::int64_t>> writtenValues;
};

using HIDHostState = std::map<RegistryEntryID, HIDEntryState>;

LockedState<HIDHostState>& hidHost() {
  // Not destroyed at exit, since a device released that late still locks it in close().
  static NoDestructor<LockedState<HIDHostState>> state;
  static const ResetRegistration reset(ResetStage::Host, &HIDDevice::resetForTesting);
  return *state;
}

std::uint64_t awakeNanoseconds() {
  // Rounded, because a product just under a whole number would otherwise be cut to one less. 1.5
  // seconds gives 1500000000.
  return static_cast<std::uint64_t>(std::llround(Clock::awakeTime() * 1e9));
}

// Whether the entry is a live HID service.
bool isHIDEntry(RegistryEntryID entry) {
  const DeviceHandle service =
      DeviceRegistry::matchingService(DeviceMatching::registryEntryIDMatching(entry));
  if (service == kDeviceHandleNone) return false;
  const bool hid = DeviceRegistry::conformsTo(service, kHIDDeviceClass);
  // Gives back the handle from the lookup whichever way the class test went.
  DeviceRegistry::release(service);
  return hid;
}

// The devices that hear the entry now: the seizing one, else every open one.
std::vector<std::shared_ptr<HIDDevice>> listeningDevices(const HIDEntryState& entry) {
  std::vector<std::shared_ptr<HIDDevice>> devices;
  for (const auto& [raw, weak] : entry.openDevices) {
    // Devices silenced by a seizure stay listed. With A and B open and B seizing, the result is B
    // alone; after B closes it is A again.
    if (entry.seizedBy != nullptr && entry.seizedBy != raw) continue;
    // A device already being destroyed cannot be locked and is skipped. The strong pointers
    // returned keep the others alive until delivery is done.
    if (auto device = weak.lock()) devices.push_back(std::move(device));
  }
  return devices;
}

std::vector<std::uint8_t> bounded(std::vector<std::uint8_t> bytes) {
  // 65536 bytes pass whole; 70000 lose the last 4464.
  if (bytes.size() > kHIDMaximumReportSize) bytes.resize(kHIDMaximumReportSize);
  return bytes;
}

}  // namespace

HIDDevice::HIDDevice(Private, DeviceHandle service, RegistryEntryID entryID,
                     std::vector<std::shared_ptr<HIDElement>> elements)
    : service_(service), entryID_(entryID), elements_(std::move(elements)) {}

std::shared_ptr<HIDDevice> HIDDevice::create(DeviceHandle service) {
  if (!DeviceRegistry::conformsTo(service, kHIDDeviceClass)) return nullptr;
  RegistryEntryID entryID = 0;
  if (DeviceRegistry::entryID(service, &entryID) != kDeviceStatusSuccess) return nullptr;
  std::string path;
  if (DeviceRegistry::path(service, kServicePlane, &path) != kDeviceStatusSuccess) return nullptr;
  std::vector<std::shared_ptr<HIDElement>> elements;
  const Value descriptions = DeviceRegistry::property(service, kHIDElementsKey);
  if (descriptions.isArray()) {
    for (const Value& description : descriptions.asArray()) {
      // Counts elements made, not descriptions read. If the first 10 of 5000 descriptions yield no
      // element, the device gets those from the 11th to the 4106th.
      if (elements.size() == kHIDMaximumElementCount) break;
      if (auto element = HIDElement::fromDescription(description))
        elements.push_back(std::move(element));
    }
  }
  // Retained last, so the failed returns above have nothing to give back. The destructor makes the
  // matching release.
  if (DeviceRegistry::retain(service) != kDeviceStatusSuccess) return nullptr;
  return std::make_shared<HIDDevice>(Private{}, service, entryID, std::move(elements));
}

HIDDevice::~HIDDevice() {
  // Ends a seizure together with its device, so the other open devices hear the entry again.
  close();
  std::shared_ptr<RunLoopSource> source;
  {
    std::lock_guard lock(mutex_);
    source = std::move(source_);
  }
  if (source) source->invalidate();
  DeviceRegistry::release(service_);
}

Value HIDDevice::property(std::string_view key) const {
  return DeviceRegistry::property(service_, key);
}

DeviceStatus HIDDevice::open(std::uint32_t options) {
  std::string path;
  // Asked only to learn whether the service is still in the registry; the path itself is not used.
  if (DeviceRegistry::path(service_, kServicePlane, &path) != kDeviceStatusSuccess)
    return kDeviceStatusNoDevice;
  auto [host, lock] = hidHost().lock();
  HIDEntryState& entry = host[entryID_];
  // Turns away shared opens as well as seizing ones. The device that holds the seizure may open
  // again.
  if (entry.seizedBy != nullptr && entry.seizedBy != this) return kDeviceStatusExclusiveAccess;
  const bool listed = std::any_of(entry.openDevices.begin(), entry.openDevices.end(),
                                  [this](const auto& d) { return d.first == this; });
  // Repeated opens keep a single record, so one close() undoes them all and openCount counts the
  // device once.
  if (!listed) {
    entry.openDevices.emplace_back(this, std::static_pointer_cast<HIDDevice>(shared_from_this()));
  }
  // Devices that are already open are not closed by this, only silenced. Opening again without the
  // option does not lift the seizure; close() does.
  if (options & kHIDOptionsSeizeDevice) entry.seizedBy = this;
  return kDeviceStatusSuccess;
}

DeviceStatus HIDDevice::close() {
  auto [host, lock] = hidHost().lock();
  auto it = host.find(entryID_);
  if (it == host.end()) return kDeviceStatusSuccess;
  // Only this device's record goes. The table entry stays, so last values and written records
  // outlive the close.
  std::erase_if(it->second.openDevices, [this](const auto& d) { return d.first == this; });
  if (it->second.seizedBy == this) it->second.seizedBy = nullptr;
  return kDeviceStatusSuccess;
}

bool HIDDevice::isOpen() const {
  auto [host, lock] = hidHost().lock();
  auto it = host.find(entryID_);
  if (it == host.end()) return false;
  return std::any_of(it->second.openDevices.begin(), it->second.openDevices.end(),
                     [this](const auto& d) { return d.first == this; });
}

std::vector<std::shared_ptr<HIDElement>> HIDDevice::elements() const { return elements_; }

std::shared_ptr<HIDElement> HIDDevice::elementWithCookie(HIDElementCookie cookie) const {
  for (const auto& element : elements_)
    if (element->cookie() == cookie) return element;
  return nullptr;
}

DeviceStatus HIDDevice::getValue(const std::shared_ptr<HIDElement>& element,
                                 std::shared_ptr<HIDValue>* value) const {
  // Compares objects and not just cookies: another device made from the same service has equal
  // cookies but its own element objects, and those are refused.
  if (!element || !value || elementWithCookie(element->cookie()) != element)
    return kDeviceStatusBadArgument;
  // isOpen() takes the table's lock itself, so it has to run before this method takes it.
  if (!isOpen()) return kDeviceStatusError;
  auto [host, lock] = hidHost().lock();
  // A copy, so that the lock can go before the value object is built.
  const CurrentValue current = host[entryID_].values[element->cookie()];
  lock.unlock();
  *value = HIDValue::create(element, current.timeStamp, current.integerValue, current.bytes);
  return kDeviceStatusSuccess;
}

DeviceStatus HIDDevice::setValue(const std::shared_ptr<HIDElement>& element,
                                 const std::shared_ptr<HIDValue>& value) {
  if (!element || !value || elementWithCookie(element->cookie()) != element)
    return kDeviceStatusBadArgument;
  if (!isOpen()) return kDeviceStatusError;
  auto [host, lock] = hidHost().lock();
  HIDEntryState& entry = host[entryID_];
  // This becomes what getValue returns, for other devices of the entry too, but it does not go
  // into queues; that happens only in postValue. The record below keeps the integer without the
  // bytes.
  entry.values[element->cookie()] = {value->timeStamp(), value->integerValue(),
                                     bounded(value->bytes())};
  entry.writtenValues.add({element->cookie(), value->integerValue()});
  return kDeviceStatusSuccess;
}

DeviceStatus HIDDevice::setReport(HIDReportType type, std::uint32_t reportID,
                                  std::span<const std::uint8_t> report) {
  if (!isOpen()) return kDeviceStatusError;
  auto [host, lock] = hidHost().lock();
  // The report is recorded and nothing more: no element value changes and no callback runs.
  host[entryID_].writtenReports.add(
      {type, reportID, bounded(std::vector<std::uint8_t>(report.begin(), report.end()))});
  return kDeviceStatusSuccess;
}

void HIDDevice::registerInputReportCallback(std::size_t bufferSize, HIDReportCallback callback) {
  std::lock_guard lock(mutex_);
  // A request for 100000 bytes is kept as 65536. With 0 the callback still runs, but gets empty
  // reports.
  reportBufferSize_ = std::min(bufferSize, kHIDMaximumReportSize);
  // Shared so that deliverReports can call it unlocked while it is being replaced. Reports already
  // waiting go to the new callback, or are discarded if it is empty.
  reportCallback_ = callback ? std::make_shared<HIDReportCallback>(std::move(callback)) : nullptr;
}

void HIDDevice::scheduleWithRunLoop(const std::shared_ptr<RunLoop>& loop, std::string_view mode) {
  if (!loop) return;
  std::shared_ptr<RunLoopSource> source;
  {
    std::lock_guard lock(mutex_);
    if (!source_) {
      // The device owns the source, so a strong capture would keep the device from ever being
      // destroyed.
      std::weak_ptr<HIDDevice> weak = std::static_pointer_cast<HIDDevice>(shared_from_this());
      source_ = RunLoopSource::create([weak] {
        if (auto self = weak.lock()) self->deliverReports();
      });
    }
    // One source serves every loop and mode the device is scheduled on, so they all draw on the
    // same waiting reports.
    source = source_;
  }
  loop->addSource(source, mode);
}

void HIDDevice::unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& loop, std::string_view mode) {
  std::shared_ptr<RunLoopSource> source;
  {
    std::lock_guard lock(mutex_);
    // The device gives up its one source whichever loop and mode are named, along with the reports
    // still waiting. receiveReport then drops what arrives until a later schedule makes a new
    // source.
    source = std::move(source_);
    pendingReports_.clear();
  }
  if (loop && source) loop->removeSource(source, mode);
  if (source) source->invalidate();
}

void HIDDevice::addQueue(const std::shared_ptr<HIDQueue>& queue) {
  std::lock_guard lock(mutex_);
  // Clears out destroyed queues, so the list does not grow as queues come and go.
  std::erase_if(queues_, [](const auto& q) { return q.expired(); });
  queues_.push_back(queue);
}

void HIDDevice::receiveValue(const std::shared_ptr<HIDValue>& value) {
  std::vector<std::shared_ptr<HIDQueue>> queues;
  {
    std::lock_guard lock(mutex_);
    // Strong references are gathered under the lock and used after it, so a queue stays alive
    // during its call and may call back into the device.
    for (const auto& weak : queues_)
      if (auto queue = weak.lock()) queues.push_back(std::move(queue));
  }
  for (const auto& queue : queues) queue->receiveValue(value);
}

void HIDDevice::receiveReport(PendingReport report) {
  std::shared_ptr<RunLoopSource> source;
  {
    std::lock_guard lock(mutex_);
    // The newest report is the one dropped: with 1024 waiting, the next is lost and the older ones
    // keep their order.
    if (!reportCallback_ || !source_ || pendingReports_.size() >= kMaximumPendingReports) return;
    pendingReports_.push_back(std::move(report));
    source = source_;
  }
  source->signal();
}

void HIDDevice::deliverReports() {
  std::vector<PendingReport> reports;
  std::shared_ptr<HIDReportCallback> callback;
  std::size_t bufferSize = 0;
  {
    std::lock_guard lock(mutex_);
    // Takes the whole batch at once. A report that arrives during a callback waits for the next
    // signal, and a callback replaced meanwhile still gets the rest of this batch.
    reports.swap(pendingReports_);
    callback = reportCallback_;
    bufferSize = reportBufferSize_;
  }
  if (!callback) return;
  for (const PendingReport& report : reports) {
    // A 20-byte report with a buffer size of 8 is passed as its first 8 bytes; a 5-byte one is
    // passed whole.
    const std::size_t length = std::min(report.bytes.size(), bufferSize);
    (*callback)(kDeviceStatusSuccess, report.type, report.reportID,
                std::span<const std::uint8_t>(report.bytes.data(), length));
  }
}

// ---- The host side ----

bool HIDDevice::postValue(RegistryEntryID entryID, HIDElementCookie cookie,
                          std::int64_t integerValue, std::vector<std::uint8_t> bytes) {
  // This alone decides the answer: the result is true even when no device is open or no element
  // has the cookie.
  if (!isHIDEntry(entryID)) return false;
  bytes = bounded(std::move(bytes));
  const std::uint64_t timeStamp = awakeNanoseconds();
  auto [host, lock] = hidHost().lock();
  HIDEntryState& entry = host[entryID];
  // Stored under the same lock that picks the listeners, so a device opened just afterwards can
  // read this value although it was not sent to it.
  entry.values[cookie] = {timeStamp, integerValue, bytes};
  const std::vector<std::shared_ptr<HIDDevice>> devices = listeningDevices(entry);
  // Must come before the devices are called or let go. If one of these pointers is the last, its
  // destructor calls close(), which takes this lock.
  lock.unlock();
  for (const auto& device : devices) {
    // Each device hands out its own element objects.
    if (auto element = device->elementWithCookie(cookie))
      device->receiveValue(HIDValue::create(element, timeStamp, integerValue, bytes));
  }
  return true;
}

bool HIDDevice::postReport(RegistryEntryID entryID, std::uint32_t reportID,
                           std::vector<std::uint8_t> report, HIDReportType type) {
  if (!isHIDEntry(entryID)) return false;
  report = bounded(std::move(report));
  auto [host, lock] = hidHost().lock();
  // Unlike a value, a report leaves no trace in the table, so a device that opens later cannot get
  // at it.
  const std::vector<std::shared_ptr<HIDDevice>> devices = listeningDevices(host[entryID]);
  lock.unlock();
  for (const auto& device : devices) device->receiveReport({type, reportID, report});
  return true;
}

bool HIDDevice::isSeized(RegistryEntryID entryID) {
  auto [host, lock] = hidHost().lock();
  // Uses find and not the index operator, so that asking about an unknown entry does not create
  // one.
  auto it = host.find(entryID);
  return it != host.end() && it->second.seizedBy != nullptr;
}

std::size_t HIDDevice::openCount(RegistryEntryID entryID) {
  auto [host, lock] = hidHost().lock();
  auto it = host.find(entryID);
  // Includes devices that a seizure keeps silent.
  return it == host.end() ? 0 : it->second.openDevices.size();
}

std::vector<HIDDevice::WrittenReport> HIDDevice::writtenReports(RegistryEntryID entryID) {
  auto [host, lock] = hidHost().lock();
  auto it = host.find(entryID);
  return it == host.end() ? std::vector<WrittenReport>{} : it->second.writtenReports.entries();
}

std::vector<std::pair<HIDElementCookie, std::int64_t>> HIDDevice::writtenValues(
    RegistryEntryID entryID) {
  auto [host, lock] = hidHost().lock();
  auto it = host.find(entryID);
  return it == host.end() ? std::vector<std::pair<HIDElementCookie, std::int64_t>>{}
                          : it->second.writtenValues.entries();
}

void HIDDevice::resetForTesting() {
  // Swapped out so that the old state is destroyed after the lock is released. Devices that still
  // exist count as closed from then on and must be opened again.
  HIDHostState forgotten;
  {
    auto [host, lock] = hidHost().lock();
    forgotten.swap(host);
  }
}

}  // namespace platform
