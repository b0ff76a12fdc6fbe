// Screen identities: display numbers change when displays are unplugged,
// replugged or rearranged, so a screen also gets a display fingerprint (a
// keyed archive of what its hardware reports) that finds the best-matching
// connected screen later. One application-wide default display is kept in
// the user default "AppDefaultDisplayFingerPrint", and callbacks hear when
// the display configuration or the default display's screen changes.
//
// The stored fingerprint is user-writable data: it is decoded with an
// allow-list of plain property-list types only. One recursive lock (the
// screen class's, shared with QNScreenPower) guards the registries, the
// defaults object, the cached fingerprint and the recorded default screen;
// callbacks run with it held while their list is walked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/system/QNScreenCallbackRegistry.h"
#include "platform/core/Value.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/Screen.h"

QN_KIT_EXPORT extern const char* const kQNAppDefaultDisplayFingerPrintKey;

namespace QNScreenID {

using Fingerprint = std::optional<platform::Data>;
using ConfigurationToken = std::shared_ptr<QNScreenCallbacks::Token<>>;
using DefaultScreenToken = std::shared_ptr<
    QNScreenCallbacks::Token<const std::shared_ptr<platform::Screen>&, const platform::Rect&>>;
using ConfigurationCallback = std::function<void(const std::shared_ptr<platform::Object>& owner)>;
using DefaultScreenCallback = std::function<void(const std::shared_ptr<platform::Object>& owner,
                                                 const std::shared_ptr<platform::Screen>& screen,
                                                 const platform::Rect& frame)>;

// --- Per screen -------------------------------------------------------------
QN_KIT_EXPORT std::uint32_t directDisplayID(const platform::Screen& screen);
// The display's product name; none when it has none.
QN_KIT_EXPORT std::optional<std::string> deviceName(const platform::Screen& screen);
QN_KIT_EXPORT platform::Value _fingerprintDict(const platform::Screen& screen);
QN_KIT_EXPORT Fingerprint fingerprint(const platform::Screen& screen);

// --- Fingerprints -----------------------------------------------------------
// The first screen of the main display / the first of another display.
QN_KIT_EXPORT std::shared_ptr<platform::Screen> primaryDisplay();
QN_KIT_EXPORT std::shared_ptr<platform::Screen> firstSecondaryDisplay();
// None for anything but a dictionary.
QN_KIT_EXPORT Fingerprint _QNScreenIDFingerprintFromDictionary(const platform::Value& dictionary);
// Nil for anything but data holding a keyed archive of a dictionary of
// plain values.
QN_KIT_EXPORT platform::Value _QNScreenIDDictionaryFromFingerprint(const platform::Value& data);
QN_KIT_EXPORT Fingerprint primaryDisplayFingerprint();
QN_KIT_EXPORT Fingerprint secondaryDisplayFingerprint();
QN_KIT_EXPORT std::optional<std::string> deviceNameForFingerprint(const Fingerprint& fingerprint);
// The best-matching connected screen; a fallback (primary display, else the
// main screen) sets `returnedDefault`. None, with the flag false, when the
// fingerprint does not decode.
QN_KIT_EXPORT std::shared_ptr<platform::Screen> screenForFingerprint(
    const Fingerprint& fingerprint, bool* returnedDefault = nullptr);

// --- The application's default display ----------------------------------------
// None means the standard user defaults.
QN_KIT_EXPORT std::shared_ptr<platform::UserDefaults> appDefaultDisplayUserDefaults();
QN_KIT_EXPORT void setAppDefaultDisplayUserDefaults(
    std::shared_ptr<platform::UserDefaults> defaults);
// None removes the stored default.
QN_KIT_EXPORT void setAppDefaultDisplayFingerprint(const Fingerprint& fingerprint);
QN_KIT_EXPORT Fingerprint appDefaultDisplayFingerprintWithDefault(const Fingerprint& fallback);
QN_KIT_EXPORT Fingerprint appDefaultDisplayFingerprint();
QN_KIT_EXPORT std::shared_ptr<platform::Screen> appDefaultDisplayScreen();

// --- Callbacks ------------------------------------------------------------------
// Null for a missing callback. The owner (QNScreenCallbacks::screenClassOwner()
// for the class itself) is not retained; its callbacks go when it is freed.
QN_KIT_EXPORT ConfigurationToken registerDisplayConfigurationChangeNotificationBlock(
    ConfigurationCallback callback, const std::shared_ptr<platform::Object>& owner);
QN_KIT_EXPORT void unregisterDisplayConfigurationChangeNotificationBlock(
    const ConfigurationToken& token);
// `performInitialRun` calls the new callback at once, outside the lock.
QN_KIT_EXPORT DefaultScreenToken registerAppDefaultScreenChangeNotificationBlock(
    DefaultScreenCallback callback, bool performInitialRun,
    const std::shared_ptr<platform::Object>& owner);
QN_KIT_EXPORT void unregisterAppDefaultScreenChangeNotificationBlock(
    const DefaultScreenToken& token);

// Calls the default-screen callbacks when the default screen's frame or
// scale changed since the last check.
QN_KIT_EXPORT void _checkForAppDefaultDisplayScreenChanges();
QN_KIT_EXPORT void _QNDisplayConfigurationChanged();

}  // namespace QNScreenID
