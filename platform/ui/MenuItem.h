// One entry of a menu: a command (title, action, target), a separator, or
// the parent of a submenu.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/graphics/AttributedString.h"

namespace platform {

class Menu;

enum class MenuItemState : std::int64_t { Mixed = -1, Off = 0, On = 1 };

class MenuItem : public Object {
 public:
  MenuItem(std::string title = {}, std::string action = {}, std::string keyEquivalent = {});

  // Answers "setTarget" and "setAction" for the senders' target/action contract.
  static const std::shared_ptr<Class>& runtimeClass();
  static std::shared_ptr<MenuItem> separatorItem();

  bool isSeparatorItem() const { return separator_; }

  std::string title() const;
  void setTitle(std::string title);
  // A selector name; empty: no action.
  std::string action() const;
  void setAction(std::string action);
  // Not retained; none sends the action along the responder chain.
  std::shared_ptr<Object> target() const;
  void setTarget(const std::shared_ptr<Object>& target);
  std::string keyEquivalent() const;
  void setKeyEquivalent(std::string keyEquivalent);
  std::int64_t tag() const;
  void setTag(std::int64_t tag);
  MenuItemState state() const;
  void setState(MenuItemState state);
  bool isEnabled() const;
  void setEnabled(bool enabled);
  Value representedObject() const;
  void setRepresentedObject(Value object);

  // Shown in place of the plain title when set (its font, for one);
  // setting it makes the title its text.
  std::optional<AttributedString> attributedTitle() const;
  void setAttributedTitle(AttributedString title);

  std::shared_ptr<Menu> submenu() const;
  void setSubmenu(const std::shared_ptr<Menu>& submenu);
  bool hasSubmenu() const { return submenu() != nullptr; }
  // The menu holding the item; not retained.
  std::shared_ptr<Menu> menu() const;

 private:
  friend class Menu;
  void setMenu(const std::shared_ptr<Menu>& menu);

  mutable std::mutex mutex_;
  bool separator_ = false;
  std::string title_;
  std::string action_;
  std::weak_ptr<Object> target_;
  std::string keyEquivalent_;
  std::int64_t tag_ = 0;
  MenuItemState state_ = MenuItemState::Off;
  bool enabled_ = true;
  Value representedObject_;
  std::optional<AttributedString> attributedTitle_;
  std::shared_ptr<Menu> submenu_;
  std::weak_ptr<Menu> menu_;
};

}  // namespace platform
