/*
 * Writes an Apple-event descriptor to a keyed archive as type, data and a flat list of keyword and
 * item pairs, and rebuilds it under a size limit. archivable() wraps live descriptors before
 * encoding and unarchived() unwraps them after decoding. Items are wrapped in the same class, so a
 * tree is encoded and decoded level by level, and each decoded object carries the size of its tree
 * for its parent to add up.
 */
#include "QNKit/scripting/QNCodedAppleEventDescriptor.h"

#include <mutex>

#include "platform/ipc/ServiceCoding.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/storage/StorageErrors.h"

namespace {

// These keys are the stored format, shared by encodeWithCoder() and decode(); changing one makes
// existing archives unreadable.
constexpr const char* kTypeKey = "type";
constexpr const char* kDataKey = "data";
constexpr const char* kItemsKey = "items";  // [keyword, descriptor, keyword, descriptor, ...]
// Must stay equal to what archiveClassName() returns, since decode() is registered under this
// name.
constexpr const char* kClassName = "NSAppleEventDescriptor";

}  // namespace

std::shared_ptr<platform::Object> QNCodedAppleEventDescriptor::decode(
    platform::KeyedUnarchiver& coder) {
  const std::int64_t type = coder.decodeInt64(kTypeKey);
  // Checked before the narrowing cast: -1 or 0x100000000 would otherwise turn into some other
  // 32-bit type code.
  if (type < 0 || type > 0xFFFFFFFFll) return nullptr;
  auto descriptor = platform::AppleEventDescriptor::descriptorWithDescriptorType(
      static_cast<platform::DescType>(type), coder.decodeBytes(kDataKey));
  platform::Value items = coder.decodeObjectOfClasses(kItemsKey, {"NSArray", kClassName});
  // Absent items are fine and give a descriptor without children. An odd count, such as 3, means a
  // keyword has lost its descriptor.
  if (items && (!items.isArray() || items.count() % 2 != 0)) return nullptr;
  std::uint64_t count = 1;
  for (std::size_t i = 0; i + 1 < items.count(); i += 2) {
    auto item = items.at(i + 1).asObject<QNCodedAppleEventDescriptor>();
    if (!items.at(i).isInteger() || !item) return nullptr;
    // An item is stored as a copy of its whole tree, and one decoded item may
    // be referred to many times: the copies count against the archive's limit.
    if (!coder.countExpandedValues(item->descriptorCount())) return nullptr;
    // Two items of 40000 descriptors each give 1 + 40000 + 40000 = 80001, so the second one passes
    // the limit of 65536 and decoding fails.
    count += item->descriptorCount();
    if (count > kMaxDecodedDescriptorTree) {
      coder.failWithError(platform::Error(
          std::string(platform::kCocoaErrorDomain), platform::kCoderReadCorruptError,
          platform::Value::dictionary(
              {{platform::Value(platform::kLocalizedDescriptionKey),
                platform::Value("The archive could not be read: a descriptor holds more than " +
                                std::to_string(kMaxDecodedDescriptorTree) +
                                " descriptors (the descriptor limit)")}})));
      return nullptr;
    }
    const auto keyword = static_cast<platform::DescType>(items.at(i).unsignedIntegerValue());
    // A list has no use for the keyword. Index 0 means append in Apple-event lists, whose items
    // count from 1, so the stored order is kept.
    if (descriptor->isList()) {
      descriptor->insertDescriptor(*item->descriptor(), 0);
    } else {
      descriptor->setDescriptorForKeyword(*item->descriptor(), keyword);
    }
  }
  auto coded = std::make_shared<QNCodedAppleEventDescriptor>(std::move(descriptor));
  // The constructor leaves the count at 1, so the real size is set here, where a parent's decode()
  // will read it.
  coded->descriptorCount_ = count;
  return coded;
}

void QNCodedAppleEventDescriptor::encodeWithCoder(platform::KeyedArchiver& coder) const {
  coder.encodeInt64(descriptor_->descriptorType(), kTypeKey);
  coder.encodeBytes(descriptor_->data(), kDataKey);
  // Leaves the items key out, which decode() reads as no children.
  if (descriptor_->numberOfItems() == 0) return;
  platform::Array items;
  // Item indexes start at 1. A record with two fields gives an array of four entries.
  for (std::size_t i = 1; i <= descriptor_->numberOfItems(); ++i) {
    items.emplace_back(descriptor_->keywordForDescriptorAtIndex(i));
    items.emplace_back(
        std::make_shared<QNCodedAppleEventDescriptor>(descriptor_->descriptorAtIndex(i)));
  }
  coder.encodeObject(platform::Value(std::move(items)), kItemsKey);
}

void QNCodedAppleEventDescriptor::registerArchiveClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::ArchiveClassRegistry::registerClass(kClassName, "",
                                                  &QNCodedAppleEventDescriptor::decode);
  });
}

// Objects of other kinds pass through unchanged. The wrappers made here report a descriptorCount()
// of 1 whatever they hold, because the tree is counted in decode() alone.
platform::Value QNCodedAppleEventDescriptor::archivable(const platform::Value& value) {
  return platform::mapObjectsInValue(value, [](const std::shared_ptr<platform::Object>& object) {
    if (auto d = std::dynamic_pointer_cast<platform::AppleEventDescriptor>(object)) {
      return platform::Value(std::make_shared<QNCodedAppleEventDescriptor>(std::move(d)));
    }
    return platform::Value(object);
  });
}

platform::Value QNCodedAppleEventDescriptor::unarchived(const platform::Value& value) {
  return platform::mapObjectsInValue(value, [](const std::shared_ptr<platform::Object>& object) {
    if (auto coded = std::dynamic_pointer_cast<QNCodedAppleEventDescriptor>(object)) {
      return platform::Value(coded->descriptor());
    }
    return platform::Value(object);
  });
}
