// Shared pieces of the sidebar tests: images, items, a sidebar in a key
// window whose changes run to their end on the virtual clock, and a
// delegate that records what it is told.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/sidebar/QNSideBarItem.h"
#include "QNKit/sidebar/QNSideBarView.h"
#include "platform/graphics/BezierPath.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Window.h"

namespace qn_sidebar_test {

inline std::shared_ptr<platform::Image> squareImage(
    double side = 16, std::shared_ptr<platform::Color> color = nullptr) {
  return QNImageTools::imageWithSize({side, side}, 1, [color](const platform::Rect& r) {
    (color ? color : platform::Color::blackColor())->setFill();
    platform::BezierPath::fillRect(r);
  });
}

// An item of a fixed size (automatic when `side` is 0).
inline QNSideBarItem::ItemPtr item(std::string title, double side = 32,
                                   QNSideBarItemType type = QNSideBarItemTypeNormal,
                                   QNSideBarItemStyle style = QNSideBarItemStyleTemplate) {
  return QNSideBarItem::itemWithImage(squareImage(), std::move(title), type, style,
                                      platform::Size{side, side});
}

inline QNSideBarItem::ItemPtr group(std::string title, QNSideBarItems children, double side = 32,
                                    QNSideBarItemType type = QNSideBarItemTypeNormal) {
  auto g = item(std::move(title), side, type);
  g->setChildren(std::move(children));
  return g;
}

class RecordingDelegate : public QNSideBarViewDelegate {
 public:
  struct Click {
    QNSideBarItem::ItemPtr item;
    platform::Rect frame;
    platform::Point position;
  };
  void sideBarItemSelected(QNSideBarView&, const QNSideBarItem::ItemPtr& item) override {
    selected.push_back(item);
  }
  void sideBarClickOnItem(QNSideBarView&, const QNSideBarItem::ItemPtr& item,
                          const platform::Rect& frame, platform::Point position) override {
    clicks.push_back({item, frame, position});
  }
  std::vector<QNSideBarItem::ItemPtr> selected;
  std::vector<Click> clicks;
};

// Lets every queued change run through its three phases (and the layout
// passes they cause).
inline void settle() { platform::testing::runMainFor(2.0); }

// A vertical sidebar 100 points wide in a key window.
struct SideBarWindow {
  explicit SideBarWindow(double width = 100, double height = 400) {
    window = platform::Window::make(platform::makeRect(100, 100, width + 40, height + 40));
    window->makeKeyAndOrderFront();
    view = QNSideBarView::initWithFrame(platform::makeRect(20, 20, width, height));
    window->contentView()->addSubview(view);
  }
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<QNSideBarView> view;
};

// The item's content layer frame in the view's coordinates.
inline platform::Rect shownRect(const QNSideBarItem& item) {
  const platform::Rect background = item.backgroundLayer()->frame();
  const platform::Rect content = item.layer()->frame();
  return platform::makeRect(background.origin.x + content.origin.x,
                            background.origin.y + content.origin.y, content.size.width,
                            content.size.height);
}

}  // namespace qn_sidebar_test
