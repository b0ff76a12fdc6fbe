/*
 * Keeps the session's login items as ".desktop" files in the autostart folder and tells observers
 * when that folder changes. Nothing is cached: snapshots and resolving read the files anew, while
 * inserting and removing act on the folder directly. The one shared state is the observer table,
 * guarded by its mutex, which also owns a folder watch with a thread of its own. Both that thread
 * and the methods that change the folder end in announceChange(), which signals a run loop source
 * per observer, so callbacks run on the observers' loops and not on the thread that noticed the
 * change.
 */
#include "platform/host/LoginItemsList.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/StateRoot.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"

namespace platform {
namespace {

constexpr std::string_view kBundlePathKey = "X-Application-Bundle-Path";

// Watches one folder for changes by other programs while anyone observes.
class FolderWatch {
 public:
  // Creates the folder first because inotify can only watch a path that exists. When setup fails
  // the object stays alive without a thread: observers then hear only of changes made through this
  // class.
  explicit FolderWatch(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // IN_CLOSE_WRITE reports a file once its writer has finished, so an observer that rereads the
    // list then finds the full entry.
    if (inotify_ < 0 || stop_ < 0 ||
        ::inotify_add_watch(
            inotify_, folder_.c_str(),
            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB) < 0) {
      log("LoginItemsList: cannot watch " + folder_.string() +
          "; changes by other programs go unnoticed");
      return;
    }
    // Started last, because run() reads both descriptors without a lock.
    thread_ = std::thread([this] { run(); });
  }
  // Wakes the thread through the eventfd and joins it before closing the descriptors it polls. The
  // thread may be inside announceChange(), waiting for the observers' lock, so destroying a watch
  // while holding that lock would deadlock.
  ~FolderWatch() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto written = ::write(stop_, &one, sizeof one);
      thread_.join();
    }
    if (inotify_ >= 0) ::close(inotify_);
    if (stop_ >= 0) ::close(stop_);
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  void run() {
    // The events are never parsed, but the buffer must hold at least one with the longest file
    // name, or read() fails instead of draining the queue.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
      // A failed poll, for instance one interrupted by a signal, is simply tried again.
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      // Drains everything queued, up to the point where the non-blocking read has nothing left, so
      // a burst of events gives one announcement.
      bool changed = false;
      while (::read(inotify_, buffer, sizeof buffer) > 0) changed = true;
      if (changed) LoginItemsList::announceChange();
    }
  }

  std::filesystem::path folder_;
  int inotify_ = -1;
  int stop_ = -1;
  std::thread thread_;
};

// After each updateWatchLocked() a watch exists exactly while there are sources. Tokens start at
// 1, which leaves 0 free as the answer for a failed registration.
struct Observers {
  std::mutex mutex;
  LoginItemsList::ObserverToken next = 1;
  std::map<LoginItemsList::ObserverToken, std::shared_ptr<RunLoopSource>> sources;
  std::unique_ptr<FolderWatch> watch;
};

Observers& observers() {
  static NoDestructor<Observers> o;  // the watch thread may still announce during exit
  return *o;
}

// Starts, moves or ends the folder watch to match the observers; call with
// the observers' lock held. Answers the watch that ended, to be destroyed
// after the lock is released (its thread may be waiting for it).
std::unique_ptr<FolderWatch> updateWatchLocked(Observers& o) {
  if (o.sources.empty()) return std::move(o.watch);
  const auto folder = StateRoot::autostartDirectory();
  // The folder is compared only when observers are added or removed, so a changed autostart
  // directory is picked up at the next such call.
  if (o.watch && o.watch->folder() == folder) return nullptr;
  auto ended = std::move(o.watch);
  o.watch = std::make_unique<FolderWatch>(folder);
  return ended;
}

// Bytes of 0x80 and above pass, so UTF-8 paths are accepted. The lambda takes unsigned char
// because a signed char would make those bytes negative and thus less than 0x20.
bool hasControlCharacters(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// A string value of a desktop entry.
std::string escapeValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

std::string unescapeValue(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end of the value is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        out += text[i];
        break;
    }
  }
  return out;
}

// One argument of an Exec line, quoted so that no character of the path is
// taken as a field code or by a shell-like split.
std::string quotedArgument(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// The first argument of an (unescaped) Exec line.
std::string firstArgument(const std::string& exec) {
  std::string out;
  std::size_t i = 0;
  while (i < exec.size() && exec[i] == ' ') ++i;
  if (i < exec.size() && exec[i] == '"') {
    for (++i; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      out += exec[i];
    }
  } else {
    for (; i < exec.size() && exec[i] != ' '; ++i) out += exec[i];
  }
  return out;
}

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> readDesktopEntry(const std::filesystem::path& file) {
  std::map<std::string, std::string> keys;
  std::ifstream in(file);
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    // Needs '=' and the right group; comments and keys of other groups, such as desktop actions,
    // are passed over.
    if (!inGroup || line.empty() || line.front() == '#' || equals == std::string::npos) continue;
    auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    // Trimming comes before unescaping, so a leading space written as \s survives. emplace keeps
    // the first value when a key occurs twice. A file that cannot be opened gives an empty map.
    keys.emplace(trim(line.substr(0, equals)), unescapeValue(trim(line.substr(equals + 1))));
  }
  return keys;
}

// /Applications/Foo.app gives /Applications/Foo.app/Contents/MacOS/Foo when it is a directory; any
// other path is taken as the program itself.
std::filesystem::path programOf(const std::filesystem::path& applicationPath) {
  std::error_code ec;
  if (applicationPath.extension() == ".app" && std::filesystem::is_directory(applicationPath, ec))
    return applicationPath / "Contents" / "MacOS" / applicationPath.stem();
  return applicationPath;
}

// A file name of letters, digits, '.', '-' and '_' only.
std::string entryStem(const std::filesystem::path& applicationPath) {
  std::string stem = applicationPath.stem().string();
  for (char& c : stem) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  }
  // An empty stem would name the file just ".desktop", which has no extension by std::filesystem's
  // rules, so copySnapshot() would skip it. "My App.app" becomes "My_App", and ".tool" becomes
  // "login-item.tool".
  if (stem.empty() || stem.front() == '.') stem.insert(0, "login-item");
  return stem;
}

}  // namespace

std::shared_ptr<LoginItemsList> LoginItemsList::createSessionLoginItems() {
  return std::make_shared<LoginItemsList>();
}

std::optional<std::vector<LoginItemEntry>> LoginItemsList::copySnapshot() const {
  const auto folder = StateRoot::autostartDirectory();
  std::error_code ec;
  std::vector<LoginItemEntry> entries;
  if (!std::filesystem::exists(folder, ec)) return entries;
  for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
    if (item.path().extension() != ".desktop" || !item.is_regular_file(ec)) continue;
    const auto keys = readDesktopEntry(item.path());
    auto hidden = keys.find("Hidden");
    if (hidden != keys.end() && hidden->second == "true") continue;
    entries.push_back({item.path()});
  }
  if (ec) return std::nullopt;
  // Directory iteration has no defined order; sorting makes snapshots of an unchanged folder
  // equal.
  std::sort(entries.begin(), entries.end(),
            [](const LoginItemEntry& a, const LoginItemEntry& b) { return a.file < b.file; });
  return entries;
}

std::optional<std::filesystem::path> LoginItemsList::resolve(const LoginItemEntry& entry) {
  const auto keys = readDesktopEntry(entry.file);
  std::filesystem::path target;
  // The bundle path key wins whenever it is present, even if its path no longer exists; Exec is
  // consulted only without it. An Exec that names a bare command is not absolute and so does not
  // resolve.
  if (auto it = keys.find(std::string(kBundlePathKey)); it != keys.end()) {
    target = it->second;
  } else if (auto exec = keys.find("Exec"); exec != keys.end()) {
    target = firstArgument(exec->second);
  }
  std::error_code ec;
  if (target.empty() || !target.is_absolute() || !std::filesystem::exists(target, ec))
    return std::nullopt;
  return target;
}

bool LoginItemsList::remove(const LoginItemEntry& entry) {
  std::error_code ec;
  const bool removed = std::filesystem::remove(entry.file, ec);
  // Announced here because there may be no working watch. With one, the same change can be
  // signalled twice. A file that was already gone announces nothing.
  if (removed) announceChange();
  return removed;
}

std::optional<LoginItemEntry> LoginItemsList::insertItemAtEnd(
    const std::filesystem::path& applicationPath) {
  const std::string path = applicationPath.string();
  // A line break in the path would end its line in the entry and let the rest be read as further
  // keys.
  if (!applicationPath.is_absolute() || hasControlCharacters(path)) {
    log("LoginItemsList: refused the application path \"" + path + "\"");
    return std::nullopt;
  }
  const auto folder = StateRoot::autostartDirectory();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::ostringstream text;
  text << "[Desktop Entry]\nType=Application\nName=" << escapeValue(applicationPath.stem().string())
       << "\nExec=" << escapeValue(quotedArgument(programOf(applicationPath).string())) << "\n"
       << kBundlePathKey << "=" << escapeValue(path) << "\nX-GNOME-Autostart-enabled=true\n";
  const std::string content = text.str();
  const std::string stem = entryStem(applicationPath);
  // Tries Foo.desktop, Foo-2.desktop and so on up to Foo-999.desktop. Adding the same application
  // again therefore makes a second entry, and its place in a snapshot follows from the file name.
  for (int attempt = 1; attempt < 1000; ++attempt) {
    const auto file = folder / (attempt == 1 ? stem + ".desktop"
                                             : stem + "-" + std::to_string(attempt) + ".desktop");
    // O_EXCL makes the check and the creation one step, so an entry that another program creates
    // at the same moment is never overwritten.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    const bool written =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    // Closed in a statement of its own so that the descriptor is released even after a failed
    // write; close() can also report a write error late. A short write counts as failure, and the
    // partial file is removed.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
      std::filesystem::remove(file, ec);
      break;
    }
    announceChange();
    return LoginItemEntry{file};
  }
  log("LoginItemsList: cannot add an entry for \"" + path + "\" in " + folder.string());
  return std::nullopt;
}

LoginItemsList::ObserverToken LoginItemsList::addObserver(const std::shared_ptr<RunLoop>& loop,
                                                          std::string_view mode,
                                                          std::function<void()> callback) {
  if (!loop) return 0;
  auto source = RunLoopSource::create(std::move(callback));
  loop->addSource(source, mode);
  // Declared before the lock so that it is destroyed after it: the ended watch joins its thread,
  // which may be waiting for this very lock.
  std::unique_ptr<FolderWatch> ended;
  Observers& o = observers();
  std::lock_guard lock(o.mutex);
  const ObserverToken token = o.next++;
  o.sources.emplace(token, std::move(source));
  ended = updateWatchLocked(o);
  return token;
}

// An unknown token, including 0, is ignored. An announceChange() running at the same time may
// already hold a copy of the source and signal it after it was invalidated here.
void LoginItemsList::removeObserver(ObserverToken token) {
  std::unique_ptr<FolderWatch> ended;
  Observers& o = observers();
  std::lock_guard lock(o.mutex);
  auto it = o.sources.find(token);
  if (it == o.sources.end()) return;
  it->second->invalidate();
  o.sources.erase(it);
  ended = updateWatchLocked(o);
}

std::size_t LoginItemsList::observerCount() {
  std::lock_guard lock(observers().mutex);
  return observers().sources.size();
}

// Copies the sources under the lock and signals them after releasing it, so no run loop code is
// entered with the observers' lock held. The shared pointers keep each source alive even if its
// observer is removed in between.
void LoginItemsList::announceChange() {
  std::vector<std::shared_ptr<RunLoopSource>> sources;
  {
    Observers& o = observers();
    std::lock_guard lock(o.mutex);
    for (auto& [token, source] : o.sources) sources.push_back(source);
  }
  for (auto& source : sources) source->signal();
}

}  // namespace platform
