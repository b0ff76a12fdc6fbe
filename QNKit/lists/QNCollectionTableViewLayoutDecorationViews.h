// The two views the collection table layout places besides its items and
// supplementary views: the grid line under a list row (its decoration kind
// "_gridLine") and the drop-gap indicator. Each fills the rect it is asked to
// draw and does nothing else.
#pragma once

#include "QNKit/QNKitExport.h"
#include "platform/ui/View.h"

class QN_KIT_EXPORT QNCollectionTableViewLayoutGridCell : public platform::View {
 public:
  using View::View;
  // White 0.9.
  void drawRect(const platform::Rect& dirtyRect) override;
};

class QN_KIT_EXPORT QNCollectionTableViewLayoutInterItemGapIndicator : public platform::View {
 public:
  using View::View;
  // The system blue.
  void drawRect(const platform::Rect& dirtyRect) override;
};
