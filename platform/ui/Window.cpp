#include "platform/ui/Window.h"

#include <functional>
#include <mutex>

#include "platform/core/NoDestructor.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/LayoutEngine.h"

namespace platform {

namespace {

struct WindowFocus {
  std::mutex mutex;
  std::weak_ptr<Window> key;
  std::weak_ptr<Window> main;
};

WindowFocus& windowFocus() {
  static NoDestructor<WindowFocus> focus;  // used until exit
  return *focus;
}

// Moves a role (key or main) to `window`, announcing the change.
void takeRole(std::weak_ptr<Window> WindowFocus::*role, const std::shared_ptr<Window>& window,
              const char* resignName, const char* becomeName) {
  std::shared_ptr<Window> previous;
  {
    WindowFocus& focus = windowFocus();
    std::lock_guard<std::mutex> lock(focus.mutex);
    previous = (focus.*role).lock();
    if (previous == window) return;
    focus.*role = window;
  }
  if (previous) NotificationCenter::defaultCenter().post(resignName, previous);
  NotificationCenter::defaultCenter().post(becomeName, window);
}

bool viewTreeNeedsDisplay(const View& view) {
  if (view.needsDisplay()) return true;
  for (const auto& subview : view.subviews()) {
    if (viewTreeNeedsDisplay(*subview)) return true;
  }
  return false;
}

}  // namespace

Window::Window(Rect frame) : frame_(frame), backgroundColor_(Color::windowBackgroundColor()) {}

std::shared_ptr<Window> Window::make(Rect frame) {
  auto window = std::make_shared<Window>(frame);
  window->setContentView(std::make_shared<View>(Rect{{0, 0}, frame.size}));
  return window;
}

std::shared_ptr<Window> Window::keyWindow() {
  WindowFocus& focus = windowFocus();
  std::lock_guard<std::mutex> lock(focus.mutex);
  return focus.key.lock();
}

std::shared_ptr<Window> Window::mainWindow() {
  WindowFocus& focus = windowFocus();
  std::lock_guard<std::mutex> lock(focus.mutex);
  return focus.main.lock();
}

void Window::resetForTesting() {
  WindowFocus& focus = windowFocus();
  std::lock_guard<std::mutex> lock(focus.mutex);
  focus.key.reset();
  focus.main.reset();
}

void Window::setFrame(const Rect& frame) {
  frame_ = frame;
  if (contentView_) contentView_->setFrame(Rect{{0, 0}, frame.size});
}

void Window::setContentView(std::shared_ptr<View> view) {
  if (contentView_) contentView_->setHostingWindow(nullptr);
  contentView_ = std::move(view);
  if (!contentView_) return;
  contentView_->removeFromSuperview();
  contentView_->setFrame(Rect{{0, 0}, frame_.size});
  contentView_->setHostingWindow(std::static_pointer_cast<Window>(shared_from_this()));
  contentView_->setNextResponder(std::static_pointer_cast<Responder>(shared_from_this()));
}

void Window::orderFront() { visible_ = true; }

void Window::orderOut() {
  visible_ = false;
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  WindowFocus& focus = windowFocus();
  bool wasKey, wasMain;
  {
    std::lock_guard<std::mutex> lock(focus.mutex);
    wasKey = focus.key.lock() == self;
    wasMain = focus.main.lock() == self;
    if (wasKey) focus.key.reset();
    if (wasMain) focus.main.reset();
  }
  if (wasKey) NotificationCenter::defaultCenter().post(kWindowDidResignKeyNotification, self);
  if (wasMain) NotificationCenter::defaultCenter().post(kWindowDidResignMainNotification, self);
}

void Window::makeKeyAndOrderFront() {
  orderFront();
  makeKeyWindow();
  makeMainWindow();
}

void Window::makeKeyWindow() {
  if (!canBecomeKeyWindow()) return;
  takeRole(&WindowFocus::key, std::static_pointer_cast<Window>(shared_from_this()),
           kWindowDidResignKeyNotification, kWindowDidBecomeKeyNotification);
}

void Window::makeMainWindow() {
  if (!canBecomeMainWindow()) return;
  takeRole(&WindowFocus::main, std::static_pointer_cast<Window>(shared_from_this()),
           kWindowDidResignMainNotification, kWindowDidBecomeMainNotification);
}

bool Window::isKeyWindow() const { return keyWindow().get() == this; }
bool Window::isMainWindow() const { return mainWindow().get() == this; }

std::shared_ptr<Responder> Window::firstResponder() const {
  if (auto responder = firstResponder_.lock()) return responder;
  return std::const_pointer_cast<Responder>(
      std::static_pointer_cast<const Responder>(shared_from_this()));
}

bool Window::makeFirstResponder(const std::shared_ptr<Responder>& responder) {
  auto current = firstResponder_.lock();
  if (current == responder) return true;
  if (current && !current->resignFirstResponder()) return false;
  firstResponder_.reset();
  if (!responder || responder.get() == this) return true;
  if (!responder->acceptsFirstResponder() || !responder->becomeFirstResponder()) return false;
  firstResponder_ = responder;
  return true;
}

std::shared_ptr<Screen> Window::screen() const { return Screen::screenForRect(frame_); }

double Window::backingScaleFactor() const {
  auto s = screen();
  return s ? s->backingScaleFactor() : 1;
}

Rect Window::convertRectFromScreen(const Rect& rect) const {
  return offsetRect(rect, -frame_.origin.x, -frame_.origin.y);
}
Rect Window::convertRectToScreen(const Rect& rect) const {
  return offsetRect(rect, frame_.origin.x, frame_.origin.y);
}
Point Window::convertPointFromScreen(Point p) const {
  return {p.x - frame_.origin.x, p.y - frame_.origin.y};
}
Point Window::convertPointToScreen(Point p) const {
  return {p.x + frame_.origin.x, p.y + frame_.origin.y};
}

void Window::display() {
  layoutIfNeeded();
  auto context = GraphicsContext::bitmapContext(frame_.size, backingScaleFactor(), false);
  if (!context) return;
  if (backgroundColor_) {
    context->setFillColor(*backgroundColor_);
    context->fillRect(Rect{{0, 0}, frame_.size}, CompositingOperation::Copy);
  }
  if (contentView_) contentView_->displayInContext(*context);
  context->flush();
  backing_ = context->bitmap();
}

void Window::displayIfNeeded() {
  layoutIfNeeded();
  if (!backing_ || viewsNeedDisplay()) display();
}

bool Window::viewsNeedDisplay() const {
  return contentView_ && viewTreeNeedsDisplay(*contentView_);
}

void Window::layoutIfNeeded() {
  auto self = shared_from_this();  // a layout() override may let go of the window
  if (contentView_) LayoutEngine::layoutSubtree(*contentView_);
}

void Window::updateConstraintsIfNeeded() {
  if (contentView_) contentView_->updateConstraintsForSubtreeIfNeeded();
}

void Window::setNeedsLayoutPass() {
  if (layoutPassScheduled_) return;
  layoutPassScheduled_ = true;
  std::weak_ptr<Window> weak = std::static_pointer_cast<Window>(shared_from_this());
  DispatchQueue::main()->async([weak] {
    auto window = weak.lock();
    if (!window) return;
    window->layoutPassScheduled_ = false;
    window->layoutIfNeeded();
  });
}

}  // namespace platform
