/*
 * Turns dictionary descriptions into HID elements and ties readings to them. fromDescription
 * validates the numbers and builds an element whose descriptive fields are const, so they are read
 * without a lock. The property map is the one part that changes later, and the element's mutex
 * guards it. A HIDValue is immutable and shares ownership of its element, so the element lives at
 * least as long as its readings.
 */
#include "platform/host/HIDElement.h"

#include <limits>
#include <utility>

namespace platform {
namespace {

// Leaves *out untouched on failure, which lets callers preload a default. The range check comes
// before the cast because -1 would otherwise wrap to 4294967295; 4294967295 itself passes and
// 4294967296 is refused.
bool readUnsigned32(const Value& description, std::string_view key, std::uint32_t* out) {
  const Value entry = description[Value(std::string(key))];
  if (!entry.isNumber()) return false;
  const std::int64_t number = entry.integerValue();
  if (number < 0 || number > std::numeric_limits<std::uint32_t>::max()) return false;
  *out = static_cast<std::uint32_t>(number);
  return true;
}

}  // namespace

HIDElement::HIDElement(Private, HIDElementCookie cookie, std::uint32_t usagePage,
                       std::uint32_t usage, std::uint32_t reportID, HIDElementType type,
                       std::string name)
    : cookie_(cookie),
      usagePage_(usagePage),
      usage_(usage),
      reportID_(reportID),
      type_(type),
      name_(std::move(name)) {}

std::shared_ptr<HIDElement> HIDElement::fromDescription(const Value& description) {
  if (!description.isDictionary()) return nullptr;
  std::uint32_t cookie = 0, usagePage = 0, usage = 0, reportID = 0;
  std::uint32_t type = static_cast<std::uint32_t>(HIDElementType::InputMisc);
  if (!readUnsigned32(description, kHIDElementCookieKey, &cookie) ||
      !readUnsigned32(description, kHIDElementUsagePageKey, &usagePage) ||
      !readUnsigned32(description, kHIDElementUsageKey, &usage))
    return nullptr;
  // Results are ignored on purpose: a missing or unusable entry keeps the report ID at 0 and the
  // type at InputMisc.
  readUnsigned32(description, kHIDElementReportIDKey, &reportID);
  readUnsigned32(description, kHIDElementTypeKey, &type);
  const Value name = description[Value(std::string(kHIDElementNameKey))];
  return std::make_shared<HIDElement>(Private{}, cookie, usagePage, usage, reportID,
                                      static_cast<HIDElementType>(type),
                                      name.isString() ? name.asString() : std::string());
}

Value HIDElement::property(std::string_view key) const {
  std::lock_guard lock(mutex_);
  // The map's transparent comparator lets the string_view be looked up without building a
  // std::string.
  auto it = properties_.find(key);
  return it == properties_.end() ? Value() : it->second;
}

void HIDElement::setProperty(std::string_view key, Value value) {
  std::lock_guard lock(mutex_);
  if (value.isNone()) {
    // None is never stored; it erases the entry, and removing an absent key does nothing.
    if (auto it = properties_.find(key); it != properties_.end()) properties_.erase(it);
  } else {
    properties_.insert_or_assign(std::string(key), std::move(value));
  }
}

HIDValue::HIDValue(Private, std::shared_ptr<HIDElement> element, std::uint64_t timeStamp,
                   std::int64_t integerValue, std::vector<std::uint8_t> bytes)
    : element_(std::move(element)),
      timeStamp_(timeStamp),
      integerValue_(integerValue),
      bytes_(std::move(bytes)) {}

std::shared_ptr<HIDValue> HIDValue::create(std::shared_ptr<HIDElement> element,
                                           std::uint64_t timeStamp, std::int64_t integerValue,
                                           std::vector<std::uint8_t> bytes) {
  return std::make_shared<HIDValue>(Private{}, std::move(element), timeStamp, integerValue,
                                    std::move(bytes));
}

}  // namespace platform
