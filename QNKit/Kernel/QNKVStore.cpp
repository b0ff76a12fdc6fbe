/*
 * Reads and changes a tree of nested dictionaries under one recursive lock. Reads walk down with
 * nodeAt, which creates nothing; changes go through changeNodeAt, which takes each child out as a
 * value, changes it and writes it back into its parent on the way up. Operations on a single value
 * stop the walk one key short and apply the last key to the container found there. Because the
 * lock is recursive, code that already holds it can call the store again on the same thread.
 */
#include "QNKit/Kernel/QNKVStore.h"

#include <utility>
#include <vector>

#include "platform/runtime/DispatchQueue.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/storage/StorageErrors.h"

namespace {

using platform::Value;

constexpr long kDefaultQualityOfService = 0x15;
constexpr const char* kRootStoreKey = "rootStore";

// The dictionary reached from `node` by keys[0, target), or nil.
Value nodeAt(const Value& root, const platform::Array& keys, std::size_t target) {
  // Each step must land on a dictionary, so a leaf in the middle of the path gives nil. With a
  // target of 0 the loop does not run and the root itself is answered.
  Value node = root;
  for (std::size_t i = 0; i < target; ++i) {
    Value next = node[keys[i]];
    if (!next.isDictionary()) return Value();
    node = std::move(next);
  }
  return node;
}

// Runs `change` on the dictionary reached by keys[i, target), creating missing
// dictionaries when `create`; false when the walk ends early. Changed
// children are stored back into their parents.
template <typename Change>
bool changeNodeAt(Value& node, const platform::Array& keys, std::size_t i, std::size_t target,
                  bool create, Change&& change) {
  // For the keys a, b, c, setObject passes target 2: the walk goes through a and b, and the change
  // runs on b's dictionary, which then receives c.
  if (i == target) {
    change(node);
    return true;
  }
  Value child = node[keys[i]];
  if (child.isNone()) {
    if (!create) return false;
    child = Value(platform::Dictionary{});
  } else if (!child.isDictionary()) {
    return false;
  }
  bool reached = changeNodeAt(child, keys, i + 1, target, create, std::forward<Change>(change));
  // The child is a value taken out of the parent, so a change below would be lost without this.
  // When the walk ends early nothing has been changed: a newly made dictionary is empty, so only
  // an older value can block the way.
  if (reached || create) node.set(keys[i], std::move(child));
  return reached;
}

// Goes down one level per call through dictionary children only; a branch that ends above the
// target level loses nothing. With a target of 1, the key is removed from each dictionary directly
// inside the starting node, but not from that node.
void removeAtDepth(Value& node, const Value& key, std::uint64_t depth, std::uint64_t target) {
  if (depth == target) {
    node.remove(key);
    return;
  }
  // The keys are collected first because the second loop writes to the dictionary that this one
  // iterates over.
  std::vector<Value> childKeys;
  for (const auto& [k, v] : node.asDictionary()) {
    if (v.isDictionary()) childKeys.push_back(k);
  }
  for (const Value& k : childKeys) {
    Value child = node[k];
    removeAtDepth(child, key, depth + 1, target);
    node.set(k, std::move(child));
  }
}

}  // namespace

std::shared_ptr<QNKVStore> QNKVStore::init() {
  registerArchiveClass();
  return std::make_shared<QNKVStore>();
}

Value QNKVStore::objectAtPath(const QNKVPath& path) const {
  std::lock_guard<std::recursive_mutex> lock(storeLock_);
  const platform::Array& keys = path.pathKeys();
  // An empty path has no last key, and the unsigned size minus one below would wrap around.
  if (keys.empty()) return Value();
  Value container = nodeAt(rootStore_, keys, keys.size() - 1);
  return container.isDictionary() ? container[keys.back()] : Value();
}

Value QNKVStore::objectAtPath(const QNKVPath& path, const std::function<Value()>& create) {
  if (!create) return objectAtPath(path);
  std::lock_guard<std::recursive_mutex> lock(storeLock_);
  const platform::Array& keys = path.pathKeys();
  if (keys.empty()) return Value();
  Value answer;
  changeNodeAt(rootStore_, keys, 0, keys.size() - 1, true, [&](Value& container) {
    answer = container[keys.back()];
    if (!answer.isNone()) return;
    // Runs only when the value is missing. A nil answer stores nothing, but the containers made
    // along the path stay in the tree.
    answer = create();
    if (!answer.isNone()) container.set(keys.back(), answer);
  });
  return answer;
}

Value QNKVStore::keysAtPath(const QNKVPath& path) const {
  std::lock_guard<std::recursive_mutex> lock(storeLock_);
  Value node = nodeAt(rootStore_, path.pathKeys(), path.pathKeys().size());
  if (!node.isDictionary()) return Value();
  platform::Array keys;
  for (const auto& [k, v] : node.asDictionary()) keys.push_back(k);
  return Value(std::move(keys));
}

void QNKVStore::setObject(const Value& object, const QNKVPath& path) {
  std::lock_guard<std::recursive_mutex> lock(storeLock_);
  const platform::Array& keys = path.pathKeys();
  if (keys.empty()) return;
  changeNodeAt(rootStore_, keys, 0, keys.size() - 1, true,
               [&](Value& container) { container.set(keys.back(), object); });
}

// Storing nil removes the key. As this takes the route of setObject, missing containers on the way
// are created here too.
void QNKVStore::removeObjectAtPath(const QNKVPath& path) { setObject(Value(), path); }

void QNKVStore::removeObjectsAtPath(const QNKVPath& path, const Value& key, std::uint64_t depth) {
  std::lock_guard<std::recursive_mutex> lock(storeLock_);
  const platform::Array& keys = path.pathKeys();
  // The whole path names the starting node here, so an empty path is valid and starts at the root.
  changeNodeAt(rootStore_, keys, 0, keys.size(), false,
               [&](Value& node) { removeAtDepth(node, key, 0, depth); });
}

Value QNKVStore::dictionaryAtPath(const QNKVPath& path, bool create, bool) {
  std::lock_guard<std::recursive_mutex> lock(storeLock_);
  const platform::Array& keys = path.pathKeys();
  if (!create) return nodeAt(rootStore_, keys, keys.size());
  Value answer;
  // Nothing is changed in the node; the walk is used for its side effect of creating what is
  // missing. The answer stays nil when a value that is no dictionary blocks the path.
  changeNodeAt(rootStore_, keys, 0, keys.size(), true, [&](Value& node) { answer = node; });
  return answer;
}

void QNKVStore::lockStore() { storeLock_.lock(); }

bool QNKVStore::tryLockStore() { return storeLock_.try_lock(); }

void QNKVStore::unlockStore() { storeLock_.unlock(); }

void QNKVStore::executeAtomic(std::function<void()> work, std::function<void()> completion) {
  if (!completion) {
    std::lock_guard<std::recursive_mutex> lock(storeLock_);
    if (work) work();
    return;
  }
  // The captured pointer keeps the store alive until the queued block has finished. This form
  // needs a store held by a shared pointer, as init() gives; shared_from_this() throws otherwise.
  auto self = std::static_pointer_cast<QNKVStore>(shared_from_this());
  platform::DispatchQueue::global(kDefaultQualityOfService)
      ->async([self, work = std::move(work), completion = std::move(completion)] {
        {
          // The inner scope ends the lock before the completion runs, so other threads can use the
          // store meanwhile.
          std::lock_guard<std::recursive_mutex> lock(self->storeLock_);
          if (work) work();
        }
        completion();
      });
}

void QNKVStore::encodeWithCoder(platform::KeyedArchiver& coder) const {
  std::lock_guard<std::recursive_mutex> lock(storeLock_);
  coder.encodeObject(rootStore_, kRootStoreKey);
}

std::shared_ptr<QNKVStore> QNKVStore::initWithCoder(platform::KeyedUnarchiver& coder) {
  Value root = coder.decodeObjectOfClass(kRootStoreKey, "NSMutableDictionary");
  if (!root.isDictionary()) {
    // An error the decoder has already recorded is kept, since it tells more than the general one
    // made here.
    if (!coder.error()) {
      platform::Error error;
      platform::setStorageError(&error, platform::kCoderValueNotFoundError,
                                "QNKVStore: the archive holds no root dictionary");
      coder.failWithError(std::move(error));
    }
    return nullptr;
  }
  auto store = std::make_shared<QNKVStore>();
  store->rootStore_ = std::move(root);
  return store;
}

void QNKVStore::registerArchiveClass() {
  static std::once_flag once;
  // Registers once per process, however many stores are made; the callback leads from the archived
  // class name to initWithCoder.
  std::call_once(once, [] {
    platform::ArchiveClassRegistry::registerClass(
        "QNKVStore", "", [](platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Object> {
          return initWithCoder(coder);
        });
  });
}
