// The small window a status item opens: a borderless, non-activating panel
// at the status level with an arrow on top that points at the centre of a
// view (the status bar button; near the screen's edge as close to it as the
// arrow's base fits beside the rounded corner) and, below it, a rounded container holding a
// content view controller's view. It hangs centred 2 points under that view,
// keeps 10 points off the screen's side edges, follows the view's window
// when it moves, and shows and hides with a 0.2 s fade and a 10-point slide
// (or only the fade, or at once). The content view controller hears the
// veil and unveil notices around every change of visibility. Main thread
// only.
#pragma once

#include <functional>
#include <memory>

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNBlockView.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/Panel.h"
#include "platform/ui/ViewController.h"

class QN_KIT_EXPORT QNStatusItemWindow : public platform::Panel {
 public:
  using Completion = std::function<void()>;

  // How the window shows and hides.
  enum Transition : unsigned { kTransitionNone = 0, kTransitionFade = 1, kTransitionFadeSlide = 2 };

  // A new window with a zero content rectangle, set up.
  static std::shared_ptr<QNStatusItemWindow> statusItemWindow();
  QNStatusItemWindow(platform::Rect frame, platform::WindowStyleMask styleMask);
  ~QNStatusItemWindow() override;

  bool canBecomeKeyWindow() const override { return true; }

  // The view the window hangs from; its window's moves re-place this one.
  const std::shared_ptr<platform::View>& positionRelativeToView() const { return positionView_; }
  void setPositionRelativeToView(std::shared_ptr<platform::View> view);

  // `rect` re-placed centred under `view` (unchanged without a view).
  platform::Rect frameRect(const platform::Rect& rect, const platform::View* view) const;
  using platform::Window::setFrame;
  // Re-places the frame under the position view unless a pure move was
  // asked for while re-placing is off.
  void setFrame(const platform::Rect& frame, bool display) override;

  void showWindowWithCompletionHandler(Completion completion);
  void hideWindowWithCompletionHandler(Completion completion);

  const std::shared_ptr<platform::ViewController>& itemWindowContentViewController() const {
    return contentViewController_;
  }
  void setItemWindowContentViewController(std::shared_ptr<platform::ViewController> controller);

  double arrowWidth() const { return arrowWidth_; }
  void setArrowWidth(double width) { arrowWidth_ = width; }
  // Used when the window is made; a later value is kept only.
  double arrowHeight() const { return arrowHeight_; }
  void setArrowHeight(double height) { arrowHeight_ = height; }
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius) { cornerRadius_ = radius; }
  const std::shared_ptr<const platform::Color>& arrowColor() const { return arrowColor_; }
  void setArrowColor(std::shared_ptr<const platform::Color> color);
  const std::shared_ptr<const platform::Color>& containerBackgroundColor() const {
    return containerBackgroundColor_;
  }
  void setContainerBackgroundColor(std::shared_ptr<const platform::Color> color);
  const std::shared_ptr<platform::View>& containerView() const { return containerView_; }
  void setContainerView(std::shared_ptr<platform::View> view) { containerView_ = std::move(view); }
  unsigned transition() const { return transition_; }
  void setTransition(unsigned transition) { transition_ = transition; }
  // Whether the window is shown; observable under "open".
  bool isOpen() const { return open_; }

  // The arrow's outline in the arrow view's coordinates.
  std::shared_ptr<platform::BezierPath> arrowPath() const;

 protected:
  void setUpStatusItemWindow();

 private:
  void animateWindowTransitionIn(bool in, Completion completion);
  void setOpen(bool open);
  void positionViewWindowMoved(const platform::Notification& notification);

  std::shared_ptr<QNBlockView> arrowView_;
  std::shared_ptr<platform::View> containerView_;
  std::shared_ptr<platform::View> positionView_;
  std::shared_ptr<platform::ViewController> contentViewController_;
  std::shared_ptr<const platform::Color> arrowColor_;
  std::shared_ptr<const platform::Color> containerBackgroundColor_;
  double arrowWidth_ = 40;
  double arrowHeight_ = 10;
  double cornerRadius_ = 5;
  bool autoTransformFrame_ = true;
  unsigned transition_ = kTransitionFadeSlide;
  bool open_ = false;
};
