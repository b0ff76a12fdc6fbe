// The persistent preference domains of the current user: one dictionary per
// domain (an application identifier, or the global domain), stored as one
// binary property-list file per domain under StateRoot::preferencesDirectory():
//
//   <Preferences>/<domain>.plist                       any host
//   <Preferences>/.GlobalPreferences.plist              the global domain
//   <Preferences>/ByHost/<domain>.<host id>.plist      the current host only
//
// Every reader of a domain in this process (the standard user defaults,
// defaults of other applications, direct reads of another application's
// domain) shares one copy. Changes are written to the file at once (see
// WholeFiles.h: synced, through a link, keeping the file's mode);
// synchronize() also picks up files that another process has changed.
// Listeners hear of each change before and after it, with the keys touched.
//
// A file changed on disk since this process read or wrote it (a person's
// edit, another process's write: its inode, size or modification time
// differ) is read again before the next write, so the write keeps it: every
// key takes the file's value, except the keys this process itself set or
// removed since its last read or write of the file, which keep this
// process's value (a removal stays removed). The keys that change so are
// announced like any change.
//
// An editor saves by truncating and rewriting the file, or by removing it
// and writing it anew: read in between, the file is half-written or
// missing. So a file that changed a moment ago (2 s) and does not parse,
// or one this process had that was removed a moment ago, is read again
// after a short pause, for up to 2 s. A file removed that stays removed was
// removed by the person, which is how settings are put back to the
// defaults: the domain empties but for the keys this process changed since
// (those are written anew).
//
// A domain file read whole that cannot be read as a dictionary (damaged,
// truncated, not a property list) is kept aside with a log line
// (DamagedFiles), and the domain starts empty, or keeps the values it held
// when it had read the file before; when it cannot be moved, no write
// replaces it. A file that cannot be read at all (no descriptor left, no
// permission, an I/O error, no regular file) is not damaged: it stays
// where it is, a log line says why, the domain goes on with what it held
// (the defaults at first), and no write replaces the file until a later
// write or synchronize() reads it; then it is taken in as above. A write
// that keeps failing is logged once for each reason, until it succeeds.
//
// A domain file is the user's only when it is theirs at the end of its
// links and every link on the way is theirs or root's (WholeFiles'
// FileOwner::ThisUser): another user's file (one made first where the
// user's link points, say) is not read; it is left where it is, one log
// line names it and whose it is, the domain goes on with what it held (the
// defaults at first), and nothing is written through it. A link to a file
// not made yet is a missing file: the first write makes the file through
// the link, put there only while its name is free when others may write
// its folder.
//
// Domain names are checked: a name that could leave the preferences folder
// (empty, with "/" or a NUL, or starting with ".") is refused, reads answer
// nil and writes do nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Value.h"

namespace platform {

inline constexpr std::string_view kGlobalDomain = "NSGlobalDomain";

enum class PreferencesHost { Any, Current };

class PreferenceDomains {
 public:
  enum class Phase { WillChange, DidChange };
  using Listener = std::function<void(const std::string& domain, PreferencesHost host,
                                      const std::vector<std::string>& keys, Phase phase)>;
  using ListenerToken = std::uint64_t;

  static bool isValidDomainName(std::string_view name);
  // The file of a domain; nothing for an invalid name.
  static std::optional<std::filesystem::path> fileForDomain(std::string_view name,
                                                            PreferencesHost host);

  // The domain's dictionary (nil when it does not exist or the name is invalid).
  static Value domain(std::string_view name, PreferencesHost host = PreferencesHost::Any);
  static Value valueForKey(std::string_view key, std::string_view name,
                           PreferencesHost host = PreferencesHost::Any);

  // A nil value removes the key. Values must be property lists (false and a
  // log line otherwise). A value the domain holds already writes nothing.
  static bool setValueForKey(std::string_view key, const Value& value, std::string_view name,
                             PreferencesHost host = PreferencesHost::Any);
  // The same for several keys, in one write.
  static bool setValuesForKeys(const std::vector<std::pair<std::string, Value>>& values,
                               std::string_view name, PreferencesHost host = PreferencesHost::Any);
  // Replaces a whole domain; nil removes the domain and its file (a file that
  // is a link is emptied instead). Only the keys that differ from what this
  // process held count as its changes (see above).
  static bool setDomain(std::string_view name, const Value& dictionary,
                        PreferencesHost host = PreferencesHost::Any);

  // Re-reads domains whose file changed on disk (announcing the keys that
  // changed, as above) and writes what an earlier write could not store;
  // false when such a write fails again.
  static bool synchronize();

  // The identifier of this machine in per-host file names: a stable value
  // (the system's machine id when there is one), settable for tests.
  static std::string currentHostIdentifier();
  static void setCurrentHostIdentifier(std::optional<std::string> identifier);

  // Reads a domain file without caching it (other users' domains): a missing
  // file is an empty dictionary; a damaged one is kept aside and reads as
  // none; `unreadableInPlace` tells when it reads as none and stays where it
  // is (it could not be read, or not be moved): then nothing may replace it.
  static std::optional<Value> readDomainFile(const std::filesystem::path& file,
                                             bool* unreadableInPlace = nullptr);

  static ListenerToken addListener(Listener listener);
  static void removeListener(ListenerToken token);

  // Test-only.

  // Forgets every cached domain, listener and override (between tests).
  static void resetForTesting();

  // How long a file that does not parse, or went missing, after a change
  // may still be a save under way and is read again (2 s; resetForTesting
  // restores it).
  static void setSaveMomentForTesting(std::chrono::nanoseconds moment);
};

}  // namespace platform
