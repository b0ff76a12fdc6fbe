// Key-value observing: observers registered with an object for a key path hear
// of each change, synchronously, on the thread that makes it.
//
// An object announces a change of one of its keys with willChangeValueForKey
// before and didChangeValueForKey after (or a KeyValueChangeScope around the
// change); key-value coding does this for properties set through it. A key
// path "a.b" observed on O is watched on O for "a" and on O.a for "b": a change
// of either reaches the observer, and when O.a is replaced the watch moves to
// the new object. So an object whose "values" proxy announces changes of
// arbitrary keys serves observers of "values.<key>".
//
// Observers and observed objects are not retained. An observer that has gone
// away is skipped; an observed object's registrations end when it goes away.
// Observers may add and remove registrations (their own too) from inside a
// callback. Removing a registration that does not exist answers false.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

using KeyValueObservingOptions = std::uint64_t;
inline constexpr KeyValueObservingOptions kKeyValueObservingOptionNew = 0x01;
inline constexpr KeyValueObservingOptions kKeyValueObservingOptionOld = 0x02;
// One notification at registration, with the current value when New is asked.
inline constexpr KeyValueObservingOptions kKeyValueObservingOptionInitial = 0x04;
// One notification before each change as well as after it.
inline constexpr KeyValueObservingOptions kKeyValueObservingOptionPrior = 0x08;

enum class KeyValueChangeKind : std::int64_t {
  Setting = 1,
  Insertion = 2,
  Removal = 3,
  Replacement = 4,
};

// Keys of the change dictionary.
inline constexpr std::string_view kKeyValueChangeKindKey = "kind";
inline constexpr std::string_view kKeyValueChangeNewKey = "new";
inline constexpr std::string_view kKeyValueChangeOldKey = "old";
inline constexpr std::string_view kKeyValueChangeNotificationIsPriorKey = "notificationIsPrior";

struct KeyValueChange {
  KeyValueChangeKind kind = KeyValueChangeKind::Setting;
  // Present when the observer asked for them; a nil value is present as nil.
  std::optional<Value> newValue;
  std::optional<Value> oldValue;
  bool notificationIsPrior = false;

  // The change dictionary: "kind", and "new", "old" (nil shown as the null
  // marker), "notificationIsPrior" when present.
  Value dictionary() const;
};

class KeyValueObserver {
 public:
  virtual ~KeyValueObserver() = default;
  // |object| is the object the observer registered with, |keyPath| the path it
  // registered for, |context| the context it gave.
  virtual void observeValueForKeyPath(const std::string& keyPath,
                                      const std::shared_ptr<Object>& object,
                                      const KeyValueChange& change, const void* context) = 0;
};

class KeyValueObserving {
 public:
  // Registers |observer| (held weakly, identified by address) for |keyPath| of
  // |object|. With the Initial option the observer hears once, at once (after
  // it is registered, before this returns). A registration can be made more
  // than once; each is removed on its own.
  static void addObserver(const std::shared_ptr<Object>& object,
                          const std::shared_ptr<KeyValueObserver>& observer, std::string keyPath,
                          KeyValueObservingOptions options, const void* context);

  // Removes the most recent registration of |observer| for |keyPath| with
  // |context|, or with any context in the second form. False when there is none.
  // Callable from the observer's destructor (the observer is found by address).
  static bool removeObserver(const Object& object, const KeyValueObserver* observer,
                             std::string_view keyPath, const void* context);
  static bool removeObserver(const Object& object, const KeyValueObserver* observer,
                             std::string_view keyPath);

  // Announces a change of |key| of |object|. Pairs nest; each did answers the
  // latest will of the same object and key on the same thread.
  static void willChangeValueForKey(const Object& object, std::string_view key);
  static void didChangeValueForKey(const Object& object, std::string_view key);

  // The number of registrations made with |object| (not counting the watches
  // that key paths of other objects' registrations keep on it).
  static std::size_t observationCount(const Object& object);
};

// Announces a change of one key for the length of a scope.
class KeyValueChangeScope {
 public:
  KeyValueChangeScope(const Object& object, std::string_view key);
  ~KeyValueChangeScope();
  KeyValueChangeScope(const KeyValueChangeScope&) = delete;
  KeyValueChangeScope& operator=(const KeyValueChangeScope&) = delete;

 private:
  const Object& object_;
  std::string key_;
};

}  // namespace platform
