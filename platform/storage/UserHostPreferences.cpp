/*
 * Reads and writes single preference values in the domain file that an application, a user and a
 * host select. Each public operation first has fileForDomain() check the three names and stops
 * when it gives no path. The current user's values then go through PreferenceDomains, while other
 * users' property list files are read and rewritten here directly. setValue() records failed
 * writes in a set shared by the whole process, which synchronize() consults.
 */
#include "platform/storage/UserHostPreferences.h"

#include <pwd.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/core/LockedState.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/StateRoot.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/PropertyList.h"

namespace platform {
namespace {

// Domain files whose last write failed.
LockedState<std::set<std::filesystem::path>>& unwrittenDomains() {
  static NoDestructor<LockedState<std::set<std::filesystem::path>>> instance;
  return *instance;
}

std::string currentUserName() {
  // Goes by the effective user; an account without a password entry gives an empty name.
  if (const passwd* entry = ::getpwuid(::geteuid())) return entry->pw_name;
  return {};
}

bool isCurrentUser(std::string_view user) {
  // The empty check keeps an empty user from matching when the account's name could not be found.
  return user == kPreferencesCurrentUser || (!user.empty() && user == currentUserName());
}

std::optional<PreferencesHost> hostKind(std::string_view host) {
  if (host == kPreferencesAnyHost) return PreferencesHost::Any;
  // The host's own identifier counts as the current host; any other host name is refused.
  if (host == kPreferencesCurrentHost || host == PreferenceDomains::currentHostIdentifier()) {
    return PreferencesHost::Current;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> UserHostPreferences::fileForDomain(
    std::string_view application, std::string_view user, std::string_view host) {
  const std::optional<PreferencesHost> kind = hostKind(host);
  if (!kind || !PreferenceDomains::isValidDomainName(application)) return std::nullopt;
  // Tested before the folders below, so the current user's own login name leads to the same file
  // as the constant, not to "Users/<name>".
  if (isCurrentUser(user)) return PreferenceDomains::fileForDomain(application, *kind);
  std::filesystem::path folder = StateRoot::preferencesDirectory() / "Users";
  if (user == kPreferencesAnyUser) {
    folder /= "Any User";
  } else if (PreferenceDomains::isValidDomainName(user)) {
    // The name becomes a path component, hence the check before it is appended.
    folder /= std::string(user);
  } else {
    return std::nullopt;
  }
  if (*kind == PreferencesHost::Current) {
    // For any user and the application "com.example.app" this gives "Users/Any
    // User/ByHost/com.example.app.<host identifier>.plist"; for any host, "Users/Any
    // User/com.example.app.plist".
    return folder / "ByHost" /
           (std::string(application) + "." + PreferenceDomains::currentHostIdentifier() + ".plist");
  }
  return folder / (std::string(application) + ".plist");
}

bool UserHostPreferences::setValue(std::string_view key, const Value& value,
                                   std::string_view application, std::string_view user,
                                   std::string_view host) {
  const std::optional<std::filesystem::path> file = fileForDomain(application, user, host);
  if (!file) {
    log("Preferences: refused the domain " + std::string(application) + " of user " +
        std::string(user) + " on host " + std::string(host));
    return false;
  }
  bool written = false;
  // An injected failure skips the write but is still recorded below, so synchronize() reports it
  // too.
  if (FileManager::injectedFailure(FileOperation::CreateFile, *file) != 0) {
    written = false;
  } else if (isCurrentUser(user)) {
    // The host can be dereferenced because fileForDomain() gives no path for one that hostKind()
    // refuses.
    written = PreferenceDomains::setValueForKey(key, value, application, *hostKind(host));
  } else if (value.isNone() || PropertyList::isPropertyList(value)) {
    // A damaged file is kept aside first; one that cannot be is not replaced.
    bool unreadableInPlace = false;
    // The whole dictionary is read, changed and written back, which keeps the domain's other keys.
    Value dictionary =
        PreferenceDomains::readDomainFile(*file, &unreadableInPlace).value_or(Dictionary{});
    if (value.isNone()) {
      dictionary.remove(Value(key));
    } else {
      dictionary.set(Value(key), value);
    }
    written = !unreadableInPlace &&
              PropertyList::writeFile(dictionary, *file, PropertyListFormat::Binary, nullptr);
  }
  // A value that is no property list also arrives here as not written, and so marks the file
  // although it was not touched.
  auto [unwritten, lock] = unwrittenDomains().lock();
  if (written) {
    unwritten.erase(*file);
  } else {
    unwritten.insert(*file);
  }
  return written;
}

Value UserHostPreferences::value(std::string_view key, std::string_view application,
                                 std::string_view user, std::string_view host) {
  const std::optional<std::filesystem::path> file = fileForDomain(application, user, host);
  if (!file) return Value();
  if (isCurrentUser(user)) {
    return PreferenceDomains::valueForKey(key, application, *hostKind(host));
  }
  std::optional<Value> dictionary = PropertyList::readFile(*file, nullptr);
  return dictionary ? (*dictionary)[Value(key)] : Value();
}

bool UserHostPreferences::synchronize(std::string_view application, std::string_view user,
                                      std::string_view host) {
  const std::optional<std::filesystem::path> file = fileForDomain(application, user, host);
  if (!file) return false;
  if (isCurrentUser(user) && !PreferenceDomains::synchronize()) return false;
  auto [unwritten, lock] = unwrittenDomains().lock();
  // The last write of the file decides: a failure followed by a success answers true, as does a
  // file this process never wrote.
  return !unwritten.contains(*file);
}

}  // namespace platform
