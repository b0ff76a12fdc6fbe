// The view a toolbar shows for an item without a view of its own: the
// item's image above its label, or either alone as the toolbar's display
// mode says, on a rounded highlight while the item is the toolbar's
// selected one. A click makes a selectable item (one the delegate lists as
// selectable) the selected one, then sends the item's action to its target
// through the application with the item as the sender.
#pragma once

#include <memory>

#include "platform/ui/Toolbar.h"
#include "platform/ui/ToolbarItem.h"
#include "platform/ui/View.h"

namespace platform {

class ToolbarItemView : public View {
 public:
  ToolbarItemView(std::shared_ptr<ToolbarItem> item, const std::shared_ptr<Toolbar>& toolbar);

  // The size the item takes in a toolbar of that display mode.
  static Size sizeForItem(const ToolbarItem& item, ToolbarDisplayMode mode);

  const std::shared_ptr<ToolbarItem>& item() const { return item_; }
  bool isSelected() const;

  bool isFlipped() const override { return true; }
  void drawRect(const Rect& dirtyRect) override;
  void mouseDown(const UIEvent& event) override;
  bool mouseDownCanMoveWindow() const override { return false; }
  std::string className() const override { return "ToolbarItemView"; }

 private:
  std::shared_ptr<ToolbarItem> item_;
  std::weak_ptr<Toolbar> toolbar_;
};

}  // namespace platform
