// Table cell and row views that only keep an "is hovered" flag current, for
// subclasses that draw or act differently while the mouse is over them
// (they override setIsHovered; the plain setter neither redraws nor calls
// back). Each keeps one tracking area of its own, marked with its class's
// key. Main thread only.
#pragma once

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNHoverTracking.h"
#include "platform/ui/TableCellView.h"
#include "platform/ui/TableRowView.h"

QN_KIT_EXPORT extern const char* const kQNTableCellHoverViewTrackingAreaKey;
QN_KIT_EXPORT extern const char* const kQNTableRowHoverViewTrackingAreaKey;

class QN_KIT_EXPORT QNTableCellHoverView
    : public QNHoverTracking::HoverTrackingView<platform::TableCellView> {
 public:
  using HoverTrackingView::HoverTrackingView;

 protected:
  const char* trackingAreaKey() const override { return kQNTableCellHoverViewTrackingAreaKey; }
};

class QN_KIT_EXPORT QNTableRowHoverView
    : public QNHoverTracking::HoverTrackingView<platform::TableRowView> {
 public:
  using HoverTrackingView::HoverTrackingView;

 protected:
  const char* trackingAreaKey() const override { return kQNTableRowHoverViewTrackingAreaKey; }
};
