/*
 * Checks which metrics the tracker registers by itself about the app, the host, usage time, active
 * periods and input devices. A test first arranges the simulated host, the clock or the user
 * defaults, then has the tracker register its metrics, and reads them back either live through
 * metricsOf or from a finished papercut. The arranging has to come first where a fact is read at
 * registration. Much of the tracker's work is queued, so the tests settle it or pump the main loop
 * before they move the clock or look at results.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "QNKit/metrics/QNMetricsTracker.h"
#include "QNKit/system/QNNetworkAvailabilityMonitor.h"
#include "platform/host/DeviceRegistry.h"
#include "platform/host/Displays.h"
#include "platform/host/SystemControl.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/UserDefaults.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/QNKit/metrics/MetricsFixtures.h"

namespace {

using platform::Value;

class QNMetricsCommonMetricsTest : public metrics_testing::MetricsTest {
 protected:
  // The base set-up has to run first because it creates the tracker. The monitor is made available
  // before the tracker observes it, so usage starts out as online.
  void SetUp() override {
    MetricsTest::SetUp();
    monitor = QNNetworkAvailabilityMonitor::initWithHostname("metrics.example");
    monitor->setNetworkAvailable(true);
    tracker->observeNetworkAvailability(monitor);
  }
  void TearDown() override {
    // The shared power-source observer, made by the first registration,
    // queues an operation on the main operation queue: it must run before
    // the next test's reset drops the main loop's blocks, or that serial
    // queue waits for it for good.
    platform::testing::drainMainQueue();
    MetricsTest::TearDown();
  }

  // The registered metrics of an identifier as "primary/secondary" = value.
  std::map<std::string, std::int64_t> metricsOf(const std::string& identifier) {
    // Updates may still be queued in the tracker, so they are settled before the list is read.
    settle();
    std::map<std::string, std::int64_t> values;
    for (const auto& metric : tracker->metrics()) {
      if (metric->identifier() != identifier) continue;
      // A missing part is written as "-", so a metric with neither part, such as common.launches,
      // has the key "-/-". Two metrics with the same key would leave the later one's value.
      values[metric->primary().value_or("-") + "/" + metric->secondary().value_or("-")] =
          metric->value();
    }
    return values;
  }

  std::shared_ptr<QNNetworkAvailabilityMonitor> monitor;
};

using MetricValues = std::map<std::string, std::int64_t>;

// A null configure leaves the simulated host as it is. The expected map must match completely, so
// an extra metric under the same identifier fails the case too.
struct MetricsHostCase {
  const char* name;
  std::function<void()> configure;
  const char* identifier;
  MetricValues expected;
};

class QNMetricsHostFacts : public QNMetricsCommonMetricsTest,
                           public ::testing::WithParamInterface<MetricsHostCase> {};

TEST_P(QNMetricsHostFacts, FromTheSimulatedHost) {
  // The host must be changed before the registration, which is when the tracker looks at things
  // such as the start marker of an earlier run.
  if (GetParam().configure) GetParam().configure();
  tracker->addCommonMetrics();
  EXPECT_EQ(metricsOf(GetParam().identifier), GetParam().expected);
}

// The shift turns gibibytes into bytes: 16 << 30 is 17179869184.
void setSimulatedMemory(std::uint64_t gibibytes) {
  platform::SystemControl::setInteger("hw.memsize", gibibytes << 30, 8);
}

// The x origin lets a caller set displays side by side, as a frame is 1920 points wide whatever
// its scale.
platform::Display simulatedDisplay(std::uint32_t id, double x, double scale) {
  platform::Display d;
  d.displayID = id;
  d.frame = platform::Rect{{x, 0}, {1920, 1080}};
  d.backingScaleFactor = scale;
  return d;
}

// The keys are primary and secondary part, both derived from one fact. The fixture's version "2.1"
// gives "2/2.1", the major version and then the full one. A time zone gives its abbreviation and
// its offset in hours, so five and a half hours ahead of UTC becomes "GMT+5:30/5.5". Crashes are
// reported on a good run as well, with "stable" in place of "crashed".
INSTANTIATE_TEST_SUITE_P(
    Hosts, QNMetricsHostFacts,
    ::testing::Values(
        MetricsHostCase{"AppVersion", nullptr, "common.appversion", {{"2/2.1", 1}}},
        MetricsHostCase{"OSVersion", nullptr, "common.osversion", {{"10.14/10.14.6", 1}}},
        MetricsHostCase{"Vendor", nullptr, "common.hwvendor", {{"Apple/-", 1}}},
        MetricsHostCase{"Model", nullptr, "common.hwmodel", {{"MacBookPro/MacBookPro11,1", 1}}},
        MetricsHostCase{"Processor",
                        nullptr,
                        "common.cputype",
                        {{"Intel(R) Core(TM) i5-4278U CPU @ 2.60GHz/-", 1}}},
        MetricsHostCase{"Cores", nullptr, "common.cpucores", {{"2/4", 1}}},
        MetricsHostCase{
            "Memory16", [] { setSimulatedMemory(16); }, "common.memoryphysical", {{"16/-", 1}}},
        MetricsHostCase{
            "Memory64", [] { setSimulatedMemory(64); }, "common.memoryphysical", {{"65/-", 1}}},
        MetricsHostCase{"OneRetinaDisplay", nullptr, "common.displaytype", {{"retina/-", 1}}},
        MetricsHostCase{"TwoRegularDisplays",
                        [] {
                          // The second display begins at x = 1920, where the first one ends, so
                          // the two do not overlap.
                          platform::Displays::setDisplays(
                              {simulatedDisplay(1, 0, 1), simulatedDisplay(2, 1920, 1)});
                        },
                        "common.displaycount",
                        {{"2/-", 1}}},
        MetricsHostCase{"RegularType",
                        [] { platform::Displays::setDisplays({simulatedDisplay(1, 0, 1)}); },
                        "common.displaytype",
                        {{"regular/-", 1}}},
        MetricsHostCase{"Graphics", nullptr, "common.graphicscard", {{"Intel Iris/-", 1}}},
        MetricsHostCase{"Drive", nullptr, "common.drivetechnology", {{"Solid State/-", 1}}},
        MetricsHostCase{"ZoneUTC", nullptr, "common.timezone", {{"UTC/0.0", 1}}},
        MetricsHostCase{"ZoneIndia",
                        [] { platform::Clock::setTimeZone("Asia/Kolkata"); },
                        "common.timezone",
                        {{"GMT+5:30/5.5", 1}}},
        MetricsHostCase{"ZoneBrazil",
                        [] { platform::Clock::setTimeZone("America/Sao_Paulo"); },
                        "common.timezone",
                        {{"GMT-3/-3.0", 1}}},
        MetricsHostCase{"FakeSMCVendor",
                        [] {
                          // The manufacturer property of this registry entry takes the place of
                          // the vendor "Apple".
                          platform::DeviceRegistry::addEntry(
                              platform::DeviceRegistry::rootEntryID(),
                              {"FakeSMC", "", "", {{Value("mb-manufacturer"), Value("Gigabyte")}}});
                        },
                        "common.hwvendor",
                        {{"Gigabyte/-", 1}}},
        MetricsHostCase{"FakeSMCModel",
                        [] {
                          // The entry needs no properties here: its presence alone changes the
                          // model.
                          platform::DeviceRegistry::addEntry(
                              platform::DeviceRegistry::rootEntryID(), {"FakeSMC", "", "", {}});
                        },
                        "common.hwmodel",
                        {{"Hackintosh/Hackintosh", 1}}},
        MetricsHostCase{"FirstLaunch", nullptr, "common.firstlaunch", {{"10.14.6/-", 1}}},
        MetricsHostCase{"Launches", nullptr, "common.launches", {{"-/-", 1}}},
        MetricsHostCase{"StableRun", nullptr, "common.crashes", {{"stable/10.14.6", 1}}},
        MetricsHostCase{"CrashedRun",
                        [] {
                          // Plays a run that never cleared its start marker. The registration
                          // finds the marker and reports a crash.
                          platform::UserDefaults::standardUserDefaults()->setObject(
                              Value("2.1"), "MetricsAppHasStarted");
                        },
                        "common.crashes",
                        {{"crashed/10.14.6", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QNMetricsCommonMetricsTest, ALaterLaunchCountsOnlyTheLaunch) {
  // With this flag already stored, the launch is not the first one, and common.firstlaunch is not
  // registered at all rather than registered with 0.
  platform::UserDefaults::standardUserDefaults()->setBool(true, "MetricsAppHasLaunched");
  tracker->addCommonMetrics();
  tracker->addCommonMetrics();  // once per process
  EXPECT_EQ(metricsOf("common.launches"), (MetricValues{{"-/-", 1}}));
  EXPECT_TRUE(metricsOf("common.firstlaunch").empty());
}

TEST_F(QNMetricsCommonMetricsTest, UsageTimeFollowsTheNetworkState) {
  tracker->addCommonMetrics();
  // Lets the timing that the registration queued begin before the clock moves; otherwise part of
  // the first ten seconds could be missed.
  settle();
  platform::testing::advanceClock(10.0);
  monitor->setNetworkAvailable(false);
  // The change reaches the tracker through the main loop, and the settling after it runs the
  // switch. Both must happen before the clock moves again, or the next five seconds could be
  // counted as online.
  platform::testing::runMainUntilIdle();
  settle();  // the switch is timed when the queue runs it
  platform::testing::advanceClock(5.0);
  tracker->makePaperCutWithTimestamp(platform::Date{platform::Clock::now()});
  const auto values = metrics_testing::entryValues(tracker->paperCuts().back());
  // The ten seconds before the switch and the five after it are split between the two states,
  // while the runtime and the unchanged power source get the sum, 15.
  EXPECT_EQ(values.at("common.network/online"), 10);
  EXPECT_EQ(values.at("common.network/offline"), 5);
  EXPECT_EQ(values.at("common.runtime"), 15);
  EXPECT_EQ(values.at("common.powersource/AC Power"), 15);
}

TEST_F(QNMetricsCommonMetricsTest, TerminationClearsTheCrashMarker) {
  tracker->addCommonMetrics();
  auto defaults = platform::UserDefaults::standardUserDefaults();
  // The registration stores the app's version as the marker that a later run would take for a
  // crash.
  EXPECT_EQ(defaults->objectForKey("MetricsAppHasStarted"), Value("2.1"));
  // Called directly, in place of a real termination.
  tracker->_clearHasStarted();
  EXPECT_TRUE(defaults->objectForKey("MetricsAppHasStarted").isNone());
}

// ---- Active periods ----

struct ActivePeriodCase {
  const char* name;
  const char* from;  // the last active period's date, ISO 8601 in UTC
  const char* to;    // the date of the launch after it
  // An empty map means that the papercut has no entry for that metric, not an entry of 0.
  MetricValues monthly, quarterly, yearly;
};

class QNMetricsActivePeriods : public QNMetricsCommonMetricsTest,
                               public ::testing::WithParamInterface<ActivePeriodCase> {};

// timegm reads the fields as UTC, so the machine's own time zone has no influence, and the
// subtraction moves the result from the Unix epoch to the reference date. The text must have
// exactly the form shown in the format.
double referenceSecondsOfUTC(const char* iso) {
  std::tm tm{};
  strptime(iso, "%Y-%m-%d %H:%M", &tm);
  return static_cast<double>(timegm(&tm)) - platform::kUnixToReferenceDate;
}

// The first launch sets the periods; a later launch (a tracker that restores
// the saved state, as a new process does) reports the periods since, and the
// value survives the saves before the day's papercut.
TEST_P(QNMetricsActivePeriods, CountPeriodsSinceTheLastActiveOne) {
  const ActivePeriodCase& c = GetParam();
  // The clock is set before the registration, so that the first launch falls into the period the
  // case names.
  platform::Clock::setWallTime(referenceSecondsOfUTC(c.from));
  tracker->addCommonMetrics();
  EXPECT_EQ(metricsOf("common.monthlyActive").begin()->second, 0);
  tracker->saveToPreferences();  // the first computation ever: -1
  EXPECT_EQ(metricsOf("common.monthlyActive").begin()->second, -1);
  // Closes the first launch's day. The save after it stores the state that the second tracker
  // restores.
  tracker->makePaperCutWithTimestamp(platform::Date{platform::Clock::now()});
  tracker->saveToPreferences();

  platform::Clock::setWallTime(referenceSecondsOfUTC(c.to));
  auto relaunched = QNMetricsTracker::create();
  relaunched->observeNetworkAvailability(monitor);
  // The saved state must be loaded before the metrics are registered, since the periods are
  // counted from the date it carries.
  relaunched->loadFromPreferences();
  // The fixture's helpers work on this member, so the new tracker has to replace the old one for
  // them to see it.
  tracker = relaunched;
  tracker->addCommonMetrics();
  platform::testing::drainMainQueue();  // the save queued by restoring
  // Saving twice shows that a second computation in the same launch does not bring the count back
  // to 0.
  tracker->saveToPreferences();
  tracker->saveToPreferences();
  tracker->makePaperCutWithTimestamp(platform::Date{platform::Clock::now()});
  const auto values = metrics_testing::entryValues(tracker->paperCuts().back());
  // Picks the entries of one identifier and cuts it off: "common.monthlyActive/MacBookPro/10.14"
  // becomes "MacBookPro/10.14". Searching backwards from position 0 matches at the very start of
  // the key and nowhere else.
  auto valuesOf = [&values](const std::string& identifier) {
    MetricValues found;
    for (const auto& [key, value] : values)
      if (key.rfind(identifier + "/", 0) == 0) found[key.substr(identifier.size() + 1)] = value;
    return found;
  };
  EXPECT_EQ(valuesOf("common.monthlyActive"), c.monthly);
  EXPECT_EQ(valuesOf("common.quarterlyActive"), c.quarterly);
  EXPECT_EQ(valuesOf("common.yearlyActive"), c.yearly);
}

const char* kActiveModelKey = "MacBookPro/10.14";

// Calendar boundaries count, not elapsed time: the two hours around midnight on March 31 cross one
// month and one quarter. January to March is two months within one quarter, so the quarterly entry
// is missing. Long gaps are capped at two years: 36 months are reported as 24, 12 quarters as 8
// and 3 years as 2.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, QNMetricsActivePeriods,
    ::testing::Values(
        ActivePeriodCase{"SameMonth", "2026-03-02 09:00", "2026-03-20 09:00", {}, {}, {}},
        ActivePeriodCase{"NextMonth",
                         "2026-03-31 23:00",
                         "2026-04-01 01:00",
                         {{kActiveModelKey, 1}},
                         {{kActiveModelKey, 1}},
                         {}},
        ActivePeriodCase{
            "TwoMonths", "2026-01-15 09:00", "2026-03-15 09:00", {{kActiveModelKey, 2}}, {}, {}},
        ActivePeriodCase{"NewYear",
                         "2026-12-31 12:00",
                         "2027-01-01 12:00",
                         {{kActiveModelKey, 1}},
                         {{kActiveModelKey, 1}},
                         {{kActiveModelKey, 1}}},
        ActivePeriodCase{"ThreeYears",
                         "2023-03-02 09:00",
                         "2026-03-02 09:00",
                         {{kActiveModelKey, 24}},
                         {{kActiveModelKey, 8}},
                         {{kActiveModelKey, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Input devices ----

TEST_F(QNMetricsCommonMetricsTest, InputDevicesByKind) {
  tracker->addInputDeviceMetrics();
  tracker->addInputDeviceMetrics();  // a second call does nothing
  EXPECT_EQ(metricsOf("common.inputdevices"),
            (MetricValues{{"System/System", 1},
                          {"Keyboard/[Apple Inc.] USB (0x5ac:0x262)", 1},
                          {"Mouse/[Apple Inc.] USB (0x5ac:0x262)", 1}}));

  using platform::DeviceRegistry;
  // Usage page 1 with usage 2 is the HID pair for a mouse, which is where the kind in the expected
  // key comes from. The numeric IDs appear there in hexadecimal.
  platform::Dictionary mouse{
      {Value("Manufacturer"), Value("Logitech")},
      {Value("Product"), Value("USB Optical Mouse")},
      {Value("VendorID"), Value(0x46d)},
      {Value("ProductID"), Value(0xc077)},
      {Value("Transport"), Value("USB")},
      {Value("DeviceUsagePairs"),
       Value::array({Value::dictionary(
           {{Value("DeviceUsagePage"), Value(1)}, {Value("DeviceUsage"), Value(2)}})})}};
  DeviceRegistry::addEntry(DeviceRegistry::rootEntryID(), {"IOHIDInterface", "", "", mouse});
  // A device with nothing but a manufacturer, and below it one whose vendor ID is a string, must
  // both be coped with.
  platform::Dictionary bare{{Value("Manufacturer"), Value("Nobody")}};
  DeviceRegistry::addEntry(DeviceRegistry::rootEntryID(), {"IOHIDInterface", "", "", bare});
  platform::Dictionary odd{{Value("VendorID"), Value("not a number")}};
  DeviceRegistry::addEntry(DeviceRegistry::rootEntryID(), {"IOHIDInterface", "", "", odd});
  // The devices were added after the registration and reach the tracker through the main queue.
  platform::testing::drainMainQueue();
  const MetricValues devices = metricsOf("common.inputdevices");
  // The three devices from before and the new mouse make four, so neither incomplete device has an
  // entry of its own.
  EXPECT_EQ(devices.size(), 4u);
  EXPECT_EQ(devices.count("Mouse/[Logitech] USB (0x46d:0xc077)"), 1u);
}

}  // namespace
