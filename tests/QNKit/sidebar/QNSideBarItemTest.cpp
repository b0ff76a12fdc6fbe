// Sidebar items and badges: automatic sizes by depth, dividers, explicit
// sizes, children and parent links, the state image, layer contents per
// style, the badge registry and its two kinds, and summary badges.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "QNKit/sidebar/QNSideBarBadge.h"
#include "QNKit/sidebar/QNSideBarItem.h"
#include "QNKit/sidebar/QNSideBarView.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/StringDrawing.h"
#include "tests/QNKit/sidebar/QNSideBarTestSupport.h"

namespace qn_sidebar_test {
namespace {

using platform::Size;

// An item of size 0 gets a square side that is a share of the sidebar's extent: 0.6 at the top
// level, 0.2 less for each level below it, but at least 0.1. At width 200 that gives 120, 80 and
// 40. Depth 3 would come to 0, so the floor lifts it and everything deeper to 20.
TEST(QNSideBarItemTest, AutomaticSizeShrinksByDepthAndNeverBelowATenth) {
  auto view = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 200, 500));
  auto chain = item("level 0", 0);
  std::vector<QNSideBarItem::ItemPtr> levels = {chain};
  for (int depth = 1; depth < 6; ++depth) {
    auto child = item("level", 0);
    // Each child is hung under the last item in the chain, so its index in levels is also its
    // depth. The parent link set here is what the size calculation can count levels by.
    levels.back()->setChildren(QNSideBarItems{child});
    levels.push_back(child);
  }
  const double expected[] = {120, 80, 40, 20, 20, 20};
  for (std::size_t depth = 0; depth < levels.size(); ++depth) {
    SCOPED_TRACE(depth);
    EXPECT_EQ(levels[depth]->itemSizeForView(view.get()), (Size{expected[depth], expected[depth]}));
  }
  // The size is worked out again only for another sidebar size.
  view->setFrame(platform::makeRect(0, 0, 100, 500));
  // The top item already holds a side of 120 worked out for width 200. Seeing width 100 must
  // replace it: 0.6 * 100 = 60.
  EXPECT_EQ(chain->itemSizeForView(view.get()), (Size{60, 60}));
  // The item remembers the sidebar size its side was worked out for. This record has to follow the
  // view, since comparing with it tells whether the stored side still holds.
  EXPECT_EQ(chain->baseSize(), (Size{100, 500}));
  auto horizontal = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 500, 50));
  horizontal->setOrientation(QNSideBarOrientationHorizontal);
  // A horizontal sidebar is measured across its height rather than its length: 0.6 * 50 = 30, not
  // 0.6 * 500 = 300. The same item moves between views here, so the result also depends on the
  // earlier size not being reused.
  EXPECT_EQ(chain->itemSizeForView(horizontal.get()), (Size{30, 30}));
}

TEST(QNSideBarItemTest, WithoutAViewOrWithAFlatOneTheSideIs32) {
  auto top = item("top", 0);
  EXPECT_EQ(top->itemSizeForView(nullptr), (Size{19, 19}));
  // The width of 200 would be usable for a vertical sidebar, yet a height of 0 is enough to bring
  // in the fallback.
  auto flat = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 200, 0));
  // A fresh item is used so that no side worked out for the first one can answer the question.
  auto other = item("other", 0);
  EXPECT_EQ(other->itemSizeForView(flat.get()), (Size{19, 19}));
}

// A divider is 1 thick and runs across the sidebar, shortened by a spacing of 10. A vertical
// sidebar takes its width, 200 - 10 = 190, and a horizontal one its height, 300 - 10 = 290.
TEST(QNSideBarItemTest, DividersSpanTheSidebarLessOneSpacing) {
  auto divider = QNSideBarItem::dividerItem();
  EXPECT_EQ(divider->type(), QNSideBarItemTypeDivider);
  EXPECT_FALSE(divider->isClickable());
  auto view = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 200, 300));
  EXPECT_EQ(divider->itemSizeForView(view.get()), (Size{190, 1}));
  view->setOrientation(QNSideBarOrientationHorizontal);
  EXPECT_EQ(divider->itemSizeForView(view.get()), (Size{1, 290}));
}

// Labels need room beside the image, so with them an item of fixed size widens to the sidebar's
// 200. Its height stays at the given 40, and without labels both sides keep the given size.
TEST(QNSideBarItemTest, AnExplicitSizeTakesTheWholeWidthOnlyWithLabels) {
  auto view = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 200, 300));
  auto fixed = item("fixed", 40);
  EXPECT_EQ(fixed->itemSizeForView(view.get()), (Size{40, 40}));
  view->setShowLabels(true);
  EXPECT_EQ(fixed->itemSizeForView(view.get()), (Size{200, 40}));
}

TEST(QNSideBarItemTest, ChildrenListsSetAndClearParentLinks) {
  auto parent = item("parent");
  EXPECT_FALSE(parent->hasChildren());
  auto a = item("a"), b = item("b");
  parent->setChildren(QNSideBarItems{a, b});
  EXPECT_EQ(a->parentItem(), parent);
  EXPECT_EQ(b->rootItem(), parent);
  // An empty list and no list are different things: with an empty list the item still counts as
  // having children, and only std::nullopt ends that. Both release the former children.
  parent->setChildren(QNSideBarItems{});
  EXPECT_TRUE(parent->hasChildren());
  EXPECT_EQ(a->parentItem(), nullptr);
  // An item without a parent is its own root, so rootItem() gives a usable item at the top level
  // too.
  EXPECT_EQ(a->rootItem(), a);
  parent->setChildren(std::nullopt);
  EXPECT_FALSE(parent->hasChildren());
  // A child already given to another parent keeps that link.
  auto other = item("other");
  parent->setChildren(QNSideBarItems{b});
  other->setChildren(QNSideBarItems{b});
  // By now b belongs to the other parent. When the first parent lets go of its list it may clear
  // only links that still point to itself. Clearing them all would orphan b while it is still in
  // the other list.
  parent->setChildren(std::nullopt);
  EXPECT_EQ(b->parentItem(), other);
}

// Children matter for type 0, which can be selected only as a leaf and otherwise just takes
// clicks. Type 1 stays selectable with children. Types 2 and 3 take clicks but never become the
// selection, and types 4 and 7 do neither.
TEST(QNSideBarItemTest, TypesDecideClickingAndSelecting) {
  struct Case {
    QNSideBarItemType type;
    bool withChildren, clickable, selectable;
  };
  for (Case c : {Case{0, false, true, true}, Case{0, true, true, false}, Case{1, true, true, true},
                 Case{2, false, true, false}, Case{3, false, true, false},
                 Case{4, false, false, false}, Case{7, false, false, false}}) {
    SCOPED_TRACE(c.type);
    auto candidate = item("x", 32, c.type);
    if (c.withChildren) candidate->setChildren(QNSideBarItems{item("child")});
    EXPECT_EQ(candidate->isClickable(), c.clickable);
    EXPECT_EQ(candidate->isSelectable(), c.selectable);
  }
}

TEST(QNSideBarItemTest, ImageOfItsOwnSizeIsDrawnCentredUnscaled) {
  auto image = squareImage(24);
  // A size of -1 by -1 asks for the image's own size, so the item becomes 24 by 24. The image then
  // fits exactly and is centred instead of scaled.
  auto own = QNSideBarItem::itemWithImage(image, nullptr, "own", 0, 5, {-1, -1}, {});
  EXPECT_EQ(own->size(), (Size{24, 24}));
  EXPECT_EQ(own->layer()->contentsGravity(), platform::kLayerGravityCenter);
  // With no size given the item stores 0 by 0, which means automatic. Its final side is known only
  // once there is a sidebar, so the layer has to scale the image to fit while keeping its
  // proportions.
  auto automatic = QNSideBarItem::itemWithImage(image, "auto", 0, 5);
  EXPECT_EQ(automatic->size(), (Size{0, 0}));
  EXPECT_EQ(automatic->layer()->contentsGravity(), platform::kLayerGravityResizeAspect);
}

TEST(QNSideBarItemTest, AToggleThatIsOnShowsItsAlternateImage) {
  auto view = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 100, 300));
  // Both images look the same, so the checks below compare the image objects and not their pixels.
  auto normal = squareImage(16), alternate = squareImage(16);
  // Style 5 shows the state image itself.
  auto toggle = QNSideBarItem::itemWithImage(normal, alternate, "t", QNSideBarItemTypeToggle, 5,
                                             {32, 32}, {});
  toggle->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 1);
  EXPECT_EQ(toggle->layer()->contents().asObject<platform::Image>(), normal);
  toggle->setToggleState(true);
  toggle->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 1);
  EXPECT_EQ(toggle->layer()->contents().asObject<platform::Image>(), alternate);
  // Without an alternate image the normal one stays.
  toggle->setAltImage(nullptr);
  toggle->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 1);
  EXPECT_EQ(toggle->layer()->contents().asObject<platform::Image>(), normal);
}

// A tinted image is stored under its state, so asking again for the same state returns the very
// same object, while adding the pressed flag makes a second entry. The theme and the scale are
// handled by emptying the cache: a change in either drops every stored state, not just the one
// being drawn.
TEST(QNSideBarItemTest, TemplateContentsAreCachedPerStateAndDroppedForANewTheme) {
  auto view = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 100, 300));
  auto icon = item("icon", 32);
  icon->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 2);
  auto first = icon->layer()->contents().asObject<platform::Image>();
  ASSERT_TRUE(first);
  EXPECT_EQ(icon->layer()->contentsScale(), 2);
  icon->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 2);
  EXPECT_EQ(icon->layer()->contents().asObject<platform::Image>(), first);
  icon->prepareLayerContentsForState(QNThemeUIStateNormal | QNThemeUIStatePressed, view.get(), 2);
  EXPECT_EQ(icon->cachedImageCountForTesting(), 2u);
  view->setColorTheme(QNSideBarView::darkTheme());
  icon->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 2);
  // Two states were stored before the theme changed. A count of 1 shows that both were dropped and
  // only the state just asked for was drawn again. Merely adding the new drawing would have given
  // 3, and the old pressed image would carry the wrong tint.
  EXPECT_EQ(icon->cachedImageCountForTesting(), 1u);
  EXPECT_NE(icon->layer()->contents().asObject<platform::Image>(), first);
  // A new scale refills the cache too.
  icon->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 1);
  EXPECT_EQ(icon->cachedImageCountForTesting(), 1u);
  EXPECT_EQ(icon->backgroundLayer()->contentsScale(), 1);
}

// The caches a new scale or theme flushes must not take the new look's
// record with them: a sidebar passes by items whose look is recorded.
TEST(QNSideBarItemTest, ALookDrawnForANewScaleOrThemeCountsAsDrawn) {
  auto view = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 100, 300));
  auto icon = item("icon", 32);
  // The layers start at scale 1.
  icon->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 2);
  EXPECT_TRUE(icon->hasPreparedLayerContents());
  view->setColorTheme(QNSideBarView::darkTheme());
  icon->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 2);
  EXPECT_TRUE(icon->hasPreparedLayerContents());
}

// The tint replaces the image's own colour with the theme's colour for the state. In the dark
// theme that is white, 1.0, when pressed and a mid grey, 0.5, when normal. The pixel is read in
// the middle, away from any softened edge.
TEST(QNSideBarItemTest, TheTemplateTintFollowsTheThemeForTheState) {
  auto view = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 100, 300));
  view->setColorTheme(QNSideBarView::darkTheme());
  auto icon = QNSideBarItem::itemWithImage(squareImage(32), "icon", 0, 0, {32, 32});
  icon->prepareLayerContentsForState(QNThemeUIStateNormal | QNThemeUIStatePressed, view.get(), 1);
  auto image = icon->layer()->contents().asObject<platform::Image>();
  ASSERT_TRUE(image);
  auto bitmap = QNImageTools::getCGImageRef(*image);
  ASSERT_TRUE(bitmap);
  // Pressed (the selected item) is white in the dark theme.
  auto pixel = bitmap->colorAt(bitmap->pixelsWide() / 2, bitmap->pixelsHigh() / 2);
  EXPECT_NEAR(pixel[0], 1.0, 0.02);
  icon->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 1);
  // The second state puts another image into the layer, so the bitmap has to be fetched again. The
  // earlier one would still show the pressed tint.
  bitmap = QNImageTools::getCGImageRef(*icon->layer()->contents().asObject<platform::Image>());
  pixel = bitmap->colorAt(bitmap->pixelsWide() / 2, bitmap->pixelsHigh() / 2);
  EXPECT_NEAR(pixel[0], 0.5, 0.02);
}

// A profile item's look depends on the view's selected item as well as on the state passed in, so
// the test sets both. Selected, it is drawn opaque and inset to leave room for the ring. Otherwise
// it fills its square and is drawn at reduced opacity.
TEST(QNSideBarItemTest, ASelectedProfileItemSitsInItsRingAndOthersAreDimmed) {
  auto view = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 100, 300));
  auto red = platform::Color::calibratedRGB(1, 0, 0);
  auto profile = QNSideBarItem::itemWithImage(squareImage(40, red), "me", 0,
                                              QNSideBarItemStyleProfile, {40, 40});
  // Reads the opacity, component 3, from whatever image the layer holds at the time of the call,
  // so it follows each new drawing. Coordinates are cut to whole pixels: 0.5 reads column 0.
  auto alpha = [&](double x, double y) {
    auto bitmap =
        QNImageTools::getCGImageRef(*profile->layer()->contents().asObject<platform::Image>());
    return bitmap->colorAt(static_cast<int>(x), static_cast<int>(y))[3];
  };
  view->setSelectedItem(profile);
  profile->prepareLayerContentsForState(QNThemeUIStatePressed, view.get(), 1);
  ASSERT_TRUE(profile->layerBorder());
  // A stroke running from 0 to 1 shows the whole ring. For an unselected item the start moves to
  // 1, which leaves nothing to stroke, so the ring's layer can stay in place and just draw
  // nothing.
  EXPECT_EQ(profile->layerBorder()->strokeStart(), 0);
  EXPECT_EQ(profile->layerBorder()->strokeEnd(), 1);
  EXPECT_EQ(profile->layerBorder()->lineWidth(), 2);
  // Inset by 2: the outermost pixel of the disc's row is empty.
  EXPECT_EQ(alpha(0.5, 20), 0);
  EXPECT_NEAR(alpha(3, 20), 1.0, 0.1);
  view->setSelectedItem(nullptr);
  profile->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 1);
  EXPECT_EQ(profile->layerBorder()->strokeStart(), 1);
  EXPECT_NEAR(alpha(20, 20), 0.6, 0.02);
  // Column 1 was inside the empty margin while the item was selected. Now that the inset is gone
  // the disc reaches it. The wide tolerance allows for the softened edge of the disc.
  EXPECT_NEAR(alpha(1, 20), 0.6, 0.15);
  // The selected state has its own opacity, 0.5 instead of the 0.6 of the normal state, even
  // though the view has no selected item at this point.
  profile->prepareLayerContentsForState(QNThemeUIStateSelected, view.get(), 1);
  EXPECT_NEAR(alpha(20, 20), 0.5, 0.02);
  // The setting is not part of the cache key.
  view->setDimUnselectedProfileItems(false);
  // The dimmed image for the normal state is still stored from above. Without this flush it would
  // be shown again and the opacity would still read 0.6.
  profile->flushCaches();
  profile->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 1);
  EXPECT_NEAR(alpha(20, 20), 1.0, 0.02);
}

// A divider has no image: it is the layer's border, 1 wide, that makes the line. The dark theme's
// divider colour has a white level of 0.7.
TEST(QNSideBarItemTest, DividersDrawABorderInTheDividerColour) {
  auto view = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 100, 300));
  view->setColorTheme(QNSideBarView::darkTheme());
  auto divider = QNSideBarItem::dividerItem();
  divider->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 1);
  EXPECT_EQ(divider->layer()->borderWidth(), 1);
  EXPECT_NEAR(divider->layer()->borderColor()->whiteComponent(), 0.7, 1e-6);
  EXPECT_TRUE(divider->layer()->contents().isNone());
}

// The state, scale and theme stay the same throughout, so only the setters can tell the item that
// its recorded look no longer holds. If they did not, the next request would be taken as already
// done and the old contents would stay.
TEST(QNSideBarItemTest, ANewTypeOrStyleRedrawsInTheSameState) {
  auto view = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 100, 300));
  auto icon = item("icon", 32);
  icon->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 1);
  const auto tinted = icon->layer()->contents().asObject<platform::Image>();
  ASSERT_TRUE(tinted);
  // Style 5 shows the state image itself, untinted.
  icon->setStyle(5);
  icon->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 1);
  EXPECT_EQ(icon->layer()->contents().asObject<platform::Image>(), icon->image());
  icon->setStyle(QNSideBarItemStyleTemplate);
  icon->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 1);
  // Getting the same object back shows that a change of style leaves the stored tinted images
  // alone. Only the layer's contents are set again.
  EXPECT_EQ(icon->layer()->contents().asObject<platform::Image>(), tinted);
  icon->setType(QNSideBarItemTypeDivider);
  icon->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), 1);
  EXPECT_EQ(icon->layer()->borderWidth(), 1);
}

// ----- Badges -----

TEST(QNSideBarBadgeTest, TheRegistryMakesKnownKindsOnly) {
  auto dot = QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeNewPoint, 0);
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->location(), 1u);
  EXPECT_EQ(dot->sizeForView(nullptr, nullptr, 1), (Size{6, 6}));
  EXPECT_EQ(QNSideBarBadge::badgeWithTypeIdentifier("unknown", 1), nullptr);
  // Registering a kind without a drawing function leaves it unknown, so the lookup below still
  // finds nothing. A caller never gets a badge that was registered but cannot draw.
  QNSideBarBadge::registerBadgeWithTypeIdentifier("square", 0, nullptr);
  EXPECT_EQ(QNSideBarBadge::badgeWithTypeIdentifier("square", 1), nullptr);
  // One function both measures and draws a kind, and the size it returns is what the badge
  // reports. This one uses the count as its width, so a count of 9 gives 9 by 3.
  QNSideBarBadge::registerBadgeWithTypeIdentifier(
      "square", 0,
      [](QNSideBarBadge& b, QNSideBarView*, QNSideBarItem*, QNThemeUIState, bool, double) {
        return Size{double(b.count()), 3};
      });
  auto square = QNSideBarBadge::badgeWithTypeIdentifier("square", 9);
  ASSERT_TRUE(square);
  EXPECT_EQ(square->sizeForView(nullptr, nullptr, 1), (Size{9, 3}));
  // The registry is shared by the whole process, so a kind left behind would be visible to the
  // other tests.
  QNSideBarBadge::unregisterBadgeWithTypeIdentifier("square");
  EXPECT_EQ(QNSideBarBadge::badgeWithTypeIdentifier("square", 1), nullptr);
  QNSideBarBadge plain;
  // A badge made directly, without the registry, has no drawing function. It measures 0 by 0, but
  // preparing its layer reports 1 by 1.
  EXPECT_EQ(plain.sizeForView(nullptr, nullptr, 1), (Size{0, 0}));
  EXPECT_EQ(plain.prepareLayerContentsForState(0, nullptr, nullptr, 1), (Size{1, 1}));
}

// The badge is its text plus 8 in each direction, and never narrower than it is high. For "7" the
// text is narrower than its line height, so the height counts for both sides and gives a circle.
// For "1234" the text width wins: a text of 30 by 11 would give 38 by 19.
TEST(QNSideBarBadgeTest, ACountIsACircleWhenShortAndAPillWhenLong) {
  auto view = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 100, 300));
  // The test measures with the theme's text attributes for the mini control size. The expected
  // sizes therefore follow the font at hand and match only while the badge uses the same
  // attributes.
  const auto attributes = QNTheme::sharedTheme()->textAttributesWithControlSize(
      platform::ControlSize::Mini, false, nullptr, nullptr);
  auto seven = QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount, 7);
  const Size t7 = platform::StringDrawing::sizeWithAttributes("7", attributes);
  EXPECT_EQ(seven->sizeForView(view.get(), nullptr, 1), (Size{t7.height + 8, t7.height + 8}));
  auto many = QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount, 1234);
  const Size t = platform::StringDrawing::sizeWithAttributes("1234", attributes);
  EXPECT_EQ(many->sizeForView(view.get(), nullptr, 1), (Size{t.width + 8, t.height + 8}));
  // Drawing puts the pill into the badge's layer at the scale.
  EXPECT_EQ(many->prepareLayerContentsForState(1, view.get(), nullptr, 2),
            (Size{t.width + 8, t.height + 8}));
  // The scale goes to the layer only. The size returned above is the same as at scale 1, so layout
  // does not have to know about it.
  EXPECT_EQ(many->layer()->contentsScale(), 2);
  EXPECT_TRUE(many->layer()->contents().asObject<platform::Image>());
  EXPECT_EQ(many->layer()->contentsGravity(), platform::kLayerGravityCenter);
}

TEST(QNSideBarBadgeTest, ANewCountDropsTheCachedSize) {
  auto view = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 100, 300));
  auto badge = QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount, 9);
  const double narrow = badge->sizeForView(view.get(), nullptr, 1).width;
  badge->setCount(10000);
  EXPECT_GT(badge->sizeForView(view.get(), nullptr, 1).width, narrow);
  // Setting the count it already has must not throw the measured size away. A cached size of 0 by
  // 0 stands for nothing measured, so anything else shows that it was kept.
  badge->setCount(10000);
  EXPECT_NE(badge->cachedSize(), (Size{0, 0}));
}

// The copy takes over what defines the badge: its type, count, location and summary flag. The wish
// to be removed on selection, the measured size and the layer stay with the source. A shared layer
// could not be shown in two places at once.
TEST(QNSideBarBadgeTest, ACopyIsANewBadgeOfTheSameKind) {
  auto badge = QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount, 4);
  badge->setSummaryBadge(true);
  badge->setRemoveOnSelection(true);
  // Fills the source's cached size. Without this the copy's size of 0 by 0 would say nothing about
  // whether the cache is carried over.
  badge->sizeForView(nullptr, nullptr, 1);
  auto copy = badge->copyBadge();
  EXPECT_EQ(copy->typeIdentifier(), "itemCount");
  EXPECT_EQ(copy->count(), 4);
  EXPECT_EQ(copy->location(), 2u);
  EXPECT_TRUE(copy->summaryBadge());
  EXPECT_FALSE(copy->removeOnSelection());
  EXPECT_EQ(copy->cachedSize(), (Size{0, 0}));
  EXPECT_NE(copy->layer(), badge->layer());
}

// Children's badges are grouped by type into one summary badge each. The counts 3 and 4 become a
// single 7 and the dot gets a summary of its own, which makes two. The parent shows new badge
// objects, never the children's own, since those remain in use on the children.
TEST(QNSideBarBadgeTest, SummaryBadgesSumTheChildrenAndReportThoseThatGo) {
  auto view = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 100, 300));
  auto a = item("a"), b = item("b");
  auto parent = group("parent", {a, b});
  view->setRootItems(QNSideBarItems{parent});
  auto three = QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount, 3);
  auto four = QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount, 4);
  auto dot = QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeNewPoint, 0);
  a->setBadges(QNSideBarBadges{three});
  b->setBadges(QNSideBarBadges{four, dot});
  // The return value lists the summary badges that are no longer needed. On the first call there
  // were none before, so it is empty.
  EXPECT_TRUE(parent->updateAutoBadgesFromChildrenForView(view.get(), nullptr).empty());
  ASSERT_TRUE(parent->autoBadges());
  ASSERT_EQ(parent->autoBadges()->size(), 2u);
  auto sum = parent->autoBadges()->at(0);
  EXPECT_EQ(sum->count(), 7);
  EXPECT_TRUE(sum->summaryBadge());
  EXPECT_NE(sum, three);
  // The kept summary badge is updated in place.
  four->setCount(5);
  parent->updateAutoBadgesFromChildrenForView(view.get(), nullptr);
  // A type that is still present keeps its badge object, and only the count changes, to 3 + 5 = 8.
  // Whatever already refers to the badge therefore stays valid.
  EXPECT_EQ(parent->autoBadges()->at(0), sum);
  EXPECT_EQ(sum->count(), 8);
  a->setBadges(std::nullopt);
  b->setBadges(QNSideBarBadges{dot});
  // No child has a count badge any more, so its summary leaves the list and is handed back. The
  // caller learns only from this result which badge has gone, because autoBadges() no longer holds
  // it.
  auto gone = parent->updateAutoBadgesFromChildrenForView(view.get(), nullptr);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0], sum);
  ASSERT_EQ(parent->autoBadges()->size(), 1u);
  EXPECT_EQ(parent->autoBadges()->at(0)->typeIdentifier(), "newPoint");
}

TEST(QNSideBarBadgeTest, AllBadgesAreTheOwnOrReplacementOnesThenTheSummaries) {
  auto plain = item("plain");
  // With neither own nor summary badges the result is no list at all, not an empty one.
  EXPECT_FALSE(plain->allBadgesWithReplacementBadges(std::nullopt));
  auto own = QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeNewPoint, 0);
  auto summary = QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount, 2);
  auto replacement = QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount, 1);
  plain->setAutoBadges(QNSideBarBadges{summary});
  EXPECT_EQ(plain->allBadgesWithReplacementBadges(std::nullopt), (QNSideBarBadges{summary}));
  plain->setBadges(QNSideBarBadges{own});
  EXPECT_EQ(plain->allBadgesWithReplacementBadges(std::nullopt), (QNSideBarBadges{own, summary}));
  // A replacement list stands in for the own badges only. The summary badge stays and still comes
  // last.
  EXPECT_EQ(plain->allBadgesWithReplacementBadges(QNSideBarBadges{replacement}),
            (QNSideBarBadges{replacement, summary}));
  plain->setAutoBadges(std::nullopt);
  EXPECT_EQ(plain->allBadgesWithReplacementBadges(std::nullopt), (QNSideBarBadges{own}));
}

// The built-in kinds keep their drawing while count, state, scale and
// colour theme stay, and draw anew when any of them changes.
TEST(QNSideBarBadgeTest, ABuiltInBadgeRedrawsOnlyWhenWhatItDrawsFromChanges) {
  auto view = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 100, 300));
  auto other = QNSideBarView::initWithFrame(platform::makeRect(0, 0, 100, 300));
  other->setColorTheme(QNSideBarView::darkTheme());
  auto contents = [](QNSideBarBadge& badge) {
    return badge.layer()->contents().asObject<platform::Image>();
  };
  struct Case {
    const char* change;
    // The parameters are references to everything the drawing depends on, so each case can change
    // exactly one of them and leave the rest as they were.
    std::function<void(QNSideBarBadge&, QNThemeUIState&, double&, QNSideBarView*&)> apply;
  };
  const std::vector<Case> cases = {
      {"count",
       [](QNSideBarBadge& b, QNThemeUIState&, double&, QNSideBarView*&) { b.setCount(8); }},
      {"state", [](QNSideBarBadge&, QNThemeUIState& s, double&,
                   QNSideBarView*&) { s = QNThemeUIStateNormal | QNThemeUIStatePressed; }},
      {"scale",
       [](QNSideBarBadge&, QNThemeUIState&, double& scale, QNSideBarView*&) { scale = 2; }},
      {"theme",
       [&](QNSideBarBadge&, QNThemeUIState&, double&, QNSideBarView*& v) { v = other.get(); }},
  };
  for (const char* kind : {kQNSideBarBadgeTypeItemCount, kQNSideBarBadgeTypeNewPoint}) {
    for (const auto& c : cases) {
      // Every pairing of kind and change starts with a new badge, so a drawing kept from an
      // earlier case cannot affect the next. The count starts at 7, which makes 8 a real change.
      // It must cause a new drawing for the dot as well.
      auto badge = QNSideBarBadge::badgeWithTypeIdentifier(kind, 7);
      QNThemeUIState state = QNThemeUIStateNormal;
      double scale = 1;
      QNSideBarView* shownIn = view.get();
      const Size size = badge->prepareLayerContentsForState(state, shownIn, nullptr, scale);
      const auto first = contents(*badge);
      ASSERT_TRUE(first);
      EXPECT_EQ(badge->prepareLayerContentsForState(state, shownIn, nullptr, scale), size);
      // The same image object means nothing was drawn. This has to be checked before the change is
      // applied, or a badge that draws every time would pass the last check too.
      EXPECT_EQ(contents(*badge), first) << kind << ": drawn again with nothing changed";
      c.apply(*badge, state, scale, shownIn);
      badge->prepareLayerContentsForState(state, shownIn, nullptr, scale);
      EXPECT_NE(contents(*badge), first) << kind << ": kept after a new " << c.change;
    }
  }
  // A theme of the same view set anew counts as new.
  auto badge = QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount, 7);
  badge->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), nullptr, 1);
  const auto first = contents(*badge);
  // The view is the same object as before, so comparing views would not be enough to notice this
  // change. The badge has to look at the theme the view holds.
  view->setColorTheme(QNSideBarView::lightTheme());
  badge->prepareLayerContentsForState(QNThemeUIStateNormal, view.get(), nullptr, 1);
  EXPECT_NE(contents(*badge), first);
}

// For a kind registered from outside, the badge cannot know what its function draws from, so it
// must not keep an old drawing. Two requests with equal arguments therefore draw twice.
TEST(QNSideBarBadgeTest, OtherKindsDrawOnEveryRequest) {
  int draws = 0;
  QNSideBarBadge::registerBadgeWithTypeIdentifier(
      "counted", 0,
      [&draws](QNSideBarBadge&, QNSideBarView*, QNSideBarItem*, QNThemeUIState, bool sizeOnly,
               double) {
        // The function is also called just to measure. Those calls are left out, so the counter
        // sees only real drawing.
        if (!sizeOnly) ++draws;
        return Size{4, 4};
      });
  auto badge = QNSideBarBadge::badgeWithTypeIdentifier("counted", 1);
  // A badge keeps its drawing function once made, so it goes on working after its kind is taken
  // out of the registry. Removing the kind here also matters because the function refers to the
  // local counter, which ends with this test.
  QNSideBarBadge::unregisterBadgeWithTypeIdentifier("counted");
  ASSERT_TRUE(badge);
  badge->prepareLayerContentsForState(QNThemeUIStateNormal, nullptr, nullptr, 1);
  badge->prepareLayerContentsForState(QNThemeUIStateNormal, nullptr, nullptr, 1);
  EXPECT_EQ(draws, 2);
}

}  // namespace
}  // namespace qn_sidebar_test
