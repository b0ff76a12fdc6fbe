/*
 * Lays out and draws what surrounds a window's content: the title bar, its three buttons and the
 * toolbar row. Layout and drawing both start from the window's current content rect, so the bar
 * ends exactly where the content begins. Hover travels from one tracking area over the buttons
 * into a single flag, which the buttons read back through mouseInGroup when they draw. Toolbar
 * views are kept from one layout to the next, so a repeated layout moves them instead of
 * rebuilding them.
 */
#include "platform/ui/WindowFrameView.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ToolbarItemView.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// The buttons sit 7 points from the left edge, 20 points apart, centred in
// the top 22 points of the title bar.
constexpr double kFirstButtonX = 7;
// The buttons start at x 7, 27 and 47; the last, 14 wide, ends at 61, short of the title, which
// starts at 70.
constexpr double kButtonPitch = 20;

const char* const kButtonGroupAreaKey = "WindowFrameViewButtonGroup";

}  // namespace

WindowFrameView::WindowFrameView(Rect frame) : View(frame) {}

std::shared_ptr<Button> WindowFrameView::button(WindowButtonKind kind) const {
  // The kind doubles as the index, so its values must stay 0 to 2. The result is null for a window
  // without a title bar.
  return buttons_[static_cast<std::size_t>(kind)];
}

void WindowFrameView::setUpButtons(WindowStyleMask styleMask) {
  // The old buttons go first, so this can be called again for a new style; an untitled style
  // leaves all slots empty.
  for (auto& button : buttons_) {
    if (button) button->removeFromSuperview();
    button.reset();
  }
  if (!(styleMask & kWindowStyleMaskTitled)) return;
  for (int kind = 0; kind < 3; ++kind) {
    buttons_[kind] = std::make_shared<WindowButton>(static_cast<WindowButtonKind>(kind), styleMask);
    addSubview(buttons_[kind]);
  }
  tile();
}

void WindowFrameView::tile() {
  auto window = this->window();
  if (!window) return;
  const Rect b = bounds();
  const Rect content =
      window->convertRectFromScreen(window->contentRectForFrameRect(window->frame()));
  // Set before the toolbar is looked at, because the content view needs its frame even when there
  // is no row to lay out.
  if (auto contentView = window->contentView()) contentView->setFrame(content);
  const Size buttonSize = WindowButton::standardSize();
  // With a 22 point bar and a 16 point button the gap is 3, so in a frame 400 high the buttons sit
  // at y 381.
  const double buttonY =
      maxY(b) - kWindowTitleBarHeight + std::floor((kWindowTitleBarHeight - buttonSize.height) / 2);
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    if (!buttons_[i]) continue;
    buttons_[i]->setFrame(
        Rect{{kFirstButtonX + kButtonPitch * static_cast<double>(i), buttonY}, buttonSize});
  }
  // The toolbar's views in a row between the title and the content; flexible
  // spaces share what the fixed items leave. Views that stay in the row are
  // only moved: taking them out and back in would count as a layout change,
  // and the layout pass that follows resizes the window, which tiles again.
  std::vector<std::shared_ptr<View>> previousViews = std::move(toolbarViews_);
  // A moved-from vector has no guaranteed content, and removeLeftViews relies on this list holding
  // only views placed in this pass.
  toolbarViews_.clear();
  const auto removeLeftViews = [&] {
    for (const auto& view : previousViews) {
      // A view that has since moved to another superview is left where it is.
      if (view->superview() == this &&
          std::find(toolbarViews_.begin(), toolbarViews_.end(), view) == toolbarViews_.end()) {
        view->removeFromSuperview();
      }
    }
  };
  auto toolbar = window->toolbar();
  if (!toolbar || !toolbar->isVisible() || !(window->styleMask() & kWindowStyleMaskTitled)) {
    // The new list is still empty here, so every view of the old row that is still in this view is
    // taken out. itemViews_ is kept, so a toolbar shown again gets its views back.
    removeLeftViews();
    return;
  }
  const double rowBottom = maxY(content);
  const double rowHeight = toolbar->height();
  struct Placed {
    std::shared_ptr<View> view;
    Size size;
    bool flexible;
  };
  std::vector<Placed> row;
  double fixed = 0;
  int flexibleCount = 0;
  std::map<const ToolbarItem*, std::shared_ptr<View>> itemViews;
  for (const auto& item : toolbar->items()) {
    if (item->isFlexibleSpace()) {
      row.push_back({nullptr, {}, true});
      ++flexibleCount;
      continue;
    }
    std::shared_ptr<View> view = item->view();
    // An item's own view comes first. An item with no view, image or label gets none, yet its
    // width below still holds a gap in the row.
    if (!view && (item->image() || !item->label().empty())) {
      auto found = itemViews_.find(item.get());
      view = found != itemViews_.end() ? found->second
                                       : std::make_shared<ToolbarItemView>(item, toolbar);
      view->setFrameSize(toolbar->drawnSizeOfItem(*item));
      itemViews[item.get()] = view;
    }
    const Size size = toolbar->sizeOfItem(*item);
    row.push_back({view, size, false});
    fixed += size.width;
  }
  // Only items met in this pass are carried over, which drops the views made for items that have
  // left the toolbar.
  itemViews_ = std::move(itemViews);
  const double available = b.size.width - 2 * Toolbar::kInset;
  // With 400 available, 250 fixed and two flexible spaces, each gets 75. The floor of 0 matters
  // when the items are too wide: a negative share would pull later items back over earlier ones.
  const double flexibleWidth =
      flexibleCount > 0 ? std::max(0.0, (available - fixed) / flexibleCount) : 0;
  double x = Toolbar::kInset;
  for (const Placed& placed : row) {
    if (placed.flexible) {
      x += flexibleWidth;
      continue;
    }
    if (placed.view) {
      // Only the placed position is rounded down; x keeps its fraction, so rounding does not build
      // up along the row.
      placed.view->setFrame(
          Rect{{std::floor(x), rowBottom + std::floor((rowHeight - placed.size.height) / 2)},
               placed.size});
      if (placed.view->superview() != this) addSubview(placed.view);
      toolbarViews_.push_back(placed.view);
    }
    x += placed.size.width;
  }
  // This has to wait until the new list is complete, or views that stay would be taken out as
  // well.
  removeLeftViews();
}

Rect WindowFrameView::buttonGroupRect() const {
  Rect group{};
  bool any = false;
  for (const auto& button : buttons_) {
    if (!button) continue;
    // The first frame is taken as it is, so the zero rect plays no part. Three buttons give a
    // group from x 7 to 61.
    group = any ? rectUnion(group, button->frame()) : button->frame();
    any = true;
  }
  return group;
}

void WindowFrameView::setGroupHovered(bool hovered) {
  // Repeated events with the same state cost no redraw. A real change redraws all the buttons,
  // since their symbols come and go together.
  if (hovered == groupHovered_) return;
  groupHovered_ = hovered;
  for (const auto& button : buttons_) {
    if (button) button->setNeedsDisplay(true);
  }
}

bool WindowFrameView::mouseInGroup(const View&) const { return groupHovered_; }

void WindowFrameView::updateTrackingAreas() {
  // Walks a copy, because removing an area changes the list; areas without the key belong to
  // others and stay.
  for (const auto& area : std::vector<std::shared_ptr<TrackingArea>>(trackingAreas())) {
    if (area->userInfo()[kButtonGroupAreaKey].boolValue()) removeTrackingArea(area);
  }
  const Rect group = buttonGroupRect();
  if (isEmptyRect(group)) return;
  // Active at all times, so hovering lights the buttons of a window that is not key too. The key
  // in the user data is how the mouse handlers recognise this area's events.
  addTrackingArea(std::make_shared<TrackingArea>(
      group, kTrackingMouseEnteredAndExited | kTrackingActiveAlways,
      std::static_pointer_cast<Responder>(shared_from_this()),
      Value::dictionary({{Value(kButtonGroupAreaKey), Value(true)}})));
}

void WindowFrameView::mouseEntered(const UIEvent& event) {
  if (event.userData()[kButtonGroupAreaKey].boolValue()) {
    setGroupHovered(true);
    return;
  }
  View::mouseEntered(event);
}

void WindowFrameView::mouseExited(const UIEvent& event) {
  if (event.userData()[kButtonGroupAreaKey].boolValue()) {
    setGroupHovered(false);
    return;
  }
  View::mouseExited(event);
}

void WindowFrameView::drawRect(const Rect&) {
  auto window = this->window();
  if (!window || !(window->styleMask() & kWindowStyleMaskTitled)) return;
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  const Rect b = bounds();
  const Rect content =
      window->convertRectFromScreen(window->contentRectForFrameRect(window->frame()));
  // Runs from the content's top edge to the frame's, so the toolbar row shares the title bar's
  // background.
  const Rect bar = makeRect(b.origin.x, maxY(content), b.size.width, maxY(b) - maxY(content));
  const bool key = window->isKeyWindow();
  Gradient::make(Color::calibratedWhite(key ? 0.82 : 0.93),
                 Color::calibratedWhite(key ? 0.92 : 0.96))
      ->drawInRect(bar, 90);
  context->setFillColor(*Color::calibratedWhite(key ? 0.66 : 0.8));
  // A one point line along the bar's lower edge, drawn after the gradient so that it stays
  // visible.
  context->fillRect(makeRect(bar.origin.x, bar.origin.y, bar.size.width, 1));
  if (window->titleVisibility() == WindowTitleVisibility::Hidden || window->title().empty()) return;
  auto style =
      std::make_shared<ParagraphStyle>(LineBreakMode::TruncatingTail, TextAlignment::Center);
  const Value attributes = Value::dictionary(
      {{Value(kFontAttributeName), Value(Font::systemFontOfSize(13))},
       {Value(kParagraphStyleAttributeName), Value(style)},
       {Value(kForegroundColorAttributeName),
        Value(std::const_pointer_cast<Color>(key ? Color::controlTextColor()
                                                 : Color::calibratedWhite(0, 0.35)))}});
  const double titleHeight = Font::systemFontOfSize(13)->lineHeight();
  // Equal margins of 70 keep the title centred on the window and clear of the buttons: a width of
  // 300 leaves 160 for text, and anything under 140 leaves 0.
  StringDrawing::drawInRect(
      window->title(),
      makeRect(70, maxY(b) - kWindowTitleBarHeight + (kWindowTitleBarHeight - titleHeight) / 2,
               std::max(0.0, b.size.width - 140), titleHeight),
      attributes);
}

}  // namespace platform
