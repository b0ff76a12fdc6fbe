// A plain picture of the updater page for the window: the visible text of
// the document's blocks in document order, top to bottom, wrapped to the
// width. Headings are larger and bold, buttons plain framed labels; hidden
// elements, script and style show nothing. No style sheet is applied: the
// page's look in a browser is for the gallery, this only shows what it says.
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/Geometry.h"

namespace platform {
class DocumentNode;
}  // namespace platform

namespace QNCatalogPageDrawing {

enum class BlockKind { kHeading, kParagraph, kListItem, kButton };

struct TextBlock {
  BlockKind kind = BlockKind::kParagraph;
  int headingLevel = 0;  // 1-6 for headings
  std::string text;      // white space collapsed, never empty
  friend bool operator==(const TextBlock&, const TextBlock&) = default;
};

// The blocks under `root` (a document or an element) in document order.
QN_KIT_EXPORT std::vector<TextBlock> visibleTextBlocks(const platform::DocumentNode& root);

// Draws the blocks from the top of `bounds` (a flipped view's coordinates)
// into the current context; answers the height drawn.
QN_KIT_EXPORT double drawTextBlocks(const std::vector<TextBlock>& blocks,
                                    const platform::Rect& bounds);

}  // namespace QNCatalogPageDrawing
