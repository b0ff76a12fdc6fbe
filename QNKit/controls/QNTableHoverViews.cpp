/*
 * Defines the two distinct keys that the hover views' trackingAreaKey overrides return.
 */
#include "QNKit/controls/QNTableHoverViews.h"

const char* const kQNTableCellHoverViewTrackingAreaKey = "kQNTableCellHoverViewTrackingAreaKey";
const char* const kQNTableRowHoverViewTrackingAreaKey = "kQNTableRowHoverViewTrackingAreaKey";
