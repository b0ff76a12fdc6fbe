#include "platform/core/StateRoot.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform::StateRoot {
namespace {

std::mutex gMutex;
std::optional<std::filesystem::path> gOverride;

// The user database's mark for an account without a home: nobody's folder,
// and one only the administrator could make.
constexpr char kNoHome[] = "/nonexistent";
// Links followed on the way to a folder at most (the kernel's own bound).
constexpr int kMaximumLinkHops = 40;
// Past this, an entry of the user or group database is not read.
constexpr std::size_t kMaximumEntryBytes = std::size_t{1} << 20;

// An entry of the user or group database through its _r reader, the buffer
// grown while it is too small.
template <typename Entry, typename Key, typename Reader>
std::optional<Entry> lookUp(Key key, Reader reader, std::vector<char>& buffer) {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  buffer.resize(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  for (;;) {
    Entry entry{};
    Entry* found = nullptr;
    const int error = reader(key, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kMaximumEntryBytes) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || !found) return std::nullopt;
    return entry;
  }
}

struct User {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  std::filesystem::path home;  // empty when the database gives none
};

// The effective user, as the user database knows them (name and home empty
// when it does not).
User thisUser() {
  std::vector<char> buffer;
  User user{::geteuid(), ::getegid(), {}, {}};
  const std::optional<passwd> entry = lookUp<passwd>(user.uid, ::getpwuid_r, buffer);
  if (!entry) return user;
  user.gid = entry->pw_gid;
  if (entry->pw_name) user.name = entry->pw_name;
  if (entry->pw_dir && entry->pw_dir[0] == '/') user.home = entry->pw_dir;
  return user;
}

std::filesystem::path resolvedHome() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    // Never a folder every user shares: the home the user database gives.
    const User user = thisUser();
    return user.home.empty() ? std::filesystem::path(kNoHome) : user.home;
  }
  // A relative HOME names a folder under the working folder.
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(home, error);
  return error ? std::filesystem::path(home) : absolute.lexically_normal();
}

// $NAME when it is an absolute path (as the XDG rules ask), else home/fallback.
std::filesystem::path xdgDirectory(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  if (value && *value == '/') return value;
  return resolvedHome() / fallback;
}

std::filesystem::path location(const char* underRoot, const char* xdgName, const char* xdgFallback,
                               const char* xdgSub) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOverride) return *gOverride / underRoot;
  return xdgDirectory(xdgName, xdgFallback) / xdgSub;
}

// A group only the user is in: the user's own group of the same name (as
// systems make one per user), listing no other member.
bool isTheUsersOwnGroup(gid_t gid, const User& user) {
  if (gid != user.gid || user.name.empty()) return false;
  std::vector<char> buffer;
  const std::optional<group> entry = lookUp<group>(gid, ::getgrgid_r, buffer);
  if (!entry || !entry->gr_name || user.name != entry->gr_name) return false;
  for (char** member = entry->gr_mem; member && *member; ++member)
    if (user.name != *member) return false;
  return true;
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why another user could put something of theirs in `folder`'s place or in
// it: it is theirs, or they may write it. A folder only passed through may
// be open to all with the sticky bit (as /tmp is): nobody else can rename
// or remove what is in it.
std::optional<std::string> refusal(const std::filesystem::path& folder, const struct stat& status,
                                   bool passedThrough, const User& user) {
  if (status.st_uid != user.uid && status.st_uid != 0)
    return folder.string() + " belongs to another user (" + std::to_string(status.st_uid) + ")";
  const bool othersWrite =
      (status.st_mode & S_IWOTH) != 0 ||
      ((status.st_mode & S_IWGRP) != 0 && !isTheUsersOwnGroup(status.st_gid, user));
  if (othersWrite && !(passedThrough && (status.st_mode & S_ISVTX)))
    return folder.string() + " may be written by other users (mode " + octal(status.st_mode) + ")";
  return std::nullopt;
}

// Walks to `folder` as the system would, links followed, checking every
// folder on the way; what does not exist yet is made later inside the
// deepest folder that does, which must be the user's alone.
std::optional<std::string> refusalOnTheWay(const std::filesystem::path& folder, const User& user) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) return folder.string() + " cannot be found (" + ec.message() + ")";
  std::deque<std::string> pending;
  for (const auto& part : absolute.relative_path()) pending.push_back(part.string());
  std::filesystem::path current = "/";
  struct stat status {};
  if (::stat("/", &status) != 0) return std::string("/ cannot be looked at");
  int hops = 0;
  while (!pending.empty()) {
    const std::string part = pending.front();
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      current = current.parent_path();
      if (::stat(current.c_str(), &status) != 0) return current.string() + " cannot be looked at";
      continue;
    }
    // Whoever may change this folder may change what is found in it.
    if (auto problem = refusal(current, status, true, user)) return problem;
    const std::filesystem::path next = current / part;
    struct stat entry {};
    if (::lstat(next.c_str(), &entry) != 0) {
      if (errno == ENOENT) break;
      return next.string() + " cannot be looked at (" + std::strerror(errno) + ")";
    }
    if (S_ISLNK(entry.st_mode)) {
      if (++hops > kMaximumLinkHops) return next.string() + " is a loop of links";
      const std::filesystem::path target = std::filesystem::read_symlink(next, ec);
      if (ec) return next.string() + " cannot be followed (" + ec.message() + ")";
      std::vector<std::string> parts;
      for (const auto& p : target.relative_path()) parts.push_back(p.string());
      pending.insert(pending.begin(), parts.begin(), parts.end());
      if (target.is_absolute()) {
        current = "/";
        if (::stat("/", &status) != 0) return std::string("/ cannot be looked at");
      }
      continue;
    }
    if (!S_ISDIR(entry.st_mode)) return next.string() + " is no folder";
    current = next;
    status = entry;
  }
  return refusal(current, status, false, user);
}

}  // namespace

void setOverride(std::optional<std::filesystem::path> root) {
  std::lock_guard<std::mutex> lock(gMutex);
  gOverride = std::move(root);
}

std::optional<std::filesystem::path> override() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gOverride;
}

std::filesystem::path homeDirectory() { return resolvedHome(); }

std::filesystem::path preferencesDirectory() {
  return location("Preferences", "XDG_CONFIG_HOME", ".config", "tarnwell/Preferences");
}

std::filesystem::path cachesDirectory() {
  return location("Caches", "XDG_CACHE_HOME", ".cache", "tarnwell");
}

std::filesystem::path applicationSupportDirectory() {
  return location("Application Support", "XDG_DATA_HOME", ".local/share", "tarnwell");
}

std::filesystem::path autostartDirectory() {
  return location("Autostart", "XDG_CONFIG_HOME", ".config", "autostart");
}

std::filesystem::path downloadsDirectory() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOverride) return *gOverride / "Downloads";
  return xdgDirectory("XDG_DOWNLOAD_DIR", "Downloads");
}

std::filesystem::path runtimeDirectory() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOverride) return *gOverride / "Runtime";
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (value && *value == '/') return std::filesystem::path(value) / "tarnwell";
  return xdgDirectory("XDG_CACHE_HOME", ".cache") / "tarnwell/Runtime";
}

std::optional<std::string> folderProblem() {
  const User user = thisUser();
  for (const std::filesystem::path& folder :
       {preferencesDirectory(), cachesDirectory(), applicationSupportDirectory(),
        autostartDirectory(), runtimeDirectory()}) {
    if (folder.string().rfind(std::string(kNoHome) + "/", 0) == 0)
      return "no home folder is known: HOME is not set and the user database gives user " +
             std::to_string(user.uid) + " none";
    if (auto problem = refusalOnTheWay(folder, user))
      return "the state folder " + folder.string() + " cannot be used: " + *problem;
  }
  return std::nullopt;
}

}  // namespace platform::StateRoot
