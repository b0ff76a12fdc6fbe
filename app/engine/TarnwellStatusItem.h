// The application's item in the menu bar: the logo and a menu of six
// commands. The commands have no target, so they travel the responder chain
// to the application delegate (about, updates, guided tour, website,
// preferences) and to the application object (quit).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/core/Object.h"
#include "platform/ui/Menu.h"
#include "platform/ui/StatusItem.h"

class TarnwellStatusItem : public platform::Object {
 public:
  // A status item of length 20 in the system status bar, showing the logo
  // (and its highlighted form while the menu is open), with the menu.
  static std::shared_ptr<TarnwellStatusItem> init();

  std::shared_ptr<platform::StatusItem> statusItem() const;
  void setStatusItem(std::shared_ptr<platform::StatusItem> statusItem);
  // Built on first use and never changed afterwards.
  const std::shared_ptr<platform::Menu>& statusMenu();
  void setStatusMenu(std::shared_ptr<platform::Menu> menu) { statusMenu_ = std::move(menu); }

  std::string className() const override { return "TarnwellStatusItem"; }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<platform::StatusItem> statusItem_;
  std::shared_ptr<platform::Menu> statusMenu_;
};
