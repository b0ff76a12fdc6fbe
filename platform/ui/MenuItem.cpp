/*
 * Holds the state of one menu entry behind its own lock and keeps the links between the item, the
 * menu that holds it and its submenu in step. The item owns its submenu but refers weakly to its
 * menu and target, so a menu and its items do not keep each other alive. setSubmenu and setMenu
 * each pass the holding menu on to the submenu, so the two may be called in either order. Other
 * menus are called only after the item's lock is released.
 */
#include "platform/ui/MenuItem.h"

#include <utility>
#include <vector>

#include "platform/core/ClassBuilder.h"
#include "platform/ui/Menu.h"

namespace platform {

MenuItem::MenuItem(std::string title, std::string action, std::string keyEquivalent)
    : title_(std::move(title)),
      action_(std::move(action)),
      keyEquivalent_(std::move(keyEquivalent)) {
  // Makes sure the runtime class is built by the time the first item exists; later items reuse it.
  runtimeClass();
}

const std::shared_ptr<Class>& MenuItem::runtimeClass() {
  // The static is initialised once, even when several threads create their first items together.
  static const std::shared_ptr<Class> cls =
      ClassBuilder<MenuItem>("MenuItem", Class::root())
          .method("setTarget", "v@:@",
                  [](MenuItem& self, const std::vector<Value>& arguments) {
                    // A message without an argument clears the target.
                    self.setTarget(arguments.empty() ? nullptr : arguments[0].asObject());
                    return Value();
                  })
          .method("setAction", "v@::",
                  [](MenuItem& self, const std::vector<Value>& arguments) {
                    // A message without an argument leaves the item with no action.
                    self.setAction(arguments.empty() ? std::string() : arguments[0].asString());
                    return Value();
                  })
          .commit();
  return cls;
}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
  auto item = std::make_shared<MenuItem>();
  // Set before the item is handed out and not changed afterwards, which is why isSeparatorItem()
  // reads it without the lock.
  item->separator_ = true;
  item->enabled_ = false;
  return item;
}

std::string MenuItem::title() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return title_;
}
void MenuItem::setTitle(std::string title) {
  std::lock_guard<std::mutex> lock(mutex_);
  title_ = std::move(title);
  // A plain title replaces the styled one; if that were kept, it would still be shown in place of
  // the new text.
  attributedTitle_.reset();
}
std::string MenuItem::action() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return action_;
}
void MenuItem::setAction(std::string action) {
  std::lock_guard<std::mutex> lock(mutex_);
  action_ = std::move(action);
}
std::shared_ptr<Object> MenuItem::target() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A target that has been destroyed reads as null, just as if none had been set.
  return target_.lock();
}
void MenuItem::setTarget(const std::shared_ptr<Object>& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  target_ = target;
}
std::string MenuItem::keyEquivalent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keyEquivalent_;
}
void MenuItem::setKeyEquivalent(std::string keyEquivalent) {
  std::lock_guard<std::mutex> lock(mutex_);
  keyEquivalent_ = std::move(keyEquivalent);
}
std::int64_t MenuItem::tag() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tag_;
}
void MenuItem::setTag(std::int64_t tag) {
  std::lock_guard<std::mutex> lock(mutex_);
  tag_ = tag;
}
MenuItemState MenuItem::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}
void MenuItem::setState(MenuItemState state) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = state;
}
bool MenuItem::isEnabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return enabled_;
}
void MenuItem::setEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = enabled;
}
std::optional<AttributedString> MenuItem::attributedTitle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return attributedTitle_;
}
void MenuItem::setAttributedTitle(AttributedString title) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The text must be read before the next line moves the title away.
  title_ = title.string();
  attributedTitle_ = std::move(title);
}
Value MenuItem::representedObject() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return representedObject_;
}
void MenuItem::setRepresentedObject(Value object) {
  std::lock_guard<std::mutex> lock(mutex_);
  representedObject_ = std::move(object);
}

std::shared_ptr<Menu> MenuItem::submenu() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return submenu_;
}

// Moves the supermenu link from the old submenu to the new one. The local copy keeps the old menu
// alive until it has been told, even when this item held the last reference.
void MenuItem::setSubmenu(const std::shared_ptr<Menu>& submenu) {
  std::shared_ptr<Menu> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old = submenu_;
    submenu_ = submenu;
  }
  // Setting the same submenu again skips this step, as its link is only renewed below.
  if (old && old != submenu) old->setSupermenu(nullptr);
  if (submenu) {
    // menu() takes the item's lock, so this must stay outside the block above. For an item not yet
    // in a menu it gives null, and setMenu fills in the link on insertion.
    submenu->setSupermenu(menu());
  }
}

std::shared_ptr<Menu> MenuItem::menu() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return menu_.lock();
}

// Called by Menu after it has changed its list; null means the item was removed. The submenu is
// copied under the lock and told afterwards, so the locks of item and submenu are not nested.
void MenuItem::setMenu(const std::shared_ptr<Menu>& menu) {
  std::shared_ptr<Menu> child;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    menu_ = menu;
    child = submenu_;
  }
  if (child) child->setSupermenu(menu);
}

}  // namespace platform
