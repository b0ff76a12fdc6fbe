/*
 * Puts an item into the system status bar and hangs a menu on it, built from a fixed table of
 * titles and action names. The holder object is created first, since the menu comes from it, and
 * receives the finished status item last.
 */
#include "app/engine/TarnwellStatusItem.h"

#include "app/engine/TarnwellLocalization.h"
#include "platform/graphics/Image.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/StatusBar.h"

namespace {

constexpr double kStatusItemLength = 20.0;

// Title and action of each command; a null title is a separator.
struct Command {
  const char* title;
  const char* action;
};

// Rows become menu entries in this order: ten rows give six commands and four separators. Titles
// go through the localization lookup when the menu is built, so they act as lookup keys as well.
constexpr Command kCommands[] = {
    {"About ..", "about"},
    {nullptr, nullptr},
    {"Check for updates ..", "checkForUpdates"},
    {nullptr, nullptr},
    {"Guided Tour ..", "guidedTour"},
    {"Visit website ..", "visitWebsite"},
    {nullptr, nullptr},
    {"Preferences ..", "openPreferences"},
    {nullptr, nullptr},
    {"Quit", "terminate"},
};

}  // namespace

std::shared_ptr<TarnwellStatusItem> TarnwellStatusItem::init() {
  auto item = std::make_shared<TarnwellStatusItem>();
  auto statusItem = platform::StatusBar::systemStatusBar()->statusItemWithLength(kStatusItemLength);
  statusItem->setImage(platform::Image::imageNamed("TarnwellTitleBarLogo"));
  statusItem->setAlternateImage(platform::Image::imageNamed("TarnwellTitleBarLogoSelected"));
  statusItem->setHighlightMode(true);
  statusItem->setMenu(item->statusMenu());
  item->setStatusItem(std::move(statusItem));
  return item;
}

// Returns a copy of the pointer made under the lock, so the caller's reference stays valid if
// another one is set afterwards.
std::shared_ptr<platform::StatusItem> TarnwellStatusItem::statusItem() const {
  std::lock_guard lock(mutex_);
  return statusItem_;
}

void TarnwellStatusItem::setStatusItem(std::shared_ptr<platform::StatusItem> statusItem) {
  std::lock_guard lock(mutex_);
  statusItem_ = std::move(statusItem);
}

const std::shared_ptr<platform::Menu>& TarnwellStatusItem::statusMenu() {
  // A menu given earlier through setStatusMenu is returned as it is, and the table is then not
  // used.
  if (statusMenu_) return statusMenu_;
  statusMenu_ = std::make_shared<platform::Menu>("");
  for (const Command& command : kCommands) {
    if (command.title)
      statusMenu_->addItemWithTitle(TarnwellLocalizedString(command.title), command.action, "");
    else
      statusMenu_->addItem(platform::MenuItem::separatorItem());
  }
  return statusMenu_;
}
