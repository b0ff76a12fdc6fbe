/*
 * Tests layer, view and constraint animations, from the pure arithmetic of timing curves, progress
 * and interpolation up to whole transactions and animation groups. A change sets the model value
 * at once or step by step, depending on the path it takes, and the tests compare that with what
 * the presentation layer shows. Time moves when a test calls runMainFor, and start and stop
 * callbacks reach the log through the main queue, so the expected values depend on the sum of the
 * runs so far. Runs meant to pass an end overshoot it slightly, for example 0.51 s for 0.5 s, to
 * avoid depending on the exact boundary.
 */
#include "platform/ui/Animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "platform/graphics/BezierPath.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutAnchor.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/MediaTimingFunction.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Transform3D.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewAnimator.h"

namespace platform::testing {
namespace {

// Records the start and stop calls it gets, with the finished flag.
class StopRecorder : public AnimationDelegate {
 public:
  // The log is borrowed, not owned: it has to outlive every callback that may still be delivered.
  explicit StopRecorder(std::vector<std::string>* log, std::string name)
      : log_(log), name_(std::move(name)) {}
  void animationDidStart(Animation&) override { log_->push_back(name_ + " start"); }
  void animationDidStop(Animation&, bool finished) override {
    log_->push_back(name_ + (finished ? " finished" : " removed"));
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

class AnimationTest : public UITest {
 protected:
  // A layer in the model state the tests start from.
  std::shared_ptr<Layer> makeStillLayer() {
    // Actions are disabled so that setting up starts no implicit animations, which would otherwise
    // show up in the tests' keys and presented values.
    auto layer = Layer::layer();
    Transaction::begin();
    Transaction::setDisableActions(true);
    layer->setBounds(makeRect(0, 0, 100, 50));
    layer->setPosition({50, 25});
    Transaction::commit();
    return layer;
  }
  // Reads the value as shown on screen, running animations included, where layer.opacity() gives
  // the model value.
  double presentedOpacity(const Layer& layer) { return layer.presentationLayer()->opacity(); }
};

TEST_F(AnimationTest, TimingFunctionsFollowTheirCurves) {
  struct Case {
    std::shared_ptr<MediaTimingFunction> function;
    double fraction, expected;
  };
  // Ease-out mirrors ease-in, so their values at 0.5 add up to 1. A fraction past the end, 1.5, is
  // held at 1, and an unknown name behaves as linear. The expected values are rounded to five
  // decimals, hence the tolerance of 1e-4.
  const Case cases[] = {
      {MediaTimingFunction::functionWithName(kMediaTimingFunctionLinear), 0.3, 0.3},
      {MediaTimingFunction::functionWithName(kMediaTimingFunctionEaseIn), 0.5, 0.31536},
      {MediaTimingFunction::functionWithName(kMediaTimingFunctionEaseOut), 0.5, 0.68464},
      {MediaTimingFunction::functionWithName(kMediaTimingFunctionEaseInEaseOut), 0.25, 0.12916},
      {MediaTimingFunction::functionWithName(kMediaTimingFunctionDefault), 0.5, 0.80240},
      {MediaTimingFunction::functionWithControlPoints(1, 0, 0, 1), 0.25, 0.02972},
      {MediaTimingFunction::functionWithControlPoints(1, 0, 0, 1), 1.5, 1},
      {MediaTimingFunction::functionWithName("no such curve"), 0.7, 0.7},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(c.function->valueAt(c.fraction), c.expected, 1e-4)
        << c.function->description() << " at " << c.fraction;
  }
}

TEST_F(AnimationTest, ProgressHonoursRepeatsReversalAndFillModes) {
  struct Case {
    double duration, repeatCount;
    bool autoreverses;
    FillMode fill;
    double time;
    std::optional<double> expected;
  };
  // A repeat count of 0 means one pass, and the end is exclusive: at time 1.0 a removed animation
  // has no progress. With 2.5 passes, time 2.25 lies 0.25 into the third. Two reversing passes of
  // 1 s last 4 s and end back at the start, so filling forwards holds 0.
  const Case cases[] = {
      {1, 0, false, FillMode::Removed, 0.25, 0.25},
      {0, 0, false, FillMode::Removed, 0.125, 0.5},  // 0 stands for 0.25 s
      {1, 0, false, FillMode::Removed, 1.0, std::nullopt},
      {1, 0, false, FillMode::Forwards, 3.0, 1.0},
      {1, 0, false, FillMode::Removed, -0.5, std::nullopt},
      {1, 0, false, FillMode::Backwards, -0.5, 0.0},
      {1, 0, true, FillMode::Removed, 1.5, 0.5},  // on the way back
      {1, 2.5, false, FillMode::Removed, 2.25, 0.25},
      {1, 2.5, false, FillMode::Both, 9, 0.5},  // held where the half pass ended
      {1, 2, true, FillMode::Forwards, 4, 0.0},
  };
  for (const auto& c : cases) {
    auto animation = BasicAnimation::animationWithKeyPath("opacity");
    animation->setDuration(c.duration);
    animation->setRepeatCount(c.repeatCount);
    animation->setAutoreverses(c.autoreverses);
    animation->setFillMode(c.fill);
    auto progress = animation->progressAt(c.time);
    // Both sides must agree on having a value before either is dereferenced below.
    ASSERT_EQ(progress.has_value(), c.expected.has_value()) << "at " << c.time;
    if (progress) {
      EXPECT_NEAR(*progress, *c.expected, 1e-9) << "at " << c.time;
    }
  }
}

TEST_F(AnimationTest, ImplicitChangesAnimateFromWhatShowsToTheNewModelValue) {
  auto layer = makeStillLayer();
  Transaction::begin();
  Transaction::setAnimationDuration(1);
  layer->setOpacity(0);
  Transaction::commit();
  EXPECT_EQ(layer->opacity(), 0);  // the model changes at once
  EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"opacity"}));
  // No time has passed, so the old value still shows although the model already holds 0.
  EXPECT_NEAR(presentedOpacity(*layer), 1, 1e-6);
  runMainFor(0.25);
  // A quarter of the way from 1 to 0, in even steps.
  EXPECT_NEAR(presentedOpacity(*layer), 0.75, 1e-6);
  // A change in flight starts where the value stands on screen.
  Transaction::begin();
  Transaction::setAnimationDuration(1);
  layer->setOpacity(1);
  Transaction::commit();
  // The new animation runs from 0.75 to 1 instead of jumping to the old model value 0. Half its
  // second later it shows 0.75 + 0.25 * 0.5 = 0.875.
  EXPECT_NEAR(presentedOpacity(*layer), 0.75, 1e-6);
  runMainFor(0.5);
  EXPECT_NEAR(presentedOpacity(*layer), 0.875, 1e-6);
  runMainFor(0.51);
  // A finished animation is removed from the layer, and the model value shows through again.
  EXPECT_FALSE(layer->hasAnimations());
  EXPECT_EQ(presentedOpacity(*layer), 1);
}

TEST_F(AnimationTest, DisabledActionsAndZeroDurationsChangeAtOnce) {
  auto layer = makeStillLayer();
  Transaction::begin();
  Transaction::setDisableActions(true);
  layer->setPosition({10, 10});
  // A nested transaction inherits the setting unless it sets its own.
  Transaction::begin();
  layer->setOpacity(0.5);
  Transaction::commit();
  Transaction::commit();
  EXPECT_FALSE(layer->hasAnimations());
  Transaction::begin();
  // Actions are enabled again here, so it is the zero duration alone that keeps the change from
  // animating.
  Transaction::setAnimationDuration(0);
  layer->setOpacity(0.2);
  Transaction::commit();
  EXPECT_FALSE(layer->hasAnimations());
  // Keys without an implicit animation never animate.
  layer->setMasksToBounds(true);
  layer->setName("plain");
  EXPECT_FALSE(layer->hasAnimations());
  // Outside any transaction the implicit one takes the defaults (0.25 s).
  layer->setPosition({20, 10});
  // Checked first because the next line dereferences it.
  ASSERT_NE(layer->animationForKey("position"), nullptr);
  EXPECT_EQ(layer->animationForKey("position")->duration(), 0.25);
}

// Answers a fixed action for its keys, when it answers at all.
class ActionTableDelegate : public Object, public LayerDelegate {
 public:
  // With answers false the delegate declares that it does not handle actions, and the layer must
  // then not call actionForLayer at all.
  bool respondsToLayerOperation(LayerDelegateOperation operation) const override {
    return answers && operation == LayerDelegateOperation::ActionForLayerForKey;
  }
  // A missing key gives an empty Value, which lets the search go on. That differs from a stored
  // Value::null(), which ends the search with no animation. Misses are counted too.
  Value actionForLayer(Layer&, std::string_view key) override {
    ++asked;
    auto it = table.find(std::string(key));
    return it == table.end() ? Value() : it->second;
  }
  bool answers = true;
  int asked = 0;
  std::map<std::string, Value> table;
};

TEST_F(AnimationTest, ActionLookupAsksTheDelegateThenTheActionsThenTheDefault) {
  auto custom = BasicAnimation::animationWithKeyPath("opacity");
  // Differs from the default of 0.25 s, so the duration of the running animation tells which
  // source supplied it.
  custom->setDuration(2);
  struct Case {
    const char* name;
    bool delegateAnswers;
    Value delegateAction;
    Value dictionaryAction;
    // The duration of the animation that runs; 0 for none.
    double expectedDuration;
  };
  // In the third row the delegate's null wins over an animation in the dictionary. In the last row
  // the same null has no effect, because the delegate does not respond.
  const Case cases[] = {
      {"default", true, {}, {}, 0.25},
      {"delegate's animation", true, Value(custom), {}, 2},
      {"delegate says none", true, Value::null(), Value(custom), 0},
      {"dictionary's animation", true, {}, Value(custom), 2},
      {"dictionary says none", true, {}, Value::null(), 0},
      {"delegate not asked", false, Value::null(), {}, 0.25},
  };
  for (const auto& c : cases) {
    auto layer = makeStillLayer();
    auto delegate = std::make_shared<ActionTableDelegate>();
    delegate->answers = c.delegateAnswers;
    // An empty action is left out of the table, so the delegate is asked but has nothing to say.
    if (!c.delegateAction.isNone()) delegate->table["opacity"] = c.delegateAction;
    layer->setDelegate(delegate);
    if (!c.dictionaryAction.isNone()) {
      layer->setActions(Value::dictionary({{"opacity", c.dictionaryAction}}));
    }
    // The layer was set up before it had a delegate, so this is the one change the delegate can be
    // asked about.
    layer->setOpacity(0.5);
    auto running = layer->animationForKey("opacity");
    EXPECT_EQ(running ? running->duration() : 0, c.expectedDuration) << c.name;
    EXPECT_EQ(delegate->asked, c.delegateAnswers ? 1 : 0) << c.name;
  }
}

TEST_F(AnimationTest, StopCallbacksSayWhetherTheAnimationFinished) {
  auto layer = makeStillLayer();
  std::vector<std::string> log;
  auto fade = BasicAnimation::animationWithKeyPath("opacity");
  fade->setFromValue(1.0);
  fade->setToValue(0.0);
  fade->setDuration(0.5);
  fade->setDelegate(std::make_shared<StopRecorder>(&log, "fade"));
  auto move = BasicAnimation::animationWithKeyPath("position.x");
  // No start value is given, so the movement begins at the layer's own x of 50.
  move->setToValue(80.0);
  move->setDuration(0.5);
  move->setDelegate(std::make_shared<StopRecorder>(&log, "move"));
  layer->addAnimation(fade, "fade");
  layer->addAnimation(move, "move");
  // The layer runs copies: changing the caller's object changes nothing.
  fade->setDuration(10);
  EXPECT_EQ(layer->animationForKey("fade")->duration(), 0.5);
  // Start callbacks are delivered on the main queue; until it is drained the log stays empty.
  drainMainQueue();
  EXPECT_EQ(log, (std::vector<std::string>{"fade start", "move start"}));
  runMainFor(0.25);
  // Halfway through 0.5 s the layer stands halfway from 50 to 80. The key path names x alone, so y
  // keeps its model value.
  EXPECT_NEAR(layer->presentationLayer()->position().x, 65, 1e-6);
  EXPECT_EQ(layer->presentationLayer()->position().y, 25);
  layer->removeAnimationForKey("move");
  EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"fade"}));
  drainMainQueue();
  // Together with the 0.25 s before, this passes the fade's end at 0.5 s.
  runMainFor(0.26);
  EXPECT_EQ(
      log, (std::vector<std::string>{"fade start", "move start", "move removed", "fade finished"}));
  // An animation added under a key in use replaces the running one.
  log.clear();
  // The caller's fade now lasts 10 s, so neither copy can finish by itself here. The second takes
  // the key from the first, and two additions log just one start.
  layer->addAnimation(fade, "fade");
  layer->addAnimation(fade, "fade");
  drainMainQueue();
  EXPECT_EQ(log, (std::vector<std::string>{"fade removed", "fade start"}));
}

TEST_F(AnimationTest, TransactionCompletionWaitsForItsAnimations) {
  auto layer = makeStillLayer();
  std::vector<std::string> log;
  Transaction::begin();
  Transaction::setCompletionBlock([&log] { log.push_back("outer"); });
  Transaction::setAnimationDuration(0.4);
  // This animation takes the outer 0.4 s and the position change below the inner 1 s, so the two
  // blocks could be told apart by time if the outer one did not wait.
  layer->setOpacity(0);
  Transaction::begin();
  Transaction::setAnimationDuration(1);
  Transaction::setCompletionBlock([&log] { log.push_back("inner"); });
  layer->setPosition({0, 0});
  Transaction::commit();
  Transaction::commit();
  Transaction::begin();
  Transaction::setCompletionBlock([&log] { log.push_back("empty"); });
  Transaction::commit();
  // With no animation to wait for, the block has already run when commit returns.
  EXPECT_EQ(log, (std::vector<std::string>{"empty"}));
  runMainFor(0.5);
  // At 0.5 s the outer transaction's own fade is over, but its block still waits for the nested
  // transaction's animation.
  EXPECT_EQ(log, (std::vector<std::string>{"empty"}));
  runMainFor(0.51);
  // At 1.01 s the nested animation is over, and the inner block runs before the outer one.
  EXPECT_EQ(log, (std::vector<std::string>{"empty", "inner", "outer"}));
  // A removed animation counts as ended.
  Transaction::begin();
  Transaction::setCompletionBlock([&log] { log.push_back("removed"); });
  layer->setOpacity(1);
  Transaction::commit();
  // Removes the fade before any time has passed. Its completion block still runs once the main
  // queue is drained.
  layer->removeAllAnimations();
  drainMainQueue();
  EXPECT_EQ(log.back(), "removed");
}

TEST_F(AnimationTest, KeyframesPassThroughTheirValues) {
  struct Case {
    const char* mode;
    std::vector<double> keyTimes;
    double fraction, expected;
  };
  // Without key times the values are spread evenly, so the middle one is reached at 0.5. Paced
  // mode goes by distance instead: of 40 in total, 0.125 covers 5. Discrete mode holds a value
  // until the next key time, so 0.6 still gives 10 and 0.95 gives 40.
  const Case cases[] = {
      {"linear", {}, 0.25, 5},          // halfway to the second of 0, 10, 40
      {"linear", {}, 0.75, 25},         // halfway from 10 to 40
      {"linear", {0, 0.8, 1}, 0.4, 5},  // key times stretch the first segment
      {"paced", {}, 0.125, 5},          // 0→10 takes a quarter of the distance
      {"paced", {}, 0.625, 25},         // and 10→40 the rest
      {"discrete", {0, 0.5, 0.9}, 0.6, 10},
      {"discrete", {0, 0.5, 0.9}, 0.95, 40},
  };
  for (const auto& c : cases) {
    auto animation = KeyframeAnimation::animationWithKeyPath("position.x");
    animation->setValues(Array{0.0, 10.0, 40.0});
    animation->setKeyTimes(c.keyTimes);
    animation->setCalculationMode(c.mode);
    EXPECT_NEAR(animation->valueAtFraction(c.fraction).doubleValue(), c.expected, 1e-9)
        << c.mode << " at " << c.fraction;
  }
  // Frames of a window as a keyframe animation of rects, eased per segment.
  auto frames = KeyframeAnimation::animationWithKeyPath("frame");
  frames->setValues(Array{makeRect(0, 0, 10, 10), makeRect(0, 0, 30, 10), makeRect(0, 0, 20, 10)});
  frames->setTimingFunctions({MediaTimingFunction::functionWithName(kMediaTimingFunctionEaseIn),
                              MediaTimingFunction::functionWithName(kMediaTimingFunctionLinear)});
  // Three rects make two segments, each with its own timing function. Fraction 0.25 is the middle
  // of the first, where ease-in gives 0.31536 of the way from 10 to 30. Fraction 0.75 is the
  // middle of the second, linear from 30 to 20.
  EXPECT_NEAR(frames->valueAtFraction(0.25).asRect().size.width, 10 + 20 * 0.31536, 1e-4);
  EXPECT_NEAR(frames->valueAtFraction(0.75).asRect().size.width, 25, 1e-9);
}

TEST_F(AnimationTest, GroupsRunTheirChildrenOnOneTimeline) {
  auto layer = makeStillLayer();
  std::vector<std::string> log;
  // A blink: 0.1 s each way, three times, children lasting as the group.
  auto dim = BasicAnimation::animationWithKeyPath("opacity");
  dim->setFromValue(1.0);
  dim->setToValue(0.0);
  auto later = BasicAnimation::animationWithKeyPath("position.y");
  later->setFromValue(0.0);
  later->setToValue(10.0);
  // Counted from the start of the group's pass, so this child fills the second half of each 0.1 s.
  later->setBeginTime(0.05);
  later->setDuration(0.05);
  auto group = AnimationGroup::animationGroup();
  group->setAnimations({dim, later});
  group->setDuration(0.1);
  group->setAutoreverses(true);
  // One repeat covers the way there and back, 0.2 s, so the whole group lasts 0.6 s.
  group->setRepeatCount(3);
  group->setDelegate(std::make_shared<StopRecorder>(&log, "blink"));
  layer->addAnimation(group, "blink");
  // The virtual clock steps in fractions of a microsecond: close, not exact.
  runMainFor(0.025);
  EXPECT_NEAR(presentedOpacity(*layer), 0.75, 1e-4);
  EXPECT_EQ(layer->presentationLayer()->position().y, 25);  // not begun in the group
  runMainFor(0.05);
  // At 0.075 s the child is 0.025 s into its 0.05 s, halfway from 0 to 10.
  EXPECT_NEAR(layer->presentationLayer()->position().y, 5, 1e-4);
  runMainFor(0.075);  // 0.15 s: on the way back
  EXPECT_NEAR(presentedOpacity(*layer), 0.5, 1e-4);
  // Brings the time to 0.59 s, just short of the end; the next run reaches 0.61 s.
  runMainFor(0.44);
  EXPECT_TRUE(log.empty() || log.back() != "blink finished");
  runMainFor(0.02);
  // The group reports once for the whole run, not for each repeat.
  EXPECT_EQ(log, (std::vector<std::string>{"blink start", "blink finished"}));
  EXPECT_EQ(presentedOpacity(*layer), 1);
}

TEST_F(AnimationTest, ValuesInterpolateByKind) {
  EXPECT_EQ(interpolateValues(Point{0, 10}, Point{10, 0}, 0.5), Value(Point{5, 5}));
  EXPECT_EQ(interpolateValues(makeRect(0, 0, 10, 10), makeRect(10, 10, 30, 10), 0.5),
            Value(makeRect(5, 5, 20, 10)));
  auto grey = interpolateValues(Value(Color::blackColor()), Value(Color::whiteColor()), 0.25)
                  .asObject<Color>();
  // The cast result is dereferenced next, so a value of another kind must stop the test here.
  ASSERT_NE(grey, nullptr);
  EXPECT_NEAR(grey->redComponent(), 0.25, 1e-9);
  // A rotation turns through the half angle instead of shrinking.
  Transform3D half = transformFromValue(
      interpolateValues(transformValue(Transform3D::rotation(std::numbers::pi / 2, 0, 0, 1)),
                        transformValue(Transform3D::identity()), 0.5));
  // Halfway between a quarter turn and none is 45 degrees, which keeps the point at length 1.
  // Averaging the matrix entries would give (0.5, 0.5) and shrink it.
  Point p = half.apply({1, 0});
  EXPECT_NEAR(p.x, std::cos(std::numbers::pi / 4), 1e-9);
  EXPECT_NEAR(p.y, std::sin(std::numbers::pi / 4), 1e-9);
  // Scale and translation about a centre, as a view's layer scales in place.
  Transform3D shrink =
      Transform3D::identity().translated(50, 25).scaled(0.9, 0.9).translated(-50, -25);
  // The last call in the chain acts on the point first: (0, 0) moves to (-50, -25), scales to
  // (-45, -22.5) and moves back to (5, 2.5).
  Point corner = shrink.apply({0, 0});
  EXPECT_NEAR(corner.x, 5, 1e-9);
  EXPECT_NEAR(corner.y, 2.5, 1e-9);
  // Paths of the same elements move point by point; others change halfway.
  auto a = BezierPath::rect(makeRect(0, 0, 10, 10));
  auto b = BezierPath::rect(makeRect(10, 0, 10, 10));
  auto mid = interpolateValues(Value(a), Value(b), 0.5).asObject<BezierPath>();
  ASSERT_NE(mid, nullptr);
  EXPECT_EQ(mid->bounds(), makeRect(5, 0, 10, 10));
  // An oval has other elements than a rectangle, so there is no point-by-point path between them.
  // At 0.4, before the halfway switch, the first path comes back.
  auto oval = BezierPath::oval(makeRect(0, 0, 10, 10));
  EXPECT_EQ(interpolateValues(Value(a), Value(oval), 0.4).asObject<BezierPath>(), a);
  EXPECT_EQ(addValues(Size{1, 2}, Size{3, 4}), Value(Size{4, 6}));
  // The straight-line distance, 5, not the sum of the two differences.
  EXPECT_EQ(distanceBetweenValues(Point{0, 0}, Point{3, 4}), 5);
}

TEST_F(AnimationTest, AnimationGroupsStepValuesAndCompleteAfterEverything) {
  auto view = std::make_shared<View>(makeRect(0, 0, 100, 100));
  auto layer = makeStillLayer();
  std::vector<double> constant;
  std::vector<std::string> log;
  // Three kinds of change join one group: a view property, a value stepped through a callback, and
  // an explicit layer animation. The completion has to wait for all of them.
  AnimationContext::runAnimationGroup(
      [&](AnimationContext& context) {
        context.setDuration(0.3);
        context.setTimingFunction(
            MediaTimingFunction::functionWithName(kMediaTimingFunctionEaseIn));
        view->animator().setAlphaValue(0);
        // The address and the name together identify the animated value. The same pair is used
        // below to ask whether it is still running.
        AnimationContext::animateValue(
            &constant, "constant", 0.0, 100.0,
            [&constant](const Value& v) { constant.push_back(v.doubleValue()); });
        // Given no duration or timing function, so that it picks up the group's when it is added.
        auto scale = BasicAnimation::animationWithKeyPath("transform");
        scale->setToValue(transformValue(Transform3D::scale(0.9, 0.9)));
        layer->addAnimation(scale, "transform");
      },
      [&log] { log.push_back("group"); });
  // The callback has already received the start value before any time passes, while the view still
  // shows its old alpha.
  EXPECT_EQ(constant, (std::vector<double>{0}));
  EXPECT_EQ(view->alphaValue(), 1);
  // The layer animation took the group's duration and timing function.
  EXPECT_EQ(layer->animationForKey("transform")->duration(), 0.3);
  runMainFor(0.15);
  // 0.15 s is half of the group's 0.3 s, and ease-in turns that half into 0.31536 of the way.
  EXPECT_NEAR(view->alphaValue(), 1 - 0.31536, 1e-3);
  EXPECT_NEAR(constant.back(), 31.536, 0.1);
  EXPECT_TRUE(log.empty());
  runMainFor(0.16);
  EXPECT_EQ(log, (std::vector<std::string>{"group"}));
  EXPECT_EQ(view->alphaValue(), 0);
  EXPECT_EQ(constant.back(), 100);
  // A finished value animation no longer counts as running.
  EXPECT_FALSE(AnimationContext::isAnimatingValue(&constant, "constant"));
}

TEST_F(AnimationTest, ValueAnimationsGiveWayAndSkipWhenInstant) {
  std::vector<double> steps;
  auto record = [&steps](const Value& v) { steps.push_back(v.doubleValue()); };
  std::vector<std::string> log;
  AnimationContext::runAnimationGroup(
      [&](AnimationContext& context) {
        context.setDuration(1);
        // The later calls use the same address and name, which is what makes them take over this
        // animation rather than run beside it.
        AnimationContext::animateValue(&steps, "x", 0.0, 10.0, record);
      },
      [&log] { log.push_back("first"); });
  runMainFor(0.5);
  // A second animation of the same value takes over from where it stands;
  // the first group still completes, at the takeover.
  AnimationContext::runAnimationGroup(
      [&](AnimationContext& context) {
        context.setDuration(0.5);
        // Starts at the last value recorded, about 5 after half of the first second, so the value
        // does not jump.
        AnimationContext::animateValue(&steps, "x", steps.back(), 0.0, record);
      },
      [&log] { log.push_back("second"); });
  // The first group completes during the takeover itself: the main loop has not run since.
  EXPECT_EQ(log, (std::vector<std::string>{"first"}));
  runMainFor(0.51);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(steps.back(), 0);
  // Without a duration the change is made at once and nothing waits for it.
  AnimationContext::runAnimationGroup(
      [&](AnimationContext& context) {
        context.setDuration(0);
        // False says that no animation was started. The callback still receives the final 7, and
        // the group completes before runAnimationGroup returns.
        EXPECT_FALSE(AnimationContext::animateValue(&steps, "x", 0.0, 7.0, record));
      },
      [&log] { log.push_back("instant"); });
  EXPECT_EQ(steps.back(), 7);
  EXPECT_EQ(log.back(), "instant");
}

TEST_F(AnimationTest, BackingLayersAnimateOnlyWhenTheGroupAllowsIt) {
  auto view = std::make_shared<View>(makeRect(0, 0, 40, 40));
  view->setWantsLayer(true);
  ASSERT_NE(view->layer(), nullptr);
  EXPECT_EQ(view->layer()->delegate(), view);
  view->layer()->setBackgroundColor(Color::whiteColor());
  // The view passes its frame on to its backing layer. Unlike the standalone layers above, this
  // layer starts no implicit animation for the change.
  view->setFrame(makeRect(10, 10, 40, 40));
  EXPECT_FALSE(view->layer()->hasAnimations());
  EXPECT_EQ(view->layer()->frame(), makeRect(10, 10, 40, 40));
  AnimationContext::runAnimationGroup([&](AnimationContext& context) {
    // Lifts that restraint for changes made inside this group.
    context.setAllowsImplicitAnimation(true);
    view->layer()->setBackgroundColor(Color::blackColor());
  });
  EXPECT_NE(view->layer()->animationForKey("backgroundColor"), nullptr);
}

TEST_F(AnimationTest, AnimatedConstraintConstantsMoveWithTheOpenGroup) {
  auto root = std::make_shared<View>(makeRect(0, 0, 200, 50));
  auto child = std::make_shared<View>();
  root->addSubview(child);
  // Starts active with constant 0, so the steps below run from 0 to 100.
  auto position = child->leftAnchor().constraintEqualToAnchor(root->leftAnchor(), 0);
  position->setActive(true);
  std::vector<std::string> log;
  AnimationContext::runAnimationGroup(
      [&](AnimationContext& context) {
        context.setDuration(1);
        // Unlike a layer's model value, the constant itself is changed step by step, as the
        // reading of 50 halfway shows.
        position->animator().setConstant(100);
      },
      [&log] { log.push_back("group"); });
  runMainFor(0.5);
  EXPECT_NEAR(position->constant(), 50, 1e-3);  // no timing function: even steps
  EXPECT_TRUE(log.empty());
  runMainFor(0.51);
  EXPECT_EQ(position->constant(), 100);
  EXPECT_EQ(log, (std::vector<std::string>{"group"}));
  // A direct change in the middle wins over the later steps.
  AnimationContext::runAnimationGroup([&](AnimationContext& context) {
    context.setDuration(1);
    position->animator().setConstant(0);
  });
  runMainFor(0.25);
  // After 0.25 s the animation still has 0.75 s to go. The following run of 1 s goes past its end,
  // where it would have left 0 had its steps continued.
  position->setConstant(30);
  runMainFor(1);
  EXPECT_EQ(position->constant(), 30);
  // Outside a group, and in an instant one, the constant is set at once.
  position->animator().setConstant(60);
  EXPECT_EQ(position->constant(), 60);
  AnimationContext::runAnimationGroup([&](AnimationContext& context) {
    context.setDuration(0);
    position->animator().setConstant(10);
    // The instant change leaves nothing running under this constraint and name, even while the
    // group is still open.
    EXPECT_FALSE(AnimationContext::isAnimatingValue(position.get(), "constant"));
  });
  EXPECT_EQ(position->constant(), 10);
}

}  // namespace
}  // namespace platform::testing
