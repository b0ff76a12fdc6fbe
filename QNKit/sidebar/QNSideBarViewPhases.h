// What the sidebar's change phases share between the view's source files
// (the queue and phases, and the description of the rows for tool tips and
// accessibility): the record one applied change carries through its three
// phases, and the guard held while the phases place or describe rows they
// have settled. Private to the sidebar's sources.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "QNKit/sidebar/QNSideBarView.h"
#include "platform/graphics/Geometry.h"

// A rect moved by `shift` along the bar.
inline platform::Rect shiftedAlongBar(const platform::Rect& rect, double shift, bool vertical) {
  return platform::offsetRect(rect, vertical ? 0 : shift, vertical ? shift : 0);
}

// What one applied change carries through its three phases.
struct QNSideBarView::AppliedChange {
  QNSideBarChangesPtr changes;
  ItemPtr markedItem;
  QNSideBarBadges leavingAutoBadges;
  double duration = 0;
  double scale = 0;
  bool startedByQueue = false;
  // Root items ahead of and behind everything the change touches (see
  // passableRootsForChange), and those the first walk passed by, counted
  // in the root list it walked.
  QNSideBarPassedRoots passable;
  QNSideBarPassedRoots passed;
  std::shared_ptr<const QNSideBarItems> shownRoots;
  // The walk of the first phase, with what it read and answered.
  std::vector<std::pair<ItemPtr, QNSideBarItemEnumInfo>> visits;
  LaidOut walkedWith;
  double walkedLength = 0;
};

struct QNSideBarView::PlacingLayers {
  explicit PlacingLayers(QNSideBarView& view) : view(view) { ++view.placingLayers_; }
  ~PlacingLayers() { --view.placingLayers_; }
  PlacingLayers(const PlacingLayers&) = delete;
  PlacingLayers& operator=(const PlacingLayers&) = delete;
  QNSideBarView& view;
};
