// The section header's title and accessory placement and its visual-effect
// switches; the accessory container's insets, item-accessory state, callout
// arrow and re-measuring; the item accessory's measured height.
#include "QNKit/lists/QNCollectionTableViewHeaderView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "CollectionTableLayoutTestSupport.h"
#include "QNKit/lists/QNCollectionTableView.h"
#include "QNKit/lists/QNCollectionTableViewAccessory.h"
#include "QNKit/lists/QNCollectionTableViewAccessoryContainerView.h"
#include "QNKit/lists/QNCollectionTableViewLayoutAttributes.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/TextField.h"

namespace collection_table_header_test {
namespace {

using platform::IndexPath;
using platform::makeRect;
using platform::Rect;

// The item comes first and the section second, the reverse of how section and row are often
// spoken, so ip(3, 1) is item 3 of section 1.
IndexPath ip(std::int64_t item, std::int64_t section) { return IndexPath::forItem(item, section); }

// The size comes from two constraints rather than a frame, so the frame is settled by the first
// layout pass. The height constraint can be found again in the view's constraints(), which the
// autosizing test uses to make the content grow.
std::shared_ptr<platform::View> fixedView(double width, double height) {
  auto view = std::make_shared<platform::View>();
  // Left on, the mask would be translated into constraints for the empty starting frame, and these
  // would conflict with the width and height below.
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  view->widthAnchor().constraintEqualToConstant(width)->setActive(true);
  view->heightAnchor().constraintEqualToConstant(height)->setActive(true);
  return view;
}

// --- Header ---

TEST(QNCollectionTableViewHeaderViewTest, TitleAndAccessoryKeepTheirDistances) {
  struct Case {
    const char* name;
    bool accessory;
    const char* title;
    // titleMaxRight is a limit and not an expected edge, since a short title ends earlier. An
    // accessoryX of -1 stands for no accessory and is not compared.
    double titleX, titleMaxRight, accessoryX;
  };
  // The header is 300 wide with margins of 10. An accessory of 40 then starts at 250, and a gap of
  // 20 before it leaves the title room up to 230; without one the title may reach 290.
  const std::vector<Case> cases = {
      {"short title", false, "Apps", 10, 300 - 10, -1},
      {"accessory at the right", true, "Apps", 10, 300 - 10 - 40 - 20, 300 - 10 - 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = QNCollectionTableViewHeaderView::make(makeRect(0, 0, 300, 30));
    header->titleTextField()->setStringValue(c.title);
    if (c.accessory) header->setAccessoryView(fixedView(40, 16));
    header->layoutSubtreeIfNeeded();
    const Rect title = header->titleTextField()->frame();
    EXPECT_EQ(title.origin.x, c.titleX);
    EXPECT_LE(platform::maxX(title), c.titleMaxRight);
    // Half a point of tolerance, because the text's height need not centre on a whole point.
    EXPECT_NEAR(platform::midY(title), 15, 0.5);
    if (c.accessory) {
      // Centred vertically: (30 - 16) / 2 = 7.
      EXPECT_EQ(header->accessoryView()->frame(), makeRect(c.accessoryX, 7, 40, 16));
      EXPECT_EQ(header->accessoryView()->superview(), header->visualEffectView().get());
    }
  }
}

TEST(QNCollectionTableViewHeaderViewTest, BorderWidthsMoveTheGuide) {
  auto header = QNCollectionTableViewHeaderView::make(makeRect(0, 0, 300, 30));
  // The widths run top, left, bottom, right. The guide therefore starts at x 4, is 300 - 4 - 0 =
  // 296 wide and 30 - 1 - 2 = 27 high.
  header->setBorderWidth({1, 4, 2, 0});
  header->layoutSubtreeIfNeeded();
  EXPECT_EQ(header->containerGuide()->frame().origin.x, 4);
  EXPECT_EQ(header->containerGuide()->frame().size.width, 296);
  EXPECT_EQ(header->containerGuide()->frame().size.height, 27);
  EXPECT_EQ(header->visualEffectView()->frame().size.width, 296);
  // The title sits in the effect view, which starts at the guide.
  EXPECT_EQ(header->visualEffectView()->frame().origin.x, 4);
  // This frame is in the effect view's coordinates, so the margin still reads 10 although the
  // title has moved 4 points within the header.
  EXPECT_EQ(header->titleTextField()->frame().origin.x, 10);
}

// Switching the effect off rehomes the title in the header itself, and a cover asked for meanwhile
// appears once the effect returns. Removing the cover must leave the effect view in place.
TEST(QNCollectionTableViewHeaderViewTest, TheCoverWaitsForTheVisualEffect) {
  auto header = QNCollectionTableViewHeaderView::make(makeRect(0, 0, 300, 30));
  ASSERT_TRUE(header->visualEffectView());
  EXPECT_EQ(header->titleTextField()->superview(), header->visualEffectView().get());
  header->setVisualEffectEnabled(false);
  EXPECT_FALSE(header->visualEffectView());
  EXPECT_EQ(header->titleTextField()->superview(), header.get());
  header->setVisualEffectCoverEnabled(true);
  EXPECT_FALSE(header->visualEffectCoverView());  // only stored
  header->setVisualEffectEnabled(true);
  // Fatal on failure, because the next line dereferences the cover.
  ASSERT_TRUE(header->visualEffectCoverView());
  EXPECT_EQ(header->visualEffectCoverView()->superview(), header->visualEffectView().get());
  header->setVisualEffectCoverEnabled(false);
  EXPECT_FALSE(header->visualEffectCoverView());
  EXPECT_TRUE(header->visualEffectView());
}

// --- Accessory container ---

TEST(QNCollectionTableViewAccessoryContainerViewTest, AnItemAccessoryLeavesRoomForTheArrow) {
  auto container = QNCollectionTableViewAccessoryContainerView::make();
  auto content = fixedView(120, 50);
  container->setContentView(content);
  EXPECT_EQ(container->preferredAccessorySize(), (platform::Size{120, 50}));
  // Becoming an item accessory puts 10 points into the top inset, so the same content now asks for
  // 50 + 10 = 60 in height.
  container->setIsItemAccessory(true);
  EXPECT_EQ(container->contentInsets(), (platform::EdgeInsets{10, 0, 0, 0}));
  EXPECT_EQ(container->contentTopConstraint()->constant(), 10);
  EXPECT_EQ(container->preferredAccessorySize(), (platform::Size{120, 60}));

  // A right inset is room inside the container, as the preferred size counts it.
  container->setContentInsets({0, 5, 3, 7});
  // The new insets replace the arrow's room instead of adding to it: 120 + 5 + 7 = 132 wide and 50
  // + 0 + 3 = 53 high.
  EXPECT_EQ(container->preferredAccessorySize(), (platform::Size{132, 53}));
  // With a height but no width of its own, this view takes its width from the container's insets,
  // so both side insets show in its frame.
  auto stretching = std::make_shared<platform::View>();
  stretching->setTranslatesAutoresizingMaskIntoConstraints(false);
  stretching->heightAnchor().constraintEqualToConstant(20)->setActive(true);
  container->setContentView(stretching);
  container->setFrame(makeRect(0, 0, 200, 60));
  container->layoutSubtreeIfNeeded();
  EXPECT_EQ(stretching->frame().origin.x, 5);
  EXPECT_EQ(platform::maxX(stretching->frame()), 200 - 7);
}

// Content that would rather be wider than the container (a long label)
// stays inside its room instead of running under the right edge; its
// preferred size still asks for the whole text.
TEST(QNCollectionTableViewAccessoryContainerViewTest, ContentWiderThanTheRoomStaysInside) {
  auto container = QNCollectionTableViewAccessoryContainerView::make();
  auto label = platform::TextField::labelWithString(
      "Four fingers up: every window of the Space at a glance, and more besides.");
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  const double natural = label->intrinsicContentSize().width;
  // A label that fits into 200 would pass the checks below without being squeezed, so the test
  // stops here if the text is too short.
  ASSERT_GT(natural, 200);
  container->setContentView(label);
  container->setContentInsets({0, 5, 0, 7});
  EXPECT_EQ(container->preferredAccessorySize().width, natural + 12);
  // Held at its size, as a collection view holds its element views.
  auto host = std::make_shared<platform::View>(makeRect(0, 0, 300, 100));
  host->addSubview(container);
  platform::LayoutConstraint::activateConstraints({
      container->leftAnchor().constraintEqualToAnchor(host->leftAnchor()),
      container->topAnchor().constraintEqualToAnchor(host->topAnchor()),
      container->widthAnchor().constraintEqualToConstant(200),
      container->heightAnchor().constraintEqualToConstant(60),
  });
  host->layoutSubtreeIfNeeded();
  // The label's wish for its natural width must not push the container wider; the label gives way
  // instead and gets 200 - 5 - 7 = 188.
  EXPECT_EQ(container->frame().size.width, 200);
  EXPECT_EQ(label->frame().origin.x, 5);
  EXPECT_EQ(platform::maxX(label->frame()), 200 - 7);
}

TEST(QNCollectionTableViewAccessoryContainerViewTest, AttributesOfAnItemAccessoryCarryItsProgress) {
  auto container = QNCollectionTableViewAccessoryContainerView::make();
  QNCollectionTableViewLayoutAttributes attributes;
  attributes.setIndexPath(ip(3, 1));
  attributes.setAccessoryType(kQNCollectionTableViewAccessoryTypeItem);
  attributes.setAnimationProgress(0.25);
  attributes.setFrame(makeRect(0, 100, 300, 80));
  // One call has to carry over the item state, progress, index path and frame together; the
  // container was given none of them before.
  container->applyLayoutAttributes(attributes);
  EXPECT_TRUE(container->isItemAccessory());
  EXPECT_EQ(container->animationProgress(), 0.25);
  EXPECT_EQ(container->accessoryIndexPath(), ip(3, 1));
  EXPECT_EQ(container->frame(), makeRect(0, 100, 300, 80));

  // A column accessory is no item accessory; plain attributes give no state.
  attributes.setAccessoryType(kQNCollectionTableViewAccessoryTypeRightColumn);
  container->applyLayoutAttributes(attributes);
  EXPECT_FALSE(container->isItemAccessory());
  platform::CollectionViewLayoutAttributes plain;
  plain.setIndexPath(ip(4, 1));
  container->applyLayoutAttributes(plain);
  EXPECT_FALSE(container->isItemAccessory());
  EXPECT_EQ(container->accessoryIndexPath(), ip(4, 1));
}

// An item at x 100…200 and its accessory container at x 40, inside a
// collection view.
struct Callout {
  Callout() {
    table.layout->setRowHeight(20);
    // The table is laid out before the container receives its attributes, so that the target item
    // already has a frame for the arrow to point at.
    table.layOut();
    container->setFrame(makeRect(40, 0, 300, 60));
    table.view->addSubview(container);
    QNCollectionTableViewLayoutAttributes attributes;
    attributes.setIndexPath(ip(0, 0));
    attributes.setAccessoryType(kQNCollectionTableViewAccessoryTypeItem);
    // Applying attributes also sets the frame, so the container's own frame is passed back to keep
    // it where it was put.
    attributes.setFrame(container->frame());
    container->applyLayoutAttributes(attributes);
  }
  // The x and height of the arrow's tip over the top edge.
  std::pair<double, double> tip() {
    // The canvas must exist before drawRect is called, since it records the drawing operations
    // that are read back afterwards.
    platform::testing::DrawingCanvas canvas({300, 60});
    container->drawRect(container->bounds());
    auto fills = canvas.opsOfKind(platform::DrawingOpKind::Fill);
    EXPECT_EQ(fills.size(), 1u);
    if (fills.empty()) return {0, 0};
    // The first curve ends at the tip.
    for (const auto& element : fills[0].path) {
      if (element.type != platform::PathElementType::CurveTo) continue;
      // Of a curve's three points the last is its end. The height is counted from 60 - 1.5 - 10 =
      // 48.5, so a full arrow of 10 has its tip at y 58.5.
      return {element.points[2].x, element.points[2].y - (60 - 1.5 - 10)};
    }
    return {0, 0};
  }
  // Declared before the container, so the table is built first and destroyed last.
  collection_table_testing::Table table{{3}, 340, 200};
  std::shared_ptr<QNCollectionTableViewAccessoryContainerView> container =
      QNCollectionTableViewAccessoryContainerView::make();
};

TEST(QNCollectionTableViewAccessoryContainerViewTest, TheArrowPointsAtItsItem) {
  struct Case {
    bool animate;
    double progress;
    double height;
  };
  // While animating, the height follows the progress: 0.5 × 10 = 5. A progress of -1 gives the
  // full arrow, and with animation off the 0.5 is ignored and the arrow is full again.
  for (const Case& c :
       std::vector<Case>{{true, 0, 0}, {true, 0.5, 5}, {true, -1, 10}, {false, 0.5, 10}}) {
    SCOPED_TRACE(c.progress);
    // A fresh callout for each case, so that no progress or animation switch carries over from the
    // one before.
    Callout callout;
    callout.container->setAnimateArrow(c.animate);
    callout.container->setAnimationProgress(c.progress);
    const auto [x, height] = callout.tip();
    // The item spans the table's width (0…340): its middle is 170, 130 in
    // the container, plus the half-point offset.
    EXPECT_DOUBLE_EQ(x, 170 - 40 + 0.5);
    EXPECT_DOUBLE_EQ(height, c.height);
  }
}

// A data source that answers containers of a content size tests choose.
class Details : public collection_table_testing::Counts {
 public:
  std::shared_ptr<platform::View> viewForSupplementaryElementOfKind(
      platform::CollectionView& view, const std::string& kind, const IndexPath& path) override {
    // Counts how often a container is requested, which tells a fresh measurement from a remembered
    // one.
    ++asked;
    return view.makeSupplementaryViewOfKind(kind, "detail", path);
  }
  int asked = 0;
};

TEST(QNCollectionTableViewAccessoryContainerViewTest,
     AnAutosizingAccessoryMeasuresOnceAndAgainOnChange) {
  auto view = std::make_shared<QNCollectionTableView>();
  auto layout = std::make_shared<QNCollectionTableViewLayout>();
  auto details = std::make_shared<Details>();
  details->items = {3};
  view->setDataSource(details);
  view->setCollectionViewLayout(layout);
  double contentHeight = 70;
  view->registerSupplementaryViewClass(
      [&] {
        auto container = QNCollectionTableViewAccessoryContainerView::make();
        container->setContentView(fixedView(200, contentHeight));
        return container;
      },
      "detail", "detail");
  // There is no height formula and autosizing is on, so the height can come only from measuring a
  // container that the data source supplies.
  auto accessory =
      QNCollectionTableViewAccessory::itemAccessoryOfElementKind("detail", nullptr, true);
  accessory->setTargetIndexPath(ip(1, 0));
  EXPECT_EQ(accessory->heightForLayout(*layout, 0, 320, {}, {}), 80);  // 70 + arrow 10
  EXPECT_EQ(accessory->heightForLayout(*layout, 0, 320, {}, {}), 80);
  // The second height was answered from the size stored in the accessory, without asking the data
  // source for another container.
  EXPECT_EQ(details->asked, 1);

  // A shown container whose content grows measures again after the pass.
  auto shown = QNCollectionTableViewAccessoryContainerView::make();
  auto content = fixedView(200, 70);
  shown->setContentView(content);
  // Ties the container to the accessory record, which is how a later change of its content reaches
  // the stored size.
  shown->setAccessory(accessory);
  shown->setIsItemAccessory(true);
  shown->setFrame(makeRect(0, 0, 320, 80));
  view->addSubview(shown);
  // This pass settles the container at 70 + 10 = 80, the height already stored, so the growth
  // below is the first real change.
  shown->layoutSubtreeIfNeeded();
  for (const auto& constraint : content->constraints()) {
    if (constraint->firstAttribute() == platform::LayoutAttribute::Height)
      constraint->setConstant(90);
  }
  shown->layoutSubtreeIfNeeded();
  EXPECT_EQ(accessory->itemAccessoryPreferredSize().height, 80);  // not yet
  // The new size is handed over on the main run loop, not inside the layout pass, so the stored 80
  // becomes 90 + 10 = 100 only after the loop has run.
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(accessory->itemAccessoryPreferredSize().height, 100);
  EXPECT_EQ(accessory->heightForLayout(*layout, 0, 320, {}, {}), 100);

  // Another record for the container makes the first measure anew.
  shown->setAccessory(nullptr);
  // An empty size counts as not measured, so the old record does not keep a height taken from a
  // container it has lost.
  EXPECT_EQ(accessory->itemAccessoryPreferredSize(), (platform::Size{}));
}

TEST(QNCollectionTableViewAccessoryTest, ItemAccessoryHeightPrefersItsFormula) {
  collection_table_testing::Table table({3});
  struct Case {
    bool formula, autosize;
    platform::Size measured;
    double height;
  };
  // A measured size wins over the formula when autosizing is on (55 over 42), and an empty one
  // falls back to the formula. With neither formula nor autosizing the height is 0, even though a
  // size of 55 is stored.
  for (const Case& c : std::vector<Case>{{true, false, {}, 42},
                                         {true, true, {10, 55}, 55},
                                         {true, true, {}, 42},
                                         {false, false, {10, 55}, 0}}) {
    // Left empty unless the case asks for a formula, which is how an accessory without one is
    // described.
    QNCollectionTableViewAccessory::HeightFormula formula;
    if (c.formula) formula = [](auto&&...) { return 42.0; };
    auto accessory =
        QNCollectionTableViewAccessory::itemAccessoryOfElementKind("detail", formula, c.autosize);
    EXPECT_EQ(accessory->type(), kQNCollectionTableViewAccessoryTypeItem);
    // The size is set by hand in place of a real measurement, so no container is needed to reach
    // the autosizing cases.
    accessory->setItemAccessoryPreferredSize(c.measured);
    EXPECT_EQ(accessory->heightForLayout(*table.layout, 0, 320, {}, {}), c.height);
  }
}

}  // namespace
}  // namespace collection_table_header_test
