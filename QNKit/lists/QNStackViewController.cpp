/*
 * Creates the stack view, lets a subclass configure it, and installs it as the document view. If
 * the stack then uses layout 2, a minimum height tied to the clip view is added, and later inset
 * changes update its constant. configureStackView has to run first because it may choose that
 * layout.
 */
#include "QNKit/lists/QNStackViewController.h"

namespace {

// Just above the stack's own vertical hugging (250), so the minimum wins.
constexpr platform::LayoutPriority kFullHeightPriority = 251;

}  // namespace

void QNStackViewController::loadDocumentView() {
  stackView_ = std::make_shared<QNStackView>();
  stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  stackView_->setAllowFloatingCells(true);
  stackView_->setContentHuggingPriority(250, platform::LayoutConstraintOrientation::Vertical);
  configureStackView();
  setDocumentView(stackView_);
  if (!enableFullHeightContent() || !clipView()) return;
  const platform::EdgeInsets insets =
      QNNavigationViewControllerItem::navigationContentInsets(*this);
  // With insets of 50 above and 10 below, the constant is -60, so a 600-point clip view asks for
  // at least 540.
  fullHeightConstraintGreater_ = platform::LayoutConstraint::constraintWithItem(
      stackView_, platform::LayoutAttribute::Height, platform::LayoutRelation::GreaterThanOrEqual,
      clipView(), platform::LayoutAttribute::Height, 1, -(insets.top + insets.bottom));
  if (fullHeightConstraintGreater_) {
    fullHeightConstraintGreater_->setPriority(kFullHeightPriority);
    fullHeightConstraintGreater_->setActive(true);
  }
}

bool QNStackViewController::enableFullHeightContent() const {
  return stackView_ && stackView_->sectionBackgroundViewLayout() == 2;
}

void QNStackViewController::setNavigationContentInsets(const platform::EdgeInsets& insets) {
  QNScrollViewController::setNavigationContentInsets(insets);
  // Null before loading and outside layout 2; loadDocumentView reads the insets itself.
  if (fullHeightConstraintGreater_) {
    fullHeightConstraintGreater_->setConstant(-(insets.top + insets.bottom));
  }
}
