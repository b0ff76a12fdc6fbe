/*
 * Holds the pop-up's menu, decides which item counts as selected, and measures and draws the
 * button's title and arrows. The selection is a weak reference plus a cleared flag, written by
 * selectItemAtIndex and setMenu. selectedItem resolves the two against the current menu, and a
 * pop-up's title and index come from its answer.
 */
#include "platform/ui/PopUpButtonCell.h"

#include <cmath>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/View.h"

namespace platform {

namespace {
// The arrows' column at the right end of the bezel.
constexpr double kPopUpArrowColumn = 18;
}  // namespace

PopUpButtonCell::PopUpButtonCell(bool pullsDown)
    : menu_(std::make_shared<Menu>()), pullsDown_(pullsDown) {
  // Items keep the enabled state they are given, as a pop-up's do.
  menu_->setAutoenablesItems(false);
  setAlignment(TextAlignment::Left);
  setLineBreakMode(LineBreakMode::TruncatingTail);
}

void PopUpButtonCell::setMenu(std::shared_ptr<Menu> menu) {
  // A null menu becomes an empty one, so the other methods can use menu_ without a check.
  menu_ = menu ? std::move(menu) : std::make_shared<Menu>();
  selected_.reset();
  // Lets a pop-up fall back to the new menu's first item.
  cleared_ = false;
  redrawControlView();
}

void PopUpButtonCell::setPullsDown(bool pullsDown) {
  pullsDown_ = pullsDown;
  redrawControlView();
}

void PopUpButtonCell::selectItemAtIndex(std::int64_t index) {
  const auto count = static_cast<std::int64_t>(menu_->numberOfItems());
  // With 3 items, index 2 stays 2, while 3 or -4 becomes -1, which marks no item.
  const std::int64_t selected = index >= 0 && index < count ? index : -1;
  // The selected item is the one marked on.
  for (std::int64_t i = 0; i < count; ++i) {
    auto item = menu_->itemAtIndex(static_cast<std::size_t>(i));
    // A pull-down's items keep their own marks.
    if (!pullsDown_) item->setState(i == selected ? MenuItemState::On : MenuItemState::Off);
  }
  selected_ = selected >= 0 ? menu_->itemAtIndex(static_cast<std::size_t>(selected)) : nullptr;
  // Separates a cleared selection, which stays empty, from a removed item, which falls back to the
  // first.
  cleared_ = selected < 0;
  redrawControlView();
}

std::shared_ptr<MenuItem> PopUpButtonCell::selectedItem() const {
  // A removed item may live on elsewhere, so being alive is not enough; it must still be in the
  // menu.
  if (auto item = selected_.lock(); item && menu_->indexOfItem(item) >= 0) return item;
  if (pullsDown_ || cleared_) return nullptr;
  return menu_->itemAtIndex(0);
}

std::int64_t PopUpButtonCell::indexOfSelectedItem() const {
  auto item = selectedItem();
  return item ? menu_->indexOfItem(item) : -1;
}

std::string PopUpButtonCell::title() const {
  if (pullsDown_) {
    auto first = menu_->itemAtIndex(0);
    return first ? first->title() : std::string();
  }
  auto item = selectedItem();
  return item ? item->title() : std::string();
}

void PopUpButtonCell::setTitle(std::string title) {
  // A pop-up shows an item: the one with that title, added when missing.
  if (auto item = menu_->itemWithTitle(title)) {
    selectItemAtIndex(menu_->indexOfItem(item));
    return;
  }
  menu_->addItemWithTitle(std::move(title), "", "");
  selectItemAtIndex(static_cast<std::int64_t>(menu_->numberOfItems()) - 1);
}

Size PopUpButtonCell::cellSize() const {
  double widest = 0, tallest = 0;
  auto probe = std::make_shared<ButtonCell>();
  probe->setFont(font());
  for (const auto& item : menu_->items()) {
    if (item->isSeparatorItem()) continue;
    probe->setTitle(item->title());
    const Size size = probe->attributedTitle().size();
    widest = std::max(widest, size.width);
    tallest = std::max(tallest, size.height);
  }
  // Text 70.2 wide and 16 high gives ceil(100.2) = 101 by 21. Measuring the titles of all items
  // but separators keeps the size the same whichever is selected.
  return Size{std::ceil(widest + 12 + kPopUpArrowColumn), std::max(21.0, std::ceil(tallest))};
}

Rect PopUpButtonCell::drawingRectForBounds(const Rect& bounds) const {
  // A width of 101 leaves 75 for the title; below 26 the result stops at 0.
  return makeRect(bounds.origin.x + 8, bounds.origin.y,
                  std::max(0.0, bounds.size.width - 8 - kPopUpArrowColumn), bounds.size.height);
}

void PopUpButtonCell::drawInteriorWithFrame(const Rect& cellFrame, View& controlView) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  const AttributedString shown(title(), textAttributes());
  const Size size = shown.size();
  shown.drawInRect(
      makeRect(cellFrame.origin.x,
               cellFrame.origin.y + std::floor((cellFrame.size.height - size.height) / 2),
               cellFrame.size.width, size.height));
  // The arrows, in the column after the title.
  const Rect bounds = controlView.bounds();
  // Centres the 7-wide arrows in their column: a right edge of 101 gives x = 88.5, so they end at
  // 95.5, around the centre 92.
  const double x = maxX(bounds) - kPopUpArrowColumn / 2 - 3.5;
  const double y = midY(bounds);
  // Keeps the first arrow pointing up on screen when the view's y axis runs down.
  const double up = controlView.isFlipped() ? -1 : 1;
  auto arrows = BezierPath::make();
  if (!pullsDown_) {
    arrows->moveTo({x, y + up * 2});
    arrows->lineTo({x + 3.5, y + up * 5.5});
    arrows->lineTo({x + 7, y + up * 2});
  }
  arrows->moveTo({x, y - up * 2});
  arrows->lineTo({x + 3.5, y - up * 5.5});
  arrows->lineTo({x + 7, y - up * 2});
  arrows->setLineWidth(1.5);
  context->setStrokeColor(isEnabled() ? *Color::controlTextColor() : *Color::calibratedWhite(0.6));
  context->strokePath(*arrows);
}

}  // namespace platform
