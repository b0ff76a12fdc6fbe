/*
 * Describes a screen by an archived dictionary of its display's traits and later scores the
 * connected screens against that archive to find the screen again. The application's default
 * display is one such archive, kept in the user defaults and cached in memory. Changing the
 * archive or the defaults object ends in _checkForAppDefaultDisplayScreenChanges, which resolves
 * the screen anew and fires the default-screen callbacks when its frame or scale differs from the
 * recorded one. Screen-parameter notifications reach the same check through a configuration
 * callback that the first default-screen registration installs. Shared state is touched only under
 * the screen class lock.
 */
#include "QNKit/system/QNScreenID.h"

#include <map>
#include <string_view>

#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/host/Displays.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"

const char* const kQNAppDefaultDisplayFingerPrintKey = "AppDefaultDisplayFingerPrint";

namespace QNScreenCallbacks {

std::recursive_mutex& screenClassLock() {
  static platform::NoDestructor<std::recursive_mutex> lock;
  return *lock;
}

// Only the identity of this object matters: Registry::add compares the owner pointer with it to
// decide whether a token goes to the front.
const std::shared_ptr<platform::Object>& screenClassOwner() {
  static platform::NoDestructor<std::shared_ptr<platform::Object>> owner(
      std::make_shared<platform::Object>());
  return *owner;
}

}  // namespace QNScreenCallbacks

namespace QNScreenID {

namespace {

using platform::Rect;
using platform::Screen;
using platform::Value;
using ConfigurationRegistry = QNScreenCallbacks::Registry<>;
using DefaultScreenRegistry =
    QNScreenCallbacks::Registry<const std::shared_ptr<Screen>&, const Rect&>;

// Guarded by the screen class lock.
struct ScreenIDState {
  std::shared_ptr<ConfigurationRegistry> configuration;
  std::shared_ptr<DefaultScreenRegistry> defaultScreen;
  std::shared_ptr<platform::UserDefaults> defaults;
  // Empty means not read yet or nothing stored; in both cases the next lookup reads the user
  // defaults again.
  Fingerprint cached;
  std::shared_ptr<Screen> lastScreen;
  // Frame and scale start out as the values a missing screen yields, so a first check that finds
  // no screen fires nothing.
  Rect lastFrame;
  double lastScale = 0;
};

// Takes no lock itself, so callers must hold the screen class lock while they use the reference. A
// reset assigns a fresh record in place.
ScreenIDState& state() {
  static platform::NoDestructor<ScreenIDState> s;
  static const platform::ResetRegistration reset(platform::ResetStage::SharedInstances, [] {
    std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
    *s = ScreenIDState();
  });
  return *s;
}

std::optional<platform::Display> displayOf(std::uint32_t displayID) {
  for (const auto& display : platform::Displays::displays()) {
    if (display.displayID == displayID) return display;
  }
  return std::nullopt;
}

bool isMainDisplay(std::uint32_t displayID) {
  return platform::Displays::mainDisplay().displayID == displayID;
}

// The keys whose mismatch rules a screen out, and every key's weight.
struct KeyRule {
  int weight;
  bool required;
};
// An unlisted key weighs 0 and is not required, so it neither helps nor rules out a screen. The
// role keys of the symbolic fingerprints fall in this group.
KeyRule ruleFor(const std::string& key) {
  static const platform::NoDestructor<std::map<std::string, KeyRule, std::less<>>> rules(
      std::map<std::string, KeyRule, std::less<>>{{"isBuiltin", {100, true}},
                                                  {"IODisplayPrefsKey", {75, false}},
                                                  {"deviceName", {20, true}},
                                                  {"vendorNumber", {10, true}},
                                                  {"modelNumber", {10, true}},
                                                  {"serialNumber", {10, true}},
                                                  {"deviceNameOccurence", {10, false}},
                                                  {"isMain", {5, false}},
                                                  {"unitNumber", {5, false}}});
  auto it = rules->find(key);
  return it == rules->end() ? KeyRule{0, false} : it->second;
}

// Numbers compare by value whatever kind the archive gave them.
bool sameValue(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) return a.doubleValue() == b.doubleValue();
  return a == b;
}

// Adds up the weights of the stored traits the screen shares; traits only the screen has are
// ignored. If isBuiltin, deviceName, vendorNumber, modelNumber and serialNumber match but
// unitNumber does not, the score is 100 + 20 + 10 + 10 + 10 = 150. If vendorNumber differs or is
// missing on the screen, the result is 0 whatever else matched.
int scoreOf(const Value& stored, const Value& own) {
  int score = 0;
  for (const auto& [key, value] : stored.asDictionary()) {
    const std::string name = key.stringIfString().value_or("");
    const KeyRule rule = ruleFor(name);
    if (own.contains(key) && sameValue(value, own[key])) {
      score += rule.weight;
    } else if (rule.required) {
      return 0;
    }
  }
  return score;
}

// Makes a fingerprint that names a role instead of hardware, so it is resolved to whichever screen
// holds the role at lookup time.
Fingerprint symbolic(const char* key) {
  return _QNScreenIDFingerprintFromDictionary(Value::dictionary({{Value(key), Value(true)}}));
}

std::shared_ptr<platform::UserDefaults> defaultsLocked(ScreenIDState& s) {
  return s.defaults ? s.defaults : platform::UserDefaults::standardUserDefaults();
}

// Once per process; the handler reads the registry of the moment.
void observeConfigurationChangesOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::kApplicationDidChangeScreenParametersNotification, nullptr,
        [](const platform::Notification&) { _QNDisplayConfigurationChanged(); });
  });
}

// Creates the registry on first use and starts observing then. The returned pointer keeps the
// registry alive for callers that use it after the lock is released.
std::shared_ptr<ConfigurationRegistry> configurationRegistry() {
  std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
  ScreenIDState& s = state();
  if (!s.configuration) {
    s.configuration = std::make_shared<ConfigurationRegistry>();
    observeConfigurationChangesOnce();
  }
  return s.configuration;
}

}  // namespace

std::uint32_t directDisplayID(const Screen& screen) {
  const auto description = screen.deviceDescription();
  auto it = description.find(Value("NSScreenNumber"));
  return it == description.end() ? 0 : static_cast<std::uint32_t>(it->second.integerValue());
}

std::optional<std::string> deviceName(const Screen& screen) {
  auto display = displayOf(directDisplayID(screen));
  if (!display || display->productName.empty()) return std::nullopt;
  return display->productName;
}

// Empty when the screen's display is no longer listed; such a dictionary earns no points in
// scoreOf.
Value _fingerprintDict(const Screen& screen) {
  const std::uint32_t id = directDisplayID(screen);
  Value dict = Value::dictionary({});
  auto display = displayOf(id);
  if (!display) return dict;
  // Unknown numbers are left out because scoreOf checks only stored keys: a fingerprint without a
  // serial number can still match. A stored number that the screen does not report rules that
  // screen out.
  auto putNumber = [&dict](const char* key, std::uint32_t n) {
    if (n != platform::kDisplayUnknownNumber) dict.set(Value(key), Value(n));
  };
  putNumber("vendorNumber", display->vendorNumber);
  putNumber("modelNumber", display->modelNumber);
  putNumber("serialNumber", display->serialNumber);
  dict.set(Value("isBuiltin"), Value(static_cast<std::uint32_t>(display->isBuiltin)));
  dict.set(Value("unitNumber"), Value(display->unitNumber));
  dict.set(Value("isMain"), Value(static_cast<std::uint32_t>(isMainDisplay(id))));
  if (!display->prefsKey.empty()) dict.set(Value("IODisplayPrefsKey"), Value(display->prefsKey));
  if (auto name = deviceName(screen)) {
    // Position among the screens of the same name, counted from 1 in screen order. With screens
    // named A, B, A the last one gets 2. The screen is counted before the loop stops, so it
    // includes itself. For otherwise equal monitors this adds 10 points to the one in the same
    // position.
    std::int64_t occurrence = 0;
    for (const auto& other : Screen::screens()) {
      if (deviceName(*other) == name) ++occurrence;
      if (directDisplayID(*other) == id) break;
    }
    dict.set(Value("deviceName"), Value(*name));
    dict.set(Value("deviceNameOccurence"), Value(occurrence));
  }
  return dict;
}

Fingerprint fingerprint(const Screen& screen) {
  return _QNScreenIDFingerprintFromDictionary(_fingerprintDict(screen));
}

std::shared_ptr<Screen> primaryDisplay() {
  for (const auto& screen : Screen::screens()) {
    if (isMainDisplay(directDisplayID(*screen))) return screen;
  }
  return nullptr;
}

std::shared_ptr<Screen> firstSecondaryDisplay() {
  for (const auto& screen : Screen::screens()) {
    if (!isMainDisplay(directDisplayID(*screen))) return screen;
  }
  return nullptr;
}

Fingerprint _QNScreenIDFingerprintFromDictionary(const Value& dictionary) {
  if (!dictionary.isDictionary()) return std::nullopt;
  return platform::KeyedArchiver::archivedData(dictionary, nullptr);
}

Value _QNScreenIDDictionaryFromFingerprint(const Value& data) {
  if (!data.isData()) return Value();
  // Only plain values: the stored data is the user's to change.
  static const platform::ClassNameSet kPlainTypes{"NSDictionary", "NSString", "NSNumber", "NSData"};
  auto root = platform::KeyedUnarchiver::unarchivedObject(data.asData(), kPlainTypes, nullptr);
  // An archive whose root is not a dictionary is treated like one that does not decode.
  if (!root || !root->isDictionary()) return Value();
  return *root;
}

Fingerprint primaryDisplayFingerprint() { return symbolic("primaryDisplay"); }
Fingerprint secondaryDisplayFingerprint() { return symbolic("secondaryDisplay"); }

// Role fingerprints hold no deviceName, so they give none.
std::optional<std::string> deviceNameForFingerprint(const Fingerprint& fp) {
  if (!fp) return std::nullopt;
  return _QNScreenIDDictionaryFromFingerprint(Value(*fp))[Value("deviceName")].stringIfString();
}

// Tries the role keys first, then the best score, then the fallback. A role nobody holds falls
// through: with one display connected, the secondary fingerprint finds no other screen, scores 0
// everywhere, and ends at the primary display with the flag set.
std::shared_ptr<Screen> screenForFingerprint(const Fingerprint& fp, bool* returnedDefault) {
  // Cleared before the early returns, so the caller's flag is defined on every path.
  if (returnedDefault) *returnedDefault = false;
  if (!fp) return nullptr;
  const Value stored = _QNScreenIDDictionaryFromFingerprint(Value(*fp));
  if (!stored.isDictionary()) return nullptr;
  if (stored[Value("primaryDisplay")].boolValue()) {
    if (auto screen = primaryDisplay()) return screen;
  }
  if (stored[Value("secondaryDisplay")].boolValue()) {
    if (auto screen = firstSecondaryDisplay()) return screen;
  }
  std::shared_ptr<Screen> best;
  int bestScore = 0;
  for (const auto& screen : Screen::screens()) {
    const int score = scoreOf(stored, _fingerprintDict(*screen));
    // Ties go to the later screen.
    if (score > 0 && score >= bestScore) {
      best = screen;
      bestScore = score;
    }
  }
  if (best) return best;
  if (returnedDefault) *returnedDefault = true;
  if (auto screen = primaryDisplay()) return screen;
  return Screen::mainScreen();
}

std::shared_ptr<platform::UserDefaults> appDefaultDisplayUserDefaults() {
  std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
  return defaultsLocked(state());
}

void setAppDefaultDisplayUserDefaults(std::shared_ptr<platform::UserDefaults> defaults) {
  {
    std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
    state().defaults = std::move(defaults);
    // The cached fingerprint was tied to the previous defaults object, so it must go for the next
    // lookup to read the new one.
    state().cached.reset();
  }
  _checkForAppDefaultDisplayScreenChanges();
}

void setAppDefaultDisplayFingerprint(const Fingerprint& fp) {
  std::shared_ptr<platform::UserDefaults> defaults;
  {
    std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
    state().cached = fp;
    // The pointer keeps this defaults object alive for the write below, even if another thread
    // replaces it after the lock is released.
    defaults = defaultsLocked(state());
  }
  if (fp) {
    defaults->setObject(Value(*fp), kQNAppDefaultDisplayFingerPrintKey);
  } else {
    defaults->removeObjectForKey(kQNAppDefaultDisplayFingerPrintKey);
  }
  // Must follow the write: with no fingerprint the cache is empty and the check reads the
  // defaults, so an entry not yet removed would be found and cached again.
  _checkForAppDefaultDisplayScreenChanges();
}

Fingerprint appDefaultDisplayFingerprintWithDefault(const Fingerprint& fallback) {
  std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
  ScreenIDState& s = state();
  if (!s.cached) {
    const Value data = defaultsLocked(s)->dataForKey(kQNAppDefaultDisplayFingerPrintKey);
    if (data.isData()) s.cached = data.asData();
  }
  // The fallback is returned but never cached, so callers with different fallbacks do not affect
  // each other and a value stored later is still picked up.
  return s.cached ? s.cached : fallback;
}

Fingerprint appDefaultDisplayFingerprint() {
  return appDefaultDisplayFingerprintWithDefault(primaryDisplayFingerprint());
}

// Null when the stored data does not decode, or when no screen can be found at all.
std::shared_ptr<Screen> appDefaultDisplayScreen() {
  return screenForFingerprint(appDefaultDisplayFingerprint());
}

ConfigurationToken registerDisplayConfigurationChangeNotificationBlock(
    ConfigurationCallback callback, const std::shared_ptr<platform::Object>& owner) {
  // Tested before the registry is fetched, so a missing callback neither creates it nor starts the
  // observation.
  if (!callback) return nullptr;
  return configurationRegistry()->add(std::move(callback), owner);
}

void unregisterDisplayConfigurationChangeNotificationBlock(const ConfigurationToken& token) {
  std::shared_ptr<ConfigurationRegistry> registry;
  {
    std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
    registry = state().configuration;
  }
  if (registry) registry->remove(token);
}

DefaultScreenToken registerAppDefaultScreenChangeNotificationBlock(
    DefaultScreenCallback callback, bool performInitialRun,
    const std::shared_ptr<platform::Object>& owner) {
  if (!callback) return nullptr;
  std::shared_ptr<DefaultScreenRegistry> registry;
  bool firstUse = false;
  {
    std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
    ScreenIDState& s = state();
    // Testing and creating under one lock hold lets only one caller see firstUse and install the
    // configuration callback.
    if (!s.defaultScreen) {
      s.defaultScreen = std::make_shared<DefaultScreenRegistry>();
      firstUse = true;
    }
    registry = s.defaultScreen;
  }
  if (firstUse) {
    // Records the current default screen, then follows every configuration
    // change, ahead of the other configuration callbacks.
    _checkForAppDefaultDisplayScreenChanges();
    registerDisplayConfigurationChangeNotificationBlock(
        [](const std::shared_ptr<platform::Object>&) { _checkForAppDefaultDisplayScreenChanges(); },
        QNScreenCallbacks::screenClassOwner());
  }
  // Added after the first check, so that recording the starting frame does not call the new
  // callback. It is copied, not moved, because the initial run below still needs it.
  auto token = registry->add(callback, owner);
  if (performInitialRun) {
    auto screen = appDefaultDisplayScreen();
    const auto initialOwner = owner == QNScreenCallbacks::screenClassOwner() ? nullptr : owner;
    // Without a default screen the callback gets a null screen and an empty frame, the same values
    // a later change to no screen delivers.
    callback(initialOwner, screen, screen ? screen->frame() : Rect{});
  }
  return token;
}

void unregisterAppDefaultScreenChangeNotificationBlock(const DefaultScreenToken& token) {
  std::shared_ptr<DefaultScreenRegistry> registry;
  {
    std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
    registry = state().defaultScreen;
  }
  if (registry) registry->remove(token);
}

void _checkForAppDefaultDisplayScreenChanges() {
  auto screen = appDefaultDisplayScreen();
  const Rect frame = screen ? screen->frame() : Rect{};
  const double scale = screen ? screen->backingScaleFactor() : 0;
  std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
  ScreenIDState& s = state();
  // A screen that goes from scale 1 to scale 2 with an unchanged frame still passes this test and
  // fires.
  if (frame == s.lastFrame && scale == s.lastScale) return;
  // Recorded before firing: the lock is recursive, so a callback may lead back here, and it then
  // finds equal values and returns instead of firing again.
  s.lastScreen = screen;
  s.lastFrame = frame;
  s.lastScale = scale;
  if (auto registry = s.defaultScreen) registry->fireLocked(screen, frame);
}

// Callbacks run in list order, so the class-owned default-screen check, once installed, has
// updated the recorded screen before other owners' callbacks run.
void _QNDisplayConfigurationChanged() {
  std::shared_ptr<ConfigurationRegistry> registry;
  {
    std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
    registry = state().configuration;
  }
  if (registry) registry->fireLocked();
}

}  // namespace QNScreenID
