// The Navigator's edge triggers: pushing against a left or right screen edge,
// or resting near one, shows the Navigator at that edge.
//
// The panel with its strip and application items is made with the strip
// views; until then showing stops once the side and the geometry are known.
#include <cmath>
#include <cstdlib>

#include "QNKit/system/QNScreenSaverDetector.h"
#include "app/engine/Tarnwell.h"
#include "platform/core/IndexSet.h"
#include "platform/host/Displays.h"
#include "platform/host/WindowList.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"
#include "platform/ui/Screen.h"

namespace {

// A pause longer than this starts the push count again.
constexpr double kPushPause = 0.5;
// A push shorter than this never shows the Navigator.
constexpr double kPushMinimumDuration = 0.3;
// The strip and the room for its shadow.
constexpr double kStripWidth = 64;
constexpr double kStripHeight = 128;
// Made without the strip view, which will own it.
constexpr double kStripShadowSize = 5;
constexpr double kBackgroundOverhang = 10;
// The level of the engine's panels: windows above it are no applications'.
constexpr std::int64_t kTarnwellPanelWindowLevel = 0x7FFFFFEE;
// No Navigator this close to a screen's top or bottom.
constexpr double kVerticalMargin = 128;

// Set on pointer movements that come from a trackpad.
constexpr platform::EventField kTrackpadMovementField = 88;

double navigatorAwakeNow() { return platform::Clock::awakeTime(); }

}  // namespace

void Tarnwell::resetDeltaSum() {
  deltaSumAtHorizPosition_ = 0;
  firstHitScreenSideTimestamp_ = 0;
  lastMovementTimestamp_ = 0;
}

void Tarnwell::navigatorMouseMoved(const platform::Event& event) {
  const platform::Point location = event.location();
  if (location.x != lastMouseLocation_.x) {
    resetDeltaSum();  // moving freely
  } else {
    const std::uint64_t level = event.integerValueField(kTrackpadMovementField)
                                    ? triggerLevelTrackpad_
                                    : triggerLevelMouse_;
    const double now = navigatorAwakeNow();
    if (now - lastMovementTimestamp_ > kPushPause) {
      resetDeltaSum();
      firstHitScreenSideTimestamp_ = now;
    } else if (firstHitScreenSideTimestamp_ == 0) {
      firstHitScreenSideTimestamp_ = now;
    }
    lastMovementTimestamp_ = now;
    deltaSumAtHorizPosition_ += static_cast<std::uint64_t>(
        std::llabs(event.integerValueField(platform::kMouseEventDeltaX)));
    if (deltaSumAtHorizPosition_ > level &&
        now - firstHitScreenSideTimestamp_ > kPushMinimumDuration) {
      const platform::Point point = convertPointFromGlobalToAppKit(location);
      if (const auto screen = screenContainingPoint(point)) {
        const platform::Rect frame = platform::Displays::screenFrame(*screen);
        const double x = std::floor(point.x);
        if (x == std::floor(frame.origin.x) ||
            x == std::floor(frame.origin.x + frame.size.width - 1))
          showNavigationPanelAtPoint(point);
      }
      resetDeltaSum();
    }
  }
  if (triggerAppearAfterDelay_ != 0) restartAppearAfterDelayTimer();
  lastMouseLocation_ = location;
}

void Tarnwell::restartAppearAfterDelayTimer() {
  // Every movement moves the rest timer on; the timer is made again only
  // after it fired, so resting is measured without an allocation per move.
  const platform::AbsoluteTime fireDate = platform::Clock::now() + triggerAppearAfterDelay_;
  if (triggerAppearAfterDelayTimer_ && triggerAppearAfterDelayTimer_->isValid() &&
      triggerAppearAfterDelayTimerDelay_ == triggerAppearAfterDelay_) {
    triggerAppearAfterDelayTimer_->setFireDate(fireDate);
    return;
  }
  stopAppearAfterDelayTimer();
  std::weak_ptr<Tarnwell> weak = std::static_pointer_cast<Tarnwell>(shared_from_this());
  triggerAppearAfterDelayTimer_ = platform::Timer::create(
      triggerAppearAfterDelay_, false, [weak](const std::shared_ptr<platform::Timer>& timer) {
        if (auto self = weak.lock()) self->checkNavigatorAppearAfterDelay(timer);
      });
  triggerAppearAfterDelayTimerDelay_ = triggerAppearAfterDelay_;
  platform::RunLoop::current().addTimer(triggerAppearAfterDelayTimer_,
                                        platform::kRunLoopCommonModes);
}

void Tarnwell::stopAppearAfterDelayTimer() {
  if (auto timer = std::exchange(triggerAppearAfterDelayTimer_, nullptr)) timer->invalidate();
}

void Tarnwell::checkNavigatorAppearAfterDelay(const std::shared_ptr<platform::Timer>&) {
  const platform::Point pointer =
      platform::Displays::screenPointFromGlobal(platform::Displays::pointerLocation());
  stopAppearAfterDelayTimer();
  const auto screen = screenContainingPoint(pointer);
  if (!screen) return;
  const platform::Rect f = platform::Displays::screenFrame(*screen);
  const double b = appearDelayBorderWidth_;
  const double x = std::floor(pointer.x);
  const bool leftZone = std::floor(f.origin.x) <= x && x <= std::floor(f.origin.x + b);
  const bool rightZone = std::floor(f.origin.x + f.size.width - 1 - b) <= x &&
                         x <= std::floor(f.origin.x + f.size.width - 1);
  if (leftZone || rightZone) {
    showNavigationPanelAtPoint(pointer);
    resetDeltaSum();
  }
}

Tarnwell::NavigatorGeometry Tarnwell::navigatorGeometryAtPoint(platform::Point appKitPoint,
                                                               platform::Rect f, double s) {
  const double x = std::floor(appKitPoint.x);
  const double y = std::floor(appKitPoint.y);
  NavigatorGeometry g;
  g.side = f.origin.x + f.size.width / 2 >= x ? 1 : 2;
  const bool left = g.side == 1;
  g.stripFrameAtCreation = {{left ? -kStripWidth : kStripWidth + s, s},
                            {kStripWidth, kStripHeight}};
  g.stripOriginAfterSlideIn = {left ? 0 : s, s};
  const platform::Rect& strip = g.stripFrameAtCreation;
  g.backgroundFrame = {
      {left ? strip.origin.x - kBackgroundOverhang : strip.origin.x, strip.origin.y},
      {strip.size.width + kBackgroundOverhang, strip.size.height}};
  if (y >= f.origin.y + kVerticalMargin && y <= f.origin.y + f.size.height - kVerticalMargin) {
    const double panelX = left ? f.origin.x : f.origin.x + f.size.width - kStripWidth - s;
    g.panelContentRect =
        platform::Rect{{panelX, y - kStripHeight / 2 - s}, {kStripWidth + s, kStripHeight + 2 * s}};
  }
  return g;
}

std::shared_ptr<platform::IndexSet> Tarnwell::determineFullscreenAppPIDs(
    std::map<std::int32_t, platform::WindowInfo>* windowsByPID) {
  const auto mainScreen = platform::Screen::mainScreen();
  const platform::Rect f = mainScreen ? mainScreen->frame() : platform::Rect{};
  auto pids = std::make_shared<platform::IndexSet>();
  for (const platform::WindowInfo& window :
       platform::WindowList::copyWindowInfo(platform::WindowListOption::All)) {
    const platform::Rect& b = window.bounds;
    const bool fullWidth = b.origin.x == f.origin.x && b.size.width == f.size.width;
    const bool fullHeight = (b.origin.y == f.origin.y && b.size.height == f.size.height) ||
                            b.origin.y + b.size.height == f.size.height;
    if (!fullWidth || !fullHeight) continue;
    if (window.ownerName == "Finder" || window.ownerName == "Dock") continue;
    if (window.layer > kTarnwellPanelWindowLevel) continue;
    pids->addIndex(static_cast<std::uint64_t>(window.ownerProcessIdentifier));
    if (windowsByPID) windowsByPID->insert_or_assign(window.ownerProcessIdentifier, window);
  }
  return pids;
}

void Tarnwell::showNavigationPanelAtPoint(platform::Point appKitPoint) {
  stopAppearAfterDelayTimer();
  if (screenSaverDetector_ &&
      (screenSaverDetector_->screenLocked() || screenSaverDetector_->screenSaverActive()))
    return;
  if (!navigatorEnabled_) return;
  const auto screen = screenContainingPoint(appKitPoint);
  const platform::Rect frame = screen ? platform::Displays::screenFrame(*screen) : platform::Rect{};
  const NavigatorGeometry geometry = navigatorGeometryAtPoint(appKitPoint, frame, kStripShadowSize);
  navigationSide_ = geometry.side;
  if (!geometry.panelContentRect) return;
  // The panel, its strip and its background are made here with the strip
  // views.
}
