/*
 * Marks a view for redrawing when its window gains or loses key status. The registrations hold the
 * view weakly and carry a tag made from its address, by which a later call finds and removes them.
 * Each notification is checked against the view's present window before a redraw is queued on the
 * main queue.
 */
#include "QNKit/NSCategories/QNWindowStateTracking.h"

#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/Window.h"

namespace QNWindowStateTracking {

namespace {

// The owner tag of a view's registrations (never dereferenced).
const void* trackingOwner(const platform::View& view) {
  // One byte past the start makes the tag differ from the view's own address, so registrations
  // filed under the view itself are not removed along with these.
  return reinterpret_cast<const char*>(&view) + 1;
}

void keyWindowChanged(const std::weak_ptr<platform::View>& weakView,
                      const platform::Notification& notification) {
  auto view = weakView.lock();
  if (!view) return;
  auto window = view->window();
  // The window is looked up on delivery, so a view moved to another window needs no new
  // registration.
  if (!window || notification.object != window) return;
  // Redrawn a turn later; the request keeps the view alive until then.
  platform::DispatchQueue::main()->async([view] { view->setNeedsDisplay(true); });
}

}  // namespace

void setNeedsDisplayOnWindowStateChange(platform::View& view, bool enabled) {
  auto& center = platform::NotificationCenter::defaultCenter();
  // Done even when enabling, so that enabling twice does not leave two sets of registrations.
  center.removeObserversOwnedBy(trackingOwner(view));
  if (!enabled) return;
  // A strong pointer in the handlers would keep the view alive as long as it is registered.
  std::weak_ptr<platform::View> weakView =
      std::static_pointer_cast<platform::View>(view.shared_from_this());
  for (const char* name :
       {platform::kWindowDidBecomeKeyNotification, platform::kWindowDidResignKeyNotification}) {
    center.addObserver(
        name, nullptr,
        [weakView](const platform::Notification& n) { keyWindowChanged(weakView, n); },
        trackingOwner(view));
  }
}

bool isInKeyWindow(const platform::View& view) {
  auto window = view.window();
  return window && window->isKeyWindow();
}

}  // namespace QNWindowStateTracking
