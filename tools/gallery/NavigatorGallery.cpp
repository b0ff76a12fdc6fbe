// Renders the Navigator strip and the Gesture Puck into one PNG sheet with a
// caption under each, for a person to look at: the strip at both edges with
// its row in and out, items plain, hovered (with the close button) and
// pressed; the puck with its labels, its selection ring at two sectors and
// distances, and the ring's blink.
//
// Usage: navigator_gallery OUTPUT.png
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "QNKit/theme/QNTheme.h"
#include "app/engine/TarnwellPuckView.h"
#include "app/engine/TarnwellStripItemView.h"
#include "app/engine/TarnwellStripView.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/RunLoop.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/Panel.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/VisualEffectView.h"
#include "tools/gallery/GalleryRunLoop.h"
#include "tools/gallery/GallerySheet.h"

namespace {

using platform::Color;
using platform::GraphicsContext;
using platform::Rect;

// Builds small panels holding a strip or a puck, brings each to a chosen state and hands their
// bitmaps to writeGallerySheet. navigatorCells pairs each caption with a function that makes the
// panel; main wraps that in a render function, so a panel is built only when the sheet reaches its
// cell. Between steps the makers call galleryRunMainFor, which moves the virtual clock on and lets
// animations reach the state to be drawn. The bundle path has to be set before the first panel is
// built.
constexpr double kNavCellWidth = 460, kNavCellHeight = 300, kNavCaptionHeight = 18, kNavColumns = 3;

// A recipe, not a finished window: `make` can be copied and run later, which main relies on.
struct NavigatorCell {
  std::string caption;
  // Returns the view to draw; the window keeps it.
  std::function<std::shared_ptr<platform::Window>()> make;
};

// An application icon stand-in: a coloured rounded square with a letter.
std::shared_ptr<platform::Image> galleryIcon(double hue, const std::string& letter) {
  auto context = GraphicsContext::bitmapContext({128, 128}, 1, false);
  // The fill and the text below name no context, so they need this one to be current.
  GraphicsContext::Scope scope(context);
  Color::calibratedHSB(hue, 0.6, 0.9)->setFill();
  platform::BezierPath::roundedRect({{8, 8}, {112, 112}}, 24, 24)->fill();
  auto attributes = QNTheme::sharedTheme()->textAttributesWithControlFontSize(
      64, true, Color::whiteColor(), nullptr, platform::LineBreakMode::Clipping,
      platform::TextAlignment::Center, nullptr);
  platform::StringDrawing::drawInRect(letter, {{8, 20}, {112, 80}}, attributes);
  context->flush();
  return platform::Image::imageWithBitmap(context->bitmap());
}

// A Navigator panel at a screen edge as the engine makes it, with `items`
// items and the row in or out.
std::shared_ptr<platform::Window> stripWindow(int side, int items, bool out,
                                              std::function<void(TarnwellStripView&)> then) {
  // The panel has room for the shadow above, below and on the inner side only, hence one `s` in
  // the width and two in the height.
  const double s = TarnwellStripView::shadowSize();
  auto panel = platform::Panel::makeWithContentRect({{0, 0}, {64 + s, 128 + 2 * s}},
                                                    platform::kWindowStyleMaskNonactivatingPanel);
  panel->setBackgroundColor(Color::clearColor());
  const auto& content = panel->contentView();
  // Side 1 puts the strip flush with the panel's left edge and its shadow room at the right;
  // another side moves it right by `s`, flush with the right edge.
  auto strip = TarnwellStripView::initWithFrame({{side == 1 ? 0 : s, s}, {64, 128}});
  strip->setSide(side);
  strip->setAutoresizingMask(platform::kViewWidthSizable);
  content->addSubview(strip);
  // The backing is 10 wider than the strip and the excess hangs over the panel's outer edge. For
  // side 1 it runs from -10 to 64, where the strip ends too; otherwise from s to s + 74, which is
  // 10 past the panel's width of 64 + s.
  auto effect =
      std::make_shared<platform::VisualEffectView>(Rect{{side == 1 ? -10 : s, s}, {64 + 10, 128}});
  effect->setMaterial(platform::kVisualEffectMaterialDark);
  effect->setState(platform::VisualEffectState::Active);
  effect->setAutoresizingMask(platform::kViewWidthSizable);
  // Placed relative to the strip, so the strip must already be a subview of the content view.
  content->addSubview(effect, true, strip.get());
  auto list = std::make_shared<TarnwellStripView::Items>();
  const char* letters[] = {"M", "E", "N", "F"};
  for (int i = 0; i < items; ++i) {
    auto item = TarnwellStripItemView::init();
    // Hues step by 0.22 (0.1, 0.32, 0.54 for three items) to tell the icons apart; the letters
    // repeat after four.
    item->setImage(galleryIcon(0.1 + 0.22 * i, letters[i % 4]));
    item->setHasCloseIcon(true);
    list->push_back(item);
  }
  strip->setItems(list);
  panel->orderFront();
  // The row must be out before `then` acts on its items, so this step has a run of its own.
  if (out) {
    strip->setItemsVisible(true);
    galleryRunMainFor(0.5);
  }
  if (then) then(*strip);
  // Runs after `then` as well, so a callback here need not run the loop for its own changes.
  galleryRunMainFor(1);
  return panel;
}

// Four sectors of 90 degrees that together fill the circle. Each range is a start and an extent:
// {135, 90} covers 135 to 225, centred on the left, and {315, 90} passes through 0 to end at 45,
// centred on the right. The ring cells below repeat these ranges, so change both together.
std::shared_ptr<TarnwellPuckView> galleryPuck() {
  auto view = TarnwellPuckView::make({});
  view->setSegments(
      {TarnwellPuckViewSegment::segmentWithIdentifier("left", "Previous Space", {}, {135, 90}),
       TarnwellPuckViewSegment::segmentWithIdentifier("right", "Next Space", {}, {315, 90}),
       TarnwellPuckViewSegment::segmentWithIdentifier("top", "Mission Control", {}, {45, 90}),
       TarnwellPuckViewSegment::segmentWithIdentifier("bottom", "Show Desktop", {}, {225, 90})});
  return view;
}

// Shows a puck in a panel of exactly its size, with its labels if asked, then calls `then`. Unlike
// stripWindow it does not run the loop afterwards, so a callback that starts an animation must run
// it itself.
std::shared_ptr<platform::Window> puckWindow(bool labels,
                                             std::function<void(TarnwellPuckView&)> then) {
  auto view = galleryPuck();
  // The size is asked for after galleryPuck has set the segments, and serves both the panel and
  // the view's frame.
  const platform::Size size = view->calculatePuckSize();
  auto panel = platform::Panel::makeWithContentRect({{0, 0}, size},
                                                    platform::kWindowStyleMaskNonactivatingPanel);
  panel->setBackgroundColor(Color::clearColor());
  view->setFrame({{0, 0}, size});
  panel->contentView()->addSubview(view);
  panel->orderFront();
  view->showPuck(true, true, nullptr);
  // Lets the puck appear before labels or a ring are added.
  galleryRunMainFor(0.3);
  if (labels) {
    view->showTips(true, nullptr);
    galleryRunMainFor(0.3);
  }
  if (then) then(*view);
  return panel;
}

std::vector<NavigatorCell> navigatorCells() {
  return {
      {"strip, left edge", [] { return stripWindow(1, 3, false, nullptr); }},
      {"strip, right edge", [] { return stripWindow(2, 3, false, nullptr); }},
      {"row out at the left: plain, hovered with close button, pressed",
       [] {
         // Uses items 1 and 2, so the strip must have at least three. The mouse down has no
         // matching mouse up, which leaves the last item pressed while stripWindow runs on.
         return stripWindow(1, 3, true, [](TarnwellStripView& strip) {
           auto& items = *strip.items();
           items[2]->setIsHovered(true);
           items[2]->mouseDown(*platform::UIEvent::mouseEventWithType(
               platform::kUIEventTypeLeftMouseDown, {}, 0, 0, 0, 1, 1));
           // The pointer rests on the middle item last: its close button.
           items[1]->setIsHovered(true);
         });
       }},
      {"row out at the right", [] { return stripWindow(2, 2, true, nullptr); }},
      {"puck with labels", [] { return puckWindow(true, nullptr); }},
      {"puck without labels, ring right at 0.6",
       [] {
         return puckWindow(false, [](TarnwellPuckView& puck) {
           puck.drawSelectionRingForRange({315, 90}, 0.6, false, nullptr);
           galleryRunMainFor(0.3);
         });
       }},
      {"puck, ring top at the edge",
       [] {
         return puckWindow(true, [](TarnwellPuckView& puck) {
           puck.drawSelectionRingForRange({45, 90}, 1, false, nullptr);
           galleryRunMainFor(0.3);
         });
       }},
      {"puck, selection blinking (chosen)",
       [] {
         // Draws the ring at rest first, then asks for the same range again with the blink flag.
         // The second run is only 0.1 s, against 0.3 s elsewhere, so the picture is taken soon
         // after the blink starts.
         return puckWindow(true, [](TarnwellPuckView& puck) {
           puck.drawSelectionRingForRange({135, 90}, 1, false, nullptr);
           galleryRunMainFor(0.3);
           puck.drawSelectionRingForRange({135, 90}, 1, true, nullptr);
           galleryRunMainFor(0.1);
         });
       }},
  };
}

}  // namespace

// Exits with 0 when the sheet is written, 1 when it cannot be and 2 on wrong usage.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  platform::initialize();
  // The close button's image is the application's.
  platform::Bundle::setMainBundlePath(std::filesystem::path(TARNWELL_APP_BUNDLE));
  std::vector<GallerySheetPicture> pictures;
  for (auto& cell : navigatorCells()) {
    // `make` is copied into the closure because the cells belong to a temporary that is gone after
    // the loop. The window it returns lives until the end of the full expression, long enough to
    // be rendered, and this reference to it is then dropped.
    pictures.push_back(
        {cell.caption, [make = cell.make] { return make()->contentView()->renderToBitmap(1); }});
  }
  // Eight cells in three columns make three rows, a sheet of 1380 by 954.
  return writeGallerySheet(
             pictures,
             {kNavCellWidth, kNavCellHeight, kNavCaptionHeight, static_cast<int>(kNavColumns)},
             argv[1], "navigator_gallery")
             ? 0
             : 1;
}
