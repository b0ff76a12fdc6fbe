// The root view of a window's tree: it holds the content view at the bottom
// and, for a titled window, the title bar above it (its background, the
// title, the close, minimise and zoom buttons) with the toolbar's items in a
// row under the title (items without a view of their own get a
// ToolbarItemView). The buttons' group is hovered while the mouse is over
// any of them (mouseInGroup), so that all three show their symbols.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/WindowButton.h"

namespace platform {

class ToolbarItem;

class WindowFrameView : public View {
 public:
  explicit WindowFrameView(Rect frame);

  // The title bar's buttons; none for a borderless window.
  std::shared_ptr<Button> button(WindowButtonKind kind) const;
  // Makes (or drops) the buttons for the style.
  void setUpButtons(WindowStyleMask styleMask);
  // Places the content view, the buttons and the toolbar's item views.
  void tile();
  bool isGroupHovered() const { return groupHovered_; }
  void setGroupHovered(bool hovered);

  bool mouseInGroup(const View& button) const override;
  void updateTrackingAreas() override;
  void mouseEntered(const UIEvent& event) override;
  void mouseExited(const UIEvent& event) override;
  void drawRect(const Rect& dirtyRect) override;

 private:
  Rect buttonGroupRect() const;

  std::array<std::shared_ptr<WindowButton>, 3> buttons_;
  std::vector<std::shared_ptr<View>> toolbarViews_;
  // The views made for items without one, kept while their item is shown.
  std::map<const ToolbarItem*, std::shared_ptr<View>> itemViews_;
  bool groupHovered_ = false;
};

}  // namespace platform
