#include "platform/ui/AnimationContext.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/core/Log.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AnimatorDriver.h"
#include "platform/ui/Transaction.h"

namespace platform {

namespace {

// About one step per frame of a 60 Hz display.
constexpr TimeInterval kValueAnimationStep = 1.0 / 60;

struct RunningValueAnimation {
  std::uint64_t id = 0;
  const void* target = nullptr;
  std::string key;
  Value from, to;
  TimeInterval begin = 0, duration = 0;
  std::shared_ptr<MediaTimingFunction> timing;
  std::function<void(const Value&)> apply;
  std::vector<std::shared_ptr<TransactionGroup>> waiting;
};

struct AnimationContextState {
  // The bottom entry stands for "outside any grouping".
  std::vector<std::unique_ptr<AnimationContext>> contexts;
  std::vector<RunningValueAnimation> running;
  std::shared_ptr<Timer> ticker;
  std::uint64_t nextID = 1;
  // The animator driver that was installed before the outermost grouping
  // began; it comes back when that grouping ends.
  AnimatorDriver outerDriver;
};

AnimationContextState& animationContextState() {
  thread_local AnimationContextState state;
  if (state.contexts.empty()) state.contexts.push_back(std::make_unique<AnimationContext>());
  return state;
}

std::vector<RunningValueAnimation>::iterator findRunning(const void* target, std::string_view key) {
  auto& running = animationContextState().running;
  return std::find_if(running.begin(), running.end(), [&](const RunningValueAnimation& r) {
    return r.target == target && r.key == key;
  });
}

void stopTickerIfIdle() {
  auto& state = animationContextState();
  if (!state.running.empty() || !state.ticker) return;
  state.ticker->invalidate();
  state.ticker.reset();
}

// Takes the animation out of the list, then runs its last step (when it
// finished) and lets its groups go: callbacks may start new animations.
void endValueAnimation(std::uint64_t id, bool finished) {
  auto& running = animationContextState().running;
  auto it = std::find_if(running.begin(), running.end(),
                         [id](const RunningValueAnimation& r) { return r.id == id; });
  if (it == running.end()) return;
  RunningValueAnimation ended = std::move(*it);
  running.erase(it);
  stopTickerIfIdle();
  if (finished && ended.apply) ended.apply(ended.to);
  for (const auto& group : ended.waiting) group->release();
}

void stepValueAnimations() {
  TimeInterval now = Clock::awakeTime();
  std::vector<std::uint64_t> done;
  // A copy: steps may start or stop animations.
  auto running = animationContextState().running;
  for (const auto& r : running) {
    double fraction = (now - r.begin) / r.duration;
    if (fraction >= 1) {
      done.push_back(r.id);
      continue;
    }
    double eased = r.timing ? r.timing->valueAt(fraction) : std::max(fraction, 0.0);
    if (r.apply) r.apply(interpolateValues(r.from, r.to, eased));
  }
  for (auto id : done) endValueAnimation(id, true);
}

void startTicker() {
  // Under a virtual clock the values also follow every move of the clock,
  // so that they read exactly at any moment a test stops at. The state is
  // per thread: a move made on another thread finds nothing running there.
  static const Clock::ListenerToken clockListener [[maybe_unused]] = Clock::addListener([] {
    if (Clock::isVirtual() && !animationContextState().running.empty()) stepValueAnimations();
  });
  auto& state = animationContextState();
  if (state.ticker) return;
  state.ticker = Timer::create(kValueAnimationStep, true,
                               [](const std::shared_ptr<Timer>&) { stepValueAnimations(); });
  RunLoop::current().addTimer(state.ticker, kRunLoopCommonModes);
}

// Animator proxies' changes (a constraint's constant) while a grouping is
// open: value animations of the grouping, counted towards its completion.
// An instant grouping, or a target already gone, leaves them to be set at
// once.
bool animateInGrouping(const AnimatedValueChange& change) {
  auto target = change.target.lock();
  if (!target || Transaction::animationDuration() <= 0) return false;
  return AnimationContext::animateValue(target.get(), change.key, change.fromValue, change.toValue,
                                        [apply = change.apply](const Value& value) {
                                          if (apply) apply(value.doubleValue());
                                        });
}

}  // namespace

void AnimationContext::runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                         std::function<void()> completion) {
  beginGrouping();
  currentContext().setCompletionHandler(std::move(completion));
  if (changes) changes(currentContext());
  endGrouping();
}

void AnimationContext::beginGrouping() {
  Transaction::begin();
  auto& state = animationContextState();
  if (state.contexts.size() == 1) state.outerDriver = setAnimatorDriver(&animateInGrouping);
  state.contexts.push_back(std::make_unique<AnimationContext>());
}

void AnimationContext::endGrouping() {
  auto& contexts = animationContextState().contexts;
  if (contexts.size() <= 1) {
    log("AnimationContext: endGrouping without a matching beginGrouping; ignored");
    return;
  }
  contexts.pop_back();
  if (contexts.size() == 1) {
    setAnimatorDriver(std::move(animationContextState().outerDriver));
  }
  Transaction::commit();
}

AnimationContext& AnimationContext::currentContext() {
  return *animationContextState().contexts.back();
}

TimeInterval AnimationContext::duration() const { return Transaction::animationDuration(); }

void AnimationContext::setDuration(TimeInterval duration) {
  Transaction::setAnimationDuration(duration);
}

std::shared_ptr<MediaTimingFunction> AnimationContext::timingFunction() const {
  return Transaction::animationTimingFunction();
}

void AnimationContext::setTimingFunction(std::shared_ptr<MediaTimingFunction> function) {
  Transaction::setAnimationTimingFunction(std::move(function));
}

void AnimationContext::setCompletionHandler(std::function<void()> completion) {
  Transaction::setCompletionBlock(std::move(completion));
}

bool AnimationContext::animateValue(const void* target, std::string_view key, const Value& from,
                                    const Value& to, std::function<void(const Value&)> apply) {
  stopValueAnimation(target, key);
  TimeInterval duration = Transaction::animationDuration();
  if (duration <= 0) {
    if (apply) apply(to);
    return false;
  }
  auto& state = animationContextState();
  RunningValueAnimation animation;
  animation.id = state.nextID++;
  animation.target = target;
  animation.key = std::string(key);
  animation.from = from;
  animation.to = to;
  animation.begin = Clock::awakeTime();
  animation.duration = duration;
  animation.timing = Transaction::animationTimingFunction();
  animation.apply = std::move(apply);
  animation.waiting = Transaction::retainOpenGroups();
  std::uint64_t id = animation.id;
  auto first = animation.apply;
  state.running.push_back(std::move(animation));
  startTicker();
  // The last step lands exactly at the end, whatever the ticks did.
  DispatchQueue::main()->after(duration, [id] { endValueAnimation(id, true); });
  if (first) first(from);
  return true;
}

void AnimationContext::stopValueAnimation(const void* target, std::string_view key) {
  auto it = findRunning(target, key);
  if (it != animationContextState().running.end()) endValueAnimation(it->id, false);
}

bool AnimationContext::isAnimatingValue(const void* target, std::string_view key) {
  return findRunning(target, key) != animationContextState().running.end();
}

void AnimationContext::resetForTesting() {
  auto& state = animationContextState();
  state.running.clear();
  if (state.ticker) state.ticker->invalidate();
  state.ticker.reset();
  if (state.contexts.size() > 1) setAnimatorDriver(std::move(state.outerDriver));
  state.contexts.resize(1);
  *state.contexts.front() = AnimationContext();
}

}  // namespace platform
