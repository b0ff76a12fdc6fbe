// The user's session login items: the applications started when the user
// logs in. On Linux the list is the user's XDG autostart folder
// (StateRoot::autostartDirectory()): each entry is one ".desktop" file there,
// so an entry added here really starts the application at the next login.
//
// Entries are listed in file-name order; an entry marked Hidden (removed by
// the user in a desktop's settings) is not listed. An entry resolves to the
// application path it names (for our own entries the bundle path, for others
// the program of their Exec line), and does not resolve when that path no
// longer exists.
//
// Observers hear of every change of the list, made through this class or by
// another program, on the run loop and mode they registered with. Changes of
// other programs are seen through an inotify watch on the folder while anyone
// observes. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"

namespace platform {

class RunLoop;

struct LoginItemEntry {
  std::filesystem::path file;  // the entry's ".desktop" file
  friend bool operator==(const LoginItemEntry&, const LoginItemEntry&) = default;
};

class LoginItemsList : public Object {
 public:
  using ObserverToken = std::uint64_t;

  // A reference to the session's list.
  static std::shared_ptr<LoginItemsList> createSessionLoginItems();

  // The entries now; none when the folder cannot be read (a missing folder is
  // an empty list).
  std::optional<std::vector<LoginItemEntry>> copySnapshot() const;
  // The application path the entry names, when it still exists.
  static std::optional<std::filesystem::path> resolve(const LoginItemEntry& entry);
  bool remove(const LoginItemEntry& entry);
  // Adds an entry for an application (a bundle directory, whose program is
  // Contents/MacOS/<name without ".app">, or a program). None when the path is
  // not absolute, holds control characters, or the entry cannot be written.
  std::optional<LoginItemEntry> insertItemAtEnd(const std::filesystem::path& applicationPath);

  // `callback` runs on `loop` in `mode` after each change (changes in a burst
  // may come as one call).
  ObserverToken addObserver(const std::shared_ptr<RunLoop>& loop, std::string_view mode,
                            std::function<void()> callback);
  void removeObserver(ObserverToken token);
  static std::size_t observerCount();

  // Announces a change to every observer (the folder watch calls it).
  static void announceChange();
};

}  // namespace platform
