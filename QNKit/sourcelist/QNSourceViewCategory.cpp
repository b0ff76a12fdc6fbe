/*
 * Carries hover tracking and row drawing for the source views as free functions over any table
 * view. For tracking, sourceUpdateTrackingAreas hands each visible source cell its row and column
 * as user info; an enter or exit event brings that user info back, and redrawCellOfEvent turns it
 * into the frame to redraw. For drawing, the callback is taken from the view and run once per row
 * in the clip rect. Nothing is stored here: the areas and the callback belong to the view.
 */
#include "QNKit/sourcelist/QNSourceViewCategory.h"

#include <memory>
#include <vector>

#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/sourcelist/QNSourceObjectCell.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/UIEvent.h"

namespace QNSourceViewCategory {

namespace {

// The result points into the given dictionary, so it must not be used after that value is gone.
// Null stands both for a value that is not a dictionary and for a missing key.
const platform::Value* entry(const platform::Value& userInfo, const char* key) {
  if (!userInfo.isDictionary()) return nullptr;
  const auto& dictionary = userInfo.asDictionary();
  const auto found = dictionary.find(platform::Value(key));
  return found == dictionary.end() ? nullptr : &found->second;
}

// True means "not ours, pass it on", the reverse of a usual success flag; the mouse overrides
// depend on it to decide whether to call the base class.
bool redrawCellOfEvent(platform::TableView& tableView, const platform::UIEvent& event) {
  std::int64_t row = 0, column = 0;
  if (!rowAndColumnOfUserInfo(event.userData(), &row, &column)) return true;
  tableView.setNeedsDisplayInRect(tableView.frameOfCellAtColumnRow(column, row));
  return false;
}

}  // namespace

bool isSourceTrackingArea(const platform::TrackingArea& area, const platform::View& view) {
  return area.owner().get() == &view && entry(area.userInfo(), kSourceObjectCellRowKey);
}

void removeSourceTrackingAreas(platform::View& view) {
  // A copy of the list, because removing an area changes the view's own list during the loop.
  const auto areas = view.trackingAreas();
  for (const auto& area : areas) {
    if (isSourceTrackingArea(*area, view)) view.removeTrackingArea(area);
  }
}

platform::Value sourceUserInfo(std::int64_t row, std::int64_t column) {
  return platform::Value(
      platform::Dictionary{{platform::Value(kSourceObjectCellRowKey), platform::Value(row)},
                           {platform::Value(kSourceObjectCellColumnKey), platform::Value(column)}});
}

bool rowAndColumnOfUserInfo(const platform::Value& userInfo, std::int64_t* row,
                            std::int64_t* column) {
  const platform::Value* rowValue = entry(userInfo, kSourceObjectCellRowKey);
  const platform::Value* columnValue = entry(userInfo, kSourceObjectCellColumnKey);
  // Both entries are checked before either output is written, so the caller's variables stay as
  // they were when this answers false.
  if (!rowValue || !columnValue) return false;
  *row = rowValue->integerValue();
  *column = columnValue->integerValue();
  return true;
}

bool sourceUpdateTrackingAreas(platform::TableView& tableView) {
  // Old areas go first; otherwise each rebuild would add a second set, and areas from before a
  // scroll would keep reporting their old frames.
  removeSourceTrackingAreas(tableView);
  const platform::Rect visible = tableView.visibleRect();
  const platform::Range rows = tableView.rowsInRect(visible);
  // Read once, so all cells in this rebuild are judged against the same mouse position.
  const platform::Point mouse = QNViewTools::currentMousePositionRelativeToView(tableView);
  std::vector<std::int64_t> columns;
  for (std::uint64_t column : tableView.columnIndexesInRect(visible).indexes()) {
    columns.push_back(static_cast<std::int64_t>(column));
  }
  // With columns 0 and 1 visible the list is 0, 1, -1, so rows 10 to 12 lead to nine cell
  // requests. Signed numbers are used throughout to make room for the -1.
  columns.push_back(-1);  // the full-width cell of group rows
  for (std::uint64_t i = 0; i < rows.length; ++i) {
    const auto row = static_cast<std::int64_t>(rows.location + i);
    for (std::int64_t column : columns) {
      auto cell = std::dynamic_pointer_cast<QNSourceObjectCell>(
          tableView.preparedCellAtColumnRow(column, row));
      // Also skips positions where the table has no cell, such as column -1 on an ordinary row if
      // it answers null there.
      if (!cell) continue;
      cell->addTrackingAreasForSourceView(tableView, tableView.frameOfCellAtColumnRow(column, row),
                                          mouse, sourceUserInfo(row, column));
    }
  }
  return true;
}

bool sourceMouseEntered(platform::TableView& tableView, const platform::UIEvent& event) {
  return redrawCellOfEvent(tableView, event);
}

bool sourceMouseExited(platform::TableView& tableView, const platform::UIEvent& event) {
  return redrawCellOfEvent(tableView, event);
}

BackgroundDrawingBlock sourceBackgroundDrawingBlock(const platform::TableView& tableView) {
  // A cast across to an unrelated base: it succeeds only when the view's actual class also derives
  // from BackgroundDrawing.
  if (const auto* drawing = dynamic_cast<const BackgroundDrawing*>(&tableView)) {
    return drawing->sourceBackgroundDrawingBlock();
  }
  return nullptr;
}

void sourceHighlightSelectionInClipRect(platform::TableView& tableView,
                                        const platform::Rect& clipRect) {
  // A copy of the callback, so it stays alive while it runs even if it replaces the view's
  // callback.
  const BackgroundDrawingBlock block = sourceBackgroundDrawingBlock(tableView);
  if (!block) return;
  const platform::Range rows = tableView.rowsInRect(clipRect);
  const QNThemeUIState state = QNViewTools::themeUIState(tableView);
  auto context = platform::GraphicsContext::currentContext();
  // Rows touching the clip rect are passed with their full rect, so the clip keeps paint from
  // spilling outside it. Without a current context the callback still runs, unclipped, and the
  // restore at the end is skipped to match.
  if (context) {
    context->saveGraphicsState();
    context->clipToRect(clipRect);
  }
  for (std::uint64_t i = 0; i < rows.length; ++i) {
    const auto row = static_cast<std::int64_t>(rows.location + i);
    block(tableView, tableView.rectOfRow(row), static_cast<std::uint64_t>(row),
          tableView.isRowSelected(row), state);
  }
  if (context) context->restoreGraphicsState();
}

BackgroundDrawingBlock headerRowDrawingBlockWithDetectionBlock(HeaderRowDetectionBlock detect) {
  return [detect = std::move(detect)](platform::TableView& tableView, const platform::Rect& rect,
                                      std::uint64_t row, bool drawSelection, QNThemeUIState state) {
    const auto theme = QNTheme::sharedTheme();
    // An empty detector makes every row an ordinary one.
    if (!detect || !detect(tableView, rect, row, drawSelection, state)) {
      theme->drawSourceViewBackgroundInRect(rect, row, drawSelection, state);
      return;
    }
    // The test for row 0 comes first because row - 1 would wrap round to the largest unsigned
    // number. The detector gets the current row's rect and no selection for the row above, so it
    // should decide by row number. With headers at rows 3 and 4, row 3 draws both lines and row 4
    // only its bottom one.
    const bool previousIsHeader = row == 0 || detect(tableView, rect, row - 1, false, state);
    // An inactive view gets the lines but no grey fill. The fill comes before the border, which it
    // would otherwise cover.
    if (!(state & QNThemeUIStateInactive)) {
      platform::Color::calibratedWhite(0.95)->setFill();
      platform::BezierPath::fillRect(rect);
    }
    // Neighbouring headers share the line between them.
    theme->drawBorderInRect(
        rect, *platform::Color::calibratedWhite(0.85),
        previousIsHeader ? kQNThemeSideBottom : kQNThemeSideTop | kQNThemeSideBottom, true);
  };
}

}  // namespace QNSourceViewCategory
