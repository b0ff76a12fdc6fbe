// The Navigator: pushing against a left or right screen edge, or resting
// near one, shows a panel with the strip at that edge; its arrow switches
// Space, its right button shows a row of application items. The panel
// slides in and out; the strip resizes it for the row.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "QNKit/NSCategories/QNBlocks.h"
#include "QNKit/system/QNApplicationCore.h"
#include "QNKit/system/QNScreenSaverDetector.h"
#include "app/engine/Tarnwell.h"
#include "app/engine/TarnwellStripItemView.h"
#include "app/engine/TarnwellStripView.h"
#include "platform/core/AsciiCase.h"
#include "platform/core/IndexSet.h"
#include "platform/graphics/Image.h"
#include "platform/host/Displays.h"
#include "platform/host/WindowList.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"
#include "platform/storage/Workspace.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MediaTimingFunction.h"
#include "platform/ui/Panel.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/ViewAnimator.h"
#include "platform/ui/VisualEffectView.h"

namespace {

// A pause longer than this starts the push count again.
constexpr double kPushPause = 0.5;
// A push shorter than this never shows the Navigator.
constexpr double kPushMinimumDuration = 0.3;
// The strip and the room for its shadow.
constexpr double kStripWidth = 64;
constexpr double kStripHeight = 128;
// Equal to the corner radius: the background extends this far past the panel's outer edge, so its
// rounded corners show only on the side facing the screen.
constexpr double kBackgroundOverhang = 10;
constexpr double kBackgroundCornerRadius = 10;
constexpr double kSlideInDelay = 0.01;
constexpr double kSlideInDuration = 0.1;
constexpr double kOnScreenCheckDelay = 0.1;
constexpr double kSlideOutDuration = 0.3;
// Only the first stage when the row is open. Two bounce stages of 0.12 s follow, 0.49 s in all.
constexpr double kSlideOutWithItemsDuration = 0.25;
constexpr double kBounceDuration = 0.12;
// Width of the strip that is visible again at the height of the bounce.
constexpr double kBounceDepth = 30;
// Hiding after a click or the pointer leaving waits this long.
constexpr double kNavigatorHideDelay = 0.01;
constexpr std::size_t kMaxRecentItems = 5;
constexpr char kMissionControlBundleIdentifier[] = "com.apple.exposelauncher";
constexpr char kFinderBundleIdentifier[] = "com.apple.finder";
// The level of the engine's panels: windows above it are no applications'.
constexpr std::int64_t kTarnwellPanelWindowLevel = 0x7FFFFFEE;
// No Navigator this close to a screen's top or bottom.
constexpr double kVerticalMargin = 128;

// Set on pointer movements that come from a trackpad.
constexpr platform::EventField kTrackpadMovementField = 88;

double navigatorAwakeNow() { return platform::Clock::awakeTime(); }

}  // namespace

// Zero stands for "no push under way". Because the last movement is cleared too, the next movement
// in place normally counts as following a pause and starts a fresh push.
void Tarnwell::resetDeltaSum() {
  deltaSumAtHorizPosition_ = 0;
  firstHitScreenSideTimestamp_ = 0;
  lastMovementTimestamp_ = 0;
}

// Detects a push against an edge: the pointer's x stays the same while the device still reports
// sideways motion. That motion is added up until it exceeds the trigger level, and the panel is
// shown only if the pointer really is on an edge column.
void Tarnwell::navigatorMouseMoved(const platform::Event& event) {
  const platform::Point location = event.location();
  if (location.x != lastMouseLocation_.x) {
    resetDeltaSum();  // moving freely
  } else {
    // Trackpads and mice have separate levels, chosen anew for each event, while both add to the
    // same sum.
    const std::uint64_t level = event.integerValueField(kTrackpadMovementField)
                                    ? triggerLevelTrackpad_
                                    : triggerLevelMouse_;
    const double now = navigatorAwakeNow();
    // The reset also clears the start time, so the new start has to be set after it.
    if (now - lastMovementTimestamp_ > kPushPause) {
      resetDeltaSum();
      firstHitScreenSideTimestamp_ = now;
    } else if (firstHitScreenSideTimestamp_ == 0) {
      firstHitScreenSideTimestamp_ = now;
    }
    lastMovementTimestamp_ = now;
    // Absolute values are added, so direction does not matter: deltas of -4 and 4 add 8.
    deltaSumAtHorizPosition_ += static_cast<std::uint64_t>(
        std::llabs(event.integerValueField(platform::kMouseEventDeltaX)));
    // Both conditions are needed. A hard push that passes the level after 0.1 s keeps adding up
    // and triggers on the first event more than 0.3 s after its start.
    if (deltaSumAtHorizPosition_ > level &&
        now - firstHitScreenSideTimestamp_ > kPushMinimumDuration) {
      const platform::Point point = convertPointFromGlobalToAppKit(location);
      if (const auto screen = screenContainingPoint(point)) {
        const platform::Rect frame = platform::Displays::screenFrame(*screen);
        // Whole columns are compared. On a screen at 0 that is 1440 wide, an x of 1439.6 becomes
        // 1439 and matches the right edge.
        const double x = std::floor(point.x);
        if (x == std::floor(frame.origin.x) ||
            x == std::floor(frame.origin.x + frame.size.width - 1))
          showNavigationPanelAtPoint(point);
      }
      // Done whether or not a panel was shown, so a continued push has to build up from zero
      // before it triggers again.
      resetDeltaSum();
    }
  }
  // A delay of zero switches off showing the Navigator by resting, and no timer is needed while a
  // panel is up.
  if (triggerAppearAfterDelay_ != 0 && !navigationPanel_) restartAppearAfterDelayTimer();
  lastMouseLocation_ = location;
}

void Tarnwell::restartAppearAfterDelayTimer() {
  // Every movement moves the rest timer on; the timer is made again only
  // after it fired, so resting is measured without an allocation per move.
  const platform::AbsoluteTime fireDate = platform::Clock::now() + triggerAppearAfterDelay_;
  // A timer made with another delay is not reused, so a changed setting takes effect with the next
  // movement.
  if (triggerAppearAfterDelayTimer_ && triggerAppearAfterDelayTimer_->isValid() &&
      triggerAppearAfterDelayTimerDelay_ == triggerAppearAfterDelay_) {
    triggerAppearAfterDelayTimer_->setFireDate(fireDate);
    return;
  }
  stopAppearAfterDelayTimer();
  // The timer must not keep the engine alive, and its callback does nothing once the engine is
  // gone.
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

// Looks at where the pointer is now, not at the last event. The timer is dropped first, so the
// next movement makes a new one.
void Tarnwell::checkNavigatorAppearAfterDelay(const std::shared_ptr<platform::Timer>&) {
  const platform::Point pointer =
      platform::Displays::screenPointFromGlobal(platform::Displays::pointerLocation());
  stopAppearAfterDelayTimer();
  if (navigationPanel_) return;
  const auto screen = screenContainingPoint(pointer);
  if (!screen) return;
  const platform::Rect f = platform::Displays::screenFrame(*screen);
  const double b = appearDelayBorderWidth_;
  const double x = std::floor(pointer.x);
  // Both ends of a zone are inclusive. With a width of 1440 and a border of 5, the zones are
  // columns 0 to 5 and 1434 to 1439; a border of 0 leaves just the two edge columns.
  const bool leftZone = std::floor(f.origin.x) <= x && x <= std::floor(f.origin.x + b);
  const bool rightZone = std::floor(f.origin.x + f.size.width - 1 - b) <= x &&
                         x <= std::floor(f.origin.x + f.size.width - 1);
  if (leftZone || rightZone) {
    showNavigationPanelAtPoint(pointer);
    resetDeltaSum();
  }
}

// Pure calculation, in two coordinate systems: the panel rectangle is in screen coordinates, while
// the strip and background frames are relative to the panel's content. s is the room for the
// shadow.
Tarnwell::NavigatorGeometry Tarnwell::navigatorGeometryAtPoint(platform::Point appKitPoint,
                                                               platform::Rect f, double s) {
  const double x = std::floor(appKitPoint.x);
  const double y = std::floor(appKitPoint.y);
  NavigatorGeometry g;
  // Side 1 is left and 2 is right. The exact middle counts as left: on a screen 1440 wide at 0, x
  // = 720 gives 1.
  g.side = f.origin.x + f.size.width / 2 >= x ? 1 : 2;
  const bool left = g.side == 1;
  // The strip starts just outside the panel, which is 64 + s wide. With s = 8 it begins at -64 on
  // the left or at 72 on the right, and slides to 0 or 8.
  g.stripFrameAtCreation = {{left ? -kStripWidth : kStripWidth + s, s},
                            {kStripWidth, kStripHeight}};
  g.stripOriginAfterSlideIn = {left ? 0 : s, s};
  const platform::Rect& strip = g.stripFrameAtCreation;
  g.backgroundFrame = {
      {left ? strip.origin.x - kBackgroundOverhang : strip.origin.x, strip.origin.y},
      {strip.size.width + kBackgroundOverhang, strip.size.height}};
  // Outside this range the panel rectangle stays unset, which tells the caller to show nothing. On
  // a screen 900 high at 0, y may run from 128 to 772. With s = 8, y = 400 gives a panel from 328
  // to 472, centred on the pointer.
  if (y >= f.origin.y + kVerticalMargin && y <= f.origin.y + f.size.height - kVerticalMargin) {
    const double panelX = left ? f.origin.x : f.origin.x + f.size.width - kStripWidth - s;
    g.panelContentRect =
        platform::Rect{{panelX, y - kStripHeight / 2 - s}, {kStripWidth + s, kStripHeight + 2 * s}};
  }
  return g;
}

// Collects the processes that own a window filling the main screen; other screens are not
// considered. windowsByPID may be null.
std::shared_ptr<platform::IndexSet> Tarnwell::determineFullscreenAppPIDs(
    std::map<std::int32_t, platform::WindowInfo>* windowsByPID) {
  const auto mainScreen = platform::Screen::mainScreen();
  const platform::Rect f = mainScreen ? mainScreen->frame() : platform::Rect{};
  auto pids = std::make_shared<platform::IndexSet>();
  for (const platform::WindowInfo& window :
       platform::WindowList::copyWindowInfo(platform::WindowListOption::All)) {
    const platform::Rect& b = window.bounds;
    const bool fullWidth = b.origin.x == f.origin.x && b.size.width == f.size.width;
    // The second form accepts a window that leaves room at the top: y = 25 with height 875 ends at
    // 900 on a screen 900 high.
    const bool fullHeight = (b.origin.y == f.origin.y && b.size.height == f.size.height) ||
                            b.origin.y + b.size.height == f.size.height;
    if (!fullWidth || !fullHeight) continue;
    if (window.ownerName == "Finder" || window.ownerName == "Dock") continue;
    if (window.layer > kTarnwellPanelWindowLevel) continue;
    pids->addIndex(static_cast<std::uint64_t>(window.ownerProcessIdentifier));
    // When one process has several such windows, the map keeps the last one listed; the index set
    // holds the process once.
    if (windowsByPID) windowsByPID->insert_or_assign(window.ownerProcessIdentifier, window);
  }
  return pids;
}

// Replaces any panel that is showing with a new one at the given point. The strip and its
// background start outside the visible area and are slid in by a timer, and a second timer checks
// that the panel really appeared.
void Tarnwell::showNavigationPanelAtPoint(platform::Point appKitPoint) {
  stopAppearAfterDelayTimer();
  if (screenSaverDetector_ &&
      (screenSaverDetector_->screenLocked() || screenSaverDetector_->screenSaverActive()))
    return;
  if (navigationPanel_) hideNavigationPanel();
  // Checked again after hiding, because hideNavigationPanel keeps the panel when its strip has no
  // valid side.
  if (!navigatorEnabled_ || navigationPanel_) return;
  const auto screen = screenContainingPoint(appKitPoint);
  // Without a screen the rectangle is empty. No y is both at least 128 and at most -128, so the
  // geometry then has no panel rectangle and the method returns below.
  const platform::Rect frame = screen ? platform::Displays::screenFrame(*screen) : platform::Rect{};
  shadowSize_ = TarnwellStripView::shadowSize();
  const NavigatorGeometry geometry = navigatorGeometryAtPoint(appKitPoint, frame, shadowSize_);
  navigationSide_ = geometry.side;
  if (!geometry.panelContentRect) return;

  navigationPanel_ = makeEnginePanel(*geometry.panelContentRect);
  auto strip = TarnwellStripView::initWithFrame(geometry.stripFrameAtCreation);
  strip->setSide(navigationSide_);
  // A click on the arrow leads to switchSpaces and a right click to showHideFullscreenApps, both
  // on this object.
  strip->setAction("switchSpaces:");
  strip->setTarget(shared_from_this());
  strip->setRightAction("showHideFullscreenApps:");
  strip->setRightTarget(shared_from_this());
  strip->setAutoresizingMask(platform::kViewWidthSizable);
  navigationStripView_ = strip;
  const auto& content = navigationPanel_->contentView();
  content->setWantsLayer(true);
  content->addSubview(strip);

  // Made once and kept for later panels. Its frame is set anew for each panel, so the initial
  // bounds do not matter.
  if (!effectView_) {
    effectView_ = std::make_shared<platform::VisualEffectView>(content->bounds());
    effectView_->setBlendingMode(platform::VisualEffectBlendingMode::BehindWindow);
    effectView_->setMaterial(platform::kVisualEffectMaterialDark);
    effectView_->setState(platform::VisualEffectState::Active);
    effectView_->setWantsLayer(true);
    effectView_->layer()->setCornerRadius(kBackgroundCornerRadius);
    effectView_->setAutoresizingMask(platform::kViewWidthSizable);
  }
  // A panel still sliding out may be moving the shared background: its
  // frame (with the old row's width) must not reach this panel's.
  platform::AnimationContext::stopValueAnimation(effectView_.get(), "frame");
  effectView_->setFrame(geometry.backgroundFrame);
  // This takes the background over from an earlier panel. That panel's remaining slide-out steps
  // notice the new superview and move only their own strip.
  content->addSubview(effectView_, true, strip.get());

  navigationPanel_->orderFront();

  const platform::Point slideIn = geometry.stripOriginAfterSlideIn;
  const bool left = navigationSide_ == 1;
  std::weak_ptr<platform::View> weakStrip = strip;
  std::weak_ptr<platform::View> weakEffect = effectView_;
  // Starting from a timer lets the ordered-in panel reach the run loop before the animation
  // begins. The views are held weakly, so if they are gone by then nothing moves.
  QNBlocks::scheduledTimerFiringInTimeInterval(
      kSlideInDelay, 0,
      [weakStrip, weakEffect, slideIn, left](const std::shared_ptr<platform::Timer>& timer) {
        platform::AnimationContext::runAnimationGroup([&](platform::AnimationContext& context) {
          context.setDuration(kSlideInDuration);
          context.setTimingFunction(platform::MediaTimingFunction::functionWithName(
              platform::kMediaTimingFunctionEaseIn));
          if (auto s = weakStrip.lock()) s->animator().setFrameOrigin(slideIn);
          if (auto e = weakEffect.lock())
            e->animator().setFrameOrigin(
                {left ? slideIn.x - kBackgroundOverhang : slideIn.x, slideIn.y});
        });
        timer->invalidate();
      },
      platform::kRunLoopCommonModes);

  std::weak_ptr<Tarnwell> weak = std::static_pointer_cast<Tarnwell>(shared_from_this());
  // Runs once, 0.1 s after showing. If the panel has been hidden in the meantime, no Space is
  // switched.
  auto check = QNBlocks::timerWithFireDate(
      platform::Clock::now() + kOnScreenCheckDelay, kOnScreenCheckDelay,
      [weak](const std::shared_ptr<platform::Timer>& timer) {
        auto self = weak.lock();
        if (self && self->navigationPanel_ && !self->isPanelOnScreen() &&
            (self->navigationSide_ == 1 || self->navigationSide_ == 2)) {
          // It cannot show on this Space: switch as if the arrow were clicked.
          self->hideNavigationPanel();
          self->queueAction(
              self->navigationSide_ == 1 ? kTarnwellActionPreviousSpace : kTarnwellActionNextSpace,
              "navigatorArrow");
        }
        timer->invalidate();
      },
      false);
  platform::RunLoop::current().addTimer(check, platform::kRunLoopCommonModes);
}

// Asks the window list rather than the panel, comparing window numbers, so it tells whether the
// panel is on the Space being shown. False when there is no panel.
bool Tarnwell::isPanelOnScreen() const {
  if (!navigationPanel_) return false;
  for (const platform::WindowInfo& window :
       platform::WindowList::copyWindowInfo(platform::WindowListOption::OnScreenOnly)) {
    if (window.windowNumber == navigationPanel_->windowNumber()) return true;
  }
  return false;
}

// Detaches the panel from the engine at once and lets it slide out on its own. A new panel can
// therefore be shown while the old one is still moving.
void Tarnwell::hideNavigationPanel() {
  // A hide still pending belongs to this panel; it must not reach the next.
  if (auto timer = std::exchange(navigationPanelHideTimer_, nullptr)) timer->invalidate();
  if (!navigationPanel_) {
    navigationStripView_ = nullptr;
    return;
  }
  auto panel = navigationPanel_;
  auto strip = navigationStripView_;
  auto effect = effectView_;
  const int side = strip ? strip->side() : 0;
  // Without a usable strip there is no direction to slide in, so the panel stays and remains the
  // current one.
  if (side != 1 && side != 2) return;
  const platform::Rect f = strip->frame();
  // With a strip at 0 that is 64 wide, the left side gives out = -63 and bounce = -34. With one at
  // 8, the right side gives 72 and 42. At the bounce position 30 points of the strip are in view.
  const double out = side == 2 ? f.origin.x + f.size.width : f.origin.x - f.size.width + 1;
  const double bounce = side == 2 ? f.origin.x + f.size.width - kBounceDepth
                                  : f.origin.x - f.size.width + kBounceDepth;
  // The background is shared: once a panel shown during this slide-out has
  // taken it, this panel's later steps (the bounce) must leave it alone.
  const platform::View* content = panel->contentView().get();
  // content serves only for comparison and is never dereferenced here.
  const auto moveTo = [strip, effect, side, f, content](double x) {
    strip->animator().setFrame({{x, f.origin.y}, f.size});
    if (effect && effect->superview() == content)
      effect->animator().setFrame({{side == 1 ? x - kBackgroundOverhang : x, f.origin.y},
                                   {f.size.width + kBackgroundOverhang, f.size.height}});
  };
  // The callbacks keep panel, strip and background until the panel closes.
  const auto close = [panel, strip, effect] { panel->close(); };
  const bool withItems = strip->itemsVisible();
  // A strip without its row slides out in one step and closes. With the row open it slides out,
  // comes back to the bounce position, slides out again and only then closes; each stage starts
  // from the completion of the one before.
  platform::AnimationContext::runAnimationGroup(
      [&](platform::AnimationContext& context) {
        context.setDuration(withItems ? kSlideOutWithItemsDuration : kSlideOutDuration);
        if (!withItems)
          context.setTimingFunction(platform::MediaTimingFunction::functionWithName(
              platform::kMediaTimingFunctionEaseIn));
        moveTo(out);
      },
      [withItems, moveTo, out, bounce, close] {
        if (!withItems) return close();
        platform::AnimationContext::runAnimationGroup(
            [&](platform::AnimationContext& context) {
              context.setDuration(kBounceDuration);
              moveTo(bounce);
            },
            [moveTo, out, close] {
              platform::AnimationContext::runAnimationGroup(
                  [&](platform::AnimationContext& context) {
                    context.setDuration(kBounceDuration);
                    moveTo(out);
                  },
                  close);
            });
      });
  // Cleared before the animation ends; the callbacks keep their own references. navigationSide_ is
  // left as it is, because callers still read it after hiding.
  navigationPanel_ = nullptr;
  navigationStripView_ = nullptr;
}

// Requires a panel: navigationPanel_ is dereferenced without a check.
void Tarnwell::hideNavigationPanelWhenPointerLeft() {
  const platform::Point pointer = platform::UIEvent::mouseLocation();
  if (!platform::pointInRect(pointer, navigationPanel_->frame())) hideNavigationPanelLater();
}

void Tarnwell::switchSpaces(const std::shared_ptr<platform::Object>&) {
  hideNavigationPanel();
  // Hiding clears the panel and strip but not the side, so the direction is still known here.
  queueAction(navigationSide_ == 1 ? kTarnwellActionPreviousSpace : kTarnwellActionNextSpace,
              "navigatorArrow");
}

// Toggles the row. The items are collected afresh each time it opens, so applications started or
// quit since then are taken into account; closing it leaves them alone.
void Tarnwell::showHideFullscreenApps(const std::shared_ptr<platform::Object>&) {
  auto strip = navigationStripView_;
  if (!strip) return;
  if (!strip->itemsVisible()) {
    auto items = std::make_shared<TarnwellStripView::Items>(fullscreenAppsItems());
    // The right side mirrors the row: A, B, Mission Control becomes Mission Control, B, A.
    if (strip->side() == 2) std::reverse(items->begin(), items->end());
    strip->setItems(std::move(items));
  }
  strip->setItemsVisible(!strip->itemsVisible());
}

// Builds the row from up to five recently active applications, then the full-screen ones without a
// limit, sorts both together by recent use, and puts Mission Control last. The front application
// is left out.
std::vector<std::shared_ptr<TarnwellStripItemView>> Tarnwell::fullscreenAppsItems() {
  std::vector<std::shared_ptr<TarnwellStripItemView>> items;
  const auto core = QNApplicationCore::sharedCore();
  std::map<std::int32_t, platform::WindowInfo> windows;
  if (const auto fullScreen = determineFullscreenAppPIDs(&windows)) {
    std::int32_t frontPID = 0;
    if (!QNApplicationCore::pidFromProcessInfoDictionary(core->frontApplicationProcessInfo(),
                                                         &frontPID))
      frontPID = 0;
    std::size_t recent = 0;
    for (const std::int32_t pid : lastActiveApplicationPIDs_) {
      if (recent >= kMaxRecentItems) break;
      const platform::Value pidNumber(static_cast<std::int64_t>(pid));
      // Full-screen applications are skipped here because the next loop adds them; otherwise they
      // would appear twice and use up places among the five.
      if (!QNApplicationCore::isPIDNumberValid(pidNumber) || pid == frontPID ||
          fullScreen->containsIndex(static_cast<std::uint64_t>(pid)))
        continue;
      // Only items really made count, so a process without a usable bundle does not take a place.
      if (addItemForApplicationPID(pidNumber, items)) ++recent;
    }
    for (const std::uint64_t pid : fullScreen->indexes()) {
      if (static_cast<std::int32_t>(pid) != frontPID)
        addItemForApplicationPID(platform::Value(static_cast<std::int64_t>(pid)), items);
    }
    // Recently active first, in that order; the rest as made.
    const auto rank = [this](const std::shared_ptr<TarnwellStripItemView>& item) {
      const auto pid = static_cast<std::int32_t>(item->applicationPID().integerValue());
      const auto at =
          std::find(lastActiveApplicationPIDs_.begin(), lastActiveApplicationPIDs_.end(), pid);
      return at == lastActiveApplicationPIDs_.end()
                 ? lastActiveApplicationPIDs_.size()
                 : static_cast<std::size_t>(at - lastActiveApplicationPIDs_.begin());
    };
    // If 7, 4 and 9 were active in that order and 4 and 12 are full screen, the loops make 7, 9,
    // 4, 12. The ranks are 0, 2, 1, 3, and the result is 7, 4, 9, 12. The stable sort keeps
    // applications of equal rank, those never recorded as active, in the order they were made.
    std::stable_sort(items.begin(), items.end(),
                     [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  }
  const std::string missionControl = kMissionControlBundleIdentifier;
  const platform::Value path = core->pathForApplicationWithBundleIdentifier(&missionControl);
  // Added after the sort, so it stays last; left out when the application cannot be found. No
  // process identifier is set on this item.
  if (path.isString()) {
    auto item = TarnwellStripItemView::init();
    item->setTitle(core->nameOfApplicationWithBundleIdentifier(&missionControl, true).asString());
    item->setImage(std::dynamic_pointer_cast<platform::Image>(
        platform::Workspace::iconForFile(path.asString())));
    std::weak_ptr<Tarnwell> weak = std::static_pointer_cast<Tarnwell>(shared_from_this());
    item->setActionBlock([weak, missionControl](TarnwellStripItemView&) {
      QNApplicationCore::sharedCore()->makeSureRunsWithBundleIdentifier(&missionControl, true);
      if (auto self = weak.lock()) self->hideNavigationPanelLater();
    });
    items.push_back(item);
  }
  return items;
}

void Tarnwell::hideNavigationPanelLater() {
  // Movements outside the panel come one after another; the first one's hide
  // stands (it is neither stacked nor postponed by the ones after it).
  if (navigationPanelHideTimer_ && navigationPanelHideTimer_->isValid()) return;
  std::weak_ptr<Tarnwell> weak = std::static_pointer_cast<Tarnwell>(shared_from_this());
  // Scheduled in the default mode only, unlike the panel's slide-in and check timers, so it waits
  // while the run loop is in another mode.
  navigationPanelHideTimer_ = QNBlocks::scheduledTimerFiringInTimeInterval(
      kNavigatorHideDelay, 0,
      [weak](const std::shared_ptr<platform::Timer>&) {
        if (auto self = weak.lock()) self->hideNavigationPanel();
      },
      platform::kRunLoopDefaultMode);
}

// Returns null and leaves the items untouched when the process is gone, has no bundle identifier,
// or its application cannot be located.
std::shared_ptr<TarnwellStripItemView> Tarnwell::addItemForApplicationPID(
    const platform::Value& pidNumber, std::vector<std::shared_ptr<TarnwellStripItemView>>& items) {
  const auto core = QNApplicationCore::sharedCore();
  const platform::Value processInfo = core->processInfoForPIDNumber(pidNumber);
  if (!processInfo.isDictionary()) return nullptr;
  const platform::Value bundle = processInfo[kQNApplicationCoreApplicationBundleIdentifierKey];
  if (!bundle.isString()) return nullptr;
  const std::string bundleIdentifier = bundle.asString();
  const platform::Value path = core->pathForApplicationWithBundleIdentifier(&bundleIdentifier);
  if (!path.isString()) return nullptr;
  auto item = TarnwellStripItemView::init();
  item->setTitle(core->nameOfApplicationWithBundleIdentifier(&bundleIdentifier, true).asString());
  item->setImage(std::dynamic_pointer_cast<platform::Image>(
      platform::Workspace::iconForFile(path.asString())));
  item->setApplicationPID(pidNumber);
  std::weak_ptr<Tarnwell> weak = std::static_pointer_cast<Tarnwell>(shared_from_this());
  // The process information is captured by value, so a click acts on the process found when the
  // row was built.
  item->setActionBlock([weak, processInfo](TarnwellStripItemView&) {
    QNApplicationCore::sharedCore()->bringToFrontAndReopenProcessWithProcessInfo(processInfo);
    if (auto self = weak.lock()) self->hideNavigationPanelLater();
  });
  // Finder gets no close icon. The identifier is lowercased first, so "com.apple.Finder" matches
  // too.
  if (platform::asciiLowercase(bundleIdentifier) != kFinderBundleIdentifier) {
    item->setHasCloseIcon(true);
    item->setCloseActionBlock([processInfo](TarnwellStripItemView&) {
      QNApplicationCore::sharedCore()->quitProcessWithProcessInfo(processInfo);
    });
  }
  items.push_back(item);
  return item;
}

// Affects only the strip of the current panel; does nothing if none is shown or its items were
// never set.
void Tarnwell::removeStripItemOfApplication(std::int32_t pid) {
  auto strip = navigationStripView_;
  if (!strip || !strip->items()) return;
  // Loops over a copy, because removeItem changes the strip's own list. The number test passes
  // over items without a process identifier, such as Mission Control.
  for (const auto& item : TarnwellStripView::Items(*strip->items())) {
    if (item->applicationPID().isNumber() && item->applicationPID().integerValue() == pid)
      strip->removeItem(item);
  }
}
