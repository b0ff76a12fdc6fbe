/*
 * Finds, removes and adds tracking areas by a key in their user information. The dictionary
 * written by replaceTrackingArea is what removeTrackingAreas later looks for, so both must be
 * given the same key.
 */
#include "QNKit/controls/QNHoverTracking.h"

#include <memory>
#include <vector>

#include "QNKit/NSCategories/QNViewTools.h"
#include "platform/ui/TrackingArea.h"

namespace QNHoverTracking {

bool userInfoHoldsKey(const platform::Value& userInfo, std::string_view key) {
  return userInfo.isDictionary() && userInfo.contains(platform::Value(std::string(key)));
}

void removeTrackingAreas(platform::View& view, std::string_view key) {
  // A copy: removing changes the view's list.
  const std::vector<std::shared_ptr<platform::TrackingArea>> areas = view.trackingAreas();
  for (const auto& area : areas) {
    // Both tests are needed: another owner may use the same key, and the view may own areas for
    // other purposes.
    if (area->owner().get() == &view && userInfoHoldsKey(area->userInfo(), key)) {
      view.removeTrackingArea(area);
    }
  }
}

bool replaceTrackingArea(platform::View& view, std::string_view key) {
  removeTrackingAreas(view, key);
  const bool inside =
      view.mouseInRect(QNViewTools::currentMousePositionRelativeToView(view), view.bounds());
  // The view must already be held by a shared_ptr here, so not during its construction.
  auto owner = std::static_pointer_cast<platform::Responder>(view.shared_from_this());
  view.addTrackingArea(std::make_shared<platform::TrackingArea>(
      view.bounds(), inside ? kInsideOptions : kOutsideOptions, owner,
      platform::Value::dictionary({{platform::Value(std::string(key)), platform::Value(true)}})));
  return inside;
}

}  // namespace QNHoverTracking
