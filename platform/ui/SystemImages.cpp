/*
 * Draws two built-in images into 64 by 64 bitmaps and hands them out by exact name. Each is drawn
 * on its first request and kept in a static, so later requests return the same shared object and a
 * change made to it shows for every holder. Drawing happens between lockFocus and unlockFocus,
 * which must stay paired around the path calls.
 */
#include "platform/ui/SystemImages.h"

#include <cmath>
#include <numbers>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"

namespace platform {

namespace {

constexpr double kAdvancedSide = 64;  // points and pixels

// A gear: a ring of eight teeth around a disc with a hole.
std::shared_ptr<Image> drawAdvancedImage() {
  auto image = Image::imageWithBitmap(
      BitmapImageRep::make(static_cast<int>(kAdvancedSide), static_cast<int>(kAdvancedSide)));
  image->lockFocus();
  const double c = kAdvancedSide / 2;
  auto gear = BezierPath::make();
  constexpr int kAdvancedTeeth = 8;
  for (int i = 0; i < kAdvancedTeeth * 2; ++i) {
    // Sixteen steps of 22.5 degrees alternate between tooth and gap.
    const double angle = i * std::numbers::pi / kAdvancedTeeth;
    // Even steps are teeth, reaching 30.08 from the centre; odd ones are gaps at 23.04.
    const double radius = (i % 2 == 0) ? kAdvancedSide * 0.47 : kAdvancedSide * 0.36;
    // Each step spans 11.25 degrees to either side of its angle, so it starts at the angle where
    // the previous one ended. The line joining them is therefore a straight radial tooth side.
    const double half = std::numbers::pi / kAdvancedTeeth / 2;
    const Point a{c + radius * std::cos(angle - half), c + radius * std::sin(angle - half)};
    const Point b{c + radius * std::cos(angle + half), c + radius * std::sin(angle + half)};
    if (i == 0) {
      gear->moveTo(a);
    } else {
      gear->lineTo(a);
    }
    gear->lineTo(b);
  }
  gear->closePath();
  gear->appendOval({{c - kAdvancedSide * 0.14, c - kAdvancedSide * 0.14},
                    {kAdvancedSide * 0.28, kAdvancedSide * 0.28}});
  // Points in the central circle lie inside both outlines; even-odd leaves them unfilled whichever
  // way the two paths run.
  gear->setWindingRule(WindingRule::EvenOdd);
  Color::deviceWhite(0.45)->setFill();
  gear->fill();
  Color::deviceWhite(0.3)->setStroke();
  gear->setLineWidth(1);
  gear->stroke();
  image->unlockFocus();
  return image;
}

// A person: a head over rounded shoulders, on a light disc.
std::shared_ptr<Image> drawUserImage() {
  constexpr double kSide = 64;
  auto image = Image::imageWithBitmap(
      BitmapImageRep::make(static_cast<int>(kSide), static_cast<int>(kSide)));
  image->lockFocus();
  Color::deviceWhite(0.88)->setFill();
  BezierPath::oval({{1, 1}, {kSide - 2, kSide - 2}})->fill();
  auto person = BezierPath::make();
  // The head spans 32 to 52.48 in y.
  person->appendOval({{kSide * 0.34, kSide * 0.5}, {kSide * 0.32, kSide * 0.32}});
  person->moveTo({kSide * 0.16, kSide * 0.12});
  // The arc has radius 21.76 around x 32, so it begins at 10.24, exactly where moveTo put the pen;
  // moving one without the other would add a stray edge.
  person->appendArc({kSide / 2, kSide * 0.12}, kSide * 0.34, std::numbers::pi, 0, true);
  person->closePath();
  Color::deviceWhite(0.45)->setFill();
  person->fill();
  Color::deviceWhite(0.6)->setStroke();
  // The 1 point inset leaves room for the outline, which reaches 0.75 beyond the path. Stroked
  // last, it lies over the disc and the shoulders.
  auto ring = BezierPath::oval({{1, 1}, {kSide - 2, kSide - 2}});
  ring->setLineWidth(1.5);
  ring->stroke();
  image->unlockFocus();
  return image;
}

}  // namespace

std::shared_ptr<Image> systemImageNamed(std::string_view name) {
  if (name == "NSAdvanced") {
    static const std::shared_ptr<Image> advanced = drawAdvancedImage();
    return advanced;
  }
  if (name == "NSUser") {
    static const std::shared_ptr<Image> user = drawUserImage();
    return user;
  }
  // Names are compared exactly, case included.
  return nullptr;
}

}  // namespace platform
