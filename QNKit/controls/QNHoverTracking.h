// The hover tracking the kit's views share: a view keeps exactly one
// tracking area of its own over its bounds, marked in its user information
// by a key named after the view's class. Each update replaces that area and
// says at once whether the mouse is inside, without waiting for an event.
#pragma once

#include <string_view>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/View.h"

namespace QNHoverTracking {

// Options of an area made while the mouse is inside: entered and exited,
// moved, always active, assume inside, enabled during drags.
inline constexpr std::uint64_t kInsideOptions = 0x583;
// The same without "assume inside".
inline constexpr std::uint64_t kOutsideOptions = 0x483;

// Whether the user information (of an area or an event) marks the key.
QN_KIT_EXPORT bool userInfoHoldsKey(const platform::Value& userInfo, std::string_view key);

// Removes the view's own areas (owned by the view and marked with the key),
// leaving every other area.
QN_KIT_EXPORT void removeTrackingAreas(platform::View& view, std::string_view key);

// Removes the view's own areas as removeTrackingAreas does and adds one over
// the bounds. Answers whether
// the mouse is inside the bounds now, which also chose the options.
QN_KIT_EXPORT bool replaceTrackingArea(platform::View& view, std::string_view key);

// A view of class Base that keeps its hovered flag this way: every tracking
// update sets it from where the mouse is; an entered event counts only for
// the view's own area, an exited event for any; neither goes on.
// Subclasses react by overriding setIsHovered (and calling this one to
// store the flag).
template <class Base>
class HoverTrackingView : public Base {
 public:
  using Base::Base;

  bool isHovered() const { return hovered_; }
  virtual void setIsHovered(bool hovered) { hovered_ = hovered; }

  void updateTrackingAreas() override {
    setIsHovered(replaceTrackingArea(*this, trackingAreaKey()));
    Base::updateTrackingAreas();
  }
  void mouseEntered(const platform::UIEvent& event) override {
    if (userInfoHoldsKey(event.userData(), trackingAreaKey())) setIsHovered(true);
  }
  void mouseExited(const platform::UIEvent&) override { setIsHovered(false); }

 protected:
  // The key named after the class that marks its own area.
  virtual const char* trackingAreaKey() const = 0;

 private:
  bool hovered_ = false;
};

}  // namespace QNHoverTracking
