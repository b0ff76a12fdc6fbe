// The icon sidebar in its looks on one gallery sheet: the default theme
// with an open group, a selection and badges; the dark labelled theme with
// the rounded highlight; a horizontal bar with the flat highlight and a
// toggle; profile items with the selection ring; the light theme with a
// pressed item. Each sidebar lives in one key window and has run its
// changes to the end.
//
// Usage: sidebar_gallery OUTPUT.png
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GalleryRunLoop.h"
#include "GallerySheet.h"
#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/sidebar/QNSideBarView.h"
#include "platform/graphics/BezierPath.h"
#include "platform/runtime/Platform.h"
#include "platform/ui/Window.h"

namespace {

using platform::Rect;
using Items = QNSideBarItems;

// The lambda runs on the first call alone, and each later call returns the same window. sideBar
// adds its views here and nothing in the gallery takes them out again, so the sidebars pile up as
// siblings at the same origin. That does not mix the pictures, because picture renders the sidebar
// view itself and not the window.
const std::shared_ptr<platform::Window>& sideBarGalleryWindow() {
  static const std::shared_ptr<platform::Window> window = [] {
    auto w = platform::Window::make(Rect{{0, 0}, {400, 400}});
    w->makeKeyAndOrderFront();
    return w;
  }();
  return window;
}

// A black glyph: 0 a disc, 1 a square, 2 a triangle, 3 a ring.
std::shared_ptr<platform::Image> glyph(int shape) {
  // The block captures shape by value, so it does not depend on this call's argument still being
  // there. For a 32 by 32 rectangle the inset of 4 leaves a 24 by 24 area to draw in.
  return QNImageTools::imageWithSize({32, 32}, 2, [shape](const Rect& r) {
    platform::Color::blackColor()->setFill();
    const Rect inner = platform::insetRect(r, 4, 4);
    switch (shape) {
      case 0:
        platform::BezierPath::oval(inner)->fill();
        break;
      case 1:
        platform::BezierPath::fillRect(inner);
        break;
      case 2: {
        auto path = platform::BezierPath::make();
        path->moveTo({platform::minX(inner), platform::minY(inner)});
        path->lineTo({platform::maxX(inner), platform::minY(inner)});
        path->lineTo({platform::midX(inner), platform::maxY(inner)});
        path->closePath();
        path->fill();
        break;
      }
      // Any number other than 0, 1 and 2 ends here, not just 3. The outer disc is 24 wide and the
      // inner one, inset by 6, is 12 wide, which leaves a band 6 thick.
      default: {
        auto ring = platform::BezierPath::oval(inner);
        ring->appendPath(*platform::BezierPath::oval(platform::insetRect(inner, 6, 6)));
        // Both ovals sit in one path. Under the even-odd rule a point within the inner oval is
        // enclosed twice and stays empty; the rule must be set before the fill or the hole could
        // be filled too.
        ring->setWindingRule(platform::WindingRule::EvenOdd);
        ring->fill();
        break;
      }
    }
  });
}

// A photo stand-in for profile items: a warm square with a light disc.
std::shared_ptr<platform::Image> portrait(double hue) {
  // The square has to be filled first, since it would cover the disc. The disc's place is fixed
  // and not taken from r: it spans 12 to 28 across, which centres it in a width of 40.
  return QNImageTools::imageWithSize({40, 40}, 2, [hue](const Rect& r) {
    platform::Color::calibratedHSB(hue, 0.6, 0.8)->setFill();
    platform::BezierPath::fillRect(r);
    platform::Color::calibratedWhite(0.95)->setFill();
    platform::BezierPath::oval(platform::makeRect(12, 18, 16, 16))->fill();
  });
}

// The side is used for both width and height of the item's image size, so the default passes a
// size of zero by zero. The labelled sidebar passes 28, or 24 for its nested item.
QNSideBarItem::ItemPtr iconItem(int shape, const std::string& title, double side = 0,
                                QNSideBarItemType type = QNSideBarItemTypeNormal) {
  return QNSideBarItem::itemWithImage(glyph(shape), title, type, QNSideBarItemStyleTemplate,
                                      {side, side});
}

// A sidebar in the gallery window, its changes run to the end.
std::shared_ptr<QNSideBarView> sideBar(Rect frame, QNSideBarOrientation orientation,
                                       const std::function<void(QNSideBarView&)>& configure) {
  // The order matters: the view is in the key window before configure runs, configure has finished
  // before the reload, and the loop runs last so that whatever the reload started can end before a
  // picture is taken.
  auto view = QNSideBarView::initWithFrame(frame);
  view->setOrientation(orientation);
  sideBarGalleryWindow()->contentView()->addSubview(view);
  configure(*view);
  view->reloadData();
  galleryRunMainFor(2);
  return view;
}

std::shared_ptr<QNSideBarView> defaultSideBar() {
  return sideBar(Rect{{0, 0}, {70, 300}}, QNSideBarOrientationVertical, [](QNSideBarView& view) {
    auto child = iconItem(0, "Child"), second = iconItem(1, "Second");
    auto groupItem = iconItem(2, "Group");
    // The group gets its children and its open state before it goes into the root items, so the
    // first reload already shows it open.
    groupItem->setChildren(Items{child, second});
    groupItem->setExpanded(true);
    auto mail = iconItem(3, "Mail");
    mail->setBadges(
        QNSideBarBadges{QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount, 12)});
    auto news = iconItem(1, "News");
    news->setBadges(
        QNSideBarBadges{QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeNewPoint, 0)});
    view.setRootItems(
        Items{iconItem(0, "Home"), groupItem, QNSideBarItem::dividerItem(), mail, news});
    // The selected item is a child of Group, so its row can be seen only while that group is
    // expanded.
    view.setSelectedItem(second);
  });
}

std::shared_ptr<QNSideBarView> labelledSideBar() {
  return sideBar(Rect{{0, 0}, {170, 300}}, QNSideBarOrientationVertical, [](QNSideBarView& view) {
    view.setColorTheme(QNSideBarView::darkLabeledSideBarTheme());
    view.setShowLabels(true);
    view.setHighlightStyle(1);
    auto general = iconItem(0, "General", 28, QNSideBarItemTypeSelectableGroup);
    auto spaces = iconItem(1, "Spaces", 28);
    auto sub = iconItem(2, "Shortcuts", 24);
    // Shortcuts is reached through Spaces alone and is not a root item. It is selected below, so
    // Spaces has to stay expanded for the highlight to show.
    spaces->setChildren(Items{sub});
    spaces->setExpanded(true);
    view.setRootItems(Items{general, spaces, iconItem(3, "About", 28)});
    view.setSelectedItem(sub);
  });
}

std::shared_ptr<QNSideBarView> horizontalSideBar() {
  return sideBar(Rect{{0, 0}, {260, 50}}, QNSideBarOrientationHorizontal, [](QNSideBarView& view) {
    view.setHighlightStyle(3);
    auto second = iconItem(1, "Square");
    // This overload takes two images, here the ring and the disc, and a size for each, both left
    // empty.
    auto toggle = QNSideBarItem::itemWithImage(glyph(3), glyph(0), "Toggle",
                                               QNSideBarItemTypeToggle, 0, {}, {});
    toggle->setToggleState(true);
    view.setRootItems(Items{iconItem(0, "Disc"), second, iconItem(2, "Triangle"),
                            QNSideBarItem::dividerItem(), toggle});
    view.setSelectedItem(second);
  });
}

std::shared_ptr<QNSideBarView> profileSideBar() {
  return sideBar(Rect{{0, 0}, {70, 200}}, QNSideBarOrientationVertical, [](QNSideBarView& view) {
    // The three items share title and style and differ in the portrait's hue alone. The list is
    // still needed after setRootItems, because the selection is picked from it: people[1] is the
    // portrait with hue 0.35.
    Items people;
    for (double hue : {0.05, 0.35, 0.6}) {
      people.push_back(QNSideBarItem::itemWithImage(portrait(hue), "Person", 0,
                                                    QNSideBarItemStyleProfile, {40, 40}));
    }
    view.setRootItems(people);
    view.setSelectedItem(people[1]);
  });
}

std::shared_ptr<QNSideBarView> pressedSideBar() {
  auto view =
      sideBar(Rect{{0, 0}, {70, 200}}, QNSideBarOrientationVertical, [](QNSideBarView& view) {
        view.setColorTheme(QNSideBarView::lightTheme());
        view.setHighlightStyle(2);
        auto inner = iconItem(3, "Inner");
        auto outer = iconItem(2, "Outer");
        outer->setChildren(Items{inner});
        outer->setExpanded(true);
        view.setRootItems(Items{iconItem(0, "One"), outer});
        view.setSelectedItem(inner);
      });
  // The first item under the pressed mouse button.
  view->setHighlightedItem(view->rootItems()->front());
  // The highlight was set after sideBar had already run its own changes to the end, so it needs a
  // run of its own before the view is drawn. It sits on One while the selection is on Inner, which
  // shows the two marks apart.
  galleryRunMainFor(1);
  return view;
}

// The closure holds the view by shared pointer, so the sidebar stays alive for as long as the
// picture does. The bitmap is made when the closure is called, not here.
GallerySheetPicture picture(std::string caption, std::shared_ptr<QNSideBarView> view) {
  return {std::move(caption), [view] { return view->renderToBitmap(1); }};
}

}  // namespace

int main(int argc, char** argv) {
  // The exit status is 2 for a wrong call, 1 when the sheet cannot be written and 0 on success.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  platform::initialize();
  // A braced list is evaluated from left to right, so the sidebars are built one after another in
  // this order, each settled before the next is added to the shared window.
  const std::vector<GallerySheetPicture> pictures = {
      picture("default, open group, badges", defaultSideBar()),
      picture("dark labelled, rounded highlight", labelledSideBar()),
      picture("horizontal, flat highlight", horizontalSideBar()),
      picture("profiles, ring", profileSideBar()),
      picture("light, group highlight, pressed", pressedSideBar()),
  };
  if (!writeGallerySheet(pictures, {220, 340, 18, 3}, argv[1], "sidebar_gallery")) return 1;
  // The path goes to standard output only after the sheet was written, so a caller can take the
  // line as a sign of success.
  std::printf("%s\n", argv[1]);
  return 0;
}
