// Menus: an ordered list of items with automatic validation along the
// responder chain, and, for tests, choosing an item and opening the menu.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/MenuItem.h"

namespace platform {

class View;

// Default centre: an item of the sending menu changed (itemChanged); the user
// info holds the item's index under kMenuItemIndexKey.
inline constexpr const char* kMenuDidChangeItemNotification = "NSMenuDidChangeItemNotification";
inline constexpr const char* kMenuItemIndexKey = "NSMenuItemIndex";

class Menu : public Object {
 public:
  explicit Menu(std::string title = {});

  std::string title() const;
  void setTitle(std::string title);

  std::vector<std::shared_ptr<MenuItem>> items() const;
  std::size_t numberOfItems() const;
  // Null past the end.
  std::shared_ptr<MenuItem> itemAtIndex(std::size_t index) const;
  // -1 when the item is not in the menu.
  std::int64_t indexOfItem(const std::shared_ptr<MenuItem>& item) const;
  std::shared_ptr<MenuItem> itemWithTitle(std::string_view title) const;
  std::shared_ptr<MenuItem> itemWithTag(std::int64_t tag) const;

  // An item held by another menu leaves that menu first; an item already in
  // this one is not added twice.
  void addItem(const std::shared_ptr<MenuItem>& item);
  // The index is clamped to the end.
  void insertItem(const std::shared_ptr<MenuItem>& item, std::size_t index);
  std::shared_ptr<MenuItem> addItemWithTitle(std::string title, std::string action,
                                             std::string keyEquivalent);
  void removeItem(const std::shared_ptr<MenuItem>& item);
  void removeItemAtIndex(std::size_t index);
  void removeAllItems();

  // Tells the menu that the item's look changed (its title, say): posts
  // kMenuDidChangeItemNotification. Nothing for an item of another menu.
  void itemChanged(const std::shared_ptr<MenuItem>& item);

  // The menu whose item holds this one as its submenu; not retained.
  std::shared_ptr<Menu> supermenu() const;

  // On by default: update() sets each item's enabled state.
  bool autoenablesItems() const;
  void setAutoenablesItems(bool autoenables);
  // Validates the items: an item with an action is enabled when the object
  // that would take the action (its target, or with no target the first
  // responder along the chain that answers it) exists and, if it answers
  // "validateMenuItem", says yes. Items with a submenu are enabled; other
  // items without an action and separators are not.
  void update();

  // Chooses the item as the user would: validates the menu and, when the
  // item is enabled, sends its action (the item is the sender). True when
  // the action was sent.
  bool chooseItem(const std::shared_ptr<MenuItem>& item);
  bool chooseItemAtIndex(std::size_t index);

  // Shows the menu: validates it and records it in openedMenusForTesting().
  void open();
  // Shows the menu as a pop-up next to `anchor` (screen coordinates, when
  // known) and answers the item chosen in it: the next queued choice
  // (queueChoiceForTesting); with none queued, the person's pick through the
  // pop-up tracker when a screen has set one; none when the menu was
  // dismissed or the choice names no enabled item of the menu.
  std::shared_ptr<MenuItem> popUpAndTrack(std::optional<Rect> anchor = std::nullopt);
  // Lets a person pick from pop-up menus: the screen a person looks at shows
  // the menu next to the anchor and answers the item picked (none when the
  // menu was dismissed), turning the run loop meanwhile. An empty tracker
  // takes it away again. Main thread.
  using PopUpTracker =
      std::function<std::shared_ptr<MenuItem>(Menu& menu, std::optional<Rect> anchor)>;
  static void setPopUpTracker(PopUpTracker tracker);
  // The platform's positioned pop-up: the menu opens with `positioningItem`
  // (none: the top of the menu) at `location` in `view`'s coordinates, the
  // user picks the next queued choice, whose action is sent; it stays the
  // highlighted item. True when an item was chosen.
  bool popUpMenuPositioningItem(const std::shared_ptr<MenuItem>& positioningItem, Point location,
                                View* view);
  // The item under the mouse when the menu last closed; none when dismissed.
  std::shared_ptr<MenuItem> highlightedItem() const;

  // Test-only.

  // What reached it, kept only while recording is on (platform/core/Recording.h).
  static std::vector<std::shared_ptr<Menu>> openedMenusForTesting();

  // Forgets the opened menus and queued choices (between tests).
  static void resetForTesting();
  // The index the user picks in the next menu that pops up (-1 dismisses it).
  static void queueChoiceForTesting(std::int64_t index);
  // Where positioned pop-ups opened, kept while recording is on.
  struct PopUpRecord {
    std::shared_ptr<Menu> menu;
    std::shared_ptr<MenuItem> positioningItem;
    Point location;
    const View* view = nullptr;
  };
  static std::vector<PopUpRecord> popUpsForTesting();

 private:
  friend class MenuItem;
  void setSupermenu(const std::shared_ptr<Menu>& supermenu);
  bool validate(const MenuItem& item) const;
  void detach(const std::shared_ptr<MenuItem>& item);

  mutable std::mutex mutex_;
  std::string title_;
  std::vector<std::shared_ptr<MenuItem>> items_;
  std::weak_ptr<Menu> supermenu_;
  bool autoenablesItems_ = true;
  std::shared_ptr<MenuItem> highlightedItem_;
};

}  // namespace platform
