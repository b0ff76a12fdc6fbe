// Accessibility elements: what a view presents to assistive clients for a
// part of itself that is no view of its own (a role, a label, a frame in the
// parent's coordinates, whether it is selected). Plain records: there is no
// assistive client on this host, so tests read them. An owner that leaves
// some frames a move behind names itself the element's frame settler and is
// told before the frame is read or written.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/AutoReset.h"
#include "platform/core/Object.h"
#include "platform/graphics/Geometry.h"

namespace platform {

inline constexpr std::string_view kAccessibilityButtonRole = "AXButton";
inline constexpr std::string_view kAccessibilityRadioButtonRole = "AXRadioButton";
inline constexpr std::string_view kAccessibilityDisclosureTriangleRole = "AXDisclosureTriangle";

class AccessibilityElement;

// Brings an element's frame up to date before anyone reads or writes it.
class AccessibilityFrameSettler {
 public:
  virtual ~AccessibilityFrameSettler() = default;
  virtual void settleAccessibilityFrame(AccessibilityElement& element) = 0;
};

class AccessibilityElement : public Object {
 public:
  static std::shared_ptr<AccessibilityElement> make() {
    return std::make_shared<AccessibilityElement>();
  }

  // Not retained.
  std::shared_ptr<Object> accessibilityParent() const { return parent_.lock(); }
  void setAccessibilityParent(const std::shared_ptr<Object>& parent) { parent_ = parent; }
  const std::string& accessibilityRole() const { return role_; }
  void setAccessibilityRole(std::string_view role) { role_ = role; }
  const std::string& accessibilityLabel() const { return label_; }
  void setAccessibilityLabel(std::string label) { label_ = std::move(label); }
  // In the parent's coordinates, y up.
  Rect accessibilityFrameInParentSpace() const {
    settleFrame();
    return frame_;
  }
  void setAccessibilityFrameInParentSpace(const Rect& frame) {
    settleFrame();
    frame_ = frame;
  }
  // Held weakly; not asked again while it answers.
  std::shared_ptr<AccessibilityFrameSettler> frameSettler() const { return frameSettler_.lock(); }
  void setFrameSettler(const std::shared_ptr<AccessibilityFrameSettler>& settler) {
    frameSettler_ = settler;
  }
  bool isAccessibilitySelected() const { return selected_; }
  void setAccessibilitySelected(bool selected) { selected_ = selected; }

 private:
  void settleFrame() const;

  std::weak_ptr<Object> parent_;
  std::string role_;
  std::string label_;
  Rect frame_;
  bool selected_ = false;
  std::weak_ptr<AccessibilityFrameSettler> frameSettler_;
  // Set while the settler runs: its own reads and writes pass straight through.
  mutable bool settlingFrame_ = false;
};

inline void AccessibilityElement::settleFrame() const {
  if (settlingFrame_) return;
  auto settler = frameSettler_.lock();
  if (!settler) return;
  const AutoReset<bool> settling(settlingFrame_, true);
  settler->settleAccessibilityFrame(const_cast<AccessibilityElement&>(*this));
}

}  // namespace platform
