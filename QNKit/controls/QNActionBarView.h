// A thin bar of small action buttons. The bar draws a border in the theme's
// divider colour on chosen sides (by default the top line when its frame
// starts at x = 0, else all four), a white background (or a clear one over
// a visual-effect view it places behind itself when it sits in its window's
// bottom-left corner), and a 1-point separator at the right edge of each
// subview that does not touch the next one (none when only one would be
// drawn). Its buttons (QNActionBarButtonView) draw their image and title
// centred: in style 0 with the theme's pressed gradient and content
// shadow, in style 1 plainly with the title in the accent colour. The bar
// passes its style on to its buttons.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"
#include "platform/ui/VisualEffectView.h"

namespace platform {
class KeyedUnarchiver;
}

class QN_KIT_EXPORT QNActionBarButtonView : public platform::Button {
 public:
  using Button::Button;

  unsigned style() const { return style_; }
  // 0: the theme's look; 1: plain, the title in the accent colour.
  void setStyle(unsigned style);

  bool isFlipped() const override { return false; }
  bool isOpaque() const override { return false; }
  bool allowsVibrancy() const override { return false; }
  void drawRect(const platform::Rect& dirtyRect) override;

 private:
  unsigned style_ = 0;
};

class QN_KIT_EXPORT QNActionBarView : public platform::View {
 public:
  // Border on the top side only when the frame's x is 0, else on all four.
  explicit QNActionBarView(platform::Rect frame = {});
  ~QNActionBarView() override;
  // A bar read from a window's archive: the record's frame, and the border
  // sides that frame gives; null when the frame is malformed.
  static std::shared_ptr<QNActionBarView> initWithCoder(platform::KeyedUnarchiver& coder);
  // Registers "QNActionBarView", a kind of "NSView", with the archive class
  // registry. Once; later calls do nothing.
  static void registerArchiveClass();

  unsigned style() const { return style_; }
  // Stores the style and hands it to every direct subview that is an
  // action-bar button.
  void setStyle(unsigned style);
  // The side bits of QNTheme::drawBorderInRect: 1 left, 2 right, 4 top, 8 bottom.
  std::uint32_t borderSides() const { return borderSides_; }
  void setBorderSides(std::uint32_t sides);
  const std::shared_ptr<platform::VisualEffectView>& effectView() const { return effectView_; }
  void setEffectView(std::shared_ptr<platform::VisualEffectView> view) {
    effectView_ = std::move(view);
  }

  using View::addSubview;
  // The separators follow the subviews, so the bar is redrawn after either
  // form of adding.
  void addSubview(const std::shared_ptr<platform::View>& view, bool below,
                  const platform::View* relativeTo) override;
  // The effect view follows the bar's frame.
  void setFrame(const platform::Rect& frame) override;
  // Leaving its superview takes the effect view away with the bar.
  void viewDidMoveToSuperview() override;
  void drawRect(const platform::Rect& dirtyRect) override;

  // Where the separators go: the subviews' right edges that are no
  // subview's left edge (single precision), none when only one is left.
  std::vector<float> separatorPositions() const;

 private:
  void placeEffectViewIfInCorner();
  void dropEffectView();

  unsigned style_ = 0;
  std::uint32_t borderSides_ = 0;
  std::shared_ptr<platform::VisualEffectView> effectView_;
};
