#include "platform/storage/PreferenceDomains.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/core/Error.h"
#include "platform/core/LockedState.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/StateRoot.h"
#include "platform/storage/DamagedFiles.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/StorageErrors.h"
#include "platform/storage/WholeFiles.h"

namespace platform {
namespace {

constexpr const char* kGlobalFileName = ".GlobalPreferences";

// Why a file that is there was not taken in and stays where it is: nothing
// replaces it until it is read or kept aside.
enum class LeftInPlace {
  Unreadable,  // it could not be read (no descriptor left, no permission, I/O)
  Damaged,     // it is damaged and could not be kept aside
};

struct CachedDomain {
  Value dictionary;  // a dictionary; empty when the file is missing
  // The file as this process last read or wrote it.
  FileVersion version;
  // Keys this process changed since then: over a file changed on disk,
  // these keep this process's values and every other key takes the file's.
  std::set<std::string> unwritten;
  std::optional<LeftInPlace> leftInPlace;
  // Why the file could not be read, as last logged (said once).
  std::string unreadableReason;
  // Why the last write failed, as logged: a write that keeps failing for
  // the same reason is said once, until it succeeds or fails otherwise.
  std::string writeFailureSaid;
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

// A file that changed this long ago or less and does not parse, or one
// removed that long ago or less, may be in the middle of a save: an editor
// that truncates and rewrites it, or removes it and writes it anew. Such a
// file is read again after a short pause, for about as long.
constexpr std::chrono::nanoseconds kSaveMoment = std::chrono::seconds(2);
constexpr std::chrono::milliseconds kSettlePause{25};

// Tests whose editor a loaded machine may stall in a save for longer set
// their own moment.
std::atomic<std::int64_t> saveMomentNanoseconds{kSaveMoment.count()};

enum class FileState { Read, Missing, Damaged, Unreadable };

struct FileRead {
  FileState state = FileState::Missing;
  Value dictionary = Value(Dictionary{});  // the file's; empty when missing
  FileVersion version;                     // of the very file read
  std::string reason;                      // why it was not read (damaged, unreadable)
};

FileRead readOnce(const std::filesystem::path& file) {
  FileRead read;
  Error error;
  // Only the user's own file decides their settings: one of another user's
  // (made first where a link points, say) is not read.
  const std::optional<Data> bytes =
      readFileBytes(file, &error, kWholeFileMaxBytes, &read.version, FileOwner::ThisUser);
  if (!bytes) {
    // Only a file read whole can be damaged; any other failure says nothing
    // about what the file holds.
    read.state =
        error.code() == kFileReadNoSuchFileError ? FileState::Missing : FileState::Unreadable;
    read.reason = error.localizedDescription();
    return read;
  }
  Error parseError;
  std::optional<Value> value = PropertyList::read(*bytes, &parseError);
  if (value && value->isDictionary()) {
    read.state = FileState::Read;
    read.dictionary = std::move(*value);
    return read;
  }
  read.state = FileState::Damaged;
  read.reason = value ? "it holds no dictionary" : parseError.localizedDescription();
  return read;
}

// File times are the file system's, so this is the real wall clock, not the
// platform's (which tests move).
bool aMomentAgo(const timespec& when) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t apart = (std::int64_t{now.tv_sec} - when.tv_sec) * 1'000'000'000 +
                             (std::int64_t{now.tv_nsec} - when.tv_nsec);
  const std::int64_t moment = saveMomentNanoseconds.load();
  return apart < moment && apart > -moment;
}

// Whether what was read may be a save under way: a file that does not parse
// and changed a moment ago, or a file this process had (`hadFile`) that
// went missing a moment ago.
bool maySaveUnderWay(const FileRead& read, const std::filesystem::path& file, bool hadFile) {
  if (read.state == FileState::Damaged) return aMomentAgo(read.version.modified);
  if (read.state != FileState::Missing || !hadFile) return false;
  const std::optional<timespec> removed = lastChangeAt(file);
  return removed && aMomentAgo(*removed);
}

// Reads the file, and again after a short pause for as long as it may be a
// save under way, a moment's worth of pauses at most: a file that stays
// damaged is damaged, one that stays missing was removed. The pauses are
// counted rather than timed, so a process the machine stalls between two
// reads still reads the save's end.
FileRead readSettled(const std::filesystem::path& file, bool hadFile) {
  const std::int64_t rereads =
      saveMomentNanoseconds.load() / std::chrono::nanoseconds(kSettlePause).count();
  for (std::int64_t reread = 0;; ++reread) {
    FileRead read = readOnce(file);
    if (reread >= rereads || !maySaveUnderWay(read, file, hadFile)) return read;
    std::this_thread::sleep_for(kSettlePause);
  }
}

// A domain file read for taking in: the file's dictionary (empty when it is
// missing), or none when it was not taken in: a damaged one is kept aside,
// and `leftInPlace` says why one stays where it is. `version` is the version
// read, or what is at the path otherwise.
struct DomainRead {
  std::optional<Value> dictionary;
  FileVersion version;
  std::optional<LeftInPlace> leftInPlace;
  std::string reason;
};

DomainRead readDomain(const std::filesystem::path& file, bool hadFile, DamagedFiles::Then then) {
  FileRead read = readSettled(file, hadFile);
  DomainRead domain;
  switch (read.state) {
    case FileState::Read:
    case FileState::Missing:
      domain.dictionary = std::move(read.dictionary);
      domain.version = read.version;
      return domain;
    case FileState::Unreadable:
      domain.leftInPlace = LeftInPlace::Unreadable;
      break;
    case FileState::Damaged:
      if (!DamagedFiles::keepAside(file, read.reason, then))
        domain.leftInPlace = LeftInPlace::Damaged;
      break;
  }
  domain.reason = std::move(read.reason);
  domain.version = currentFileVersion(file);
  return domain;
}

// Notes why a domain's file was left where it is; a file that could not be
// read is said once for each reason.
void noteLeftInPlace(CachedDomain& domain, const std::filesystem::path& file,
                     const DomainRead& read, DamagedFiles::Then then) {
  domain.leftInPlace = read.leftInPlace;
  if (read.leftInPlace != LeftInPlace::Unreadable) {
    domain.unreadableReason.clear();
    return;
  }
  if (read.reason == domain.unreadableReason) return;
  domain.unreadableReason = read.reason;
  DamagedFiles::logLeftInPlace(file, read.reason, then);
}

// Loads on first use; temporary files a killed writer left are removed
// then. Called with the store locked.
CachedDomain& cached(Store& s, const std::filesystem::path& file) {
  auto it = s.domains.find(file);
  if (it != s.domains.end()) return it->second;
  removeStaleTemporaryFiles(file);
  CachedDomain domain;
  const DomainRead read = readDomain(file, false, DamagedFiles::Then::StartsFromDefaults);
  domain.dictionary = read.dictionary.value_or(Value(Dictionary{}));
  domain.version = read.version;
  noteLeftInPlace(domain, file, read, DamagedFiles::Then::StartsFromDefaults);
  return s.domains.emplace(file, std::move(domain)).first->second;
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

// What the file holds, with this process's unwritten changes over it.
Value overlaid(const Value& onDisk, const CachedDomain& domain) {
  Value merged = onDisk;
  for (const std::string& key : domain.unwritten)
    merged.set(Value(key), domain.dictionary[Value(key)]);
  return merged;
}

// A file changed on disk since this process read or wrote it (or one that
// could not be read), read again: nothing when it is unchanged or is not
// taken in (a damaged file is kept aside, and the values held are the last
// good ones, which the next write restores). Called with the store locked.
struct DiskChange {
  Value onDisk;
  FileVersion version;
};
std::optional<DiskChange> diskChange(CachedDomain& domain, const std::filesystem::path& file) {
  if (domain.leftInPlace != LeftInPlace::Unreadable && currentFileVersion(file) == domain.version)
    return std::nullopt;
  DomainRead read = readDomain(file, domain.version.exists, DamagedFiles::Then::KeepsValuesHeld);
  // A file read is left in place until it is taken in.
  if (read.dictionary) return DiskChange{std::move(*read.dictionary), read.version};
  noteLeftInPlace(domain, file, read, DamagedFiles::Then::KeepsValuesHeld);
  domain.version = read.version;
  return std::nullopt;
}

// Takes in a change on disk; answers the keys whose values changed.
std::vector<std::string> takeIn(CachedDomain& domain, const DiskChange& change) {
  Value merged = overlaid(change.onDisk, domain);
  std::vector<std::string> keys = differingKeys(domain.dictionary, merged);
  domain.dictionary = std::move(merged);
  domain.version = change.version;
  domain.leftInPlace.reset();
  domain.unreadableReason.clear();
  return keys;
}

// Writes that start again because the file changed while they were written.
constexpr int kWriteAttempts = 5;

// Writes or removes the file, first taking in what changed on disk since the
// file was read (its keys are added to `tookIn`); a file that changes while
// it is written is taken in and written again. A file that is a link stays
// one: an empty domain is written through it rather than removed. Called
// with the store locked.
bool persist(CachedDomain& domain, const std::filesystem::path& file,
             std::vector<std::string>* tookIn) {
  std::error_code ec;
  auto couldNotWrite = [&](const std::string& why) {
    if (why != domain.writeFailureSaid)
      platform::log("Preferences: could not write " + file.string() + ": " + why);
    domain.writeFailureSaid = why;
    return false;
  };
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    if (std::optional<DiskChange> change = diskChange(domain, file)) {
      const std::vector<std::string> keys = takeIn(domain, *change);
      tookIn->insert(tookIn->end(), keys.begin(), keys.end());
    }
    if (domain.leftInPlace == LeftInPlace::Unreadable)
      return couldNotWrite("it could not be read (" + domain.unreadableReason +
                           ") and is left as it is");
    if (domain.leftInPlace == LeftInPlace::Damaged) {
      // Once more: the folder may have become writable meanwhile.
      if (std::filesystem::exists(std::filesystem::symlink_status(file, ec)) &&
          !DamagedFiles::keepAside(file, "found unreadable earlier",
                                   DamagedFiles::Then::KeepsValuesHeld, &domain.writeFailureSaid))
        return false;
      domain.leftInPlace.reset();
      domain.version = currentFileVersion(file);
    }
    if (domain.dictionary.count() == 0 && !std::filesystem::is_symlink(file, ec)) {
      std::filesystem::remove(file, ec);
      domain.version = currentFileVersion(file);
      if (ec) return couldNotWrite(ec.message());
      domain.unwritten.clear();
      domain.writeFailureSaid.clear();
      return true;
    }
    Error error;
    std::optional<Data> bytes =
        PropertyList::write(domain.dictionary, PropertyListFormat::Binary, &error);
    if (!bytes) return couldNotWrite(error.localizedDescription());
    FileVersion written;
    switch (replaceFileIfUnchanged(file, *bytes, domain.version, &error, &written,
                                   FileOwner::ThisUser)) {
      case Replacement::Written:
        domain.version = written;
        domain.unwritten.clear();
        domain.writeFailureSaid.clear();
        return true;
      case Replacement::Failed:
        return couldNotWrite(error.localizedDescription());
      case Replacement::ChangedMeanwhile:
        break;
    }
  }
  return couldNotWrite("it kept changing while it was written");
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

std::string canonicalName(std::string_view name) {
  return name == kGlobalDomain ? std::string(kGlobalDomain) : std::string(name);
}

// Takes in what a person or another process changed in the domain's file,
// announcing the keys that change, so the write that follows keeps it.
void takeInDiskChanges(const std::string& name, PreferencesHost host,
                       const std::filesystem::path& file) {
  std::vector<std::string> keys;
  {
    auto [s, lock] = store().lock();
    CachedDomain& domain = cached(s, file);
    const std::optional<DiskChange> change = diskChange(domain, file);
    if (!change) return;
    keys = differingKeys(domain.dictionary, overlaid(change->onDisk, domain));
  }
  announce(name, host, keys, PreferenceDomains::Phase::WillChange);
  {
    // Another thread may have written the domain or taken the file in while
    // the lock was let go: what is taken in is the file as it is now,
    // against the domain as it is now.
    auto [s, lock] = store().lock();
    CachedDomain& domain = cached(s, file);
    if (const std::optional<DiskChange> change = diskChange(domain, file)) takeIn(domain, *change);
  }
  announce(name, host, keys, PreferenceDomains::Phase::DidChange);
}

// Announces keys a write took in from the disk after the announcements of
// its own keys (a file changed in the moment between).
void announceTakenIn(const std::string& name, PreferencesHost host, std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  announce(name, host, keys, PreferenceDomains::Phase::WillChange);
  announce(name, host, keys, PreferenceDomains::Phase::DidChange);
}

// The domain's name and host from its file's path.
std::pair<std::string, PreferencesHost> domainOfFile(const std::filesystem::path& file) {
  const std::filesystem::path byHost = StateRoot::preferencesDirectory() / "ByHost";
  const PreferencesHost host =
      file.parent_path() == byHost ? PreferencesHost::Current : PreferencesHost::Any;
  std::string name = file.stem().string();
  if (host == PreferencesHost::Current) {
    const std::string suffix = "." + PreferenceDomains::currentHostIdentifier();
    if (name.size() > suffix.size()) name.resize(name.size() - suffix.size());
  }
  if (name == kGlobalFileName) name = std::string(kGlobalDomain);
  return {name, host};
}

}  // namespace

std::optional<Value> PreferenceDomains::readDomainFile(const std::filesystem::path& file,
                                                       bool* unreadableInPlace) {
  DomainRead read = readDomain(file, false, DamagedFiles::Then::StartsFromDefaults);
  if (read.leftInPlace == LeftInPlace::Unreadable)
    DamagedFiles::logLeftInPlace(file, read.reason, DamagedFiles::Then::StartsFromDefaults);
  if (unreadableInPlace) *unreadableInPlace = read.leftInPlace.has_value();
  return std::move(read.dictionary);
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
  return setValuesForKeys({{std::string(key), value}}, name, host);
}

bool PreferenceDomains::setValuesForKeys(const std::vector<std::pair<std::string, Value>>& values,
                                         std::string_view name, PreferencesHost host) {
  auto file = fileForDomain(name, host);
  if (!file) {
    platform::log("Preferences: refused the domain name \"" + std::string(name) + "\"");
    return false;
  }
  for (const auto& [key, value] : values) {
    if (!value.isNone() && !PropertyList::isPropertyList(value)) {
      platform::log("Attempt to set a non-property-list object " + value.description() +
                    " as a preferences value for key " + key);
      return false;
    }
  }
  std::string domainName = canonicalName(name);
  takeInDiskChanges(domainName, host, *file);
  std::vector<std::string> keys;
  for (const auto& entry : values) keys.push_back(entry.first);
  std::vector<std::string> tookIn;
  announce(domainName, host, keys, Phase::WillChange);
  bool ok = true;
  {
    auto [s, lock] = store().lock();
    CachedDomain& domain = cached(s, *file);
    bool changed = false;
    for (const auto& [key, value] : values) {
      const Value held = domain.dictionary[Value(key)];
      // Equal numbers of another kind differ here: the file keeps the kind set.
      if (held.kind() == value.kind() && held == value) continue;
      domain.dictionary.set(Value(key), value);
      domain.unwritten.insert(key);
      changed = true;
    }
    // A value that is there already costs no write, unless an earlier write
    // that failed still owes its keys.
    if (changed || !domain.unwritten.empty()) ok = persist(domain, *file, &tookIn);
  }
  announce(domainName, host, keys, Phase::DidChange);
  announceTakenIn(domainName, host, tookIn);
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
  const Value replacement = dictionary.isNone() ? Value(Dictionary{}) : dictionary;
  std::string domainName = canonicalName(name);
  // The keys this process changes are those that differ from what it held:
  // keys a person added to the file meanwhile are none of them.
  std::vector<std::string> keys;
  {
    auto [s, lock] = store().lock();
    keys = differingKeys(cached(s, *file).dictionary, replacement);
  }
  takeInDiskChanges(domainName, host, *file);
  std::vector<std::string> tookIn;
  announce(domainName, host, keys, Phase::WillChange);
  bool ok;
  {
    auto [s, lock] = store().lock();
    CachedDomain& domain = cached(s, *file);
    for (const std::string& key : keys) {
      domain.dictionary.set(Value(key), replacement[Value(key)]);
      domain.unwritten.insert(key);
    }
    ok = persist(domain, *file, &tookIn);
  }
  announce(domainName, host, keys, Phase::DidChange);
  announceTakenIn(domainName, host, tookIn);
  return ok;
}

bool PreferenceDomains::synchronize() {
  std::vector<std::filesystem::path> files;
  {
    auto [s, lock] = store().lock();
    for (const auto& [file, domain] : s.domains) files.push_back(file);
  }
  bool allWritten = true;
  for (const std::filesystem::path& file : files) {
    const auto [name, host] = domainOfFile(file);
    takeInDiskChanges(name, host, file);
    // Changes an earlier write could not store are written now.
    std::vector<std::string> tookIn;
    {
      auto [s, lock] = store().lock();
      CachedDomain& domain = cached(s, file);
      if (!domain.unwritten.empty() && !persist(domain, file, &tookIn)) allWritten = false;
    }
    announceTakenIn(name, host, tookIn);
  }
  return allWritten;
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
  saveMomentNanoseconds = kSaveMoment.count();
}

void PreferenceDomains::setSaveMomentForTesting(std::chrono::nanoseconds moment) {
  saveMomentNanoseconds = moment.count();
}

}  // namespace platform
