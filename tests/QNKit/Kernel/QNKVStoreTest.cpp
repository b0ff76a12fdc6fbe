/*
 * Checks a store of nested dictionaries addressed by key paths: which containers a write or a read
 * creates, what removal leaves behind, how the store is archived, and how atomic work uses its
 * lock. A path is built first and then resolved key by key from the root, with the empty path
 * standing for the root itself. Most tests write through one path and look at the result through
 * others, telling a missing container (none) from an empty one (an empty array). The test of
 * atomic work holds the store's lock itself to fix the order of events between threads.
 */
#include "QNKit/Kernel/QNKVStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/runtime/DispatchSemaphore.h"
#include "platform/runtime/Thread.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/storage/StorageErrors.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/TestTimeLimit.h"

namespace {

using platform::Value;

// Goes through the array form because that one accepts no keys at all and yields the path of the
// root, while pathWithKeys gives null for an empty list. Callers dereference the result at once,
// so they must stay below the limit of 64 keys.
std::shared_ptr<QNKVPath> path(std::initializer_list<Value> keys) {
  return QNKVPath::pathWithKeysInArray(Value(platform::Array(keys)));
}

TEST(QNKVPath, KeysAndLimits) {
  // The first none value ends the key list: "a" and 2 are kept, and what follows is dropped.
  auto p = QNKVPath::pathWithKeys({Value("a"), Value(2), Value(), Value("ignored")});
  ASSERT_TRUE(p);
  EXPECT_EQ(Value(p->pathKeys()), Value::array({Value("a"), Value(2)}));
  EXPECT_EQ(p->lastComponent(), Value(2));
  // A none value in first place leaves no keys, which counts the same as an empty list.
  EXPECT_FALSE(QNKVPath::pathWithKeys({Value(), Value("a")}));
  EXPECT_FALSE(QNKVPath::pathWithKeys({}));
  EXPECT_TRUE(QNKVPath::pathWithKeysInArray(Value())->lastComponent().isNone());
  EXPECT_NE(p->description().find("<QNKVPath:0x"), std::string::npos);
  EXPECT_NE(p->description().find("> [keys=("), std::string::npos);

  platform::testing::LogCapture log;
  // 63 keys make a path, 64 do not.
  std::vector<Value> keys;
  // Fills the path with the keys 1 to 63. The one pushed afterwards is the 64th and tips it over
  // the limit, with a null result and a single log line.
  for (int i = 1; i <= 63; ++i) keys.push_back(Value(i));
  auto p63 = QNKVPath::initWithKeys(std::span<const Value>(keys));
  ASSERT_TRUE(p63);
  EXPECT_EQ(p63->pathKeys().size(), 63u);
  EXPECT_TRUE(log.lines().empty());
  keys.push_back(Value(64));
  EXPECT_FALSE(QNKVPath::initWithKeys(std::span<const Value>(keys)));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"QNKVPath exceeds maximum depth"});
}

TEST(QNKVStore, NestedWritesCreateContainers) {
  auto store = QNKVStore::init();
  // Neither "a" nor "b" exists yet. Both are created as containers on the way to "c".
  store->setObject(Value("leaf"), *path({Value("a"), Value("b"), Value("c")}));
  EXPECT_EQ(store->objectAtPath(*path({Value("a"), Value("b"), Value("c")})), Value("leaf"));
  EXPECT_EQ(store->keysAtPath(*path({Value("a"), Value("b")})), Value::array({Value("c")}));
  // A leaf has no keys to list, so the answer is none and not an empty array.
  EXPECT_TRUE(store->keysAtPath(*path({Value("a"), Value("b"), Value("c")})).isNone());
  // A value on the way is never replaced.
  store->setObject(Value("x"), *path({Value("a"), Value("b"), Value("c"), Value("d")}));
  EXPECT_EQ(store->objectAtPath(*path({Value("a"), Value("b"), Value("c")})), Value("leaf"));

  store->setObject(Value(1), *path({Value("top")}));
  EXPECT_EQ(store->keysAtPath(*path({})), Value::array({Value("a"), Value("top")}));
  store->setObject(Value(1), *path({}));  // the empty path stores nothing
  EXPECT_EQ(store->keysAtPath(*path({})).count(), 2u);

  store->removeObjectAtPath(*path({Value("a"), Value("b"), Value("c")}));
  EXPECT_TRUE(store->objectAtPath(*path({Value("a"), Value("b"), Value("c")})).isNone());
  // Removing the last key does not prune the containers above it: "b" is still there and lists no
  // keys.
  EXPECT_EQ(store->keysAtPath(*path({Value("a"), Value("b")})), Value(platform::Array{}));
}

TEST(QNKVStore, ReadingCreatesOnlyWithACallback) {
  auto store = QNKVStore::init();
  EXPECT_TRUE(store->objectAtPath(*path({Value("x"), Value("y")})).isNone());
  // The failed read of x, y must not have left an empty "x" behind.
  EXPECT_TRUE(store->keysAtPath(*path({Value("x")})).isNone());
  int calls = 0;
  auto make = [&] {
    ++calls;
    return Value("made");
  };
  // The first read makes "x", calls the callback and stores its answer. The second finds the
  // stored value, so the counter stays at 1.
  EXPECT_EQ(store->objectAtPath(*path({Value("x"), Value("y")}), make), Value("made"));
  EXPECT_EQ(store->objectAtPath(*path({Value("x"), Value("y")}), make), Value("made"));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(store->keysAtPath(*path({Value("x")})), Value::array({Value("y")}));
  // A nil answer stores nothing but keeps the containers.
  EXPECT_TRUE(
      store->objectAtPath(*path({Value("p"), Value("q")}), [] { return Value(); }).isNone());
  EXPECT_EQ(store->keysAtPath(*path({Value("p")})), Value(platform::Array{}));
}

TEST(QNKVStore, RemoveObjectsAtDepth) {
  auto store = QNKVStore::init();
  // Puts the key "k" at three depths: in each child, in "deeper" below it and, after the loop, in
  // the root. Only one of these levels may be affected by the removal.
  for (const char* child : {"one", "two"}) {
    store->setObject(Value(1), *path({Value(child), Value("k")}));
    store->setObject(Value(2), *path({Value(child), Value("keep")}));
    store->setObject(Value(3), *path({Value(child), Value("deeper"), Value("k")}));
  }
  store->setObject(Value(0), *path({Value("k")}));
  // Depth 1 counts from the given path, so "k" goes from the root's children "one" and "two". The
  // root's own "k" is at depth 0 and the one in "deeper" at depth 2, and both stay.
  store->removeObjectsAtPath(*path({}), Value("k"), 1);
  EXPECT_EQ(store->objectAtPath(*path({Value("k")})), Value(0));
  for (const char* child : {"one", "two"}) {
    EXPECT_TRUE(store->objectAtPath(*path({Value(child), Value("k")})).isNone());
    EXPECT_EQ(store->objectAtPath(*path({Value(child), Value("keep")})), Value(2));
    EXPECT_EQ(store->objectAtPath(*path({Value(child), Value("deeper"), Value("k")})), Value(3));
  }
  // Depth 0 means the container at the path itself.
  store->removeObjectsAtPath(*path({Value("one")}), Value("keep"), 0);
  EXPECT_TRUE(store->objectAtPath(*path({Value("one"), Value("keep")})).isNone());
  store->removeObjectsAtPath(*path({Value("missing")}), Value("k"), 0);
  // A removal below a missing path does nothing and creates no container for it.
  EXPECT_TRUE(store->keysAtPath(*path({Value("missing")})).isNone());
}

TEST(QNKVStore, DictionaryAtPath) {
  auto store = QNKVStore::init();
  // With the second argument false a missing path gives none. With true, as in the next call, the
  // containers are created and the new empty dictionary is returned.
  EXPECT_TRUE(store->dictionaryAtPath(*path({Value("a"), Value("b")}), false, false).isNone());
  EXPECT_EQ(store->dictionaryAtPath(*path({Value("a"), Value("b")}), true, false),
            Value(platform::Dictionary{}));
  store->setObject(Value(5), *path({Value("a"), Value("b"), Value("n")}));
  EXPECT_EQ(store->dictionaryAtPath(*path({Value("a"), Value("b")}), false, true),
            Value::dictionary({{Value("n"), Value(5)}}));
  EXPECT_EQ(store->dictionaryAtPath(*path({}), false, false).count(), 1u);
}

TEST(QNKVStore, SecureArchiveRoundTrip) {
  auto store = QNKVStore::init();
  store->setObject(Value("Display"), *path({Value("screens"), Value("main"), Value("name")}));
  store->setObject(Value::array({Value(1440), Value(900)}),
                   *path({Value("screens"), Value("main"), Value("size")}));
  store->setObject(Value(true), *path({Value("flag")}));
  // The integer key 7 sits beside string keys, so the archive has to keep the type of keys as well
  // as that of values.
  store->setObject(Value(platform::Date{5.5}), *path({Value(7), Value("when")}));

  platform::Error error;
  auto data = platform::KeyedArchiver::archivedData(Value(store), &error);
  ASSERT_TRUE(data) << error.description();
  auto back = platform::KeyedUnarchiver::unarchivedObject(*data, {"QNKVStore"}, &error);
  ASSERT_TRUE(back) << error.description();
  auto copy = back->asObject<QNKVStore>();
  ASSERT_TRUE(copy);
  for (const auto& p : {path({Value("screens"), Value("main"), Value("name")}),
                        path({Value("screens"), Value("main"), Value("size")}),
                        path({Value("flag")}), path({Value(7), Value("when")})}) {
    EXPECT_EQ(copy->objectAtPath(*p), store->objectAtPath(*p));
  }
  // Checked apart from equality, so that a flag coming back as a plain number would be noticed.
  EXPECT_TRUE(copy->objectAtPath(*path({Value("flag")})).isBool());

  // Not allowed: refused.
  EXPECT_FALSE(platform::KeyedUnarchiver::unarchivedObject(*data, {"NSDictionary"}, &error));
  EXPECT_EQ(error.code(), platform::kCoderReadCorruptError);
}

TEST(QNKVStore, ArchiveWithoutRootDictionaryFails) {
  // The forged record is decoded under the name QNKVStore, so that name must be registered first.
  // This test creates no store.
  QNKVStore::registerArchiveClass();
  // A store-shaped record whose "rootStore" is a string.
  class Forged : public platform::Object, public platform::Coding {
    std::string archiveClassName() const override { return "QNKVStore"; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override {
      coder.encodeObject(Value("not a dictionary"), "rootStore");
    }
  };
  auto data = platform::KeyedArchiver::archivedData(Value(std::make_shared<Forged>()), nullptr);
  ASSERT_TRUE(data);
  platform::Error error;
  EXPECT_FALSE(platform::KeyedUnarchiver::unarchivedObject(*data, {"QNKVStore"}, &error));
}

TEST(QNKVStore, ExecuteAtomic) {
  auto store = QNKVStore::init();
  bool ranNow = false;
  // Without a completion the work runs before the call returns, so a plain bool is enough to see
  // it.
  store->executeAtomic([&] { ranNow = true; }, nullptr);
  EXPECT_TRUE(ranNow);

  // With a completion: returns before the work runs; the completion runs
  // after it, on another thread, with the lock released.
  store->lockStore();
  std::atomic<int> order{0};
  // These are written on another thread and read only after the semaphore was signalled, which
  // orders the accesses. A value of -1 would mean that the step never ran.
  int workAt = -1, completionAt = -1;
  bool completionOnMain = true;
  bool lockFreeInCompletion = false;
  platform::DispatchSemaphore done(0);
  store->executeAtomic([&] { workAt = order++; },
                       [&] {
                         completionAt = order++;
                         completionOnMain = platform::Thread::isMainThread();
                         lockFreeInCompletion = store->tryLockStore();
                         // A lock taken by the trial has to be given back, or the store would stay
                         // locked.
                         if (lockFreeInCompletion) store->unlockStore();
                         done.signal();
                       });
  EXPECT_EQ(order.load(), 0);  // the work waits for the lock this thread holds
  // Must come before the wait: the work needs this lock, and the completion that signals needs the
  // work.
  store->unlockStore();
  ASSERT_TRUE(done.waitFor(platform::testing::outcomeWaitLimit()));
  EXPECT_EQ(workAt, 0);
  EXPECT_EQ(completionAt, 1);
  EXPECT_FALSE(completionOnMain);
  EXPECT_TRUE(lockFreeInCompletion);

  // No work: the completion still runs.
  platform::DispatchSemaphore second(0);
  store->executeAtomic(nullptr, [&] { second.signal(); });
  EXPECT_TRUE(second.waitFor(platform::testing::outcomeWaitLimit()));
}

}  // namespace
