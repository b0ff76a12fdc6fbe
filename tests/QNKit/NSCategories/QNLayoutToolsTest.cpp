/*
 * Checks the helpers that create views and build layout constraints. Views come out with mask
 * translation off, and the constraint builders only describe relations: what they return is
 * inactive until it is added to a container. The last test takes the whole path, from subview to
 * constraints to a layout pass to the resulting frame. Where no constraint can be built, the
 * expected answer is an empty list or null.
 */
#include <gtest/gtest.h>

#include "QNKit/NSCategories/QNLayoutConstraintTools.h"
#include "QNKit/NSCategories/QNViewLayoutTools.h"

namespace {

using platform::LayoutAttribute;
using platform::LayoutRelation;
using platform::makeRect;
using platform::View;

// Overrides one observable property, so a test can tell from isFlipped() that the asked class was
// created and not a plain View.
class LayoutToolsFlippedView : public View {
 public:
  bool isFlipped() const override { return true; }
};

TEST(QNLayoutToolsTest, NewForAutoLayoutMakesTheAskedClassWithoutMaskTranslation) {
  auto plain = QNViewLayoutTools::newForAutoLayout();
  EXPECT_FALSE(plain->translatesAutoresizingMaskIntoConstraints());
  // Declaring the pointer type makes the compiler check it too: a shared_ptr to the base View
  // would not convert to this one.
  std::shared_ptr<LayoutToolsFlippedView> flipped =
      QNViewLayoutTools::newForAutoLayout<LayoutToolsFlippedView>();
  EXPECT_TRUE(flipped->isFlipped());
  EXPECT_FALSE(flipped->translatesAutoresizingMaskIntoConstraints());
}

TEST(QNLayoutToolsTest, ConstraintsForViewsChainNeighbours) {
  auto a = QNViewLayoutTools::newForAutoLayout(), b = QNViewLayoutTools::newForAutoLayout(),
       c = QNViewLayoutTools::newForAutoLayout();
  // Constraints link neighbours, so n views give n - 1 of them: three views give two, while one
  // view or none gives an empty list.
  EXPECT_TRUE(QNLayoutConstraintTools::constraintsForViews({a}, LayoutAttribute::Width).empty());
  EXPECT_TRUE(QNLayoutConstraintTools::constraintsForViews({}, LayoutAttribute::Width).empty());
  auto chain = QNLayoutConstraintTools::constraintsForViews({a, b, c}, LayoutAttribute::CenterY);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0]->firstItem(), a);
  EXPECT_EQ(chain[0]->secondItem(), b);
  EXPECT_EQ(chain[1]->firstItem(), b);
  EXPECT_EQ(chain[1]->secondItem(), c);
  for (const auto& constraint : chain) {
    EXPECT_EQ(constraint->firstAttribute(), LayoutAttribute::CenterY);
    EXPECT_EQ(constraint->secondAttribute(), LayoutAttribute::CenterY);
    EXPECT_EQ(constraint->multiplier(), 1);
    EXPECT_EQ(constraint->constant(), 0);
    EXPECT_FALSE(constraint->isActive());
  }
}

TEST(QNLayoutToolsTest, SingleConstraintFormsSayWhatTheyMake) {
  auto view = QNViewLayoutTools::newForAutoLayout(), other = QNViewLayoutTools::newForAutoLayout();
  auto atMost = QNLayoutConstraintTools::constraintWithItem(view, LayoutAttribute::Height,
                                                            LayoutRelation::LessThanOrEqual, 26);
  EXPECT_EQ(atMost->relation(), LayoutRelation::LessThanOrEqual);
  EXPECT_EQ(atMost->secondItem(), nullptr);
  EXPECT_EQ(atMost->secondAttribute(), LayoutAttribute::NotAnAttribute);
  EXPECT_EQ(atMost->constant(), 26);
  // A double as third argument selects the constant form with relation Equal; the next calls wrap
  // the view in Item to select the form that relates two views.
  auto equals = QNLayoutConstraintTools::constraintWithItem(view, LayoutAttribute::Width, 60.0);
  EXPECT_EQ(equals->relation(), LayoutRelation::Equal);
  EXPECT_EQ(equals->constant(), 60);
  // With no second attribute given, the first is used on both sides, so left is tied to left.
  auto same = QNLayoutConstraintTools::constraintWithItem(view, LayoutAttribute::Left,
                                                          QNLayoutConstraintTools::Item(other));
  EXPECT_EQ(same->secondItem(), other);
  EXPECT_EQ(same->secondAttribute(), LayoutAttribute::Left);
  EXPECT_EQ(same->multiplier(), 1);
  auto half = QNLayoutConstraintTools::constraintWithItem(
      view, LayoutAttribute::Width, QNLayoutConstraintTools::Item(other), 0.5);
  EXPECT_EQ(half->multiplier(), 0.5);
  EXPECT_EQ(half->constant(), 0);
  // Chaining returns the constraint itself.
  EXPECT_EQ(QNLayoutConstraintTools::withConstant(half, 4), half);
  EXPECT_EQ(half->constant(), 4);
  // A location set to a constant is what the platform refuses.
  EXPECT_EQ(QNLayoutConstraintTools::constraintWithItem(view, LayoutAttribute::Left, 5.0), nullptr);
}

TEST(QNLayoutToolsTest, FillingTheSuperviewKeepsItsInsetsOnEverySide) {
  auto container = std::make_shared<View>(makeRect(0, 0, 200, 100));
  auto view = QNViewLayoutTools::newForAutoLayout();
  // Without a superview there is nothing to pin to, so the view must be added to the container
  // before the constraints are asked for.
  EXPECT_TRUE(QNLayoutConstraintTools::constraintsForViewFillingSuperView(view).empty());
  container->addSubview(view);
  auto fill = QNLayoutConstraintTools::constraintsForViewFillingSuperView(view, 1, 2, 3, 4);
  ASSERT_EQ(fill.size(), 4u);
  const LayoutAttribute order[] = {LayoutAttribute::Top, LayoutAttribute::Bottom,
                                   LayoutAttribute::Left, LayoutAttribute::Right};
  // The insets go in as top 1, left 2, bottom 3, right 4, but come back in the order top, bottom,
  // left, right. Bottom and right are negative because the view's edge lies before the container's
  // edge on those sides.
  const double constants[] = {1, -3, 2, -4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fill[i]->firstItem(), view);
    EXPECT_EQ(fill[i]->secondItem(), container);
    EXPECT_EQ(fill[i]->firstAttribute(), order[i]);
    EXPECT_EQ(fill[i]->secondAttribute(), order[i]);
    EXPECT_EQ(fill[i]->constant(), constants[i]);
    EXPECT_FALSE(fill[i]->isActive());
  }
  container->addConstraints(fill);
  // Frames change only in the layout pass. Width becomes 200 - 2 - 4 = 194 and height 100 - 1 - 3
  // = 96.
  container->layoutSubtreeIfNeeded();
  // Unflipped: the bottom inset is the frame's y.
  EXPECT_EQ(view->frame(), makeRect(2, 3, 194, 96));
  auto flush = QNLayoutConstraintTools::constraintsForViewFillingSuperView(view);
  // The old set must go first: both sets fix the same four edges at different distances and could
  // not hold together.
  container->removeConstraints(fill);
  container->addConstraints(flush);
  container->layoutSubtreeIfNeeded();
  EXPECT_EQ(view->frame(), makeRect(0, 0, 200, 100));
}

}  // namespace
