/*
 * Writes an element value into a keyed archive and rebuilds it from one. Encoder and decoder meet
 * only through a shared set of keys, and the archive system finds the decoder through a registry
 * entry that init() puts in place. The numbers are written every time, the tag and bytes only when
 * set.
 */
#include "QNKit/system/QNHIDDeviceElementValue.h"

#include <mutex>

#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"

namespace {

using platform::Value;

// These strings are the archive format. Renaming one makes archives already written lose that
// field when read.
constexpr const char* kTimeStampKey = "timeStamp";
constexpr const char* kUsageKey = "hidUsage";
constexpr const char* kUsagePageKey = "hidUsagePage";
constexpr const char* kReportIDKey = "hidReportID";
constexpr const char* kCookieKey = "hidCookie";
constexpr const char* kTagKey = "tag";
constexpr const char* kElementTypeKey = "elementType";
constexpr const char* kIntegerValueKey = "integerValue";
constexpr const char* kBytesValueKey = "bytesValue";

std::shared_ptr<platform::Object> decodeElementValue(platform::KeyedUnarchiver& coder) {
  auto value = std::make_shared<QNHIDDeviceElementValue>();
  auto number = [&](const char* key) { return coder.decodeObjectOfClass(key, "NSNumber"); };
  value->timeStamp = number(kTimeStampKey).unsignedIntegerValue();
  // The cast keeps the low 32 bits, so an archived 4294967297 would come back as 1.
  value->hidUsage = static_cast<std::uint32_t>(number(kUsageKey).unsignedIntegerValue());
  value->hidUsagePage = static_cast<std::uint32_t>(number(kUsagePageKey).unsignedIntegerValue());
  value->hidReportID = static_cast<std::uint32_t>(number(kReportIDKey).unsignedIntegerValue());
  value->hidCookie = static_cast<std::uint32_t>(number(kCookieKey).unsignedIntegerValue());
  value->elementType = number(kElementTypeKey).unsignedIntegerValue();
  value->integerValue = number(kIntegerValueKey).integerValue();
  // Any secure-coded object: the archive's own class chain is never trusted.
  value->setTag(coder.decodeObjectOfClass(kTagKey, "NSObject"));
  const Value bytes = coder.decodeObjectOfClass(kBytesValueKey, "NSData");
  // Anything but data leaves the optional empty, which keeps "no bytes" distinct from a byte
  // string of length zero.
  if (bytes.isData()) value->setBytesValue(bytes.asData());
  return value;
}

}  // namespace

std::shared_ptr<QNHIDDeviceElementValue> QNHIDDeviceElementValue::init() {
  registerArchiveClass();
  return std::make_shared<QNHIDDeviceElementValue>();
}

void QNHIDDeviceElementValue::registerArchiveClass() {
  static std::once_flag once;
  // Threads that call init() together register once, and the others wait until the entry exists.
  std::call_once(once, [] {
    platform::ArchiveClassRegistry::registerClass("QNHIDDeviceElementValue", "",
                                                  &decodeElementValue);
  });
}

void QNHIDDeviceElementValue::encodeWithCoder(platform::KeyedArchiver& coder) const {
  coder.encodeObject(Value(timeStamp), kTimeStampKey);
  coder.encodeObject(Value(hidUsage), kUsageKey);
  coder.encodeObject(Value(hidUsagePage), kUsagePageKey);
  coder.encodeObject(Value(hidReportID), kReportIDKey);
  coder.encodeObject(Value(hidCookie), kCookieKey);
  // The tag is fetched once into a local, so the value tested is the value archived even if setTag
  // runs in between.
  if (Value t = tag()) coder.encodeObject(t, kTagKey);
  coder.encodeObject(Value(elementType), kElementTypeKey);
  coder.encodeObject(Value(integerValue), kIntegerValueKey);
  if (auto bytes = bytesValue()) coder.encodeObject(Value(*bytes), kBytesValueKey);
}
