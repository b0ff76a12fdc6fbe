/*
 * Swaps the pane's loaded page for a stripe stack in a scroll view, then fits the window to the
 * stack. Loading must come first, because it sets the two members that adjustWindowSize reads;
 * until then that method does nothing.
 */
#include "QNKit/prefs/QNPrefsStripePane.h"

#include "platform/runtime/OperationQueue.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/Window.h"

void QNPrefsStripePane::paneViewDidLoad() {
  if (const auto& page = view()) {
    const platform::Rect bounds = page->bounds();
    std::shared_ptr<QNStripeStackView> stack;
    auto scrollView = QNStripeStackView::scrollViewAndStripeStackView(&stack, bounds);
    stack->setFillEmptySpaceWithFillerView(false);
    scrollView->setHasVerticalScroller(false);
    scrollView->setVerticalScrollElasticity(platform::ScrollElasticity::None);
    stack->setItems(stackItems());
    scrollView->setFrame(bounds);
    const unsigned sizable = platform::kViewWidthSizable | platform::kViewHeightSizable;
    stack->setAutoresizingMask(sizable);
    scrollView->setAutoresizingMask(sizable);
    stackScrollView_ = scrollView;
    stackView_ = stack;
    setView(scrollView);
  }
  // Runs after setView, so the base works on the scroll view and not on the page it replaced.
  QNPrefsPane::paneViewDidLoad();
}

void QNPrefsStripePane::didShowPaneInPrefs(QNPrefs& prefs) {
  QNPrefsPane::didShowPaneInPrefs(prefs);
  adjustWindowSize(false);
}

void QNPrefsStripePane::adjustWindowSize(bool animate) {
  if (!stackView_ || !stackScrollView_) return;
  auto window = stackView_->window();
  if (!window) return;
  // A stack 500 high in a scroll view 400 high gives 100: the window grows by 100 and its origin,
  // the bottom left corner, moves down by 100. A negative difference shrinks it.
  const double difference =
      stackView_->bounds().size.height - stackScrollView_->frame().size.height;
  if (difference == 0 && stackScrollView_->frame().size.width == stackView_->bounds().size.width) {
    return;
  }
  platform::Rect frame = window->frame();
  frame.size.height += difference;
  frame.origin.y -= difference;
  if (!animate) {
    window->setFrame(frame, true);
    return;
  }
  // The weak pointer lets the window go away before the queued block runs.
  std::weak_ptr<platform::Window> weak = window;
  platform::OperationQueue::mainQueue().addOperationWithBlock([weak, frame] {
    if (auto window = weak.lock()) window->setFrame(frame, true, true);
  });
}
