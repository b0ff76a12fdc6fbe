// Windows: a frame in screen coordinates (the content area: windows here
// have no title bar of their own), a content view, key and main state with
// their notifications, the first responder, the screen, a background colour
// and a display pass that renders the view tree at the screen's backing
// scale into the window's backing bitmap.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace platform {

inline constexpr const char* kWindowDidBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
inline constexpr const char* kWindowDidResignKeyNotification = "NSWindowDidResignKeyNotification";
inline constexpr const char* kWindowDidBecomeMainNotification = "NSWindowDidBecomeMainNotification";
inline constexpr const char* kWindowDidResignMainNotification = "NSWindowDidResignMainNotification";

class Window : public Responder {
 public:
  // The window gets a plain content view filling its frame.
  static std::shared_ptr<Window> make(Rect frame);
  explicit Window(Rect frame);

  static std::shared_ptr<Window> keyWindow();
  static std::shared_ptr<Window> mainWindow();

  Rect frame() const { return frame_; }
  void setFrame(const Rect& frame);
  const std::shared_ptr<View>& contentView() const { return contentView_; }
  // The view is resized to fill the window.
  void setContentView(std::shared_ptr<View> view);
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::shared_ptr<const Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::shared_ptr<const Color> color) {
    backgroundColor_ = std::move(color);
  }

  bool isVisible() const { return visible_; }
  void orderFront();
  void orderOut();
  void makeKeyAndOrderFront();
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

  // Forgets the key and main windows (between tests).
  static void resetForTesting();

 private:
  Rect frame_;
  std::shared_ptr<View> contentView_;
  std::string title_;
  std::shared_ptr<const Color> backgroundColor_;
  bool visible_ = false;
  std::weak_ptr<Responder> firstResponder_;
  std::shared_ptr<BitmapImageRep> backing_;
  bool layoutPassScheduled_ = false;
};

}  // namespace platform
