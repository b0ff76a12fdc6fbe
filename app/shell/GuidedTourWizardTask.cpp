/*
 * Runs the guided tour from the callbacks of a wizard session. The start callback loads the pages
 * and hands the session its steps, the will-change callback fills a page and sets its starting
 * state before it shows, and the did-change callback starts the page's animation once it is up.
 * Ending the session drops the outlets and counts the metric. Timers and animation completions
 * hold views and the session weakly, so a tour may end while one is still pending. Whether the
 * previous step is missing tells the first display of the welcome page from a return to it.
 */
#include "app/shell/GuidedTourWizardTask.h"

#include <cmath>
#include <string>

#include "QNKit/NSCategories/QNBlocks.h"
#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/metrics/QNMetricsTracker.h"
#include "QNKit/wizard/QNWizard.h"
#include "QNKit/wizard/QNWizardTaskSession.h"
#include "app/engine/Tarnwell.h"
#include "app/engine/TarnwellPreferenceKeys.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueCoding.h"
#include "platform/core/URL.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/UserDefaultsController.h"
#include "platform/storage/Workspace.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/MediaTimingFunction.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewAnimator.h"
#include "platform/ui/Window.h"

using platform::Value;

namespace {

// The maker's pages the thanks step links to.
constexpr std::string_view kMakerSocialPageA = "https://www.quenlark.com/follow/twitter";
constexpr std::string_view kMakerSocialPageB = "https://www.quenlark.com/follow/facebook";
constexpr std::string_view kMakerBlogFeed = "https://www.quenlark.com/blog/feed";

// The welcome logo: huge and centred at first, then in its corner.
constexpr double kHugeLogoSide = 1280;
// The side is a fifth of kHugeLogoSide (1280 / 5 = 256), so the animation shrinks the logo to one
// fifth while moving it to its place.
constexpr platform::Rect kLogoFinalFrame{{23, 27}, {256, 256}};
constexpr platform::TimeInterval kLogoShrinkDuration = 1.0;
// Starts when the shrinking has finished, so the Next button comes back after 1.0 + 0.75 = 1.75 in
// all.
constexpr platform::TimeInterval kWelcomeFadeDuration = 0.75;
constexpr platform::TimeInterval kPuckShowDelay = 0.2;
constexpr platform::TimeInterval kDeadZonesDelay = 0.5;
constexpr platform::TimeInterval kDeadZonesFadeDuration = 0.75;
// The one-shot timers' interval (they do not repeat).
constexpr platform::TimeInterval kOneShotInterval = 0.1;

// Fills the view only while it has no image.
void fill(const std::shared_ptr<platform::ImageView>& view,
          const std::shared_ptr<platform::Image>& image) {
  // An outlet the nib left unconnected is skipped, and a page shown again keeps the picture it
  // has.
  if (view && !view->image()) view->setImage(image);
}

// The image is looked up inside the test, so going back to a page does not load it a second time.
void fillNamed(const std::shared_ptr<platform::ImageView>& view, std::string_view name) {
  if (view && !view->image()) view->setImage(QNImageTools::imageNamedUncached(name));
}

// The group's block and the callers' change blocks capture locals by reference. That holds because
// the changes run before runAnimationGroup returns; the completion runs later and must own or
// weakly hold what it uses.
void runEaseInGroup(platform::TimeInterval duration, const std::function<void()>& changes,
                    std::function<void()> completion) {
  platform::AnimationContext::runAnimationGroup(
      [&](platform::AnimationContext& context) {
        // Duration and curve are set before the changes run, because the animator calls made there
        // take them from the current context.
        context.setDuration(duration);
        context.setTimingFunction(
            platform::MediaTimingFunction::functionWithName(platform::kMediaTimingFunctionEaseIn));
        changes();
      },
      std::move(completion));
}

// Runs the action once, at now plus the delay. The timer is in the default run loop mode, so it
// waits while the loop runs in another mode, such as event tracking. The action must hold its
// views weakly, since nothing cancels the timer when the tour ends.
void scheduleOnce(platform::TimeInterval delay, std::function<void()> action) {
  QNBlocks::scheduledTimerWithFireDate(
      platform::Clock::now() + delay, kOneShotInterval,
      [action = std::move(action)](const std::shared_ptr<platform::Timer>& timer) {
        action();
        timer->invalidate();
      },
      false, platform::kRunLoopDefaultMode);
}

bool openPage(std::string_view address) {
  return platform::Workspace::openURL(std::string(address));
}

}  // namespace

const std::shared_ptr<platform::Class>& GuidedTourWizardTask::runtimeClass() {
  using T = GuidedTourWizardTask;
  // Adapts a button action to the general form of a runtime method: the first argument becomes the
  // sender, a call without arguments gives a null sender, and the empty Value stands for no
  // result.
  auto action = [](void (T::*open)(const std::shared_ptr<platform::Object>&)) {
    return [open](T& self, const std::vector<Value>& arguments) {
      (self.*open)(arguments.empty() ? nullptr : arguments[0].asObject());
      return Value();
    };
  };
  // Built on the first call and kept for the life of the process, so later calls return the same
  // class. The names are what a button's action is looked up by and must match those in the nib.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<T>("GuidedTourWizardTask", platform::Class::root())
          .method("followTwitter", "v@:@", action(&T::followTwitter))
          .method("followFacebook", "v@:@", action(&T::followFacebook))
          .method("subscribeBlog", "v@:@", action(&T::subscribeBlog))
          .commit();
  return cls;
}

// Registers the class before the object exists, so the actions can be found by name by the time a
// nib connects its buttons.
std::shared_ptr<GuidedTourWizardTask> GuidedTourWizardTask::make() {
  runtimeClass();
  return std::make_shared<GuidedTourWizardTask>();
}

void GuidedTourWizardTask::sessionDidStart(const Session& session) {
  QNWizardTask::sessionDidStart(session);
  // Outlets connected beforehand through connectOutlets are kept and no nib is loaded.
  // sessionDidEnd empties them, so another session loads the nib anew. This must come before the
  // views are gathered below, which copies the outlets as they are at that moment.
  if (!outlets_.welcomeStepView) {
    loadNib("GuidedTourWizardTask", platform::Bundle::mainBundle(), std::string("Localizable"));
  }
  std::vector<Value> steps;
  for (int step = kWelcome; step <= kThanks; ++step) steps.emplace_back(step);
  setStepIdentifiers(std::move(steps));
  // Indexed by the step number, so the order must follow the Step enum, not the order of fields in
  // GuidedTourOutlets: views[4] is the dead zones page because kDeadZones is 4.
  const std::shared_ptr<platform::View> views[] = {
      outlets_.welcomeStepView,
      outlets_.gesturePuckStepView,
      outlets_.moveLeftRightStepView,
      outlets_.rightClickStepView,
      outlets_.topBottomDeadZonesStepView,
      outlets_.mouseWheelStepView,
      outlets_.tarnwellMenuStepView,
      outlets_.thanksStepView,
  };
  Value content;
  for (int step = kWelcome; step <= kThanks; ++step) {
    // A step whose view is missing still gets an entry, an empty dictionary, so the content has
    // all the identifiers given above.
    Value stepContent = Value(platform::Dictionary{});
    if (views[step]) stepContent.set(Value(kQNWizardTaskStepContentViewKey), Value(views[step]));
    content.set(Value(step), std::move(stepContent));
  }
  setStepsContent(std::move(content));
}

Value GuidedTourWizardTask::sessionNextStepIdentifierFromStepIdentifier(const Session& session,
                                                                        const Value& step) {
  // No current step means that the session is asking for its first one. The base class then picks
  // the step, here as for later ones.
  if (!step && session) {
    // The pages fill the content panel without a frame.
    if (auto wizard = session->wizard(); wizard && wizard->contentView()) {
      wizard->contentView()->setBorderColor(platform::Color::clearColor());
    }
  }
  return QNWizardTask::sessionNextStepIdentifierFromStepIdentifier(session, step);
}

// Looks for the picture on the screen that shows the wizard, so with two displays the pages match
// the one the user is looking at. Returns null when there is no screen or no picture file; the
// page then simply has no background.
std::shared_ptr<platform::Image> GuidedTourWizardTask::desktopPicture(
    const Session& session) const {
  auto wizard = session ? session->wizard() : nullptr;
  auto window = wizard ? wizard->wizardWindow() : nullptr;
  auto screen = window ? window->screen() : nullptr;
  // The wizard may have no window yet, or one that is not on a screen.
  if (!screen) screen = platform::Screen::mainScreen();
  if (!screen) return nullptr;
  auto url = platform::Workspace::desktopImageURLForDisplay(screen->displayID());
  if (!url || !url->isFileURL()) return nullptr;
  return platform::Image::imageWithContentsOfFile(url->path());
}

// Avoids reading the desktop file again. In the usual order the puck page comes before the move
// page and reads the file itself; the dead zones and menu pages come after it and share the move
// page's image.
std::shared_ptr<platform::Image> GuidedTourWizardTask::userBackground(
    const Session& session) const {
  // The picture the move step already shows, else the desktop's.
  if (outlets_.moveLeftRightStepUserBackgroundView &&
      outlets_.moveLeftRightStepUserBackgroundView->image()) {
    return outlets_.moveLeftRightStepUserBackgroundView->image();
  }
  return desktopPicture(session);
}

void GuidedTourWizardTask::sessionWillChangeFromStepToStep(const Session& session,
                                                           const Value& from, const Value& to) {
  QNWizardTask::sessionWillChangeFromStepToStep(session, from, to);
  // Without a next step there is no page to prepare.
  if (!to) return;
  const auto& o = outlets_;
  switch (to.integerValue()) {
    case kWelcome:
      enterWelcome(session, !from);
      break;
    case kGesturePuck:
      // fill makes the same test, but its argument is evaluated before the call. Testing here
      // spares a search for the desktop picture on later visits.
      if (o.gesturePuckStepUserBackgroundView && !o.gesturePuckStepUserBackgroundView->image()) {
        fill(o.gesturePuckStepUserBackgroundView, userBackground(session));
      }
      fillNamed(o.gesturePuckStepOverlayView, "GuidedTourGesturePuck");
      enterGesturePuck(session);
      break;
    case kMoveLeftRight:
      if (o.moveLeftRightStepUserBackgroundView &&
          !o.moveLeftRightStepUserBackgroundView->image()) {
        // Asks for the desktop picture directly, since userBackground would look first in this
        // very view, which is known to be empty here.
        fill(o.moveLeftRightStepUserBackgroundView, desktopPicture(session));
      }
      fillNamed(o.moveLeftRightStepOverlayView, "GuidedTourMoveLeftRight");
      break;
    case kRightClick:
      fillNamed(o.rightClickStepView, "GuidedTourRightClick");
      break;
    case kDeadZones:
      if (o.topBottomDeadZonesStepUserBackgroundView &&
          !o.topBottomDeadZonesStepUserBackgroundView->image()) {
        fill(o.topBottomDeadZonesStepUserBackgroundView, userBackground(session));
      }
      // Done on each entry, not just the first: fadeInDeadZonesSoon brings the zones back to 1
      // after the page has appeared, so a second visit plays the fade again.
      if (o.topBottomDeadZonesStepZonesOverlayView) {
        o.topBottomDeadZonesStepZonesOverlayView->setAlphaValue(0);
      }
      fillNamed(o.topBottomDeadZonesStepOverlayView, "GuidedTourDeadZones1");
      fillNamed(o.topBottomDeadZonesStepZonesOverlayView, "GuidedTourDeadZones2");
      break;
    case kMouseWheel:
      fillNamed(o.mouseWheelStepImageView, "GuidedTourMouseWheel");
      break;
    case kMenu:
      if (o.tarnwellMenuStepUserBackgroundView && !o.tarnwellMenuStepUserBackgroundView->image()) {
        fill(o.tarnwellMenuStepUserBackgroundView, userBackground(session));
      }
      fillNamed(o.tarnwellMenuStepOverlayView, "GuidedTourTarnwellMenu");
      break;
    case kThanks:
      fillNamed(o.thanksStepImageView, "GuidedTourThanks");
      break;
    default:
      break;
  }
}

// Sets up the state that animateWelcome starts from. On a return to the page the logo is left
// where the animation put it and the button is not touched.
void GuidedTourWizardTask::enterWelcome(const Session& session, bool firstDisplay) {
  const auto& o = outlets_;
  fillNamed(o.welcomeStepBackgroundView, "GuidedTourWelcome");
  fillNamed(o.welcomeStepLogoView, "TarnwellHugeLogo");
  if (!firstDisplay) return;
  if (o.welcomeStepBackgroundView) o.welcomeStepBackgroundView->setAlphaValue(0);
  if (o.welcomeStepLogoView && o.welcomeStepView) {
    const platform::Size size = o.welcomeStepView->frame().size;
    // Centres the logo on the page, with a negative origin when the page is smaller than the logo:
    // for a page of 640 by 481, x is (640 - 1280) / 2 = -320 and y is -399.5, floored to -400.
    o.welcomeStepLogoView->setFrame({{platform::floorf32((size.width - kHugeLogoSide) / 2),
                                      platform::floorf32((size.height - kHugeLogoSide) / 2)},
                                     {kHugeLogoSide, kHugeLogoSide}});
  }
  // Stays hidden until the last completion in animateWelcome enables it, so that chain must always
  // reach its end.
  session->setNextButtonState(kQNWizardButtonStateHidden);
}

// Gives the live puck the user's current actions and fits its frame to them. Nothing is done when
// it already has segments; if the engine returned none, the next visit asks again.
void GuidedTourWizardTask::enterGesturePuck(const Session&) {
  const auto& puck = outlets_.gesturePuckStepPuckView;
  if (!puck || !puck->segments().empty()) return;
  // Filled once per tour: later changes of the puck actions do not show here.
  puck->setSegments(Tarnwell::sharedTarnwell()->currentPuckSegments());
  // Measured once the segments are in. The frame then changes size around its old centre: a frame
  // at x 100 and 200 wide has its middle at 200, so a puck 120 wide goes to x 140.
  const platform::Size size = puck->calculatePuckSize();
  const platform::Rect former = puck->frame();
  puck->setFrame(
      {{platform::midX(former) - size.width / 2, platform::midY(former) - size.height / 2}, size});
  puck->showPuck(false, false, nullptr);
}

void GuidedTourWizardTask::sessionDidChangeFromStepToStep(const Session& session, const Value& from,
                                                          const Value& to) {
  if (to) {
    switch (to.integerValue()) {
      case kWelcome:
        // The same condition as for enterWelcome's first display, so the animation runs just when
        // its starting state was set.
        if (!from) animateWelcome(session);
        break;
      case kGesturePuck:
        if (!puckShowAnimationDone_) showPuckSoon();
        break;
      case kDeadZones:
        fadeInDeadZonesSoon();
        break;
      case kThanks:
        // The tour stops opening at launch once the user has seen it through.
        platform::setValueForKeyPath(
            *platform::UserDefaultsController::sharedUserDefaultsController(),
            std::string("values.") + kTarnwellPrefsAutoOpenGuidedTour, Value(false));
        break;
      default:
        break;
    }
  }
  QNWizardTask::sessionDidChangeFromStepToStep(session, from, to);
}

// Chains two groups: the logo shrinks, then the background fades in, then the Next button is
// enabled. A view that has gone skips its own change without breaking the chain.
void GuidedTourWizardTask::animateWelcome(const Session& session) {
  std::weak_ptr<platform::ImageView> logo = outlets_.welcomeStepLogoView;
  std::weak_ptr<platform::ImageView> background = outlets_.welcomeStepBackgroundView;
  std::weak_ptr<QNWizardTaskSession> weakSession = session;
  runEaseInGroup(
      kLogoShrinkDuration,
      [&logo] {
        if (auto view = logo.lock()) view->animator().setFrame(kLogoFinalFrame);
      },
      [background, weakSession] {
        runEaseInGroup(
            kWelcomeFadeDuration,
            [&background] {
              if (auto view = background.lock()) view->animator().setAlphaValue(1);
            },
            [weakSession] {
              if (auto session = weakSession.lock()) {
                session->setNextButtonState(kQNWizardButtonStateEnabled);
              }
            });
      });
}

// The flag is set before the timer fires, so leaving the page and coming back within the delay
// does not schedule a second show. It is not reset at the end of a session.
void GuidedTourWizardTask::showPuckSoon() {
  puckShowAnimationDone_ = true;
  std::weak_ptr<TarnwellPuckView> weakPuck = outlets_.gesturePuckStepPuckView;
  scheduleOnce(kPuckShowDelay, [weakPuck] {
    auto puck = weakPuck.lock();
    if (!puck) return;
    // The tips wait for the puck's own animation to finish. The block takes the weak pointer, so a
    // puck holding it would not keep itself alive.
    puck->showPuck(true, true, [weakPuck](bool) {
      if (auto puck = weakPuck.lock()) puck->showTips(true, nullptr);
    });
  });
}

void GuidedTourWizardTask::fadeInDeadZonesSoon() {
  std::weak_ptr<platform::ImageView> zones = outlets_.topBottomDeadZonesStepZonesOverlayView;
  scheduleOnce(kDeadZonesDelay, [zones] {
    runEaseInGroup(
        kDeadZonesFadeDuration,
        [&zones] {
          if (auto view = zones.lock()) view->animator().setAlphaValue(1);
        },
        nullptr);
  });
}

void GuidedTourWizardTask::sessionDidEnd(const Session& session) {
  // Releases the task's hold on the views first; animations still pending then find their weak
  // pointers empty unless something else keeps the views.
  outlets_ = {};
  auto controller = platform::UserDefaultsController::sharedUserDefaultsController();
  const Value autoOpen = controller->valueForPrefsKey(kTarnwellPrefsAutoOpenGuidedTour);
  // A tour the application opened itself counts as such even when the user
  // reached its end (which clears the default first).
  const bool countsAsAuto = openedAutomatically_ || (autoOpen && autoOpen.boolValue());
  const Value step = session ? session->currentStepIdentifier() : Value();
  std::optional<std::string> secondary;
  // Tells where the tour was left, such as "4" for the dead zones page. Without a session or a
  // current step the metric gets no secondary value.
  if (step) secondary = std::to_string(step.integerValue());
  QNMetricsTracker::sharedMetricsTracker()->updateMetricValue(
      1, "app.guidedtour", std::string(countsAsAuto ? "auto" : "manual"), secondary);
  QNWizardTask::sessionDidEnd(session);
}

// The sender is not used in this or the next two actions, so a null one will do.
void GuidedTourWizardTask::followTwitter(const std::shared_ptr<platform::Object>&) {
  openPage(kMakerSocialPageA);
}

void GuidedTourWizardTask::followFacebook(const std::shared_ptr<platform::Object>&) {
  openPage(kMakerSocialPageB);
}

void GuidedTourWizardTask::subscribeBlog(const std::shared_ptr<platform::Object>&) {
  openPage(kMakerBlogFeed);
}
