/*
 * Builds a window with a tall title area and places one embedded view in it, in one of two ways
 * chosen by system version. From 10.10 on the view sits in a toolbar item, and setting it refills
 * the toolbar through the delegate methods. Before that the view is added beside the content view,
 * and the standard buttons are moved by frame arithmetic on window notifications. Windows have to
 * come from the factory, because the set-up needs a shared pointer that already owns the window.
 */
#include "QNKit/controls/QNThickTitleWindow.h"

#include <algorithm>
#include <cmath>

#include "QNKit/Kernel/QNOSVersion.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/Button.h"

const char* const kQNThickTitleItemIdentifier = "com.quenlark.thickitem";

namespace {

// The minor version is a single hex digit, so 10.10 is 0x10A0 and 10.9, at 0x1090, falls below it.
bool hasUnifiedTitleBar() { return QNGestaltOSXVersion() >= 0x10A0; }

// Flexible left, right and bottom margins.
constexpr unsigned kThickTitleEmbeddedMask = 13;

}  // namespace

QNThickTitleWindow::QNThickTitleWindow(platform::Rect frame, platform::WindowStyleMask styleMask)
    : Window(frame, styleMask) {}

QNThickTitleWindow::~QNThickTitleWindow() {
  // The notification callbacks capture a bare this, so they must be gone before the window is.
  platform::NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
}

std::shared_ptr<QNThickTitleWindow> QNThickTitleWindow::makeWithContentRect(
    platform::Rect contentRect, platform::WindowStyleMask styleMask,
    std::shared_ptr<platform::ToolbarDelegate> toolbarDelegate) {
  auto window = std::make_shared<QNThickTitleWindow>(
      frameRectForContentRect(contentRect, styleMask), styleMask);
  window->setUpWindow();
  // Stored before _setupWindow, which would otherwise install the window as its own delegate. The
  // reference is weak, so the caller has to keep the delegate alive.
  window->toolbarDelegate_ = toolbarDelegate;
  window->_setupWindow();
  return window;
}

void QNThickTitleWindow::_setupWindow() {
  auto self = std::static_pointer_cast<QNThickTitleWindow>(shared_from_this());
  if (!toolbarDelegate_.lock()) {
    // The aliasing pointer shares the window's ownership but points at its delegate base. Held
    // weakly, it makes no cycle.
    toolbarDelegate_ = std::shared_ptr<platform::ToolbarDelegate>(self, this);
  }
  auto toolbar = std::make_shared<platform::Toolbar>(kQNThickTitleItemIdentifier);
  // Without a delegate, as on older systems, the toolbar serves for its height alone; the view is
  // then placed by setEmbeddedView.
  if (hasUnifiedTitleBar()) toolbar->setDelegate(toolbarDelegate_.lock());
  toolbar->setVisible(true);
  toolbar->setSizeMode(platform::ToolbarSizeMode::Default);
  toolbar->setDisplayMode(platform::ToolbarDisplayMode::IconOnly);
  setToolbar(toolbar);
  if (hasUnifiedTitleBar()) {
    setTitleVisibility(platform::WindowTitleVisibility::Hidden);
    return;
  }
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name :
       {platform::kWindowDidResizeNotification, platform::kWindowDidMoveNotification,
        platform::kWindowDidBecomeKeyNotification, platform::kWindowDidResignKeyNotification}) {
    center.addObserver(
        name, this, [this](const platform::Notification&) { _layoutButtons(); }, this);
  }
  _layoutButtons();
}

double QNThickTitleWindow::titleBarHeight() const {
  // Whatever the content view leaves free counts, toolbar included: a 600 high window with 530 of
  // content gives 70.
  return frame().size.height - contentView()->frame().size.height;
}

void QNThickTitleWindow::_layoutButtons() {
  if (hasUnifiedTitleBar()) return;
  auto close = standardWindowButton(platform::WindowButtonKind::Close);
  auto minimize = standardWindowButton(platform::WindowButtonKind::Miniaturize);
  auto zoom = standardWindowButton(platform::WindowButtonKind::Zoom);
  if (!close) return;
  const double offset =
      std::floor(static_cast<float>((titleBarHeight() - close->frame().size.height) / 2));
  const double y = contentView()->frame().size.height + offset;
  // Moves the close button as far from the left edge as it is from the top. For a bar of 70 and a
  // button of 16 the offset is 27, so a button at x 7 moves by 20. On the next call it already
  // stands at 27 and dx is 0, so repeated notifications do not push it further. One dx for the
  // whole row keeps the spacing.
  const double dx = std::max(0.0, offset - close->frame().origin.x);
  for (const auto& button : {close, minimize, zoom}) {
    if (button) button->setFrameOrigin({button->frame().origin.x + dx, y});
  }
  if (auto* bar = close->superview()) bar->setNeedsDisplay(true);
}

void QNThickTitleWindow::setEmbeddedView(std::shared_ptr<platform::View> view) {
  embeddedView_ = std::move(view);
  if (hasUnifiedTitleBar()) {
    if (toolbarItem_ && embeddedView_) {
      toolbarItem_->setMinSize(embeddedView_->frame().size);
      toolbarItem_->setMaxSize(embeddedView_->frame().size);
    }
    auto bar = toolbar();
    if (!bar) return;
    while (!bar->items().empty()) bar->removeItemAtIndex(0);
    // The order comes from the window's own default list, even if another delegate supplies the
    // items. Inserting at the current end keeps that order.
    for (const auto& identifier : toolbarDefaultItemIdentifiers(*bar)) {
      bar->insertItemWithItemIdentifier(identifier, bar->items().size());
    }
    return;
  }
  if (!embeddedView_) return;
  const platform::Rect windowFrame = frame();
  const platform::Size size = embeddedView_->bounds().size;
  const double t = titleBarHeight();
  // Centred in the bar, with y counted from the bottom. In an 800 x 600 window with a bar of 70, a
  // 200 x 30 view lands at (300, 550), 20 from the bar's lower and upper edges.
  embeddedView_->setFrame(
      {{std::floor((windowFrame.size.width - size.width) / 2),
        std::floor(windowFrame.size.height - std::floor((t - size.height) / 2) - size.height)},
       size});
  embeddedView_->setAutoresizingMask(kThickTitleEmbeddedMask);
  // The title area lies outside the content view, so the view goes into the content view's
  // superview.
  if (auto* frameView = contentView()->superview()) frameView->addSubview(embeddedView_);
}

std::vector<std::string> QNThickTitleWindow::toolbarAllowedItemIdentifiers(platform::Toolbar&) {
  return {platform::kToolbarFlexibleSpaceItemIdentifier, kQNThickTitleItemIdentifier};
}

std::vector<std::string> QNThickTitleWindow::toolbarDefaultItemIdentifiers(platform::Toolbar&) {
  return {platform::kToolbarFlexibleSpaceItemIdentifier, kQNThickTitleItemIdentifier,
          platform::kToolbarFlexibleSpaceItemIdentifier};
}

std::vector<std::string> QNThickTitleWindow::toolbarSelectableItemIdentifiers(
    platform::Toolbar& toolbar) {
  return toolbarAllowedItemIdentifiers(toolbar);
}

std::shared_ptr<platform::ToolbarItem> QNThickTitleWindow::toolbarItemForItemIdentifier(
    platform::Toolbar&, const std::string& itemIdentifier, bool) {
  if (!embeddedView_ || itemIdentifier != kQNThickTitleItemIdentifier) return nullptr;
  if (!toolbarItem_) {
    toolbarItem_ = std::make_shared<platform::ToolbarItem>(itemIdentifier);
    toolbarItem_->setView(embeddedView_);
  }
  // Equal minimum and maximum pin the item to the view's present size, refreshed on each request,
  // and leave the spare width to the flexible spaces.
  toolbarItem_->setMinSize(embeddedView_->frame().size);
  toolbarItem_->setMaxSize(embeddedView_->frame().size);
  return toolbarItem_;
}
