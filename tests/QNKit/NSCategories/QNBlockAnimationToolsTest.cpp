/*
 * Tests the functions that attach start and stop callbacks to an animation through its delegate.
 * The first test runs short sequences of setting and clearing on fresh animations and then looks
 * at which delegate is left and which handlers can be read back. The second plays two fades on a
 * layer and compares the full order of callbacks, including the flag that tells a finished
 * animation from a removed one.
 */
#include "QNKit/NSCategories/QNBlockAnimationTools.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"

namespace {

using platform::Animation;
using platform::BasicAnimation;

// A delegate that is not the tools' own.
class ForeignAnimationDelegate : public platform::AnimationDelegate {};

TEST(QNBlockAnimationToolsTest, HandlersInstallReplaceAndClearTheDelegate) {
  enum class Step { SetStart, ClearStart, SetStop, ClearStop };
  enum class Expect { Foreign, Helper, None };
  struct Case {
    const char* name;
    bool startsForeign;
    // Applied in order to one new animation. Both handlers share a single helper delegate, so the
    // order decides whether the helper stays: clearing start while stop is set keeps it, clearing
    // the last one drops it.
    std::vector<Step> steps;
    Expect delegate;
    bool hasStart, hasStop;
  };
  const Case cases[] = {
      {"a start handler replaces a foreign delegate",
       true,
       {Step::SetStart},
       Expect::Helper,
       true,
       false},
      {"clearing on a foreign delegate removes it",
       true,
       {Step::ClearStop},
       Expect::None,
       false,
       false},
      {"one handler left keeps the helper",
       false,
       {Step::SetStart, Step::SetStop, Step::ClearStart},
       Expect::Helper,
       false,
       true},
      {"clearing both removes the helper",
       false,
       {Step::SetStart, Step::SetStop, Step::ClearStart, Step::ClearStop},
       Expect::None,
       false,
       false},
      {"a foreign delegate is only read", true, {}, Expect::Foreign, false, false},
  };
  for (const auto& c : cases) {
    auto animation = BasicAnimation::animationWithKeyPath("opacity");
    auto foreign = std::make_shared<ForeignAnimationDelegate>();
    if (c.startsForeign) animation->setDelegate(foreign);
    for (Step step : c.steps) {
      switch (step) {
        case Step::SetStart:
          QNBlockAnimationTools::setAnimationDidStartHandler(*animation, [](Animation&) {});
          break;
        case Step::ClearStart:
          QNBlockAnimationTools::setAnimationDidStartHandler(*animation, nullptr);
          break;
        case Step::SetStop:
          QNBlockAnimationTools::setAnimationDidStopHandler(*animation, [](Animation&, bool) {});
          break;
        case Step::ClearStop:
          QNBlockAnimationTools::setAnimationDidStopHandler(*animation, nullptr);
          break;
      }
    }
    const auto& delegate = animation->delegate();
    switch (c.delegate) {
      case Expect::Foreign:
        EXPECT_EQ(delegate, foreign) << c.name;
        break;
      case Expect::Helper:
        // The cast gives null both for a missing delegate and for one of another class, so this
        // check rules out both.
        EXPECT_NE(std::dynamic_pointer_cast<QNBlockAnimationHelper>(delegate), nullptr) << c.name;
        break;
      case Expect::None:
        EXPECT_EQ(delegate, nullptr) << c.name;
        break;
    }
    EXPECT_EQ(static_cast<bool>(QNBlockAnimationTools::animationDidStartHandler(*animation)),
              c.hasStart)
        << c.name;
    EXPECT_EQ(static_cast<bool>(QNBlockAnimationTools::animationDidStopHandler(*animation)),
              c.hasStop)
        << c.name;
  }
}

TEST(QNBlockAnimationToolsTest, HandlersHearStartAndStopWithTheFinishedFlag) {
  auto layer = platform::Layer::layer();
  std::vector<std::string> log;
  // The name is copied into both callbacks because the parameter is gone once makeFade returns;
  // the log is taken by reference, so it must outlive the animations' callbacks.
  auto makeFade = [&log](std::string name) {
    auto fade = BasicAnimation::animationWithKeyPath("opacity");
    fade->setFromValue(1.0);
    fade->setToValue(0.0);
    fade->setDuration(0.5);
    QNBlockAnimationTools::setAnimationDidStartHandler(
        *fade, [&log, name](Animation&) { log.push_back(name + " start"); });
    QNBlockAnimationTools::setAnimationDidStopHandler(
        *fade, [&log, name](Animation&, bool finished) {
          log.push_back(name + (finished ? " finished" : " removed"));
        });
    return fade;
  };
  layer->addAnimation(makeFade("whole"), "whole");
  layer->addAnimation(makeFade("cut"), "cut");
  platform::testing::runMainFor(0.25);
  // Both fades last 0.5 seconds and are halfway here. Removing one stops it with a false flag; the
  // other ends with a true flag during the next run, which reaches 0.55 seconds in total.
  layer->removeAnimationForKey("cut");
  platform::testing::runMainFor(0.3);
  EXPECT_EQ(
      log, (std::vector<std::string>{"whole start", "cut start", "cut removed", "whole finished"}));
}

}  // namespace
