// Preference panes: the page from a nib with its sizes, localisation,
// the image from a bundle and its release after the window closed, the
// items that stand for a pane, the stripe pane fitting the window to its
// stack, and the view-controller pane forwarding to its controller and
// its optional listener.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/lists/QNStripeStackItem.h"
#include "QNKit/navigation/QNNavigationBar.h"
#include "QNKit/navigation/QNNavigationViewController.h"
#include "QNKit/prefs/QNPrefs.h"
#include "QNKit/prefs/QNPrefsPane.h"
#include "QNKit/prefs/QNPrefsStripePane.h"
#include "QNKit/prefs/QNPrefsViewControllerPane.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/host/HostConfiguration.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/NibRegistry.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/ui/Window.h"

namespace {

namespace fs = std::filesystem;
using platform::Rect;
using platform::Size;
using platform::testing::runMainFor;
using platform::testing::runMainUntilIdle;

// Each test gets a bundle written to disk under the test state root, holding a German strings
// table and one PNG, so lookups by name go through real resource folders. SetUp registers no nib:
// a test that needs a page calls registerPage first, because the pane asks for it by the name
// "Page" when loadPaneView runs.
class PrefsPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path resources = root / "Contents" / "Resources";
    fs::create_directories(resources / "de.lproj");
    // The table has a single key, so looking up any other string shows what happens on a miss.
    std::ofstream(resources / "de.lproj" / "Panes.strings") << "\"General\" = \"Allgemein\";\n";
    // The identifier carries a region while the folder is plain "de.lproj", so the lookup has to
    // fall back from de_DE to de.
    platform::HostConfiguration::setLocaleIdentifier("de_DE");
    // At scale 1 the image is 16 wide in points and pixels. PaneImagesAreFoundInEveryReadableType
    // relies on that width to recognise Gear.png.
    auto icon = QNImageTools::imageWithSize({16, 16}, 1, [](const Rect& r) {
      platform::Color::blackColor()->setFill();
      platform::BezierPath::fillRect(r);
    });
    const auto png =
        QNImageTools::representationUsingFileType(*icon, platform::BitmapFileType::PNG);
    // A fatal assertion ends SetUp here, before the empty result would be dereferenced below.
    ASSERT_TRUE(png);
    std::ofstream(resources / "Gear.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
    bundle = platform::Bundle::bundleWithPath(root);
    ASSERT_TRUE(bundle);
  }

  // A nib "Page" whose page is `size` and laid out by autoresizing or constraints.
  void registerPage(Size size, bool constraints) {
    // The loader runs when a pane loads the nib, after this method has returned, so it captures
    // its parameters by value.
    platform::NibRegistry::registerNib(
        *bundle, "Page",
        [size, constraints](const platform::NibRegistry::LoadContext& context)
            -> std::optional<std::vector<std::shared_ptr<platform::Object>>> {
          auto page = std::make_shared<platform::View>(Rect{{0, 0}, size});
          // This flag is what separates the two kinds of page: true means laid out by autoresizing
          // mask, false means by constraints. The size tests differ in nothing else.
          page->setTranslatesAutoresizingMaskIntoConstraints(!constraints);
          // Stands in for the nib's outlet connection. The cast is not checked, so the owner that
          // loads "Page" has to be a QNPrefsPane.
          std::dynamic_pointer_cast<QNPrefsPane>(context.owner)->setView(page);
          // The page is also returned as one of the nib's objects, which the pane keeps;
          // holdsNibObjectsForTesting reports on that.
          return std::vector<std::shared_ptr<platform::Object>>{page};
        });
  }

  // Makes a pane with its page, image and strings in the fixture's bundle. The argument after the
  // table is null, yet LocalizesFromItsTableOnly still finds the German table. Passing
  // std::nullopt gives a pane without a table.
  std::shared_ptr<QNPrefsPane> pane(std::optional<std::string> table = "Panes") {
    return QNPrefsPane::paneWithNibName("Page", bundle, std::move(table), nullptr, "Gear", bundle,
                                        "general", "General");
  }

  // A member initialiser, so the path is ready before SetUp creates folders below it.
  fs::path root = platform::testing::currentStateRoot() / "Panes.bundle";
  std::shared_ptr<platform::Bundle> bundle;
};

TEST_F(PrefsPaneTest, AnAutoresizingPageKeepsItsNibSize) {
  registerPage({420, 260}, false);
  auto p = pane();
  p->loadPaneView();
  ASSERT_TRUE(p->view());
  EXPECT_TRUE(p->holdsNibObjectsForTesting());
  // The sizes are checked after this hook, which the test calls itself because no preferences
  // window drives the pane here. All three sizes then equal the page's 420 by 260.
  p->paneViewDidLoad();
  EXPECT_EQ(p->minimumSize(), (Size{420, 260}));
  EXPECT_EQ(p->currentSize(), (Size{420, 260}));
  EXPECT_EQ(p->maximumSize(), (Size{420, 260}));
}

TEST_F(PrefsPaneTest, AConstraintPageKeepsTheSizesItHad) {
  registerPage({420, 260}, true);
  auto p = pane();
  p->loadPaneView();
  p->paneViewDidLoad();
  // The sizes stay at zero rather than becoming 420 by 260: a page laid out by constraints gets
  // its limits from them, and fixing it at its nib size could contradict them.
  EXPECT_EQ(p->minimumSize(), (Size{0, 0}));
  EXPECT_EQ(p->maximumSize(), (Size{0, 0}));
}

TEST_F(PrefsPaneTest, LoadingKeepsAViewAlreadyThere) {
  registerPage({420, 260}, false);
  auto p = pane();
  auto own = std::make_shared<platform::View>();
  // The nib is registered and could be loaded, so the checks below show that an existing view
  // stops the load altogether, not just the assignment.
  p->setView(own);
  p->loadPaneView();
  EXPECT_EQ(p->view(), own);
  EXPECT_FALSE(p->holdsNibObjectsForTesting());
}

TEST_F(PrefsPaneTest, LocalizesFromItsTableOnly) {
  EXPECT_EQ(pane()->localize("General"), "Allgemein");
  // A key missing from the table comes back unchanged.
  EXPECT_EQ(pane()->localize("Other"), "Other");
  // Without a table the key comes back too, although the bundle does hold a translation for it.
  EXPECT_EQ(pane(std::nullopt)->localize("General"), "General");
}

TEST_F(PrefsPaneTest, ItemsCarryTheImageAndName) {
  auto prefs = QNPrefs::init();
  auto p = pane();
  // Listing the pane links it to its prefs, which the toolbar item below needs as its target.
  prefs->setPanes({p});
  // No loadImage call comes first: making the item loads the image, and image() is set from then
  // on.
  auto toolbarItem = p->newToolbarItem();
  ASSERT_TRUE(p->image());
  EXPECT_TRUE(p->image()->isTemplate());
  EXPECT_EQ(toolbarItem->itemIdentifier(), "general");
  // The label is the name as given. It is not run through the table, which would have made it
  // "Allgemein".
  EXPECT_EQ(toolbarItem->label(), "General");
  EXPECT_EQ(toolbarItem->image(), p->image());
  EXPECT_EQ(toolbarItem->target(), prefs);
  EXPECT_EQ(toolbarItem->action(), "paneSelected");
  auto selectorItem = p->newSelectorItem();
  EXPECT_EQ(selectorItem->identifier(), "general");
  EXPECT_EQ(selectorItem->label(), "General");
  auto sideBarItem = p->newSideBarItem();
  EXPECT_EQ(sideBarItem->type(), QNSideBarItemTypeSelectableGroup);
  EXPECT_EQ(sideBarItem->title(), "General");
  // The first item is still held here, so a new item cannot happen to reuse its address and the
  // comparison is sound.
  EXPECT_NE(p->newToolbarItem(), toolbarItem) << "each call makes a new item";
}

// Images of every type the image layer reads are found by name, a PNG
// first; a name with its extension is taken as it is.
TEST_F(PrefsPaneTest, PaneImagesAreFoundInEveryReadableType) {
  const fs::path resources = root / "Contents" / "Resources";
  // Writes a square image whose side tells the file apart later. The lambda returns nothing
  // because ASSERT_TRUE leaves by a plain return, which ends the lambda and not the test.
  auto write = [&](const std::string& file, platform::BitmapFileType type, double side) {
    auto icon = QNImageTools::imageWithSize({side, side}, 1, [](const Rect& r) {
      platform::Color::blackColor()->setFill();
      platform::BezierPath::fillRect(r);
    });
    const auto data = QNImageTools::representationUsingFileType(*icon, type);
    ASSERT_TRUE(data);
    std::ofstream(resources / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data->data()),
               static_cast<std::streamsize>(data->size()));
  };
  write("Photo.jpg", platform::BitmapFileType::JPEG, 20);
  write("Snap.jpeg", platform::BitmapFileType::JPEG, 24);
  // Two files share the base name "Both" with different widths, so 12 means the PNG was taken and
  // 28 the JPEG.
  write("Both.png", platform::BitmapFileType::PNG, 12);
  write("Both.jpg", platform::BitmapFileType::JPEG, 28);
  struct Case {
    const char* imageName;
    double width;  // 0: no image
  } cases[] = {{"Photo", 20},    {"Snap", 24}, {"Photo.jpg", 20}, {"Both", 12},
               {"Both.jpg", 28}, {"Gear", 16}, {"Nothing", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.imageName);
    // No nib and no table: the pane is made just for its image lookup.
    auto p = QNPrefsPane::paneWithNibName(std::nullopt, nullptr, std::nullopt, nullptr, c.imageName,
                                          bundle, "x", "X");
    auto image = p->newSelectorItem()->image();
    // Compares both ways, so an unexpected image for "Nothing" fails just as a missing one does
    // for the other names.
    ASSERT_EQ(image != nullptr, c.width > 0);
    if (!image) continue;
    EXPECT_EQ(image->size().width, c.width);
    EXPECT_TRUE(image->isTemplate());
  }
}

TEST_F(PrefsPaneTest, AMissingImageLeavesItemsWithout) {
  auto p = QNPrefsPane::paneWithNibName(std::nullopt, nullptr, std::nullopt, nullptr, "Missing",
                                        bundle, "x", "X");
  // An image name that matches no file is no error; the item is still made.
  EXPECT_FALSE(p->newToolbarItem()->image());
}

TEST_F(PrefsPaneTest, ClosingTheWindowReleasesTheNibPageAndTheNamedImage) {
  registerPage({100, 100}, false);
  auto prefs = QNPrefs::init();
  auto p = pane();
  p->loadPaneView();
  p->loadImage();
  // The test keeps its own reference to this view, so a null firstResponderView below means that
  // the pane let go of it, not that the view died.
  auto focus = std::make_shared<platform::View>();
  p->setFirstResponderView(focus);
  // The hook is called directly; no window has to be opened for the pane to release what it
  // loaded.
  p->prefsWindowDidClose(*prefs);
  EXPECT_FALSE(p->view());
  EXPECT_FALSE(p->firstResponderView());
  // The nib's objects include the page, so keeping them would keep the page alive even with view()
  // cleared.
  EXPECT_FALSE(p->holdsNibObjectsForTesting());
  EXPECT_FALSE(p->image());
  p->loadImage();
  EXPECT_TRUE(p->image()) << "loaded again when needed";

  // A page and an image set by the owner stay.
  auto own = QNPrefsPane::paneWithNibName(std::nullopt, nullptr, std::nullopt, nullptr,
                                          std::nullopt, nullptr, "own", "Own");
  own->setView(std::make_shared<platform::View>());
  // This pane has no image name and could not load the image again, so dropping it on close would
  // lose it for good.
  own->setImage(p->image());
  own->prefsWindowDidClose(*prefs);
  EXPECT_TRUE(own->view());
  EXPECT_TRUE(own->image());
}

// --- Stripe pane ------------------------------------------------------------------

class StripePane : public QNPrefsStripePane {
 public:
  // A stripe pane with a single titleless stripe, whose content view has the given height, so one
  // number controls how tall the stack becomes.
  explicit StripePane(double stripeHeight) : stripeHeight_(stripeHeight) {}
  // The base class fills its stack from this override. Each call builds a new item and view.
  QNStripeStackView::Items stackItems() override {
    return {QNStripeStackItem::initWithTitle(
        std::nullopt, std::nullopt,
        std::make_shared<platform::View>(Rect{{0, 0}, {300, stripeHeight_}}), true, nullptr)};
  }

 private:
  double stripeHeight_;
};

// Takes the bundle and registerPage from PrefsPaneTest and adds the stripe's height as the
// parameter.
class StripePaneTest : public PrefsPaneTest, public ::testing::WithParamInterface<double> {};

TEST_P(StripePaneTest, TheWindowTakesTheStacksHeightKeepingItsTop) {
  registerPage({300, 200}, false);
  auto stripe = std::make_shared<StripePane>(GetParam());
  stripe->initWithNibName("Page", bundle, std::nullopt, nullptr, std::nullopt, nullptr, "s", "S");
  stripe->loadPaneView();
  stripe->paneViewDidLoad();
  ASSERT_TRUE(stripe->stackScrollView());
  // The pane's view is the scroll view around the stack, not the bare nib page.
  EXPECT_EQ(stripe->view(), stripe->stackScrollView());
  EXPECT_FALSE(stripe->stackScrollView()->hasVerticalScroller());
  EXPECT_EQ(stripe->stackScrollView()->verticalScrollElasticity(),
            platform::ScrollElasticity::None);
  // With a filler the stack would stretch to the space it is given, and its height would no longer
  // say what its content needs.
  EXPECT_FALSE(stripe->stackView()->fillEmptySpaceWithFillerView());
  EXPECT_EQ(stripe->minimumSize(), (Size{300, 200}));

  // The content starts at the page's own height of 200, so the expected change in height is the
  // stack's height minus 200.
  auto window = platform::Window::makeWithContentRect(Rect{{100, 100}, {300, 200}},
                                                      platform::kWindowStyleMaskTitled);
  window->contentView()->addSubview(stripe->view());
  // Layout has to settle before the frame and the stack's height are read as the starting values.
  runMainUntilIdle();
  const Rect before = window->frame();
  // Measured rather than taken from the parameter, since the stack may add to the height of its
  // stripe.
  const double stack = stripe->stackView()->bounds().size.height;
  auto prefs = QNPrefs::init();
  stripe->didShowPaneInPrefs(*prefs);
  const Rect after = window->frame();
  // No loop turn lies between the call and this reading, so the resize is immediate. A stack of
  // 320 would grow the window by 120, one of 120 would shrink it by 80.
  EXPECT_DOUBLE_EQ(after.size.height - before.size.height, stack - 200);
  EXPECT_DOUBLE_EQ(platform::maxY(after), platform::maxY(before)) << "the top edge stays";
}

// One height above the page's 200 and one below it, so the window has to grow in one run and
// shrink in the other.
INSTANTIATE_TEST_SUITE_P(TallerAndShorter, StripePaneTest, ::testing::Values(320.0, 120.0));

TEST_F(PrefsPaneTest, AStripePaneOutsideAWindowLeavesItAlone) {
  registerPage({300, 200}, false);
  auto stripe = std::make_shared<StripePane>(400);
  stripe->initWithNibName("Page", bundle, std::nullopt, nullptr, std::nullopt, nullptr, "s", "S");
  stripe->loadPaneView();
  stripe->paneViewDidLoad();
  // The stack is in no window here, so there is nothing to resize and the call has to return
  // without touching one.
  stripe->adjustWindowSize(true);
  runMainUntilIdle();
  EXPECT_FALSE(stripe->stackView()->window());
}

// --- View-controller pane -----------------------------------------------------

class RecordingController : public platform::ViewController {
 public:
  // Subclasses write to the same list, which puts appearance calls and listener calls in one
  // order.
  std::vector<std::string> log;
  void viewWillAppear() override { log.push_back("willAppear"); }
  void viewDidAppear() override { log.push_back("didAppear"); }
  void viewWillDisappear() override { log.push_back("willDisappear"); }
  void viewDidDisappear() override { log.push_back("didDisappear"); }

 protected:
  // Supplies the view in code, so the controller needs no nib.
  void loadView() override { setView(std::make_shared<platform::View>(Rect{{0, 0}, {50, 50}})); }
};

// A controller that is its own pane's listener: implementing the interface is enough, as the tests
// never set a delegate on the pane.
class ListeningController : public RecordingController, public QNPrefsViewControllerPaneDelegate {
 public:
  // The pane asks this before it calls an operation. Every operation but PrefsWindowDidOpen is
  // answered.
  bool respondsToPrefsPaneOperation(QNPrefsViewControllerPaneDelegateOperation op) const override {
    return op != QNPrefsViewControllerPaneDelegateOperation::PrefsWindowDidOpen;
  }
  void viewControllerPrefsPaneSaveChanges(QNPrefsViewControllerPane&) override {
    log.push_back("save");
  }
  void viewControllerPrefsPaneFreeUIResources(QNPrefsViewControllerPane&) override {
    log.push_back("free");
  }
  void viewControllerPrefsPanePrefsWindowDidOpen(QNPrefsViewControllerPane&, QNPrefs&) override {
    // Would show up in the log if the pane called the operation in spite of the refusal above.
    log.push_back("open");
  }
  bool viewControllerPrefsPanePrefsWindowShouldClose(QNPrefsViewControllerPane&,
                                                     QNPrefs&) override {
    // The opposite of what a pane without a listener answers, so a false result can have come from
    // here alone.
    return false;
  }
};

TEST(PrefsViewControllerPaneTest, ForwardsShowAndHideAsAppearAndDisappear) {
  auto controller = std::make_shared<RecordingController>();
  // The title is set before the pane is made without a name, so the pane has a title to take its
  // name from.
  controller->setTitle("Network");
  auto pane = QNPrefsViewControllerPane::initWithViewController(controller, "network", std::nullopt,
                                                                platform::Bundle::mainBundle(),
                                                                std::nullopt, std::nullopt);
  EXPECT_EQ(pane->name(), "Network") << "named after the navigation item";
  // This controller does not implement the listener interface, so the pane finds no delegate.
  EXPECT_FALSE(pane->delegate());
  auto prefs = QNPrefs::init();
  pane->loadPaneView();
  EXPECT_EQ(pane->view(), controller->view());
  pane->willShowPaneInPrefs(*prefs);
  pane->didShowPaneInPrefs(*prefs);
  pane->willHidePaneInPrefs(*prefs);
  pane->didHidePaneInPrefs(*prefs);
  // Without a listener these calls leave no trace in the log, and the question whether to close
  // gets the default answer, true.
  pane->saveChanges();
  pane->prefsWindowDidOpen(*prefs);
  EXPECT_TRUE(pane->prefsWindowShouldClose(*prefs));
  EXPECT_EQ(controller->log,
            (std::vector<std::string>{"willAppear", "didAppear", "willDisappear", "didDisappear"}));
}

TEST(PrefsViewControllerPaneTest, AnAdoptingControllerHearsWhatItAnswers) {
  auto controller = std::make_shared<ListeningController>();
  auto pane = QNPrefsViewControllerPane::initWithViewController(
      controller, "listening", "Listening", nullptr, std::nullopt, std::nullopt);
  auto prefs = QNPrefs::init();
  EXPECT_TRUE(pane->delegate());
  pane->saveChanges();
  pane->prefsWindowDidOpen(*prefs);  // not answered
  EXPECT_FALSE(pane->prefsWindowShouldClose(*prefs));
  pane->loadPaneView();
  pane->freeUIResources();
  EXPECT_FALSE(pane->view());
  // Loading the view adds no "willAppear": appearance calls come from the show and hide hooks, not
  // from loading.
  EXPECT_EQ(controller->log, (std::vector<std::string>{"save", "free"}));
}

TEST(PrefsViewControllerPaneTest, TheNavigationFormPushesTheTitledRoot) {
  auto root = std::make_shared<RecordingController>();
  // The title passed here ends up in two places, the root controller's title and the pane's name;
  // the 1 reaches the navigation bar as its style.
  auto pane = QNPrefsViewControllerPane::initWithNavigationViewControllerRootViewController(
      root, 1, "nav", "Accounts", nullptr, std::nullopt, std::nullopt);
  EXPECT_EQ(root->title(), "Accounts");
  // The pane's controller is the navigation controller wrapped around the root, so the root has to
  // be reached through it.
  auto navigation = std::dynamic_pointer_cast<QNNavigationViewController>(pane->viewController());
  ASSERT_TRUE(navigation);
  EXPECT_EQ(navigation->rootViewController(), root);
  EXPECT_EQ(navigation->navigationBar()->style(), 1);
  EXPECT_EQ(pane->name(), "Accounts");
}

}  // namespace
