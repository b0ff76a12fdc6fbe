/*
 * Lays out a row of items beside an arrow at a screen edge, opens and closes that row by animating
 * the window's own frame, and handles right clicks, item removal and a close button shown on
 * hover. Sizes follow from the bounds' height and positions from side_, so the side has to be set
 * before the items are handed over. Hover changes reach the strip through observers, then pass a
 * short settling timer and a longer one before the button appears. Removal runs in two animated
 * phases, during which lastRemovedItemIndex_ tells the layout which items to leave where they are.
 */
#include "app/engine/TarnwellStripView.h"

#include <algorithm>
#include <cmath>

#include "QNKit/Kernel/QNObjectBlockObserver.h"
#include "QNKit/NSCategories/QNBlocks.h"
#include "app/engine/TarnwellStripItemView.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"
#include "platform/host/Displays.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/ButtonCell.h"
#include "platform/ui/MediaTimingFunction.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/ViewAnimator.h"
#include "platform/ui/Window.h"

namespace {

constexpr double kStripBounce = 15;
constexpr double kStripRowChangeDuration = 0.4;
constexpr double kStripRowSameDuration = 0.2;
constexpr double kStripRemovalPhaseDuration = 0.25;
constexpr double kStripHoverSettle = 0.01;
constexpr double kStripCloseButtonDelay = 0.6;
constexpr double kStripCloseButtonQuickDelay = 0.1;
// A close button pressed this recently makes the next one quick.
constexpr double kStripRecentClose = 0.5;
constexpr double kStripArrowCornerRadius = 10;
constexpr double kStripChevronLineWidth = 5;

// Narrows to float before flooring, so a double a hair under a whole number, such as 29.99999999,
// becomes 30 and not 29.
float stripFloor(double value) { return std::floor(static_cast<float>(value)); }

std::shared_ptr<platform::MediaTimingFunction> stripEaseIn() {
  return platform::MediaTimingFunction::functionWithName(platform::kMediaTimingFunctionEaseIn);
}

}  // namespace

std::shared_ptr<TarnwellStripView> TarnwellStripView::initWithFrame(platform::Rect frame) {
  return std::make_shared<TarnwellStripView>(frame);
}

TarnwellStripView::TarnwellStripView(platform::Rect frame) : Button(frame) {
  // Registers the class and its closeButtonHit: method, which the close button's action names by
  // string.
  runtimeClass();
  shadowSize_ = shadowSize();
}

TarnwellStripView::~TarnwellStripView() {
  // The list is shared with the caller, so the items can outlive the strip. Their observers,
  // registered with this strip as owner, and their place in the view tree have to be undone here.
  if (items_) {
    for (const auto& item : *items_) {
      stopObservingItem(*item);
      item->removeFromSuperview();
    }
  }
  if (hoverTimer_) hoverTimer_->invalidate();
}

const std::shared_ptr<platform::Class>& TarnwellStripView::runtimeClass() {
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<TarnwellStripView>("TarnwellStripView",
                                                platform::Button::runtimeClass())
          .method("closeButtonHit:", "v@:@",
                  [](TarnwellStripView& self, const std::vector<platform::Value>&) {
                    self.closeButtonHit();
                    return platform::Value();
                  })
          .commit();
  return cls;
}

double TarnwellStripView::totalArrowWidth() const {
  return std::floor(static_cast<float>(bounds().size.height) / 2.0f);
}

double TarnwellStripView::totalWidthForItems() const {
  // A null list counts as no items, leaving just the arrow. With a height of 45 and three items
  // the result is 22 + 3 * 45 = 157.
  const double n = items_ ? static_cast<double>(items_->size()) : 0;
  return totalArrowWidth() + n * bounds().size.height;
}

// ----- Items -----

void TarnwellStripView::observeItem(const std::shared_ptr<TarnwellStripItemView>& item) {
  // The strip holds its items, so a strong reference in an observer block attached to an item
  // would form a cycle. shared_from_this also means the strip must already be owned by a
  // shared_ptr when items are set.
  std::weak_ptr<TarnwellStripView> weak =
      std::static_pointer_cast<TarnwellStripView>(shared_from_this());
  QNObjectBlockObserver::addObserverForKeyPath(
      *item, "isHovered",
      platform::kKeyValueObservingOptionNew | platform::kKeyValueObservingOptionOld, this,
      [weak](const std::shared_ptr<platform::Object>& observed, const std::string&,
             const platform::KeyValueChange&, const void*) {
        auto self = weak.lock();
        auto item = std::dynamic_pointer_cast<TarnwellStripItemView>(observed);
        if (self && item) self->itemHoverChanged(item);
      });
}

void TarnwellStripView::stopObservingItem(TarnwellStripItemView& item) {
  QNObjectBlockObserver::removeObjectBlockObserversWithOwner(item, this, "isHovered");
}

void TarnwellStripView::setItems(std::shared_ptr<Items> items) {
  // The old items are detached before the list is replaced, since afterwards nothing here could
  // reach them to stop their observers. Passing the current list again works too: each item is
  // detached and then observed and added afresh.
  if (items_) {
    for (const auto& item : *items_) {
      stopObservingItem(*item);
      item->removeFromSuperview();
    }
  }
  items_ = std::move(items);
  if (items_) {
    for (const auto& item : *items_) observeItem(item);
  }
  if (!itemsContainerView_) itemsContainerView_ = std::make_shared<platform::View>();
  const double a = totalArrowWidth();
  const platform::Size size = bounds().size;
  // The container covers the bounds minus the arrow: at 210 by 60 on side 1 it starts at x 30 and
  // is 180 wide. Its frame must be set before the layout below, which reads its width. A later
  // setSide alone moves nothing.
  if (side_ == 1 || side_ == 2) {
    itemsContainerView_->setFrame({{side_ == 1 ? a : 0, 0}, {size.width - a, size.height}});
    itemsContainerView_->setAutoresizingMask(platform::kViewWidthSizable);
  }
  updateItemsLayoutWithAnimation(false);
  if (itemsContainerView_->superview() != this) addSubview(itemsContainerView_);
}

void TarnwellStripView::updateItemsLayoutWithAnimation(bool animate) {
  // Leaving early on an empty list also avoids dividing by zero items below.
  if (!items_ || items_->empty()) return;
  const double a = totalArrowWidth();
  const double h = bounds().size.height;
  const double rowWidth = totalWidthForItems() - a;
  const double n = static_cast<double>(items_->size());
  const double itemWidth = stripFloor(rowWidth / n);
  const double containerWidth = itemsContainerView_->bounds().size.width;
  double p = 0;
  for (std::size_t i = 0; i < items_->size(); ++i, p += itemWidth) {
    const auto& item = (*items_)[i];
    // While a removal runs, only the items on one side of the gap get a frame; the others just
    // change their mask and ride along with the container's edge. Take A, B, C, D at height 60 on
    // side 2 with B removed, index 1: A is pinned to the left edge, while C and D cling to the
    // right one. As the container narrows from 240 to 180, C goes from 120 to 60 and the gap
    // closes.
    const bool idle = lastRemovedItemIndex_ == kNoRemovedItemIndex;
    std::optional<platform::Rect> frame;
    if (side_ == 2) {
      if (idle || i < lastRemovedItemIndex_) {
        item->setAutoresizingMask(platform::kViewMaxXMargin);
        frame = platform::Rect{{p, 0}, {itemWidth, h}};
      } else {
        item->setAutoresizingMask(platform::kViewMinXMargin);
      }
    } else if (side_ == 1) {
      if (idle || i >= lastRemovedItemIndex_) {
        item->setAutoresizingMask(platform::kViewMinXMargin);
        // Lines the row up with the container's right edge, so it slides out from under the arrow
        // as the container widens. With a 240 wide row the first item sits at -240 in a container
        // of width 0 and at 0 once the container is 240 wide.
        frame = platform::Rect{{p - (rowWidth - containerWidth), 0}, {itemWidth, h}};
      } else {
        item->setAutoresizingMask(platform::kViewMaxXMargin);
      }
    }
    if (frame) {
      if (animate) {
        item->animator().setFrame(*frame);
      } else {
        item->setFrame(*frame);
      }
    }
    if (item->superview() != itemsContainerView_.get()) itemsContainerView_->addSubview(item);
  }
}

void TarnwellStripView::setItemsVisible(bool visible) {
  // Compared before itemsVisible_ is overwritten. removeItem passes the current state on purpose,
  // to refit the window to the new item count with the shorter duration.
  const bool same = visible == itemsVisible_;
  auto win = window();
  const platform::Rect s = win ? win->frame() : platform::Rect{};
  const double w = (visible ? totalWidthForItems() : totalArrowWidth()) + shadowSize_;
  itemsVisible_ = visible;
  // f is the final frame and m the overshoot. On side 1 the left edge stays fixed while the width
  // changes.
  platform::Rect f{s.origin, {w, s.size.height}};
  platform::Rect m = f;
  if (side_ == 1) {
    if (visible) {
      m.size.width = w + kStripBounce;
    } else {
      m.origin.x = s.origin.x - kStripBounce;
    }
  } else if (side_ == 2) {
    // Side 2 keeps the right edge fixed instead. With height 60, three items and a right edge at
    // 1440, the open width is 30 + 180 + 5 = 215, so f starts at 1225 and m at 1210 with width
    // 230. When closing, m is f pushed 15 points towards the screen edge.
    f.origin.x = s.origin.x + s.size.width - w;
    m.origin.x = f.origin.x;
    if (visible) {
      m.origin.x -= kStripBounce;
      m.size.width = w + kStripBounce;
    } else {
      m.origin.x += kStripBounce;
    }
  } else {
    return;
  }
  auto keyframes = platform::KeyframeAnimation::animationWithKeyPath("frame");
  if (!keyframes) return;
  // Opening overshoots once and settles. Closing reaches the final frame first, dips towards the
  // edge and returns, hence the extra key frame.
  if (visible) {
    keyframes->setValues({platform::Value(s), platform::Value(m), platform::Value(f)});
    keyframes->setKeyTimes({0, 0.7, 1});
  } else {
    keyframes->setValues(
        {platform::Value(s), platform::Value(f), platform::Value(m), platform::Value(f)});
    keyframes->setKeyTimes({0, 0.6, 0.8, 1});
  }
  keyframes->setCalculationMode("paced");
  std::weak_ptr<TarnwellStripView> weak =
      std::static_pointer_cast<TarnwellStripView>(shared_from_this());
  std::weak_ptr<platform::Window> weakWindow = win;
  platform::AnimationContext::runAnimationGroup(
      [&](platform::AnimationContext& context) {
        context.setDuration(same ? kStripRowSameDuration : kStripRowChangeDuration);
        context.setTimingFunction(stripEaseIn());
        if (!win) return;
        // The window walks the key frames: out past the final width and back.
        platform::AnimationContext::animateValue(
            win.get(), "frame", 0.0, 1.0, [weakWindow, keyframes](const platform::Value& t) {
              if (auto w = weakWindow.lock())
                w->setFrame(keyframes->valueAtFraction(t.doubleValue()).asRect(), true);
            });
      },
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->items_) {
          // Walks a copy of the list, so a change to the strip's own list during these calls
          // cannot invalidate the loop.
          for (const auto& item : Items(*self->items_)) item->updateTrackingAreas();
        }
        // drawRect picks its colours by width, so the strip is redrawn once the row has closed.
        if (!self->itemsVisible_) self->setNeedsDisplay(true);
      });
}

void TarnwellStripView::removeItem(const std::shared_ptr<TarnwellStripItemView>& item) {
  if (!items_) return;
  const auto found = std::find(items_->begin(), items_->end(), item);
  if (found == items_->end()) return;
  // Set before the fade and kept until the second phase ends, so every layout in between treats
  // the row as having a gap. The item itself stays in the list until it has faded.
  lastRemovedItemIndex_ = static_cast<std::uint64_t>(found - items_->begin());
  std::weak_ptr<TarnwellStripView> weak =
      std::static_pointer_cast<TarnwellStripView>(shared_from_this());
  platform::AnimationContext::runAnimationGroup(
      [&](platform::AnimationContext& context) {
        context.setDuration(kStripRemovalPhaseDuration);
        item->setAutoresizingMask(side_ == 2 ? platform::kViewMinXMargin
                                             : platform::kViewMaxXMargin);
        item->animator().setAlphaValue(0);
      },
      [weak, item] {
        item->removeFromSuperview();
        // The opacity is restored once the item is out of the view tree, so the same object can be
        // shown again later.
        item->setAlphaValue(1);
        auto self = weak.lock();
        if (!self) return;
        platform::AnimationContext::runAnimationGroup(
            [&](platform::AnimationContext& context) {
              context.setDuration(kStripRemovalPhaseDuration);
              if (self->items_) {
                // Looked up again because the list may have changed during the fade, which would
                // make the earlier iterator stale.
                const auto at = std::find(self->items_->begin(), self->items_->end(), item);
                if (at != self->items_->end()) {
                  self->stopObservingItem(*item);
                  self->items_->erase(at);
                }
              }
              // The layout must come before the resize, while the container still has its old
              // width. On side 1, with four items of 60 and the second removed, the next one gets
              // 60 - (180 - 240) = 120, exactly where it already was, so nothing jumps and the
              // shrinking window does the moving.
              self->updateItemsLayoutWithAnimation(false);
              self->setItemsVisible(self->itemsVisible_);
            },
            [weak] {
              auto self = weak.lock();
              if (!self) return;
              // With the index cleared, the last layout gives all remaining items their normal
              // masks and frames again.
              self->lastRemovedItemIndex_ = kNoRemovedItemIndex;
              self->updateItemsLayoutWithAnimation(false);
            });
      });
}

// ----- Right button -----

void TarnwellStripView::sendRightAction() {
  // The target is held weakly; once it is gone, or while no action is set, a right click does
  // nothing.
  auto target = rightTarget_.lock();
  if (rightAction_.empty() || !target) return;
  if (auto app = platform::Application::sharedApplication())
    app->sendAction(rightAction_, target, shared_from_this());
}

void TarnwellStripView::rightMouseDown(const platform::UIEvent&) {
  rightMouseDownTimeStamp_ = platform::Clock::now();
  sendRightAction();
}

void TarnwellStripView::rightMouseUp(const platform::UIEvent& event) {
  // hitTest takes a point in the superview's coordinates, so the window location is converted
  // first.
  const platform::Point point =
      superview() ? superview()->convertPointFromView(event.locationInWindow(), nullptr)
                  : event.locationInWindow();
  platform::View* hit = hitTest(point);
  if (hit != this) {
    // Only an item takes the release over. Any other view would hand it up
    // the responder chain back to the strip, which would hand it on again.
    if (auto* item = dynamic_cast<TarnwellStripItemView*>(hit)) {
      // Keeps the item alive while its handler runs, even if that handler drops it from the strip.
      auto keepAlive = item->shared_from_this();
      item->rightMouseUp(event);
    }
    return;
  }
  // The press has already sent the action. A release after holding longer than a double click
  // sends it again if the row is showing, so press, hold and release opens the row just for that
  // time, while a quick click leaves it open.
  if (platform::Clock::now() - rightMouseDownTimeStamp_ >
          platform::Displays::doubleClickInterval() &&
      itemsVisible_)
    sendRightAction();
}

// ----- Hover and the close button -----

void TarnwellStripView::setHoverTimer(std::shared_ptr<platform::Timer> timer) {
  // Without this check, setting the current timer again would invalidate it and then schedule it
  // dead. Null just cancels the timer.
  if (timer == hoverTimer_) return;
  if (hoverTimer_) hoverTimer_->invalidate();
  hoverTimer_ = std::move(timer);
  if (hoverTimer_)
    platform::RunLoop::current().addTimer(hoverTimer_, platform::kRunLoopCommonModes);
}

void TarnwellStripView::itemHoverChanged(const std::shared_ptr<TarnwellStripItemView>& item) {
  auto self = std::static_pointer_cast<TarnwellStripView>(shared_from_this());
  QNBlocks::scheduledTimerFiringInTimeInterval(
      kStripHoverSettle, 0,
      [self, item](const std::shared_ptr<platform::Timer>&) {
        // The state is read when the settling timer fires, not when the change was reported, so a
        // brief flicker of the pointer is judged by where it ended up.
        if (item->isHovered() && item->hasCloseIcon()) {
          const bool recent =
              platform::Clock::now() - self->lastCloseButtonPressTimestamp_ < kStripRecentClose;
          self->hoveredItem_ = item;
          // For example, with a close press at 10.0 and the next hover read at 10.3, the gap of
          // 0.3 is under 0.5, so the button is due at 10.4 instead of 10.9.
          const double delay = recent ? kStripCloseButtonQuickDelay : kStripCloseButtonDelay;
          std::weak_ptr<TarnwellStripView> weak = self;
          self->setHoverTimer(QNBlocks::timerWithFireDate(
              platform::Clock::now() + delay, kStripCloseButtonQuickDelay,
              [weak](const std::shared_ptr<platform::Timer>&) {
                // Reads hoveredItem_ at firing time. If the pointer has left meanwhile it is null,
                // and the call only clears the timer.
                if (auto strip = weak.lock()) strip->displayCloseButtonOnItem(strip->hoveredItem_);
              },
              false));
        } else {
          // When the pointer moves from one item to the next, the old item's leave may be handled
          // after the new item's enter; the comparison keeps it from clearing the new one.
          if (self->hoveredItem_ == item) self->hoveredItem_ = nullptr;
          if (self->closeButtonView_) {
            self->closeButtonView_->removeFromSuperview();
            self->closeButtonView_ = nullptr;
          }
        }
      },
      platform::kRunLoopCommonModes);
}

void TarnwellStripView::displayCloseButtonOnItem(
    const std::shared_ptr<TarnwellStripItemView>& item) {
  // One button at a time: while one is up, a further request only drops the timer, as does a
  // missing item.
  if (closeButtonView_ || !item) {
    setHoverTimer(nullptr);
    return;
  }
  auto image = platform::Image::imageNamed("closeButton");
  if (!image) {
    setHoverTimer(nullptr);
    return;
  }
  const platform::Rect r = item->frameRectForImage();
  const platform::Size size = image->size();
  const platform::Rect itemFrame = item->frame();
  // The item's frame is in container coordinates and r is relative to the item, so the origins add
  // up. The button meets the image's left edge and its highest y: for an item at x 60, an image
  // rect of 48 by 48 at (6, 6) and a 16 point button, the origin is (66, 38).
  auto button = std::make_shared<platform::Button>(
      platform::Rect{{itemFrame.origin.x + r.origin.x,
                      itemFrame.origin.y + r.origin.y + r.size.height - size.height},
                     size});
  button->setTitle("");
  button->setImage(image);
  button->setImagePosition(platform::CellImagePosition::ImageOnly);
  button->setBordered(false);
  button->setBezelStyle(platform::BezelStyle::RegularSquare);
  button->setButtonType(platform::ButtonType::MomentaryPushIn);
  button->setAction("closeButtonHit:");
  button->setTarget(shared_from_this());
  closeButtonView_ = button;
  // Fades in.
  button->setAlphaValue(0);
  itemsContainerView_->addSubview(button);
  button->animator().setAlphaValue(1);
  setHoverTimer(nullptr);
}

void TarnwellStripView::removeCloseButton() {
  // Clears the field at once, so a new button can appear on another item while this one is still
  // fading. The completion block keeps the old one until it is removed.
  auto button = std::exchange(closeButtonView_, nullptr);
  if (!button) return;
  // Fades out, then leaves.
  platform::AnimationContext::runAnimationGroup(
      [&](platform::AnimationContext&) { button->animator().setAlphaValue(0); },
      [button] { button->removeFromSuperview(); });
}

void TarnwellStripView::closeButtonHit() {
  if (hoveredItem_ && hoveredItem_->closeActionBlock()) {
    // The local copy keeps the item alive through its own block, even if that block leads to
    // hoveredItem_ being cleared.
    auto item = hoveredItem_;
    item->closeActionBlock()(*item);
  }
  removeCloseButton();
  lastCloseButtonPressTimestamp_ = platform::Clock::now();
}

// ----- Drawing -----

void TarnwellStripView::drawRect(const platform::Rect&) {
  if (side_ != 1 && side_ != 2) return;
  const double w = bounds().size.width;
  const double h = bounds().size.height;
  const double a = totalArrowWidth();
  // The tab runs 20 points past the view on the screen side, so the rounded corners there, with
  // radius 10, fall outside the bounds and only the inner ones show.
  const platform::Rect arrow =
      side_ == 1 ? platform::Rect{{-horizontalHiddenSize_, 0}, {horizontalHiddenSize_ + a, h}}
                 : platform::Rect{{w - a, 0}, {a + horizontalHiddenSize_, h}};
  std::shared_ptr<const platform::Color> chevronColor = platform::Color::whiteColor();
  // Goes by the actual width, not itemsVisible_, so a redraw in mid-slide still shows the tab. At
  // height 60 the limit is 31.5.
  if (w > a + 1.5) {
    // The row is out: the arrow part becomes a white tab.
    auto body = platform::Gradient::make({{platform::Color::calibratedWhite(1.0, 1), 0},
                                          {platform::Color::calibratedWhite(1.0, 1), 1}});
    body->drawInBezierPath(
        *platform::BezierPath::roundedRect(arrow, kStripArrowCornerRadius, kStripArrowCornerRadius),
        -90);
    chevronColor = platform::Color::blackColor();
  }
  const float ch = 0.3f * static_cast<float>(h);
  const float cw = 0.6f * 0.3f * static_cast<float>(h);
  // Shifts the chevron off centre towards the screen edge, by 3 points on side 1 and 6 on side 2.
  // At height 60 it is 18 high and 10.8 wide, so x0 is floor(6.6) = 6 on side 1, and floor(15.6) =
  // 15 past the arrow's left edge on side 2.
  const double k = side_ == 1 ? -6 : 12;
  const double x0 = (side_ == 1 ? 0 : w - a) + stripFloor((a - cw + k) / 2);
  const double y0 = stripFloor((h - ch) / 2);
  auto chevron = platform::BezierPath::make();
  const auto point = [](double x, double y) {
    return platform::Point{stripFloor(x), stripFloor(y)};
  };
  if (side_ == 1) {
    // The middle point is the tip: with the numbers above, side 1 runs (16, 21), (6, 30), (16, 39)
    // after flooring.
    chevron->moveTo(point(x0 + cw, y0));
    chevron->lineTo(point(x0, y0 + ch / 2));
    chevron->lineTo(point(x0 + cw, y0 + ch));
  } else {
    chevron->moveTo(point(x0, y0));
    chevron->lineTo(point(x0 + cw, y0 + ch / 2));
    chevron->lineTo(point(x0, y0 + ch));
  }
  chevron->setLineWidth(kStripChevronLineWidth);
  chevron->setLineCapStyle(platform::LineCap::Round);
  chevron->setLineJoinStyle(platform::LineJoin::Round);
  chevronColor->setStroke();
  chevron->stroke();
}
