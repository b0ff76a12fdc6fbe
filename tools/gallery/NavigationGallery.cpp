// The navigation bar and the tab view in their states for the gallery
// sheet: each is a view in one key window, drawn where its cell's area puts
// it.
#include <memory>
#include <string>
#include <vector>

#include "GalleryCell.h"
#include "QNKit/navigation/QNNavigationBar.h"
#include "QNKit/navigation/QNTabView.h"
#include "platform/ui/Window.h"

namespace {

using platform::Rect;
using platform::View;

constexpr double kBarWidth = 220;

const std::shared_ptr<platform::Window>& navigationGalleryWindow() {
  static const std::shared_ptr<platform::Window> window = [] {
    auto w = platform::Window::make(Rect{{0, 0}, {kBarWidth, 300}});
    w->makeKeyAndOrderFront();
    return w;
  }();
  return window;
}

std::shared_ptr<QNNavigationItem> item(const std::string& title) {
  auto made = std::make_shared<QNNavigationItem>();
  made->setTitle(title);
  return made;
}

std::vector<std::shared_ptr<QNTabViewItem>> tabItems() {
  return {QNTabViewItem::itemWithTitle("General", "general", std::shared_ptr<View>()),
          QNTabViewItem::itemWithTitle("Spaces", "spaces", std::shared_ptr<View>()),
          QNTabViewItem::itemWithTitle("About", "about", std::shared_ptr<View>())};
}

// A bar alone in its own container, laid out at the bar's width.
std::shared_ptr<View> barCell(std::int64_t style, bool withBack, bool withTabs) {
  auto holder = std::make_shared<View>(Rect{{0, 0}, {kBarWidth, 80}});
  navigationGalleryWindow()->contentView()->addSubview(holder);
  auto bar = QNNavigationBar::init();
  holder->addSubview(bar);
  platform::LayoutConstraint::activateConstraints(
      {bar->topAnchor().constraintEqualToAnchor(holder->topAnchor()),
       bar->leftAnchor().constraintEqualToAnchor(holder->leftAnchor()),
       bar->rightAnchor().constraintEqualToAnchor(holder->rightAnchor())});
  bar->setStyle(style);
  // Short titles: in a bar this narrow a longer one squeezes the back
  // button, which then cuts its title off.
  bar->pushNavigationItem(item("Home"), false);
  if (withBack || withTabs) {
    auto top = item(withTabs ? "Options" : "Spaces");
    if (withTabs) {
      auto tabs = std::make_shared<QNTabView>(Rect{{0, 0}, {kBarWidth, 32}});
      tabs->setDrawsBackground(false);
      tabs->setItems(tabItems());
      tabs->setSelectedIndex(1);
      top->setAdjacentView(tabs);
    }
    bar->pushNavigationItem(top, false);
  }
  holder->layoutSubtreeIfNeeded();
  return holder;
}

std::shared_ptr<View> tabCell(std::uint64_t style, std::int64_t selected) {
  auto tabs = std::make_shared<QNTabView>(Rect{{0, 0}, {kBarWidth, 60}});
  navigationGalleryWindow()->contentView()->addSubview(tabs);
  tabs->setStyle(style);
  tabs->setItems(tabItems());
  tabs->setSelectedIndex(selected);
  return tabs;
}

}  // namespace

std::vector<GalleryCell> navigationGalleryCells() {
  std::vector<GalleryCell> cells;
  cells.push_back(galleryCellDrawingView("navigation bar, root", barCell(0, false, false)));
  cells.push_back(galleryCellDrawingView("navigation bar, back", barCell(0, true, false)));
  cells.push_back(galleryCellDrawingView("navigation bar, tabs", barCell(0, false, true)));
  cells.push_back(galleryCellDrawingView("navigation bar vibrant", barCell(1, true, false)));
  cells.push_back(galleryCellDrawingView("navigation bar tinted", barCell(2, true, false)));
  cells.push_back(galleryCellDrawingView("tab view, underline", tabCell(0, 0)));
  cells.push_back(galleryCellDrawingView("tab view, highlight", tabCell(1, 2)));
  return cells;
}
