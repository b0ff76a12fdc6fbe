// One value read from a HID device's queue, with the facts of its element
// (usage, usage page, report, cookie) and the tag and type its listener gave
// the element. It can be archived (secure coding): the numbers as numbers,
// the tag and bytes only when set.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/storage/Coding.h"

class QN_KIT_EXPORT QNHIDDeviceElementValue : public platform::Object, public platform::Coding {
 public:
  static std::shared_ptr<QNHIDDeviceElementValue> init();
  // Makes archives of this class readable; runs on first use of init().
  static void registerArchiveClass();
  static bool supportsSecureCoding() { return true; }

  std::uint64_t timeStamp = 0;
  std::uint32_t hidUsage = 0;
  std::uint32_t hidUsagePage = 0;
  std::uint32_t hidReportID = 0;
  std::uint32_t hidCookie = 0;
  std::uint64_t elementType = 0;
  std::int64_t integerValue = 0;

  // Any archivable object, or nil.
  platform::Value tag() const { return tag_.get(); }
  void setTag(platform::Value tag) { tag_.set(std::move(tag)); }
  std::optional<platform::Data> bytesValue() const { return bytesValue_.get(); }
  void setBytesValue(std::optional<platform::Data> bytes) { bytesValue_.set(std::move(bytes)); }

  std::string archiveClassName() const override { return "QNHIDDeviceElementValue"; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  std::string className() const override { return "QNHIDDeviceElementValue"; }

 private:
  QNAtomicProperty<platform::Value> tag_;
  QNAtomicProperty<std::optional<platform::Data>> bytesValue_;
};
