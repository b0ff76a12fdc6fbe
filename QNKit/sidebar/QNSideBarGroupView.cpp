/*
 * Builds two linked sidebars, one inside a scroll view, and lays them out with constraints. The
 * factories construct the view and then run setUp, which makes the subviews and joins both
 * sidebars in a group. The first updateConstraints after that turns the orientation and the
 * current bounds into constraints, and later passes find the list filled and add nothing.
 */
#include "QNKit/sidebar/QNSideBarGroupView.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "platform/ui/ViewCoding.h"

// Makes no subviews: without setUp the sidebar pointers stay null and updateConstraints adds
// nothing of its own.
QNSideBarGroupView::QNSideBarGroupView(platform::Rect frame, QNSideBarOrientation orientation)
    : View(frame), orientation_(orientation) {}

std::shared_ptr<QNSideBarGroupView> QNSideBarGroupView::initWithFrame(platform::Rect frame) {
  auto view = std::make_shared<QNSideBarGroupView>(frame);
  view->setUp();
  return view;
}

std::shared_ptr<QNSideBarGroupView> QNSideBarGroupView::initWithOrientation(
    QNSideBarOrientation orientation) {
  auto view = std::make_shared<QNSideBarGroupView>(platform::Rect{}, orientation);
  view->setUp();
  return view;
}

std::shared_ptr<QNSideBarGroupView> QNSideBarGroupView::initWithCoder(
    platform::KeyedUnarchiver& coder) {
  const auto frame = platform::decodeViewFrame(coder);
  return frame ? initWithFrame(*frame) : nullptr;
}

void QNSideBarGroupView::registerArchiveClass() {
  platform::registerViewClassArchivingOnce<QNSideBarGroupView>("QNSideBarGroupView");
}

void QNSideBarGroupView::setUp() {
  topScrollView_ = std::make_shared<platform::ScrollView>();
  // Constraints place these views, so the ones derived from their autoresizing masks are turned
  // off here and on both sidebars; otherwise the two sets would conflict.
  topScrollView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  topScrollView_->setBackgroundColor(platform::Color::clearColor());
  topScrollView_->setDrawsBackground(false);
  topScrollView_->setBorderType(platform::BorderType::None);
  topScrollView_->setHasHorizontalScroller(false);
  topScrollView_->setHasVerticalScroller(false);
  topScrollView_->setAutohidesScrollers(true);
  // The list is flipped and pinned to the clip view's top: a flipped clip
  // view keeps that top in view at scroll position 0 whatever its height,
  // where an unflipped one would keep whatever offset an earlier size left.
  topScrollView_->contentView()->setFlipped(true);
  addSubview(topScrollView_);

  topView_ = QNSideBarView::initWithFrame({});
  topView_->setOrientation(orientation_);
  // A negative margin of a third of the spacing, rounded down: spacing 10 gives -3. It also enters
  // the minimum length in updateConstraints.
  topView_->setLeadingMargin(-std::floor(topView_->itemSpacing() / 3));
  topView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  topScrollView_->setDocumentView(topView_);

  bottomView_ = QNSideBarView::initWithFrame({});
  bottomView_->setOrientation(orientation_);
  bottomView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(bottomView_);

  group_ = QNSideBarGroup::init();
  group_->addView(topView_);
  group_->addView(bottomView_);
  setNeedsUpdateConstraints(true);
}

void QNSideBarGroupView::updateConstraints() {
  if (allConstraints_.empty() && topScrollView_ && topView_ && bottomView_) {
    const bool vertical = orientation_ == QNSideBarOrientationVertical;
    const double thickness = vertical ? bounds().size.width : bounds().size.height;
    // The cast drops the fraction because the format below takes a whole number. A thickness of 60
    // with margins -3 and 0 gives a minimum of 57.
    const int minimum =
        static_cast<int>(thickness + topView_->leadingMargin() + topView_->trailingMargin());
    const std::map<std::string, std::shared_ptr<platform::View>> views = {
        {"topScrollView", topScrollView_}, {"bottomView", bottomView_}, {"topView", topView_}};
    auto add = [&](const std::string& format) {
      auto made = platform::LayoutConstraint::constraintsWithVisualFormat(format, {}, views);
      allConstraints_.insert(allConstraints_.end(), made.begin(), made.end());
    };
    char first[80];
    std::snprintf(first, sizeof first, "%s:|[topScrollView(>=%d)]-(0)-[bottomView]|",
                  vertical ? "V" : "H", minimum);
    add(first);
    const auto thick =
        vertical ? platform::LayoutAttribute::Width : platform::LayoutAttribute::Height;
    if (vertical) {
      add("H:|[topScrollView]|");
      add("H:|[bottomView]|");
      // Pinned at the top only: the list's length is left free, so it can be longer than the
      // scroll view and scroll.
      add("V:|[topView]");
      add("H:|[topView]|");
    } else {
      add("V:|[topScrollView]|");
      add("V:|[bottomView]|");
    }
    // Ties the thickness of the scrolled list to the fixed sidebar, which spans the cross axis. In
    // the horizontal case this is the one constraint here that mentions topView.
    allConstraints_.push_back(platform::LayoutConstraint::constraintWithItem(
        topView_, thick, platform::LayoutRelation::Equal, bottomView_, thick, 1, 0));
    addConstraints(allConstraints_);
  }
  View::updateConstraints();
}
