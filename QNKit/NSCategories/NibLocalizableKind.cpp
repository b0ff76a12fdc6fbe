#include "QNKit/NSCategories/NibLocalizableKind.h"

#include "platform/ui/Button.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ToolbarItem.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace NSBundleTools {
namespace {

// Each item's submenu first, then the item's title. An attributed title with
// text keeps its attributes: only a translation that differs replaces the
// text, and only then is the menu told; a plain title is always set and told.
void localizeMenuItems(NibWalk& walk, const std::shared_ptr<platform::Menu>& menu) {
  for (const auto& item : menu->items()) {
    if (auto submenu = item->submenu()) walk.localize(submenu);
    auto attributed = item->attributedTitle();
    if (attributed && attributed->length() > 0) {
      const std::string translated = walk.translate(attributed->string());
      if (translated == attributed->string()) continue;
      attributed->replaceCharactersInRange({0, attributed->length()}, translated);
      item->setAttributedTitle(*attributed);
    } else {
      item->setTitle(walk.translate(item->title()));
    }
    menu->itemChanged(item);
  }
}

// A window's title, then its content view and its toolbar.
void localizeWindow(NibWalk& walk, const std::shared_ptr<platform::Window>& window) {
  window->setTitle(walk.translate(window->title()));
  if (window->contentView()) walk.localize(window->contentView());
  if (window->toolbar()) walk.localize(window->toolbar());
}

// Each item's label and palette label, then its view.
void localizeToolbarItems(NibWalk& walk, const std::shared_ptr<platform::Toolbar>& toolbar) {
  for (const auto& item : toolbar->items()) {
    item->setLabel(walk.translate(item->label()));
    item->setPaletteLabel(walk.translate(item->paletteLabel()));
    if (item->view()) walk.localize(item->view());
  }
}

// A pop-up button keeps its title: its menu's items are what it shows.
void localizePopUpMenu(NibWalk& walk, const std::shared_ptr<platform::PopUpButton>& popUp) {
  if (auto menu = popUp->menu()) walk.localize(menu);
}

// A control with an image cell keeps its string value.
void localizeStringValue(NibWalk& walk, const std::shared_ptr<platform::TextField>& field) {
  if (field->cell()->image()) return;
  field->setStringValue(walk.translate(field->stringValue()));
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
  kinds.push_back(NibLocalizableKind::of<platform::Toolbar>(NibFamily::Toolbar)
                      .parts<platform::Toolbar>(NibStep::Toolbar, localizeToolbarItems));
  // Controls before plain views: a subclass comes before its superclass.
  kinds.push_back(NibLocalizableKind::of<platform::PopUpButton>(NibFamily::View)
                      .parts<platform::View>(NibStep::ToolTip, localizeToolTip)
                      .parts<platform::PopUpButton>(NibStep::PopUpMenu, localizePopUpMenu)
                      .parts<platform::View>(NibStep::Subviews, localizeSubviews));
  kinds.push_back(NibLocalizableKind::of<platform::Button>(NibFamily::View)
                      .parts<platform::View>(NibStep::ToolTip, localizeToolTip)
                      .text(NibStep::Title, &platform::Button::title, &platform::Button::setTitle)
                      .text(NibStep::AlternateTitle, &platform::Button::alternateTitle,
                            &platform::Button::setAlternateTitle)
                      .parts<platform::View>(NibStep::Subviews, localizeSubviews));
  kinds.push_back(NibLocalizableKind::of<platform::TextField>(NibFamily::View)
                      .parts<platform::TextField>(NibStep::StringValue, localizeStringValue)
                      .parts<platform::View>(NibStep::ToolTip, localizeToolTip)
                      .text(NibStep::PlaceholderString, &platform::TextField::placeholderString,
                            &platform::TextField::setPlaceholderString)
                      .parts<platform::View>(NibStep::Subviews, localizeSubviews));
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
