// View tools: the UI state a themed view draws with, a callback as a view's
// target and action, walking subviews by class, centring in a container, and
// screen points in the view's coordinates.
#pragma once

#include <functional>
#include <memory>

#include "QNKit/Kernel/QNBlockAction.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/theme/QNThemeUIState.h"
#include "platform/ui/View.h"

namespace QNViewTools {

// Normal, or Pressed when the view answers isHighlighted with yes; plus
// Inactive when its window is not key (or it has none), Disabled when it
// answers isEnabled with no, FirstResponder when it is (by its own answer,
// else by its window's first responder).
QN_KIT_EXPORT QNThemeUIState themeUIState(const platform::View& view);

// The callback becomes the view's target and action (through QNBlockAction);
// a view without a target and action gets nothing wired.
QN_KIT_EXPORT void setActionTargetBlock(platform::View& view, QNBlockAction::ActionBlock block);

// Calls `callback` for every subview that is a T, in order; with `recursive`
// each subview's own subviews are walked before its next sibling.
template <class T>
void enumerateSubviewsOfClass(const platform::View& view, bool recursive,
                              const std::function<void(T&)>& callback) {
  if (!callback) return;
  // A copy: a callback that changes the list must not break the walk.
  const auto subviews = view.subviews();
  for (const auto& subview : subviews) {
    if (auto* match = dynamic_cast<T*>(subview.get())) callback(*match);
    if (recursive) enumerateSubviewsOfClass<T>(*subview, true, callback);
  }
}

QN_KIT_EXPORT void centerViewInSuperview(platform::View& view, platform::View* container);
QN_KIT_EXPORT void centerViewInSuperview(platform::View& view, platform::View* container,
                                         bool horizontally, bool vertically);

QN_KIT_EXPORT platform::Point convertPointFromScreenCoordinates(const platform::View& view,
                                                                platform::Point point);
QN_KIT_EXPORT platform::Point currentMousePositionRelativeToView(const platform::View& view);

}  // namespace QNViewTools
