#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UITestSupport.h"
#include "platform/host/ProcessWorld.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"
#include "platform/testing/ApplicationDescriptions.h"
#include "platform/testing/RunLoopPump.h"

namespace platform::testing {
namespace {

class ApplicationTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    app = Application::sharedApplication();
    delegate = std::make_shared<RecordingDelegate>();
    app->setDelegate(delegate);
    token = NotificationCenter::defaultCenter().addObserver(
        kApplicationWillTerminateNotification, nullptr,
        [this](const Notification& n) { posted.push_back(n.object); });
  }
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(token);
    UITest::TearDown();
  }

  std::shared_ptr<Application> app;
  std::shared_ptr<RecordingDelegate> delegate;
  NotificationCenter::ObserverToken token = 0;
  std::vector<std::shared_ptr<Object>> posted;
};

TEST_F(ApplicationTest, SharedInstanceIsOneObjectUntilReset) {
  EXPECT_EQ(Application::sharedApplication(), app);
  EXPECT_FALSE(app->exitsOnTerminate());
  Application::resetForTesting();
  EXPECT_NE(Application::sharedApplication(), app);
}

TEST_F(ApplicationTest, SendsTheProcesssOwnActivationAndHiding) {
  std::vector<std::string> heard;
  std::vector<std::string> heardFromOthers;
  auto& center = NotificationCenter::defaultCenter();
  const auto fromApp =
      center.addObserver("", app.get(), [&](const Notification& n) { heard.push_back(n.name); });
  const auto other = std::make_shared<Object>();
  const auto fromOther = center.addObserver(
      "", other.get(), [&](const Notification& n) { heardFromOthers.push_back(n.name); });
  ProcessWorld::launchApplication(applicationDescription("com.example.a", "A"));
  ProcessWorld::setFrontProcess(ProcessWorld::currentProcess());
  ProcessWorld::showHideProcess(ProcessWorld::currentProcess(), false);
  drainMainQueue();
  center.removeObserver(fromApp);
  center.removeObserver(fromOther);
  EXPECT_EQ(heard, (std::vector<std::string>{kApplicationDidBecomeActiveNotification,
                                             kApplicationDidHideNotification,
                                             kApplicationDidResignActiveNotification}));
  EXPECT_TRUE(heardFromOthers.empty());
}

TEST_F(ApplicationTest, DelegateIsNotRetained) {
  delegate.reset();
  EXPECT_EQ(app->delegate(), nullptr);
  app->terminate(nullptr);  // no delegate to ask
  EXPECT_TRUE(app->isTerminated());
}

TEST_F(ApplicationTest, RunEndsWhenATimerTerminatesTheApplication) {
  // Only timers are due: the loop sleeps through to each of them and returns
  // the moment one of them terminates, not at a later periodic wake-up.
  int ticks = 0;
  auto tick = Timer::create(2.5, true, [&](const std::shared_ptr<Timer>&) { ++ticks; });
  auto quit =
      Timer::create(10.25, false, [&](const std::shared_ptr<Timer>&) { app->terminate(nullptr); });
  RunLoop::main().addTimer(tick, kRunLoopDefaultMode);
  RunLoop::main().addTimer(quit, kRunLoopDefaultMode);
  const TimeInterval start = Clock::awakeTime();
  app->run();
  EXPECT_TRUE(app->isTerminated());
  EXPECT_EQ(ticks, 4);
  EXPECT_DOUBLE_EQ(Clock::awakeTime() - start, 10.25);
  tick->invalidate();
}

TEST_F(ApplicationTest, RunAfterTerminationReturnsAtOnce) {
  app->terminate(nullptr);
  app->run();
  EXPECT_TRUE(app->isTerminated());
}

TEST_F(ApplicationTest, TerminateWithSilentDelegatePostsWillTerminate) {
  app->terminate(nullptr);
  EXPECT_TRUE(delegate->calls.empty());  // answers neither operation
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], app);
  EXPECT_TRUE(app->isTerminated());
}

TEST_F(ApplicationTest, TerminateAsksAndTellsAnsweringDelegate) {
  delegate->operations = {ApplicationDelegateOperation::ShouldTerminate,
                          ApplicationDelegateOperation::WillTerminate};
  app->terminate(nullptr);
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldTerminate", "willTerminate"}));
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_TRUE(app->isTerminated());
}

TEST_F(ApplicationTest, DelegateCanCancelTermination) {
  delegate->operations = {ApplicationDelegateOperation::ShouldTerminate,
                          ApplicationDelegateOperation::WillTerminate};
  delegate->reply = ApplicationTerminateReply::Cancel;
  app->terminate(nullptr);
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldTerminate"}));
  EXPECT_TRUE(posted.empty());
  EXPECT_FALSE(app->isTerminated());
}

TEST_F(ApplicationTest, ActionsWithoutTargetTravelTheChain) {
  auto sender = std::make_shared<Object>();
  // The delegate answers "about"; the application answers "terminate".
  EXPECT_EQ(app->targetForAction("about"), delegate);
  EXPECT_TRUE(app->sendAction("about", nullptr, sender));
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"about"}));
  EXPECT_EQ(delegate->senders, (std::vector<std::shared_ptr<Object>>{sender}));

  EXPECT_EQ(app->targetForAction("terminate"), app);
  EXPECT_TRUE(app->sendAction("terminate", nullptr, sender));
  EXPECT_TRUE(app->isTerminated());

  EXPECT_EQ(app->targetForAction("nobodyAnswers"), nullptr);
  EXPECT_FALSE(app->sendAction("nobodyAnswers", nullptr, sender));
  EXPECT_FALSE(app->sendAction("", nullptr, sender));
}

TEST_F(ApplicationTest, ExplicitTargetIsNotBypassed) {
  auto target = std::make_shared<ValidatingTarget>();
  EXPECT_TRUE(app->sendAction("about", target, nullptr));
  EXPECT_EQ(target->calls, (std::vector<std::string>{"about"}));
  EXPECT_TRUE(delegate->calls.empty());
  // A target that does not answer does not hand the action to the chain.
  EXPECT_FALSE(app->sendAction("openPreferences", target, nullptr));
  EXPECT_TRUE(delegate->calls.empty());
}

// A library's state that its own clean-up at exit tears down (as OpenSSL's
// tables and ICU's data are), and a worker thread still using it: one that
// meets the state torn down crashes, as such a worker does. The clean-up
// waits for the worker to have met it, so exiting through it always fails.
struct LibraryStateTornDownAtExit {
  std::atomic<bool> inUse{false};
  std::atomic<bool> tornDown{false};
  std::atomic<bool> metByAWorker{false};
  ~LibraryStateTornDownAtExit() {
    tornDown = true;
    while (inUse && !metByAWorker) std::this_thread::yield();
  }
};
LibraryStateTornDownAtExit gLibraryState;

void terminateWhileAWorkerUsesALibrary(Application& application) {
  gLibraryState.inUse = true;
  std::thread([] {
    while (!gLibraryState.tornDown) std::this_thread::yield();
    gLibraryState.metByAWorker = true;
    std::abort();
  }).detach();
  application.setExitsOnTerminate(true);
  application.terminate(nullptr);
}

// Terminating ends the process while other threads are still at work,
// without tearing down the libraries they use under them.
TEST_F(ApplicationTest, TerminatingEndsTheProcessWithoutTearingLibrariesDownUnderItsThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(terminateWhileAWorkerUsesALibrary(*app), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform::testing
