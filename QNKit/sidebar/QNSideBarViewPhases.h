// What the sidebar's change phases share between the view's source files:
// the record one applied change carries through its three phases. Private
// to the sidebar's sources.
#pragma once

#include <vector>

#include "QNKit/sidebar/QNSideBarView.h"
#include "platform/graphics/Geometry.h"

// A rect in the view's flipped coordinates turned upright, for a view of `height`.
inline platform::Rect uprightInView(const platform::Rect& r, double height) {
  return platform::makeRect(r.origin.x, height - r.origin.y - r.size.height, r.size.width,
                            r.size.height);
}

// What one applied change carries through its three phases.
struct QNSideBarView::AppliedChange {
  QNSideBarChangesPtr changes;
  ItemPtr markedItem;
  QNSideBarBadges leavingAutoBadges;
  double duration = 0;
  double scale = 0;
  bool startedByQueue = false;
  // The items the animation phase saw leave (alone or with an ancestor):
  // the completion drops their layers unless they show a row by then.
  std::vector<ItemPtr> leavers;
  // Another change was under way at some time between this one's placement
  // and its completion: its phases may have placed rows for other lists.
  bool overlapped = false;
};
