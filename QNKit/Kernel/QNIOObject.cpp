/*
 * Ties a counted registry handle to the entry identifier that outlives it in archives.
 * Construction from a handle takes a reference and reads the identifier; encoding writes just the
 * identifier, and decoding looks up the live entry and wraps it anew. Handle and identifier are
 * separate fields without a lock, and changing one leaves the other alone.
 */
#include "QNKit/Kernel/QNIOObject.h"

#include <fmt/format.h>

#include <mutex>

#include "platform/host/DeviceMatching.h"
#include "platform/host/DeviceRegistry.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/storage/StorageErrors.h"

using platform::DeviceHandle;
using platform::DeviceRegistry;

namespace {
constexpr const char kEntryIDKey[] = "entryID";
}  // namespace

std::shared_ptr<QNIOObject> QNIOObject::withIOObject(DeviceHandle handle) {
  return initWithIOObject(handle);
}

std::shared_ptr<QNIOObject> QNIOObject::initWithIOObject(DeviceHandle handle) {
  return std::make_shared<QNIOObject>(handle);
}

QNIOObject::QNIOObject(DeviceHandle handle) {
  registerArchiveClass();
  setIoObject(handle);
  platform::RegistryEntryID id = 0;
  // When the handle is none or the registry gives no identifier, uniqueID_ keeps its 0.
  if (handle != platform::kDeviceHandleNone &&
      DeviceRegistry::entryID(handle, &id) == platform::kDeviceStatusSuccess) {
    uniqueID_ = id;
  }
}

QNIOObject::~QNIOObject() { setIoObject(platform::kDeviceHandleNone); }

void QNIOObject::setIoObject(DeviceHandle handle) {
  if (handle != platform::kDeviceHandleNone) DeviceRegistry::retain(handle);
  if (ioObject_ != platform::kDeviceHandleNone) DeviceRegistry::release(ioObject_);
  ioObject_ = handle;
}

bool QNIOObject::isEqual(const platform::Object& other) const {
  const auto* object = dynamic_cast<const QNIOObject*>(&other);
  if (!object) return false;
  if (object == this) return true;
  // Two unknown identifiers must not count as a match: with 0 on both sides the decision falls to
  // the handles below.
  if (uniqueID_ != 0 && uniqueID_ == object->uniqueID_) return true;
  return ioObject_ != platform::kDeviceHandleNone &&
         DeviceRegistry::isEqual(ioObject_, object->ioObject_);
}

std::shared_ptr<platform::Object> QNIOObject::copy() const {
  // Starts from an empty wrapper and copies both fields instead of asking the registry again, so
  // an identifier set through setUniqueID survives in the copy.
  auto copied = std::make_shared<QNIOObject>();
  copied->setIoObject(ioObject_);
  copied->uniqueID_ = uniqueID_;
  return copied;
}

void QNIOObject::encodeWithCoder(platform::KeyedArchiver& coder) const {
  coder.encodeObject(platform::Value(uniqueID_), kEntryIDKey);
}

std::shared_ptr<QNIOObject> QNIOObject::initWithCoder(platform::KeyedUnarchiver& coder) {
  platform::Value number = coder.decodeObjectOfClass(kEntryIDKey, "NSNumber");
  if (!number.isNumber()) {
    // An error the coder already carries is more precise than this one and is kept.
    if (!coder.error()) {
      platform::Error error;
      platform::setStorageError(&error, platform::kCoderValueNotFoundError,
                                "QNIOObject: the archive holds no entry identifier");
      coder.failWithError(std::move(error));
    }
    return nullptr;
  }
  DeviceHandle entry = DeviceRegistry::matchingService(
      platform::DeviceMatching::registryEntryIDMatching(number.unsignedIntegerValue()));
  if (entry == platform::kDeviceHandleNone) return nullptr;
  auto object = initWithIOObject(entry);
  // The look-up's own reference is given back, since the wrapper took another: one after the
  // look-up, two after wrapping, one left here.
  DeviceRegistry::release(entry);
  return object;
}

void QNIOObject::registerArchiveClass() {
  static std::once_flag once;
  // The handle constructor comes through here each time, possibly on several threads, but the
  // class is registered once.
  std::call_once(once, [] {
    platform::ArchiveClassRegistry::registerClass(
        "QNIOObject", "",
        [](platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Object> {
          return initWithCoder(coder);
        });
  });
}

std::string QNIOObject::description() const {
  return fmt::format("<{}: {} ioObject={:#x} uniqueID={:#x}>", className(),
                     static_cast<const void*>(this), ioObject_, uniqueID_);
}
