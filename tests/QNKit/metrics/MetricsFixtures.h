// A main bundle with an identifier and a version (papercuts need both), a
// fixed system identifier, and a tracker of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/metrics/QNMetricsTracker.h"
#include "platform/core/Value.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/UserDefaults.h"
#include "platform/testing/TestEnvironment.h"

namespace metrics_testing {

inline constexpr const char* kApplicationID = "com.quenlark.Tarnwell";
inline constexpr const char* kSystemID = "SYSTEM-ID";
inline constexpr double kHour = 3600.0;
inline constexpr double kDay = 86400.0;

// A papercut's "timestamp" of a moment (seconds since the reference date).
inline double timestampOf(double referenceSeconds) {
  return std::floor(referenceSeconds + platform::kUnixToReferenceDate);
}

class MetricsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeMainBundle(platform::Value::dictionary(
        {{"CFBundleIdentifier", kApplicationID}, {"CFBundleShortVersionString", "2.1"}}));
    platform::PreferenceDomains::setValueForKey("MetricsRandomSystemID", platform::Value(kSystemID),
                                                kApplicationID, platform::PreferencesHost::Current);
    tracker = QNMetricsTracker::create();
  }
  void TearDown() override { platform::Bundle::setMainBundlePath(std::nullopt); }

  // A new main bundle with this information dictionary.
  void writeMainBundle(const platform::Value& info) {
    static int count = 0;
    const auto app =
        platform::testing::currentStateRoot() / ("App" + std::to_string(++count) + ".app");
    std::filesystem::create_directories(app / "Contents");
    platform::PropertyList::writeFile(info, app / "Contents" / "Info.plist",
                                      platform::PropertyListFormat::Xml, nullptr);
    platform::Bundle::setMainBundlePath(app);
  }

  void settle() { tracker->settleOutstandingOperationsWithOperationSync(nullptr); }

  // The value of a registered metric; -1 when there is none.
  std::int64_t valueOf(const std::string& identifier,
                       std::optional<std::string> primary = std::nullopt,
                       std::optional<std::string> secondary = std::nullopt) {
    auto metric = tracker->_findMetricForIdentifier(identifier, primary, secondary);
    return metric ? metric->value() : -1;
  }

  // The stored "Metrics" entry of this system.
  static platform::Value storedEntry() {
    return platform::UserDefaults::standardUserDefaults()->dictionaryForKey(
        "Metrics")[platform::Value(kSystemID)];
  }

  std::shared_ptr<QNMetricsTracker> tracker;
};

// The metric entries of a papercut record, as identifier → value.
inline std::map<std::string, std::int64_t> entryValues(const platform::Value& record) {
  std::map<std::string, std::int64_t> values;
  for (const auto& entry : record["metrics"].asArray()) {
    std::string key = entry["identifier"].asString();
    if (entry.contains("primary")) key += "/" + entry["primary"].asString();
    if (entry.contains("secondary")) key += "/" + entry["secondary"].asString();
    values[key] = entry["value"].integerValue();
  }
  return values;
}

}  // namespace metrics_testing
