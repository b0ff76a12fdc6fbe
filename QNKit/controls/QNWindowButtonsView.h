// The window's close, minimise and zoom buttons anywhere in its view tree
// (in a custom bar, say), in a row or a column. While in a window it hides
// the window's own three buttons unless told to keep them, and gives them
// back when it leaves. Like the title bar, it shows the symbols of all
// three while the mouse is over the group. Main thread only.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/ui/Button.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/View.h"

class QN_KIT_EXPORT QNWindowButtonsView : public platform::View {
 public:
  enum Orientation : unsigned { kHorizontal = 0, kVertical = 1 };

  using View::View;

  unsigned orientation() const { return orientation_; }
  void setOrientation(unsigned orientation);
  // The stored spacing, or the orientation's default (6 in a row, 4 in a
  // column) while it is 0.
  double buttonSpacing() const;
  void setButtonSpacing(double spacing);
  // Read at the next move into a window.
  bool keepSystemProvidedWindowButtons() const { return keepSystemButtons_; }
  void setKeepSystemProvidedWindowButtons(bool keep) { keepSystemButtons_ = keep; }

  const std::shared_ptr<platform::Button>& closeButton() const { return close_; }
  const std::shared_ptr<platform::Button>& minimizeButton() const { return minimize_; }
  const std::shared_ptr<platform::Button>& zoomButton() const { return zoom_; }

  bool isHovered() const { return hovered_; }
  // Redraws the buttons.
  void setIsHovered(bool hovered);

  platform::Size intrinsicContentSize() const override;
  void layout() override;
  void viewWillMoveToWindow(platform::Window* window) override;
  void updateTrackingAreas() override;
  void mouseEntered(const platform::UIEvent& event) override;
  void mouseExited(const platform::UIEvent& event) override;
  // What the standard buttons ask their container: the group is hovered.
  bool mouseInGroup(const platform::View& button) const override { return hovered_; }

 private:
  void changedArrangement();

  platform::Window* trackingWindow_ = nullptr;  // compared only, never followed
  unsigned orientation_ = kHorizontal;
  double spacing_ = 0;
  bool keepSystemButtons_ = false;
  std::shared_ptr<platform::Button> close_, minimize_, zoom_;
  std::shared_ptr<platform::Button> removedClose_, removedMinimize_, removedZoom_;
  std::shared_ptr<platform::TrackingArea> hoverArea_;
  bool hovered_ = false;
};

// A clip view laid out from the top.
class QN_KIT_EXPORT QNFlippedClipView : public platform::ClipView {
 public:
  using ClipView::ClipView;
  bool isFlipped() const override { return true; }
};
