// A device-registry handle in a reference-counted object, known by its
// registry entry identifier: wrappers of two handles of the same entry are
// equal and hash alike, so they serve as dictionary keys, and the identifier
// is what an archive keeps ("entryID").
//
// The wrapper holds one reference on its handle while it is set. A handle
// that is no registry entry (an iterator, a notification) has the identifier
// 0, which stands for "unknown": such wrappers are equal only when their
// handles reach the same object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/host/DeviceStatus.h"
#include "platform/storage/Coding.h"

namespace platform {
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace platform

class QN_KIT_EXPORT QNIOObject : public platform::Object, public platform::Coding {
 public:
  // A wrapper with its own reference on `handle` (0 is allowed: no handle).
  static std::shared_ptr<QNIOObject> withIOObject(platform::DeviceHandle handle);
  static std::shared_ptr<QNIOObject> initWithIOObject(platform::DeviceHandle handle);

  QNIOObject() = default;
  explicit QNIOObject(platform::DeviceHandle handle);
  ~QNIOObject() override;

  platform::DeviceHandle ioObject() const { return ioObject_; }
  platform::DeviceHandle IOObject() const { return ioObject_; }
  // Takes a reference on the new handle before dropping the one on the old
  // handle, so setting the same handle again is safe; 0 releases the handle.
  // The identifier stays as it is.
  void setIoObject(platform::DeviceHandle handle);

  std::uint64_t uniqueID() const { return uniqueID_; }
  void setUniqueID(std::uint64_t uniqueID) { uniqueID_ = uniqueID; }

  // Equal to a QNIOObject (or subclass) with the same non-zero identifier, or
  // whose handle reaches the same object.
  bool isEqual(const platform::Object& other) const;
  std::size_t hash() const { return static_cast<std::size_t>(uniqueID_); }

  // A plain QNIOObject (also for subclasses) with its own reference on the
  // same handle and the same identifier.
  std::shared_ptr<platform::Object> copy() const override;

  // Secure coding: one entry, "entryID".
  static bool supportsSecureCoding() { return true; }
  std::string archiveClassName() const override { return "QNIOObject"; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  // A wrapper of the live entry with the archived identifier; null (which
  // fails the decoding) when "entryID" is no number or no entry has it.
  static std::shared_ptr<QNIOObject> initWithCoder(platform::KeyedUnarchiver& coder);
  // Makes the class known to archives; every construction does it as well.
  static void registerArchiveClass();

  std::string description() const override;

 private:
  platform::DeviceHandle ioObject_ = platform::kDeviceHandleNone;
  std::uint64_t uniqueID_ = 0;
};

// For unordered containers keyed by wrappers.
struct QNIOObjectHash {
  std::size_t operator()(const std::shared_ptr<QNIOObject>& object) const {
    return object ? object->hash() : 0;
  }
};
struct QNIOObjectEqual {
  bool operator()(const std::shared_ptr<QNIOObject>& a,
                  const std::shared_ptr<QNIOObject>& b) const {
    return a && b ? a->isEqual(*b) : a == b;
  }
};
