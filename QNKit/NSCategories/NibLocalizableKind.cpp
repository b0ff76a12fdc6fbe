#include "QNKit/NSCategories/NibLocalizableKind.h"

#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"

namespace NSBundleTools {
namespace {

// Each item's submenu first, then the item's title; the menu hears of every
// item whose title was set. Menu items have no attributed titles yet, so the
// plain title is the one translated.
void localizeMenuItems(NibWalk& walk, const std::shared_ptr<platform::Menu>& menu) {
  for (const auto& item : menu->items()) {
    if (auto submenu = item->submenu()) walk.localize(submenu);
    item->setTitle(walk.translate(item->title()));
    menu->itemChanged(item);
  }
}

// The table of kinds. Menu items are reached through their menus only: on
// their own they belong to no family the walk goes into.
std::vector<NibLocalizableKind> makeKinds() {
  std::vector<NibLocalizableKind> kinds;
  kinds.push_back(NibLocalizableKind::of<platform::Menu>(NibFamily::Menu)
                      .text(NibStep::Title, &platform::Menu::title, &platform::Menu::setTitle)
                      .parts<platform::Menu>(NibStep::MenuItems, localizeMenuItems));
  return kinds;
}

}  // namespace

const NibLocalizableKind* NibLocalizableKind::kindOf(const platform::Object& object) {
  static const std::vector<NibLocalizableKind> kinds = makeKinds();
  for (const auto& kind : kinds) {
    if (kind.matches_(object)) return &kind;
  }
  return nullptr;
}

}  // namespace NSBundleTools
