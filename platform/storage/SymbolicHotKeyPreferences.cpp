/*
 * The reader is set before the handler is installed, and each call of it synchronizes the domains
 * before it looks the value up.
 */
#include "platform/storage/SymbolicHotKeyPreferences.h"

#include "platform/host/SystemHotKeys.h"
#include "platform/storage/PreferenceDomains.h"

namespace platform::SymbolicHotKeyPreferences {

void install() {
  SystemHotKeys::setPreferencesReader([] {
    PreferenceDomains::synchronize();
    return PreferenceDomains::valueForKey("AppleSymbolicHotKeys", "com.apple.symbolichotkeys");
  });
  SystemHotKeys::install();
}

}  // namespace platform::SymbolicHotKeyPreferences
