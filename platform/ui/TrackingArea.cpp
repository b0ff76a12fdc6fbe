/*
 * Stores what a tracking area was created with, and takes the initial inside state from the
 * assume-inside bit of its options.
 */
#include "platform/ui/TrackingArea.h"

#include "platform/ui/Responder.h"

namespace platform {

TrackingArea::TrackingArea(Rect rect, TrackingAreaOptions options,
                           const std::shared_ptr<Responder>& owner, Value userInfo)
    : rect_(rect),
      options_(options),
      owner_(owner),
      userInfo_(std::move(userInfo)),
      mouseInside_((options & kTrackingAssumeInside) != 0) {}

}  // namespace platform
