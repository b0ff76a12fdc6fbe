/*
 * Keeps a window's frame, view tree, focus, sheets and input together and mirrors its state into
 * the window server's list. The constructor only reserves and registers a number; setUpWindow, run
 * once the window is shared, builds the views. Moves, toolbar changes and animation steps all end
 * in the two-argument setFrame, which retiles, posts notifications and refreshes the list entry.
 * Events enter through sendEvent, where a shown sheet may take them before they go to a view, the
 * first responder or the tracking areas. The key and main roles and the number registry are
 * process-wide, each behind its own mutex.
 */
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>

#include <unistd.h>

#include "platform/core/NoDestructor.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/host/Displays.h"
#include "platform/host/ProcessWorld.h"
#include "platform/host/ScreenChanges.h"
#include "platform/host/Spaces.h"
#include "platform/host/WindowList.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/WindowButton.h"
#include "platform/ui/WindowDelegate.h"
#include "platform/ui/WindowFrameView.h"

namespace platform {

namespace {

// One mutex covers both roles, so orderOut can test and clear them in a single step. The pointers
// are weak: a destroyed window drops out of its role, and keyWindow() or mainWindow() then gives
// null.
struct WindowFocus {
  std::mutex mutex;
  std::weak_ptr<Window> key;
  std::weak_ptr<Window> main;
};

WindowFocus& windowFocus() {
  static NoDestructor<WindowFocus> focus;  // used until exit
  return *focus;
}

// The windows by number (the window server's list gives the numbers out).
struct WindowNumbers {
  std::mutex mutex;
  // Raw pointers, because the constructor registers the window before any shared_ptr owns it. The
  // destructor erases the entry under the mutex, so a pointer found here stays usable while the
  // lock is held.
  std::map<std::int64_t, Window*> windows;
  // Raised on every order-front, so later ones lie above earlier ones.
  std::uint64_t orderCounter = 0;
};

WindowNumbers& windowNumbers() {
  static WindowNumbers* numbers = new WindowNumbers;  // used until exit
  return *numbers;
}

// Moves a role (key or main) to `window`, announcing the change.
void takeRole(std::weak_ptr<Window> WindowFocus::*role, const std::shared_ptr<Window>& window,
              const char* resignName, const char* becomeName) {
  // Declared outside the locked block so that the notifications go out unlocked. An observer may
  // call keyWindow(), which takes the same non-recursive mutex and would otherwise deadlock.
  std::shared_ptr<Window> previous;
  {
    WindowFocus& focus = windowFocus();
    std::lock_guard<std::mutex> lock(focus.mutex);
    // The member pointer picks key or main, so one body serves both. If the previous holder is
    // gone, lock() gives null and only the become notification is posted.
    previous = (focus.*role).lock();
    if (previous == window) return;
    focus.*role = window;
  }
  if (previous) NotificationCenter::defaultCenter().post(resignName, previous);
  NotificationCenter::defaultCenter().post(becomeName, window);
}

// Depth-first search that stops at the first view needing display.
bool viewTreeNeedsDisplay(const View& view) {
  if (view.needsDisplay()) return true;
  for (const auto& subview : view.subviews()) {
    if (viewTreeNeedsDisplay(*subview)) return true;
  }
  return false;
}

void updateTrackingAreasOfTree(View& view) {
  auto keepAlive = view.shared_from_this();
  view.updateTrackingAreas();
  // Walks a copy, since a view may add or remove subviews in updateTrackingAreas, which would
  // invalidate the iterators. The copy also keeps each child alive until its turn.
  for (const auto& subview : std::vector<std::shared_ptr<View>>(view.subviews())) {
    updateTrackingAreasOfTree(*subview);
  }
}

// Every visible view's tracking areas, front views last.
void collectTrackingAreas(
    View& view, std::vector<std::pair<std::shared_ptr<View>, std::shared_ptr<TrackingArea>>>& out) {
  // A hidden view ends the walk here, so its subviews' areas are left out too.
  if (view.isHidden()) return;
  auto self = std::static_pointer_cast<View>(view.shared_from_this());
  // Pairs each area with its view by strong references, so dispatchTracking can call handlers that
  // change the view tree while it goes through the list.
  for (const auto& area : view.trackingAreas()) out.emplace_back(self, area);
  for (const auto& subview : view.subviews()) collectTrackingAreas(*subview, out);
}

constexpr double kWindowResizeTimePer150Points = 0.2;
constexpr double kFrameAnimationStep = 1.0 / 60;

Rect interpolatedFrame(const Rect& from, const Rect& to, double t) {
  auto mix = [t](double a, double b) { return a + (b - a) * t; };
  return makeRect(mix(from.origin.x, to.origin.x), mix(from.origin.y, to.origin.y),
                  mix(from.size.width, to.size.width), mix(from.size.height, to.size.height));
}

}  // namespace

Window::Window(Rect frame, WindowStyleMask styleMask)
    : frame_(frame), styleMask_(styleMask), backgroundColor_(Color::windowBackgroundColor()) {
  // The number is taken at once, although the list gets no entry before the first orderFront, so a
  // window that was never shown can still be found by number.
  windowNumber_ = WindowList::reserveWindowNumber();
  WindowNumbers& numbers = windowNumbers();
  std::lock_guard<std::mutex> lock(numbers.mutex);
  numbers.windows[windowNumber_] = this;
}

// By now the weak reference has expired, so a lookup that still finds the entry before it is
// erased returns null rather than a dying window.
Window::~Window() {
  WindowList::releaseWindowNumber(static_cast<std::uint32_t>(windowNumber_));
  WindowNumbers& numbers = windowNumbers();
  std::lock_guard<std::mutex> lock(numbers.mutex);
  numbers.windows.erase(windowNumber_);
}

void Window::updateWindowServerEntry(bool orderingFront) {
  // Until the first orderFront, setters such as setTitle stop here. Nothing is lost, because the
  // entry is built from all the current fields each time.
  if (!hasWindowServerEntry_ && !orderingFront) return;
  hasWindowServerEntry_ = true;
  // The list takes the top-left corner. Screen coordinates grow upward from the bottom-left, so
  // that corner is origin.x with maxY, converted to global coordinates.
  const Point topLeft = Displays::globalPointFromScreen({frame_.origin.x, maxY(frame_)});
  WindowDescription description;
  description.ownerProcessIdentifier = ::getpid();
  description.ownerName = ProcessWorld::processName(ProcessWorld::currentProcess()).value_or("");
  if (!title_.empty()) description.name = title_;
  description.layer = level_;
  description.bounds = {topLeft, frame_.size};
  if (!(collectionBehavior_ & kWindowCollectionBehaviorCanJoinAllSpaces))
    description.spaceID = spaceID_;
  // Ordering out keeps the entry and only marks it as not shown.
  description.shown = visible_;
  WindowList::setWindow(static_cast<std::uint32_t>(windowNumber_), std::move(description),
                        orderingFront);
}

bool Window::isOnActiveSpace() const {
  if (!visible_ || !hasWindowServerEntry_) return false;
  const auto info = WindowList::windowInfo(static_cast<std::uint32_t>(windowNumber_));
  return info && info->onScreen;
}

void Window::setLevel(std::int64_t level) {
  level_ = level;
  updateWindowServerEntry(false);
}

void Window::setCollectionBehavior(std::uint64_t behavior) {
  collectionBehavior_ = behavior;
  updateWindowServerEntry(false);
}

std::shared_ptr<Window> Window::make(Rect frame) {
  auto window = std::make_shared<Window>(frame);
  // Must follow make_shared: setUpWindow calls shared_from_this, which throws when no shared_ptr
  // owns the window yet.
  window->setUpWindow();
  return window;
}

std::shared_ptr<Window> Window::makeWithContentRect(Rect contentRect, WindowStyleMask styleMask) {
  auto window =
      std::make_shared<Window>(frameRectForContentRect(contentRect, styleMask), styleMask);
  window->setUpWindow();
  return window;
}

void Window::setUpWindow() {
  // A second call changes nothing, so the existing views are kept.
  if (frameView_) return;
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  frameView_ = std::make_shared<WindowFrameView>(Rect{{0, 0}, frame_.size});
  frameView_->setHostingWindow(self);
  // Ends the responder chain at the window, which is how an unhandled key reaches keyDown and
  // cancelOperation below.
  frameView_->setNextResponder(self);
  frameView_->setUpButtons(styleMask_);
  // Comes after the frame view exists, since setContentView only attaches the view to a frame view
  // that is already there.
  setContentView(std::make_shared<View>(convertRectFromScreen(contentRectForFrameRect(frame_))));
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

std::shared_ptr<Window> Window::windowWithNumber(std::int64_t number) {
  WindowNumbers& numbers = windowNumbers();
  std::lock_guard<std::mutex> lock(numbers.mutex);
  auto it = numbers.windows.find(number);
  if (it == numbers.windows.end()) return nullptr;
  // Goes through the weak reference, so the result is null for a window that is being destroyed or
  // that no shared_ptr owns.
  return std::static_pointer_cast<Window>(it->second->weak_from_this().lock());
}

// Clears both roles without posting resign notifications. The number registry is left as it is.
void Window::resetForTesting() {
  WindowFocus& focus = windowFocus();
  std::lock_guard<std::mutex> lock(focus.mutex);
  focus.key.reset();
  focus.main.reset();
}

void Window::setFrame(const Rect& frame) { setFrame(frame, false); }

void Window::setFrame(const Rect& requested, bool display) {
  // The frame is as wide as the content: a toolbar item is never cut.
  Rect frame = requested;
  // Only the width grows and the origin stays. With a minimum of 420, a request for 300 points at
  // x = 50 becomes 420 points at x = 50.
  frame.size.width = std::max(frame.size.width, minimumContentWidth());
  const Rect old = frame_;
  // The same frame again changes nothing: tiling would only ask for another
  // layout pass, which sizes the window once more.
  if (old == frame) {
    if (display) this->display();
    return;
  }
  ScreenChanges::note();
  frame_ = frame;
  if (frameView_) {
    // The frame view lives in window coordinates, so its origin stays at zero and only the size
    // follows.
    frameView_->setFrame(Rect{{0, 0}, frame.size});
    frameView_->tile();
  }
  invalidateTrackingAreas();
  // Uses weak_from_this so that a window without a shared owner posts with a null object, where
  // shared_from_this would throw.
  auto self = weak_from_this().lock();
  if (old.origin != frame.origin) {
    NotificationCenter::defaultCenter().post(kWindowDidMoveNotification, self);
  }
  // Reads frame_ afresh, so if an observer of the move has set another frame, the list gets that
  // newer one.
  updateWindowServerEntry(false);
  if (old.size != frame.size) {
    NotificationCenter::defaultCenter().post(kWindowDidResizeNotification, self);
  }
  if (display) this->display();
}

// Passes through the virtual setFrame, so a subclass override also sees window drags, centring and
// sheet placement.
void Window::setFrameOrigin(Point origin) { setFrame(Rect{origin, frame_.size}); }

void Window::setContentView(std::shared_ptr<View> view) {
  if (contentView_) {
    contentView_->removeFromSuperview();
    contentView_->setHostingWindow(nullptr);
  }
  contentView_ = std::move(view);
  // A null view leaves the window without content, and without a frame view the new one is only
  // stored.
  if (!contentView_ || !frameView_) return;
  // Takes the view out of any other parent before it is added here.
  contentView_->removeFromSuperview();
  // The content rect comes in screen coordinates and is shifted into the window's own. For a
  // titled 400 by 322 window at (100, 100) without a toolbar, (100, 100, 400, 300) becomes (0, 0,
  // 400, 300).
  contentView_->setFrame(convertRectFromScreen(contentRectForFrameRect(frame_)));
  frameView_->addSubview(contentView_, true, nullptr);
  frameView_->tile();
}

void Window::setTitle(std::string title) {
  title_ = std::move(title);
  if (frameView_) frameView_->setNeedsDisplay(true);
  updateWindowServerEntry(false);
}

void Window::orderFront() {
  ScreenChanges::note();
  // A window coming on screen joins the current Space; one already shown
  // stays where it is.
  if (!visible_) spaceID_ = Spaces::currentSpace().spaceID;
  visible_ = true;
  {
    WindowNumbers& numbers = windowNumbers();
    std::lock_guard<std::mutex> lock(numbers.mutex);
    // The first order-front is stamped 1 and each later one higher, so ordering a window front
    // again lifts it above others of its level.
    orderedFrontAt_ = ++numbers.orderCounter;
  }
  // Runs after visible_ and spaceID_ are set, because the entry copies both.
  updateWindowServerEntry(true);
  // A sheet stays in front of its window: it is the question the window waits on.
  if (attachedSheet_ && attachedSheet_->visible_) attachedSheet_->orderFront();
}

std::vector<std::shared_ptr<Window>> Window::orderedVisibleWindows() {
  std::vector<std::shared_ptr<Window>> windows;
  {
    WindowNumbers& numbers = windowNumbers();
    std::lock_guard<std::mutex> lock(numbers.mutex);
    for (const auto& [number, window] : numbers.windows) {
      if (!window->visible_) continue;
      // Takes a strong reference under the lock, so the sorting below can run unlocked without a
      // window going away.
      if (auto strong = std::static_pointer_cast<Window>(window->weak_from_this().lock()))
        windows.push_back(std::move(strong));
    }
  }
  // Level decides first, then the newer stamp. Windows with (level, stamp) of (0, 5), (3, 2) and
  // (0, 7) come out as (3, 2), (0, 7), (0, 5).
  std::stable_sort(windows.begin(), windows.end(), [](const auto& a, const auto& b) {
    if (a->level_ != b->level_) return a->level_ > b->level_;
    return a->orderedFrontAt_ > b->orderedFrontAt_;
  });
  return windows;
}

void Window::orderOut() {
  if (visible_) ScreenChanges::note();
  visible_ = false;
  updateWindowServerEntry(false);
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  WindowFocus& focus = windowFocus();
  bool wasKey, wasMain;
  {
    std::lock_guard<std::mutex> lock(focus.mutex);
    // Both roles are tested and cleared under one lock, and the notifications wait until it is
    // released. No other window is picked as successor, so a cleared role stays empty until some
    // window takes it.
    wasKey = focus.key.lock() == self;
    wasMain = focus.main.lock() == self;
    if (wasKey) focus.key.reset();
    if (wasMain) focus.main.reset();
  }
  if (wasKey) NotificationCenter::defaultCenter().post(kWindowDidResignKeyNotification, self);
  if (wasMain) NotificationCenter::defaultCenter().post(kWindowDidResignMainNotification, self);
}

void Window::makeKeyAndOrderFront() {
  // Shown first, so observers of the key and main notifications find the window already visible.
  orderFront();
  makeKeyWindow();
  makeMainWindow();
}

void Window::close() {
  // Keeps the window alive through the call, even if an observer of the closing lets go of its
  // last other reference.
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  NotificationCenter::defaultCenter().post(kWindowWillCloseNotification, self);
  orderOut();
}

void Window::makeKeyWindow() {
  // A window that cannot become key changes nothing, and the present key window keeps the role.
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
  // A refusal to resign leaves the focus where it was.
  if (current && !current->resignFirstResponder()) return false;
  // Cleared before the new responder is asked, so that a focus set during becomeFirstResponder can
  // be told apart below. It also means that if the new one refuses, the window itself is left as
  // first responder, since the old one has already resigned.
  firstResponder_.reset();
  if (!responder || responder.get() == this) return true;
  if (!responder->acceptsFirstResponder() || !responder->becomeFirstResponder()) return false;
  // A responder that handed the focus on while becoming (a text field to its
  // field editor) keeps that choice.
  if (firstResponder_.expired()) firstResponder_ = responder;
  return true;
}

std::shared_ptr<Screen> Window::screen() const { return Screen::screenForRect(frame_); }

double Window::backingScaleFactor() const {
  auto s = screen();
  return s ? s->backingScaleFactor() : 1;
}

// Window coordinates start at the frame's bottom-left corner, so converting is a plain shift. With
// the frame at (200, 100), screen point (250, 130) is (50, 30) in the window.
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
  // If no context can be made, backing_ keeps the picture of the last successful pass.
  if (!context) return;
  if (backgroundColor_) {
    context->setFillColor(*backgroundColor_);
    // Copy writes the colour with its own alpha instead of blending it over what is there.
    context->fillRect(Rect{{0, 0}, frame_.size}, CompositingOperation::Copy);
  }
  if (frameView_) frameView_->displayInContext(*context);
  context->flush();
  backing_ = context->bitmap();
}

void Window::displayIfNeeded() {
  layoutIfNeeded();
  // With no bitmap yet, it draws even if no view asks for it.
  if (!backing_ || viewsNeedDisplay()) display();
}

bool Window::viewsNeedDisplay() const { return frameView_ && viewTreeNeedsDisplay(*frameView_); }

// --- Style, title bar, standard buttons and toolbar -------------------------

void Window::setStyleMask(WindowStyleMask styleMask) {
  // The frame keeps its size, so turning the titled bit on makes the content area 22 points
  // shorter.
  styleMask_ = styleMask;
  if (!frameView_) return;
  frameView_->setUpButtons(styleMask);
  frameView_->tile();
  frameView_->setNeedsDisplay(true);
}

Rect Window::frameRectForContentRect(const Rect& contentRect, WindowStyleMask styleMask) {
  Rect frame = contentRect;
  // Only the height grows: y runs upward, so the bar lands above the content and the origin stays.
  if (styleMask & kWindowStyleMaskTitled) frame.size.height += kWindowTitleBarHeight;
  return frame;
}

Rect Window::contentRectForFrameRect(const Rect& frameRect, WindowStyleMask styleMask) {
  Rect content = frameRect;
  if (styleMask & kWindowStyleMaskTitled) {
    // Held at zero, so a titled frame 10 points high gives an empty content area rather than a
    // height of -12.
    content.size.height = std::max(0.0, content.size.height - kWindowTitleBarHeight);
  }
  return content;
}

Rect Window::contentRectForFrameRect(const Rect& frameRect) const {
  Rect content = contentRectForFrameRect(frameRect, styleMask_);
  // The toolbar's height comes off after the title bar's. A titled frame 400 high with a 38-point
  // toolbar leaves 400 - 22 - 38 = 340.
  content.size.height = std::max(0.0, content.size.height - toolbarHeight());
  return content;
}

// A toolbar on an untitled window counts as not shown, so it adds no height and asks for no
// minimum width.
bool Window::showsToolbar() const {
  return toolbar_ && toolbar_->isVisible() && (styleMask_ & kWindowStyleMaskTitled);
}

double Window::toolbarHeight() const {
  if (!showsToolbar()) return 0;
  return toolbar_->height();
}

double Window::minimumContentWidth() const { return showsToolbar() ? toolbar_->minimumWidth() : 0; }

std::shared_ptr<View> Window::frameView() const { return frameView_; }

std::shared_ptr<Button> Window::standardWindowButton(WindowButtonKind kind) const {
  return frameView_ ? frameView_->button(kind) : nullptr;
}

std::shared_ptr<Button> Window::standardWindowButtonForStyleMask(WindowButtonKind kind,
                                                                 WindowStyleMask styleMask) {
  return std::make_shared<WindowButton>(kind, styleMask);
}

void Window::setTitleVisibility(WindowTitleVisibility visibility) {
  titleVisibility_ = visibility;
  if (frameView_) frameView_->setNeedsDisplay(true);
}

void Window::setToolbar(std::shared_ptr<Toolbar> toolbar) {
  // Measured before the toolbars are swapped, so the frame can be refitted around the size the
  // content had with the old one.
  const double contentHeight = contentView_ ? contentView_->frame().size.height : 0;
  if (toolbar_) toolbar_->setWindow(nullptr);
  toolbar_ = std::move(toolbar);
  if (toolbar_) toolbar_->setWindow(std::static_pointer_cast<Window>(shared_from_this()));
  fitFrameAroundContentHeight(contentHeight);
}

void Window::toolbarDidChange() {
  if (!contentView_) return;
  fitFrameAroundContentHeight(contentView_->frame().size.height);
}

void Window::fitFrameAroundContentHeight(double contentHeight) {
  // The content keeps its size and the window its top edge.
  const double height =
      frameRectForContentRect(Rect{{0, 0}, {0, contentHeight}}, styleMask_).size.height +
      toolbarHeight();
  // The origin drops as the height grows, which holds the top edge. With content 300 high, a title
  // bar and a new 40-point toolbar, a frame at y = 100 with height 322 becomes y = 60 with height
  // 362; the top stays at 422.
  const Rect frame = makeRect(frame_.origin.x, maxY(frame_) - height, frame_.size.width, height);
  // A toolbar of the same height still needs its items placed.
  if (frame == frame_ && frameView_) frameView_->tile();
  setFrame(frame);
}

void Window::performClose() {
  if (!(styleMask_ & kWindowStyleMaskClosable)) return;
  // The delegate is asked only if it says it responds to this operation; without an answer the
  // window closes. Calling close() directly skips the question.
  if (auto delegate = delegate_.lock();
      delegate && delegate->respondsToWindowOperation(WindowDelegateOperation::ShouldClose) &&
      !delegate->windowShouldClose(*this)) {
    return;
  }
  close();
}

void Window::center() {
  auto screen = this->screen();
  if (!screen) screen = Screen::mainScreen();
  if (!screen) return;
  const Rect area = screen->visibleFrame();
  // In a visible area of 1200 by 900 at the origin, a 600 by 300 window gets x = 300. The spare
  // height is 600, so y = 600 - 200 = 400, with 200 points left above and 400 below.
  const double x = area.origin.x + std::floor((area.size.width - frame_.size.width) / 2);
  const double spare = area.size.height - frame_.size.height;
  const double y = area.origin.y + std::floor(spare - spare / 3);
  setFrameOrigin({x, y});
}

// Ordering out also gives up the key and main roles; deminiaturize shows the window again but does
// not take them back.
void Window::miniaturize() {
  miniaturized_ = true;
  orderOut();
}

void Window::deminiaturize() {
  miniaturized_ = false;
  orderFront();
}

void Window::zoom() { zoomed_ = !zoomed_; }

// --- Look -------------------------------------------------------------------

void Window::setBackgroundColor(std::shared_ptr<const Color> color) {
  ScreenChanges::note();
  backgroundColor_ = std::move(color);
}

void Window::setAlphaValue(double alpha) {
  // Compares the clamped value, so asking for 1.5 on a window already at 1 does not count as a
  // screen change.
  if (std::clamp(alpha, 0.0, 1.0) != alpha_) ScreenChanges::note();
  alpha_ = std::clamp(alpha, 0.0, 1.0);
}

// --- Frame animation --------------------------------------------------------

double Window::animationResizeTime(const Rect& newFrame) const {
  // Takes the edge that travels furthest, not the sum. Moving only the right edge by 300 points
  // gives 0.2 * 300 / 150 = 0.4 s.
  const double change = std::max({std::fabs(newFrame.origin.x - frame_.origin.x),
                                  std::fabs(newFrame.origin.y - frame_.origin.y),
                                  std::fabs(maxX(newFrame) - maxX(frame_)),
                                  std::fabs(maxY(newFrame) - maxY(frame_))});
  return kWindowResizeTimePer150Points * change / 150;
}

void Window::setFrame(const Rect& frame, bool display, bool animate) {
  const double duration = animate ? animationResizeTime(frame) : 0;
  // Without a distance to cover, or away from the main thread, whose run loop drives the steps,
  // the frame is set in one go.
  if (duration <= 0 || !isMainThread()) {
    setFrame(frame, display);
    return;
  }
  auto keepAlive = shared_from_this();
  const Rect start = frame_;
  const TimeInterval begin = Clock::awakeTime();
  bool done = false;
  // The callback captures this call's locals by reference, so the timer must be invalidated before
  // the method returns.
  auto timer = Timer::create(kFrameAnimationStep, true, [&](const std::shared_ptr<Timer>& t) {
    // Progress follows elapsed time rather than a count of ticks, so a late tick jumps ahead
    // instead of stretching the animation.
    const double f = std::min(1.0, (Clock::awakeTime() - begin) / duration);
    // Eased in and out.
    const double eased = f * f * (3 - 2 * f);
    // The curve starts and ends slowly: f = 0.25 gives 0.15625 of the way and f = 0.5 gives half.
    // The last step uses the target itself, so no rounding from the interpolation remains.
    setFrame(f >= 1 ? frame : interpolatedFrame(start, frame, eased), display);
    if (f >= 1) {
      done = true;
      t->invalidate();
    }
  });
  RunLoop& loop = RunLoop::main();
  loop.addTimer(timer, kEventTrackingRunLoopMode);
  // Allows one second beyond the duration, so a timer that never finishes cannot keep the loop
  // going for good.
  const AbsoluteTime limit = Clock::now() + duration + 1;
  while (!done && Clock::now() < limit) loop.runModeBeforeDate(kEventTrackingRunLoopMode, limit);
  timer->invalidate();
  // Reached when the limit ran out first; the window still ends on the requested frame.
  if (!done) setFrame(frame, display);
}

// --- Events -----------------------------------------------------------------

void Window::updateTrackingAreasIfNeeded() {
  if (trackingAreasValid_ || !frameView_) return;
  // Set before the walk, so an invalidation made by a view during it is kept and causes another
  // walk before the next event.
  trackingAreasValid_ = true;
  updateTrackingAreasOfTree(*frameView_);
}

std::optional<UIEvent> Window::nextEventMatchingMask(UIEventMask mask) {
  return Application::sharedApplication()->nextEventMatchingMask(
      mask, Clock::now() + kDistantFuture, kEventTrackingRunLoopMode, true);
}

void Window::performWindowDragWithEvent(const UIEvent& event) {
  const Point startOrigin = frame_.origin;
  const Point pressed = event.locationInWindow();
  const UIEventMask mask = uiEventMaskFromType(kUIEventTypeLeftMouseDragged) |
                           uiEventMaskFromType(kUIEventTypeLeftMouseUp);
  while (auto next = nextEventMatchingMask(mask)) {
    const Point at = next->locationInWindow();
    // Measured from the origin and point at the press, so errors don't add up over the drag. From
    // origin (100, 100) pressed at (20, 10), a drag to (50, 15) puts the window at (130, 105).
    setFrameOrigin({startOrigin.x + at.x - pressed.x, startOrigin.y + at.y - pressed.y});
    // Checked after the move, so the release point also counts.
    if (next->type() == kUIEventTypeLeftMouseUp) return;
  }
}

std::shared_ptr<FieldEditor> Window::fieldEditor(bool create) {
  if (!fieldEditor_ && create) fieldEditor_ = std::make_shared<FieldEditor>();
  return fieldEditor_;
}

void Window::sendEvent(const UIEvent& event) {
  // A handler may close the window and drop its last owner while the event is still being
  // dispatched.
  auto keepAlive = shared_from_this();
  updateTrackingAreasIfNeeded();
  if (!frameView_) return;
  const UIEventType type = event.type();
  if (holdsForSheet(event)) return;
  const Point location = event.locationInWindow();
  if (isMouseDownEventType(type)) {
    // Runs before the press is delivered, so an area the mouse has just entered reports that
    // first.
    dispatchTracking(event);
    View* hit = frameView_->hitTest(location);
    if (!hit) return;
    auto view = std::static_pointer_cast<View>(hit->shared_from_this());
    if (type == kUIEventTypeLeftMouseDown) {
      if (!isKeyWindow()) makeKeyWindow();
      // The focus moves before mouseDown, so the view handles the click already focused. The
      // result is ignored: the view gets the click even if the focus stays elsewhere.
      if (view->acceptsFirstResponder()) makeFirstResponder(view);
      // Recorded before the handler runs, so drags and releases dispatched from inside it already
      // find their view.
      mouseDownView_ = view;
      view->mouseDown(event);
    } else if (type == kUIEventTypeRightMouseDown) {
      mouseDownView_ = view;
      view->rightMouseDown(event);
    } else {
      mouseDownView_ = view;
      view->otherMouseDown(event);
    }
    return;
  }
  if (isMouseDraggedEventType(type) || isMouseUpEventType(type)) {
    // Drags and releases follow the pressed view even when the mouse has left it. If that view is
    // gone, they reach no view.
    auto view = mouseDownView_.lock();
    if (view) {
      switch (type) {
        case kUIEventTypeLeftMouseDragged:
          view->mouseDragged(event);
          break;
        case kUIEventTypeRightMouseDragged:
          view->rightMouseDragged(event);
          break;
        case kUIEventTypeOtherMouseDragged:
          view->otherMouseDragged(event);
          break;
        case kUIEventTypeLeftMouseUp:
          view->mouseUp(event);
          break;
        case kUIEventTypeRightMouseUp:
          view->rightMouseUp(event);
          break;
        // The test above admits only drags and releases, so what is left here is the release of
        // another button.
        default:
          view->otherMouseUp(event);
          break;
      }
    }
    if (isMouseUpEventType(type)) mouseDownView_.reset();
    // A release does not count as dragging, so areas that were skipped during the drag now catch
    // up on entering or leaving.
    dispatchTracking(event);
    return;
  }
  switch (type) {
    case kUIEventTypeMouseMoved:
      if (acceptsMouseMoved_) firstResponder()->mouseMoved(event);
      dispatchTracking(event);
      return;
    case kUIEventTypeMouseEntered:
    case kUIEventTypeMouseExited:
      // These events name their own area and go straight to its owner, without a hit test.
      if (event.trackingArea()) {
        if (auto owner = event.trackingArea()->owner()) {
          type == kUIEventTypeMouseEntered ? owner->mouseEntered(event) : owner->mouseExited(event);
        }
      }
      return;
    case kUIEventTypeKeyDown:
      dispatchKeyDown(event);
      return;
    case kUIEventTypeKeyUp:
      firstResponder()->keyUp(event);
      return;
    case kUIEventTypeFlagsChanged:
      firstResponder()->flagsChanged(event);
      return;
    case kUIEventTypeScrollWheel:
      if (View* hit = frameView_->hitTest(location)) {
        auto view = hit->shared_from_this();
        hit->scrollWheel(event);
      }
      return;
    default:
      return;
  }
}

bool Window::holdsForSheet(const UIEvent& event) {
  // A strong copy, since handling the event may end the sheet and clear attachedSheet_.
  const std::shared_ptr<Window> sheet = attachedSheet_;
  if (!sheet || !sheet->visible_) return false;
  const UIEventType type = event.type();
  // While a sheet is up the window takes no input of its own: keys go to the
  // sheet, a click or a scroll only brings the sheet forward.
  if (type == kUIEventTypeKeyDown || type == kUIEventTypeKeyUp ||
      type == kUIEventTypeFlagsChanged) {
    // A sheet with a sheet of its own passes the key further down in the same way.
    sheet->sendEvent(event);
    return true;
  }
  if (isMouseDownEventType(type) || type == kUIEventTypeScrollWheel) {
    orderFront();
    if (isKeyWindow()) sheet->makeKeyWindow();
    return true;
  }
  // Moves, drags and releases still go through, so a view pressed before the sheet appeared gets
  // its release.
  return false;
}

void Window::keyDown(const UIEvent& event) {
  if (!isEscapeKeyEvent(event)) {
    Responder::keyDown(event);
    return;
  }
  auto self = shared_from_this();
  // Starts the cancel command at the focus. If no view has it, firstResponder() is this window and
  // the command goes directly to cancelOperation below.
  firstResponder()->cancelOperation(self);
}

void Window::cancelOperation(const std::shared_ptr<Object>& sender) {
  // The cast gives null for a delegate that is no Responder, and the command then ends here.
  auto delegate = std::dynamic_pointer_cast<Responder>(this->delegate());
  // A delegate that passes it on along a chain ending here hears it once.
  if (!delegate || offeringCancelToDelegate_) return;
  offeringCancelToDelegate_ = true;
  delegate->cancelOperation(sender);
  offeringCancelToDelegate_ = false;
}

void Window::dispatchKeyDown(const UIEvent& event) {
  // Offered to the whole view tree first, so a shortcut still works while a focused view would
  // take the key as input.
  if (frameView_->performKeyEquivalent(event)) return;
  firstResponder()->keyDown(event);
}

void Window::dispatchTracking(const UIEvent& event) {
  std::vector<std::pair<std::shared_ptr<View>, std::shared_ptr<TrackingArea>>> areas;
  collectTrackingAreas(*frameView_, areas);
  const UIEventType type = event.type();
  const bool dragging = isMouseDraggedEventType(type);
  // The key state and first responder are read once, so a handler that moves the focus does not
  // change which of the remaining areas count as active.
  const bool key = isKeyWindow();
  const auto responder = firstResponder();
  for (const auto& [view, area] : areas) {
    const TrackingAreaOptions options = area->options();
    bool active = false;
    // The first activity option that matches decides; an area with none of them stays inactive.
    if (options & kTrackingActiveAlways) {
      active = true;
    } else if (options & kTrackingActiveInActiveApp) {
      active = true;
    } else if (options & kTrackingActiveInKeyWindow) {
      active = key;
    } else if (options & kTrackingActiveWhenFirstResponder) {
      active = key && responder == view;
    }
    // A skipped area keeps its old inside flag, so a missed crossing is reported on the first
    // event that finds it active again.
    if (!active || (dragging && !(options & kTrackingEnabledDuringMouseDrag))) continue;
    auto owner = area->owner();
    if (!owner) continue;
    const Rect rect = (options & kTrackingInVisibleRect) ? view->bounds() : area->rect();
    const bool inside =
        view->mouseInRect(view->convertPointFromView(event.locationInWindow(), nullptr), rect);
    if (inside != area->mouseInside()) {
      // Updated before the owner is called, so a nested dispatch does not report the same crossing
      // twice. It is also updated for areas that did not ask for enter and exit events.
      area->setMouseInside(inside);
      if (options & kTrackingMouseEnteredAndExited) {
        const auto crossing = UIEvent::enterExitEventWithType(
            inside ? kUIEventTypeMouseEntered : kUIEventTypeMouseExited, event.locationInWindow(),
            event.modifierFlags(), event.timestamp(), windowNumber_, area, area->userInfo());
        inside ? owner->mouseEntered(*crossing) : owner->mouseExited(*crossing);
      }
    }
    // Presses and releases can cause a crossing but no move. Drags get this far only for areas
    // that enabled tracking during a drag.
    if (inside && (options & kTrackingMouseMoved) && (type == kUIEventTypeMouseMoved || dragging)) {
      owner->mouseMoved(event);
    }
  }
}

// --- Sheets -----------------------------------------------------------------

void Window::beginSheet(const std::shared_ptr<Window>& sheet,
                        std::function<void(std::int64_t)> completionHandler) {
  if (!sheet) return;
  // Positions the sheet before it is ordered front, so it first appears in its place.
  attachSheet(sheet);
  sheetHandler_ = std::move(completionHandler);
  sheet->orderFront();
  // The sheet takes the keys while it is up.
  if (isKeyWindow()) sheet->makeKeyWindow();
}

void Window::endSheet(const std::shared_ptr<Window>& sheet, std::int64_t returnCode) {
  // Ignores a sheet that is not the attached one, so ending the same sheet twice does not run the
  // handler again.
  if (!sheet || sheet != attachedSheet_) return;
  // Taken out before anything else happens, so the handler can begin another sheet without its new
  // handler being lost.
  auto handler = std::move(sheetHandler_);
  sheetHandler_ = nullptr;
  // Asked before orderOut, which clears the key role.
  const bool sheetWasKey = sheet->isKeyWindow();
  detachSheet(sheet);
  sheet->orderOut();
  // A hidden window does not take the keys back.
  if (sheetWasKey && visible_) makeKeyWindow();
  if (handler) handler(returnCode);
}

void Window::attachSheet(const std::shared_ptr<Window>& sheet) {
  attachedSheet_ = sheet;
  // The window holds the sheet strongly and the sheet holds the window weakly, so the two do not
  // keep each other alive.
  sheet->sheetParent_ = std::static_pointer_cast<Window>(shared_from_this());
  // Hung from the top of the content area unless the delegate says otherwise.
  const Rect content = contentRectForFrameRect(frame_);
  // A strip of no height along the content's top edge, in window coordinates.
  Rect rect{{content.origin.x - frame_.origin.x, maxY(content) - frame_.origin.y},
            {content.size.width, 0}};
  auto delegate = this->delegate();
  if (delegate && delegate->respondsToWindowOperation(WindowDelegateOperation::WillPositionSheet)) {
    rect = delegate->willPositionSheet(*this, *sheet, rect);
  }
  const Size size = sheet->frame().size;
  // Centres the sheet on the strip and hangs it below. For a titled 400 by 322 window at (100,
  // 100) the strip is at y = 300, so a 200 by 150 sheet lands at (200, 250) with its top at 400.
  sheet->setFrameOrigin({frame_.origin.x + rect.origin.x + (rect.size.width - size.width) / 2,
                         frame_.origin.y + rect.origin.y - size.height});
}

// Only unlinks the two windows; hiding the sheet is left to the caller, as endSheet does.
void Window::detachSheet(const std::shared_ptr<Window>& sheet) {
  if (attachedSheet_ != sheet) return;
  attachedSheet_.reset();
  sheet->sheetParent_.reset();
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
  // Held weakly, so a waiting pass does not keep the window alive.
  std::weak_ptr<Window> weak = std::static_pointer_cast<Window>(shared_from_this());
  DispatchQueue::main()->async([weak] {
    auto window = weak.lock();
    if (!window) return;
    // Cleared before the layout runs, so a change made during it can schedule another pass instead
    // of being dropped.
    window->layoutPassScheduled_ = false;
    window->layoutIfNeeded();
  });
}

}  // namespace platform
