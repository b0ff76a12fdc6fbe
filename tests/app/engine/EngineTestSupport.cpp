/*
 * Gives engine tests a simulated desktop, an engine whose actions run on the main queue, and
 * helpers that build events, push them in and read back the outcome. A test usually calls
 * makeEngine, builds an event, injects it, then looks at the delivered events or an action count.
 * The delivered-event log and the main bundle path are process-wide, so set-up clears the log and
 * tear-down resets the path.
 */
#include "EngineTestSupport.h"

#include "QNKit/metrics/QNMetric.h"
#include "QNKit/metrics/QNMetricsTracker.h"
#include "platform/desktop/SimulatedDesktop.h"
#include "platform/runtime/OperationQueue.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"

namespace tarnwell::testing {

using platform::Event;
using platform::Value;

void EngineTest::SetUp() {
  platform::Bundle::setMainBundlePath(std::filesystem::path(TARNWELL_APP_BUNDLE));
  ASSERT_TRUE(platform::SimulatedDesktop::install(
      platform::SimulatedDesktop::programOptions(platform::testing::currentStateRoot() / "host")));
  // Work queued by the install runs first, so events it delivers are wiped by the clear below
  // instead of turning up in the test's results.
  platform::testing::drainMainQueue();
  platform::EventTap::clearDeliveredEventsForTesting();
}

void EngineTest::TearDown() {
  // Deactivation and the idle run come while the fixture still holds the engine, so work queued by
  // deactivating runs before that reference goes. A test that never called makeEngine has a null
  // engine here.
  if (engine) engine->setActive(false);
  platform::testing::runMainUntilIdle();
  engine.reset();
  platform::Bundle::setMainBundlePath(std::nullopt);
}

std::shared_ptr<Tarnwell> EngineTest::makeEngine() {
  engine = Tarnwell::init();
  engine->setActionExecutionQueue(&platform::OperationQueue::mainQueue());
  return engine;
}

Event EngineTest::wheelEvent(std::int64_t horizontalLines, std::int64_t verticalLines) {
  Event event(platform::kEventScrollWheel);
  event.setIntegerValueField(platform::kScrollWheelEventDeltaAxis1, verticalLines);
  event.setIntegerValueField(platform::kScrollWheelEventDeltaAxis2, horizontalLines);
  // Axis 1 is vertical and axis 2 horizontal. Points are ten per line, so a tick of 3 lines
  // carries 30 points.
  event.setIntegerValueField(platform::kScrollWheelEventPointDeltaAxis1, verticalLines * 10);
  event.setIntegerValueField(platform::kScrollWheelEventPointDeltaAxis2, horizontalLines * 10);
  return event;
}

Event mouseMovedEvent(platform::Point at, std::int64_t dx, std::int64_t dy, bool trackpad) {
  Event event(platform::kEventMouseMoved, at);
  event.setIntegerValueField(platform::kMouseEventDeltaX, dx);
  event.setIntegerValueField(platform::kMouseEventDeltaY, dy);
  if (trackpad) event.setIntegerValueField(88, 1);
  return event;
}

void EngineTest::inject(const Event& event) {
  platform::EventTap::injectHardwareEvent(event);
  platform::testing::drainMainQueue();
}

std::int64_t EngineTest::actionCount(const std::string& responder, const std::string& action) {
  auto tracker = QNMetricsTracker::sharedMetricsTracker();
  // Settling first lets counts still in progress reach the metric. An action that was never
  // counted has no metric and reads as 0.
  tracker->settleOutstandingOperationsWithOperationSync(nullptr);
  auto metric = tracker->_findMetricForIdentifier("app.actions", responder, action);
  return metric ? metric->value() : 0;
}

std::vector<Event> EngineTest::eventsDeliveredTo(platform::DeliveredEvent::Receiver receiver) {
  std::vector<Event> events;
  for (const auto& delivered : platform::EventTap::deliveredEventsForTesting())
    if (delivered.receiver == receiver) events.push_back(delivered.event);
  return events;
}

void EngineTest::setSymbolicHotKey(const std::string& symbolicHotKey, std::optional<bool> enabled,
                                   std::optional<std::vector<std::int64_t>> parameters) {
  Value hotKeys =
      platform::PreferenceDomains::valueForKey("AppleSymbolicHotKeys", "com.apple.symbolichotkeys");
  // The entry is built from nothing and replaces the stored one whole, so an argument left out
  // removes that key rather than keeping its earlier value.
  Value entry = Value::dictionary({});
  if (enabled) entry.set("enabled", *enabled);
  if (parameters) {
    platform::Array values;
    for (std::int64_t p : *parameters) values.push_back(p);
    entry.set("value", Value::dictionary({{"parameters", Value(values)}, {"type", "standard"}}));
  }
  hotKeys.set(symbolicHotKey, entry);
  ASSERT_TRUE(platform::PreferenceDomains::setValueForKey("AppleSymbolicHotKeys", hotKeys,
                                                          "com.apple.symbolichotkeys"));
}

}  // namespace tarnwell::testing
