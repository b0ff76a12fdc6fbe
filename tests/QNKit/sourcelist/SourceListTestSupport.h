// Helpers shared by the source-list tests.
#pragma once

#include <vector>

#include "QNKit/sourcelist/QNSourceObjectCell.h"
#include "platform/ui/View.h"

namespace source_list_testing {

// The rects of the elements the cell places in the frame, in order.
inline std::vector<platform::Rect> elementRectsOf(QNSourceObjectCell& cell, platform::View& view,
                                                  const platform::Rect& frame) {
  std::vector<platform::Rect> rects;
  cell.enumerateElementsWithFrame(
      frame, view,
      [&](QNSourceObjectCellElement&, const platform::Rect& rect, QNSourceObjectCellState,
          std::int64_t, bool*) { rects.push_back(rect); });
  return rects;
}

}  // namespace source_list_testing
