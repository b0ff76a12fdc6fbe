/*
 * Checks how a coordinator collects animation steps and completion handlers from several callers
 * and plays them as one animation group. A run calls its customisation first, then the steps in
 * the order they were added, all within the call; the handlers follow once the group has
 * completed, the run's own one last. The tests pump the main run loop to let that happen, so their
 * timings have to match the durations set on the group.
 */
#include "QNKit/controls/QNAnimationCoordinator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewAnimator.h"

namespace {

using platform::AnimationContext;

TEST(QNAnimationCoordinatorTest, NothingToRunRunsNoGroupUnlessACompletionWaits) {
  auto coordinator = QNAnimationCoordinator::animationCoordinator();
  int customized = 0, completed = 0;
  // With no steps, no handlers and no completion for this run there is no group to customise, so
  // the callback must not be called. The next run differs in having a completion, which is enough
  // to make it go ahead.
  coordinator->runAnimationsWithCustomization(
      [&customized](QNAnimationCoordinator&, AnimationContext&) { ++customized; }, nullptr);
  platform::testing::drainMainQueue();
  EXPECT_EQ(customized, 0);
  coordinator->runAnimationsWithCompletionHandler(
      [&completed](QNAnimationCoordinator&) { ++completed; });
  platform::testing::drainMainQueue();
  EXPECT_EQ(completed, 1);
  // Absent callbacks are not kept: the lists stay empty.
  coordinator->addAnimation(nullptr, nullptr);
  // Had the null callbacks been stored, the lists would no longer count as empty and this
  // customisation would be called.
  coordinator->runAnimationsWithCustomization(
      [&customized](QNAnimationCoordinator&, AnimationContext&) { ++customized; }, nullptr);
  EXPECT_EQ(customized, 0);
}

TEST(QNAnimationCoordinatorTest, StepsRunInOneGroupAndHandlersAfterItCompletes) {
  std::vector<std::string> log;
  auto view = std::make_shared<platform::View>(platform::makeRect(0, 0, 10, 10));
  auto coordinator = QNAnimationCoordinator::animationCoordinator();
  // Remembers the context the first step saw, so that the second can prove it shares the same
  // group.
  AnimationContext* group = nullptr;
  double stepDuration = 0;
  // Two independent callers contribute.
  coordinator->addAnimation(
      [&](QNAnimationCoordinator&, AnimationContext& context) {
        EXPECT_EQ(&context, &AnimationContext::currentContext());
        stepDuration = context.duration();
        group = &context;
        log.push_back("fade");
        view->animator().setAlphaValue(0);
      },
      [&log](QNAnimationCoordinator&) { log.push_back("after fade"); });
  coordinator->addAnimation([&](QNAnimationCoordinator&, AnimationContext& context) {
    EXPECT_EQ(&context, group);
    log.push_back("second");
  });
  coordinator->addCompletionHandler([&log](QNAnimationCoordinator&) { log.push_back("after"); });
  coordinator->runAnimationsWithCustomization(
      [&log](QNAnimationCoordinator&, AnimationContext& context) {
        context.setDuration(1);
        log.push_back("customize");
      },
      [&log](QNAnimationCoordinator&) { log.push_back("done"); });
  // Read before the run loop is pumped: the steps have run already, while no handler has.
  EXPECT_EQ(log, (std::vector<std::string>{"customize", "fade", "second"}));
  EXPECT_EQ(stepDuration, 1);  // the customisation ran first
  platform::testing::runMainFor(0.5);
  EXPECT_EQ(log.size(), 3u);
  // Together with the 0.5 seconds before, this passes the group's duration of one second by a
  // small margin.
  platform::testing::runMainFor(0.51);
  EXPECT_EQ(view->alphaValue(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"customize", "fade", "second", "after fade", "after",
                                           "done"}));
  // Runs leave the lists in place: a second run does it all again.
  log.clear();
  // The customisation and the completion of the first run belonged to that run alone, so neither
  // is logged again and the duration is back at the default.
  coordinator->runAnimationsWithCompletionHandler(nullptr);
  platform::testing::runMainFor(0.3);
  EXPECT_EQ(log, (std::vector<std::string>{"fade", "second", "after fade", "after"}));
  EXPECT_EQ(stepDuration, platform::kDefaultAnimationDuration);
}

TEST(QNAnimationCoordinatorTest, ARunKeepsTheCoordinatorUntilItsGroupCompletes) {
  auto view = std::make_shared<platform::View>(platform::makeRect(0, 0, 10, 10));
  auto coordinator = QNAnimationCoordinator::animationCoordinator();
  std::weak_ptr<QNAnimationCoordinator> weak = coordinator;
  // The animated alpha gives the group a length, so there is a time when only the run itself keeps
  // the coordinator alive.
  coordinator->addAnimation(
      [&view](QNAnimationCoordinator&, AnimationContext&) { view->animator().setAlphaValue(0); });
  bool completedAlive = false;
  // Captures the weak pointer, since a shared one would keep the coordinator alive by itself and
  // prove nothing.
  coordinator->runAnimationsWithCompletionHandler(
      [&weak, &completedAlive](QNAnimationCoordinator& c) {
        completedAlive = weak.lock().get() == &c;
      });
  coordinator.reset();
  platform::testing::runMainFor(0.1);
  EXPECT_FALSE(weak.expired());
  platform::testing::runMainFor(0.2);
  EXPECT_TRUE(completedAlive);
  EXPECT_TRUE(weak.expired());
}

}  // namespace
