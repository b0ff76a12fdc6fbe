// The step views the factory builds (arrangements, gaps passed on by missing
// views, centred texts, look-ups in the string table, later body changes)
// and the guide view controller (button panel, first step, Escape, closing
// the window, popping itself when the guide ends), drawn on the recording
// context.
#include "QNKit/guide/QNGuideViewController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/guide/QNGuideTaskDefinition.h"
#include "QNKit/guide/QNGuideTaskStepViewController.h"
#include "QNKit/guide/QNGuideTaskStepViewControllerFactory.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/host/HostConfiguration.h"
#include "platform/storage/Bundle.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/ui/Window.h"

namespace {

namespace pt = platform::testing;
using Step = std::shared_ptr<QNGuideTaskStep>;

// The image is given a size and no content, which is enough for the layout tests.
std::shared_ptr<platform::Image> square(double side) {
  return std::make_shared<platform::Image>(platform::Size{side, side});
}

// A step view of a type, laid out at 400 × 300.
struct BuiltStep {
  std::shared_ptr<QNGuideTaskStepViewController> controller;
  // Converts into the coordinates of the controller's root view, so frames of views with different
  // parents can be compared directly.
  platform::Rect frameOf(const std::shared_ptr<platform::View>& view) const {
    return view->convertRectToView(view->bounds(), controller->view().get());
  }
};

// Puts the step into a task of a guide before asking for its view controller, because the factory
// that builds the view belongs to the guide. A missing title, description, image or accessory is
// passed on as it is.
BuiltStep build(QNGuideTaskStepType type, std::optional<std::string> title,
                std::optional<std::string> description, std::shared_ptr<platform::Image> image,
                std::shared_ptr<platform::View> accessory = nullptr) {
  auto guide = QNGuide::init();
  auto step = QNGuideTaskStep::guideStepOfType(type, true, title, description, image);
  // The accessory has to be set before the view controller is first asked for, since the built
  // controller is kept from then on.
  step->setAccessoryView(accessory);
  guide->appendTask(QNGuideTask::guideTaskWithDefinition(nullptr, {step}));
  auto controller =
      std::dynamic_pointer_cast<QNGuideTaskStepViewController>(step->viewController());
  EXPECT_NE(controller, nullptr);
  auto window = platform::Window::make(platform::makeRect(0, 0, 400, 300));
  window->setContentView(controller->view());
  // Forces the layout pass now; the frames the tests read are the result of it.
  window->layoutIfNeeded();
  return {controller};
}

TEST(QNGuideTaskStepViewControllerFactoryTest, StackedArrangementsPlaceTheirViews) {
  auto title = std::string("Title"), text = std::string("Some words");
  {
    SCOPED_TRACE("type 4 with only a title: 20 below the top, centred");
    auto built = build(kQNGuideTaskStepTypeImageTop, title, std::nullopt, nullptr);
    auto frame = built.frameOf(built.controller->titleLabel());
    EXPECT_DOUBLE_EQ(frame.origin.y + frame.size.height, 300 - 20);  // y up: top edge
    EXPECT_NEAR(frame.origin.x + frame.size.width / 2, 200, 0.5);
    // A text or image that was not given has no view at all, not an empty or hidden one.
    EXPECT_EQ(built.controller->descriptionLabel(), nullptr);
    EXPECT_EQ(built.controller->imageView(), nullptr);
  }
  {
    SCOPED_TRACE("type 4: the image's gap (40) to the title");
    auto built = build(kQNGuideTaskStepTypeImageTop, title, text, square(32));
    auto image = built.frameOf(built.controller->imageView());
    auto label = built.frameOf(built.controller->titleLabel());
    // With y pointing up, the image's origin is its bottom edge and the label's origin plus height
    // is its top edge, so the difference is the space between them.
    EXPECT_DOUBLE_EQ(image.origin.y - (label.origin.y + label.size.height), 40);
  }
  {
    SCOPED_TRACE("type 4 without a title: the description follows at the title's gap (20)");
    auto built = build(kQNGuideTaskStepTypeImageTop, std::nullopt, text, square(32));
    auto image = built.frameOf(built.controller->imageView());
    auto label = built.frameOf(built.controller->descriptionLabel());
    // The gap above the description belongs to the missing title. It replaces the image's own 40
    // instead of being added to it, which would give 60.
    EXPECT_DOUBLE_EQ(image.origin.y - (label.origin.y + label.size.height), 20);
    EXPECT_DOUBLE_EQ(image.origin.y + image.size.height, 300 - 20);
  }
  {
    SCOPED_TRACE("type 5: the block centred vertically");
    auto built = build(kQNGuideTaskStepTypeCentered, title, std::nullopt, nullptr);
    auto frame = built.frameOf(built.controller->titleLabel());
    // Half of the 300 high view is 150. With only a title, the centred block is the title itself.
    EXPECT_NEAR(frame.origin.y + frame.size.height / 2, 150, 0.5);
    EXPECT_NEAR(frame.origin.x + frame.size.width / 2, 200, 0.5);
  }
  {
    SCOPED_TRACE("type 1: the image at the left, the title at its right, tops aligned");
    auto built = build(kQNGuideTaskStepTypeImageLeft, title, text, square(48));
    auto image = built.frameOf(built.controller->imageView());
    auto label = built.frameOf(built.controller->titleLabel());
    EXPECT_DOUBLE_EQ(image.origin.x, 20);
    // The left margin, the image's width and the gap add up to 88.
    EXPECT_DOUBLE_EQ(label.origin.x, 20 + 48 + 20);
    EXPECT_DOUBLE_EQ(image.origin.y + image.size.height, label.origin.y + label.size.height);
  }
  {
    SCOPED_TRACE("type 2: the image at the right, level with the description");
    auto built = build(kQNGuideTaskStepTypeImageRight, title, text, square(48));
    auto image = built.frameOf(built.controller->imageView());
    auto description = built.frameOf(built.controller->descriptionLabel());
    EXPECT_DOUBLE_EQ(image.origin.x + image.size.width, 400 - 20);
    // With the image 48 wide, its right edge at 380 puts its left edge at 332, so the description
    // has to end at 312.
    EXPECT_DOUBLE_EQ(image.origin.x, description.origin.x + description.size.width + 20);
    EXPECT_DOUBLE_EQ(image.origin.y + image.size.height,
                     description.origin.y + description.size.height);
  }
  {
    SCOPED_TRACE("type 3: the accessory over the body's full height at the right");
    auto accessory = std::make_shared<platform::View>();
    // Without this the view's initial frame would become constraints too, and these would conflict
    // with the width of 100 set below.
    accessory->setTranslatesAutoresizingMaskIntoConstraints(false);
    accessory->widthAnchor().constraintEqualToConstant(100)->setActive(true);
    auto built = build(kQNGuideTaskStepTypeAccessoryRight, title, text, nullptr, accessory);
    auto frame = built.frameOf(accessory);
    // The left edge is 400 - 20 - 100 = 280, and the height is what the margins of 20 at top and
    // bottom leave of 300.
    EXPECT_EQ(frame, platform::makeRect(280, 20, 100, 260));
  }
}

TEST(QNGuideTaskStepViewControllerFactoryTest, AnUnknownTypeGetsItsViewsWithoutConstraints) {
  auto accessory = std::make_shared<platform::View>();
  // Type 8 lies outside the five arrangements tested above. All four parts are given, so that each
  // missing view would show up in the count.
  auto built = build(8, "Title", "Words", square(10), accessory);
  const auto& root = built.controller->view();
  // Title, description, image and accessory all hang directly under the root view.
  EXPECT_EQ(root->subviews().size(), 4u);
  EXPECT_TRUE(root->constraints().empty());
  EXPECT_EQ(built.controller->accessoryView(), accessory);
}

TEST(QNGuideTaskStepViewControllerFactoryTest, TextAttributesAndCentredCopies) {
  // A factory made on its own, without a guide, already has its default attributes.
  QNGuideTaskStepViewControllerFactory factory;
  auto titleFont =
      factory.titleTextAttributes()[platform::kFontAttributeName].asObject<platform::Font>();
  ASSERT_NE(titleFont, nullptr);
  EXPECT_TRUE(titleFont->isBold());
  EXPECT_DOUBLE_EQ(titleFont->pointSize(), 24);
  auto description = factory.descriptionTextAttributes();
  EXPECT_DOUBLE_EQ(
      description[platform::kFontAttributeName].asObject<platform::Font>()->pointSize(), 13 * 1.25);
  auto paragraph =
      description[platform::kParagraphStyleAttributeName].asObject<platform::ParagraphStyle>();
  EXPECT_DOUBLE_EQ(paragraph->lineSpacing(), 2);

  // The centred variant must change a copy of the paragraph style. The style fetched above is
  // still held in paragraph, so a change to the shared object would show in the check on its
  // alignment below.
  auto centred = factory.descriptionTextAttributesForType(kQNGuideTaskStepTypeCentered);
  auto centredParagraph =
      centred[platform::kParagraphStyleAttributeName].asObject<platform::ParagraphStyle>();
  EXPECT_EQ(centredParagraph->alignment(), platform::TextAlignment::Center);
  EXPECT_DOUBLE_EQ(centredParagraph->lineSpacing(), 2);                // a copy of the stored style
  EXPECT_NE(paragraph->alignment(), platform::TextAlignment::Center);  // left as it was
  // The title has no paragraph style: the copy gets a new one.
  auto centredTitle = factory.titleTextAttributesForType(kQNGuideTaskStepTypeCentered);
  EXPECT_EQ(centredTitle[platform::kParagraphStyleAttributeName]
                .asObject<platform::ParagraphStyle>()
                ->alignment(),
            platform::TextAlignment::Center);
  // Type 4 is not centred, so it gets the stored attributes without any change.
  EXPECT_EQ(factory.titleTextAttributesForType(kQNGuideTaskStepTypeImageTop),
            factory.titleTextAttributes());
}

TEST(QNGuideTaskStepViewControllerFactoryTest, TextsNotMarkedLocalisedAreLookedUp) {
  namespace fs = std::filesystem;
  // Builds a small application bundle on disk, with the folder layout in which a bundle keeps its
  // English string tables.
  const fs::path app = pt::currentStateRoot() / "Steps.app";
  const fs::path resources = app / "Contents" / "Resources" / "en.lproj";
  fs::create_directories(resources);
  // Both tables hold the same key with different words, so the text shown tells which table was
  // read. Each stream is a temporary that closes at the end of its statement, so the files are
  // complete before the bundle is opened.
  std::ofstream(resources / "Localizable.strings") << "\"STEP_TITLE\" = \"Welcome\";\n";
  std::ofstream(resources / "Other.strings") << "\"STEP_TITLE\" = \"Hello\";\n";
  // The locale is set before the look-ups so that the tables in en.lproj are the ones that apply.
  platform::HostConfiguration::setLocaleIdentifier("en_US");
  auto bundle = platform::Bundle::bundleWithPath(app);
  auto guide = QNGuide::init();
  guide->viewControllerFactory()->setLocalizationBundle(bundle);
  struct Case {
    const char* name;
    bool localized;
    const char* table;
    const char* shown;
  };
  // The last case names a table that does contain the key. Getting the bare key back therefore
  // shows that the look-up was skipped, not that it failed.
  const Case cases[] = {
      {"looked up in Localizable", false, "Localizable", "Welcome"},
      {"another table", false, "Other", "Hello"},
      {"marked localised: as given", true, "Localizable", "STEP_TITLE"},
  };
  // Each round needs a new step, because a step keeps the controller it built first. The table is
  // set before that controller is asked for, as the texts are looked up while the view is built.
  for (const auto& c : cases) {
    guide->viewControllerFactory()->setLocalizationTable(c.table);
    auto step = QNGuideTaskStep::guideStepOfType(kQNGuideTaskStepTypeImageTop, c.localized,
                                                 "STEP_TITLE", std::nullopt, nullptr);
    guide->appendTask(QNGuideTask::guideTaskWithDefinition(nullptr, {step}));
    auto controller =
        std::dynamic_pointer_cast<QNGuideTaskStepViewController>(step->viewController());
    EXPECT_EQ(controller->titleLabel()->stringValue(), c.shown) << c.name;
  }
}

// The views exist before the body changes, so the setters have to update them in place. The
// controller pointer taken at the start stays valid for all the checks.
TEST(QNGuideTaskStepViewControllerFactoryTest, BodyChangesReachTheBuiltViewOnce) {
  auto guide = QNGuide::init();
  auto step = QNGuideTaskStep::guideStepOfType(kQNGuideTaskStepTypeCentered, false, "Old",
                                               "Old words", square(10));
  guide->appendTask(QNGuideTask::guideTaskWithDefinition(nullptr, {step}));
  auto controller =
      std::dynamic_pointer_cast<QNGuideTaskStepViewController>(step->viewController());
  EXPECT_EQ(step->viewController(), controller);  // built once
  step->setBodyTitle("New");
  // Removing the description empties the label that was built for it; the label itself stays, as
  // the check for "" shows.
  step->setBodyDescription(std::nullopt);
  auto image = square(20);
  step->setBodyImage(image);
  EXPECT_EQ(controller->titleLabel()->stringValue(), "New");
  EXPECT_EQ(controller->descriptionLabel()->stringValue(), "");
  EXPECT_EQ(controller->imageView()->image(), image);
  // With the type's attributes: centred for type 5.
  auto attributes = controller->titleLabel()->attributedStringValue().attributesAtIndex(0);
  // Replacing the text must bring the centred paragraph style along. A plain new string would lose
  // the alignment and move the title to the side.
  EXPECT_EQ(attributes[platform::kParagraphStyleAttributeName]
                .asObject<platform::ParagraphStyle>()
                ->alignment(),
            platform::TextAlignment::Center);
}

// --- The guide view controller ---------------------------------------------------------

class QNGuideViewControllerTest : public ::testing::Test {
 protected:
  // Prepares the guide and an empty host in a window, but does not push the guide's controller.
  // Tests that need it on screen call show() first.
  void SetUp() override {
    // Both steps are marked as localised, so their texts appear as given and no string table is
    // needed.
    first = QNGuideTaskStep::guideStepOfType(kQNGuideTaskStepTypeImageTop, true, "First",
                                             "The first step", nullptr);
    second = QNGuideTaskStep::guideStepOfType(kQNGuideTaskStepTypeCentered, true, "Second",
                                              std::nullopt, nullptr);
    // Of the three texts at the end, the last one, "Guided tour", is what the navigation item
    // shows as its title.
    auto definition = QNGuideTaskDefinition::guideTaskDefinitionWithCategoryID(
        "tools", "tools.tour", nullptr, "Tour", "A tour", "Guided tour");
    guide = QNGuide::guideWithTasks(
        {QNGuideTask::guideTaskWithDefinition(definition, {first, second})});
    controller = QNGuideViewController::guideViewControllerWithGuide(guide);
    window = platform::Window::make(platform::makeRect(0, 0, 500, 360));
    host = QNNavigationViewController::init();
    window->setContentView(host->view());
    // As the window's delegate, the host is the one asked whether the window may close.
    window->setDelegate(host);
  }
  // Pushes the guide's controller, on request above a plain one. Only then does the host have
  // something to return to when the guide is popped; otherwise the guide is the root and cannot be
  // popped.
  void show(bool aboveAnother) {
    if (aboveAnother) {
      host->pushViewController(
          std::make_shared<platform::ViewController>(std::make_shared<platform::View>()), 0,
          nullptr, nullptr);
      // The first push has to finish on the main run loop before the second one starts.
      pt::runMainFor(1);
    }
    host->pushViewController(controller, 0, nullptr, nullptr);
    pt::runMainFor(1);
    window->layoutIfNeeded();
  }
  // The frame is in the coordinates of the button's parent, so it can be compared with the other
  // buttons of the panel but not with views outside it.
  platform::Rect frameInPanel(const std::shared_ptr<platform::Button>& button) {
    return button->frame();
  }

  Step first, second;
  std::shared_ptr<QNGuide> guide;
  std::shared_ptr<QNGuideViewController> controller;
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<QNNavigationViewController> host;
};

TEST_F(QNGuideViewControllerTest, TheHostShowsTheGuideWithItsOwnItem) {
  // Creating the controller is enough to make it the guide's delegate; nothing has been pushed yet
  // in this test.
  EXPECT_EQ(guide->interfaceDelegate(), controller);
  auto item = QNNavigationViewControllerItem::navigationControllerItem(*controller);
  EXPECT_EQ(item->title(), "Guided tour");
  EXPECT_EQ(item->pushAnimation(), 8u);
  EXPECT_EQ(item->popAnimation(), 9u);
  EXPECT_TRUE(item->hideBackButton());
}

TEST_F(QNGuideViewControllerTest, LoadingShowsTheFirstStepAboveTheButtonPanel) {
  show(false);
  auto inner = controller->guideNavigationViewController();
  // Nobody called proceed: loading the controller's view starts the guide at its first step.
  EXPECT_EQ(inner->topViewController(), first->viewController());
  EXPECT_TRUE(inner->navigationBarHidden());
  EXPECT_EQ(controller->cancelButton()->title(), "Cancel");
  EXPECT_TRUE(controller->backButton()->isHidden());  // nothing to go back to
  EXPECT_EQ(controller->proceedButton()->title(), "Proceed");
  // Cancel at the left; Back and Proceed together at the right.
  auto cancel = frameInPanel(controller->cancelButton());
  auto back = frameInPanel(controller->backButton());
  auto proceed = frameInPanel(controller->proceedButton());
  EXPECT_GE(back.origin.x - (cancel.origin.x + cancel.size.width), 10);
  // Back is hidden at the first step but keeps its place, so Proceed still stands 8 to the right
  // of it and does not move when Back appears.
  EXPECT_DOUBLE_EQ(proceed.origin.x - (back.origin.x + back.size.width), 8);
  EXPECT_DOUBLE_EQ(proceed.origin.x + proceed.size.width, 500 - 20);
  // The panel sits at the bottom, the steps fill the rest.
  auto panel = controller->buttonPanelView()->frame();
  EXPECT_DOUBLE_EQ(panel.origin.y, 0);
  // With y pointing up, the bottom edge of the step area meets the top edge of the panel.
  EXPECT_DOUBLE_EQ(inner->view()->frame().origin.y, panel.size.height);

  // The buttons drive the guide.
  controller->proceedButton()->performClick(nullptr);
  pt::runMainFor(1);
  EXPECT_EQ(inner->topViewController(), second->viewController());
  EXPECT_FALSE(controller->backButton()->isHidden());
  // The second step is the last one of the only task, so the same button now offers to finish.
  EXPECT_EQ(controller->proceedButton()->title(), "Done");
}

TEST_F(QNGuideViewControllerTest, APanelWithATopBorderIsDrawnUnderTheStep) {
  show(false);
  pt::DrawingCanvas canvas({500, 360});
  window->contentView()->displayInContext(canvas.context());
  const auto panel = controller->buttonPanelView()->frame();
  bool background = false, border = false;
  // The fills are searched by size and shade, not by position in the list, since other views draw
  // into the same context.
  for (const auto& fill : canvas.opsOfKind(platform::DrawingOpKind::FillRect)) {
    // The background spans the full width at the panel's own height; the border below is a darker
    // line, 1 high. The tolerance of 0.01 absorbs rounding in the colour values.
    if (fill.rect.size.width == 500 && fill.rect.size.height == panel.size.height &&
        std::abs(fill.color[0] - 0.98) < 0.01)
      background = true;
    if (fill.rect.size.width == 500 && fill.rect.size.height == 1 &&
        std::abs(fill.color[0] - 0.8) < 0.01)
      border = true;
  }
  EXPECT_TRUE(background);
  EXPECT_TRUE(border);
  bool title = false;
  for (const auto& text : canvas.opsOfKind(platform::DrawingOpKind::Text)) {
    // The step's title must reach the context at 24, the size of the factory's title font.
    if (text.text == "First") {
      title = true;
      EXPECT_DOUBLE_EQ(text.fontSize, 24);
    }
  }
  EXPECT_TRUE(title);
  canvas.savePNG("guide-view-controller");
}

TEST_F(QNGuideViewControllerTest, EscapePopsNeitherAStepNorTheGuide) {
  // Both stacks need something to pop, or the test would pass without proving anything: the host
  // gets a controller below the guide, and the proceed call gives the inner stack a second step.
  show(true);
  guide->proceed(nullptr);
  pt::runMainFor(1);
  auto inner = controller->guideNavigationViewController();
  inner->cancelOperation(nullptr);
  host->cancelOperation(nullptr);
  pt::runMainFor(1);
  EXPECT_EQ(inner->topViewController(), second->viewController());
  EXPECT_EQ(host->topViewController(), controller);
}

TEST_F(QNGuideViewControllerTest, ClosingTheWindowAboveAnotherControllerCancelsTheGuide) {
  show(true);
  // The guide's cancel is asked; refused, the guide stays.
  guide->setEventHandler([](platform::Object&, QNGuideEvent& event) {
    // Returning true for the cancel event tells the guide that the handler has dealt with it, so
    // the guide does not end. Other events return false and take their normal course.
    return event.type() == kQNGuideEventTypeCancel;
  });
  EXPECT_FALSE(host->windowShouldClose(*window));
  // Runs the queued work first, so that a pop started by mistake would be seen by the next check.
  pt::drainMainQueue();
  EXPECT_EQ(host->topViewController(), controller);
  // Accepted: the guide ends and the host pops it.
  guide->setEventHandler(nullptr);
  // The answer is still no, although the cancel is now accepted: the request to close ends the
  // guide, and the window stays open with the controller below it.
  EXPECT_FALSE(host->windowShouldClose(*window));
  pt::runMainFor(2);
  EXPECT_NE(host->topViewController(), controller);
  // What remains is the plain controller that show(true) pushed first.
  EXPECT_EQ(host->navigationStack().size(), 1u);
}

TEST_F(QNGuideViewControllerTest, AsTheHostsRootTheWindowDecidesAndAnEndedGuideStays) {
  show(false);
  // No answer from the guide: the host decides (no answer of its own: stays open).
  EXPECT_FALSE(host->windowShouldClose(*window));
  // The request to close did not cancel the guide either; its first step is still on the stack.
  EXPECT_TRUE(guide->stepStackForTesting().size() == 1);
  guide->endWithReason(kQNGuideEndReasonFinished);
  pt::runMainFor(2);
  EXPECT_EQ(host->topViewController(), controller);  // a pop at the root does nothing
  // The host's later pushes still run.
  auto next = std::make_shared<platform::ViewController>(std::make_shared<platform::View>());
  // A pop that has no effect must not leave the host waiting for it to finish, or this push would
  // never come through.
  host->pushViewController(next, true);
  pt::runMainFor(2);
  EXPECT_EQ(host->topViewController(), next);
}

TEST_F(QNGuideViewControllerTest, AGuideWhoseTaskHasNoStepsShowsAnEmptyArea) {
  auto empty = QNGuide::guideWithTasks({QNGuideTask::init()});
  // Replaces the controller from SetUp before show() pushes it, so the host gets the guide without
  // steps.
  controller = QNGuideViewController::guideViewControllerWithGuide(empty);
  show(false);
  EXPECT_EQ(controller->guideNavigationViewController()->topViewController(), nullptr);
  // A kind for which the controller has no button gives null. The real buttons exist even though
  // no step was ever shown.
  EXPECT_EQ(controller->guideButton(*empty, 3), nullptr);
  EXPECT_EQ(controller->guideButton(*empty, kQNGuideButtonBack), controller->backButton());
}

}  // namespace
