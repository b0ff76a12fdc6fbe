#include "platform/storage/PreferenceDomains.h"

#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "platform/core/Error.h"
#include "platform/core/LockedState.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/StateRoot.h"
#include "platform/storage/DamagedFiles.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/StorageErrors.h"

namespace platform {
namespace {

constexpr const char* kGlobalFileName = ".GlobalPreferences";

struct CachedDomain {
  Value dictionary;  // a dictionary; empty when the file is missing
  std::filesystem::file_time_type modified{};
  std::uintmax_t size = 0;
  bool onDisk = false;
  // The file could not be read nor kept aside: nothing may replace it.
  bool unreadableInPlace = false;
};

struct Store {
  std::map<std::filesystem::path, CachedDomain>
      domains;  // by file, so a new state root starts afresh
  std::map<PreferenceDomains::ListenerToken, PreferenceDomains::Listener> listeners;
  PreferenceDomains::ListenerToken nextToken = 1;
  std::optional<std::string> hostOverride;
};

LockedState<Store>& store() {
  static NoDestructor<LockedState<Store>> s;
  return *s;
}

std::string machineIdentifier() {
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(file);
    std::string id;
    if (in >> id && !id.empty() && id.find('/') == std::string::npos) return id;
  }
  return "localhost";
}

void stamp(CachedDomain& domain, const std::filesystem::path& file) {
  std::error_code ec;
  domain.onDisk = std::filesystem::is_regular_file(file, ec);
  domain.modified = domain.onDisk ? std::filesystem::last_write_time(file, ec)
                                  : std::filesystem::file_time_type{};
  domain.size = domain.onDisk ? std::filesystem::file_size(file, ec) : 0;
}

bool changedOnDisk(const CachedDomain& domain, const std::filesystem::path& file) {
  CachedDomain now;
  stamp(now, file);
  return now.onDisk != domain.onDisk || now.modified != domain.modified || now.size != domain.size;
}

// Loads on first use. Called with the store locked.
CachedDomain& cached(Store& s, const std::filesystem::path& file) {
  auto it = s.domains.find(file);
  if (it != s.domains.end()) return it->second;
  CachedDomain domain;
  domain.dictionary = PreferenceDomains::readDomainFile(file, &domain.unreadableInPlace)
                          .value_or(Value(Dictionary{}));
  stamp(domain, file);
  return s.domains.emplace(file, std::move(domain)).first->second;
}

// Writes or removes the file. Called with the store locked.
bool persist(CachedDomain& domain, const std::filesystem::path& file) {
  std::error_code ec;
  if (domain.unreadableInPlace) {
    // Once more: the folder may have become writable meanwhile.
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ec)) &&
        !DamagedFiles::keepAside(file, "found unreadable earlier"))
      return false;
    domain.unreadableInPlace = false;
  }
  if (domain.dictionary.count() == 0) {
    std::filesystem::remove(file, ec);
    stamp(domain, file);
    return !ec;
  }
  Error error;
  bool ok = PropertyList::writeFile(domain.dictionary, file, PropertyListFormat::Binary, &error);
  if (!ok)
    platform::log("Preferences: could not write " + file.string() + ": " +
                  error.localizedDescription());
  stamp(domain, file);
  return ok;
}

std::vector<PreferenceDomains::Listener> listenersCopy() {
  auto [s, lock] = store().lock();
  std::vector<PreferenceDomains::Listener> out;
  for (const auto& [token, listener] : s.listeners) out.push_back(listener);
  return out;
}

void announce(const std::string& name, PreferencesHost host, const std::vector<std::string>& keys,
              PreferenceDomains::Phase phase) {
  if (keys.empty()) return;
  for (const auto& listener : listenersCopy()) listener(name, host, keys, phase);
}

std::vector<std::string> differingKeys(const Value& a, const Value& b) {
  std::set<std::string> keys;
  for (const auto& [k, v] : a.asDictionary()) {
    if (b[k] != v || b[k].kind() != v.kind()) keys.insert(k.asString());
  }
  for (const auto& [k, v] : b.asDictionary()) {
    if (!a.contains(k)) keys.insert(k.asString());
  }
  return {keys.begin(), keys.end()};
}

std::string canonicalName(std::string_view name) {
  return name == kGlobalDomain ? std::string(kGlobalDomain) : std::string(name);
}

}  // namespace

std::optional<Value> PreferenceDomains::readDomainFile(const std::filesystem::path& file,
                                                       bool* unreadableInPlace) {
  if (unreadableInPlace) *unreadableInPlace = false;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
    return Value(Dictionary{});
  Error error;
  std::optional<Value> value = PropertyList::readFile(file, &error);
  if (value && value->isDictionary()) return value;
  const std::string reason = value ? "it holds no dictionary" : error.localizedDescription();
  if (!DamagedFiles::keepAside(file, reason) && unreadableInPlace) *unreadableInPlace = true;
  return std::nullopt;
}

bool PreferenceDomains::isValidDomainName(std::string_view name) {
  if (name == kGlobalDomain) return true;
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (char c : name) {
    if (c == '/' || c == '\0' || c == '\\') return false;
  }
  return true;
}

std::optional<std::filesystem::path> PreferenceDomains::fileForDomain(std::string_view name,
                                                                      PreferencesHost host) {
  if (!isValidDomainName(name)) return std::nullopt;
  std::string base = name == kGlobalDomain ? kGlobalFileName : std::string(name);
  std::filesystem::path folder = StateRoot::preferencesDirectory();
  if (host == PreferencesHost::Current)
    return folder / "ByHost" / (base + "." + currentHostIdentifier() + ".plist");
  return folder / (base + ".plist");
}

Value PreferenceDomains::domain(std::string_view name, PreferencesHost host) {
  auto file = fileForDomain(name, host);
  if (!file) return Value();
  auto [s, lock] = store().lock();
  const Value& dictionary = cached(s, *file).dictionary;
  return dictionary.count() ? dictionary : Value();
}

Value PreferenceDomains::valueForKey(std::string_view key, std::string_view name,
                                     PreferencesHost host) {
  auto file = fileForDomain(name, host);
  if (!file) return Value();
  auto [s, lock] = store().lock();
  return cached(s, *file).dictionary[Value(key)];
}

bool PreferenceDomains::setValueForKey(std::string_view key, const Value& value,
                                       std::string_view name, PreferencesHost host) {
  auto file = fileForDomain(name, host);
  if (!file) {
    platform::log("Preferences: refused the domain name \"" + std::string(name) + "\"");
    return false;
  }
  if (!value.isNone() && !PropertyList::isPropertyList(value)) {
    platform::log("Attempt to set a non-property-list object " + value.description() +
                  " as a preferences value for key " + std::string(key));
    return false;
  }
  std::string domainName = canonicalName(name);
  std::vector<std::string> keys{std::string(key)};
  announce(domainName, host, keys, Phase::WillChange);
  bool ok;
  {
    auto [s, lock] = store().lock();
    CachedDomain& domain = cached(s, *file);
    domain.dictionary.set(Value(key), value);
    ok = persist(domain, *file);
  }
  announce(domainName, host, keys, Phase::DidChange);
  return ok;
}

bool PreferenceDomains::setDomain(std::string_view name, const Value& dictionary,
                                  PreferencesHost host) {
  auto file = fileForDomain(name, host);
  if (!file) {
    platform::log("Preferences: refused the domain name \"" + std::string(name) + "\"");
    return false;
  }
  if (!dictionary.isNone() &&
      (!dictionary.isDictionary() || !PropertyList::isPropertyList(dictionary))) {
    platform::log("Preferences: a domain must be a property-list dictionary");
    return false;
  }
  Value replacement = dictionary.isNone() ? Value(Dictionary{}) : dictionary;
  Value previous = PreferenceDomains::domain(name, host);
  std::vector<std::string> keys =
      differingKeys(previous.isNone() ? Value(Dictionary{}) : previous, replacement);
  std::string domainName = canonicalName(name);
  announce(domainName, host, keys, Phase::WillChange);
  bool ok;
  {
    auto [s, lock] = store().lock();
    CachedDomain& domain = cached(s, *file);
    domain.dictionary = replacement;
    ok = persist(domain, *file);
  }
  announce(domainName, host, keys, Phase::DidChange);
  return ok;
}

bool PreferenceDomains::synchronize() {
  struct Reload {
    std::filesystem::path file;
    Value fresh;
    std::vector<std::string> keys;
  };
  std::vector<Reload> reloads;
  {
    auto [s, lock] = store().lock();
    for (auto& [file, domain] : s.domains) {
      if (!changedOnDisk(domain, file)) continue;
      std::optional<Value> fresh =
          PreferenceDomains::readDomainFile(file, &domain.unreadableInPlace);
      if (!fresh) {
        // Another program left a file that cannot be read: what this process
        // holds is the last good state, and its next write restores it.
        stamp(domain, file);
        continue;
      }
      auto keys = differingKeys(domain.dictionary, *fresh);
      reloads.push_back({file, std::move(*fresh), std::move(keys)});
    }
  }
  std::filesystem::path byHost = StateRoot::preferencesDirectory() / "ByHost";
  for (Reload& r : reloads) {
    // Recover the domain's name and host from its file.
    PreferencesHost host =
        r.file.parent_path() == byHost ? PreferencesHost::Current : PreferencesHost::Any;
    std::string name = r.file.stem().string();
    if (host == PreferencesHost::Current) {
      std::string suffix = "." + currentHostIdentifier();
      if (name.size() > suffix.size()) name.resize(name.size() - suffix.size());
    }
    if (name == kGlobalFileName) name = std::string(kGlobalDomain);
    announce(name, host, r.keys, Phase::WillChange);
    {
      auto [s, lock] = store().lock();
      CachedDomain& domain = s.domains[r.file];
      domain.dictionary = std::move(r.fresh);
      stamp(domain, r.file);
    }
    announce(name, host, r.keys, Phase::DidChange);
  }
  return true;
}

std::string PreferenceDomains::currentHostIdentifier() {
  {
    auto [s, lock] = store().lock();
    if (s.hostOverride) return *s.hostOverride;
  }
  static const std::string machine = machineIdentifier();
  return machine;
}

void PreferenceDomains::setCurrentHostIdentifier(std::optional<std::string> identifier) {
  auto [s, lock] = store().lock();
  s.hostOverride = std::move(identifier);
}

PreferenceDomains::ListenerToken PreferenceDomains::addListener(Listener listener) {
  auto [s, lock] = store().lock();
  ListenerToken token = s.nextToken++;
  s.listeners.emplace(token, std::move(listener));
  return token;
}

void PreferenceDomains::removeListener(ListenerToken token) {
  auto [s, lock] = store().lock();
  s.listeners.erase(token);
}

void PreferenceDomains::resetForTesting() {
  auto [s, lock] = store().lock();
  s.domains.clear();
  s.listeners.clear();
  s.hostOverride.reset();
}

}  // namespace platform
