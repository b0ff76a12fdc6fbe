// A pop-up for choosing the application's default display: the primary
// display, the secondary display, each connected screen by name, and, when
// the stored choice matches no connected screen, that display marked
// "(disconnected)". Each item carries the fingerprint it stands for; a
// choice is stored through the screen identities. The menu is built once
// and does not follow later screen changes. Main thread only.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/ui/PopUpButton.h"

class QN_KIT_EXPORT QNAppDefaultDisplayPopUpButton : public platform::PopUpButton {
 public:
  // Its own target, with the menu built.
  static std::shared_ptr<QNAppDefaultDisplayPopUpButton> make(platform::Rect frame = {},
                                                              bool pullsDown = false);
  // Zero frame, for auto layout, hugging its content horizontally.
  static std::shared_ptr<QNAppDefaultDisplayPopUpButton> appDefaultDisplayPopUpButton();

  void appDefaultDisplay_refreshMenu();
  // Stores the selected item's fingerprint; other senders are ignored.
  void appDefaultDisplay_otherItemSelected(const std::shared_ptr<platform::Object>& sender);

  static const std::shared_ptr<platform::Class>& runtimeClass();

  QNAppDefaultDisplayPopUpButton(platform::Rect frame, bool pullsDown);
};
