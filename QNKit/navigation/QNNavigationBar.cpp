/*
 * Lays out one container row and keeps it in step with a stack of items whose last entry is on
 * show. A push or pop consults the delegate, then updateWithItem gathers two lists of steps:
 * animation, run inside an animation group, and settle, run at the group's end or, without
 * animation, alone. The views and constraints are created once in build and kept in members, so
 * later changes mostly retune constants. build must therefore run before the other operations,
 * which use those members without checking them. The row itself moves between the bar and its
 * background views as the style changes.
 */
#include "QNKit/navigation/QNNavigationBar.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "QNKit/NSCategories/QNLayoutConstraintTools.h"
#include "QNKit/NSCategories/QNTextFieldTools.h"
#include "QNKit/NSCategories/QNTools.h"
#include "QNKit/NSCategories/QNViewLayoutTools.h"
#include "platform/core/ClassBuilder.h"
#include "platform/graphics/Font.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/MediaTimingFunction.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/ViewAnimator.h"
#include "platform/ui/Window.h"

namespace {

using platform::LayoutAttribute;
using platform::LayoutConstraint;
using platform::LayoutConstraintOrientation;
using platform::LayoutRelation;

constexpr double kRequired = platform::kLayoutPriorityRequired;
constexpr double kTitleMargin = 10;  // around the title, and before the right view
constexpr double kTintAlpha = 0.6;
constexpr double kTitleImageLabelSpacing = 5;

double regularSystemFontSize() {
  return platform::Font::systemFontSizeForControlSize(platform::ControlSize::Regular);
}

// The platform's grid and label colours.
std::shared_ptr<const platform::Color> gridColor() { return platform::Color::calibratedWhite(0.8); }
std::shared_ptr<const platform::Color> labelColor() {
  return platform::Color::calibratedWhite(0, 0.85);
}

// Content may not be squeezed on either axis nor stretched vertically. Only horizontal stretching
// is left to the caller: the title image passes required to keep its width, while the row and the
// bar pass a low priority so that they can fill the width they are given.
void setFixedPriorities(platform::View& view, double horizontalHugging) {
  view.setContentCompressionResistancePriority(kRequired, LayoutConstraintOrientation::Horizontal);
  view.setContentCompressionResistancePriority(kRequired, LayoutConstraintOrientation::Vertical);
  view.setContentHuggingPriority(kRequired, LayoutConstraintOrientation::Vertical);
  view.setContentHuggingPriority(horizontalHugging, LayoutConstraintOrientation::Horizontal);
}

// Ties the same attribute of both items with multiplier 1, so the constant is a plain offset from
// b. For right edges a negative constant moves a inwards: -10 puts a's right edge 10 points left
// of b's.
std::shared_ptr<LayoutConstraint> pin(const std::shared_ptr<platform::LayoutItem>& a,
                                      LayoutAttribute attribute,
                                      const std::shared_ptr<platform::LayoutItem>& b,
                                      double constant = 0,
                                      LayoutRelation relation = LayoutRelation::Equal) {
  return LayoutConstraint::constraintWithItem(a, attribute, relation, b, attribute, 1, constant);
}

}  // namespace

// --- Building ---------------------------------------------------------------

std::shared_ptr<QNNavigationBar> QNNavigationBar::init() {
  runtimeClass();
  auto bar = QNViewLayoutTools::newForAutoLayout<QNNavigationBar>();
  bar->build();
  return bar;
}

QNNavigationBar::QNNavigationBar() : QNContainerView(platform::Rect{}) {}

// The function-local static registers the class once, on the first call. The encoding "v@:@"
// stands for a void method taking self, the selector and one object, the sender. A call without
// arguments reaches back with a null sender.
const std::shared_ptr<platform::Class>& QNNavigationBar::runtimeClass() {
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNNavigationBar>("QNNavigationBar", platform::Class::root())
          .method("back", "v@:@",
                  [](QNNavigationBar& self, const std::vector<platform::Value>& arguments) {
                    self.back(arguments.empty() ? nullptr : arguments[0].asObject());
                    return platform::Value();
                  })
          .commit();
  return cls;
}

// Sizes derive from the regular system font size. With a size of 13 the bar is 39 points high and
// the title image's side is floor(78 / 3) = 26. The order matters: the subviews must be in the row
// before constraints between them are added, and the row must be complete before setStyle puts it
// into the bar.
void QNNavigationBar::build() {
  setViewAllowsVibrancy(true);
  barHeight_ = 3 * regularSystemFontSize();
  const double side = std::floor(2 * barHeight_ / 3);
  titleImageSize_ = {side, side};

  windowButtons_ = QNViewLayoutTools::newForAutoLayout<QNWindowButtonsView>();
  titleLabel_ = QNTextFieldTools::labelWithText(
      std::string(), platform::Font::boldSystemFontOfSize(regularSystemFontSize()), labelColor(),
      true, true);
  backButton_ = QNTools::systemButtonWithTitle<QNNavigationBarButton>(
      "", std::static_pointer_cast<platform::Object>(shared_from_this()), "back", false);
  backButton_->setWantsLayer(true);
  backButton_->setHidden(true);
  titleImage_ = QNViewLayoutTools::newForAutoLayout<platform::ImageView>();
  setFixedPriorities(*titleImage_, kRequired);

  row_ = QNViewLayoutTools::newForAutoLayout<QNContainerView>();
  row_->setViewAllowsVibrancy(true);
  row_->addSubview(titleLabel_);
  row_->addSubview(titleImage_);
  row_->addSubview(backButton_);
  updateNavigationBarContainerConstraints();

  // The image starts with no width and no gap to the title, so an item without an image leaves the
  // title centred alone. addTitleSteps later opens both constants. The gap has to be fixed here
  // because the visual format only demands at least 0 between the two.
  imageWidthConstraint_ = titleImage_->widthAnchor().constraintEqualToConstant(0);
  imageHeightConstraint_ = titleImage_->heightAnchor().constraintEqualToConstant(side);
  imageLabelSpacingConstraint_ =
      titleLabel_->leftAnchor().constraintEqualToAnchor(titleImage_->rightAnchor(), 0);
  row_->addConstraints(
      {imageWidthConstraint_, imageHeightConstraint_, imageLabelSpacingConstraint_});

  rowHeightConstraint_ = row_->heightAnchor().constraintEqualToConstant(barHeight_);
  rowHeightConstraint_->setPriority(kRequired);
  row_->addConstraint(rowHeightConstraint_);
  setFixedPriorities(*row_, platform::kLayoutPriorityDefaultLow);

  // Image and title are centred in the row as a group.
  auto guide = std::make_shared<platform::LayoutGuide>();
  // The guide spans from the image's left edge to the title's right edge, and its centre is tied
  // to the row's. With a 26 point image, a gap of 5 and a 100 point title, a group 131 points wide
  // is centred, not the title by itself.
  row_->addLayoutGuide(guide);
  row_->addConstraints({guide->leftAnchor().constraintEqualToAnchor(titleImage_->leftAnchor()),
                        guide->rightAnchor().constraintEqualToAnchor(titleLabel_->rightAnchor()),
                        guide->centerXAnchor().constraintEqualToAnchor(row_->centerXAnchor())});

  heightConstraint_ = heightAnchor().constraintEqualToConstant(barHeight_ + adjacentViewHeight_);
  heightConstraint_->setPriority(kRequired);
  addConstraint(heightConstraint_);
  setFixedPriorities(*this, platform::kLayoutPriorityDefaultLow);

  setBorderColor(gridColor());
  setBorderWidth({0, 0, 1, 0});
  // style_ starts at -1, so this call is not taken for a repeat of the current style. It sets the
  // white background and installs the row in the bar.
  setStyle(0);
}

// Rebuilds the horizontal chain and the vertical centring, which depend on the bar height and on
// whether window buttons are shown. The previous set is removed first, or old and new spacings
// would both apply. Constraints made elsewhere, such as the image size and the row height, are not
// in rowConstraints_ and survive.
void QNNavigationBar::updateNavigationBarContainerConstraints() {
  row_->removeConstraints(rowConstraints_);
  rowConstraints_.clear();
  std::map<std::string, std::shared_ptr<platform::View>> views = {
      {"backButton", backButton_}, {"titleImage", titleImage_}, {"titleLabel", titleLabel_}};
  std::map<std::string, double> metrics;
  std::string format;
  std::vector<std::shared_ptr<platform::View>> centred;
  if (windowButtonsStyle_ != 0) {
    // The buttons must be inside the row before constraints that tie them to it are added below.
    if (!windowButtons_->superview()) row_->addSubview(windowButtons_);
    views["windowButtonsView"] = windowButtons_;
    // The spacings scale with the bar: at a height of 39 the buttons start floor(13) = 13 points
    // from the left edge, and the back button follows floor(15.6) = 15 points after them.
    metrics["oneThirdHeight"] = std::floor(barHeight_ / 3);
    metrics["windowButtonsBackButtonSpace"] = std::floor(barHeight_ * 0.4);
    format =
        "H:|-(oneThirdHeight)-[windowButtonsView]-(windowButtonsBackButtonSpace)-[backButton]-(>="
        "10)-"
        "[titleImage]-(>=0)-[titleLabel]-(>=10)-|";
    // The row is part of the list so that the other views are centred on it and not merely on one
    // another.
    centred = {windowButtons_, backButton_, titleImage_, titleLabel_, row_};
  } else {
    if (windowButtons_->superview()) windowButtons_->removeFromSuperview();
    format = "H:|-[backButton]-(>=10)-[titleImage]-(>=0)-[titleLabel]-(>=10)-|";
    centred = {backButton_, titleImage_, titleLabel_, row_};
  }
  rowConstraints_ = LayoutConstraint::constraintsWithVisualFormat(format, metrics, views);
  auto centring = QNLayoutConstraintTools::constraintsForViews(centred, LayoutAttribute::CenterY);
  rowConstraints_.insert(rowConstraints_.end(), centring.begin(), centring.end());
  row_->addConstraints(rowConstraints_);
}

// --- Sizes and looks --------------------------------------------------------

double QNNavigationBar::effectiveBarContainerHeightWithItem(const QNNavigationItem* item) const {
  return item && item->hideNavigationBar() ? 0 : barHeight_;
}

// Computes the height without showing the item. With a 39 point row and an adjacent view fitting
// in 28, the result is 67, or 28 if the item hides the bar. A null item gives the plain row
// height.
double QNNavigationBar::barHeightWithItem(const QNNavigationItem* item) {
  double height = effectiveBarContainerHeightWithItem(item);
  if (item) {
    if (auto adjacent = item->adjacentView()) height += adjacent->fittingSize().height;
  }
  return height;
}

// The outer height includes the adjacent view while the row's does not, so both constants change
// together. The row's constraints are rebuilt too because their spacings were computed from the
// old height. The final layout pass applies everything before the call returns.
void QNNavigationBar::setBarHeight(double height) {
  barHeight_ = height;
  heightConstraint_->setConstant(height + adjacentViewHeight_);
  rowHeightConstraint_->setConstant(height);
  const double side = std::floor(2 * height / 3);
  setTitleImageSize({side, side});
  updateNavigationBarContainerConstraints();
  layoutSubtreeIfNeeded();
}

// The new width takes effect at once only if the top item has an image; otherwise the column stays
// closed at 0. The size is stored in either case, and addTitleSteps uses it when an item with an
// image is shown.
void QNNavigationBar::setTitleImageSize(platform::Size size) {
  titleImageSize_ = size;
  auto top = topItem();
  imageWidthConstraint_->setConstant(top && top->image() ? size.width : 0);
  imageHeightConstraint_->setConstant(size.height);
}

void QNNavigationBar::setWindowButtonsStyle(std::int64_t style) {
  windowButtonsStyle_ = style;
  updateNavigationBarContainerConstraints();
}

void QNNavigationBar::removeBackgroundViews() {
  if (vibrantView_) vibrantView_->removeFromSuperview();
  if (tintView_) tintView_->removeFromSuperview();
  vibrantView_.reset();
  tintView_.reset();
}

// Leaving style 1 or 2 drops both background views, so the vibrant looks are built afresh on
// entry. Asking for the current style does nothing, which keeps its views and the row where they
// are.
void QNNavigationBar::setStyle(std::int64_t style) {
  if (style == style_) return;
  if (style_ == 1 || style_ == 2) removeBackgroundViews();
  style_ = style;
  auto self = std::static_pointer_cast<platform::View>(shared_from_this());
  if (style == 0) {
    setBackgroundColor(platform::Color::whiteColor());
    setNavigationBarLayoutView(this);
    return;
  }
  if (style != 1 && style != 2) return;
  setBackgroundColor(platform::Color::clearColor());
  if (!vibrantView_) {
    vibrantView_ = QNViewLayoutTools::newForAutoLayout<platform::VisualEffectView>();
    vibrantView_->setBlendingMode(platform::VisualEffectBlendingMode::WithinWindow);
    vibrantView_->setMaterial(platform::kVisualEffectMaterialTitlebar);
    // The border is cleared before its widths are read as insets below, so the vibrant view fills
    // the bar right to its edges.
    setBorderWidth({0, 0, 0, 0});
    addSubview(vibrantView_);
    const auto& width = borderWidth();
    platform::LayoutConstraint::activateConstraints(
        QNLayoutConstraintTools::constraintsForViewFillingSuperView(
            vibrantView_, width.top, width.left, width.bottom, width.right));
  }
  if (style == 1) {
    setNavigationBarLayoutView(vibrantView_.get());
    return;
  }
  if (!tintView_) {
    vibrantView_->setMaterial(platform::kVisualEffectMaterialLight);
    tintView_ = QNViewLayoutTools::newForAutoLayout<QNContainerView>();
    tintView_->setBackgroundColor(
        platform::Color::whiteColor()->colorWithAlphaComponent(kTintAlpha));
    setBorderWidth({0, 0, 1, 0});
    setBorderColor(platform::Color::blackColor());
    drawSeparator_ = false;
    addSubview(tintView_);
    // The tint stops one point short of the bottom, which leaves the bar's black bottom border
    // uncovered.
    platform::LayoutConstraint::activateConstraints(
        QNLayoutConstraintTools::constraintsForViewFillingSuperView(tintView_, 0, 0, 1, 0));
  }
  setNavigationBarLayoutView(tintView_.get());
}

// Moves the row into the given view. Taking it out of its former superview also drops the
// constraints that tied it there, so the new pins do not compete with old ones. The bottom is not
// pinned: the row has its own height constraint, and an adjacent view may need the space below.
void QNNavigationBar::setNavigationBarLayoutView(platform::View* view) {
  if (view == layoutView_) return;
  if (layoutView_) row_->removeFromSuperview();
  layoutView_ = view;
  if (!view) return;
  auto shared = std::static_pointer_cast<platform::View>(view->shared_from_this());
  view->addSubview(row_);
  platform::LayoutConstraint::activateConstraints({pin(row_, LayoutAttribute::Top, shared),
                                                   pin(row_, LayoutAttribute::Left, shared),
                                                   pin(row_, LayoutAttribute::Right, shared)});
}

// --- Items ------------------------------------------------------------------

std::shared_ptr<QNNavigationItem> QNNavigationBar::topItem() const {
  return items_.empty() ? nullptr : items_.back();
}

std::shared_ptr<QNNavigationItem> QNNavigationBar::backItem() const {
  return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
}

// The delegate is asked before anything changes, so a refusal leaves the stack untouched. The old
// top is read before the append, and the item is appended before the update because updateWithItem
// looks it up in items_. A null item is ignored.
void QNNavigationBar::pushNavigationItem(const std::shared_ptr<QNNavigationItem>& item,
                                         bool animated) {
  if (!item) return;
  auto delegate = this->delegate();
  if (delegate && !delegate->navigationBarShouldPushItem(*this, *item)) return;
  auto from = topItem();
  items_.push_back(item);
  updateWithItem(item, from, animated);
  if (delegate) delegate->navigationBarDidPushItem(*this, *item);
}

// Removes everything above the item; an item that is null or not in the stack is ignored. For A,
// B, C and a pop to A, the delegate is asked about B and then C, and both are removed only if
// neither is refused. Naming the top item removes nothing but still refreshes the bar.
void QNNavigationBar::popToNavigationItem(const std::shared_ptr<QNNavigationItem>& item,
                                          bool animated) {
  auto found = std::find(items_.begin(), items_.end(), item);
  if (!item || found == items_.end()) return;
  // A copy, which keeps the items alive for the did-pop calls after they have left items_.
  const Items popped(found + 1, items_.end());
  auto delegate = this->delegate();
  if (delegate) {
    for (const auto& each : popped) {
      if (!delegate->navigationBarShouldPopItem(*this, *each)) return;
    }
  }
  auto from = topItem();
  // Shown while the popped items are still listed, as the item to return to.
  updateWithItem(item, from, animated);
  items_.erase(items_.end() - static_cast<std::ptrdiff_t>(popped.size()), items_.end());
  // These calls follow the change of the list and do not wait for an animated update to complete.
  if (delegate) {
    for (const auto& each : popped) delegate->navigationBarDidPopItem(*this, *each);
  }
}

// The first item is never popped this way: with fewer than two items the call does nothing.
void QNNavigationBar::popNavigationItemAnimated(bool animated) {
  if (items_.size() > 1) popToNavigationItem(items_[items_.size() - 2], animated);
}

// The sender plays no part. Each popped item still goes through the delegate's should-pop
// question, so allowing the press does not by itself guarantee a pop.
void QNNavigationBar::back(const std::shared_ptr<platform::Object>&) {
  auto delegate = this->delegate();
  if (delegate && !delegate->navigationBarShouldAllowBackButtonPress(*this)) return;
  popNavigationItemAnimated(true);
}

// --- Showing an item ----------------------------------------------------------

void QNNavigationBar::updateWithItem(const std::shared_ptr<QNNavigationItem>& item,
                                     const std::shared_ptr<QNNavigationItem>& from, bool animated) {
  auto found = std::find(items_.begin(), items_.end(), item);
  if (found == items_.end()) return;
  const auto index = static_cast<std::size_t>(found - items_.begin());
  std::vector<Step> animation, settle;
  addBackButtonSteps(index, *item, animated, animation, settle);
  addTitleSteps(*item, animated, animation, settle);
  // A change of the hide flag is enough on its own, because these steps also set the bar's height:
  // going from a shown 39 point bar to a hidden one takes it to 0 even with no adjacent view.
  if (adjacentView_ || item->adjacentView() ||
      (from && from->hideNavigationBar() != item->hideNavigationBar())) {
    addAdjacentViewSteps(*item, animation, settle);
  }
  if (rightView_ || item->rightView()) addRightViewSteps(*item, animation, settle);
  // Added last, so the sizes are measured again after the steps before it have set the new title
  // texts.
  settle.push_back([this] {
    backButton_->invalidateIntrinsicContentSize();
    titleLabel_->invalidateIntrinsicContentSize();
  });
  // The steps hold a bare this pointer. Capturing self in the completion keeps the bar alive until
  // the animation has ended.
  auto self = std::static_pointer_cast<QNNavigationBar>(shared_from_this());
  auto runSettle = [self, settle] {
    for (const auto& step : settle) step();
  };
  if (!animated) {
    runSettle();
    return;
  }
  platform::AnimationContext::runAnimationGroup(
      [&](platform::AnimationContext& context) {
        context.setDuration(animationDuration_);
        // These control points give a curve that starts and ends slowly and covers most of the
        // distance in the middle.
        context.setTimingFunction(
            platform::MediaTimingFunction::functionWithControlPoints(1.0, 0.0, 0.0, 1.0));
        for (const auto& step : animation) step();
      },
      runSettle);
}

// The title comes from the item below the one shown, found by index and not through backItem.
// During a pop from A, B, C to B the list still holds C, so backItem would be B itself, while
// index 1 correctly leads to A.
void QNNavigationBar::addBackButtonSteps(std::size_t index, const QNNavigationItem& item,
                                         bool animated, std::vector<Step>& animation,
                                         std::vector<Step>& settle) {
  if (index == 0) {
    // The old title stays while the button is being hidden; the settle step clears it afterwards.
    if (animated) animation.push_back([this] { backButton_->animator().setHidden(true); });
    settle.push_back([this] {
      backButton_->setTitle("");
      backButton_->setHidden(true);
    });
    return;
  }
  std::string title = items_[index - 1]->title();
  const bool hidden = item.hideBackButton();
  auto apply = [this, title, hidden, animated] {
    backButton_->setTitle(title);
    if (animated) {
      backButton_->animator().setHidden(hidden);
    } else {
      backButton_->setHidden(hidden);
    }
  };
  (animated ? animation : settle).push_back(apply);
}

// Text, image and constants are set directly, not through an animator. The image width is read
// from titleImageSize_ when the step runs, so a size set in the meantime is respected. Without an
// image both the width and the gap fall to 0.
void QNNavigationBar::addTitleSteps(const QNNavigationItem& item, bool animated,
                                    std::vector<Step>& animation, std::vector<Step>& settle) {
  std::string title = item.title();
  auto image = item.image();
  auto apply = [this, title, image] {
    titleLabel_->setStringValue(title);
    titleImage_->setImage(image);
    imageWidthConstraint_->setConstant(image ? titleImageSize_.width : 0);
    imageLabelSpacingConstraint_->setConstant(image ? kTitleImageLabelSpacing : 0);
  };
  if (!animated) {
    settle.push_back(apply);
    return;
  }
  animation.push_back(apply);
  settle.push_back([this, image] { titleImage_->setImage(image); });
}

// The row borrows the bar's current border colour and widths as its line against the adjacent
// view. They are copied, so a later change of the bar's border does not reach the row until this
// runs again.
void QNNavigationBar::setRowSeparator(bool shown) {
  if (shown) {
    row_->setBorderColor(borderColor());
    row_->setBorderWidth(borderWidth());
  } else {
    row_->setBorderColor(nullptr);
    row_->setBorderWidth({0, 0, 0, 0});
  }
  row_->setNeedsDisplay(true);
}

// Swaps the view under the row and sets the bar's total height. A view shared by the old and new
// items is neither added again nor removed. An incoming view starts transparent, and the settle
// step makes it opaque even when no animation ran.
void QNNavigationBar::addAdjacentViewSteps(const QNNavigationItem& item,
                                           std::vector<Step>& animation,
                                           std::vector<Step>& settle) {
  auto old = adjacentView_;
  adjacentView_ = item.adjacentView();
  adjacentViewHeight_ = adjacentView_ ? adjacentView_->fittingSize().height : 0;
  auto incoming = adjacentView_;
  if (incoming && incoming != old) {
    incoming->setAlphaValue(0);
    addSubview(incoming);
    platform::LayoutConstraint::activateConstraints(
        {incoming->topAnchor().constraintEqualToAnchor(row_->bottomAnchor()),
         pin(incoming, LayoutAttribute::Left, row_), pin(incoming, LayoutAttribute::Right, row_)});
    if (drawSeparator_) setRowSeparator(true);
  }
  const double height = effectiveBarContainerHeightWithItem(&item) + adjacentViewHeight_;
  animation.push_back([this, old, incoming, height] {
    if (old && old != incoming) old->animator().setAlphaValue(0);
    if (incoming) incoming->animator().setAlphaValue(1);
    heightConstraint_->animator().setConstant(height);
  });
  // Decided now but applied in the settle step, so the line stays while the outgoing view fades.
  const bool clearSeparator = !incoming && drawSeparator_;
  settle.push_back([this, old, incoming, height, clearSeparator] {
    if (old && old != incoming) old->removeFromSuperview();
    if (incoming) incoming->setAlphaValue(1);
    // The outgoing view was faded to 0; restoring it after removal lets it be shown again later at
    // full opacity.
    if (old) old->setAlphaValue(1);
    heightConstraint_->setConstant(height);
    if (clearSeparator) setRowSeparator(false);
  });
}

// Works like the adjacent view's swap but leaves the height alone. The view is a child of the bar,
// yet is placed against the row: centred vertically, kept within its top and bottom, 10 points
// from its right edge and at least 10 from the title.
void QNNavigationBar::addRightViewSteps(const QNNavigationItem& item, std::vector<Step>& animation,
                                        std::vector<Step>& settle) {
  auto old = rightView_;
  rightView_ = item.rightView();
  auto incoming = rightView_;
  if (incoming && incoming != old) {
    incoming->setAlphaValue(0);
    addSubview(incoming);
    platform::LayoutConstraint::activateConstraints(
        {pin(incoming, LayoutAttribute::Top, row_, 0, LayoutRelation::GreaterThanOrEqual),
         pin(incoming, LayoutAttribute::Bottom, row_, 0, LayoutRelation::LessThanOrEqual),
         pin(incoming, LayoutAttribute::Right, row_, -kTitleMargin),
         incoming->leftAnchor().constraintGreaterThanOrEqualToAnchor(titleLabel_->rightAnchor(),
                                                                     kTitleMargin),
         pin(incoming, LayoutAttribute::CenterY, row_)});
  }
  animation.push_back([old, incoming] {
    if (old && old != incoming) old->animator().setAlphaValue(0);
    if (incoming) incoming->animator().setAlphaValue(1);
  });
  settle.push_back([old, incoming] {
    if (old && old != incoming) old->removeFromSuperview();
    if (incoming) incoming->setAlphaValue(1);
    if (old) old->setAlphaValue(1);
  });
}

// --- Events -----------------------------------------------------------------

void QNNavigationBar::mouseDown(const platform::UIEvent& event) {
  auto window = this->window();
  if (window) {
    const platform::Rect inWindow = convertRectToView(bounds(), nullptr);
    if (inWindow.origin.y + inWindow.size.height == window->frame().size.height) {
      window->performWindowDragWithEvent(event);
      return;
    }
  }
  QNContainerView::mouseDown(event);
}
