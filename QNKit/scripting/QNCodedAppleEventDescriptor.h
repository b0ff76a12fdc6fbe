// The archivable form of an Apple-event descriptor (archive class
// "NSAppleEventDescriptor"): its type, its data and, for lists and records,
// its items with their keywords.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/script/AppleEventDescriptor.h"
#include "platform/storage/Coding.h"
#include "platform/storage/KeyedUnarchiver.h"

// Descriptors one decoded descriptor may hold, itself and every item below.
// Items are stored as copies, so a small archive whose items share one
// object could otherwise ask for 2^40 of them; the copies a whole archive
// makes also count against its value limit (kPropertyListMaxNodes).
inline constexpr std::uint64_t kMaxDecodedDescriptorTree = std::uint64_t{1} << 16;

class QN_KIT_EXPORT QNCodedAppleEventDescriptor : public platform::Object, public platform::Coding {
 public:
  explicit QNCodedAppleEventDescriptor(platform::AppleEventDescriptor::Ptr descriptor)
      : descriptor_(std::move(descriptor)) {}
  const platform::AppleEventDescriptor::Ptr& descriptor() const { return descriptor_; }
  // Descriptors in the tree (itself and all items below), as decoded.
  std::uint64_t descriptorCount() const { return descriptorCount_; }

  std::string archiveClassName() const override { return "NSAppleEventDescriptor"; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;

  // Registers the archive class (once).
  static void registerArchiveClass();
  // Descriptors to their archivable form and back, at any depth of arrays and
  // dictionaries.
  static platform::Value archivable(const platform::Value& value);
  static platform::Value unarchived(const platform::Value& value);

 private:
  static std::shared_ptr<platform::Object> decode(platform::KeyedUnarchiver& coder);

  platform::AppleEventDescriptor::Ptr descriptor_;
  std::uint64_t descriptorCount_ = 1;
};
