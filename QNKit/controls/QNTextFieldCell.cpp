/*
 * Lets labelled cells agree on one plate width, and measures and draws the plate with its label.
 * Between the outermost begin and its matching end, cells given a label are recorded and the
 * largest minimum width is kept in file-wide state; the last end hands that width to the recorded
 * cells as their indent. Drawing paints a plate as wide as the indent and leaves the rest of the
 * frame to the base cell. Begin and end must balance, since the width is applied when the nesting
 * count returns to zero.
 */
#include "QNKit/controls/QNTextFieldCell.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "QNKit/NSCategories/QNColorTools.h"
#include "QNKit/NSCategories/QNStringDrawingTools.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/core/ResetRegistry.h"
#include "platform/graphics/StringDrawing.h"

std::int64_t sQNTextFieldCellSynchronizedLayoutCount = 0;
double sQNTextFieldCellSynchronizedLayoutMaxLabelWidth = 0;
std::vector<std::shared_ptr<QNLabelledTextFieldCell>>* sQNTextFieldCellSynchronizedLayoutCells =
    nullptr;

namespace QNTextFieldCellLayout {

namespace {

std::shared_ptr<platform::Gradient> plate(std::uint32_t rgb) {
  auto color = QNColorTools::colorWithRGBHex(rgb, 1.0);
  return platform::Gradient::make({{color, 0.0}, {color, 1.0}});
}

// A pass a test left open must not reach the next test.
void closePassesWhenHostResets() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::ResetRegistry::add(platform::ResetStage::SharedInstances, [] {
      sQNTextFieldCellSynchronizedLayoutCount = 0;
      sQNTextFieldCellSynchronizedLayoutMaxLabelWidth = 0;
      // The exchange clears the global before the list is deleted, so a cell destroyed along with
      // it finds no dangling pointer.
      delete std::exchange(sQNTextFieldCellSynchronizedLayoutCells, nullptr);
    });
  });
}

}  // namespace

void beginLabelSynchronizedLayout() {
  closePassesWhenHostResets();
  // A nested begin keeps the width and cells gathered so far, so inner and outer cells end up with
  // one common width.
  if (sQNTextFieldCellSynchronizedLayoutCount == 0) {
    sQNTextFieldCellSynchronizedLayoutMaxLabelWidth = 0;
    delete std::exchange(sQNTextFieldCellSynchronizedLayoutCells,
                         new std::vector<std::shared_ptr<QNLabelledTextFieldCell>>());
  }
  ++sQNTextFieldCellSynchronizedLayoutCount;
}

void addCellToLabelSynchronizedLayout(const std::shared_ptr<QNLabelledTextFieldCell>& cell) {
  if (sQNTextFieldCellSynchronizedLayoutCount <= 0 || !cell ||
      !sQNTextFieldCellSynchronizedLayoutCells) {
    return;
  }
  // A cell whose label was cleared is still measured and listed, so it receives the common indent
  // as well. The maximum never shrinks within a pass, even if the widest cell gets a shorter label
  // later.
  const double width = cell->minimumWidthForLabel(cell->label().value_or(""));
  if (width > sQNTextFieldCellSynchronizedLayoutMaxLabelWidth) {
    sQNTextFieldCellSynchronizedLayoutMaxLabelWidth = width;
  }
  sQNTextFieldCellSynchronizedLayoutCells->push_back(cell);
}

void endLabelSynchronizedLayout() {
  if (sQNTextFieldCellSynchronizedLayoutCount < 1) return;
  if (--sQNTextFieldCellSynchronizedLayoutCount != 0) return;
  // Taken first: a cell's redraw must not find a half-applied list.
  std::unique_ptr<std::vector<std::shared_ptr<QNLabelledTextFieldCell>>> cells(
      std::exchange(sQNTextFieldCellSynchronizedLayoutCells, nullptr));
  if (!cells) return;
  for (const auto& cell : *cells) {
    cell->setLabelIndent(sQNTextFieldCellSynchronizedLayoutMaxLabelWidth);
  }
}

std::shared_ptr<platform::Gradient> labelBackgroundGradientRegular() { return plate(0xD7D7D7); }
std::shared_ptr<platform::Gradient> labelBackgroundGradientError() { return plate(0xFF5E3A); }
std::shared_ptr<platform::Gradient> labelBackgroundGradientConfirmation() {
  return plate(0x4CD964);
}

platform::Value defaultLabelStyleAttributes() {
  return QNTheme::sharedTheme()->textAttributesWithControlSize(
      platform::ControlSize::Small, false, platform::Color::deviceWhite(0.0, 1.0), nullptr,
      platform::LineBreakMode::TruncatingTail, platform::TextAlignment::Right);
}

}  // namespace QNTextFieldCellLayout

template <class Base>
double QNLabelledCell<Base>::minimumWidthForLabel(std::string_view label) const {
  const double width =
      platform::StringDrawing::sizeWithAttributes(label, labelStyleAttributes_).width;
  // With the default padding of 7 this adds floor(17.5) = 17, the same amount that drawing takes
  // off the plate for the text.
  return width + std::floor(2.5f * static_cast<float>(labelHPadding_));
}

template <class Base>
void QNLabelledCell<Base>::drawInteriorWithFrame(const platform::Rect& frame,
                                                 platform::View& controlView) {
  const double x = frame.origin.x, y = frame.origin.y, h = frame.size.height;
  const auto padding = static_cast<float>(labelHPadding_);
  // A plate without width shows nothing.
  if (labelIndent_ > 0) {
    if (labelGradient_) labelGradient_->drawInRect({{x, y}, {labelIndent_, h}}, 90);
    if (label_) {
      // With padding 7 and an indent of 60 the text starts at x + 10 and is 60 - 17 = 43 wide,
      // which leaves 7 free before the plate's right end.
      const double start = std::floor(1.5f * padding);
      const double inset = std::floor(2.5f * padding);
      QNStringDrawingTools::drawInRect(*label_, {{x + start, y}, {labelIndent_ - inset, h}},
                                       labelStyleAttributes_, true, false);
    }
  }
  Base::drawInteriorWithFrame(textFrame(frame), controlView);
}

// The member bodies live in this file, so the instantiations the header declares extern must be
// made here; a further base class needs a line in both places.
template class QNLabelledCell<platform::TextFieldCell>;
template class QNLabelledCell<platform::SecureTextFieldCell>;
