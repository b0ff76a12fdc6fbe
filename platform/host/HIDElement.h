// The parts of a HID device's reports (HIDElement: a key, a button, an axis,
// an LED) and one value of an element at one moment (HIDValue).
//
// A device's elements come from its registry entry's "Elements" property: an
// array of dictionaries with "ElementCookie", "UsagePage", "Usage" and,
// optionally, "ReportID", "Type" and "Name". Elements carry properties that
// their users set (tags), kept per element object.
//
// Elements and values may be used from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

// Keys of an element's description in the "Elements" property.
inline constexpr std::string_view kHIDElementsKey = "Elements";
inline constexpr std::string_view kHIDElementCookieKey = "ElementCookie";
inline constexpr std::string_view kHIDElementUsagePageKey = "UsagePage";
inline constexpr std::string_view kHIDElementUsageKey = "Usage";
inline constexpr std::string_view kHIDElementReportIDKey = "ReportID";
inline constexpr std::string_view kHIDElementTypeKey = "Type";
inline constexpr std::string_view kHIDElementNameKey = "Name";

using HIDElementCookie = std::uint32_t;

// The platform's element types.
enum class HIDElementType : std::uint32_t {
  InputMisc = 1,
  InputButton = 2,
  InputAxis = 3,
  InputScanCodes = 4,
  Output = 129,
  Feature = 257,
  Collection = 513,
};

class HIDElement : public Object {
 public:
  struct Private {};
  HIDElement(Private, HIDElementCookie cookie, std::uint32_t usagePage, std::uint32_t usage,
             std::uint32_t reportID, HIDElementType type, std::string name);

  // One element from its description; null without cookie, usage page or usage.
  static std::shared_ptr<HIDElement> fromDescription(const Value& description);

  HIDElementCookie cookie() const { return cookie_; }
  std::uint32_t usagePage() const { return usagePage_; }
  std::uint32_t usage() const { return usage_; }
  std::uint32_t reportID() const { return reportID_; }
  HIDElementType type() const { return type_; }
  const std::string& name() const { return name_; }

  // Properties the element's users set; nil removes.
  Value property(std::string_view key) const;
  void setProperty(std::string_view key, Value value);

  std::string className() const override { return "HIDElement"; }

 private:
  const HIDElementCookie cookie_;
  const std::uint32_t usagePage_;
  const std::uint32_t usage_;
  const std::uint32_t reportID_;
  const HIDElementType type_;
  const std::string name_;
  mutable std::mutex mutex_;
  std::map<std::string, Value, std::less<>> properties_;
};

class HIDValue : public Object {
 public:
  struct Private {};
  HIDValue(Private, std::shared_ptr<HIDElement> element, std::uint64_t timeStamp,
           std::int64_t integerValue, std::vector<std::uint8_t> bytes);

  static std::shared_ptr<HIDValue> create(std::shared_ptr<HIDElement> element,
                                          std::uint64_t timeStamp, std::int64_t integerValue,
                                          std::vector<std::uint8_t> bytes = {});

  const std::shared_ptr<HIDElement>& element() const { return element_; }
  // Nanoseconds of the clock's awake time.
  std::uint64_t timeStamp() const { return timeStamp_; }
  std::int64_t integerValue() const { return integerValue_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  std::string className() const override { return "HIDValue"; }

 private:
  const std::shared_ptr<HIDElement> element_;
  const std::uint64_t timeStamp_;
  const std::int64_t integerValue_;
  const std::vector<std::uint8_t> bytes_;
};

}  // namespace platform
