/*
 * Shows a view controller's view in a borderless window beside an anchor rectangle and takes it
 * away again. A show from the closed state creates the window, puts the popover in a shared list
 * that keeps it alive and starts monitoring; a further show only moves the window and brings it to
 * the front. Closing undoes this and then tells the delegate. For a transient popover the monitor
 * turns outside presses and Escape into a close. A shared_ptr must own the popover, since showing
 * and closing call shared_from_this.
 */
#include "platform/ui/Popover.h"

#include <algorithm>
#include <vector>

#include "platform/core/NoDestructor.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowAnimator.h"

namespace platform {
namespace {

constexpr double kPopoverCornerRadius = 6;
constexpr const char* kEscapeCharacters = "\x1b";

// The popover's window content: a rounded panel behind the content view.
class PopoverBackgroundView : public View {
 public:
  explicit PopoverBackgroundView(Rect frame) : View(frame) {}
  void drawRect(const Rect&) override {
    // The half-unit inset keeps the 1-wide stroke, from 0 to 1, inside the bounds.
    auto panel = BezierPath::roundedRect(insetRect(bounds(), 0.5, 0.5), kPopoverCornerRadius,
                                         kPopoverCornerRadius);
    Color::windowBackgroundColor()->setFill();
    panel->fill();
    Color::calibratedWhite(0.7)->setStroke();
    panel->setLineWidth(1);
    panel->stroke();
  }
};

// Shown popovers stay alive until they close, as the platform keeps them.
std::vector<std::shared_ptr<Popover>>& shownPopovers() {
  static NoDestructor<std::vector<std::shared_ptr<Popover>>> popovers;
  return *popovers;
}

// The popover's frame in screen coordinates: beyond the edge of `rect`
// (as the view's own axes run), centred along it.
Rect popoverFrame(const View& view, const Window& window, const Rect& rect, RectEdge edge,
                  Size size) {
  Point anchor, outward;
  switch (edge) {
    case RectEdge::MinX:
      anchor = {minX(rect), midY(rect)};
      outward = {anchor.x - 1, anchor.y};
      break;
    case RectEdge::MaxX:
      anchor = {maxX(rect), midY(rect)};
      outward = {anchor.x + 1, anchor.y};
      break;
    case RectEdge::MinY:
      anchor = {midX(rect), minY(rect)};
      outward = {anchor.x, anchor.y - 1};
      break;
    case RectEdge::MaxY:
      anchor = {midX(rect), maxY(rect)};
      outward = {anchor.x, anchor.y + 1};
      break;
  }
  // Both points go to screen coordinates, so comparing them shows which way the edge faces even
  // when the view is flipped.
  const Point a = window.convertPointToScreen(view.convertPointToView(anchor, nullptr));
  const Point o = window.convertPointToScreen(view.convertPointToView(outward, nullptr));
  const double gap = Popover::kArrowHeight;
  if (edge == RectEdge::MinY || edge == RectEdge::MaxY) {
    // With a.y at 300 and a height of 100, facing up gives 300 + gap; facing down gives 200 - gap,
    // which puts the top edge one gap below the anchor.
    const double y = o.y > a.y ? a.y + gap : a.y - gap - size.height;
    return {{a.x - size.width / 2, y}, size};
  }
  const double x = o.x > a.x ? a.x + gap : a.x - gap - size.width;
  return {{x, a.y - size.height / 2}, size};
}

}  // namespace

Popover::~Popover() {
  // The monitor holds the popover only weakly and would otherwise stay registered after it is
  // gone.
  if (monitor_) Application::sharedApplication()->removeMonitor(monitor_);
}

void Popover::showRelativeToRect(Rect rect, const std::shared_ptr<View>& view, RectEdge edge) {
  if (!view || !contentViewController_) return;
  auto parent = view->window();
  const std::shared_ptr<View>& content = contentViewController_->view();
  if (!parent || !content) return;
  // An empty rectangle stands for the whole view.
  if (isEmptyRect(rect)) rect = view->bounds();
  // Kept so that setContentSize can place the popover again.
  anchorView_ = view;
  anchorRect_ = rect;
  anchorEdge_ = edge;
  const Size size = content->frame().size;
  const Rect frame = popoverFrame(*view, *parent, rect, edge, size);
  // close empties window_, so a show after it builds a new window even while the old one fades.
  if (!window_) {
    window_ = Window::makeWithContentRect(frame, kWindowStyleMaskBorderless);
    auto background = std::make_shared<PopoverBackgroundView>(Rect{{0, 0}, size});
    window_->setContentView(background);
    content->setFrameOrigin({0, 0});
    background->addSubview(content);
  } else {
    window_->setFrame(frame, true);
  }
  const bool appearing = !shown_;
  // Made transparent before it is ordered front, or it would flash at full opacity ahead of the
  // fade.
  if (appearing && animates_) window_->setAlphaValue(0);
  window_->makeKeyAndOrderFront();
  if (appearing && animates_) {
    AnimationContext::runAnimationGroup(
        [this](AnimationContext&) { WindowAnimator(window_).setAlphaValue(1); });
  }
  if (!shown_) {
    shown_ = true;
    shownPopovers().push_back(std::static_pointer_cast<Popover>(shared_from_this()));
    startMonitoring();
  }
}

Size Popover::contentSize() const {
  // The conditional yields a temporary shared_ptr, which the reference keeps alive to the end of
  // the method.
  const auto& content = contentViewController_ ? contentViewController_->view() : nullptr;
  return content ? content->frame().size : Size{};
}

void Popover::setContentSize(Size size) {
  const auto& content = contentViewController_ ? contentViewController_->view() : nullptr;
  if (!content) return;
  // Comes first because showRelativeToRect takes its size from the content's frame.
  content->setFrameSize(size);
  auto view = anchorView_.lock();
  if (!shown_ || !window_ || !view) return;
  if (auto background = window_->contentView()) background->setFrameSize(size);
  showRelativeToRect(anchorRect_, view, anchorEdge_);
}

void Popover::close() {
  if (!shown_) return;
  // Alive until the delegate has heard, even when the list held the last reference.
  auto self = std::static_pointer_cast<Popover>(shared_from_this());
  // Cleared first, so a close called from within this one returns at once.
  shown_ = false;
  stopMonitoring();
  if (auto window = std::move(window_)) {
    const auto& content = contentViewController_ ? contentViewController_->view() : nullptr;
    // The content leaves the window once it is out, unless a new show took it.
    auto orderOut = [window, weakContent = std::weak_ptr<View>(content)] {
      window->orderOut();
      auto content = weakContent.lock();
      if (content && content->window() == window) content->removeFromSuperview();
    };
    if (animates_) {
      AnimationContext::runAnimationGroup(
          [&window](AnimationContext&) { WindowAnimator(window).setAlphaValue(0); }, orderOut);
    } else {
      orderOut();
    }
  }
  std::erase(shownPopovers(), self);
  auto delegate = delegate_.lock();
  if (delegate && delegate->respondsToPopoverOperation(PopoverDelegateOperation::DidClose)) {
    delegate->popoverDidClose(*this);
  }
}

void Popover::startMonitoring() {
  // A monitor_ of 0 means none is registered; the check prevents a second one.
  if (behavior_ != PopoverBehavior::Transient || monitor_) return;
  // A strong reference here would keep the popover alive as long as its monitor.
  std::weak_ptr<Popover> weak = std::static_pointer_cast<Popover>(shared_from_this());
  const UIEventMask mask = uiEventMaskFromType(kUIEventTypeLeftMouseDown) |
                           uiEventMaskFromType(kUIEventTypeRightMouseDown) |
                           uiEventMaskFromType(kUIEventTypeKeyDown);
  monitor_ = Application::sharedApplication()->addLocalMonitorForEventsMatchingMask(
      mask, [weak](const UIEvent& event) -> std::optional<UIEvent> {
        auto popover = weak.lock();
        if (!popover || !popover->window_) return event;
        if (event.type() == kUIEventTypeKeyDown) {
          // A key event without a window counts as the popover's own.
          const bool ours = !event.window() || event.window() == popover->window_;
          if (ours && event.characters() == kEscapeCharacters) {
            popover->close();
            // Returning no event uses the Escape up here.
            return std::nullopt;
          }
          return event;
        }
        // An outside press closes the popover and is still passed on.
        if (event.window() != popover->window_) popover->close();
        return event;
      });
}

void Popover::stopMonitoring() {
  if (!monitor_) return;
  Application::sharedApplication()->removeMonitor(monitor_);
  monitor_ = 0;
}

// Drops the list's references without closing, so no delegate is told.
void Popover::resetForTesting() { shownPopovers().clear(); }

}  // namespace platform
