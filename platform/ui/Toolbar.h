// A window's toolbar: a row of items under the title bar, made from
// identifiers. The toolbar makes the standard spaces itself and asks its
// delegate for every other item; when it is put on a window without items it
// fills itself with the delegate's default identifiers. The delegate is held
// weakly and its operations are optional (asked with respondsToToolbarOperation).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Object.h"
#include "platform/ui/ToolbarItem.h"

namespace platform {

class Toolbar;
class Window;

enum class ToolbarDelegateOperation {
  AllowedItemIdentifiers,
  DefaultItemIdentifiers,
  SelectableItemIdentifiers,
  ItemForItemIdentifier,
};

class ToolbarDelegate {
 public:
  virtual ~ToolbarDelegate() = default;
  virtual bool respondsToToolbarOperation(ToolbarDelegateOperation operation) const {
    return false;
  }
  virtual std::vector<std::string> toolbarAllowedItemIdentifiers(Toolbar& toolbar) { return {}; }
  virtual std::vector<std::string> toolbarDefaultItemIdentifiers(Toolbar& toolbar) { return {}; }
  virtual std::vector<std::string> toolbarSelectableItemIdentifiers(Toolbar& toolbar) { return {}; }
  virtual std::shared_ptr<ToolbarItem> toolbarItemForItemIdentifier(
      Toolbar& toolbar, const std::string& itemIdentifier, bool willBeInsertedIntoToolbar) {
    return nullptr;
  }
};

enum class ToolbarSizeMode : int { Default = 0, Regular = 1, Small = 2 };
enum class ToolbarDisplayMode : int { Default = 0, IconAndLabel = 1, IconOnly = 2, LabelOnly = 3 };

class Toolbar : public Object {
 public:
  explicit Toolbar(std::string identifier);

  const std::string& identifier() const { return identifier_; }
  std::shared_ptr<ToolbarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<ToolbarDelegate>& delegate) { delegate_ = delegate; }
  bool isVisible() const { return visible_; }
  void setVisible(bool visible);
  ToolbarSizeMode sizeMode() const { return sizeMode_; }
  void setSizeMode(ToolbarSizeMode mode) { sizeMode_ = mode; }
  ToolbarDisplayMode displayMode() const { return displayMode_; }
  void setDisplayMode(ToolbarDisplayMode mode) { displayMode_ = mode; }

  const std::vector<std::shared_ptr<ToolbarItem>>& items() const { return items_; }
  // A standard identifier makes its item; any other is asked of the delegate
  // (nothing is inserted when it gives none). The index is clamped to the end.
  void insertItemWithItemIdentifier(const std::string& itemIdentifier, std::size_t index);
  void removeItemAtIndex(std::size_t index);

  // The item shown as chosen (a pane of a preferences window); empty for
  // none. A change redraws the toolbar's items.
  const std::string& selectedItemIdentifier() const { return selectedItemIdentifier_; }
  void setSelectedItemIdentifier(std::string identifier);
  // What the delegate lists as selectable (nothing when it does not say).
  std::vector<std::string> selectableItemIdentifiers();

  // The height of the row: the tallest item's plus a margin above and below.
  double height() const;
  // The room the row gives an item: its view's size (or the size of the view
  // the window draws its image or label with; a plain space is as wide as
  // the inset) within the item's minimum and maximum sizes.
  Size sizeOfItem(const ToolbarItem& item) const;
  // The narrowest row that shows every item whole: the widths of all but the
  // flexible spaces plus the inset at each end. The window's content is kept
  // at least this wide while the toolbar shows.
  double minimumWidth() const;
  // The space at each end of the row.
  static constexpr double kInset = 8;
  // The size of the view the window draws a view-less item with (its image
  // and label in the display mode).
  Size drawnSizeOfItem(const ToolbarItem& item) const;

  // Internal: the window showing the toolbar (not retained); on the first
  // one, an empty toolbar takes the delegate's default items.
  void setWindow(const std::shared_ptr<Window>& window);

 private:
  void changed();

  std::string identifier_;
  std::weak_ptr<ToolbarDelegate> delegate_;
  bool visible_ = true;
  ToolbarSizeMode sizeMode_ = ToolbarSizeMode::Default;
  ToolbarDisplayMode displayMode_ = ToolbarDisplayMode::Default;
  std::vector<std::shared_ptr<ToolbarItem>> items_;
  std::weak_ptr<Window> window_;
  bool populated_ = false;
  std::string selectedItemIdentifier_;
  // The window asks for the row's width on every layout pass and frame
  // change: the drawn size of each label is kept for the display mode it was
  // measured in, which spares building its text attributes each time (a
  // fifth of a pane switch's work without it).
  mutable std::unordered_map<std::string, Size> drawnSizesByLabel_;
  mutable ToolbarDisplayMode drawnSizesMode_ = ToolbarDisplayMode::Default;
};

}  // namespace platform
