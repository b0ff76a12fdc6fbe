/*
 * Answers a key from four layers in turn: arguments, the application's own domain, the global
 * domain, then registered defaults. The two outer layers live in memory in each object's state,
 * and the two domains are read from and written to PreferenceDomains. A domain write is not
 * announced by the setter: it comes back through the listener made in subscribe(), while changes
 * to the in-memory layers call announce() themselves. Either way a will-change call must come
 * before the change and a did-change call with the same keys after it, so that old and new values
 * can be compared.
 */
#include "platform/storage/UserDefaults.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/LockedState.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/PropertyList.h"

namespace platform {
namespace {

// A program without a bundle identifier keeps its defaults under its own name,
// as the platform does for a bare tool.
std::string programDomainName() {
  // Leading dots go and at most 200 bytes stay, so ".tool" gives "tool", and a name of dots alone
  // falls back to "program".
  std::string_view name = program_invocation_short_name;
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  name = name.substr(0, 200);
  return name.empty() ? "program" : std::string(name);
}

// The process-wide object and the identifier that overrides the bundle's, both under one lock.
struct Shared {
  std::shared_ptr<UserDefaults> standard;
  std::string identifierOverride;
};

// Held in a NoDestructor, so code that runs during process exit can still use it.
LockedState<Shared>& shared() {
  static NoDestructor<LockedState<Shared>> s;
  return *s;
}

}  // namespace

// The mutex guards the in-memory layers, the callbacks and the pending old values. It is not
// recursive, so no code may hold it while calling objectForKey() or announce(), which lock it
// themselves.
struct UserDefaults::State {
  mutable std::mutex mutex;
  Value arguments{Dictionary{}};
  Value registration{Dictionary{}};
  std::map<ObserverToken, std::pair<std::string, Observer>> observers;
  std::map<ObserverToken, ChangeListener> listeners;
  ObserverToken nextToken = 1;
  std::map<std::string, std::vector<Value>> pendingOld;  // per key, values before the change
  PreferenceDomains::ListenerToken domainsToken = 0;
};

// Keys the class does not define go to the defaults, so key-value coding by name reads and writes
// preferences.
const std::shared_ptr<Class>& UserDefaults::runtimeClass() {
  static const std::shared_ptr<Class> cls =
      ClassBuilder<UserDefaults>("UserDefaults", Class::root())
          .undefinedKeys(
              [](const Object& o, std::string_view key) -> std::optional<Value> {
                return static_cast<const UserDefaults&>(o).objectForKey(key);
              },
              [](Object& o, std::string_view key, const Value& value) {
                static_cast<UserDefaults&>(o).setObject(value, key);
                return true;
              })
          .commit();
  return cls;
}

UserDefaults::UserDefaults(std::string applicationIdentifier)
    : applicationIdentifier_(std::move(applicationIdentifier)), state_(std::make_unique<State>()) {}

// The token stays 0 when subscribe() never ran, and then there is no listener to remove.
UserDefaults::~UserDefaults() {
  if (state_->domainsToken) PreferenceDomains::removeListener(state_->domainsToken);
}

// The global domain is refused as an identifier because it is already searched as a layer of its
// own. Callers must expect a null result.
std::shared_ptr<UserDefaults> UserDefaults::create(std::string applicationIdentifier) {
  if (!PreferenceDomains::isValidDomainName(applicationIdentifier) ||
      applicationIdentifier == kGlobalDomain) {
    platform::log("UserDefaults: refused the application identifier \"" + applicationIdentifier +
                  "\"");
    return nullptr;
  }
  runtimeClass();
  std::shared_ptr<UserDefaults> defaults(new UserDefaults(std::move(applicationIdentifier)));
  // Has to wait until a shared_ptr owns the object, since shared_from_this() fails inside the
  // constructor.
  defaults->subscribe();
  return defaults;
}

// The listener holds only a weak pointer; a strong one would keep the object alive and its
// destructor, which removes the listener, would never run.
void UserDefaults::subscribe() {
  std::weak_ptr<UserDefaults> weak = std::static_pointer_cast<UserDefaults>(shared_from_this());
  state_->domainsToken = PreferenceDomains::addListener(
      [weak](const std::string& domain, PreferencesHost host, const std::vector<std::string>& keys,
             PreferenceDomains::Phase phase) {
        auto self = weak.lock();
        if (!self || host != PreferencesHost::Any || !self->searches(domain)) return;
        self->announce(keys, phase == PreferenceDomains::Phase::WillChange
                                 ? ChangePhase::WillChange
                                 : ChangePhase::DidChange);
      });
}

bool UserDefaults::searches(const std::string& domain) const {
  return domain == applicationIdentifier_ || domain == kGlobalDomain;
}

// Two threads may both make an object here, but the first one stored wins and both get that one.
// The spare is released after the lock, because it is declared before it.
std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
  {
    auto [s, lock] = shared().lock();
    if (s.standard) return s.standard;
  }
  // Made outside the lock: the identifier may come from the main bundle.
  auto made = create(standardApplicationIdentifier());
  // Reached when the override or bundle identifier was refused.
  if (!made) made = create(programDomainName());
  auto [s, lock] = shared().lock();
  if (!s.standard) s.standard = std::move(made);
  return s.standard;
}

void UserDefaults::resetForTesting() {
  // Declared before the lock so that it is destroyed after it: the last reference may run the
  // destructor, which should not happen under the shared lock.
  std::shared_ptr<UserDefaults> old;
  auto [s, lock] = shared().lock();
  old = std::move(s.standard);
  s.identifierOverride.clear();
}

std::string UserDefaults::standardApplicationIdentifier() {
  {
    auto [s, lock] = shared().lock();
    if (!s.identifierOverride.empty()) return s.identifierOverride;
  }
  std::string fromBundle = Bundle::mainBundle()->bundleIdentifier();
  return fromBundle.empty() ? programDomainName() : fromBundle;
}

// Affects only a standard object made later; one that already exists keeps its identifier. An
// empty string takes the override away.
void UserDefaults::setStandardApplicationIdentifier(std::string identifier) {
  auto [s, lock] = shared().lock();
  s.identifierOverride = std::move(identifier);
}

// The first layer that has the key wins. The mutex is let go around the PreferenceDomains calls,
// so the layers are not read as one snapshot.
Value UserDefaults::objectForKey(std::string_view key) const {
  Value k(key);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->arguments.contains(k)) return state_->arguments[k];
  }
  Value v = PreferenceDomains::valueForKey(key, applicationIdentifier_);
  if (!v.isNone()) return v;
  v = PreferenceDomains::valueForKey(key, kGlobalDomain);
  if (!v.isNone()) return v;
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->registration[k];
}

// Numbers are turned into text; other kinds count as absent.
std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (v.isString()) return v.asString();
  if (v.isNumber()) return v.description();
  return std::nullopt;
}

Value UserDefaults::arrayForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isArray() ? v : Value();
}

Value UserDefaults::dictionaryForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isDictionary() ? v : Value();
}

Value UserDefaults::dataForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isData() ? v : Value();
}

// Strings are accepted as well as numbers because values from setArguments() are always strings,
// as in "-count 5".
std::int64_t UserDefaults::integerForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isNumber() || v.isString() ? v.integerValue() : 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isNumber() || v.isString() ? v.doubleValue() : 0;
}

bool UserDefaults::boolForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isNumber() || v.isString() ? v.boolValue() : false;
}

// Writes only the application's domain, so an argument with the same key still hides the new value
// from objectForKey().
void UserDefaults::setObject(const Value& value, std::string_view key) {
  PreferenceDomains::setValueForKey(key, value, applicationIdentifier_);
}

void UserDefaults::setInteger(std::int64_t value, std::string_view key) {
  setObject(Value(value), key);
}
void UserDefaults::setDouble(double value, std::string_view key) { setObject(Value(value), key); }
void UserDefaults::setBool(bool value, std::string_view key) { setObject(Value(value), key); }
// Afterwards a global or registered value for the key can show through again.
void UserDefaults::removeObjectForKey(std::string_view key) { setObject(Value(), key); }
void UserDefaults::setObjectsForKeys(const std::vector<std::pair<std::string, Value>>& values) {
  PreferenceDomains::setValuesForKeys(values, applicationIdentifier_);
}

// Merges into what is registered already: a repeated key takes the new value, others stay. Keys
// that are not strings are skipped.
void UserDefaults::registerDefaults(const Value& dictionary) {
  if (!dictionary.isDictionary()) return;
  std::vector<std::string> keys;
  for (const auto& [k, v] : dictionary.asDictionary()) {
    if (k.isString()) keys.push_back(k.asString());
  }
  announce(keys, ChangePhase::WillChange);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const auto& [k, v] : dictionary.asDictionary()) {
      if (k.isString()) state_->registration.set(k, v);
    }
  }
  announce(keys, ChangePhase::DidChange);
}

// Replaces the whole argument layer with "-name value" pairs. From {"-a", "1", "--x", "-b", "-c"}
// it keeps a = "1" and b = "-c": "--x" is skipped, and the word after a name is its value even
// with a dash in front. A name at the very end has no value and is dropped.
void UserDefaults::setArguments(const std::vector<std::string>& arguments) {
  Dictionary parsed;
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a.size() < 2 || a[0] != '-' || a[1] == '-') continue;
    parsed[Value(a.substr(1))] = Value(arguments[i + 1]);
    ++i;
  }
  // Old and new names together, since a name missing from the new arguments loses its value too.
  std::set<std::string> keys;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const auto& [k, v] : state_->arguments.asDictionary()) keys.insert(k.asString());
  }
  for (const auto& [k, v] : parsed) keys.insert(k.asString());
  std::vector<std::string> touched(keys.begin(), keys.end());
  announce(touched, ChangePhase::WillChange);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->arguments = Value(std::move(parsed));
  }
  announce(touched, ChangePhase::DidChange);
}

Value UserDefaults::volatileDomainForName(std::string_view name) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (name == kArgumentDomain) return state_->arguments;
  if (name == kRegistrationDomain) return state_->registration;
  return Value();
}

Value UserDefaults::persistentDomainForName(std::string_view name) const {
  return PreferenceDomains::domain(name);
}

// None becomes an empty dictionary here, which keeps this apart from
// removePersistentDomainForName(), the one that passes None.
void UserDefaults::setPersistentDomain(const Value& dictionary, std::string_view name) {
  PreferenceDomains::setDomain(name, dictionary.isNone() ? Value(Dictionary{}) : dictionary);
}

void UserDefaults::removePersistentDomainForName(std::string_view name) {
  PreferenceDomains::setDomain(name, Value());
}

// Layers are laid down in the reverse of the lookup order, so later ones overwrite: a size of 1
// registered and 2 in the global domain gives 2.
Value UserDefaults::dictionaryRepresentation() const {
  Value out;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    out = state_->registration;
  }
  for (std::string_view domain :
       {std::string_view(kGlobalDomain), std::string_view(applicationIdentifier_)}) {
    Value d = PreferenceDomains::domain(domain);
    if (d.isDictionary()) {
      for (const auto& [k, v] : d.asDictionary()) out.set(k, v);
    }
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (const auto& [k, v] : state_->arguments.asDictionary()) out.set(k, v);
  return out;
}

bool UserDefaults::synchronize() { return PreferenceDomains::synchronize(); }

// An empty key observes every key. Tokens come from one counter shared with the change listeners,
// so removeObserver() can erase a token from both maps without hitting another entry.
UserDefaults::ObserverToken UserDefaults::addObserver(std::string key, Observer observer) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  ObserverToken token = state_->nextToken++;
  state_->observers.emplace(token, std::make_pair(std::move(key), std::move(observer)));
  return token;
}

// announce() calls copies of the callbacks, so one already copied may still run once after this
// returns.
void UserDefaults::removeObserver(ObserverToken token) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->observers.erase(token);
  state_->listeners.erase(token);
}

UserDefaults::ObserverToken UserDefaults::addChangeListener(ChangeListener listener) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  ObserverToken token = state_->nextToken++;
  state_->listeners.emplace(token, std::move(listener));
  return token;
}

// Callbacks run without the mutex, so they may read defaults or add and remove observers.
void UserDefaults::announce(const std::vector<std::string>& keys, ChangePhase phase) {
  std::vector<ChangeListener> listeners;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const auto& [token, listener] : state_->listeners) listeners.push_back(listener);
  }
  if (phase == ChangePhase::WillChange) {
    for (const std::string& key : keys) {
      Value old = objectForKey(key);
      {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // A stack per key, so a change made from within another change's callbacks pairs with its
        // own old value.
        state_->pendingOld[key].push_back(std::move(old));
      }
      KeyValueObserving::willChangeValueForKey(*this, key);
      for (const auto& listener : listeners) listener(key, phase);
    }
    return;
  }
  // Walks the keys backwards, and calls listeners before key-value observing, to mirror the
  // will-change pass and keep the pairs nested.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    const std::string& key = *it;
    Value old;
    std::vector<Observer> observers;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      auto pending = state_->pendingOld.find(key);
      if (pending != state_->pendingOld.end() && !pending->second.empty()) {
        old = std::move(pending->second.back());
        pending->second.pop_back();
        if (pending->second.empty()) state_->pendingOld.erase(pending);
      }
      for (const auto& [token, entry] : state_->observers) {
        if (entry.first.empty() || entry.first == key) observers.push_back(entry.second);
      }
    }
    for (const auto& listener : listeners) listener(key, phase);
    KeyValueObserving::didChangeValueForKey(*this, key);
    Value now = objectForKey(key);
    // Observers hear only of a change in the value that lookup finds: if an argument holds 5,
    // writing 2 to the application's domain gives 5 before and after, and nothing is sent. Equal
    // values of different kinds do count as a change.
    if (old == now && old.kind() == now.kind()) continue;
    for (const auto& observer : observers) observer(key, old, now);
  }
}

}  // namespace platform
