/*
 * Offers the possible default displays in a menu and writes the user's pick back as the stored
 * fingerprint. A refresh reads the stored choice, lists the entries, then turns them into menu
 * items and selects the matching one. Each item carries its fingerprint as represented object, so
 * the selection handler needs no second look at the screens. The action reaches that handler by
 * name through the runtime class, and make() connects target, action and menu.
 */
#include "QNKit/controls/QNAppDefaultDisplayPopUpButton.h"

#include <optional>
#include <string>
#include <vector>

#include "QNKit/NSCategories/QNMenuItemTools.h"
#include "QNKit/controls/QNKitStrings.h"
#include "QNKit/system/QNScreenID.h"
#include "platform/core/ClassBuilder.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Menu.h"

namespace {

// Used both to register the method and to set the action; the two must agree for the message to
// arrive.
constexpr const char* kSelectedAction = "appDefaultDisplay_otherItemSelected";

// From the kit's table named after the class.
std::string localized(const char* key) {
  return QNKitLocalizedString(key, "QNAppDefaultDisplayPopUpButton");
}

// A set screen marks the entry of a connected display, and the refresh picks its way of matching
// by that.
struct MenuEntry {
  bool separator = false;
  std::string title;
  QNScreenID::Fingerprint fingerprint;
  std::shared_ptr<platform::Screen> screen;
};

}  // namespace

QNAppDefaultDisplayPopUpButton::QNAppDefaultDisplayPopUpButton(platform::Rect frame, bool pullsDown)
    : PopUpButton(frame, pullsDown) {
  // Makes sure the class and its action method are registered before an instance can receive the
  // action.
  runtimeClass();
}

const std::shared_ptr<platform::Class>& QNAppDefaultDisplayPopUpButton::runtimeClass() {
  // Built on the first call; later calls return the same class.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNAppDefaultDisplayPopUpButton>("QNAppDefaultDisplayPopUpButton",
                                                             PopUpButton::runtimeClass())
          .method(
              kSelectedAction, "v@:@",
              [](QNAppDefaultDisplayPopUpButton& self, const std::vector<platform::Value>& args) {
                // The encoding "v@:@" means no result and one object argument after self and
                // selector. A call without arguments passes null, which the handler ignores as a
                // foreign sender.
                self.appDefaultDisplay_otherItemSelected(args.empty() ? nullptr
                                                                      : args[0].asObject());
                return platform::Value();
              })
          .commit();
  return cls;
}

std::shared_ptr<QNAppDefaultDisplayPopUpButton> QNAppDefaultDisplayPopUpButton::make(
    platform::Rect frame, bool pullsDown) {
  auto button = std::make_shared<QNAppDefaultDisplayPopUpButton>(frame, pullsDown);
  // The target takes a shared_ptr to the button, which does not exist yet inside the constructor.
  // A button constructed directly has no target, action or items from this class.
  button->setTarget(button);
  button->setAction(kSelectedAction);
  button->appDefaultDisplay_refreshMenu();
  return button;
}

std::shared_ptr<QNAppDefaultDisplayPopUpButton>
QNAppDefaultDisplayPopUpButton::appDefaultDisplayPopUpButton() {
  auto button = make({}, false);
  button->setTranslatesAutoresizingMaskIntoConstraints(false);
  button->setContentHuggingPriority(platform::kLayoutPriorityRequired,
                                    platform::LayoutConstraintOrientation::Horizontal);
  return button;
}

void QNAppDefaultDisplayPopUpButton::appDefaultDisplay_refreshMenu() {
  removeAllItems();
  const QNScreenID::Fingerprint stored = QNScreenID::appDefaultDisplayFingerprint();
  bool returnedDefault = false;
  const auto resolved = QNScreenID::screenForFingerprint(stored, &returnedDefault);

  // Each entry, separators included, becomes one menu item, so the index here is also the item's
  // index: primary 0, secondary 1, separator 2, first connected screen 3.
  std::vector<MenuEntry> entries{
      {false, localized("Primary display"), QNScreenID::primaryDisplayFingerprint(), nullptr},
      {false, localized("Secondary display"), QNScreenID::secondaryDisplayFingerprint(), nullptr},
      {true, {}, std::nullopt, nullptr}};
  for (const auto& screen : platform::Screen::screens()) {
    entries.push_back({false, QNScreenID::deviceName(*screen).value_or(""),
                       QNScreenID::fingerprint(*screen), screen});
  }
  if (stored && returnedDefault) {
    const std::string name = QNScreenID::deviceNameForFingerprint(stored).value_or("Unknown");
    entries.push_back({true, {}, std::nullopt, nullptr});
    entries.push_back({false, name + " " + localized("(disconnected)"), stored, nullptr});
  }

  std::int64_t selected = -1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& entry = entries[i];
    if (entry.separator) {
      menu()->addItem(platform::MenuItem::separatorItem());
      continue;
    }
    auto item = QNMenuItemTools::menuItemWithRegularTitle(entry.title);
    item->setRepresentedObject(entry.fingerprint ? platform::Value(*entry.fingerprint)
                                                 : platform::Value());
    bool marked = false;
    // Entries without a screen match by fingerprint, so a stored primary display selects item 0,
    // and the selected == -1 test then keeps the same physical screen from being marked too.
    // Screens match the resolved one by object or by display ID, and not at all when it is only a
    // fallback.
    if (!entry.screen) {
      marked = stored == entry.fingerprint;
    } else if (selected == -1 && !returnedDefault && resolved) {
      marked = entry.screen == resolved ||
               QNScreenID::directDisplayID(*entry.screen) == QNScreenID::directDisplayID(*resolved);
    }
    if (marked) {
      item->setState(platform::MenuItemState::On);
      selected = static_cast<std::int64_t>(i);
    }
    menu()->addItem(item);
  }
  if (selected != -1) selectItemAtIndex(selected);
}

void QNAppDefaultDisplayPopUpButton::appDefaultDisplay_otherItemSelected(
    const std::shared_ptr<platform::Object>& sender) {
  if (sender.get() != this) return;
  auto item = selectedItem();
  if (!item) return;
  const platform::Value object = item->representedObject();
  // An item without a fingerprint stores nullopt, which replaces the earlier choice.
  QNScreenID::setAppDefaultDisplayFingerprint(
      object.isData() ? QNScreenID::Fingerprint(object.asData()) : std::nullopt);
}
