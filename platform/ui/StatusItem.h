// An item in the menu bar's status area: a length, an image with an
// alternate (highlighted) image, a title, and a menu shown when clicked.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/core/Object.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Menu.h"
#include "platform/ui/StatusBarButton.h"

namespace platform {

class StatusBar;

// Lengths with a meaning of their own; any other length is fixed, in points.
inline constexpr double kVariableStatusItemLength = -1.0;  // fits the content
inline constexpr double kSquareStatusItemLength = -2.0;    // as wide as the bar is thick

class StatusItem : public Object {
 public:
  StatusItem(const std::shared_ptr<StatusBar>& statusBar, double length);

  // The bar that holds the item; not retained.
  std::shared_ptr<StatusBar> statusBar() const;

  double length() const;
  void setLength(double length);
  std::shared_ptr<Image> image() const;
  void setImage(std::shared_ptr<Image> image);
  std::shared_ptr<Image> alternateImage() const;
  void setAlternateImage(std::shared_ptr<Image> image);
  bool highlightMode() const;
  void setHighlightMode(bool highlightMode);
  std::string title() const;
  void setTitle(std::string title);
  std::shared_ptr<Menu> menu() const;
  void setMenu(std::shared_ptr<Menu> menu);
  const std::shared_ptr<StatusBarButton>& button() const { return button_; }

  // Clicks the item: with a menu, highlights the button (when in highlight
  // mode) while the menu is open, opens it, and ends the highlight. False
  // when there is no menu to show.
  bool click();

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<StatusBar> statusBar_;
  double length_;
  std::shared_ptr<Image> image_;
  std::shared_ptr<Image> alternateImage_;
  bool highlightMode_ = false;
  std::string title_;
  std::shared_ptr<Menu> menu_;
  const std::shared_ptr<StatusBarButton> button_;
};

}  // namespace platform
