// The metrics every application of the maker reports: the machine, the
// system, usage, power and network time, crashes and input devices.
#include "QNKit/metrics/QNMetricsTracker.h"

#include <cmath>
#include <set>
#include <utility>

#include "QNKit/Kernel/QNIOService.h"
#include "QNKit/Kernel/QNObjectBlockObserver.h"
#include "QNKit/Kernel/QNServiceQuery.h"
#include "QNKit/NSCategories/QNStringTools.h"
#include "QNKit/RuleChecker/QNRuleChecker.h"
#include "QNKit/system/QNNetworkAvailabilityMonitor.h"
#include "QNKit/system/QNPowerSourceObserver.h"
#include "platform/core/Calendar.h"
#include "platform/core/Format.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/SharedInstanceSlot.h"
#include "platform/host/Displays.h"
#include "platform/host/HostConfiguration.h"
#include "platform/host/SystemControl.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/Application.h"

namespace {

using platform::Value;
using Text = std::optional<std::string>;

// State kept on the tracker (associated objects).
const char kLastPowerSourceKey[] = "kQNMetricsTrackerCommonMetricsLastPowerSourceKey";
// Text of the network state whose usage is running, "online" or "offline". The next change reads
// it to know which usage to stop.
const char kLastNetworkStatusKey[] = "kQNMetricsTrackerCommonMetricsLastNetworkStatusKey";
// Holds the running query. Its presence also tells addInputDeviceMetrics that the work is already
// done.
const char kInputDeviceQueryKey[] = "kQNMetricsTrackerCommonMetricsInputDeviceQueryKey";

// Written at the first launch and not removed here, so common.firstlaunch is counted once for as
// long as the preferences last.
constexpr const char* kHasLaunchedKey = "MetricsAppHasLaunched";
// Holds the application's version while the process runs. A value still there at the next start
// means the last run did not end normally.
constexpr const char* kHasStartedKey = "MetricsAppHasStarted";
// 16 GiB is 17179869184 bytes; divided by this it gives 16.384, which is rounded down and reported
// as 16.
constexpr double kBytesPerReportedUnit = 1048576000.0;  // 1000 × 1024 × 1024
constexpr std::uint32_t kAppleVendorID = 0x05AC;

// Numbers become their description; a value of another type gives no text, and callers then leave
// the metric out or use a default.
Text textOf(const Value& value) {
  if (value.isString()) return value.asString();
  if (value.isNumber()) return value.description();
  return std::nullopt;
}

Text ruleValue(const std::string& keyPath) {
  return textOf(QNRuleChecker::sharedChecker()->computeFunction(keyPath));
}

// The text up to (not including) the n-th ".", the whole text with fewer.
std::string upToDot(const std::string& text, std::uint64_t occurrence) {
  // With "10.15.7", occurrence 1 gives "10" and occurrence 2 gives "10.15". "11" has no dot and is
  // returned whole.
  return QNStringTools::subStringToOccurenceOf(text, ".", 0, platform::Range{0, 0}, occurrence)
      .value_or(text);
}

// The text of a property that is text, or UTF-8 up to the first NUL in data.
Text modelText(const Value& value) {
  // Unlike textOf, a number gives no text here. Bytes behind the first NUL are padding and must
  // not reach the metric, or equal models would look different.
  if (value.isString()) return value.asString();
  if (!value.isData()) return std::nullopt;
  const auto& bytes = value.asData();
  std::string text;
  for (std::uint8_t b : bytes) {
    if (b == 0) break;
    text.push_back(static_cast<char>(b));
  }
  return text;
}

// An empty optional and an empty list mean the same to the callers here: nothing of that class was
// found.
std::optional<QNIOService::Services> servicesOfClass(const char* className) {
  return QNIOService::servicesForMatchingClass(className);
}

// NSLocale's preferred languages: the user's locale as a language tag.
Text preferredLanguage() {
  std::string locale = platform::HostConfiguration::localeIdentifier();
  if (locale.empty()) return std::nullopt;
  // "en_US" becomes "en-US".
  for (char& c : locale)
    if (c == '_') c = '-';
  return locale;
}

// The bundle's localizations in the order of the user's preference, else its
// development localization.
Text preferredLocalization() {
  auto bundle = platform::Bundle::mainBundle();
  if (!bundle) return std::nullopt;
  const auto available = bundle->localizations();
  // The first searched language that the bundle really has wins. "Base" is passed over because it
  // names a set of shared resources, not a language.
  for (const std::string& language : bundle->searchedLocalizations()) {
    if (language != "Base" &&
        std::find(available.begin(), available.end(), language) != available.end())
      return language;
  }
  const std::string development = bundle->developmentLocalization();
  return development.empty() ? Text() : Text(development);
}

// One kind of active period. The period function turns a date into a running number, so that
// neighbouring periods differ by exactly 1 even across a new year and a plain subtraction gives
// the distance.
struct ActivePeriod {
  const char* identifier;
  // Where the number of the last active period is stored between launches. Each row needs a key of
  // its own.
  const char* defaultsKey;
  // Upper bound of the reported distance; longer absences are all reported as this number.
  int maximum;
  std::int64_t (*period)(const platform::CalendarDate& date);
};

// By month, December 2023 is 2023 × 12 + 12 = 24288 and January 2024 is 2024 × 12 + 1 = 24289, one
// apart.
const ActivePeriod kActivePeriods[] = {
    {"common.monthlyActive", "MetricsLastMonthlyActivity", 24,
     [](const platform::CalendarDate& d) { return std::int64_t{d.year} * 12 + d.month; }},
    {"common.quarterlyActive", "MetricsLastQuarterlyActivity", 8,
     [](const platform::CalendarDate& d) {
       // Months 1 to 3 give quarter 1 and months 10 to 12 give quarter 4. The last quarter of 2023
       // is 8096 and the first of 2024 is 8097.
       return std::int64_t{d.year} * 4 + ((d.month - 1) / 3 + 1);
     }},
    {"common.yearlyActive", "MetricsLastYearlyActivity", 2,
     [](const platform::CalendarDate& d) { return std::int64_t{d.year}; }},
};

}  // namespace

// Once per process (and per host in tests).
std::optional<std::string> QNMetricsTracker::computerModel() {
  // The slot stores the optional itself, so a lookup that found no model is remembered as well and
  // not repeated.
  static platform::NoDestructor<platform::SharedInstanceSlot<const Text>> slot;
  return *slot->get(
      [] { return std::make_shared<const Text>(ruleValue("version.computerModel")); });
}

std::optional<std::string> QNMetricsTracker::computerIdentifier() {
  static platform::NoDestructor<platform::SharedInstanceSlot<const Text>> slot;
  return *slot->get(
      [] { return std::make_shared<const Text>(ruleValue("version.computerIdentifier")); });
}

// Registers the fixed facts first, then the launch counters, the active periods, the usages with
// their observers, and last the crash marker. The tracker must already be owned by a shared_ptr,
// because shared_from_this is called. A fact that can't be read mostly leaves its metric out and
// does not stop the rest.
void QNMetricsTracker::addCommonMetrics() {
  if (commonMetricsAdded_.exchange(true)) return;  // a second call would count twice
  auto self = std::static_pointer_cast<QNMetricsTracker>(shared_from_this());
  // Blocks and observers capture this weak pointer. A strong one held by the tracker's own metrics
  // would keep the tracker alive for good.
  std::weak_ptr<QNMetricsTracker> weak = self;
  auto defaults = userDefaults();

  const Text appVersion = ruleValue("version.hostApplicationShort");
  const Text osVersion = ruleValue("version.os");
  const Text appMajor = appVersion ? Text(upToDot(*appVersion, 1)) : Text();
  const Text osMinor = osVersion ? Text(upToDot(*osVersion, 2)) : Text();
  // Both versions are needed; if one is missing, neither metric is added. The short form goes
  // first and the full one second: application 3.4.1 is reported as "3" with "3.4.1", system
  // 10.15.7 as "10.15" with "10.15.7".
  if (appVersion && osVersion) {
    metricForIdentifier("common.appversion", appMajor, appVersion, 1);
    metricForIdentifier("common.osversion", osMinor, osVersion, 1);
  }

  const auto fakeSMC = servicesOfClass("FakeSMC");
  // One matching service is enough to change the vendor here and the model and identifier below.
  const bool hackintosh = fakeSMC && !fakeSMC->empty();
  std::string vendor = "Apple";
  if (hackintosh) {
    const auto& smc = fakeSMC->front();
    // Tried in order: the board's manufacturer, the general manufacturer, then the fixed "3rd
    // party". Only the first service found is asked.
    Text named = textOf(smc->valueForProperty("mb-manufacturer"));
    if (!named) named = textOf(smc->valueForProperty("manufacturer"));
    vendor = named.value_or("3rd party");
  }
  metricForIdentifier("common.hwvendor", vendor, std::nullopt, 1);

  // Such a machine reports the same word for model and identifier, and the two cached lookups are
  // not called. The model chosen here is also the primary value of the active periods below.
  const Text model = hackintosh ? Text("Hackintosh") : computerModel();
  const Text identifier = hackintosh ? Text("Hackintosh") : computerIdentifier();
  if (model && identifier) metricForIdentifier("common.hwmodel", model, identifier, 1);

  if (const Text brand = ruleValue("sysctl.string.machdep.cpu.brand_string"))
    metricForIdentifier("common.cputype", brand, std::nullopt, 1);
  const Text physical = ruleValue("sysctl.integer.hw.physicalcpu");
  const Text logical = ruleValue("sysctl.integer.hw.logicalcpu");
  if (physical && logical) metricForIdentifier("common.cpucores", physical, logical, 1);

  std::uint64_t memory = 0;
  std::size_t size = sizeof memory;
  // A failed call is reported as "0" instead of being left out, so the reset also discards
  // anything the call may have written.
  if (platform::SystemControl::valueByName("hw.memsize", &memory, &size) != 0) memory = 0;
  metricForIdentifier(
      "common.memoryphysical",
      platform::format("%lld", static_cast<long long>(std::floor(memory / kBytesPerReportedUnit))),
      std::nullopt, 1);

  const auto screens = platform::Displays::displays();
  metricForIdentifier("common.displaycount",
                      platform::format("%ld", static_cast<long>(screens.size())), std::nullopt, 1);
  // One display with a scale factor above 1.0 is enough for "retina", even beside regular ones.
  // With no display at all the count is "0" and the type "regular".
  const bool retina = std::any_of(screens.begin(), screens.end(), [](const auto& screen) {
    return screen.backingScaleFactor > 1.0;
  });
  metricForIdentifier("common.displaytype", std::string(retina ? "retina" : "regular"),
                      std::nullopt, 1);

  // A set, so two cards of the same model give one metric. What is reported is which models are
  // present, not how many.
  std::set<std::string> cards;
  for (const auto& accelerator :
       servicesOfClass("IOAccelerator").value_or(QNIOService::Services{})) {
    // The model is read from the accelerator's parent service; an accelerator without a parent is
    // skipped.
    auto parent = accelerator->parentService();
    if (!parent) continue;
    if (const Text card = modelText(parent->valueForProperty("model"))) cards.insert(*card);
  }
  for (const auto& card : cards) metricForIdentifier("common.graphicscard", card, std::nullopt, 1);

  // Also a set: two internal drives with the same medium type are reported once.
  std::set<std::string> drives;
  for (const auto& drive :
       servicesOfClass("IOBlockStorageDevice").value_or(QNIOService::Services{})) {
    const Value device = drive->valueForProperty("Device Characteristics");
    const Value protocol = drive->valueForProperty("Protocol Characteristics");
    if (!device.isDictionary() || !protocol.isDictionary()) continue;
    // Drives at another location, such as external ones, must not count, since they say nothing
    // about the machine itself.
    if (protocol[Value("Physical Interconnect Location")] != Value("Internal")) continue;
    if (const Text medium = textOf(device[Value("Medium Type")])) drives.insert(*medium);
  }
  for (const auto& drive : drives)
    metricForIdentifier("common.drivetechnology", drive, std::nullopt, 1);

  // The language the user prefers, paired with the localization the application can offer for it.
  // The two differ when the application lacks the user's language.
  metricForIdentifier("common.language", preferredLanguage(), preferredLocalization(), 1);

  // The offset is given in hours with one decimal: 19800 seconds become "5.5" and -18000 become
  // "-5.0".
  const platform::Date now{platform::Clock::now()};
  const std::string zone = platform::Clock::timeZoneName();
  metricForIdentifier(
      "common.timezone", platform::Calendar::timeZoneAbbreviation(now, zone),
      platform::format("%.01f", platform::Calendar::secondsFromGMT(now, zone) / 3600.0), 1);

  updateMetricValue(1, "common.launches", std::nullopt, std::nullopt);
  // Tests whether the key exists, not its value. Without user defaults a first launch can't be
  // recognised and is not counted. The flag is synchronized at once, so that an early crash does
  // not make the next start a first launch again.
  if (defaults && defaults->objectForKey(kHasLaunchedKey).isNone()) {
    updateMetricValue(1, "common.firstlaunch", appVersion ? osVersion : Text(), std::nullopt);
    defaults->setBool(true, kHasLaunchedKey);
    defaults->synchronize();
  }

  // Active periods: a value is kept until a papercut resets it, so the
  // periods since the last active one survive every save before that.
  const Text activePrimary = model;
  // The block works in phase 1 alone and returns false on every path; its effect is the value it
  // sets on the metric and the period number it stores.
  for (const ActivePeriod& period : kActivePeriods) {
    metricForIdentifier(
        period.identifier, activePrimary, osMinor,
        [weak, period](QNMetric& metric, int phase) {
          auto tracker = weak.lock();
          if (phase != 1 || !tracker) return false;
          auto store = tracker->userDefaults();
          if (!store) return false;
          const Value previous = store->objectForKey(period.defaultsKey);
          const auto today = platform::Calendar::components(platform::Date{platform::Clock::now()},
                                                            platform::Clock::timeZoneName());
          // If the date can't be split up, the stored period stays untouched and a later
          // computation tries again.
          if (!today) return false;
          const std::int64_t current = period.period(*today);
          // Later in the same period the value is left as it is rather than
          // set to 0: every save computes the metric, so a 0 here would wipe
          // the new period's count before the day's papercut carries it, and
          // the activity would only ever be reported by a restart on a later
          // day. The papercut's reset zeroes it once it has been carried.
          if (previous.isNumber() && previous.integerValue() == current) return false;
          // Last active in October 2023 (24286) and now in January 2024 (24289) gives 3; a gap of
          // 40 months gives 24. A clock set back would give a negative distance and is reported as
          // 0. With no stored period the value is -1, which keeps a first activity apart from any
          // real distance.
          metric.setValue(
              previous.isNumber()
                  ? std::clamp<std::int64_t>(current - previous.integerValue(), 0, period.maximum)
                  : -1);
          // Stored together with the new value, so the next computation in the same period takes
          // the early return above and leaves that value alone.
          store->setInteger(current, period.defaultsKey);
          store->synchronize();
          return false;
        },
        true);
  }

  metricForIdentifier("common.runtime", std::nullopt, std::nullopt)
      ->startOrContinueUsageWithAutostopAfterInterval(0);

  auto& center = platform::NotificationCenter::defaultCenter();
  // Starts the usage for the present power source; the notification below only arrives when the
  // source changes.
  _powerSourceUpdate();
  center.addObserver(
      kQNPowerSourceObserverChangeNotification, QNPowerSourceObserver::sharedPowerSource().get(),
      [weak](const platform::Notification&) {
        if (auto tracker = weak.lock()) tracker->_powerSourceUpdate();
      },
      this);
  auto application = platform::Application::sharedApplication();
  // Run once more at termination, the update stops the current usage, so the time since the last
  // change is closed before the process ends.
  center.addObserver(
      platform::kApplicationWillTerminateNotification, application.get(),
      [weak](const platform::Notification&) {
        if (auto tracker = weak.lock()) tracker->_powerSourceUpdate();
      },
      this);

  auto monitor = networkMonitor();
  // The Initial option makes the block run once at registration. That starts the first "online" or
  // "offline" usage, so no separate call is needed as for the power source.
  QNObjectBlockObserver::addObserverForKeyPath(
      *monitor, "networkAvailable",
      platform::kKeyValueObservingOptionNew | platform::kKeyValueObservingOptionOld |
          platform::kKeyValueObservingOptionInitial,
      this,
      [weak](const std::shared_ptr<platform::Object>& observed, const std::string&,
             const platform::KeyValueChange&, const void*) {
        auto tracker = weak.lock();
        auto monitor = std::dynamic_pointer_cast<QNNetworkAvailabilityMonitor>(observed);
        if (!tracker || !monitor) return;
        // On the first run nothing is stored and there is nothing to stop. Later the old state is
        // stopped before the new one starts, so the time between changes goes to one state only.
        const Value last = tracker->associatedObject(kLastNetworkStatusKey);
        if (last.isString())
          tracker->stopUsageForIdentifier("common.network", last.asString(), std::nullopt);
        const std::string state = monitor->networkAvailable() ? "online" : "offline";
        tracker->startOrContinueUsageWithAutostopAfterInterval(0, "common.network", state,
                                                               std::nullopt);
        tracker->setAssociatedObject(kLastNetworkStatusKey, Value(state),
                                     platform::AssociationPolicy::Retain);
      });

  if (appVersion && defaults) {
    const Value marker = defaults->objectForKey(kHasStartedKey);
    // The marker must be read before it is overwritten below. A leftover "3.4" found by version
    // 3.4 counts as "crashed". A leftover "3.3" found after an update to 3.4 counts as "stable",
    // as does no marker.
    const bool crashed = marker.isString() && marker.asString() == *appVersion;
    updateMetricValue(1, "common.crashes", std::string(crashed ? "crashed" : "stable"), osVersion);
    // Written and synchronized right away, because a marker still only in memory would be lost in
    // the very crash it has to reveal.
    defaults->setObject(Value(*appVersion), kHasStartedKey);
    defaults->synchronize();
    // Removed by the metrics' own save at termination; the observer below
    // then finds nothing to write (and serves a tracker that does not save).
    removedAtTermination_.set(std::string(kHasStartedKey));
    center.addObserver(
        platform::kApplicationWillTerminateNotification, application.get(),
        [weak](const platform::Notification&) {
          if (auto tracker = weak.lock()) tracker->_clearHasStarted();
        },
        this);
  }
}

// Moves the running power usage to the present source: stops the one remembered, starts the new
// one, then remembers it. An empty source starts nothing. Calling it with the source unchanged
// closes the usage and starts it anew.
void QNMetricsTracker::_powerSourceUpdate() {
  const Value last = associatedObject(kLastPowerSourceKey);
  if (last.isString()) stopUsageForIdentifier("common.powersource", last.asString(), std::nullopt);
  const std::string state = QNPowerSourceObserver::sharedPowerSource()->currentPowerSource();
  if (state.empty()) return;
  startOrContinueUsageWithAutostopAfterInterval(0, "common.powersource", state, std::nullopt);
  setAssociatedObject(kLastPowerSourceKey, Value(state), platform::AssociationPolicy::Retain);
}

// Taking the marker away is what makes the next start report "stable".
void QNMetricsTracker::_clearHasStarted() {
  if (auto defaults = userDefaults()) {
    defaults->removeObjectForKey(kHasStartedKey);
    defaults->synchronize();
  }
}

// ---- Input devices ----

namespace {

// The query's delegate: hands every offered interface to the tracker's probe.
class InputDeviceProbe : public QNServiceQueryDelegate {
 public:
  // The tracker holds the query holder and the holder this probe, so a strong pointer back would
  // form a cycle and neither would be freed.
  explicit InputDeviceProbe(std::weak_ptr<QNMetricsTracker> tracker)
      : tracker_(std::move(tracker)) {}
  bool serviceQueryProbeNewService(QNServiceQuery& query,
                                   const std::shared_ptr<QNIOService>& service) override {
    auto tracker = tracker_.lock();
    return tracker && tracker->serviceQueryProbeNewService(query, service);
  }
  std::shared_ptr<platform::Error> serviceQueryUseNewServiceWithAttributes(
      QNServiceQuery&, const std::shared_ptr<QNServiceAttributes>&) override {
    // The tracker's probe declines every interface, so there is nothing to set up for a device.
    return nullptr;
  }

 private:
  std::weak_ptr<QNMetricsTracker> tracker_;
};

// The query and its delegate, kept together on the tracker.
class InputDeviceQueryHolder : public platform::Object {
 public:
  // Declared before the query and therefore destroyed after it, so the delegate outlives the query
  // that uses it.
  std::shared_ptr<InputDeviceProbe> probe;
  std::shared_ptr<QNServiceQuery> query;
  ~InputDeviceQueryHolder() override {
    // Dropping the association on the tracker thus ends the query too. The pointer is tested
    // because the holder exists before its query does.
    if (query) query->stopQuery();
  }
};

}  // namespace

// Starts watching input devices once per tracker. Later calls return at the first line, but after
// a failed start the association is cleared, so a new call can try again.
void QNMetricsTracker::addInputDeviceMetrics() {
  if (!associatedObject(kInputDeviceQueryKey).isNone()) return;
  auto holder = std::make_shared<InputDeviceQueryHolder>();
  holder->probe = std::make_shared<InputDeviceProbe>(
      std::static_pointer_cast<QNMetricsTracker>(shared_from_this()));
  holder->query = QNServiceQuery::initWithMatchingDictionary(
      QNServiceQuery::matchingDictionaryForIOServiceClass("IOHIDInterface"), holder->probe);
  // Kept before starting: the interfaces present are offered at once.
  setAssociatedObject(kInputDeviceQueryKey, Value(holder), platform::AssociationPolicy::Retain);
  if (!holder->query->startQuery()) {
    setAssociatedObject(kInputDeviceQueryKey, Value(), platform::AssociationPolicy::Retain);
    return;
  }
  setFixedValue(1, "common.inputdevices", std::string("System"), std::string("System"));
}

// Sorts one interface into a kind and records it. The answer is false on every path, as the
// tracker only reads the properties and does not take up the device.
bool QNMetricsTracker::serviceQueryProbeNewService(QNServiceQuery&,
                                                   const std::shared_ptr<QNIOService>& service) {
  const Value manufacturerValue = service->valueForProperty("Manufacturer");
  const Value product = service->valueForProperty("Product");
  const Value vendorID = service->valueForProperty("VendorID");
  const Value productID = service->valueForProperty("ProductID");
  const Value pairs = service->valueForProperty("DeviceUsagePairs");
  const Value transport = service->valueForProperty("Transport");
  // A missing property is accepted, one of the wrong type rejects the interface. The conversions
  // further down rely on this check.
  if ((!manufacturerValue.isNone() && !manufacturerValue.isString()) ||
      (!product.isNone() && !product.isString()) || (!vendorID.isNone() && !vendorID.isNumber()) ||
      (!productID.isNone() && !productID.isNumber()) || (!pairs.isNone() && !pairs.isArray()))
    return false;
  std::string manufacturer = manufacturerValue.isString() ? manufacturerValue.asString() : "";
  // rfind with position 0 tests for a prefix. The name is filled in only when the manufacturer is
  // missing altogether, not when it is an empty text.
  if (manufacturerValue.isNone() && product.isString() && product.asString().rfind("Apple", 0) == 0)
    manufacturer = "Apple Inc.";
  const std::string transportText = transport.isString() ? transport.asString() : "";
  // Vendor 1452 and product 591 over USB give "[Apple Inc.] USB (0x5ac:0x24f)". Without both
  // numbers the part in parentheses is left out.
  const std::string description =
      (!vendorID.isNone() && !productID.isNone())
          ? platform::format("[%@] %@ (0x%x:0x%x)", manufacturer, transportText,
                             static_cast<unsigned>(vendorID.integerValue()),
                             static_cast<unsigned>(productID.integerValue()))
          : platform::format("[%@] %@", manufacturer, transportText);
  // Must stay before the loop, which reads the pairs as an array.
  if (pairs.isNone()) return false;
  Text kind;
  // Each matching pair overwrites the kind, so the last match wins: page 1 with usage 6 followed
  // by page 12 with usage 1 ends as "Remote", not "Keyboard". A pair with a wrong type is skipped
  // without rejecting the others.
  for (const Value& pair : pairs.asArray()) {
    const Value usage = pair[Value("DeviceUsage")];
    const Value page = pair[Value("DeviceUsagePage")];
    if ((!usage.isNone() && !usage.isNumber()) || (!page.isNone() && !page.isNumber())) continue;
    const std::int64_t u = usage.integerValue(), p = page.integerValue();
    // This page counts only together with Apple's vendor ID, because other makers are free to give
    // it another meaning.
    if (p == 0xFF00 && vendorID.integerValue() == kAppleVendorID) {
      kind = "Trackpad";
    } else if (p == 12) {
      kind = u == 1 ? "Remote" : "Consumer";
    } else if (p == 1 && (u == 6 || u == 7)) {
      kind = "Keyboard";
    } else if (p == 1 && (u == 1 || u == 2)) {
      kind = "Mouse";
    }
  }
  // An interface with no matching pair leaves no trace in the metric.
  if (kind) setFixedValue(1, "common.inputdevices", kind, description);
  return false;
}
