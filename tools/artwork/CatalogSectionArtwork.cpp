// Draws the updater window's section pictures ("iconUpdates", "iconNews",
// "iconMore") into the folder given as the only argument (the QNKit
// framework's resources). They are masks: the title bar's selector fills
// their shape with its own colours, so only the alpha counts. Drawn at twice
// the size they show at, for the Retina screen.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"

namespace {

using platform::BezierPath;
using platform::Point;
using platform::Rect;

constexpr double kSide = 32;  // pixels; y grows upwards
constexpr double kLine = 3;   // the strokes' width

bool draw(const std::filesystem::path& folder, const char* name,
          const std::function<void()>& paint) {
  auto context = platform::GraphicsContext::bitmapContext({kSide, kSide}, 1);
  if (!context) return false;
  {
    platform::GraphicsContext::Scope scope(context);
    platform::Color::blackColor()->set();
    paint();
  }
  return context->bitmap()->writePNG((folder / (std::string(name) + ".png")).string());
}

std::shared_ptr<BezierPath> stroked(double width = kLine) {
  auto path = BezierPath::make();
  path->setLineWidth(width);
  path->setLineCapStyle(platform::LineCap::Round);
  path->setLineJoinStyle(platform::LineJoin::Round);
  return path;
}

// A filled arrow head with its tip at `tip`, pointing along `angle`.
void arrowHead(Point tip, double angle, double length) {
  auto head = BezierPath::make();
  const double spread = 0.55;
  head->moveTo(tip);
  head->lineTo(
      {tip.x - length * std::cos(angle - spread), tip.y - length * std::sin(angle - spread)});
  head->lineTo(
      {tip.x - length * std::cos(angle + spread), tip.y - length * std::sin(angle + spread)});
  head->closePath();
  head->fill();
}

// Updates: two arrows chasing each other round a circle.
void paintUpdates() {
  constexpr Point kCentre{16, 16};
  constexpr double kRadius = 10.5;
  constexpr double pi = std::numbers::pi;
  for (const double start : {0.15 * pi, 1.15 * pi}) {
    const double end = start + 0.7 * pi;
    auto arc = stroked();
    arc->appendArc(kCentre, kRadius, start, end, false);
    arc->stroke();
    const Point tip{kCentre.x + kRadius * std::cos(end + 0.12 * pi),
                    kCentre.y + kRadius * std::sin(end + 0.12 * pi)};
    arrowHead(tip, end + 0.5 * pi + 0.12 * pi, 8);
  }
}

// News: a speech bubble with lines of text.
void paintNews() {
  auto bubble = stroked();
  bubble->appendRoundedRect({{3.5, 9.5}, {25, 18}}, 4, 4);
  bubble->stroke();
  auto tail = BezierPath::make();
  tail->moveTo({8, 10});
  tail->lineTo({7, 3});
  tail->lineTo({15, 10});
  tail->closePath();
  tail->fill();
  for (const double y : {22.0, 15.5}) {
    auto line = stroked(2.5);
    line->moveTo({9, y});
    line->lineTo({y > 20 ? 23.0 : 19.0, y});
    line->stroke();
  }
}

// Downloads: an arrow down onto a tray.
void paintMore() {
  auto shaft = stroked();
  shaft->moveTo({16, 28.5});
  shaft->lineTo({16, 14});
  shaft->stroke();
  arrowHead({16, 9}, -std::numbers::pi / 2, 10);
  auto tray = stroked();
  tray->moveTo({4.5, 12});
  tray->lineTo({4.5, 4.5});
  tray->lineTo({27.5, 4.5});
  tray->lineTo({27.5, 12});
  tray->stroke();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::filesystem::create_directories(folder);
  const bool ok = draw(folder, "iconUpdates", paintUpdates) &&
                  draw(folder, "iconNews", paintNews) && draw(folder, "iconMore", paintMore);
  return ok ? 0 : 1;
}
