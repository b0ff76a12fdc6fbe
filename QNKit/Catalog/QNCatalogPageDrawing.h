// A plain picture of the updater page for the window: the visible text of
// the document's blocks in document order, top to bottom, wrapped to the
// width. Headings are larger and bold, buttons framed labels (side by side
// while they fit), links and buttons of class "link" blue text; a line
// break (<br>) breaks the line. Hidden elements, script and style show
// nothing. No style sheet is applied: the page's look in a browser is for
// the gallery, this only shows what it says and where a person can click.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/Geometry.h"

namespace platform {
class DocumentNode;
}  // namespace platform

namespace QNCatalogPageDrawing {

enum class BlockKind { kHeading, kParagraph, kListItem, kButton, kLink };

struct TextBlock {
  BlockKind kind = BlockKind::kParagraph;
  int headingLevel = 0;  // 1-6 for headings
  std::string text;      // white space collapsed, a line break as '\n', never empty
  // Buttons and links: the element a click on the block goes to.
  std::shared_ptr<platform::DocumentNode> element;
};

// A block where it is drawn, in the page's coordinates (top left origin).
struct PlacedBlock {
  TextBlock block;
  platform::Rect frame;  // what a click hits: the button's frame, the text's rect
};

struct PageLayout {
  std::vector<PlacedBlock> blocks;
  double height = 0;  // of the whole page, margins included
};

// How the interactive blocks look now; null for none.
struct ControlStates {
  const platform::DocumentNode* hovered = nullptr;
  const platform::DocumentNode* pressed = nullptr;
  const platform::DocumentNode* focused = nullptr;
};

// The blocks under `root` (a document or an element) in document order.
QN_KIT_EXPORT std::vector<TextBlock> visibleTextBlocks(const platform::DocumentNode& root);

// Places the blocks in a page of the width.
QN_KIT_EXPORT PageLayout layoutTextBlocks(std::vector<TextBlock> blocks, double width);

// Draws the layout with its top left at `origin` (a flipped view's
// coordinates) into the current context, blocks outside `visible` left out.
QN_KIT_EXPORT void drawLayout(const PageLayout& layout, platform::Point origin,
                              const platform::Rect& visible, const ControlStates& states);

// Lays out and draws the blocks from the top of `bounds`; answers the height drawn.
QN_KIT_EXPORT double drawTextBlocks(const std::vector<TextBlock>& blocks,
                                    const platform::Rect& bounds);

}  // namespace QNCatalogPageDrawing
