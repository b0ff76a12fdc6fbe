#include "platform/ui/AccessibilityElement.h"

#include <gtest/gtest.h>

#include <memory>

namespace platform {
namespace {

// Owes one element a move along y and pays it when told; reads the frame
// while paying, as an owner does.
class OwingSettler : public AccessibilityFrameSettler {
 public:
  void settleAccessibilityFrame(AccessibilityElement& element) override {
    ++calls;
    if (owed == 0) return;
    Rect frame = element.accessibilityFrameInParentSpace();
    frame.origin.y += owed;
    owed = 0;
    element.setAccessibilityFrameInParentSpace(frame);
  }
  double owed = 0;
  int calls = 0;
};

TEST(AccessibilityElementTest, TheFrameSettlerIsToldBeforeTheFrameIsReadOrWritten) {
  auto element = AccessibilityElement::make();
  element->setAccessibilityFrameInParentSpace(makeRect(0, 10, 20, 5));
  auto settler = std::make_shared<OwingSettler>();
  element->setFrameSettler(settler);

  // A read sees the settled frame; the settler's own read and write pass through.
  settler->owed = 30;
  EXPECT_EQ(element->accessibilityFrameInParentSpace(), makeRect(0, 40, 20, 5));
  EXPECT_EQ(settler->calls, 1);

  // A write lands after what was owed is paid, so the payment cannot undo it.
  settler->owed = 7;
  element->setAccessibilityFrameInParentSpace(makeRect(1, 2, 3, 4));
  EXPECT_EQ(settler->owed, 0);
  EXPECT_EQ(element->accessibilityFrameInParentSpace(), makeRect(1, 2, 3, 4));

  // Held weakly: once the owner goes, reads are plain.
  settler.reset();
  EXPECT_EQ(element->frameSettler(), nullptr);
  EXPECT_EQ(element->accessibilityFrameInParentSpace(), makeRect(1, 2, 3, 4));
}

}  // namespace
}  // namespace platform
