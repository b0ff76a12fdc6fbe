// A tracking area: a rect of a view in which the window reports the mouse
// entering, leaving and moving to the area's owner. The options say which
// events it wants, when it is active, and whether the mouse is taken to be
// inside it at first. Option numbers are the platform's.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

class Responder;

using TrackingAreaOptions = std::uint64_t;
inline constexpr TrackingAreaOptions kTrackingMouseEnteredAndExited = 0x01;
inline constexpr TrackingAreaOptions kTrackingMouseMoved = 0x02;
inline constexpr TrackingAreaOptions kTrackingCursorUpdate = 0x04;
inline constexpr TrackingAreaOptions kTrackingActiveWhenFirstResponder = 0x10;
inline constexpr TrackingAreaOptions kTrackingActiveInKeyWindow = 0x20;
inline constexpr TrackingAreaOptions kTrackingActiveInActiveApp = 0x40;
inline constexpr TrackingAreaOptions kTrackingActiveAlways = 0x80;
inline constexpr TrackingAreaOptions kTrackingAssumeInside = 0x100;
inline constexpr TrackingAreaOptions kTrackingInVisibleRect = 0x200;
inline constexpr TrackingAreaOptions kTrackingEnabledDuringMouseDrag = 0x400;

class TrackingArea : public Object {
 public:
  // The owner is not retained; the user information is handed to the
  // owner's entered and exited events.
  TrackingArea(Rect rect, TrackingAreaOptions options, const std::shared_ptr<Responder>& owner,
               Value userInfo);

  // In the coordinates of the view the area is added to.
  Rect rect() const { return rect_; }
  TrackingAreaOptions options() const { return options_; }
  std::shared_ptr<Responder> owner() const { return owner_.lock(); }
  const Value& userInfo() const { return userInfo_; }

  // Whether the window takes the mouse to be inside the area now: at first
  // what "assume inside" says, then what the last mouse event found.
  bool mouseInside() const { return mouseInside_; }
  void setMouseInside(bool inside) { mouseInside_ = inside; }

 private:
  Rect rect_;
  TrackingAreaOptions options_;
  std::weak_ptr<Responder> owner_;
  Value userInfo_;
  bool mouseInside_;
};

}  // namespace platform
