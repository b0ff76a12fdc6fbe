// Windows: a frame in screen coordinates, a frame view that holds the content
// view (and, for titled windows, the title bar with the standard window
// buttons and the toolbar's item views), key and main state with their
// notifications, the first responder, the screen, a background colour and a
// display pass that renders the view tree at the screen's backing scale into
// the window's backing bitmap.
//
// Every window has an entry in the window server's list (platform/host
// WindowList) under its own window number from the time it is first ordered
// front: its frame in global coordinates, level, title and visibility are
// kept current there. It lives on the Space that was current when it was
// ordered front, or on every Space with kWindowCollectionBehaviorCanJoinAllSpaces.
//
// A borderless window's frame is its content area; a titled window adds a
// title bar of 22 points above the content, and a visible toolbar adds its
// own height. The window serves its views' events (mouse, key, scroll
// wheel) and their tracking areas, keeps sheets attached to it, and animates
// frame changes on the run loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/View.h"

namespace platform {

class Button;
class FieldEditor;
class Timer;
class Toolbar;
class WindowDelegate;
class WindowFrameView;

inline constexpr const char* kWindowDidBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
inline constexpr const char* kWindowDidResignKeyNotification = "NSWindowDidResignKeyNotification";
inline constexpr const char* kWindowDidBecomeMainNotification = "NSWindowDidBecomeMainNotification";
inline constexpr const char* kWindowDidResignMainNotification = "NSWindowDidResignMainNotification";
inline constexpr const char* kWindowDidResizeNotification = "NSWindowDidResizeNotification";
inline constexpr const char* kWindowDidMoveNotification = "NSWindowDidMoveNotification";
inline constexpr const char* kWindowWillCloseNotification = "NSWindowWillCloseNotification";

using WindowStyleMask = std::uint64_t;
inline constexpr WindowStyleMask kWindowStyleMaskBorderless = 0;
inline constexpr WindowStyleMask kWindowStyleMaskTitled = 1 << 0;
inline constexpr WindowStyleMask kWindowStyleMaskClosable = 1 << 1;
inline constexpr WindowStyleMask kWindowStyleMaskMiniaturizable = 1 << 2;
inline constexpr WindowStyleMask kWindowStyleMaskResizable = 1 << 3;
inline constexpr WindowStyleMask kWindowStyleMaskUtilityWindow = 1 << 4;
inline constexpr WindowStyleMask kWindowStyleMaskNonactivatingPanel = 1 << 7;
inline constexpr WindowStyleMask kWindowStyleMaskHUDWindow = 1 << 13;
inline constexpr WindowStyleMask kWindowStyleMaskFullSizeContentView = 1 << 15;

enum class WindowButtonKind : int { Close = 0, Miniaturize = 1, Zoom = 2 };
enum class WindowTitleVisibility : int { Visible = 0, Hidden = 1 };

inline constexpr double kWindowTitleBarHeight = 22;

inline constexpr std::uint64_t kWindowCollectionBehaviorCanJoinAllSpaces = 1 << 0;

class Window : public Responder {
 public:
  // A borderless window whose frame is the content area, with a plain
  // content view filling it.
  static std::shared_ptr<Window> make(Rect frame);
  // A window of the style around the content rect (screen coordinates).
  static std::shared_ptr<Window> makeWithContentRect(Rect contentRect, WindowStyleMask styleMask);
  // Subclasses are made with std::make_shared and then set up with
  // setUpWindow(), which makes the frame view and the content view.
  explicit Window(Rect frame, WindowStyleMask styleMask = kWindowStyleMaskBorderless);
  ~Window() override;

  static std::shared_ptr<Window> keyWindow();
  static std::shared_ptr<Window> mainWindow();
  // The window with that number while it exists.
  static std::shared_ptr<Window> windowWithNumber(std::int64_t number);
  // The windows on screen, front to back: higher levels first, then the
  // most recently ordered front.
  static std::vector<std::shared_ptr<Window>> orderedVisibleWindows();

  // Also the number of its entry in the window server's list.
  std::int64_t windowNumber() const { return windowNumber_; }
  Rect frame() const { return frame_; }
  // Also moves and sizes the frame and content views; posts
  // kWindowDidMoveNotification / kWindowDidResizeNotification when the
  // origin / size changed.
  void setFrame(const Rect& frame);
  virtual void setFrame(const Rect& frame, bool display);
  void setFrameOrigin(Point origin);
  const std::shared_ptr<View>& contentView() const { return contentView_; }
  // The view is resized to fill the content area.
  void setContentView(std::shared_ptr<View> view);
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const std::shared_ptr<const Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::shared_ptr<const Color> color);

  bool isVisible() const { return visible_; }
  // Shown and on the current Space, as the window server's list says.
  bool isOnActiveSpace() const;
  void orderFront();
  void orderOut();
  void makeKeyAndOrderFront();
  // Posts kWindowWillCloseNotification, then orders the window out.
  void close();
  // Places the window in the upper middle of its screen (the main screen
  // when it has none): centred sideways, a third of the spare height above.
  void center();
  // Kept for the platform's contract; our windows are held by their owners.
  bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
  void setReleasedWhenClosed(bool released) { releasedWhenClosed_ = released; }
  // Held weakly.
  std::shared_ptr<WindowDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<WindowDelegate>& delegate) { delegate_ = delegate; }
  virtual bool canBecomeKeyWindow() const { return true; }
  virtual bool canBecomeMainWindow() const { return true; }
  // Takes the key (main) state from the window that has it; each change is
  // announced with the notifications above, the resigning window first.
  void makeKeyWindow();
  void makeMainWindow();
  bool isKeyWindow() const;
  bool isMainWindow() const;

  // The window itself when no view has the focus.
  std::shared_ptr<Responder> firstResponder() const;
  // Asks the current first responder to resign and the new one to accept and
  // become; null makes the window the first responder. False when refused.
  bool makeFirstResponder(const std::shared_ptr<Responder>& responder);

  std::shared_ptr<Screen> screen() const;
  double backingScaleFactor() const;

  Rect convertRectFromScreen(const Rect& rect) const;
  Rect convertRectToScreen(const Rect& rect) const;
  Point convertPointFromScreen(Point point) const;
  Point convertPointToScreen(Point point) const;

  // Renders the window's content at its backing scale.
  void display();
  // Renders when a view in the window needs display.
  void displayIfNeeded();
  bool viewsNeedDisplay() const;
  // What the last display pass drew (null before the first).
  const std::shared_ptr<BitmapImageRep>& backingBitmap() const { return backing_; }

  // --- Auto layout: the window's layout pass (LayoutEngine.h). Display
  // passes run it first; a layout change in the window's views schedules
  // one on the main queue, as the platform's update cycle does.
  void layoutIfNeeded();
  void updateConstraintsIfNeeded();
  // Internal: asks for a layout pass on the main queue (at most one waits).
  void setNeedsLayoutPass();
  // --- Style, title bar, standard buttons and toolbar ---------------------
  WindowStyleMask styleMask() const { return styleMask_; }
  void setStyleMask(WindowStyleMask styleMask);
  static Rect frameRectForContentRect(const Rect& contentRect, WindowStyleMask styleMask);
  static Rect contentRectForFrameRect(const Rect& frameRect, WindowStyleMask styleMask);
  // The content area in screen coordinates, below the title bar and toolbar.
  Rect contentRectForFrameRect(const Rect& frameRect) const;
  // The view at the root of the window's tree: it holds the content view,
  // the title bar's buttons and the toolbar's item views.
  std::shared_ptr<View> frameView() const;
  // The window's own close, minimise and zoom buttons; none when borderless.
  std::shared_ptr<Button> standardWindowButton(WindowButtonKind kind) const;
  // A new standard button of that kind, as the title bar of a window of the
  // style has it.
  static std::shared_ptr<Button> standardWindowButtonForStyleMask(WindowButtonKind kind,
                                                                  WindowStyleMask styleMask);
  WindowTitleVisibility titleVisibility() const { return titleVisibility_; }
  void setTitleVisibility(WindowTitleVisibility visibility);
  const std::shared_ptr<Toolbar>& toolbar() const { return toolbar_; }
  // A toolbar shown on a titled window grows the frame, keeping the content
  // size and the top edge.
  void setToolbar(std::shared_ptr<Toolbar> toolbar);
  // Internal: the toolbar's items or visibility changed.
  void toolbarDidChange();
  // The narrowest content the window takes: what its toolbar needs to show
  // its items whole while it shows (0 without one). Frames set narrower are
  // widened to the right, and the layout pass lays the content out at least
  // this wide.
  double minimumContentWidth() const;
  void performClose();
  void miniaturize();
  void deminiaturize();
  bool isMiniaturized() const { return miniaturized_; }
  void zoom();
  bool isZoomed() const { return zoomed_; }

  // --- Look and level ------------------------------------------------------
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha);
  std::int64_t level() const { return level_; }
  void setLevel(std::int64_t level);
  std::uint64_t collectionBehavior() const { return collectionBehavior_; }
  void setCollectionBehavior(std::uint64_t behavior);
  bool hasShadow() const { return hasShadow_; }
  void setHasShadow(bool hasShadow) { hasShadow_ = hasShadow; }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }

  // Off by default: whether mouse-moved events also go to the first
  // responder (tracking areas hear them either way).
  bool acceptsMouseMovedEvents() const { return acceptsMouseMoved_; }
  void setAcceptsMouseMovedEvents(bool accepts) { acceptsMouseMoved_ = accepts; }

  // --- Frame animation -----------------------------------------------------
  // With `animate`, the frame moves there over animationResizeTime(frame)
  // (eased in and out, about sixty steps a second) while the call runs the
  // main run loop in the event-tracking mode; it returns at the end.
  void setFrame(const Rect& frame, bool display, bool animate);
  // 0.2 s for every 150 points of the largest change of an edge.
  virtual double animationResizeTime(const Rect& newFrame) const;

  // --- Events --------------------------------------------------------------
  // Dispatches an event of this window: mouse downs to the view under the
  // mouse (which becomes the first responder when it accepts), drags and ups
  // to the view that took the down, mouse movements to the tracking areas,
  // key downs first as key equivalents to the views, then to the first
  // responder, scroll-wheel events to the view under the mouse.
  virtual void sendEvent(const UIEvent& event);
  // The end of the key chain: an Escape nobody took becomes the cancel
  // command, sent from the first responder along the chain.
  void keyDown(const UIEvent& event) override;
  // The end of the cancel command's chain: offered to the delegate when it
  // is a responder (a controller that is the window's delegate).
  void cancelOperation(const std::shared_ptr<Object>& sender) override;
  // The next event of the application's queue that matches the mask, for a
  // modal tracking loop (event-tracking mode, no time limit); none when
  // nothing more can arrive.
  std::optional<UIEvent> nextEventMatchingMask(UIEventMask mask);
  // Moves the window with the mouse from a left mouse-down until the button
  // is released (a modal loop over the drags and the release). The events
  // of one gesture are read against the window's place at the press.
  void performWindowDragWithEvent(const UIEvent& event);
  // Marks the tracking areas out of date: every view's updateTrackingAreas
  // runs before the next event.
  void invalidateTrackingAreas() { trackingAreasValid_ = false; }
  void updateTrackingAreasIfNeeded();
  // The text editor shared by the window's text fields (made on first use).
  std::shared_ptr<FieldEditor> fieldEditor(bool create);

  // --- Sheets --------------------------------------------------------------
  // Attaches the sheet and shows it (key when the window is); endSheet
  // orders the sheet out, gives the keys back and calls the handler with
  // the return code. While a sheet is shown the window takes no input of its
  // own: keys go to the sheet, clicks and scrolling only bring it forward,
  // and ordering the window front orders the sheet in front of it.
  void beginSheet(const std::shared_ptr<Window>& sheet,
                  std::function<void(std::int64_t returnCode)> completionHandler);
  void endSheet(const std::shared_ptr<Window>& sheet, std::int64_t returnCode);
  std::shared_ptr<Window> attachedSheet() const { return attachedSheet_; }
  std::shared_ptr<Window> sheetParent() const { return sheetParent_.lock(); }
  bool isSheet() const { return sheetParent() != nullptr; }
  // Internal (the application's sheets): the sheet stays attached until it
  // ends, without a handler of the window's own.
  void attachSheet(const std::shared_ptr<Window>& sheet);
  void detachSheet(const std::shared_ptr<Window>& sheet);

  // Forgets the key and main windows (between tests).
  static void resetForTesting();

 protected:
  // Makes the frame view (with the title bar of a titled window) and a plain
  // content view; factories run it once the window is shared.
  void setUpWindow();

 private:
  // The window's entry in the window server's list brought up to date, once
  // it has one (or, with `orderingFront`, made and moved to the front).
  void updateWindowServerEntry(bool orderingFront);

  void layoutFrameView();
  void dispatchTracking(const UIEvent& event);
  void dispatchKeyDown(const UIEvent& event);
  // True when a shown sheet takes (or turns away) the event instead.
  bool holdsForSheet(const UIEvent& event);
  bool showsToolbar() const;
  double toolbarHeight() const;
  // Gives the window the height that holds a content of `contentHeight`
  // under the title bar and toolbar, and places the toolbar's items.
  void fitFrameAroundContentHeight(double contentHeight);

  std::int64_t windowNumber_;
  Rect frame_;
  WindowStyleMask styleMask_;
  std::shared_ptr<WindowFrameView> frameView_;
  std::uint64_t orderedFrontAt_ = 0;  // guarded by the window-number registry's lock
  std::shared_ptr<View> contentView_;
  std::string title_;
  std::shared_ptr<const Color> backgroundColor_;
  bool visible_ = false;
  std::weak_ptr<Responder> firstResponder_;
  std::shared_ptr<BitmapImageRep> backing_;
  bool layoutPassScheduled_ = false;
  WindowTitleVisibility titleVisibility_ = WindowTitleVisibility::Visible;
  std::shared_ptr<Toolbar> toolbar_;
  bool miniaturized_ = false;
  bool zoomed_ = false;
  double alpha_ = 1;
  std::int64_t level_ = 0;
  std::uint64_t collectionBehavior_ = 0;
  bool hasWindowServerEntry_ = false;
  // The Space it was ordered front on.
  std::uint64_t spaceID_ = 0;
  bool hasShadow_ = true;
  bool opaque_ = true;
  bool acceptsMouseMoved_ = false;
  bool trackingAreasValid_ = false;
  std::weak_ptr<View> mouseDownView_;
  std::shared_ptr<FieldEditor> fieldEditor_;
  std::shared_ptr<Window> attachedSheet_;
  std::weak_ptr<Window> sheetParent_;
  std::function<void(std::int64_t)> sheetHandler_;
  std::weak_ptr<WindowDelegate> delegate_;
  bool releasedWhenClosed_ = true;
  bool offeringCancelToDelegate_ = false;
};

}  // namespace platform
