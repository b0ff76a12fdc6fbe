#include "QNKit/Catalog/QNCatalogPageDrawing.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

bool isHidden(const DocumentNode& element) {
  static constexpr std::string_view kNotShown[] = {"head",     "script",   "style",
                                                   "template", "noscript", "title"};
  return element.attribute("hidden").has_value() ||
         std::find(std::begin(kNotShown), std::end(kNotShown), element.name()) !=
             std::end(kNotShown);
}

// The block an element's own text forms; none for inline elements.
std::optional<TextBlock> blockFor(const DocumentNode& element) {
  const std::string& name = element.name();
  if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
    return TextBlock{BlockKind::kHeading, name[1] - '0', {}};
  }
  if (name == "li") return TextBlock{BlockKind::kListItem, 0, {}};
  if (name == "button") return TextBlock{BlockKind::kButton, 0, {}};
  static constexpr std::string_view kParagraphs[] = {
      "p",   "div",    "header", "footer",   "section", "article",    "main", "nav", "aside",
      "ul",  "ol",     "dl",     "dt",       "dd",      "table",      "tr",   "td",  "th",
      "pre", "figure", "form",   "fieldset", "address", "blockquote", "body"};
  if (std::find(std::begin(kParagraphs), std::end(kParagraphs), name) != std::end(kParagraphs)) {
    return TextBlock{BlockKind::kParagraph, 0, {}};
  }
  return std::nullopt;
}

class Collector {
 public:
  std::vector<TextBlock> take() && { return std::move(blocks_); }

  void visit(const DocumentNode& node) {
    if (node.type() == DocumentNode::Type::kText) {
      appendText(node.textContent());
      return;
    }
    if (node.type() == DocumentNode::Type::kElement && isHidden(node)) return;
    const std::optional<TextBlock> block =
        node.type() == DocumentNode::Type::kElement ? blockFor(node) : std::nullopt;
    // Inside a list item, containers only separate words: a row is one item.
    if (!block || (block->kind == BlockKind::kParagraph && current_.kind == BlockKind::kListItem)) {
      if (block) appendText(" ");
      for (const auto& child : node.children()) visit(*child);
      if (block) appendText(" ");
      return;
    }
    // A block inside another ends the outer one's text so far; what follows
    // it continues as the outer kind.
    flush();
    const TextBlock outer = current_;
    current_ = *block;
    for (const auto& child : node.children()) visit(*child);
    flush();
    current_ = outer;
  }

  void flush() {
    while (!current_.text.empty() && current_.text.back() == ' ') current_.text.pop_back();
    if (!current_.text.empty()) blocks_.push_back(current_);
    current_.text.clear();
  }

 private:
  void appendText(const std::string& text) {
    for (const char c : text) {
      const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
      if (!space) {
        current_.text.push_back(c);
      } else if (!current_.text.empty() && current_.text.back() != ' ') {
        current_.text.push_back(' ');
      }
    }
  }

  std::vector<TextBlock> blocks_;
  TextBlock current_;
};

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

platform::Value attributesFor(const TextBlock& block) {
  const auto font = block.kind == BlockKind::kHeading
                        ? platform::Font::boldSystemFontOfSize(headingSize(block.headingLevel))
                        : platform::Font::systemFontOfSize(platform::Font::systemFontSize());
  return platform::Value::dictionary(
      {{platform::Value(platform::kFontAttributeName), platform::Value(font)},
       {platform::Value(platform::kForegroundColorAttributeName),
        platform::Value(platform::Color::controlTextColor())}});
}

}  // namespace

std::vector<TextBlock> visibleTextBlocks(const DocumentNode& root) {
  Collector collector;
  collector.visit(root);
  collector.flush();
  return std::move(collector).take();
}

double drawTextBlocks(const std::vector<TextBlock>& blocks, const platform::Rect& bounds) {
  constexpr unsigned kWrapped = platform::kStringDrawingUsesLineFragmentOrigin;
  double y = bounds.origin.y + kMargin;
  const double left = bounds.origin.x + kMargin;
  const double width = std::max(0.0, bounds.size.width - 2 * kMargin);
  for (const TextBlock& block : blocks) {
    if (y >= bounds.origin.y + bounds.size.height) break;
    const platform::Value attributes = attributesFor(block);
    if (block.kind == BlockKind::kButton) {
      const double textWidth = std::min(
          std::ceil(platform::StringDrawing::sizeWithAttributes(block.text, attributes).width),
          std::max(0.0, width - 2 * kButtonPaddingX));
      const platform::Size text = platform::StringDrawing::boundingRectWithSize(
                                      block.text, {textWidth, 1e6}, kWrapped, attributes)
                                      .size;
      const platform::Rect frame{
          {left, y},
          {textWidth + 2 * kButtonPaddingX, std::ceil(text.height) + 2 * kButtonPaddingY}};
      platform::Color::controlTextColor()->setStroke();
      platform::BezierPath::strokeRect(platform::insetRect(frame, 0.5, 0.5));
      platform::StringDrawing::drawWithRect(
          block.text,
          {{left + kButtonPaddingX, y + kButtonPaddingY}, {textWidth, std::ceil(text.height)}},
          kWrapped, attributes);
      y += frame.size.height + kBlockSpacing;
      continue;
    }
    const double indent = block.kind == BlockKind::kListItem ? kListIndent : 0;
    const double textWidth = std::max(0.0, width - indent);
    const double height = std::ceil(platform::StringDrawing::boundingRectWithSize(
                                        block.text, {textWidth, 1e6}, kWrapped, attributes)
                                        .size.height);
    if (block.kind == BlockKind::kListItem) {
      platform::StringDrawing::drawWithRect("•", {{left, y}, {kListIndent, height}}, kWrapped,
                                            attributes);
    }
    platform::StringDrawing::drawWithRect(block.text, {{left + indent, y}, {textWidth, height}},
                                          kWrapped, attributes);
    y += height + kBlockSpacing;
  }
  return y - bounds.origin.y;
}

}  // namespace QNCatalogPageDrawing
