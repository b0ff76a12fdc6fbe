// A thread-safe tree of nested dictionaries addressed by QNKVPaths. Inner
// nodes are dictionaries, created on demand when a value is written (or when
// a missing value is created on read); leaves are any values. One recursive
// lock guards the whole tree; callers combine operations under lockStore()
// or executeAtomic().
//
// The tree is made of values, so what the store answers is a snapshot, never
// a live node: changes go through setObject() and the other operations.
// Every dictionary in the tree is a node.
//
// Archived with secure coding as one entry "rootStore" (the root dictionary).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "QNKit/Kernel/QNKVPath.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/storage/Coding.h"

namespace platform {
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace platform

class QN_KIT_EXPORT QNKVStore : public platform::Object, public platform::Coding {
 public:
  static std::shared_ptr<QNKVStore> init();

  // The value the path addresses, or nil; creates nothing.
  platform::Value objectAtPath(const QNKVPath& path) const;
  // With a creation callback: missing containers are created along the path
  // and, when the value is missing, the callback's answer (called under the
  // lock) is stored and answered unless it is nil.
  platform::Value objectAtPath(const QNKVPath& path,
                               const std::function<platform::Value()>& create);
  // The keys of the dictionary the whole path names; nil when there is none.
  platform::Value keysAtPath(const QNKVPath& path) const;
  // Creates missing containers and stores the value under the last key (nil
  // removes the key). The empty path stores nothing; a value on the way that
  // is no dictionary is never replaced (nothing is stored).
  void setObject(const platform::Value& object, const QNKVPath& path);
  void removeObjectAtPath(const QNKVPath& path);
  // In the dictionary the path names (nothing is created), removes `key` from
  // every dictionary exactly `depth` levels below it (0: the node itself).
  void removeObjectsAtPath(const QNKVPath& path, const platform::Value& key, std::uint64_t depth);
  // The dictionary the path names (created with its missing parents when
  // `create`), or nil. Always a snapshot; `copy` is kept for callers that ask.
  platform::Value dictionaryAtPath(const QNKVPath& path, bool create, bool copy);

  void lockStore();
  bool tryLockStore();
  void unlockStore();

  // With a completion: `work` runs under the lock on the default global queue
  // (0x15) and `completion` after the lock is released; returns at once.
  // Without: `work` runs now, under the lock. An empty `work` is skipped.
  void executeAtomic(std::function<void()> work, std::function<void()> completion);

  // Secure coding.
  static bool supportsSecureCoding() { return true; }
  std::string archiveClassName() const override { return "QNKVStore"; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  // Null (and a decoding failure) unless "rootStore" is a dictionary.
  static std::shared_ptr<QNKVStore> initWithCoder(platform::KeyedUnarchiver& coder);
  // Makes the class known to archives; init() does it as well.
  static void registerArchiveClass();

  std::string className() const override { return "QNKVStore"; }

  QNKVStore() = default;

 private:
  mutable std::recursive_mutex storeLock_;
  platform::Value rootStore_{platform::Dictionary{}};
};
