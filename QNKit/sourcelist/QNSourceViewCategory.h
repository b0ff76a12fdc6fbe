// What the source views share, for any table view: tracking areas for every
// visible source cell (column -1 standing for a group row's full-width
// cell), redrawing a cell when the mouse enters or leaves one of its areas,
// row backgrounds drawn by a replaceable callback, and a callback factory
// for lists with header rows. On a table whose cells are not source cells
// it adds nothing and hands every event on.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "QNKit/QNKitExport.h"
#include "QNKit/theme/QNThemeUIState.h"
#include "platform/core/Value.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/TableView.h"

namespace QNSourceViewCategory {

// (table view, rect, row, draw selection, the view's UI state). The row
// kNotFound without selection asks for the plain background of the rect.
using BackgroundDrawingBlock =
    std::function<void(platform::TableView& tableView, const platform::Rect& rect,
                       std::uint64_t row, bool drawSelection, QNThemeUIState state)>;
// Same arguments; true for a header row.
using HeaderRowDetectionBlock =
    std::function<bool(platform::TableView& tableView, const platform::Rect& rect,
                       std::uint64_t row, bool drawSelection, QNThemeUIState state)>;

// The background callback a source table or outline view keeps.
class QN_KIT_EXPORT BackgroundDrawing {
 public:
  virtual ~BackgroundDrawing() = default;
  const BackgroundDrawingBlock& backgroundDrawingBlock() const { return block_; }
  const BackgroundDrawingBlock& sourceBackgroundDrawingBlock() const { return block_; }

 protected:
  void storeBackgroundDrawingBlock(BackgroundDrawingBlock block) { block_ = std::move(block); }

 private:
  BackgroundDrawingBlock block_;
};

// True: a tracking area the source machinery made (owned by the view, with
// a row entry in its user info).
QN_KIT_EXPORT bool isSourceTrackingArea(const platform::TrackingArea& area,
                                        const platform::View& view);
// Removes the view's source tracking areas.
QN_KIT_EXPORT void removeSourceTrackingAreas(platform::View& view);
// {row, column} as a user-info dictionary.
QN_KIT_EXPORT platform::Value sourceUserInfo(std::int64_t row, std::int64_t column);
// The row and column of an event's user info; false without both.
QN_KIT_EXPORT bool rowAndColumnOfUserInfo(const platform::Value& userInfo, std::int64_t* row,
                                          std::int64_t* column);

// Rebuilds the tracking areas of the visible source cells; always true.
QN_KIT_EXPORT bool sourceUpdateTrackingAreas(platform::TableView& tableView);
// Redraw the cell of the area; false when it was a source area (handled).
QN_KIT_EXPORT bool sourceMouseEntered(platform::TableView& tableView,
                                      const platform::UIEvent& event);
QN_KIT_EXPORT bool sourceMouseExited(platform::TableView& tableView,
                                     const platform::UIEvent& event);
// The view's callback when it keeps one (BackgroundDrawing), else none.
QN_KIT_EXPORT BackgroundDrawingBlock
sourceBackgroundDrawingBlock(const platform::TableView& tableView);
// Runs the callback for every row in the clip rect, clipped to it.
QN_KIT_EXPORT void sourceHighlightSelectionInClipRect(platform::TableView& tableView,
                                                      const platform::Rect& clipRect);
// A callback that draws header rows light grey with lines above and below
// (one shared line between neighbouring headers) and the theme's source
// background for other rows.
QN_KIT_EXPORT BackgroundDrawingBlock
headerRowDrawingBlockWithDetectionBlock(HeaderRowDetectionBlock detect);

}  // namespace QNSourceViewCategory
