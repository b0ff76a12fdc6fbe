/*
 * Keeps a process-wide table from object addresses to the watches on them, and turns will/did
 * announcements into observer callbacks. A registration is one shared Observation with a Watch on
 * each object reached along its key path, and its chain records where those watches sit. A will
 * collects old values in a per-thread frame; the matching did takes the frame back, moves watches
 * further down the path and delivers. One mutex guards the table and the chains, while key-value
 * coding and observer callbacks run outside it because they may call back into this code.
 */
#include "platform/core/KeyValueObserving.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/KeyValueCoding.h"
#include "platform/core/NoDestructor.h"

namespace platform {
namespace {

// One registration made with addObserver.
struct Observation {
  // Only compared, not dereferenced: the weak pointer below can no longer be locked once the
  // observer's destructor is running.
  const KeyValueObserver* observerId = nullptr;
  std::weak_ptr<KeyValueObserver> observer;
  std::weak_ptr<Object> root;
  std::string keyPath;
  std::vector<std::string> keys;  // keyPath split at "."
  KeyValueObservingOptions options = 0;
  const void* context = nullptr;
  // Cleared under the mutex but read without it, hence atomic. Copies of watches taken before a
  // removal still point here, and this flag keeps them silent.
  std::atomic<bool> active{true};
  // Under State::mutex: chain[i] is the object on which keys[i] is watched;
  // chain[0] is the root. Shorter than keys when the path meets nil.
  std::vector<const Object*> chain;
};

// A watch on one object: that object's key keys[depth] of the observation.
struct Watch {
  std::shared_ptr<Observation> observation;
  std::size_t depth = 0;
};

struct ObjectRecord {
  std::vector<Watch> watches;
};

struct State {
  std::mutex mutex;
  std::unordered_map<const Object*, ObjectRecord> records;
};

State& state() {
  static NoDestructor<State> instance;  // outlives every object
  return *instance;
}

// A change announced with willChange and waiting for its didChange.
struct Pending {
  std::shared_ptr<Observation> observation;
  std::size_t depth = 0;
  // Empty when the old value was not asked for or there was no will; a nil old value is a present,
  // empty Value.
  std::optional<Value> oldValue;
};
struct Frame {
  const Object* object = nullptr;
  // A copy, since the caller's view need not last until the did.
  std::string key;
  std::vector<Pending> pending;
};
// Being per thread, the frames need no lock, and a did on another thread does not find them.
thread_local std::vector<Frame> tFrames;

std::vector<std::string> splitKeyPath(std::string_view keyPath) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = keyPath.find('.', start);
    // At the last key dot is npos and the huge count is clamped by substr. "a.b" gives "a" from 0
    // and "b" from 2; "a..b" keeps the empty key in the middle.
    keys.emplace_back(keyPath.substr(start, dot - start));
    if (dot == std::string_view::npos) return keys;
    start = dot + 1;
  }
}

// Called when a watched object is destroyed: its record goes, and the
// registrations made with it end (their watches on other objects go too).
void forgetObject(Object* object);

// Under the mutex: the record of |object|, made (with its clean-up) on first use.
ObjectRecord& recordFor(State& s, const Object* object) {
  auto it = s.records.find(object);
  if (it != s.records.end()) return it->second;
  // Reached only when the object has no record. unwatchFrom leaves emptied records in place, so an
  // object that is watched again does not gather a second callback.
  const_cast<Object*>(object)->addDeallocCallback(forgetObject);
  return s.records[object];
}

// Under the mutex: drops the watches of |observation| at depths >= |from|.
void unwatchFrom(State& s, const std::shared_ptr<Observation>& observation, std::size_t from) {
  for (std::size_t depth = from; depth < observation->chain.size(); ++depth) {
    auto it = s.records.find(observation->chain[depth]);
    // A destroyed object in the middle of the path leaves its address in the chain but has no
    // record. The address is only looked up here, not followed.
    if (it == s.records.end()) continue;
    auto& watches = it->second.watches;
    watches.erase(std::remove_if(watches.begin(), watches.end(),
                                 [&](const Watch& w) {
                                   // Depth must match too, because one object can stand at two
                                   // places of a path, for instance when a key answers the object
                                   // itself.
                                   return w.observation == observation && w.depth == depth;
                                 }),
                  watches.end());
  }
  if (from < observation->chain.size()) observation->chain.resize(from);
}

void forgetObject(Object* object) {
  State& s = state();
  std::vector<std::shared_ptr<Observation>> ended;  // released after the lock
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.records.find(object);
  if (it == s.records.end()) return;
  for (const Watch& watch : it->second.watches) {
    // Depth 0 marks this object as the root. Watches at greater depths just vanish with the
    // record: their registrations stay active, and a later change announced nearer their root
    // rebuilds the chain.
    if (watch.depth == 0) ended.push_back(watch.observation);
  }
  s.records.erase(it);
  for (const auto& observation : ended) {
    observation->active = false;
    // Starts at 1 because the root's own record has just been erased.
    unwatchFrom(s, observation, 1);
  }
}

// The objects along the path from |start| (the object at |depth|): element i
// is the object at depth + i. Runs key-value coding, so outside the mutex.
std::vector<std::shared_ptr<Object>> objectsAlongPath(const Observation& observation,
                                                      const Object& start, std::size_t depth) {
  std::vector<std::shared_ptr<Object>> objects;
  const Object* current = &start;
  // The last key's value is not collected, only the object that holds it. For "a.b.c" from depth 0
  // this runs for i = 0 and 1, giving O.a (watched for "b") and O.a.b (watched for "c").
  for (std::size_t i = depth; i + 1 < observation.keys.size(); ++i) {
    Value next = valueForKey(*current, observation.keys[i]);
    // A nil, a non-object or a failed lookup ends the chain early; the watches above it remain and
    // notice when an object appears there.
    if (!next.isObject()) break;
    objects.push_back(next.asObject());
    current = objects.back().get();
  }
  return objects;
}

// Under the mutex: watches |objects| as the chain beyond |depth|.
void watchBeyond(State& s, const std::shared_ptr<Observation>& observation, std::size_t depth,
                 const std::vector<std::shared_ptr<Object>>& objects) {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The chain must hold exactly depth + 1 entries on entry, so that each push_back lands at
    // index at. With depth 0 and two objects, they go to 1 and 2 behind the root.
    const std::size_t at = depth + 1 + i;
    recordFor(s, objects[i].get()).watches.push_back(Watch{observation, at});
    observation->chain.push_back(objects[i].get());
  }
}

// The watches of |object| for |key| that are still in force.
std::vector<Watch> watchesFor(const Object& object, std::string_view key) {
  // Answers copies, so callers can run callbacks without the lock while those callbacks add or
  // remove watches.
  State& s = state();
  std::vector<Watch> found;
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.records.find(&object);
  if (it == s.records.end()) return found;
  for (const Watch& watch : it->second.watches) {
    if (watch.observation->active && watch.observation->keys[watch.depth] == key) {
      found.push_back(watch);
    }
  }
  return found;
}

// The caller passes locked pointers, which keep the observer and the root alive during the
// callback.
void deliver(const Observation& observation, const std::shared_ptr<KeyValueObserver>& observer,
             const std::shared_ptr<Object>& root, const KeyValueChange& change) {
  if (!observation.active) return;  // removed by an earlier callback of this change
  observer->observeValueForKeyPath(observation.keyPath, root, change, observation.context);
}

}  // namespace

Value KeyValueChange::dictionary() const {
  Value result =
      Value::dictionary({{Value(kKeyValueChangeKindKey), Value(static_cast<std::int64_t>(kind))}});
  auto present = [](const Value& v) { return v.isNone() ? Value::null() : v; };
  if (newValue) result.set(Value(kKeyValueChangeNewKey), present(*newValue));
  if (oldValue) result.set(Value(kKeyValueChangeOldKey), present(*oldValue));
  if (notificationIsPrior) result.set(Value(kKeyValueChangeNotificationIsPriorKey), Value(true));
  return result;
}

void KeyValueObserving::addObserver(const std::shared_ptr<Object>& object,
                                    const std::shared_ptr<KeyValueObserver>& observer,
                                    std::string keyPath, KeyValueObservingOptions options,
                                    const void* context) {
  if (!object || !observer || keyPath.empty()) return;
  auto observation = std::make_shared<Observation>();
  observation->observerId = observer.get();
  observation->observer = observer;
  observation->root = object;
  observation->keys = splitKeyPath(keyPath);
  observation->keyPath = std::move(keyPath);
  observation->options = options;
  observation->context = context;

  // Walked before the lock is taken, since getters run here. The vector also keeps the objects
  // alive until their watches are in place.
  const std::vector<std::shared_ptr<Object>> objects = objectsAlongPath(*observation, *object, 0);
  {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    recordFor(s, object.get()).watches.push_back(Watch{observation, 0});
    observation->chain.push_back(object.get());
    watchBeyond(s, observation, 0, objects);
  }

  // Without the New option the observer is still called, with neither value present.
  if (options & kKeyValueObservingOptionInitial) {
    KeyValueChange change;
    if (options & kKeyValueObservingOptionNew) {
      change.newValue = valueForKeyPath(*object, observation->keyPath);
    }
    deliver(*observation, observer, object, change);
  }
}

namespace {

// A null context pointer matches any context; a pointer to a null context matches only
// registrations made with a null one.
bool removeRegistration(const Object& object, const KeyValueObserver* observer,
                        std::string_view keyPath, const void* const* context) {
  State& s = state();
  std::shared_ptr<Observation> removed;  // released after the lock
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.records.find(&object);
  if (it == s.records.end()) return false;
  auto& watches = it->second.watches;
  // Watches are appended, so searching backwards finds the latest registration first.
  for (auto w = watches.rbegin(); w != watches.rend(); ++w) {
    const Observation& o = *w->observation;
    // Depth 0 leaves out watches that another object's key path keeps on this one.
    if (w->depth == 0 && o.observerId == observer && o.keyPath == keyPath &&
        (!context || o.context == *context)) {
      removed = w->observation;
      break;
    }
  }
  if (!removed) return false;
  // Silences copies already taken by a change in progress, which unwatchFrom cannot reach.
  removed->active = false;
  unwatchFrom(s, removed, 0);
  return true;
}

}  // namespace

bool KeyValueObserving::removeObserver(const Object& object, const KeyValueObserver* observer,
                                       std::string_view keyPath, const void* context) {
  return removeRegistration(object, observer, keyPath, &context);
}

bool KeyValueObserving::removeObserver(const Object& object, const KeyValueObserver* observer,
                                       std::string_view keyPath) {
  return removeRegistration(object, observer, keyPath, nullptr);
}

void KeyValueObserving::willChangeValueForKey(const Object& object, std::string_view key) {
  struct PriorNotice {
    std::shared_ptr<Observation> observation;
    std::shared_ptr<KeyValueObserver> observer;
    std::shared_ptr<Object> root;
    std::optional<Value> oldValue;
  };
  Frame frame{&object, std::string(key), {}};
  std::vector<PriorNotice> priors;
  // Every old value is read before any prior callback runs, so none can alter them.
  for (Watch& watch : watchesFor(object, key)) {
    Pending pending{std::move(watch.observation), watch.depth, std::nullopt};
    const Observation& o = *pending.observation;
    std::shared_ptr<Object> root = o.root.lock();
    if (root && (o.options & kKeyValueObservingOptionOld)) {
      // Reads the whole path from the root, not just the changed key: when O.a is about to be
      // replaced, an observer of "a.b" gets the old O.a.b.
      pending.oldValue = valueForKeyPath(*root, o.keyPath);
    }
    if (root && (o.options & kKeyValueObservingOptionPrior)) {
      if (std::shared_ptr<KeyValueObserver> observer = o.observer.lock()) {
        priors.push_back(
            PriorNotice{pending.observation, std::move(observer), root, pending.oldValue});
      }
    }
    frame.pending.push_back(std::move(pending));
  }
  // Pushed even when nothing is watched, so the did finds its will, and before the prior
  // callbacks, so changes they make stack above it. An observer added between will and did is not
  // in the frame and does not hear of this change.
  tFrames.push_back(std::move(frame));

  for (const PriorNotice& prior : priors) {
    KeyValueChange change;
    change.oldValue = prior.oldValue;
    change.notificationIsPrior = true;
    deliver(*prior.observation, prior.observer, prior.root, change);
  }
}

void KeyValueObserving::didChangeValueForKey(const Object& object, std::string_view key) {
  std::vector<Pending> pending;
  bool announced = false;
  // The match need not be the newest frame, so pairs may overlap: will a, will b, did a, did b
  // works.
  for (auto frame = tFrames.rbegin(); frame != tFrames.rend(); ++frame) {
    if (frame->object == &object && frame->key == key) {
      pending = std::move(frame->pending);
      // A reverse iterator's base is one element further on, so the next one's base is the frame
      // itself: for frames A, B, C with the match at B, frame.base() would be C.
      tFrames.erase(std::next(frame).base());
      announced = true;
      break;
    }
  }
  if (!announced) {
    // A did without its will: the observers hear of it without an old value.
    for (Watch& watch : watchesFor(object, key)) {
      pending.push_back(Pending{std::move(watch.observation), watch.depth, std::nullopt});
    }
  }

  for (Pending& p : pending) {
    const std::shared_ptr<Observation>& observation = p.observation;
    // A callback earlier in this loop may have removed the registration.
    if (!observation->active) continue;
    std::shared_ptr<KeyValueObserver> observer = observation->observer.lock();
    std::shared_ptr<Object> root = observation->root.lock();
    if (!observer || !root) continue;

    // Only a key before the last leads to watched objects. With "a.b", a change at depth 0 passes
    // (1 < 2) and one at depth 1 does not (2 < 2).
    if (p.depth + 1 < observation->keys.size()) {
      // The object further down the path may have been replaced: move the watches.
      const std::vector<std::shared_ptr<Object>> objects =
          objectsAlongPath(*observation, object, p.depth);
      // The objects vector was made before the lock and so is released after it. Dropping a last
      // reference under the lock would run forgetObject, which takes the same mutex.
      State& s = state();
      std::lock_guard<std::mutex> lock(s.mutex);
      // Checked again because the walk ran unlocked: meanwhile the registration may have ended, or
      // this object may have left the path.
      if (observation->active && p.depth < observation->chain.size() &&
          observation->chain[p.depth] == &object) {
        unwatchFrom(s, observation, p.depth + 1);
        watchBeyond(s, observation, p.depth, objects);
      }
    }

    KeyValueChange change;
    if (observation->options & kKeyValueObservingOptionNew) {
      // Read anew for each observation, so a change made by an earlier callback shows in it.
      change.newValue = valueForKeyPath(*root, observation->keyPath);
    }
    if ((observation->options & kKeyValueObservingOptionOld) && p.oldValue) {
      change.oldValue = p.oldValue;
    }
    deliver(*observation, observer, root, change);
  }
}

std::size_t KeyValueObserving::observationCount(const Object& object) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.records.find(&object);
  if (it == s.records.end()) return 0;
  // Registrations made twice count twice, as each has its own watch at depth 0.
  return static_cast<std::size_t>(std::count_if(it->second.watches.begin(),
                                                it->second.watches.end(),
                                                [](const Watch& w) { return w.depth == 0; }));
}

// The object is held by reference and must outlive the scope; the key is copied.
KeyValueChangeScope::KeyValueChangeScope(const Object& object, std::string_view key)
    : object_(object), key_(key) {
  KeyValueObserving::willChangeValueForKey(object_, key_);
}

KeyValueChangeScope::~KeyValueChangeScope() {
  // Runs on every way out of the scope, a throwing setter included. Destructors are noexcept by
  // default, so observers called from here must not throw.
  KeyValueObserving::didChangeValueForKey(object_, key_);
}

}  // namespace platform
