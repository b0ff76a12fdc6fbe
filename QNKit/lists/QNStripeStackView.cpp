/*
 * Stacks the visible stripes from y 0 on inside a scroll view, with a filler view that can cover
 * the room left at the end. composeItems is the one place that lays out: setItems, frame changes
 * and moves in the view tree call it directly, while a changed visible flag queues it on the main
 * queue. A pass adopts new items, measures, sets the stack's own frame, fades out dropped items
 * and then places the rest. oldItems_ carries the previous list from setItems into that pass.
 */
#include "QNKit/lists/QNStripeStackView.h"

#include <algorithm>

#include "QNKit/theme/QNTheme.h"
#include "platform/core/ClassBuilder.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/ViewAnimator.h"

namespace {

constexpr double kTitleHeight = 30;
constexpr double kTitleIndent = 10;
constexpr double kAnimationDuration = 0.2;
// Has to match the one-point line that the item paints at its bottom edge.
constexpr double kDividerHeight = 1;
// The context of the stack's "visible" observations.
const char kVisibleContext = 0;

platform::Rect parkedRect() { return platform::makeRect(0, 0, 1, 1); }

bool containsItem(const QNStripeStackView::Items& items, const QNStripeStackItem* item) {
  return std::any_of(items.begin(), items.end(),
                     [item](const auto& candidate) { return candidate.get() == item; });
}

// Hidden, or on its way there: a fade-out still running counts as hidden.
bool isHiddenOrFading(const QNStripeStackItem& item) {
  return item.isHidden() || platform::AnimationContext::isAnimatingValue(&item, "alphaValue");
}

platform::Value defaultTitleAttributes() {
  platform::Value attributes{platform::Dictionary{}};
  attributes.set(
      platform::kFontAttributeName,
      platform::Value(platform::Font::boldSystemFontOfSize(
          platform::Font::systemFontSizeForControlSize(platform::ControlSize::Regular))));
  attributes.set(platform::kParagraphStyleAttributeName,
                 platform::Value(QNTheme::sharedTheme()->paragraphStyleByTruncatingTail()));
  attributes.set(platform::kForegroundColorAttributeName,
                 platform::Value(platform::Color::calibratedWhite(0.1, 1)));
  return attributes;
}

}  // namespace

const std::shared_ptr<platform::Class>& QNStripeStackView::runtimeClass() {
  using S = QNStripeStackView;
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<S>("QNStripeStackView", platform::Class::root())
          .property(
              "frame", "T{CGRect={CGPoint=dd}{CGSize=dd}},N",
              [](const S& s) { return platform::Value(s.frame()); }, nullptr, false)
          .commit();
  return cls;
}

QNStripeStackView::QNStripeStackView(platform::Rect frame) : View(frame) { runtimeClass(); }

QNStripeStackView::~QNStripeStackView() {
  // The observations end with the items' registrations of this address.
  for (const auto& item : items_) {
    platform::KeyValueObserving::removeObserver(*item, this, "visible", &kVisibleContext);
  }
  if (frameObserver_) platform::NotificationCenter::defaultCenter().removeObserver(frameObserver_);
}

std::shared_ptr<platform::ScrollView> QNStripeStackView::scrollViewAndStripeStackView(
    std::shared_ptr<QNStripeStackView>* stackView, platform::Rect frame) {
  auto stack = std::make_shared<QNStripeStackView>(
      platform::makeRect(0, 0, frame.size.width, frame.size.height));
  auto scrollView = std::make_shared<platform::ScrollView>(frame);
  // The clip view joins the scroll view first, so the stack finds the
  // scroll view when it becomes the document.
  scrollView->tile();
  scrollView->setHasVerticalScroller(true);
  scrollView->setAutohidesScrollers(true);
  scrollView->setDrawsBackground(true);
  scrollView->setBackgroundColor(platform::Color::windowBackgroundColor());
  scrollView->setDocumentView(stack);
  if (stackView) *stackView = stack;
  return scrollView;
}

std::shared_ptr<platform::KeyValueObserver> QNStripeStackView::selfAsObserver() {
  // Shares ownership with the view but points at its observer base, so no second reference count
  // is created.
  return std::shared_ptr<platform::KeyValueObserver>(shared_from_this(),
                                                     static_cast<KeyValueObserver*>(this));
}

void QNStripeStackView::observe(const Items& items, bool on) {
  for (const auto& item : items) {
    if (on) {
      platform::KeyValueObserving::addObserver(
          item, selfAsObserver(), "visible",
          platform::kKeyValueObservingOptionNew | platform::kKeyValueObservingOptionOld,
          &kVisibleContext);
    } else {
      platform::KeyValueObserving::removeObserver(*item, this, "visible", &kVisibleContext);
    }
  }
}

void QNStripeStackView::setItems(Items items) {
  // Must run while items_ is still the old list, so that removals match the earlier registrations.
  // The items must not be null, as they are dereferenced here and in the layout.
  observe(items_, false);
  oldItems_ = std::move(items_);
  items_ = std::move(items);
  observe(items_, true);
  composeItems();
}

void QNStripeStackView::observeValueForKeyPath(const std::string& keyPath,
                                               const std::shared_ptr<platform::Object>&,
                                               const platform::KeyValueChange& change,
                                               const void* context) {
  if (context != &kVisibleContext || keyPath != "visible") return;
  // An item announces visible even when it stays the same; dropping those here saves a layout
  // pass.
  if (change.oldValue && change.newValue && *change.oldValue == *change.newValue) return;
  std::weak_ptr<QNStripeStackView> weak =
      std::static_pointer_cast<QNStripeStackView>(shared_from_this());
  // Deferred, so flags changed together in one turn of the main queue are set by the time the
  // first pass runs. The weak pointer keeps a queued pass from prolonging the stack's life.
  platform::DispatchQueue::main()->async([weak] {
    if (auto stack = weak.lock()) stack->composeItems();
  });
}

void QNStripeStackView::setFrame(const platform::Rect& frame) {
  {
    platform::KeyValueChangeScope scope(*this, "frame");
    View::setFrame(frame);
  }
  // composeItems calls setFrame itself; without the flag the two would call each other endlessly.
  if (!noCompose_) composeItems();
}

void QNStripeStackView::drawRect(const platform::Rect& dirtyRect) {
  auto context = platform::GraphicsContext::currentContext();
  if (!context) return;
  context->setFillColor(*platform::Color::whiteColor());
  context->fillRect(dirtyRect);
}

void QNStripeStackView::stopFollowingFrameChanges() {
  if (frameObserver_) platform::NotificationCenter::defaultCenter().removeObserver(frameObserver_);
  frameObserver_ = 0;
  currentScrollView_ = nullptr;
}

void QNStripeStackView::viewDidMoveToSuperview() {
  View* parent = superview();
  if (!parent) {
    stopFollowingFrameChanges();
    return;
  }
  if (!wantsLayer()) setWantsLayer(true);
  auto* scrollView = dynamic_cast<platform::ScrollView*>(parent->superview());
  if (!parent->superview()) return;
  if (scrollView) {
    scrollView->setPostsFrameChangedNotifications(true);
    currentScrollView_ = scrollView;
  }
  if (!frameObserver_) {
    std::weak_ptr<QNStripeStackView> weak =
        std::static_pointer_cast<QNStripeStackView>(shared_from_this());
    // Listens to frame changes of any sender and filters by currentScrollView_, so a move to
    // another scroll view needs only that pointer changed. During the pass isViewResize_ is set,
    // which makes stripes jump to their frames and keep up with the resize.
    frameObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::kViewFrameDidChangeNotification, nullptr,
        [weak](const platform::Notification& n) {
          auto stack = weak.lock();
          if (!stack || !n.object || n.object.get() != stack->currentScrollView_) return;
          stack->isViewResize_ = true;
          stack->composeItems();
          stack->isViewResize_ = false;
        },
        this);
  }
  composeItems();
}

QNStripeStackView::Measure QNStripeStackView::measure(const platform::ScrollView& scrollView,
                                                      bool verticalScroller) const {
  // The size the content would have with or without the scroller, whatever shows now. At this
  // width a stripe with minimum 80 and a title adds 80 + 30 + 1 = 111, an untitled one of 40 adds
  // 41.
  const platform::Size content = platform::ScrollView::contentSizeForFrameSize(
      scrollView.frame().size, false, verticalScroller, scrollView.borderType());
  Measure m{content.width, content.height, 0};
  for (const auto& item : items_) {
    if (!item->visible()) continue;
    m.sum += item->minimumHeightForWidth(m.contentWidth) + (item->showTitle() ? titleHeight_ : 0) +
             kDividerHeight;
  }
  return m;
}

void QNStripeStackView::fadeOutDroppedItems() {
  std::weak_ptr<QNStripeStackView> weakStack =
      std::static_pointer_cast<QNStripeStackView>(shared_from_this());
  for (const auto& item : oldItems_) {
    if (containsItem(items_, item.get()) || item->superview() != this) continue;
    // A group of its own for each item gives each its own completion handler; removal waits there
    // for the fade, or the item would vanish at once.
    platform::AnimationContext::beginGrouping();
    std::weak_ptr<QNStripeStackItem> weakItem = item;
    platform::AnimationContext::currentContext().setCompletionHandler([weakStack, weakItem] {
      auto stack = weakStack.lock();
      auto item = weakItem.lock();
      if (!item) return;
      // Put back meanwhile: it stays.
      if (stack && containsItem(stack->items_, item.get())) return;
      item->removeFromSuperview();
    });
    item->animator().setHiddenByFading(true);
    platform::AnimationContext::endGrouping();
  }
}

double QNStripeStackView::layOutItems(const Items& adopted, double width, double spare) {
  double y = 0;
  std::shared_ptr<QNStripeStackItem> last;
  for (const auto& item : items_) {
    if (!item->visible()) {
      if (!item->isHidden()) item->animator().setHiddenByFading(true);
      continue;
    }
    double h = item->minimumHeightForWidth(width);
    // Room is handed out greedily from the first item on. With 100 spare, an item of 80 with
    // maximum 120 takes 40; the next one may take up to the remaining 60.
    if (spare > 0 && item->maximumSize().height > h) {
      const double extra = std::min(spare, item->maximumSize().height - h);
      h += extra;
      spare -= extra;
    }
    const double t = item->showTitle() ? titleHeight_ : 0;
    const platform::Rect target = platform::makeRect(0, y, width, t + h + kDividerHeight);
    if (item->frame() != target) {
      // A frame animation makes sense only for a stripe already on show. Hidden or just adopted
      // ones are placed at once, so they do not slide in from a stale frame.
      if (isViewResize_ || item->isHidden() || containsItem(adopted, item.get())) {
        item->setFrame(target);
        if (item->view()) item->view()->setFrame(platform::makeRect(0, kDividerHeight, width, h));
      } else {
        item->animator().setFrame(target);
      }
    }
    y += t + h + kDividerHeight;
    if (isHiddenOrFading(*item)) {
      // The content view joins when its stripe first shows, as setView adds no subview.
      if (item->view() && item->view()->superview() != item.get()) item->addSubview(item->view());
      item->animator().setHiddenByFading(false);
    }
    last = item;
  }
  if (last) last->setIsLastItem(true);
  return spare;
}

void QNStripeStackView::composeItems() {
  Items adopted;
  titleHeight_ = kTitleHeight;
  titleIndent_ = kTitleIndent;
  if (!fillerView_) {
    fillerView_ = QNStripeStackNoticeView::noticeViewWithFrame(
        parkedRect(), std::nullopt, std::nullopt, nullptr, platform::ControlSize::Small);
    fillerView_->setBackgroundGradient(
        QNTheme::sharedTheme()->fillerBodyBackgroundGradientForUIState(QNThemeUIStateNormal));
    addSubview(fillerView_);
  }
  platform::AnimationContext::beginGrouping();
  platform::AnimationContext::currentContext().setDuration(kAnimationDuration);
  if (textAttributes_.isNone()) textAttributes_ = defaultTitleAttributes();
  for (const auto& item : items_) {
    if (item->superview() != this) {
      // Hidden first, so that layOutItems places it directly and fades it in; an item that is not
      // visible just stays hidden.
      item->setHidden(true);
      addSubview(item);
      adopted.push_back(item);
    }
  }
  for (const auto& item : items_) item->setIsLastItem(false);

  View* clip = superview();
  auto* scrollView = clip ? dynamic_cast<platform::ScrollView*>(clip->superview()) : nullptr;
  if (scrollView) {
    Measure m = measure(*scrollView, false);
    // The scroller narrows the content, and wrapped notices may then need more height, so the
    // whole sum is taken again.
    if (m.sum > scrollView->frame().size.height) m = measure(*scrollView, true);
    // With 400 of content height and a sum of 152, the stack is 400 high and 248 is spare; without
    // filling it is 152 high.
    const double height = fillEmptySpace_ ? std::max(m.contentHeight, m.sum) : m.sum;
    noCompose_ = true;
    setFrame(platform::makeRect(0, 0, m.contentWidth, height));
    noCompose_ = false;
    fadeOutDroppedItems();
    // Spare room is handed out even without the filler, so items may grow
    // past the stack's height then.
    double spare = m.sum < m.contentHeight ? m.contentHeight - m.sum : 0;
    // What the growing items leave goes to the filler.
    spare = layOutItems(adopted, m.contentWidth, spare);
    if (spare > 0 && fillEmptySpace_) {
      // Items end at height - spare: if they took 48 of 248 spare in a height of 400, the filler
      // covers 200 to 400.
      fillerView_->setFrame(platform::makeRect(0, height - spare, m.contentWidth, spare));
    } else {
      fillerView_->setFrame(parkedRect());
    }
  } else {
    // Without a scroll view no width is known, so newly adopted items stay hidden until the stack
    // joins one.
    fillerView_->setFrame(parkedRect());
  }
  // Emptied so that a pass started by a visibility or size change does not fade the same items
  // again.
  oldItems_.clear();
  platform::AnimationContext::endGrouping();
}
