/*
 * Shows a single-line title at the left and an optional accessory at the right, both centred
 * vertically, over an optional visual effect background. Title and accessory live inside the
 * effect view while it exists and directly in the header otherwise, so each switch of the effect
 * moves them. The constraints built here are kept in one list, which is replaced as a whole
 * whenever the views, insets or borders change. Nothing is laid out until commonInit() has made
 * the container guide.
 */
#include "QNKit/lists/QNCollectionTableViewHeaderView.h"

#include <array>
#include <utility>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"

using platform::LayoutConstraint;
using Orientation = platform::LayoutConstraintOrientation;

QNCollectionTableViewHeaderView::QNCollectionTableViewHeaderView(platform::Rect frame)
    : QNContainerView(frame) {}

void QNCollectionTableViewHeaderView::commonInit() {
  setBorderColor(platform::Color::white(0.85, 1));
  setViewIsOpaque(false);
  setWantsLayer(true);

  titleTextField_ = platform::TextField::labelWithString("");
  titleTextField_->setTranslatesAutoresizingMaskIntoConstraints(false);
  titleTextField_->cell()->setUsesSingleLineMode(true);
  titleTextField_->setFont(platform::Font::boldSystemFontOfSize(
      platform::Font::systemFontSizeForControlSize(platform::ControlSize::Regular)));
  titleTextField_->setTextColor(platform::Color::secondaryLabelColor());
  for (Orientation o : {Orientation::Horizontal, Orientation::Vertical}) {
    // Priority 1000 is the required level, so layout may not stretch the title to fill spare room.
    // Its right edge is therefore only limited by an inequality in rebuildConstraints(), since an
    // equality would conflict with this.
    titleTextField_->setContentHuggingPriority(1000, o);
    titleTextField_->setContentCompressionResistancePriority(1000, o);
  }
  addSubview(titleTextField_);

  containerGuide_ = std::make_shared<platform::LayoutGuide>();
  addLayoutGuide(containerGuide_);
  // Comes before the effect is enabled, because enabling it calls addViewsToView().
  createViews();
  setVisualEffectEnabled(true);
  rebuildConstraints();
}

platform::View& QNCollectionTableViewHeaderView::contentParent() {
  if (visualEffectEnabled_ && visualEffectView_) return *visualEffectView_;
  return *this;
}

// The early return keeps a repeated call from stacking a second effect view. After either switch
// the content is added to the new parent, which also takes it out of the old one, and the
// constraints are rebuilt for the new hierarchy.
void QNCollectionTableViewHeaderView::setVisualEffectEnabled(bool enabled) {
  if (enabled == visualEffectEnabled_) return;
  visualEffectEnabled_ = enabled;
  if (enabled) {
    visualEffectView_ = std::make_shared<platform::VisualEffectView>();
    visualEffectView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    visualEffectView_->setBlendingMode(platform::VisualEffectBlendingMode::WithinWindow);
    visualEffectView_->setMaterial(platform::kVisualEffectMaterialLight);
    addSubview(visualEffectView_);
    // The cover goes in before the accessory and title, so it lies above the effect but beneath
    // them.
    if (visualEffectCoverEnabled_) {
      visualEffectCoverView_ = std::make_shared<QNContainerView>();
      visualEffectCoverView_->setTranslatesAutoresizingMaskIntoConstraints(false);
      visualEffectView_->addSubview(visualEffectCoverView_);
    }
  } else {
    if (visualEffectCoverView_) visualEffectCoverView_->removeFromSuperview();
    if (visualEffectView_) visualEffectView_->removeFromSuperview();
    visualEffectCoverView_.reset();
    visualEffectView_.reset();
  }
  platform::View& parent = contentParent();
  if (accessoryView_) parent.addSubview(accessoryView_);
  if (titleTextField_) parent.addSubview(titleTextField_);
  addViewsToView(parent);
  rebuildConstraints();
}

void QNCollectionTableViewHeaderView::setVisualEffectCoverEnabled(bool enabled) {
  if (enabled == visualEffectCoverEnabled_) return;
  visualEffectCoverEnabled_ = enabled;
  if (!visualEffectEnabled_) return;
  // The cover is only created while the effect is being enabled, so the effect is switched off and
  // on again to apply the new flag.
  setVisualEffectEnabled(false);
  setVisualEffectEnabled(true);
}

// Null removes the accessory and lets the title run up to the right inset.
void QNCollectionTableViewHeaderView::setAccessoryView(std::shared_ptr<platform::View> view) {
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(view);
  if (accessoryView_) contentParent().addSubview(accessoryView_);
  rebuildConstraints();
}

void QNCollectionTableViewHeaderView::setContentInsets(const platform::EdgeInsets& insets) {
  contentInsets_ = insets;
  // Only marks the constraints as stale; updateConstraints() rebuilds them in the next layout
  // pass, so several changes can share one rebuild.
  setNeedsUpdateConstraints(true);
}

void QNCollectionTableViewHeaderView::setBorderWidth(const platform::EdgeInsets& width) {
  QNContainerView::setBorderWidth(width);
  setNeedsUpdateConstraints(true);
}

void QNCollectionTableViewHeaderView::updateConstraints() {
  rebuildConstraints();
  QNContainerView::updateConstraints();
}

// For example, with a width of 300, left and right borders of 1, insets of 10 and an accessory 40
// wide, the guide spans 1 to 299, the accessory 249 to 289, and the title starts at 11 and ends at
// 229 at most.
void QNCollectionTableViewHeaderView::rebuildConstraints() {
  if (!containerGuide_) return;  // before the set-up
  // The old set must go first, or its constraints would stay active and conflict with the new
  // ones.
  LayoutConstraint::deactivateConstraints(headerConstraints_);
  headerConstraints_.clear();
  auto& c = headerConstraints_;
  const platform::EdgeInsets& border = borderWidth();
  const auto& guide = containerGuide_;
  c.push_back(guide->leftAnchor().constraintEqualToAnchor(leftAnchor(), border.left));
  c.push_back(guide->rightAnchor().constraintEqualToAnchor(rightAnchor(), -border.right));
  c.push_back(guide->topAnchor().constraintEqualToAnchor(topAnchor(), border.top));
  c.push_back(guide->bottomAnchor().constraintEqualToAnchor(bottomAnchor(), -border.bottom));
  const std::array<platform::View*, 2> fills = {visualEffectView_.get(),
                                                visualEffectCoverView_.get()};
  for (platform::View* fill : fills) {
    if (!fill) continue;
    c.push_back(fill->leftAnchor().constraintEqualToAnchor(guide->leftAnchor()));
    c.push_back(fill->rightAnchor().constraintEqualToAnchor(guide->rightAnchor()));
    c.push_back(fill->topAnchor().constraintEqualToAnchor(guide->topAnchor()));
    c.push_back(fill->bottomAnchor().constraintEqualToAnchor(guide->bottomAnchor()));
  }
  const auto& title = titleTextField_;
  if (accessoryView_) {
    c.push_back(accessoryView_->rightAnchor().constraintEqualToAnchor(guide->rightAnchor(),
                                                                      -contentInsets_.right));
    c.push_back(accessoryView_->centerYAnchor().constraintEqualToAnchor(guide->centerYAnchor()));
    if (title) {
      c.push_back(title->rightAnchor().constraintLessThanOrEqualToAnchor(
          accessoryView_->leftAnchor(), -20));
    } else {
      // With no title the accessory is pinned on both sides and fills the width between the
      // insets.
      c.push_back(accessoryView_->leftAnchor().constraintEqualToAnchor(guide->leftAnchor(),
                                                                       contentInsets_.left));
    }
  }
  if (title) {
    c.push_back(title->centerYAnchor().constraintEqualToAnchor(guide->centerYAnchor()));
    c.push_back(
        title->leftAnchor().constraintEqualToAnchor(guide->leftAnchor(), contentInsets_.left));
    if (!accessoryView_) {
      c.push_back(title->rightAnchor().constraintLessThanOrEqualToAnchor(guide->rightAnchor(),
                                                                         -contentInsets_.right));
    }
  }
  addConstraintsWithParentView(contentParent(), c);
  // Null entries are dropped so that both this activation and the next deactivation get real
  // constraints only.
  std::erase(c, nullptr);
  LayoutConstraint::activateConstraints(c);
}
