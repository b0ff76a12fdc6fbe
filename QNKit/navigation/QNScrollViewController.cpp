/*
 * Builds the scroll view on load and keeps the visible content in place when the navigation insets
 * change. The document view can come before loading, through setDocumentView, or during it,
 * through loadDocumentView; either way loading leaves it pinned once. An inset change adjusts the
 * scroll view first and then calls the base version, which stores the insets that the next change
 * reads as the old ones.
 */
#include "QNKit/navigation/QNScrollViewController.h"

#include "QNKit/controls/QNWindowButtonsView.h"
#include "QNKit/navigation/QNScrollViewTools.h"
#include "platform/ui/LayoutConstraint.h"

namespace {

// How long after an inset change the next one still scrolls relative to the
// point captured then.
constexpr platform::TimeInterval kTopPointReuseWindow = 0.25;

}  // namespace

std::shared_ptr<platform::View> QNScrollViewController::documentView() {
  if (!documentView_) loadDocumentView();
  return documentView_;
}

void QNScrollViewController::setDocumentView(std::shared_ptr<platform::View> view) {
  documentView_ = std::move(view);
  if (scrollView_) scrollView_->setDocumentView(documentView_);
  if (clipView_ && documentView_) addDocumentViewConstraintsTo(documentView_);
}

void QNScrollViewController::loadView() {
  scrollView_ = QNScrollViewTools::verticalScrollView();
  clipView_ = std::make_shared<QNFlippedClipView>();
  scrollView_->setContentView(clipView_);
  // A view set before loading is pinned here; one made now by
  // loadDocumentView went through setDocumentView with the clip view there.
  const bool hadDocumentView = documentView_ != nullptr;
  scrollView_->setDocumentView(documentView());
  if (hadDocumentView) addDocumentViewConstraintsTo(documentView_);
  scrollView_->setWantsLayer(true);
  setView(scrollView_);
}

void QNScrollViewController::addDocumentViewConstraintsTo(
    const std::shared_ptr<platform::View>& view) {
  using platform::LayoutAttribute;
  // The bottom stays unpinned, so the document view can be taller than the clip view and has room
  // to scroll.
  platform::LayoutConstraint::activateConstraints({
      platform::LayoutConstraint::constraintWithItem(view, LayoutAttribute::Left,
                                                     platform::LayoutRelation::Equal, clipView_,
                                                     LayoutAttribute::Left, 1, 0),
      platform::LayoutConstraint::constraintWithItem(view, LayoutAttribute::Right,
                                                     platform::LayoutRelation::Equal, clipView_,
                                                     LayoutAttribute::Right, 1, 0),
      platform::LayoutConstraint::constraintWithItem(view, LayoutAttribute::Top,
                                                     platform::LayoutRelation::Equal, clipView_,
                                                     LayoutAttribute::Top, 1, 0),
  });
}

void QNScrollViewController::setNavigationContentInsets(const platform::EdgeInsets& insets) {
  if (view()) {
    const platform::AbsoluteTime now = platform::Clock::now();
    // Within the window the point is kept and just the deadline moves on: changes at 0, 0.2 and
    // 0.4 s all use the point captured at 0.
    if (now > useAutoScrollViewTopPointUntil_) {
      auto content = scrollView_ ? scrollView_->contentView() : nullptr;
      autoScrollViewTopPoint_ = content ? content->bounds().origin : platform::Point{};
      // The old top is still the stored one here. An origin of -50 under a top of 50 gives the
      // content point 0; with a new top of 80, y below becomes -80, and a document 1000 high is
      // scrolled to 1080.
      autoScrollViewTopPoint_.y +=
          QNNavigationViewControllerItem::navigationContentInsets(*this).top;
    }
    useAutoScrollViewTopPointUntil_ = now + kTopPointReuseWindow;
    const double y = autoScrollViewTopPoint_.y - insets.top;
    const double height = documentView_ ? documentView_->frame().size.height : 0;
    if (scrollView_) scrollView_->setContentInsets(insets);
    if (documentView_) documentView_->scrollPoint({autoScrollViewTopPoint_.x, height - y});
  }
  QNNavigationViewControllerItem::setNavigationContentInsets(insets);
}
