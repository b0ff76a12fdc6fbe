// QNCollectionTableViewLayout: the item accessory's opening and closing. A
// new item accessory opens while the current one closes, both over the
// transition duration with an ease-in-out curve, stepped by a display link on
// the main queue; the view scrolls so the opening accessory shows while its
// item stays where the user sees it.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QNKit/lists/QNCollectionTableViewLayout.h"
#include "platform/collection/CollectionView.h"
#include "platform/core/Log.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/OperationQueue.h"
#include "platform/ui/DisplayLink.h"

using platform::IndexPath;

int QNCollectionTableViewLayoutDisplayLinkCallback(
    platform::DisplayLink&, platform::TimeInterval, platform::TimeInterval, std::uint64_t,
    std::uint64_t*, const std::weak_ptr<QNCollectionTableViewLayout>& context) {
  // Lifetime: the link holds the layout only weakly. A tick that races the
  // layout's release finds no layout and answers an error; one that locks it
  // first keeps it alive in the queued step, which then runs on a layout that
  // is still whole. The layout also stops its link when released.
  auto layout = context.lock();
  if (!layout) return platform::kDisplayLinkError;
  platform::OperationQueue::mainQueue().addOperationWithBlock(
      [layout] { layout->advanceAnimations(); });
  return platform::kDisplayLinkSuccess;
}

double QNCollectionTableViewLayout::easeInOutTranslation(double x) {
  if (x < 0.5) return 4 * x * x * x;
  const double f = 2 * x - 2;
  return 0.5 * f * f * f + 1;
}

namespace {

bool accessoryHasTarget(const QNCollectionTableViewLayout::AccessoryPtr& accessory) {
  return accessory && accessory->hasTargetIndexPath();
}

}  // namespace

void QNCollectionTableViewLayout::setItemAccessory(AccessoryPtr accessory) {
  const double d = transitionDuration_;
  const double now = platform::Clock::now();
  if (!accessoryHasTarget(accessory)) accessory = nullptr;
  pinnedItem_.reset();
  if (accessory == itemAccessory_) return;

  if (const AccessoryPtr& closing = itemAccessory_) {
    closing->setIsAnimating(true);
    closing->setAnimationDirectionIn(false);
    closing->setAnimationProgressStart(closing->animationProgress());
    closing->setAnimationStart(now);
    closing->setAnimationEnd(now + closing->animationProgressStart() * d);
    if (auto* record = layoutSectionForIndexPath(closing->targetIndexPath())) {
      auto list = record->accessories().value_or(QNCollectionTableViewAccessoryList{});
      std::erase(list, closing);
      record->setAccessories(std::move(list));
    }
  }

  if (accessory) {
    accessory->setIsAnimating(true);
    accessory->setAnimationDirectionIn(true);
    accessory->setAnimationProgressStart(0);
    accessory->setAnimationProgress(0);
    accessory->setAnimationStart(now);
    accessory->setAnimationEnd(now + d);
    if (auto* record = layoutSectionForIndexPath(accessory->targetIndexPath())) {
      auto list = record->accessories().value_or(QNCollectionTableViewAccessoryList{});
      if (std::find(list.begin(), list.end(), accessory) == list.end()) list.push_back(accessory);
      record->setAccessories(std::move(list));
      pinItemAboveAvailableArea(accessory->targetIndexPath());
    }
    if (std::find(displayedItemAccessories_.begin(), displayedItemAccessories_.end(), accessory) ==
        displayedItemAccessories_.end()) {
      displayedItemAccessories_.push_back(accessory);
    }
    displayedItemAccessoriesByIndexPath_[accessory->targetIndexPath()] = accessory;
  }

  itemAccessory_ = std::move(accessory);
  setItemIndexPathsInItemAccessoryRow(std::nullopt);
  startAnimations();
}

// While a displayed accessory's item starts above the available area (the
// user scrolled down to it), the new accessory's item keeps its distance
// from the top of the visible area through the transition.
void QNCollectionTableViewLayout::pinItemAboveAvailableArea(const IndexPath& target) {
  const platform::Rect available = availableBoundsRect();
  const bool above = std::any_of(displayedItemAccessories_.begin(), displayedItemAccessories_.end(),
                                 [&](const AccessoryPtr& shown) {
                                   auto item =
                                       layoutAttributesForItemAtIndexPath(shown->targetIndexPath());
                                   return item && item->frame().origin.y < available.origin.y;
                                 });
  if (!above) return;
  auto item = layoutAttributesForItemAtIndexPath(target);
  if (!item) return;
  const double offset = item->frame().origin.y - visibleBoundsRect().origin.y;
  if (offset < 0) return;
  pinnedItem_ = target;
  pinnedItemOffset_ = offset;
}

void QNCollectionTableViewLayout::startAnimations() {
  if (displayLink_) return;
  int error = platform::kDisplayLinkSuccess;
  displayLink_ = platform::DisplayLink::createWithActiveDisplays(&error);
  if (!displayLink_) {
    platform::log("Error creating CVDisplayLink: " + std::to_string(error));
    return;
  }
  std::weak_ptr<QNCollectionTableViewLayout> context = weak_from_this();
  displayLink_->setOutputCallback([context](platform::DisplayLink& link, platform::TimeInterval now,
                                            platform::TimeInterval out) {
    std::uint64_t flagsOut = 0;
    return QNCollectionTableViewLayoutDisplayLinkCallback(link, now, out, 0, &flagsOut, context);
  });
  // A link that failed to start is let go at once, so the next transition
  // tries again instead of never animating.
  if (const int started = displayLink_->start(); started != platform::kDisplayLinkSuccess) {
    platform::log("Error starting CVDisplayLink: " + std::to_string(started));
    displayLink_.reset();
  }
}

void QNCollectionTableViewLayout::stopAnimations() {
  if (displayLink_) displayLink_->stop();
  displayLink_.reset();
  pinnedItem_.reset();
}

void QNCollectionTableViewLayout::advanceAnimations() {
  const double now = platform::Clock::now();
  auto context = makeInvalidationContext();
  bool animating = false;
  std::vector<AccessoryPtr> finished;
  for (const AccessoryPtr& accessory : displayedItemAccessories_) {
    if (!accessory->isAnimating()) continue;
    animating = true;
    const double span = accessory->animationEnd() - accessory->animationStart();
    // A zero span is over at once.
    const double t = span > 0 ? (now - accessory->animationStart()) / span : 1;
    const double start = accessory->animationProgressStart();
    double p;
    if (accessory->animationDirectionIn()) {
      p = start + easeInOutTranslation(t) * (1 - start);
      if (p > 1 || now > accessory->animationEnd() || span <= 0) {
        accessory->setIsAnimating(false);
        p = 1;
      }
    } else {
      p = start * easeInOutTranslation(1 - t);
      if (p < 0 || now > accessory->animationEnd() || span <= 0) {
        accessory->setIsAnimating(false);
        p = 0;
        finished.push_back(accessory);
      }
    }
    accessory->setAnimationProgress(p);
    context->invalidateSupplementaryElementsOfKind(accessory->elementKind(),
                                                   {accessory->targetIndexPath()});
    context->invalidateDecorationElementsOfKind(kQNCollectionTableViewLayoutGridLineIdentifier,
                                                {accessory->targetIndexPath()});
  }
  for (const AccessoryPtr& accessory : finished) {
    std::erase(displayedItemAccessories_, accessory);
    auto found = displayedItemAccessoriesByIndexPath_.find(accessory->targetIndexPath());
    if (found != displayedItemAccessoriesByIndexPath_.end() && found->second == accessory) {
      displayedItemAccessoriesByIndexPath_.erase(found);
    }
  }
  if (!animating) {
    stopAnimations();
    return;
  }
  // The context refreshes the accessory and grid-line views; the whole pass
  // after it sizes the accessory rows by their progress and moves what lies
  // below them.
  invalidateLayoutWithContext(*context);
  invalidateLayout();
}

void QNCollectionTableViewLayout::adjustScrollingForItemAccessory() {
  if (!displayLink_ || !collectionView()) return;
  const platform::Rect visible = visibleBoundsRect();
  const platform::Rect available = availableBoundsRect();
  const platform::EdgeInsets reserved = reservedSpaceInsets();
  std::optional<double> target;
  if (pinnedItem_) {
    if (auto item = layoutAttributesForItemAtIndexPath(*pinnedItem_)) {
      target = item->frame().origin.y - pinnedItemOffset_;
    }
  }
  if (itemAccessory_) {
    auto row = layoutAttributesForSupplementaryViewOfKind(itemAccessory_->elementKind(),
                                                          itemAccessory_->targetIndexPath());
    if (row && !row->isHidden()) {
      double d = platform::maxY(row->frame()) - platform::maxY(visible) + reserved.bottom;
      if (d > 0) {
        if (auto item = layoutAttributesForItemAtIndexPath(itemAccessory_->targetIndexPath())) {
          if (item->frame().origin.y - d < available.origin.y) {
            d = item->frame().origin.y - available.origin.y;
          }
        }
        if (target || d != 0) target = visible.origin.y + d;
      }
    }
  }
  if (target) collectionView()->scrollPoint({0, *target});
}
