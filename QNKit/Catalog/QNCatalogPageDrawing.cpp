/*
 * Turns a document tree into a flat list of text blocks, places them in a page of a given width
 * and paints them into the current context. visibleTextBlocks walks the tree with a Collector,
 * layoutTextBlocks measures the text and stacks the frames, and drawLayout paints those frames,
 * shifted to an origin, with the looks for pointer and keyboard focus. Measuring and drawing share
 * attributesFor and kWrapped, so text wraps in the frame as it was measured. A control's block
 * carries its element from collection to drawing, where it is compared with the ControlStates
 * pointers.
 */
#include "QNKit/Catalog/QNCatalogPageDrawing.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Value.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/web/DocumentTree.h"

namespace QNCatalogPageDrawing {

namespace {

using platform::DocumentNode;

constexpr double kMargin = 16;
constexpr double kBlockSpacing = 6;
constexpr double kListIndent = 14;
constexpr double kButtonPaddingX = 8;
constexpr double kButtonPaddingY = 3;
constexpr double kButtonSpacing = 8;
constexpr double kButtonRadius = 4;
// The ring lies outside the control's frame, so drawLayout also widens its visibility test by this
// much.
constexpr double kFocusRingWidth = 2;

// The mere presence of the attribute hides, whatever its value. The visitor returns on a hidden
// element, so its whole subtree is left out.
bool isHidden(const DocumentNode& element) {
  static constexpr std::string_view kNotShown[] = {"head",     "script",   "style",
                                                   "template", "noscript", "title"};
  return element.attribute("hidden").has_value() ||
         std::find(std::begin(kNotShown), std::end(kNotShown), element.name()) !=
             std::end(kNotShown);
}

// Compares whole words: "primary link" has the classes "primary" and "link", while "linked" is not
// "link".
bool hasClass(const DocumentNode& element, std::string_view name) {
  const std::optional<std::string> classes = element.attribute("class");
  if (!classes) return false;
  std::string_view rest = *classes;
  while (!rest.empty()) {
    // At the last word find gives npos, which is cut to the remaining size; the removal below is
    // cut the same way, so the view ends empty and the loop stops.
    const std::size_t end = std::min(rest.find(' '), rest.size());
    if (rest.substr(0, end) == name) return true;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return false;
}

// The block an element's own text forms; none for inline elements.
std::optional<TextBlock> blockFor(const DocumentNode& element) {
  const std::string& name = element.name();
  // "h3" gives level 3; "hr" has the same length but fails the digit range.
  if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
    return TextBlock{BlockKind::kHeading, name[1] - '0', {}, nullptr};
  }
  if (name == "li") return TextBlock{BlockKind::kListItem, 0, {}, nullptr};
  if (name == "button") return TextBlock{BlockKind::kButton, 0, {}, nullptr};
  // An anchor without href leads nowhere, so it counts as inline and its text joins the
  // surrounding block.
  if (name == "a" && element.attribute("href")) return TextBlock{BlockKind::kLink, 0, {}, nullptr};
  static constexpr std::string_view kParagraphs[] = {
      "p",   "div",    "header", "footer",   "section", "article",    "main", "nav", "aside",
      "ul",  "ol",     "dl",     "dt",       "dd",      "table",      "tr",   "td",  "th",
      "pre", "figure", "form",   "fieldset", "address", "blockquote", "body"};
  if (std::find(std::begin(kParagraphs), std::end(kParagraphs), name) != std::end(kParagraphs)) {
    return TextBlock{BlockKind::kParagraph, 0, {}, nullptr};
  }
  return std::nullopt;
}

bool isControl(BlockKind kind) { return kind == BlockKind::kButton || kind == BlockKind::kLink; }

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f'; }

// Builds the list during one depth-first walk. current_ is the block being filled: text nodes
// append to it, and flush() moves its text to blocks_ when a block element begins or ends.
class Collector {
 public:
  std::vector<TextBlock> take() && { return std::move(blocks_); }

  void visit(const std::shared_ptr<DocumentNode>& node) {
    if (node->type() == DocumentNode::Type::kText) {
      appendText(node->textContent());
      return;
    }
    // Tested for elements alone, since a document node has no attributes to hide it; it falls
    // through to its children with no block of its own.
    if (node->type() == DocumentNode::Type::kElement && isHidden(*node)) return;
    if (node->name() == "br") {
      lineBreak();
      return;
    }
    std::optional<TextBlock> block =
        node->type() == DocumentNode::Type::kElement ? blockFor(*node) : std::nullopt;
    // Inside a list item, containers only separate words: a row is one item.
    if (!block || (block->kind == BlockKind::kParagraph && current_.kind == BlockKind::kListItem)) {
      // With cells "a" and "b" in a list item, the spaces around the cells collapse to one and the
      // item reads "a b". Inline elements get no space, so a word that is partly bold stays whole.
      if (block) appendText(" ");
      for (const auto& child : node->children()) visit(child);
      if (block) appendText(" ");
      return;
    }
    // A block inside another ends the outer one's text so far; what follows
    // it continues as the outer kind. A control inside a control is one control.
    if (isControl(current_.kind)) {
      // This goes for other block kinds too: a heading inside a button adds its text to the
      // button, and the outer element remains the click target.
      for (const auto& child : node->children()) visit(child);
      return;
    }
    // Flushing before the copy leaves `outer` with its kind and element but no text, so restoring
    // it cannot repeat text. A div holding "a", a paragraph "b" and then "c" gives three blocks:
    // a, b, c.
    flush();
    const TextBlock outer = current_;
    current_ = std::move(*block);
    // Other kinds keep a null element, which drawLayout relies on to leave them without hover,
    // press or focus looks.
    if (isControl(current_.kind)) current_.element = node;
    for (const auto& child : node->children()) visit(child);
    flush();
    current_ = outer;
  }

  // Ends the text but keeps the kind and element of current_, so later text continues as the same
  // kind. A block with nothing but white space is dropped, which is what keeps TextBlock::text
  // from being empty.
  void flush() {
    while (!current_.text.empty() && isSpace(current_.text.back())) current_.text.pop_back();
    if (!current_.text.empty()) blocks_.push_back(current_);
    current_.text.clear();
  }

 private:
  // Looks at the last character already stored, so white space also collapses across text nodes.
  // Leading space is dropped, and so is space after a line break.
  void appendText(const std::string& text) {
    for (const char c : text) {
      if (!isSpace(c)) {
        current_.text.push_back(c);
      } else if (!current_.text.empty() && !isSpace(current_.text.back())) {
        current_.text.push_back(' ');
      }
    }
  }

  // A break at the start of a block is dropped and repeated breaks count once: "a", two breaks and
  // " b" become "a\nb".
  void lineBreak() {
    while (!current_.text.empty() && current_.text.back() == ' ') current_.text.pop_back();
    if (!current_.text.empty() && current_.text.back() != '\n') current_.text.push_back('\n');
  }

  std::vector<TextBlock> blocks_;
  TextBlock current_;
};

// Levels 4 to 6 have the size of body text and differ from it by the bold font alone.
double headingSize(int level) {
  switch (level) {
    case 1:
      return 22;
    case 2:
      return 18;
    case 3:
      return 15;
    default:
      return platform::Font::systemFontSize();
  }
}

// A button of class "link" keeps the kind kButton, so code that wants framed buttons must test
// this as well as the kind.
bool looksLikeLink(const TextBlock& block) {
  return block.kind == BlockKind::kLink ||
         (block.kind == BlockKind::kButton && block.element && hasClass(*block.element, "link"));
}

bool isPrimary(const TextBlock& block) {
  return block.kind == BlockKind::kButton && block.element && hasClass(*block.element, "primary");
}

const std::shared_ptr<platform::Color>& accentColor() {
  static const auto color = platform::Color::rgb(0.0, 0.40, 0.85);
  return color;
}

// A null color picks the default for the block's kind. The measuring functions pass null, since
// they need the font and not the color.
platform::Value attributesFor(const TextBlock& block, std::shared_ptr<platform::Color> color) {
  const auto font = block.kind == BlockKind::kHeading
                        ? platform::Font::boldSystemFontOfSize(headingSize(block.headingLevel))
                        : platform::Font::systemFontOfSize(platform::Font::systemFontSize());
  if (!color) {
    color = looksLikeLink(block) ? accentColor() : platform::Color::controlTextColor();
  }
  return platform::Value::dictionary(
      {{platform::Value(platform::kFontAttributeName), platform::Value(font)},
       {platform::Value(platform::kForegroundColorAttributeName), platform::Value(color)}});
}

constexpr unsigned kWrapped = platform::kStringDrawingUsesLineFragmentOrigin;

// The height of 1e6 stands for no limit; rounding up keeps a fraction of the last line from being
// lost.
double textHeight(const TextBlock& block, double width) {
  return std::ceil(platform::StringDrawing::boundingRectWithSize(block.text, {width, 1e6}, kWrapped,
                                                                 attributesFor(block, {}))
                       .size.height);
}

// A framed button: its frame's size for the text, at most `width` wide.
platform::Size buttonSize(const TextBlock& block, double width) {
  const platform::Value attributes = attributesFor(block, {});
  // For a width of 100 the text gets at most 84. Text 120 wide then wraps at 84 and the frame is
  // 100 wide; short text makes a narrower frame.
  const double textWidth =
      std::min(std::ceil(platform::StringDrawing::sizeWithAttributes(block.text, attributes).width),
               std::max(0.0, width - 2 * kButtonPaddingX));
  return {textWidth + 2 * kButtonPaddingX,
          textHeight(block, std::max(textWidth, 1.0)) + 2 * kButtonPaddingY};
}

void drawButton(const TextBlock& block, const platform::Rect& frame, bool hovered, bool pressed) {
  const bool primary = isPrimary(block);
  std::shared_ptr<platform::Color> fill;
  if (primary) {
    fill = accentColor();
    // On a primary button both looks apply in turn, lightened and then darkened; on a plain one
    // the pressed shade replaces the hovered one.
    if (hovered) fill = fill->blendedColorWithFraction(0.15, *platform::Color::whiteColor());
    if (pressed) fill = fill->blendedColorWithFraction(0.3, *platform::Color::blackColor());
  } else {
    fill = platform::Color::white(pressed ? 0.80 : hovered ? 0.93 : 1.0);
  }
  // Half a unit inwards, a stroke one unit wide stays inside the frame that takes clicks.
  const platform::Rect inner = platform::insetRect(frame, 0.5, 0.5);
  const auto shape = platform::BezierPath::roundedRect(inner, kButtonRadius, kButtonRadius);
  fill->setFill();
  shape->fill();
  (primary ? fill : platform::Color::controlTextColor())->setStroke();
  shape->stroke();
  const platform::Value attributes =
      attributesFor(block, primary ? platform::Color::whiteColor() : nullptr);
  // Takes off the padding that buttonSize added, which gives back the width the text was measured
  // with.
  platform::StringDrawing::drawWithRect(
      block.text, platform::insetRect(frame, kButtonPaddingX, kButtonPaddingY), kWrapped,
      attributes);
}

void drawLink(const TextBlock& block, const platform::Rect& frame, bool hovered, bool pressed) {
  std::shared_ptr<platform::Color> color = accentColor();
  if (pressed) color = color->blendedColorWithFraction(0.4, *platform::Color::blackColor());
  platform::StringDrawing::drawWithRect(block.text, frame, kWrapped, attributesFor(block, color));
  // The line is a filled strip along the bottom of the frame, so a link of several lines is
  // underlined below its last one.
  if (hovered || pressed) {
    // Underlined while the pointer is on it.
    color->setFill();
    platform::BezierPath::fillRect(
        {{frame.origin.x, platform::maxY(frame) - 1}, {frame.size.width, 1}});
  }
}

// The negative inset grows the frame by 2 on each side, and the corner radius grows with it from 4
// to 5.
void drawFocusRing(const platform::Rect& frame) {
  const auto ring = platform::BezierPath::roundedRect(
      platform::insetRect(frame, -kFocusRingWidth, -kFocusRingWidth), kButtonRadius + 1,
      kButtonRadius + 1);
  ring->setLineWidth(kFocusRingWidth);
  accentColor()->colorWithAlphaComponent(0.6)->setStroke();
  ring->stroke();
}

}  // namespace

// The root must be owned by a shared_ptr, or shared_from_this throws. The const is cast away
// because blocks hand out mutable elements for clicks.
std::vector<TextBlock> visibleTextBlocks(const DocumentNode& root) {
  Collector collector;
  collector.visit(std::const_pointer_cast<DocumentNode>(root.shared_from_this()));
  // Text outside any block element is still waiting in current_ when the walk ends.
  collector.flush();
  return std::move(collector).take();
}

// Outside a button row, y is the top of the next block, spacing included. While a row is open, y
// is the row's bottom without spacing, so whatever closes the row must add kBlockSpacing first.
PageLayout layoutTextBlocks(std::vector<TextBlock> blocks, double width) {
  PageLayout layout;
  double y = kMargin;
  const double left = kMargin;
  // A page narrower than both margins gets a content width of 0, not a negative one.
  const double right = std::max(left, width - kMargin);
  // A row of buttons of one container: its right end and its top.
  std::optional<std::pair<double, double>> buttonRow;
  std::shared_ptr<DocumentNode> rowContainer;
  for (TextBlock& block : blocks) {
    platform::Rect frame;
    if (block.kind == BlockKind::kButton && !looksLikeLink(block)) {
      const platform::Size size = buttonSize(block, right - left);
      const std::shared_ptr<DocumentNode> container =
          block.element ? block.element->parent() : nullptr;
      // At width 300 the right edge is 284. After a button ending at 96 the next starts at 104:
      // one 80 wide ends at 184 and joins the row, one 190 wide would end at 294 and starts a new
      // row.
      if (buttonRow && container == rowContainer &&
          buttonRow->first + kButtonSpacing + size.width <= right) {
        frame = {{buttonRow->first + kButtonSpacing, buttonRow->second}, size};
        buttonRow->first = platform::maxX(frame);
        // Buttons of a row share their top, and the tallest decides where the row ends.
        y = std::max(y, platform::maxY(frame));
      } else {
        if (buttonRow) y += kBlockSpacing;
        frame = {{left, y}, size};
        buttonRow.emplace(platform::maxX(frame), y);
        rowContainer = container;
        y = platform::maxY(frame);
      }
      layout.blocks.push_back({std::move(block), frame});
      continue;
    }
    if (buttonRow) y += kBlockSpacing;
    buttonRow.reset();
    const double indent = block.kind == BlockKind::kListItem ? kListIndent : 0;
    const double textWidth = std::max(1.0, right - left - indent);
    double frameWidth = textWidth;
    if (isControl(block.kind)) {
      // A link is as wide as its text, so only the text takes clicks.
      frameWidth = std::min(textWidth, std::ceil(platform::StringDrawing::sizeWithAttributes(
                                                     block.text, attributesFor(block, {}))
                                                     .width));
    }
    // The height is measured at the full text width, which is where a long link wraps too.
    frame = {{left + indent, y}, {frameWidth, textHeight(block, textWidth)}};
    y = platform::maxY(frame) + kBlockSpacing;
    layout.blocks.push_back({std::move(block), frame});
  }
  if (buttonRow) y += kBlockSpacing;
  // The spacing after the last block gives way to the margin: one block 20 high gives y = 42 and a
  // height of 52, which is 16 + 20 + 16.
  layout.height = y - kBlockSpacing + kMargin;
  return layout;
}

void drawLayout(const PageLayout& layout, platform::Point origin, const platform::Rect& visible,
                const ControlStates& states) {
  for (const PlacedBlock& placed : layout.blocks) {
    const TextBlock& block = placed.block;
    const platform::Rect frame = platform::offsetRect(placed.frame, origin.x, origin.y);
    if (platform::maxY(frame) + kFocusRingWidth < platform::minY(visible) ||
        platform::minY(frame) - kFocusRingWidth > platform::maxY(visible)) {
      continue;
    }
    const DocumentNode* element = block.element.get();
    // The test for null matters: without it, blocks that have no element would match a state that
    // is null for "none".
    const bool hovered = element && element == states.hovered;
    const bool pressed = element && element == states.pressed;
    if (block.kind == BlockKind::kButton && !looksLikeLink(block)) {
      drawButton(block, frame, hovered, pressed);
    } else if (looksLikeLink(block)) {
      drawLink(block, frame, hovered, pressed);
    } else {
      const platform::Value attributes = attributesFor(block, {});
      // The bullet goes into the indent left of the frame, so wrapped lines align with the text
      // and not with the bullet.
      if (block.kind == BlockKind::kListItem) {
        platform::StringDrawing::drawWithRect(
            "•", {{frame.origin.x - kListIndent, frame.origin.y}, {kListIndent, frame.size.height}},
            kWrapped, attributes);
      }
      platform::StringDrawing::drawWithRect(block.text, frame, kWrapped, attributes);
    }
    if (element && element == states.focused) drawFocusRing(frame);
  }
}

// The bounds serve as origin, width and visible area. Blocks wholly below them are skipped, but
// one that crosses the bottom edge is drawn whole, as nothing here clips; the result is capped at
// the height of the bounds.
double drawTextBlocks(const std::vector<TextBlock>& blocks, const platform::Rect& bounds) {
  const PageLayout layout = layoutTextBlocks(blocks, bounds.size.width);
  drawLayout(layout, bounds.origin, bounds, {});
  return std::min(layout.height, bounds.size.height);
}

}  // namespace QNCatalogPageDrawing
