#include "QNKit/NSCategories/NibLocalizableKind.h"

#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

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

// A window's title, then its content view (windows have no toolbar yet).
void localizeWindow(NibWalk& walk, const std::shared_ptr<platform::Window>& window) {
  window->setTitle(walk.translate(window->title()));
  if (window->contentView()) walk.localize(window->contentView());
}

void localizeToolTip(NibWalk& walk, const std::shared_ptr<platform::View>& view) {
  view->setToolTip(walk.translate(view->toolTip()));
}

void localizeSubviews(NibWalk& walk, const std::shared_ptr<platform::View>& view) {
  // A copy: the walk must not depend on a list a translation could change.
  const auto subviews = view->subviews();
  for (const auto& subview : subviews) walk.localize(subview);
}

// The table of kinds. Menu items are reached through their menus only: on
// their own they belong to no family the walk goes into.
std::vector<NibLocalizableKind> makeKinds() {
  std::vector<NibLocalizableKind> kinds;
  kinds.push_back(NibLocalizableKind::of<platform::Window>(NibFamily::Window)
                      .parts<platform::Window>(NibStep::Window, localizeWindow));
  kinds.push_back(NibLocalizableKind::of<platform::View>(NibFamily::View)
                      .parts<platform::View>(NibStep::ToolTip, localizeToolTip)
                      .parts<platform::View>(NibStep::Subviews, localizeSubviews));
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
