// Renders every theme element into one PNG sheet with a caption under each,
// for a person to look at: buttons in their states, borders, inner shadows,
// source-list rows, the spotlight, separators, the linen background with its
// curved shadows, switches in the flat and classic looks, pop-up arrows and
// round textured buttons, gradients, shadows and text in each control font;
// block layers drawn from their value with shadows from a drawing shadow;
// the transition view half-way through its kinds of transition; the controls
// in their states.
//
// Usage: theme_gallery OUTPUT.png
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "GalleryCell.h"
#include "QNKit/NSCategories/QNArrowPaths.h"
#include "QNKit/NSCategories/QNBezierPathTools.h"
#include "QNKit/NSCategories/QNLayerTools.h"
#include "QNKit/NSCategories/QNShadowTools.h"
#include "QNKit/controls/QNBlockLayer.h"
#include "QNKit/controls/QNStatusItemWindow.h"
#include "QNKit/controls/QNTransitionView.h"
#include "QNKit/theme/QNTheme.h"
#include "QNKit/theme/QuartzGradient.h"
#include "QNKit/theme/QuartzTools.h"
#include "platform/core/ResetRegistry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/host/HostConfiguration.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tools/gallery/GalleryRunLoop.h"

namespace {

using platform::BezierPath;
using platform::Color;
using platform::GraphicsContext;
using platform::Rect;

// The cell height does not include the caption, so one row of the sheet takes 96 + 18 = 114
// points, and five columns make it 1150 wide. kColumns is a double like the rest and is cast to
// int wherever cells are counted.
constexpr double kCellWidth = 230, kCellHeight = 96, kCaptionHeight = 18, kColumns = 5;

Rect galleryRect(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }

// A content view for the transition view: a colour with a title.
class GalleryPanelView : public platform::View {
 public:
  // The frame matches the size of the transition view and its window. In the status window,
  // constraints give the panel another size.
  GalleryPanelView(std::shared_ptr<Color> color, std::string title)
      : View(galleryRect(0, 0, 180, 64)), color_(std::move(color)), title_(std::move(title)) {}
  // The whole bounds are painted whatever part is asked for. The title's rectangle is placed for
  // the 64-point height, with 22 points below it and 22 above its 20.
  void drawRect(const Rect& dirtyRect) override {
    auto context = GraphicsContext::currentContext();
    context->setFillColor(*color_);
    context->fillRect(bounds());
    auto attrs = QNTheme::sharedTheme()->textAttributesWithControlSize(
        platform::ControlSize::Regular, true, Color::whiteColor(), nullptr);
    platform::StringDrawing::drawInRect(title_, galleryRect(10, 22, 160, 20), attrs);
  }

 private:
  std::shared_ptr<Color> color_;
  std::string title_;
};

// A transition view in a window, from a blue panel to an orange one, stopped
// `fraction` of the way through a transition of `kind`.
void drawTransitionHalfWay(GraphicsContext& c, const Rect& a, unsigned kind, double fraction) {
  // The window and the view are local, so each picture starts from a fresh transition and leaves
  // nothing behind for the next cell.
  auto window = platform::Window::make(galleryRect(0, 0, 180, 64));
  auto transition = QNTransitionView::transitionViewWithFrame(galleryRect(0, 0, 180, 64));
  window->setContentView(transition);
  // The first panel goes in without a transition, and the run after it lets the view settle. The
  // second push then starts from a finished state with the blue panel in place.
  transition->pushView(std::make_shared<GalleryPanelView>(Color::rgb(0.2, 0.4, 0.8), "Current"),
                       QNTransitionView::kImmediate, nullptr, nullptr);
  galleryRunMainFor(1);
  transition->pushView(std::make_shared<GalleryPanelView>(Color::rgb(0.9, 0.5, 0.1), "Incoming"),
                       kind, nullptr, nullptr);
  // The loop is run for part of the view's own duration, so the stop stays at the same fraction if
  // that duration changes: with 0.5 it runs for half of it.
  galleryRunMainFor(transition->animationDuration() * fraction);
  window->layoutIfNeeded();
  c.saveGraphicsState();
  // Moves the drawing so that the view's origin falls into the cell. The 25 centres it, as 230 -
  // 180 leaves 50; the restore below takes the move back.
  c.translateCTM(a.origin.x + 25, a.origin.y + 18);
  transition->displayInContext(c);
  c.restoreGraphicsState();
  // Runs on after the picture is drawn, to give the rest of the transition time to end before the
  // window and the view go out of scope.
  galleryRunMainFor(1);
}

// A status window hanging from a 20-point view whose centre is `anchorX`
// points into the last 200 points of the screen's top strip; near the edge
// the window stops 10 points short while the arrow keeps pointing at it.
void drawStatusWindow(GraphicsContext& c, const Rect& a, double anchorX) {
  // The strip covers the top 22 points of a screen 1440 by 900, as 878 + 22 = 900. The number 1240
  // used below is where that screen's last 200 points begin.
  auto strip = platform::Window::make(galleryRect(0, 878, 1440, 22));
  // The anchor is 20 wide, so taking off 10 puts its centre at 1240 + anchorX. For 100 that is
  // 1340; for 175 it is 1415, where a panel 160 wide centred under it would reach 1495, past the
  // screen's edge at 1440.
  auto anchor = std::make_shared<platform::View>(galleryRect(1240 + anchorX - 10, 0, 20, 22));
  strip->contentView()->addSubview(anchor);
  auto window = QNStatusItemWindow::statusItemWindow();
  // The arrow in the content's colour, so that the two read as one callout.
  window->setArrowColor(Color::rgb(0.2, 0.4, 0.8));
  auto panel = std::make_shared<GalleryPanelView>(Color::rgb(0.2, 0.4, 0.8), "Content");
  // The two sets of constraints ask for a content of 160 by 50, whatever frame the panel was
  // created with, and the window takes its size from its content.
  panel->addConstraints(
      platform::LayoutConstraint::constraintsWithVisualFormat("H:[p(160)]", {}, {{"p", panel}}));
  panel->addConstraints(
      platform::LayoutConstraint::constraintsWithVisualFormat("V:[p(50)]", {}, {{"p", panel}}));
  window->setItemWindowContentViewController(std::make_shared<platform::ViewController>(panel));
  // The content is set before this call, so the window knows its size when it is placed under the
  // anchor.
  window->setPositionRelativeToView(anchor);
  window->setFrame(window->frame(), false);
  window->layoutIfNeeded();
  // The screen's last 200 points: the strip as a dark bar, the anchor as a
  // light square on it.
  c.saveGraphicsState();
  c.setFillColor(*Color::rgb(0.2, 0.2, 0.25));
  c.fillRect(galleryRect(a.origin.x + 15, a.origin.y + 74, 200, 14));
  c.setFillColor(*Color::rgb(0.9, 0.9, 0.9));
  // The square is 12 wide and centred at anchorX, counted from the left end of the bar. The
  // window's picture uses the same scale, so arrow and square can be compared.
  c.fillRect(galleryRect(a.origin.x + 15 + anchorX - 6, a.origin.y + 76, 12, 10));
  // Screen x 1240 is mapped to the left end of the bar: a window at x 1260 is drawn 20 points in
  // from it. Taking the height off 72 puts the window's top edge 2 points below the bar, whose
  // lower edge is at 74.
  c.translateCTM(a.origin.x + 15 + window->frame().origin.x - 1240,
                 a.origin.y + 72 - window->frame().size.height);
  window->contentView()->displayInContext(c);
  c.restoreGraphicsState();
}

// Returns cells whose draw functions run later, in drawCells. With classicOnly set it stops after
// three switches, so that main can draw those by themselves under another system version.
std::vector<GalleryCell> galleryCells(bool classicOnly) {
  QNTheme& theme = *QNTheme::sharedTheme();
  std::vector<GalleryCell> cells;
  // The switch places its knob from the origin: callers draw it at the origin.
  auto drawSwitch = [&theme](GraphicsContext& c, const Rect& a, double k, QNThemeUIState state) {
    c.saveGraphicsState();
    c.translateCTM(a.origin.x + 75, a.origin.y + 30);
    // The knob's position k also decides whether the switch counts as on: above 0.5 it does, while
    // exactly 0.5 is still off.
    theme.drawSwitchInRect(galleryRect(0, 0, 80, 28), k, k > 0.5, "ON", "OFF", state, nullptr);
    c.restoreGraphicsState();
  };
  if (classicOnly) {
    // The caption keeps three characters of the number: std::to_string turns 0.5 into 0.500000,
    // which is cut to 0.5.
    for (double k : {0.0, 0.5, 1.0}) {
      cells.push_back({"switch classic (10.9) k=" + std::to_string(k).substr(0, 3),
                       [drawSwitch, k](GraphicsContext& c, const Rect& a) {
                         drawSwitch(c, a, k, QNThemeUIStateNormal);
                       }});
    }
    return cells;
  }
  // A small record for the table of cases below. The name points to a string literal, so a copy of
  // the record held by a closure stays valid.
  struct ButtonCase {
    const char* name;
    QNThemeUIState state;
    bool titleBar;
  };
  for (ButtonCase b : {ButtonCase{"button normal", QNThemeUIStateNormal, false},
                       ButtonCase{"button pressed", QNThemeUIStatePressed, false},
                       ButtonCase{"button pressed inactive",
                                  QNThemeUIStatePressed | QNThemeUIStateInactive, false},
                       ButtonCase{"button selected", QNThemeUIStateSelected, false},
                       ButtonCase{"title-bar pressed", QNThemeUIStatePressed, true},
                       ButtonCase{"title-bar inactive", QNThemeUIStateInactive, true},
                       ButtonCase{"title-bar pressed inactive",
                                  QNThemeUIStatePressed | QNThemeUIStateInactive, true}}) {
    // The case is captured by value, because the loop variable is gone by the time the cell is
    // drawn.
    cells.push_back({b.name, [&theme, b](GraphicsContext& c, const Rect& a) {
                       auto path = BezierPath::roundedRect(
                           galleryRect(a.origin.x + 40, a.origin.y + 28, 140, 32), 5, 5);
                       // The state is saved around the theme's drawing so that a clip or colour it
                       // may set does not reach the label drawn next.
                       c.saveGraphicsState();
                       theme.drawButtonWithPath(*path, b.state, b.titleBar);
                       c.restoreGraphicsState();
                       auto attrs = theme.textAttributesWithControlSize(
                           platform::ControlSize::Regular, false, Color::blackColor(), nullptr);
                       platform::StringDrawing::drawInRect(
                           "Button", galleryRect(a.origin.x + 88, a.origin.y + 35, 60, 18), attrs);
                     }});
  }
  cells.push_back({"border 1|2|4|8", [&theme](GraphicsContext&, const Rect& a) {
                     // The sides are bits in a mask, and 15 = 1 + 2 + 4 + 8 asks for four of them.
                     // The next cell adds the 16, which gives 31.
                     theme.drawBorderInRect(galleryRect(a.origin.x + 40, a.origin.y + 20, 150, 50),
                                            *Color::calibratedWhite(0.3), 15, false);
                   }});
  cells.push_back({"border 1|2|4|8|16 on grey", [&theme](GraphicsContext& c, const Rect& a) {
                     Rect r = galleryRect(a.origin.x + 40, a.origin.y + 20, 150, 50);
                     c.setFillColor(*Color::calibratedWhite(0.75));
                     c.fillRect(r);
                     theme.drawBorderInRect(r, *Color::calibratedWhite(0.3), 31, false);
                   }});
  cells.push_back({"shadow inset top|bottom L=6", [&theme](GraphicsContext& c, const Rect& a) {
                     Rect r = galleryRect(a.origin.x + 40, a.origin.y + 15, 150, 60);
                     c.setFillColor(*Color::whiteColor());
                     c.fillRect(r);
                     // Here 4 | 8 picks two opposite sides, the top and bottom of the caption. The
                     // cell after it passes 15 for four sides.
                     theme.drawShadowInsetInRect(r, 6, 0.5, 0.0, {0, 0}, 4 | 8);
                   }});
  cells.push_back({"shadow inset all sides L=8", [&theme](GraphicsContext& c, const Rect& a) {
                     Rect r = galleryRect(a.origin.x + 40, a.origin.y + 15, 150, 60);
                     c.setFillColor(*Color::whiteColor());
                     c.fillRect(r);
                     theme.drawShadowInsetInRect(r, 8, 0.5, 0.0, {0, 0}, 15);
                   }});
  struct RowCase {
    const char* name;
    bool selected;
    QNThemeUIState state;
  };
  for (RowCase row : {RowCase{"source row plain", false, QNThemeUIStateNormal},
                      RowCase{"source row selected", true, QNThemeUIStateNormal},
                      RowCase{"source row first responder", true,
                              QNThemeUIStateNormal | QNThemeUIStateFirstResponder},
                      RowCase{"source row inactive", true, QNThemeUIStateInactive}}) {
    cells.push_back({row.name, [&theme, row](GraphicsContext& c, const Rect& a) {
                       // The flip below changes the whole coordinate system, so it must not
                       // outlast this cell: the caption and the cells that follow count upwards.
                       c.saveGraphicsState();
                       // Source lists are flipped views.
                       c.translateCTM(a.origin.x + 20, a.origin.y + 65);
                       // With the y axis turned over, the row's y = 0 is its top edge, at 65 in
                       // the cell, and y = 24 is its bottom edge, at 65 - 24 = 41.
                       c.scaleCTM(1, -1);
                       // The scale alone would leave the text upside down. This flag tells the
                       // drawing code that the axis is turned, so that it can set the letters
                       // upright.
                       c.setFlipped(true);
                       theme.drawSourceViewBackgroundInRect(galleryRect(0, 0, 190, 24), 1,
                                                            row.selected, row.state);
                       // The text follows the selection: white and with the flag set on a selected
                       // row, black on a plain one.
                       auto attrs = theme.textAttributesWithControlSize(
                           platform::ControlSize::Small, row.selected,
                           row.selected ? Color::whiteColor() : Color::blackColor(), nullptr);
                       platform::StringDrawing::drawInRect("Row title", galleryRect(8, 5, 150, 16),
                                                           attrs);
                       c.restoreGraphicsState();
                     }});
  }
  cells.push_back({"spotlight", [&theme](GraphicsContext& c, const Rect& a) {
                     c.setFillColor(*Color::calibratedWhite(0.2));
                     // The fill is the dark ground that the spotlight is seen against, so it has
                     // to come first. It stops 4 points below the top of the cell.
                     c.fillRect(galleryRect(a.origin.x + 10, a.origin.y, 210, kCellHeight - 4));
                     theme.drawSpotlightWithCenter({a.origin.x + 115, a.origin.y + 25}, {90, 20}, 8,
                                                   1, {70, 10}, 4, 1, 60);
                   }});
  cells.push_back({"separators light bg", [&theme](GraphicsContext& c, const Rect& a) {
                     c.setFillColor(*Color::calibratedWhite(0.85));
                     c.fillRect(galleryRect(a.origin.x + 10, a.origin.y + 5, 210, 80));
                     // The shape of the rectangle gives the line its direction: 200 by 2 is drawn
                     // lying, 2 by 45 standing. The last argument is false here, on the light
                     // ground, and true in the cell with the dark one.
                     theme.drawGradientSeperatorInRect(
                         galleryRect(a.origin.x + 15, a.origin.y + 60, 200, 2), false);
                     theme.drawGradientSeperatorInRect(
                         galleryRect(a.origin.x + 115, a.origin.y + 8, 2, 45), false);
                   }});
  cells.push_back({"separators dark bg", [&theme](GraphicsContext& c, const Rect& a) {
                     c.setFillColor(*Color::calibratedWhite(0.25));
                     c.fillRect(galleryRect(a.origin.x + 10, a.origin.y + 5, 210, 80));
                     theme.drawGradientSeperatorInRect(
                         galleryRect(a.origin.x + 15, a.origin.y + 60, 200, 2), true);
                     theme.drawGradientSeperatorInRect(
                         galleryRect(a.origin.x + 115, a.origin.y + 8, 2, 45), true);
                   }});
  cells.push_back({"linen, shine, curved top+bottom", [&theme](GraphicsContext&, const Rect& a) {
                     // The last argument is a mask of sides again: 12 = 4 + 8 stands for top and
                     // bottom, as in the inset shadow above, and the next cell's 3 = 1 + 2 for
                     // left and right.
                     theme.drawLinenBackgroundInRect(
                         galleryRect(a.origin.x + 10, a.origin.y + 2, 210, 88), true, 12);
                   }});
  cells.push_back({"linen, curved left+right", [&theme](GraphicsContext&, const Rect& a) {
                     theme.drawLinenBackgroundInRect(
                         galleryRect(a.origin.x + 10, a.origin.y + 2, 210, 88), false, 3);
                   }});
  for (double k : {0.0, 0.25, 0.5, 1.0}) {
    // Four characters are kept here and not three, because 0.25 needs them; the other values read
    // 0.00, 0.50 and 1.00.
    cells.push_back({"switch flat k=" + std::to_string(k).substr(0, 4),
                     [drawSwitch, k](GraphicsContext& c, const Rect& a) {
                       drawSwitch(c, a, k, QNThemeUIStateNormal);
                     }});
  }
  cells.push_back({"switch flat inactive k=1", [drawSwitch](GraphicsContext& c, const Rect& a) {
                     drawSwitch(c, a, 1, QNThemeUIStateInactive);
                   }});
  cells.push_back({"pop-up arrows single, double", [&theme](GraphicsContext& c, const Rect& a) {
                     c.setFillColor(*Color::blackColor());
                     theme.drawPopupTriangleWithCenter({a.origin.x + 90, a.origin.y + 45}, false);
                     theme.drawPopupTriangleWithCenter({a.origin.x + 140, a.origin.y + 45}, true);
                   }});
  // States are bits that can be combined, as the button cases do. These three cells each set a
  // single one: 1, 2 and 4.
  for (QNThemeUIState state : {QNThemeUIState{1}, QNThemeUIState{2}, QNThemeUIState{4}}) {
    cells.push_back({"round textured pop-up state " + std::to_string(state),
                     [&theme, state](GraphicsContext&, const Rect& a) {
                       auto attrs =
                           theme.getThemeObjectForKey(kQNThemeTextAttributesPlainSmallControlSize);
                       theme.drawRoundTexturedPopupButtonWithFrameRect(
                           galleryRect(a.origin.x + 40, a.origin.y + 33, 150, 24), state, nullptr,
                           "Pop-up", attrs);
                     }});
  }
  cells.push_back({"section header / action bar", [&theme](GraphicsContext&, const Rect& a) {
                     // The y axis points up, so the gradient at 50 is the upper one and the first
                     // named in the caption.
                     theme.sectionHeaderGradientForUIState(1)->drawInRect(
                         galleryRect(a.origin.x + 10, a.origin.y + 50, 210, 30), 90);
                     theme.actionBarGradientForUIState(1)->drawInRect(
                         galleryRect(a.origin.x + 10, a.origin.y + 10, 210, 30), 90);
                   }});
  cells.push_back({"system active gradient / yellow", [&theme](GraphicsContext&, const Rect& a) {
                     theme.systemActiveGradientForUIState(1, 1)->drawInRect(
                         galleryRect(a.origin.x + 10, a.origin.y + 50, 210, 30), 90);
                     theme.yellowAlertBackgroundGradient()->drawInRect(
                         galleryRect(a.origin.x + 10, a.origin.y + 10, 210, 30), 90);
                   }});
  cells.push_back(
      {"quartz gradient type 1 / shiny", [](GraphicsContext& c, const Rect& a) {
         auto g =
             QuartzGradient::quartzGradientWithBaseColor(Color::calibratedRGB(0.3, 0.5, 0.8), 1);
         g->drawRectInContext(&c, galleryRect(a.origin.x + 10, a.origin.y + 10, 100, 70));
         // Changes the gradient object that was just drawn. The left rectangle is already painted,
         // so only the right one shows the shine.
         g->setShiny(true);
         g->drawRectInContext(&c, galleryRect(a.origin.x + 120, a.origin.y + 10, 100, 70));
       }});
  cells.push_back(
      {"progress clock 0/30/100, star", [](GraphicsContext& c, const Rect& a) {
         // The second argument is the progress from 0 to 100, so the three clocks show an empty, a
         // partly filled and a full one.
         QuartzToolsDrawProgressClock(&c, 0, galleryRect(a.origin.x + 10, a.origin.y + 25, 40, 40));
         QuartzToolsDrawProgressClock(&c, 30,
                                      galleryRect(a.origin.x + 60, a.origin.y + 25, 40, 40));
         QuartzToolsDrawProgressClock(&c, 100,
                                      galleryRect(a.origin.x + 110, a.origin.y + 25, 40, 40));
         // The star is left as the context's current path. The fill colour is set after it, and
         // fillCurrentPath then paints it, so no other path may be built in between.
         QuartzToolsDrawStar(&c, false, galleryRect(a.origin.x + 165, a.origin.y + 20, 50, 50));
         c.setFillColor(*Color::rgb(0.95, 0.7, 0.1));
         c.fillCurrentPath();
       }});
  cells.push_back({"bubble path, arrows 0/1/2", [](GraphicsContext& c, const Rect& a) {
                     // The four numbers after the origin are edges and not a size: left 30, bottom
                     // 20, right 110 and top 70 make a bubble of 80 by 50.
                     auto bubble = QuartzToolsCreateRoundBubblePath(
                         true, true, true, true, true, a.origin.x + 30, a.origin.y + 20,
                         a.origin.x + 110, a.origin.y + 70, 6, 10, 14);
                     // Closed before it is used, so that the stroke has its last edge as well; a
                     // fill closes a path by itself but a stroke does not.
                     bubble->closePath();
                     c.setFillColor(*Color::calibratedWhite(0.85));
                     c.fillPath(*bubble);
                     c.setStrokeColor(*Color::calibratedWhite(0.3));
                     c.strokePath(*bubble);
                     // The arrows start 32 apart at 125, 157 and 189, each in a box 24 wide, so
                     // the last one ends at 213 of the cell's 230. They use the stroke colour set
                     // for the bubble.
                     for (unsigned type = 0; type < 3; ++type) {
                       auto arrow = QNArrowPaths::arrowBezierPathOfType(
                           type, 2, 1,
                           galleryRect(a.origin.x + 125 + type * 32, a.origin.y + 30, 24, 30));
                       c.strokePath(*arrow);
                     }
                   }});
  cells.push_back(
      {"shadows: outer blur 4 / inner", [](GraphicsContext& c, const Rect& a) {
         // A shadow set on the context applies to whatever is drawn until the state is restored.
         // Without the restore, the white shape on the right would throw an outer shadow too.
         c.saveGraphicsState();
         c.setShadow(*QNShadowTools::shadowWithColor(Color::calibratedWhite(0, 0.6), 4, {3, -3}));
         c.setFillColor(*Color::rgb(0.3, 0.6, 0.9));
         c.fillPath(
             *BezierPath::roundedRect(galleryRect(a.origin.x + 20, a.origin.y + 20, 80, 55), 8, 8));
         c.restoreGraphicsState();
         auto inner =
             BezierPath::roundedRect(galleryRect(a.origin.x + 125, a.origin.y + 20, 80, 55), 8, 8);
         c.setFillColor(*Color::whiteColor());
         c.fillPath(*inner);
         // The inner shadow goes on after the white fill, which would cover it otherwise.
         QNBezierPathTools::drawInnerShadow(
             *inner, *QNShadowTools::shadowWithColor(Color::calibratedWhite(0, 0.7), 4, {0, -2}));
       }});
  cells.push_back(
      {"block layers: value 0 / 0.5 / 1, shadow", [](GraphicsContext& c, const Rect& a) {
         // Each layer fills a bar as far as its value says.
         auto drawValue = [](QNBlockLayer& layer, GraphicsContext& context) {
           Rect bounds = layer.bounds();
           context.setFillColor(*Color::rgb(0.25, 0.55, 0.9));
           // The bar's width is the layer's width times its value: 60 * 0.5 = 30 for the middle
           // layer, nothing for the first and the full width for the last.
           context.fillRect(
               galleryRect(0, 0, bounds.size.width * layer.blockValue(), bounds.size.height));
         };
         auto shadow = QNShadowTools::shadowWithColor(Color::calibratedWhite(0, 0.6), 4, {2, -2});
         for (int i = 0; i < 3; ++i) {
           auto layer = QNBlockLayer::layerWithDrawInContextBlock(drawValue, nullptr);
           // The changes are grouped in a transaction with actions disabled, so that they take
           // effect at once. With implicit animations the layer could be drawn on its way to the
           // new value.
           platform::Transaction::begin();
           platform::Transaction::setDisableActions(true);
           layer->setFrame(galleryRect(0, 0, 60, 40));
           // Dividing by 2.0 gives 0, 0.5 and 1. With a whole 2 the middle layer would get 0.
           layer->setBlockValue(i / 2.0);
           layer->setBackgroundColor(Color::whiteColor());
           layer->setBorderColor(Color::calibratedWhite(0.4));
           layer->setBorderWidth(1);
           layer->setCornerRadius(8);
           // The last layer is the one with a shadow and must not clip to its bounds, because the
           // shadow falls outside them. The other two clip, which keeps the bar within the rounded
           // corners.
           layer->setMasksToBounds(i != 2);
           QNLayerTools::setShadowFromNSShadow(*layer, i == 2 ? shadow.get() : nullptr);
           platform::Transaction::commit();
           // Has the layer draw its content now, after the commit, so that it is there when the
           // layer is rendered into the sheet a few lines on.
           layer->displayIfNeeded();
           c.saveGraphicsState();
           // The layers start 72 apart at 12, 84 and 156, which leaves 12 points between them for
           // the shadow, and the last one ends at 216.
           c.translateCTM(a.origin.x + 12 + i * 72, a.origin.y + 28);
           layer->renderInContext(c);
           c.restoreGraphicsState();
         }
       }});
  struct TransitionCase {
    const char* name;
    unsigned kind;
  };
  for (TransitionCase t :
       {TransitionCase{"transition push (5) half-way", QNTransitionView::kPush},
        TransitionCase{"transition shrink behind (3) half-way",
                       QNTransitionView::kSlideInFromLeftShrinkingBehind},
        TransitionCase{"transition cover (8) half-way", QNTransitionView::kCoverFromBelow},
        TransitionCase{"transition reveal (9) half-way", QNTransitionView::kRevealDownwards},
        TransitionCase{"transition fade (10) half-way", QNTransitionView::kFade}}) {
    // The kind is copied into the closure. Building the window and running the loop happen when
    // the cell is drawn, so these cells take real steps of the run loop during drawing.
    cells.push_back({t.name, [t](GraphicsContext& c, const Rect& a) {
                       drawTransitionHalfWay(c, a, t.kind, 0.5);
                     }});
  }
  cells.push_back({"status window, centred under its item",
                   [](GraphicsContext& c, const Rect& a) { drawStatusWindow(c, a, 100); }});
  cells.push_back({"status window at the screen's right edge",
                   [](GraphicsContext& c, const Rect& a) { drawStatusWindow(c, a, 175); }});
  // Pairs a theme key with the words for the caption. The look comes from the key alone, so the
  // size in the name has to be kept right by hand.
  struct FontCase {
    const char* key;
    const char* name;
  };
  for (FontCase font : {FontCase{kQNThemeTextAttributesPlainNormalControlSize, "plain 13"},
                        FontCase{kQNThemeTextAttributesPlainSmallControlSize, "plain 11"},
                        FontCase{kQNThemeTextAttributesPlainMiniControlSize, "plain 9"},
                        FontCase{kQNThemeTextAttributesPlainTinyControlSize, "plain 8.5"},
                        FontCase{kQNThemeTextAttributesBoldNormalControlSize, "bold 13"},
                        FontCase{kQNThemeTextAttributesBoldSmallControlSize, "bold 11"},
                        FontCase{kQNThemeTextAttributesBoldMiniControlSize, "bold 9"},
                        FontCase{kQNThemeTextAttributesBoldTinyControlSize, "bold 8.5"}}) {
    cells.push_back(
        {std::string("text ") + font.name, [&theme, font](GraphicsContext&, const Rect& a) {
           auto attrs = theme.getThemeObjectForKey(font.key);
           platform::StringDrawing::drawInRect(
               "The quick brown fox jumps over the lazy dog",
               galleryRect(a.origin.x + 10, a.origin.y + 35, 210, 30), attrs);
         }});
  }
  return cells;
}

// Draws the cells in reading order, starting at firstIndex, so that a second call can go on where
// the first one ended on the same sheet.
void drawCells(GraphicsContext& context, const std::vector<GalleryCell>& cells, int firstIndex,
               double sheetHeight) {
  auto captionAttrs = QNTheme::sharedTheme()->textAttributesWithControlSize(
      platform::ControlSize::Mini, false, Color::calibratedWhite(0.25), nullptr);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    int index = firstIndex + static_cast<int>(i);
    // Index 7 gives column 2 and row 1. Both operands are ints, so the division drops the
    // remainder before the result is stored as a double.
    double col = index % static_cast<int>(kColumns), row = index / static_cast<int>(kColumns);
    double x = col * kCellWidth;
    // Rows are counted down from the top while y points up. On a sheet 456 high, row 1 has its top
    // at 456 - 114 = 342, its cell from 246 to 342 and its caption below that, from 230 to 244.
    double top = sheetHeight - row * (kCellHeight + kCaptionHeight);
    Rect area = galleryRect(x, top - kCellHeight, kCellWidth, kCellHeight);
    context.saveGraphicsState();
    // Keeps a cell that draws too far from painting over its neighbours and their captions.
    context.clipToRect(area);
    cells[i].draw(context, area);
    context.restoreGraphicsState();
    // Drawn after the restore, because the caption lies under the cell's area and the clip would
    // cut it away.
    platform::StringDrawing::drawInRect(cells[i].caption,
                                        galleryRect(x + 6, top - kCellHeight - kCaptionHeight + 2,
                                                    kCellWidth - 12, kCaptionHeight - 4),
                                        captionAttrs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  // Must come before any cell is made, since building the cells already asks for the theme.
  platform::initialize();
  auto classic = galleryCells(true);
  auto flatCells = galleryCells(false);
  // The cells made elsewhere are moved to the end of the list, so the order of these three loops
  // is their order on the sheet.
  for (auto& cell : controlGalleryCells()) flatCells.push_back(std::move(cell));
  for (auto& cell : navigationGalleryCells()) flatCells.push_back(std::move(cell));
  for (auto& cell : sourceListGalleryCells()) flatCells.push_back(std::move(cell));
  int total = static_cast<int>(classic.size() + flatCells.size());
  // Rounds up to whole rows: 60 cells give 64 / 5 = 12 rows, and 61 give 65 / 5 = 13.
  int rows = (total + static_cast<int>(kColumns) - 1) / static_cast<int>(kColumns);
  double height = rows * (kCellHeight + kCaptionHeight);
  auto context = GraphicsContext::bitmapContext({kColumns * kCellWidth, height}, 1, false);
  // Makes this the current context until the end of main. Text drawing and the theme calls that
  // take no context depend on it.
  GraphicsContext::Scope scope(context);
  context->setFillColor(*Color::calibratedWhite(0.93));
  context->fillRect(galleryRect(0, 0, kColumns * kCellWidth, height));
  // The flat cells are drawn completely before the system version is changed below. What is on the
  // bitmap by then is not touched by the change.
  drawCells(*context, flatCells, 0, height);
  // The classic look: the OS version is read once until the host resets (as
  // between tests: the gallery plays two hosts).
  platform::ResetRegistry::resetStagesForTesting(platform::ResetStage::SharedInstances);
  // Has to follow the reset, since a version that was already read would otherwise stay in force,
  // and has to come before the classic cells are drawn.
  platform::HostConfiguration::setOsVersion({10, 9, 5});
  // Starts at the number of flat cells, so the classic ones take the next free places. With 58
  // flat cells the first classic one has index 58, which is column 3 of row 11.
  drawCells(*context, classic, static_cast<int>(flatCells.size()), height);
  // Finishes pending drawing before the bitmap is read for the file.
  context->flush();
  // A failure is reported on standard error with status 1. The path is printed on standard output
  // only when the file was written.
  if (!context->bitmap()->writePNG(argv[1])) {
    std::fprintf(stderr, "theme_gallery: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s\n", argv[1]);
  return 0;
}
