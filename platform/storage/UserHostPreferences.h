// Preference values of any application for a user and a host (the
// platform's CFPreferencesSetValue and CFPreferencesSynchronize with an
// application, user and host). The current user's domains are those of
// PreferenceDomains; the domains of every user ("kCFPreferencesAnyUser") and
// of a named user lie below the preferences folder, in "Users/Any User" and
// "Users/<name>", laid out the same way (per host in "ByHost").
//
// User names are checked like domain names: a name that could leave the
// folder is refused. Hosts are the current host or any host.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/core/Value.h"

namespace platform {

inline constexpr std::string_view kPreferencesCurrentUser = "kCFPreferencesCurrentUser";
inline constexpr std::string_view kPreferencesAnyUser = "kCFPreferencesAnyUser";
inline constexpr std::string_view kPreferencesCurrentHost = "kCFPreferencesCurrentHost";
inline constexpr std::string_view kPreferencesAnyHost = "kCFPreferencesAnyHost";

class UserHostPreferences {
 public:
  // The domain file; nothing for a refused application, user or host.
  static std::optional<std::filesystem::path> fileForDomain(std::string_view application,
                                                            std::string_view user,
                                                            std::string_view host);
  // Sets (a nil value removes) the key; false when refused or not written.
  static bool setValue(std::string_view key, const Value& value, std::string_view application,
                       std::string_view user, std::string_view host);
  static Value value(std::string_view key, std::string_view application, std::string_view user,
                     std::string_view host);
  // Whether the domain's values reached its file: false when refused or
  // when the last write to it failed.
  static bool synchronize(std::string_view application, std::string_view user,
                          std::string_view host);
};

}  // namespace platform
