/*
 * Checks the navigation hooks as static calls that take any view controller, whether or not its
 * class knows about navigation. For a plain controller they store values, make defaults or do
 * nothing, while a controller that overrides them, or the scroll view controller, acts on the
 * call. The scroll tests load a controller by asking for its view or by setting insets, then look
 * at how the document is tied to the clip view and where it is scrolled. Time moves there through
 * advanceClock(), without waiting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QNKit/navigation/QNNavigationViewController.h"
#include "QNKit/navigation/QNNavigationViewControllerItem.h"
#include "QNKit/navigation/QNScrollViewController.h"
#include "platform/runtime/Clock.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Window.h"

namespace {

using Hooks = QNNavigationViewControllerItem;
using platform::EdgeInsets;
namespace pt = platform::testing;

// A scroll controller whose document view is made on request, and counted.
class DocumentController : public QNScrollViewController {
 public:
  int loads = 0;

 protected:
  void loadDocumentView() override {
    ++loads;
    auto document = std::make_shared<platform::View>();
    document->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Taller than the 300 point window used below, which leaves room for the scroll positions
    // tested there.
    document->heightAnchor().constraintEqualToConstant(1000)->setActive(true);
    setDocumentView(document);
  }
};

// How many active constraints tie the view to the clip view.
int pinsTo(const platform::View& document, const platform::ClipView& clip) {
  int count = 0;
  for (const auto& constraint : clip.constraints()) {
    // A constraint counts when the clip view holds it and it names the document first and the clip
    // view second; one written the other way round would not.
    if (constraint->firstItemPointer() == &document && constraint->secondItemPointer() == &clip) {
      ++count;
    }
  }
  return count;
}

TEST(QNNavigationHooksTest, InsetsAreZeroUntilSetAndOnlyStoredByAPlainController) {
  auto controller = std::make_shared<platform::ViewController>();
  EXPECT_EQ(Hooks::navigationContentInsets(*controller), (EdgeInsets{0, 0, 0, 0}));
  EXPECT_FALSE(Hooks::navigationContentInsetsSupported(*controller));
  // The value is kept although the controller reports no support, and storing it does not load the
  // view.
  Hooks::setNavigationContentInsets(*controller, {39, 1, 2, 3});
  EXPECT_EQ(Hooks::navigationContentInsets(*controller), (EdgeInsets{39, 1, 2, 3}));
  EXPECT_FALSE(controller->isViewLoaded());
}

TEST(QNNavigationHooksTest, TheNavigationControllerIsFoundThroughTheParents) {
  auto navigation = QNNavigationViewController::init();
  auto child = std::make_shared<platform::ViewController>();
  auto grandchild = std::make_shared<platform::ViewController>();
  auto outside = std::make_shared<platform::ViewController>();
  navigation->addChildViewController(child);
  child->addChildViewController(grandchild);
  EXPECT_EQ(Hooks::navigationViewController(*outside), nullptr);
  // The search begins with the controller itself and then climbs, two steps for the grandchild.
  // The answer follows the current parents, so it is gone once the grandchild is removed.
  EXPECT_EQ(Hooks::navigationViewController(*navigation), navigation);
  EXPECT_EQ(Hooks::navigationViewController(*grandchild), navigation);
  grandchild->removeFromParentViewController();
  EXPECT_EQ(Hooks::navigationViewController(*grandchild), nullptr);
}

TEST(QNNavigationHooksTest, TheItemIsMadeOnceWithTheTitleOfThatTime) {
  auto controller = std::make_shared<platform::ViewController>();
  controller->setTitle("General");
  auto item = Hooks::navigationControllerItem(*controller);
  controller->setTitle("Renamed");
  EXPECT_EQ(Hooks::navigationControllerItem(*controller), item);
  EXPECT_EQ(item->title(), "General");
  Hooks::setNavigationControllerItem(*controller, nullptr);
  auto fresh = Hooks::navigationControllerItem(*controller);
  // The old item is still held here, so its address cannot have been reused and the difference
  // proves a new object.
  EXPECT_NE(fresh, item);
  EXPECT_EQ(fresh->title(), "Renamed");
}

TEST(QNNavigationHooksTest, ADocumentViewIsPinnedOnceWhenSetBeforeOrAfterLoading) {
  auto before = std::make_shared<QNScrollViewController>();
  auto early = std::make_shared<platform::View>();
  before->setDocumentView(early);
  // Asking for view() is what loads it; until here the document belonged to a controller without a
  // view.
  ASSERT_NE(before->view(), nullptr);
  EXPECT_EQ(before->scrollView()->documentView(), early);
  EXPECT_EQ(pinsTo(*early, *before->clipView()), 3);
  EXPECT_TRUE(before->clipView()->isFlipped());

  auto after = std::make_shared<QNScrollViewController>();
  ASSERT_NE(after->view(), nullptr);
  EXPECT_EQ(after->documentView(), nullptr);
  auto late = std::make_shared<platform::View>();
  after->setDocumentView(late);
  EXPECT_EQ(after->scrollView()->documentView(), late);
  EXPECT_EQ(pinsTo(*late, *after->clipView()), 3);

  // Made by the subclass while the view loads, pinned once.
  auto lazy = std::make_shared<DocumentController>();
  ASSERT_NE(lazy->view(), nullptr);
  EXPECT_EQ(lazy->loads, 1);
  EXPECT_EQ(pinsTo(*lazy->documentView(), *lazy->clipView()), 3);
  // Reading documentView() above must not make a second document.
  EXPECT_EQ(lazy->loads, 1);
}

TEST(QNNavigationHooksTest, InsetsKeepTheContentUnderTheTopInset) {
  auto controller = std::make_shared<DocumentController>();
  // Setting insets loads the view.
  auto window = platform::Window::make(platform::makeRect(0, 0, 200, 300));
  auto scrollTo = [&](double y) { controller->clipView()->scrollToPoint({0, y}); };
  auto origin = [&] { return controller->clipView()->bounds().origin.y; };
  auto setTop = [&](double top) { Hooks::setNavigationContentInsets(*controller, {top, 0, 0, 0}); };

  EXPECT_FALSE(controller->isViewLoaded());
  // Even an inset equal to the zero default loads the view.
  setTop(0);
  EXPECT_TRUE(controller->isViewLoaded());
  window->setContentView(controller->view());
  window->layoutIfNeeded();
  ASSERT_EQ(controller->documentView()->frame().size.height, 1000);
  EXPECT_EQ(controller->scrollView()->contentInsets(), (EdgeInsets{0, 0, 0, 0}));

  // Lets the point captured by setTop(0) expire; otherwise the next call would still work from
  // that point and ignore the scroll to 100.
  pt::advanceClock(1);
  scrollTo(100);
  setTop(39);  // the point at 100 stays right under the inset
  EXPECT_EQ(controller->scrollView()->contentInsets().top, 39);
  // The captured point is 100 + 0, the origin plus the old inset, and 100 - 39 = 61.
  EXPECT_EQ(origin(), 61);

  // 0.1 s later, after a scroll: still relative to the point captured first.
  pt::advanceClock(0.1);
  scrollTo(200);
  setTop(50);
  // 100 - 50 = 50. A fresh capture would have taken 200 + 39 = 239 and given 189.
  EXPECT_EQ(origin(), 50);

  // 0.3 s later a new point is captured under the old inset.
  pt::advanceClock(0.3);
  scrollTo(300);
  setTop(20);
  // Under the old inset of 50 the captured point is 300 + 50 = 350, and 350 - 20 = 330.
  EXPECT_EQ(origin(), 330);
  EXPECT_EQ(Hooks::navigationContentInsets(*controller).top, 20);
}

// The veil hooks of a controller that overrides them, and of one that does not.
TEST(QNNavigationHooksTest, VeilHooksReachOnlyControllersThatHaveThem) {
  // Having both bases lets a call that takes a controller reach the overrides. viewDidUnveil() is
  // not overridden, so calling it below adds no entry.
  struct Veiled : platform::ViewController, QNNavigationViewControllerItem {
    std::vector<std::string> heard;
    void viewWillUnveil() override { heard.push_back("willUnveil"); }
    void viewDidVeil() override { heard.push_back("didVeil"); }
  };
  auto veiled = std::make_shared<Veiled>();
  Hooks::viewWillUnveil(*veiled);
  Hooks::viewDidUnveil(*veiled);
  Hooks::viewDidVeil(*veiled);
  EXPECT_EQ(veiled->heard, (std::vector<std::string>{"willUnveil", "didVeil"}));
  auto plain = std::make_shared<platform::ViewController>();
  Hooks::viewWillVeil(*plain);  // nothing to hear it, nothing breaks
}

}  // namespace
