// The guided tour in its wizard on the simulated desktop: the eight steps
// with their pictures, the button states, the welcome, puck and dead-zone
// animations on the virtual clock, "AutoOpenGuidedTour" cleared at the
// thanks step, the usage metric counted at the end, and the tour's opening
// from the application (one at a time, and again after a window that did not
// load).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/controls/QNBlockLayer.h"
#include "QNKit/metrics/QNMetric.h"
#include "QNKit/metrics/QNMetricsTracker.h"
#include "QNKit/wizard/QNWizard.h"
#include "app/engine/Tarnwell.h"
#include "app/engine/TarnwellPreferenceKeys.h"
#include "app/shell/GuidedTour.h"
#include "app/shell/GuidedTourNibs.h"
#include "app/shell/GuidedTourWizardTask.h"
#include "app/shell/TarnwellAppDelegate.h"
#include "platform/core/URL.h"
#include "platform/desktop/SimulatedDesktop.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/NibRegistry.h"
#include "platform/storage/UserDefaults.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"

namespace {

using platform::Value;
using platform::testing::runMainFor;

// Opens real tours on a simulated desktop and drives them through their buttons. Time passes only
// where a test runs the main loop, so the checks between two runMainFor calls look at a fixed
// moment of an animation.
class GuidedTourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Bundle::setMainBundlePath(std::filesystem::path(TARNWELL_APP_BUNDLE));
    // The desktop has to be installed before the main screen is asked for its display further
    // down.
    ASSERT_TRUE(platform::SimulatedDesktop::install(platform::SimulatedDesktop::programOptions(
        platform::testing::currentStateRoot() / "host")));
    // A registered default is only the fallback: it gives true until a value is stored for the
    // key, and a stored false then wins over it.
    defaults()->registerDefaults(
        Value::dictionary({{Value(kTarnwellPrefsAutoOpenGuidedTour), Value(true)}}));
    // The user's desktop picture: a small plain PNG.
    const auto picture = platform::testing::currentStateRoot() / "desktop.png";
    // The file's name matters as well as its pixels: imageName gives "desktop" for it, which the
    // tests expect of the background views.
    auto rep = platform::BitmapImageRep::make(16, 10);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 16; ++x) rep->setColorAt(x, y, {0.2, 0.5, 0.3, 1});
    ASSERT_TRUE(rep->writePNG(picture.string()));
    platform::Workspace::setDesktopImageURLForDisplay(
        platform::Screen::mainScreen()->displayID(),
        platform::URL::fileURLWithPath(picture.string()));
  }
  void TearDown() override {
    // Work still queued by a tour runs out while the bundle path is set, so that none of it is
    // left for the next test.
    platform::testing::runMainUntilIdle();
    platform::Bundle::setMainBundlePath(std::nullopt);
  }

  static std::shared_ptr<platform::UserDefaults> defaults() {
    return platform::UserDefaults::standardUserDefaults();
  }

  // Opens a tour and lets the welcome animation finish.
  void openTour(bool automatic = true) {
    // The callback drops the fixture's tour, so a null `tour` tells a test that the tour has
    // ended. The wizard, task and outlets stay usable until the next openTour replaces them.
    tour = GuidedTour::open(automatic, [this] {
      ++closings;
      tour.reset();
    });
    ASSERT_TRUE(tour);
    wizard = tour->wizard();
    task = std::dynamic_pointer_cast<GuidedTourWizardTask>(wizard->task());
    ASSERT_TRUE(task);
    outlets = task->outlets();
    // Next stays hidden, and takes no clicks, until the welcome animation is over at some point
    // before 1.8 seconds. Without this wait next() would leave the tour on its first step.
    runMainFor(2.0);
  }
  Value step() const { return wizard->taskSession()->currentStepIdentifier(); }
  void next() {
    wizard->nextPressed(wizard->nextButton());
    // Long enough for the slide between two pages, about a quarter of a second, to end before the
    // next press.
    runMainFor(1.0);
  }
  // Goes forward only. A target behind the current step presses nothing and fails the assertion.
  void goToStep(int target) {
    while (step().integerValue() < target) next();
    ASSERT_EQ(step(), Value(target));
  }

  // The file name without folder or extension, so ".../GuidedTourThanks.png" gives
  // "GuidedTourThanks". A missing view, image or path gives an empty string, which matches none of
  // the expected names.
  static std::string imageName(const std::shared_ptr<platform::ImageView>& view) {
    if (!view || !view->image() || !view->image()->path()) return "";
    return view->image()->path()->stem().string();
  }

  static std::int64_t metricCount(const std::string& primary,
                                  std::optional<std::string> secondary) {
    auto tracker = QNMetricsTracker::sharedMetricsTracker();
    // Counts still under way are settled first, or the lookup could miss one just made. A metric
    // never counted is not found and reads as 0.
    tracker->settleOutstandingOperationsWithOperationSync(nullptr);
    auto metric = tracker->_findMetricForIdentifier("app.guidedtour", primary, secondary);
    return metric ? metric->value() : 0;
  }

  std::shared_ptr<GuidedTour> tour;
  int closings = 0;
  std::shared_ptr<QNWizard> wizard;
  std::shared_ptr<GuidedTourWizardTask> task;
  GuidedTourOutlets outlets;
};

TEST_F(GuidedTourTest, EightStepsShowTheirPagesPicturesAndButtons) {
  openTour();
  EXPECT_EQ(wizard->wizardWindow()->title(), "Guided Tour");
  // A row's place in the table is its step's identifier, 0 to 7. The right-click page is itself
  // the image view, so it stands there both as page and as picture.
  struct Case {
    std::shared_ptr<platform::View> page;
    std::vector<std::pair<std::shared_ptr<platform::ImageView>, std::string>> pictures;
  } cases[] = {
      {outlets.welcomeStepView,
       {{outlets.welcomeStepBackgroundView, "GuidedTourWelcome"},
        {outlets.welcomeStepLogoView, "TarnwellHugeLogo"}}},
      {outlets.gesturePuckStepView,
       {{outlets.gesturePuckStepOverlayView, "GuidedTourGesturePuck"},
        {outlets.gesturePuckStepUserBackgroundView, "desktop"}}},
      {outlets.moveLeftRightStepView,
       {{outlets.moveLeftRightStepOverlayView, "GuidedTourMoveLeftRight"},
        {outlets.moveLeftRightStepUserBackgroundView, "desktop"}}},
      {outlets.rightClickStepView, {{outlets.rightClickStepView, "GuidedTourRightClick"}}},
      {outlets.topBottomDeadZonesStepView,
       {{outlets.topBottomDeadZonesStepOverlayView, "GuidedTourDeadZones1"},
        {outlets.topBottomDeadZonesStepZonesOverlayView, "GuidedTourDeadZones2"},
        {outlets.topBottomDeadZonesStepUserBackgroundView, "desktop"}}},
      {outlets.mouseWheelStepView, {{outlets.mouseWheelStepImageView, "GuidedTourMouseWheel"}}},
      {outlets.tarnwellMenuStepView,
       {{outlets.tarnwellMenuStepOverlayView, "GuidedTourTarnwellMenu"},
        {outlets.tarnwellMenuStepUserBackgroundView, "desktop"}}},
      {outlets.thanksStepView, {{outlets.thanksStepImageView, "GuidedTourThanks"}}},
  };
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    goToStep(i);
    ASSERT_TRUE(cases[i].page);
    EXPECT_EQ(wizard->currentContentView(), cases[i].page);
    EXPECT_EQ(cases[i].page->superview(), wizard->contentContainerView().get());
    for (const auto& [view, name] : cases[i].pictures) EXPECT_EQ(imageName(view), name);
    EXPECT_EQ(wizard->previousButton()->isHidden(), i == 0);
    EXPECT_FALSE(wizard->nextButton()->isHidden());
    EXPECT_EQ(wizard->nextButton()->title(), i == 7 ? "Finish" : "Next");
    EXPECT_TRUE(wizard->sideView()->isHidden());
  }
  // The pages fill the content panel without a frame.
  ASSERT_TRUE(wizard->contentView()->borderColor());
  // The border colour is there but wholly transparent, which is why the colour is asserted first
  // and its alpha after.
  EXPECT_EQ(wizard->contentView()->borderColor()->alphaComponent(), 0);
}

TEST_F(GuidedTourTest, TheStepsShareOneDesktopPictureAndGoWithoutOne) {
  openTour();
  goToStep(2);
  // Compared by pointer below: the later steps must show this very image object, not another one
  // loaded from the same file.
  auto picture = outlets.moveLeftRightStepUserBackgroundView->image();
  ASSERT_TRUE(picture);
  goToStep(6);
  EXPECT_EQ(outlets.topBottomDeadZonesStepUserBackgroundView->image(), picture);
  EXPECT_EQ(outlets.tarnwellMenuStepUserBackgroundView->image(), picture);
  // The first tour has to be over before the desktop picture is taken away, as only a newly opened
  // tour is expected to go without one.
  wizard->cancelPressed(nullptr);
  runMainFor(1.0);

  platform::Workspace::setDesktopImageURLForDisplay(platform::Screen::mainScreen()->displayID(),
                                                    std::nullopt);
  openTour();
  goToStep(2);
  EXPECT_EQ(outlets.moveLeftRightStepUserBackgroundView->image(), nullptr);
  // The overlay does not depend on the desktop picture, so the page still has its own drawing.
  EXPECT_EQ(imageName(outlets.moveLeftRightStepOverlayView), "GuidedTourMoveLeftRight");
}

TEST_F(GuidedTourTest, TheWelcomeLogoShrinksThenTheBackgroundFadesInThenNextAppears) {
  // Opened directly because openTour would run past the animation this test looks into. It also
  // shows that a tour can be opened with no callback.
  tour = GuidedTour::open(false, nullptr);
  ASSERT_TRUE(tour);
  wizard = tour->wizard();
  outlets = std::dynamic_pointer_cast<GuidedTourWizardTask>(wizard->task())->outlets();
  const auto page = outlets.welcomeStepView->frame().size;
  // A square of 1280 centred on the page, starting at a negative origin where the page is smaller.
  // With a page 701 wide, (701 - 1280) / 2 is -289.5, and floor makes it -290, where cutting off
  // the fraction would give -289.
  const platform::Rect huge{{std::floor(static_cast<float>((page.width - 1280) / 2)),
                             std::floor(static_cast<float>((page.height - 1280) / 2))},
                            {1280, 1280}};
  const platform::Rect corner{{23, 27}, {256, 256}};
  EXPECT_EQ(outlets.welcomeStepLogoView->frame(), huge);
  EXPECT_EQ(outlets.welcomeStepBackgroundView->alphaValue(), 0);
  EXPECT_TRUE(wizard->nextButton()->isHidden());
  wizard->nextPressed(wizard->nextButton());  // a hidden Next takes no clicks
  EXPECT_EQ(step(), Value(0));

  // The checks fall at 0.5, 0.95, 1.05, 1.5 and 1.8 seconds after opening. The logo reaches its
  // corner between 0.95 and 1.05, the background is half way in at 1.5, and at 1.8 it is fully
  // there and Next shows.
  runMainFor(0.5);
  const auto halfway = outlets.welcomeStepLogoView->frame();
  EXPECT_LT(halfway.size.width, 1280);
  EXPECT_GT(halfway.size.width, 256);
  runMainFor(0.45);
  EXPECT_EQ(outlets.welcomeStepBackgroundView->alphaValue(), 0);
  runMainFor(0.1);
  EXPECT_EQ(outlets.welcomeStepLogoView->frame(), corner);
  runMainFor(0.45);
  EXPECT_GT(outlets.welcomeStepBackgroundView->alphaValue(), 0);
  EXPECT_LT(outlets.welcomeStepBackgroundView->alphaValue(), 1);
  EXPECT_TRUE(wizard->nextButton()->isHidden());
  runMainFor(0.3);
  EXPECT_EQ(outlets.welcomeStepBackgroundView->alphaValue(), 1);
  EXPECT_FALSE(wizard->nextButton()->isHidden());

  // Back on the welcome step: the final picture, no second animation, and
  // Next as it was left.
  next();
  wizard->previousPressed(nullptr);
  // A tenth of a second is far too short for the animation to run again, so the final frame and
  // alpha here can only mean that it was skipped.
  runMainFor(0.1);
  EXPECT_EQ(outlets.welcomeStepLogoView->frame(), corner);
  EXPECT_EQ(outlets.welcomeStepBackgroundView->alphaValue(), 1);
  EXPECT_FALSE(wizard->nextButton()->isHidden());
}

TEST_F(GuidedTourTest, ThePuckIsTheUsersAndShowsOnceAfterAFifthOfASecond) {
  auto engine = Tarnwell::sharedTarnwell();
  engine->setPuckActionLeft(3);
  engine->setPuckActionRight(2);
  // An action of 0 gets no segment, so left, right and bottom make the three expected below.
  engine->setPuckActionTop(0);  // three segments
  engine->setPuckActionBottom(5);
  openTour();
  const auto& puck = outlets.gesturePuckStepPuckView;
  const auto before = puck->frame();
  // Pressed directly instead of through next(), whose whole second would run past the puck's
  // timer.
  wizard->nextPressed(nullptr);
  ASSERT_EQ(puck->segments().size(), 3u);
  EXPECT_EQ(puck->frame().size, puck->calculatePuckSize());
  // The puck takes the size its segments need but keeps its centre. Half a point is allowed for
  // rounding.
  EXPECT_NEAR(platform::midX(puck->frame()), platform::midX(before), 0.5);
  EXPECT_NEAR(platform::midY(puck->frame()), platform::midY(before), 0.5);
  // A label counts as shown when its layer hangs directly in the puck's root layer, whatever its
  // opacity.
  auto labelShown = [&puck] {
    return puck->segments().front()->labelLayer()->superlayer() == puck->rootLayer().get();
  };
  runMainFor(0.3);  // the slide has ended: the timer is set now
  // The flag is already true while the label is still missing, so it marks a show that has been
  // scheduled, not one that has finished.
  EXPECT_TRUE(task->puckShowAnimationDone());
  EXPECT_FALSE(labelShown());
  // This brings the time since the press to 0.55 seconds, past the slide (0.25) and the timer
  // (0.2). The next 0.3 lets the growing end.
  runMainFor(0.25);  // the timer fired, the puck grew
  runMainFor(0.3);
  EXPECT_TRUE(labelShown());

  // Filled once per tour: changed actions do not reach it, and no second
  // show is scheduled.
  engine->setPuckActionTop(4);
  // Taken out by hand as a trap: a second show would put the label back, so finding it still
  // missing after the return proves that none ran.
  puck->segments().front()->labelLayer()->removeFromSuperlayer();
  next();
  wizard->previousPressed(nullptr);
  runMainFor(1.5);
  EXPECT_EQ(puck->segments().size(), 3u);
  EXPECT_FALSE(labelShown());
}

TEST_F(GuidedTourTest, TheDeadZonesFadeInHalfASecondAfterEachVisit) {
  openTour();
  goToStep(3);
  const auto& zones = outlets.topBottomDeadZonesStepZonesOverlayView;
  // The second round tells this step from the puck's, which shows once per tour: here the zones
  // must be hidden again and fade in anew.
  for (int visit = 0; visit < 2; ++visit) {
    SCOPED_TRACE(visit);
    wizard->nextPressed(nullptr);
    // Checked before any time passes, so on the second visit it proves that the full alpha left by
    // the first was put back to 0.
    EXPECT_EQ(zones->alphaValue(), 0);
    // At 0.75 seconds the timer is only just due and nothing shows yet. At 1.15 the fade is under
    // way, and by 1.65 it is complete.
    runMainFor(0.25 + 0.5);  // slide, then the timer
    EXPECT_EQ(zones->alphaValue(), 0);
    runMainFor(0.4);
    EXPECT_GT(zones->alphaValue(), 0);
    runMainFor(0.5);
    EXPECT_EQ(zones->alphaValue(), 1);
    wizard->previousPressed(nullptr);
    runMainFor(1.0);
  }
}

TEST_F(GuidedTourTest, TheThanksStepStopsTheTourFromOpeningAtLaunch) {
  openTour();
  goToStep(6);
  // Still true one step before the end: leaving the tour early lets it open again at the next
  // launch.
  EXPECT_TRUE(defaults()->boolForKey(kTarnwellPrefsAutoOpenGuidedTour));
  goToStep(7);
  // Were the key merely removed, the registered true would show through again. An object that
  // reads as false means that false was stored.
  EXPECT_TRUE(defaults()->objectForKey(kTarnwellPrefsAutoOpenGuidedTour));
  EXPECT_FALSE(defaults()->boolForKey(kTarnwellPrefsAutoOpenGuidedTour));
}

TEST_F(GuidedTourTest, EndingCountsTheMetricByHowTheTourWasOpenedAndWhereItEnded) {
  enum class End { Cancel, Finish, CloseButton };
  // The tour counts as "auto" when it was opened automatically or while the default was still set,
  // and as "manual" when neither holds. The step it ended on is the second part of the metric's
  // name, as in "auto" with "3".
  struct Case {
    bool automatic;
    bool defaultSet;
    int lastStep;
    End end;
    std::string primary;
  } cases[] = {
      {true, true, 3, End::Cancel, "auto"},
      // Reaching the end clears the default first; an auto-opened tour
      // still counts as one.
      {true, true, 7, End::Finish, "auto"},
      {false, false, 7, End::Finish, "manual"},
      {false, false, 2, End::CloseButton, "manual"},
      // Opened from the menu while the default is still set.
      {false, true, 0, End::Cancel, "auto"},
  };
  for (const auto& c : cases) {
    const std::string secondary = std::to_string(c.lastStep);
    SCOPED_TRACE(c.primary + " " + secondary);
    // Stored anew for each row, since a row that reaches step 7 leaves false behind for the next
    // one.
    defaults()->setObject(Value(c.defaultSet), kTarnwellPrefsAutoOpenGuidedTour);
    // Only the difference is checked, so counts made earlier under the same names do no harm.
    const auto before = metricCount(c.primary, secondary);
    openTour(c.automatic);
    goToStep(c.lastStep);
    switch (c.end) {
      case End::Cancel:
        wizard->cancelPressed(wizard->cancelButton());
        break;
      case End::Finish:
        // On the last step the Next button bears the title "Finish", and pressing it ends the
        // tour.
        wizard->nextPressed(wizard->nextButton());
        break;
      case End::CloseButton:
        wizard->wizardWindow()->performClose();
        break;
    }
    runMainFor(1.0);
    // Empty because the closing callback ran, so all three ways of ending must reach it.
    EXPECT_FALSE(tour);
    EXPECT_EQ(metricCount(c.primary, secondary), before + 1);
  }
}

TEST_F(GuidedTourTest, TheDelegateKeepsOneTourAndAnotherAfterTheLastEnded) {
  auto delegate = std::make_shared<TarnwellAppDelegate>();
  auto menuItem = std::make_shared<platform::Object>();
  delegate->guidedTour(menuItem);
  auto first = std::dynamic_pointer_cast<GuidedTour>(delegate->guidedTourWizard());
  ASSERT_TRUE(first);
  // Hides the window without ending the tour. Asking again must bring this same tour back as the
  // key window instead of opening a second.
  first->wizard()->wizardWindow()->orderOut();
  delegate->guidedTour(menuItem);
  EXPECT_EQ(delegate->guidedTourWizard(), first);
  EXPECT_TRUE(first->wizard()->wizardWindow()->isKeyWindow());
  first->wizard()->cancelPressed(nullptr);
  runMainFor(1.0);
  EXPECT_EQ(delegate->guidedTourWizard(), nullptr);
  delegate->guidedTour(menuItem);
  ASSERT_TRUE(delegate->guidedTourWizard());
  // `first` still owns the ended tour, so the new one cannot have been given its address and the
  // comparison means what it says.
  EXPECT_NE(delegate->guidedTourWizard(), first);
}

TEST_F(GuidedTourTest, ATourWhoseWindowDidNotLoadCanBeAskedForAgain) {
  auto bundle = platform::Bundle::mainBundle();
  // A loader that gives nothing stands in for the wizard's window, so that opening fails although
  // the bundle itself is in order.
  platform::NibRegistry::registerNib(
      *bundle, "GuidedTourWizard",
      [](const platform::NibRegistry::LoadContext&)
          -> std::optional<std::vector<std::shared_ptr<platform::Object>>> {
        return std::nullopt;
      });
  auto delegate = std::make_shared<TarnwellAppDelegate>();
  delegate->guidedTour(nullptr);
  EXPECT_EQ(delegate->guidedTourWizard(), nullptr);
  bool closed = false;
  // The same failure without the delegate: open gives null, and its callback must not come later
  // either, hence the second of waiting.
  EXPECT_EQ(GuidedTour::open(true, [&closed] { closed = true; }), nullptr);
  runMainFor(1.0);
  EXPECT_FALSE(closed);  // never shown, so never ended

  // With the failing loader gone the same delegate must succeed, which shows that the failed try
  // left no half-open tour in it.
  platform::NibRegistry::unregisterNib(*bundle, "GuidedTourWizard");
  delegate->guidedTour(nullptr);
  auto tour = std::dynamic_pointer_cast<GuidedTour>(delegate->guidedTourWizard());
  ASSERT_TRUE(tour);
  EXPECT_TRUE(tour->wizard()->wizardWindow()->isVisible());
}

// A page's caption stands in the middle of its dark band, not at its top.
TEST_F(GuidedTourTest, ACaptionIsCentredInItsBand) {
  openTour();
  goToStep(5);
  // At scale 1 a pixel is a point, so the band's height can be used as a number of rows.
  auto picture = outlets.mouseWheelStepView->renderToBitmap(1);
  ASSERT_TRUE(picture);
  const int height = picture->pixelsHigh();
  const int band = 40;  // the band along the page's bottom edge
  // The first and last rows with a white pixel. One such pixel is enough for a row, so the inner
  // loop stops there. -1 stays when no text was found.
  int first = -1, last = -1;
  for (int y = height - band; y < height; ++y) {
    for (int x = 0; x < picture->pixelsWide(); ++x) {
      const auto c = picture->colorAt(x, y);
      // Each channel goes up to 1 and white sums to 3, so the text must be brighter than 0.8 on
      // average.
      if (c[0] + c[1] + c[2] > 2.4) {  // the white text
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  ASSERT_GE(first, 0) << "no caption text in the band";
  // In a page 400 rows high the band starts at row 360 and its middle is 380. Text on rows 373 to
  // 386 has its middle at 379.5 and passes, while text at the band's top would miss by more than
  // the 4 rows allowed.
  const double textMiddle = (first + last) / 2.0;
  const double bandMiddle = height - band / 2.0;
  EXPECT_NEAR(textMiddle, bandMiddle, 4);
}

TEST_F(GuidedTourTest, TheThanksPageLinksToTheMakersPages) {
  openTour();
  goToStep(7);
  std::vector<std::string> actions;
  // Only buttons directly on the page are clicked. The workspace keeps the addresses it was asked
  // to open, and these are read back afterwards.
  for (const auto& view : outlets.thanksStepView->subviews()) {
    if (auto button = std::dynamic_pointer_cast<platform::Button>(view)) {
      button->performClick(nullptr);
    }
  }
  auto opened = platform::Workspace::openedURLsForTesting();
  ASSERT_EQ(opened.size(), 3u);
  // rfind from position 0 matches only at the start, so it tests the prefix, and a failure prints
  // the address.
  for (const auto& url : opened) EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
  EXPECT_NE(opened[0], opened[1]);
}

}  // namespace
