// A sidebar group view read from a window's archive: the record's frame,
// then the same arrangement as one made in code (vertical).
#include <gtest/gtest.h>

#include <memory>

#include "QNKit/sidebar/QNSideBarGroupView.h"
#include "platform/testing/ViewArchives.h"

namespace {

using platform::makeRect;

TEST(QNSideBarGroupViewCodingTest, AnArchivedGroupViewIsArrangedAsOneMadeInCode) {
  QNSideBarGroupView::registerArchiveClass();
  auto view = std::dynamic_pointer_cast<QNSideBarGroupView>(
      platform::testing::unarchivedViewRecord("QNSideBarGroupView", "{{0, 0}, {60, 400}}"));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->frame(), makeRect(0, 0, 60, 400));
  EXPECT_EQ(view->orientation(), QNSideBarOrientationVertical);
  ASSERT_TRUE(view->topScrollView() && view->topView() && view->bottomView() && view->group());
  EXPECT_EQ(view->topScrollView()->superview(), view.get());
  EXPECT_EQ(view->topScrollView()->documentView(), view->topView());
  EXPECT_EQ(view->bottomView()->superview(), view.get());
  EXPECT_EQ(view->topView()->leadingMargin(), -3);
  EXPECT_EQ(view->topView()->group(), view->group());
  EXPECT_EQ(view->group()->views().size(), 2u);

  // The first constraint update makes the arrangement for its thickness.
  view->updateConstraints();
  bool minimumFound = false;
  for (const auto& constraint : view->allConstraints()) {
    if (constraint->firstAttribute() == platform::LayoutAttribute::Height &&
        constraint->relation() == platform::LayoutRelation::GreaterThanOrEqual) {
      EXPECT_EQ(constraint->constant(), 67);
      minimumFound = true;
    }
  }
  EXPECT_TRUE(minimumFound);
}

TEST(QNSideBarGroupViewCodingTest, AMalformedFrameMakesNoGroupView) {
  QNSideBarGroupView::registerArchiveClass();
  EXPECT_FALSE(platform::testing::unarchivedViewRecord("QNSideBarGroupView", "{{0, 0}, {60}}"));
}

}  // namespace
