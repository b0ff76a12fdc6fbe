/*
 * Builds preset bundles of appearance values and copies a bundle onto a cell. Each preset call
 * makes a new object, so a caller can adjust the result without changing other cells' presets.
 * applyStyle hands over the values one by one and then runs the optional applier, which can
 * therefore override them. A later change to the style reaches a cell when the style is applied
 * again.
 */
#include "QNKit/lists/QNStackViewCellStyle.h"

#include "QNKit/lists/QNStackViewCell.h"

namespace {

double regularSize() {
  return platform::Font::systemFontSizeForControlSize(platform::ControlSize::Regular);
}

double smallSize() {
  return platform::Font::systemFontSizeForControlSize(platform::ControlSize::Small);
}

}  // namespace

std::shared_ptr<QNStackViewCellStyle> QNStackViewCellStyle::cellStyle() {
  auto style = std::make_shared<QNStackViewCellStyle>();
  style->setImageTextSpacing(10);
  style->setMinimumVerticalTextMargin(0);
  style->setCellBackgroundColor(platform::Color::whiteColor());
  // Clears the outer insets; the inner ones keep their initial 10 on every side.
  style->setCellContentInsets({});
  style->setCellTextColor(platform::Color::blackColor());
  style->setCellTextFont(platform::Font::systemFontOfSize(regularSize()));
  style->setCellSecondaryTextColor(platform::Color::disabledControlTextColor());
  style->setCellSecondaryTextFont(platform::Font::systemFontOfSize(smallSize()));
  return style;
}

std::shared_ptr<QNStackViewCellStyle> QNStackViewCellStyle::messageStyle() {
  // Starting from cellStyle keeps its colours and image-to-text spacing; the lines below replace
  // just the fonts and two margins.
  auto style = cellStyle();
  style->setCellTextFont(platform::Font::boldSystemFontOfSize(regularSize()));
  style->setCellSecondaryTextFont(platform::Font::systemFontOfSize(regularSize()));
  style->setTextSecondaryTextMargin(10);
  style->setTextAccessoryViewMargin(15);
  return style;
}

std::shared_ptr<QNStackViewCellStyle> QNStackViewCellStyle::headerStyle() {
  // Starts from the bare initial values, not cellStyle, so the secondary font and colour stay null
  // and the image-to-text spacing stays 0.
  auto style = std::make_shared<QNStackViewCellStyle>();
  style->setCellBackgroundColor(platform::Color::white(0.95, 1));
  style->setCellTextFont(
      platform::Font::systemFontOfSize(regularSize(), platform::kFontWeightMedium));
  style->setCellTextColor(platform::Color::white(0.05, 1));
  style->setCellContentInnerInsets({10, 0, 10, 0});
  return style;
}

std::shared_ptr<QNStackViewCellStyle> QNStackViewCellStyle::footerStyle() {
  return std::make_shared<QNStackViewCellStyle>();
}

void QNStackViewCell::applyStyle(const std::shared_ptr<QNStackViewCellStyle>& style) {
  // A null style leaves the cell as it is, unlike footerStyle, whose null colours and fonts
  // replace what the cell had.
  if (!style) return;
  setCellBackgroundColor(style->cellBackgroundColor());
  setCellBackgroundGradient(style->cellBackgroundGradient());
  setCellBorderColor(style->cellBorderColor());
  setCellContentInsets(style->cellContentInsets());
  setCellContentInnerInsets(style->cellContentInnerInsets());
  setCellBorders(style->cellBorders());
  setCellBorderInsets(style->cellBorderInsets());
  setCellTextColor(style->cellTextColor());
  setCellTextFont(style->cellTextFont());
  setCellSecondaryTextColor(style->cellSecondaryTextColor());
  setCellSecondaryTextFont(style->cellSecondaryTextFont());
  setImageTextSpacing(style->imageTextSpacing());
  setTextSecondaryTextMargin(style->textSecondaryTextMargin());
  setTextAccessoryViewMargin(style->textAccessoryViewMargin());
  setSecondaryTextAccessoryViewMargin(style->secondaryTextAccessoryViewMargin());
  setMinimumVerticalTextMargin(style->minimumVerticalTextMargin());
  if (style->styleApplier()) {
    // Calls a copy, so the running function survives even if it replaces the style's own applier.
    QNStackViewCellStyle::StyleApplier applier = style->styleApplier();
    applier(*style, *this);
  }
}

QNStackViewCell& QNStackViewCell::withStyle(const std::shared_ptr<QNStackViewCellStyle>& style) {
  applyStyle(style);
  return *this;
}
