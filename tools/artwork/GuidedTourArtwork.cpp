// Draws the application's pictures into the folder given as the only
// argument (the application bundle's resources): the guided tour's page-sized
// illustrations, transparent overlays that go over the user's own desktop
// picture, the large logo of the welcome page, the wizard's background, and
// the icons of the preferences' rows.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include "app/shell/GuidedTourNibs.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"

namespace {

using platform::BezierPath;
using platform::Color;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::Value;

// The colours of the tour.
std::shared_ptr<Color> ink() { return Color::deviceRGB(0.12, 0.16, 0.28); }
std::shared_ptr<Color> accent() { return Color::deviceRGB(0.16, 0.55, 0.92); }
// Orange belongs to the Gesture Puck: the lit side button, the arrow beside it and the chosen
// segment of the Puck's icon share it, so a change here keeps them matching.
std::shared_ptr<Color> warm() { return Color::deviceRGB(0.98, 0.62, 0.2); }

// Returns false when the context cannot be made or the PNG cannot be written. The painter gets the
// picture's size, so one painter can place its shapes relative to the edges and the middle.
bool draw(const std::filesystem::path& folder, const char* name, Size size,
          const std::function<void(Size)>& paint) {
  auto context = platform::GraphicsContext::bitmapContext(size, 1);
  if (!context) return false;
  {
    // The painters are handed no context; they draw into the one this scope makes current. The
    // inner block ends the scope before the bitmap is written out.
    platform::GraphicsContext::Scope scope(context);
    paint(size);
  }
  return context->bitmap()->writePNG((folder / (std::string(name) + ".png")).string());
}

// Draws a single line and neither wraps nor measures it, so callers place each line themselves. y
// grows upwards here: a following line needs a smaller y.
void text(std::string_view line, Point at, double size, const std::shared_ptr<Color>& color,
          bool bold = true) {
  Value attributes;
  attributes.set(Value(platform::kFontAttributeName),
                 Value(bold ? platform::Font::boldSystemFontOfSize(size)
                            : platform::Font::systemFontOfSize(size)));
  attributes.set(Value(platform::kForegroundColorAttributeName), Value(color));
  platform::StringDrawing::drawAtPoint(line, at, attributes);
}

// The colour is set right before filling, so a painter need not care which colour an earlier shape
// left behind.
void fill(const std::shared_ptr<BezierPath>& path, const std::shared_ptr<Color>& color) {
  color->set();
  path->fill();
}

// The width is stored in the caller's path and stays there after the call.
void stroke(const std::shared_ptr<BezierPath>& path, const std::shared_ptr<Color>& color,
            double width) {
  color->setStroke();
  path->setLineWidth(width);
  path->stroke();
}

// The head grows with the line: at width 5 it is 5 * 3.2 = 16 long on its slanted sides, which
// spread 0.5 radians to either side and make a base of about 15. When both points are equal,
// atan2(0, 0) gives 0 and the head points right.
void arrow(Point from, Point to, const std::shared_ptr<Color>& color, double width) {
  auto shaft = BezierPath::make();
  shaft->moveTo(from);
  shaft->lineTo(to);
  stroke(shaft, color, width);
  const double angle = std::atan2(to.y - from.y, to.x - from.x);
  const double head = width * 3.2;
  auto tip = BezierPath::make();
  tip->moveTo(to);
  tip->lineTo({to.x - head * std::cos(angle - 0.5), to.y - head * std::sin(angle - 0.5)});
  tip->lineTo({to.x - head * std::cos(angle + 0.5), to.y - head * std::sin(angle + 0.5)});
  tip->closePath();
  fill(tip, color);
}

void pageBackground(Size size, const std::shared_ptr<Color>& top,
                    const std::shared_ptr<Color>& bottom) {
  // At 90 degrees the gradient runs upwards from its first colour, so the bottom colour goes first
  // although the parameters name the top one first.
  platform::Gradient::make(bottom, top)->drawInRect({{0, 0}, size}, 90);
}

// A mouse seen from above, its left side at `origin`, `scale` times 100 x 160.
void mouse(Point origin, double scale, bool wheelLit, bool sideButtonLit) {
  const Rect body{origin, {100 * scale, 160 * scale}};
  fill(BezierPath::roundedRect(body, 48 * scale, 60 * scale), Color::deviceWhite(0.97));
  stroke(BezierPath::roundedRect(body, 48 * scale, 60 * scale), ink(), 3 * scale);
  // The line between the two buttons runs from the top edge (160) down to 100. It is drawn before
  // the wheel, which covers its part from 112 to 142.
  auto split = BezierPath::make();
  split->moveTo({origin.x + 50 * scale, origin.y + 160 * scale});
  split->lineTo({origin.x + 50 * scale, origin.y + 100 * scale});
  stroke(split, ink(), 2 * scale);
  const Rect wheel{{origin.x + 43 * scale, origin.y + 112 * scale}, {14 * scale, 30 * scale}};
  fill(BezierPath::roundedRect(wheel, 7 * scale, 7 * scale), wheelLit ? accent() : ink());
  if (sideButtonLit) {
    // The side button straddles the left edge, 6 units outside and 6 inside, so a caller has to
    // leave 6 * scale free to the left of the origin. Drawn last, it lies over the outline.
    const Rect side{{origin.x - 6 * scale, origin.y + 70 * scale}, {12 * scale, 34 * scale}};
    fill(BezierPath::roundedRect(side, 6 * scale, 6 * scale), warm());
  }
}

// The Navigator strip at an edge: a dark band with Space thumbnails.
void strip(Rect band, int spaces, int current) {
  fill(BezierPath::roundedRect(band, 10, 10), Color::deviceRGB(0.1, 0.12, 0.18, 0.82));
  const double gap = 10;
  // There is one more gap than there are Spaces, as gaps also lie below the first and above the
  // last: a band 350 high with 4 Spaces gives (350 - 50) / 4 = 75 for each.
  const double h = (band.size.height - gap * (spaces + 1)) / spaces;
  // Thumbnails are stacked from the bottom, so `current` counts upwards from 0: 2 of 4 is the
  // third from below. An index out of range highlights none.
  for (int i = 0; i < spaces; ++i) {
    const Rect thumb{{band.origin.x + gap, band.origin.y + gap + i * (h + gap)},
                     {band.size.width - 2 * gap, h}};
    fill(BezierPath::roundedRect(thumb, 5, 5),
         i == current ? accent() : Color::deviceRGB(0.45, 0.5, 0.62));
  }
}

// An arrow readable on any desktop picture, light or dark: a deep blue
// arrow on a white rim.
void haloArrow(Point from, Point to, double width) {
  const double angle = std::atan2(to.y - from.y, to.x - from.x);
  // The rim's tip is pushed 3 further along the arrow's direction, so white also shows in front of
  // the blue tip.
  const Point rimTo{to.x + 3 * std::cos(angle), to.y + 3 * std::sin(angle)};
  // The rim must be drawn first, as the blue arrow covers its middle. With 5 more in width, 2.5
  // stays visible on either side of the shaft, and the head grows too: for width 6 from 19.2 to
  // 35.2.
  arrow(from, rimTo, Color::deviceWhite(1, 0.9), width + 5);
  arrow(from, to, Color::deviceRGB(0.08, 0.34, 0.72), width);
}

// The preferences rows' icons: 64 x 64 pixels, shown at 32 x 32 points.
constexpr Size kIconSize{64, 64};

// Two arrows chasing each other round a downward arrow: updates.
void updaterIcon(Size s) {
  const Point c{s.width / 2, s.height / 2};
  fill(BezierPath::oval({{2, 2}, {s.width - 4, s.height - 4}}), Color::deviceRGB(0.2, 0.62, 0.35));
  // The arcs start half a turn apart and sweep 2.3 radians each, which leaves gaps of about 0.84
  // radians; a head reaches 7 / 20 = 0.35 radians into one.
  for (double start : {0.35, 0.35 + std::numbers::pi}) {
    auto ring = BezierPath::make();
    ring->appendArc(c, 20, start, start + 2.3, false);
    stroke(ring, Color::deviceWhite(1), 5);
    const double end = start + 2.3;
    const Point tip{c.x + 20 * std::cos(end), c.y + 20 * std::sin(end)};
    // The direction of travel at the arc's end, a quarter turn ahead of the radius there. The
    // head's tip lies 7 along it, while its base runs 7 inwards and 7 outwards across the ring.
    const double along = end + std::numbers::pi / 2;
    auto head = BezierPath::make();
    head->moveTo({tip.x + 7 * std::cos(along), tip.y + 7 * std::sin(along)});
    head->lineTo({tip.x + 7 * std::cos(end), tip.y + 7 * std::sin(end)});
    head->lineTo({tip.x - 7 * std::cos(end), tip.y - 7 * std::sin(end)});
    head->closePath();
    fill(head, Color::deviceWhite(1));
  }
  arrow({c.x, c.y + 9}, {c.x, c.y - 10}, Color::deviceWhite(1), 4);
}

// A mouse with its wheel lit and the two sideways directions.
void scrollWheelIcon(Size s) {
  // At scale 0.26 the body is 26 wide, so starting 13 left of the middle centres it. It spans 19
  // to 45, and the arrows start 3 outside it.
  mouse({s.width / 2 - 13, 6}, 0.26, true, false);
  arrow({s.width / 2 - 16, s.height - 18}, {4, s.height - 18}, accent(), 3.5);
  arrow({s.width / 2 + 16, s.height - 18}, {s.width - 4, s.height - 18}, accent(), 3.5);
}

// A screen with the Navigator strip standing at its left edge.
void navigatorIcon(Size s) {
  const Rect screen{{3, 10}, {s.width - 6, s.height - 20}};
  platform::Gradient::make(Color::deviceRGB(0.2, 0.42, 0.75), Color::deviceRGB(0.45, 0.7, 0.95))
      ->drawInBezierPath(*BezierPath::roundedRect(screen, 5, 5), 90);
  stroke(BezierPath::roundedRect(screen, 5, 5), ink(), 2);
  strip({{7, 15}, {16, s.height - 30}}, 3, 1);
  arrow({s.width - 14, s.height / 2}, {30, s.height / 2}, Color::deviceWhite(1), 3.5);
}

// The Gesture Puck: a ring of four segments, the right one chosen.
void puckIcon(Size s) {
  const Point c{s.width / 2, s.height / 2};
  fill(BezierPath::oval({{2, 2}, {s.width - 4, s.height - 4}}),
       Color::deviceRGB(0.1, 0.12, 0.18, 0.9));
  for (int i = 0; i < 4; ++i) {
    // Segments are centred on 0, 90, 180 and 270 degrees, so index 0 is the right one. Each covers
    // 1.24 of the 1.57 radians in a quarter, which leaves the gaps between them.
    const double mid = i * std::numbers::pi / 2;
    auto segment = BezierPath::make();
    segment->appendArc(c, 22, mid - 0.62, mid + 0.62, false);
    stroke(segment, i == 0 ? warm() : Color::deviceRGB(0.55, 0.62, 0.78), 9);
  }
  fill(BezierPath::oval({{c.x - 6, c.y - 6}, {12, 12}}), Color::deviceWhite(0.95));
}

void logo(Size size) {
  // Measures are fractions of the size, so the logo keeps its proportions at another square size.
  const Rect square{{size.width * 0.06, size.height * 0.06},
                    {size.width * 0.88, size.height * 0.88}};
  auto body = BezierPath::roundedRect(square, size.width * 0.2, size.width * 0.2);
  platform::Gradient::make(Color::deviceRGB(0.1, 0.3, 0.65), Color::deviceRGB(0.2, 0.7, 0.95))
      ->drawInBezierPath(*body, 90);
  // Three Spaces side by side, the middle one current.
  const double w = size.width * 0.22, h = size.height * 0.3, y = size.height * 0.42;
  // Each Space is 0.22 wide and the step is 0.25, which leaves gaps of 0.03. The row runs from
  // 0.14 to 0.86 and so stands centred.
  for (int i = 0; i < 3; ++i) {
    const Rect space{{size.width * (0.14 + i * 0.25), y}, {w, h}};
    fill(BezierPath::roundedRect(space, w * 0.12, w * 0.12),
         i == 1 ? Color::deviceWhite(1) : Color::deviceWhite(1, 0.45));
  }
  arrow({size.width * 0.3, size.height * 0.26}, {size.width * 0.72, size.height * 0.26},
        Color::deviceWhite(1), size.width * 0.035);
}

bool drawAll(const std::filesystem::path& folder) {
  const Size page = GuidedTourNibs::pageSize();
  // Same size as a page, but a different kind of picture: those drawn as `page` begin with an
  // opaque background, those drawn as `overlay` leave the desktop showing through.
  const Size overlay = page;
  // Collected with &= and not &&, so a picture that fails does not keep the following ones from
  // being drawn; one failure still makes the result false.
  bool ok = true;
  ok &= draw(folder, "TarnwellHugeLogo", {512, 512}, logo);
  ok &= draw(folder, "GuidedTourWelcome", page, [](Size s) {
    pageBackground(s, Color::deviceRGB(0.93, 0.96, 1.0), Color::deviceRGB(0.78, 0.86, 0.97));
    text("Welcome to Tarnwell", {305, s.height - 140}, 30, ink());
    text("Move between your Spaces", {307, s.height - 180}, 16, ink(), false);
    text("with the mouse alone.", {307, s.height - 202}, 16, ink(), false);
    text("This short tour shows you how.", {307, s.height - 236}, 16, ink(), false);
  });
  ok &= draw(folder, "GuidedTourGesturePuck", overlay, [](Size s) {
    // Dims the whole desktop by 35 percent. It has to come first, or it would darken the mouse and
    // the arrow too.
    fill(BezierPath::rect({{0, 0}, s}), Color::deviceRGB(0, 0, 0, 0.35));
    mouse({70, s.height / 2 - 90}, 1.1, false, true);
    arrow({210, s.height / 2}, {s.width * 0.62 - 80, s.height / 2}, warm(), 5);
  });
  ok &= draw(folder, "GuidedTourMoveLeftRight", overlay, [](Size s) {
    strip({{8, 40}, {70, s.height - 110}}, 4, 1);
    haloArrow({s.width / 2 - 40, s.height / 2}, {110, s.height / 2}, 6);
    haloArrow({s.width / 2 + 40, s.height / 2}, {s.width - 40, s.height / 2}, 6);
  });
  ok &= draw(folder, "GuidedTourRightClick", page, [](Size s) {
    pageBackground(s, Color::deviceRGB(0.3, 0.36, 0.5), Color::deviceRGB(0.16, 0.2, 0.3));
    strip({{8, 40}, {90, s.height - 110}}, 4, 2);
    const Rect menu{{120, s.height / 2 - 70}, {190, 120}};
    fill(BezierPath::roundedRect(menu, 8, 8), Color::deviceWhite(0.97));
    const char* items[] = {"Show Desktop", "Move Window Here", "Close Space"};
    for (int i = 0; i < 3; ++i) {
      // The highlight spans 82 to 108 above the menu's bottom edge, around the first label at 88,
      // and is filled before that label is drawn. Further labels follow 34 lower each, at 54 and
      // 20.
      if (i == 0) fill(BezierPath::rect({{124, menu.origin.y + 82}, {182, 26}}), accent());
      text(items[i], {136, menu.origin.y + 88 - i * 34}, 14, i == 0 ? Color::deviceWhite(1) : ink(),
           false);
    }
    mouse({s.width - 190, s.height / 2 - 100}, 1.0, false, false);
  });
  ok &= draw(folder, "GuidedTourDeadZones1", overlay, [](Size s) {
    fill(BezierPath::rect({{0, 0}, {14, s.height}}), Color::deviceRGB(0.16, 0.55, 0.92, 0.7));
    fill(BezierPath::rect({{s.width - 14, 0}, {14, s.height}}),
         Color::deviceRGB(0.16, 0.55, 0.92, 0.7));
  });
  ok &= draw(folder, "GuidedTourDeadZones2", overlay, [](Size s) {
    // The zones take 22 percent of the height at each corner, which leaves the middle 56 percent
    // of both side edges free: at a height of 500, 110 for each zone and 280 between.
    const double zone = s.height * 0.22;
    for (double x : {0.0, s.width - 60}) {
      fill(BezierPath::rect({{x, 0}, {60, zone}}), Color::deviceRGB(0.9, 0.25, 0.2, 0.6));
      fill(BezierPath::rect({{x, s.height - zone}, {60, zone}}),
           Color::deviceRGB(0.9, 0.25, 0.2, 0.6));
    }
  });
  ok &= draw(folder, "GuidedTourMouseWheel", page, [](Size s) {
    pageBackground(s, Color::deviceRGB(0.96, 0.97, 0.99), Color::deviceRGB(0.84, 0.88, 0.95));
    // At scale 1.5 the mouse is 150 wide and the wheel's middle lies 127 * 1.5 - 130 = 60.5 above
    // the page's middle, level with the arrows at 60. The arrows start on the body, so they are
    // drawn after it.
    mouse({s.width / 2 - 75, s.height / 2 - 130}, 1.5, true, false);
    arrow({s.width / 2 - 20, s.height / 2 + 60}, {s.width / 2 - 150, s.height / 2 + 60}, accent(),
          6);
    arrow({s.width / 2 + 20, s.height / 2 + 60}, {s.width / 2 + 150, s.height / 2 + 60}, accent(),
          6);
  });
  ok &= draw(folder, "GuidedTourTarnwellMenu", overlay, [](Size s) {
    fill(BezierPath::rect({{0, s.height - 22}, {s.width, 22}}), Color::deviceWhite(0.96, 0.92));
    fill(BezierPath::roundedRect({{s.width - 150, s.height - 19}, {22, 16}}, 3, 3), accent());
    // The menu's top edge is at height - 200 + 172 = height - 28, 6 below the 22 high menu bar.
    const Rect menu{{s.width - 260, s.height - 200}, {230, 172}};
    fill(BezierPath::roundedRect(menu, 6, 6), Color::deviceWhite(0.98));
    // The status menu's own items, in its order.
    const char* items[] = {"About ..",         "Check for updates ..", "Guided Tour ..",
                           "Visit website ..", "Preferences ..",       "Quit"};
    // Labels go down from 142 above the menu's bottom edge in steps of 26, the sixth at 12. A
    // seventh would land at -14, outside the menu, so a new item needs a higher rectangle as well
    // as a new loop limit.
    for (int i = 0; i < 6; ++i) {
      text(items[i], {menu.origin.x + 14, menu.origin.y + menu.size.height - 30 - i * 26}, 14,
           ink(), false);
    }
  });
  ok &= draw(folder, "GuidedTourThanks", page, [](Size s) {
    pageBackground(s, Color::deviceRGB(0.9, 0.97, 0.92), Color::deviceRGB(0.72, 0.9, 0.8));
    auto check = BezierPath::make();
    check->moveTo({s.width / 2 - 60, s.height / 2 + 40});
    check->lineTo({s.width / 2 - 15, s.height / 2 - 5});
    check->lineTo({s.width / 2 + 70, s.height / 2 + 90});
    stroke(check, Color::deviceRGB(0.15, 0.6, 0.35), 16);
    // The text is not measured: the offset of 90 is fixed for this wording and size, and a change
    // to either needs a new one.
    text("You are all set.", {s.width / 2 - 90, 130}, 22, ink());
  });
  ok &= draw(folder, "IconUpdater", kIconSize, updaterIcon);
  ok &= draw(folder, "IconScrollWheel", kIconSize, scrollWheelIcon);
  ok &= draw(folder, "IconNavigator", kIconSize, navigatorIcon);
  ok &= draw(folder, "IconPuck", kIconSize, puckIcon);
  ok &= draw(folder, "WizardBackground", {720, 500}, [](Size s) {
    pageBackground(s, Color::deviceRGB(0.97, 0.98, 1.0), Color::deviceRGB(0.88, 0.91, 0.96));
  });
  return ok;
}

}  // namespace

// The tool runs during sanitizer builds too: fontconfig's caches are kept
// until the process ends, which the leak checker would report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  std::filesystem::path folder(argv[1]);
  // Missing parent folders are made too and an existing folder is accepted, so the tool can run
  // again on the same output.
  std::filesystem::create_directories(folder);
  // Exit status 1 means that at least one picture failed, 2 that the arguments were wrong.
  return drawAll(folder) ? 0 : 1;
}
