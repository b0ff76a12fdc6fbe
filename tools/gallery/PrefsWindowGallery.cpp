// The preferences window framework (QNPrefs) in its four presentations:
// toolbar items with icon and label, the selector view in the toolbar, the
// dark sidebar with a lower list under a divider, and the segmented
// control; each window shows its second pane after an animated switch.
//
// Usage: prefs_window_gallery OUTPUT.png
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "GalleryRunLoop.h"
#include "GallerySheet.h"
#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/controls/QNBlockView.h"
#include "QNKit/prefs/QNPrefs.h"
#include "QNKit/prefs/QNPrefsPane.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Font.h"
#include "platform/runtime/Platform.h"
#include "platform/ui/Window.h"

namespace {

using platform::Rect;

// A black glyph for a pane: 0 a gear-like ring, 1 a globe-like disc, 2 a
// square, 3 a triangle.
std::shared_ptr<platform::Image> glyph(int shape) {
  // `shape` is captured by value, so the block does not depend on this call's parameter when it
  // draws.
  auto image = QNImageTools::imageWithSize({32, 32}, 2, [shape](const Rect& r) {
    platform::Color::blackColor()->setFill();
    const Rect inner = platform::insetRect(r, 5, 5);
    switch (shape) {
      case 0: {
        auto ring = platform::BezierPath::oval(inner);
        // A second oval, 6 further in, becomes the hole under the even-odd rule set next. In a
        // 32-wide rect the ring is 22 across and its hole 10; without that rule the two ovals
        // would fill as one disc.
        ring->appendPath(*platform::BezierPath::oval(platform::insetRect(inner, 6, 6)));
        ring->setWindingRule(platform::WindingRule::EvenOdd);
        ring->fill();
        break;
      }
      case 1:
        platform::BezierPath::oval(inner)->fill();
        break;
      case 2:
        platform::BezierPath::fillRect(platform::insetRect(inner, 2, 2));
        break;
      // Takes any number other than 0, 1 and 2, so a fifth pane would get a triangle too.
      default: {
        auto path = platform::BezierPath::make();
        path->moveTo({platform::minX(inner), platform::minY(inner)});
        path->lineTo({platform::maxX(inner), platform::minY(inner)});
        path->lineTo({platform::midX(inner), platform::maxY(inner)});
        path->closePath();
        path->fill();
        break;
      }
    }
  });
  // As a template the glyph gives a shape rather than a colour, so one black drawing can serve
  // light and dark presentations.
  image->setTemplate(true);
  return image;
}

// A page: a light panel with the pane's name and a few rows of settings.
std::shared_ptr<platform::View> page(const std::string& title, double height) {
  // The height differs from pane to pane while the width stays 420, so a switch also shows how the
  // window fits its new pane. The title is copied into the block, which draws after this function
  // has returned.
  auto view = std::make_shared<QNBlockView>(Rect{{0, 0}, {420, height}});
  view->setDrawRectBlock([title](QNBlockView& v, const Rect&) {
    const Rect b = v.bounds();
    platform::Color::calibratedWhite(0.93)->setFill();
    platform::BezierPath::fillRect(b);
    const auto attributes = platform::Value::dictionary(
        {{platform::kFontAttributeName, platform::Value(platform::Font::boldSystemFontOfSize(15))},
         {platform::kForegroundColorAttributeName,
          platform::Value(platform::Color::controlTextColor())}});
    platform::StringDrawing::drawInRect(title, {{24, platform::maxY(b) - 40}, {300, 22}},
                                        attributes);
    for (int row = 0; row < 3; ++row) {
      // Rows go down from the top edge in steps of 34. On a page 200 high they sit at y = 120, 86
      // and 52, with bars 180, 150 and 120 long.
      const double y = platform::maxY(b) - 80 - row * 34;
      platform::Color::calibratedWhite(0.75)->setFill();
      platform::BezierPath::roundedRect({{24, y}, {16, 16}}, 3, 3)->fill();
      // The bar is 8 high and starts 4 above the box's bottom, which centres it on the 16-high
      // box. Writing 180.0 keeps the width a double, as braces do not allow narrowing from a
      // computed int.
      platform::BezierPath::roundedRect({{50, y + 4}, {180.0 - row * 30, 8}}, 4, 4)->fill();
    }
  });
  return view;
}

// Makes new panes and views on each call. main needs a set for each window, since a view can sit
// in only one superview at a time.
std::vector<std::shared_ptr<QNPrefsPane>> makePanes() {
  struct Spec {
    const char* identifier;
    const char* name;
    double height;
    std::uint64_t sideBarPosition;
  };
  // The last number is the sidebar position: only "Advanced" has 1, which puts it in the lower
  // list under the divider. The order matters as well, as main picks "Network" by its index, 1.
  const Spec specs[] = {{"general", "General", 200, 0},
                        {"network", "Network", 240, 0},
                        {"appearance", "Appearance", 220, 0},
                        {"advanced", "Advanced", 200, 1}};
  std::vector<std::shared_ptr<QNPrefsPane>> panes;
  int shape = 0;
  for (const Spec& spec : specs) {
    // No nib is named; the pane gets its view from setView below.
    auto pane = QNPrefsPane::paneWithNibName(std::nullopt, nullptr, std::nullopt, nullptr,
                                             std::nullopt, nullptr, spec.identifier, spec.name);
    pane->setImage(glyph(shape++));
    pane->setView(page(spec.name, spec.height));
    // What a nib page laid out by its autoresizing mask gives: its own size.
    pane->setMinimumSize({420, spec.height});
    // Equal minimum and maximum fix the size, so going from "General" to "Network" takes the page
    // from 200 to 240 high.
    pane->setMaximumSize({420, spec.height});
    pane->setSideBarPosition(spec.sideBarPosition);
    panes.push_back(pane);
  }
  return panes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  platform::initialize();
  struct Mode {
    QNPrefsPresentationMode mode;
    const char* caption;
  };
  const Mode modes[] = {
      {QNPrefsPresentationModeToolbarItems, "0: toolbar items, \"Network\" chosen"},
      {QNPrefsPresentationModeSelectorView, "1: selector view, \"Network\" chosen"},
      {QNPrefsPresentationModeSideBar, "2: dark sidebar, lower list under a divider"},
      {QNPrefsPresentationModeSegmentedControl, "3: segmented control, \"Network\" chosen"},
  };
  // Holds the four controllers until main returns, so their windows outlast the loop that makes
  // them.
  std::vector<std::shared_ptr<QNPrefs>> controllers;
  std::vector<GallerySheetPicture> pictures;
  for (const Mode& mode : modes) {
    auto prefs = QNPrefs::init();
    prefs->setPresentationMode(mode.mode);
    const auto panes = makePanes();
    prefs->setPanes(panes);
    prefs->showWindow();
    // Lets the window settle on its first pane, so that the switch below starts from a finished
    // state; the second run then carries the animated switch through.
    galleryRunMainFor(1);
    prefs->switchToPane(panes[1], true, nullptr);
    galleryRunMainFor(1);
    controllers.push_back(prefs);
    pictures.push_back({mode.caption, [prefs] {
                          // The picture is taken only when the sheet is drawn, after the later
                          // windows have been opened and run, so layout is brought up to date
                          // first.
                          prefs->window()->layoutIfNeeded();
                          // Renders the frame view, not the content view, so that the toolbar is
                          // in the picture.
                          return prefs->window()->frameView()->renderToBitmap(1);
                        }});
  }
  // Four pictures in two columns make two rows of 400 + 22, a sheet of 1120 by 844.
  return writeGallerySheet(pictures, {560, 400, 22, 2}, argv[1], "prefs_window_gallery") ? 0 : 1;
}
