/*
 * Makes menu items through a chain of overloads. The control-size forms turn the size into a menu
 * font and call the font form, which builds the item, sets its title and enables it; the disabled
 * headings take the same path with a bold font and switch the item off afterwards. The
 * three-string form stands apart and hands its arguments straight to the item's constructor. Each
 * call makes a new item that belongs to no menu yet.
 */
#include "QNKit/NSCategories/QNMenuItemTools.h"

#include <utility>

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/StringDrawing.h"

namespace QNMenuItemTools {

namespace {

// Shared by both bold headings, which differ only in the control size that sets the font size. The
// empty strings leave the item without an action or a key equivalent.
std::shared_ptr<platform::MenuItem> disabledBoldItem(std::string title,
                                                     platform::ControlSize size) {
  auto item = menuItemWithTitle(
      std::move(title), {}, {},
      platform::Font::boldSystemFontOfSize(platform::Font::systemFontSizeForControlSize(size)));
  // Has to follow the call above, because the font form of menuItemWithTitle enables each item it
  // makes.
  item->setEnabled(false);
  return item;
}

}  // namespace

std::shared_ptr<platform::MenuItem> menuItemWithTitle(std::string title, std::string action,
                                                      std::string keyEquivalent,
                                                      const std::shared_ptr<platform::Font>& font) {
  // Built with an empty title because both branches below set the real one, either attributed or
  // plain.
  auto item = std::make_shared<platform::MenuItem>(std::string(), std::move(action),
                                                   std::move(keyEquivalent));
  // A null font falls back to the plain title, so the item is still made and the title is not
  // lost.
  if (font) {
    item->setAttributedTitle(platform::AttributedString(
        std::move(title),
        platform::Value::dictionary(
            {{platform::Value(platform::kFontAttributeName), platform::Value(font)}})));
  } else {
    item->setTitle(std::move(title));
  }
  item->setEnabled(true);
  return item;
}

std::shared_ptr<platform::MenuItem> menuItemWithTitle(std::string title, std::string action,
                                                      std::string keyEquivalent) {
  return std::make_shared<platform::MenuItem>(std::move(title), std::move(action),
                                              std::move(keyEquivalent));
}

std::shared_ptr<platform::MenuItem> menuItemWithTitle(std::string title, std::string action,
                                                      std::string keyEquivalent,
                                                      platform::ControlSize controlSize) {
  // The control size goes through two steps, first to a system font size and then to the menu font
  // of that size. The title therefore becomes an attributed one whenever a font is found, unlike
  // in the three-string form.
  return menuItemWithTitle(
      std::move(title), std::move(action), std::move(keyEquivalent),
      platform::Font::menuFontOfSize(platform::Font::systemFontSizeForControlSize(controlSize)));
}

std::shared_ptr<platform::MenuItem> menuItemWithRegularTitle(std::string title) {
  return menuItemWithTitle(std::move(title), {}, {}, platform::ControlSize::Regular);
}

std::shared_ptr<platform::MenuItem> menuItemWithRegularTitle(
    std::string title, std::string action, const std::shared_ptr<platform::Object>& target) {
  auto item =
      menuItemWithTitle(std::move(title), std::move(action), {}, platform::ControlSize::Regular);
  // The target is not a parameter of the menuItemWithTitle forms, so it is set on the finished
  // item.
  item->setTarget(target);
  return item;
}

std::shared_ptr<platform::MenuItem> menuItemWithSmallTitle(std::string title) {
  return menuItemWithTitle(std::move(title), {}, {}, platform::ControlSize::Small);
}

std::shared_ptr<platform::MenuItem> menuItemWithDisabledRegularBoldTitle(std::string title) {
  return disabledBoldItem(std::move(title), platform::ControlSize::Regular);
}

std::shared_ptr<platform::MenuItem> menuItemWithDisabledSmallBoldTitle(std::string title) {
  return disabledBoldItem(std::move(title), platform::ControlSize::Small);
}

std::shared_ptr<platform::MenuItem> menuItemWithBoldTitle(std::string title) {
  return menuItemWithDisabledRegularBoldTitle(std::move(title));
}

}  // namespace QNMenuItemTools
