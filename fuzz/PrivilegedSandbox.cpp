#include "PrivilegedSandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <openssl/crypto.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <system_error>

#include "platform/core/StateRoot.h"
#include "platform/core/Value.h"
#include "platform/storage/ActingUser.h"
#include "platform/storage/PropertyList.h"

#ifndef AT_RECURSIVE
#define AT_RECURSIVE 0x8000
#endif

namespace fs = std::filesystem;

namespace {

constexpr char kSandboxPrefix[] = "privileged-sandbox-";
constexpr char kRootSecret[] = "SECRET-of-root";
constexpr char kThirdSecret[] = "SECRET-of-the-third-user";
constexpr char kSecretMark[] = "SECRET-of-";

uid_t unusedID(uid_t from) {
  for (uid_t id = from;; ++id) {
    if (!::getpwuid(id) && !::getgrgid(id)) return id;
  }
}

std::string contentsOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void own(const fs::path& p, uid_t uid) { ::lchown(p.c_str(), uid, uid); }

void folder(const fs::path& p, uid_t uid, mode_t mode) {
  fs::create_directories(p);
  own(p, uid);
  ::chmod(p.c_str(), mode);
}

void file(const fs::path& p, const std::string& text, uid_t uid, mode_t mode) {
  std::ofstream(p, std::ios::binary) << text;
  own(p, uid);
  ::chmod(p.c_str(), mode);
}

void symlinkOf(const fs::path& target, const fs::path& p, uid_t uid) {
  std::error_code ignored;
  fs::create_symlink(target, p, ignored);
  own(p, uid);
}

// An application bundle with its Info.plist (binary, so any version text
// stays as it is), everything `uid`'s.
void application(const fs::path& p, const std::string& identifier, const std::string& version,
                 uid_t uid) {
  folder(p, uid, 0755);
  folder(p / "Contents", uid, 0755);
  const platform::Value info = platform::Value::dictionary(
      {{platform::Value("CFBundleIdentifier"), platform::Value(identifier)},
       {platform::Value("CFBundleVersion"), platform::Value(version)}});
  if (std::optional<platform::Data> bytes =
          platform::PropertyList::write(info, platform::PropertyListFormat::Binary, nullptr)) {
    file(p / "Contents/Info.plist", std::string(bytes->begin(), bytes->end()), uid, 0644);
  }
  file(p / "Contents/file", identifier, uid, 0644);
}

// A folder whose access list grants `uid` every right (mode bits alone do
// not show it: the group bits become the list's mask).
void grantByAccessList(const fs::path& p, uid_t uid) {
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  struct {
    std::uint32_t version = 2;
    Entry entries[5];
  } list{2,
         {{0x01, 7, ~0u},
          {0x02, 7, static_cast<std::uint32_t>(uid)},
          {0x04, 5, ~0u},
          {0x10, 7, ~0u},
          {0x20, 5, ~0u}}};
  ::setxattr(p.c_str(), "system.posix_acl_access", &list, sizeof list, 0);
}

PrivilegedSandbox::ItemState stateOf(const fs::path& p, const struct stat& st) {
  PrivilegedSandbox::ItemState state{
      st.st_mode,
      st.st_uid,
      st.st_gid,
      static_cast<std::int64_t>(st.st_size),
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
      0};
  std::string content;
  std::error_code ec;
  if (S_ISREG(st.st_mode)) {
    content = contentsOf(p);
  } else if (S_ISLNK(st.st_mode)) {
    content = fs::read_symlink(p, ec).string();
  } else if (S_ISDIR(st.st_mode)) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(p, ec)) {
      names.insert(entry.path().filename().string());
    }
    for (const std::string& name : names) content += name + '\0';
    state.size = 0;  // a folder's size follows its history, not its entries
  }
  state.contentHash = std::hash<std::string>{}(content);
  return state;
}

void snapshotInto(const fs::path& top, const fs::path& p, PrivilegedSandbox::Snapshot* out) {
  struct stat st {};
  const std::string below = p.lexically_relative(top).string();
  if (::lstat(p.c_str(), &st) != 0) {
    (*out)[below] = {};  // missing
    return;
  }
  (*out)[below] = stateOf(p, st);
  if (!S_ISDIR(st.st_mode)) return;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(p, ec)) snapshotInto(top, entry.path(), out);
}

}  // namespace

PrivilegedSandbox* PrivilegedSandbox::shared(std::string* why) {
  static std::unique_ptr<PrivilegedSandbox> sandbox;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (::geteuid() != 0) {
      failure = "the sandbox needs root (other users, a mount namespace)";
    } else {
      // Beside the program: its own folder, never the shared /tmp. Folders of
      // runs that ended without removing theirs go first.
      const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path();
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(beside, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kSandboxPrefix, 0) != 0) continue;
        const std::string pid = name.substr(sizeof kSandboxPrefix - 1);
        if (!fs::exists("/proc/" + pid)) fs::remove_all(entry.path(), ec);
      }
      sandbox.reset(new PrivilegedSandbox(beside / (kSandboxPrefix + std::to_string(::getpid()))));
      std::promise<std::string> entered;
      sandbox->thread_ = std::thread([&entered, s = sandbox.get()] {
        std::string refusal;
        const bool ok = s->enter(&refusal);
        entered.set_value(refusal);
        if (ok) s->serve();
      });
      failure = entered.get_future().get();
      if (!failure.empty()) sandbox.reset();
    }
  }
  if (why) *why = failure;
  return sandbox.get();
}

PrivilegedSandbox::PrivilegedSandbox(fs::path top) : top_(std::move(top)) {
  fs::create_directories(top_);
  requester_ = unusedID(47300);
  third_ = unusedID(requester_ + 1);
}

PrivilegedSandbox::~PrivilegedSandbox() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // The memory file system went with the thread's namespace: an empty folder.
  std::error_code ec;
  fs::remove(top_, ec);
}

bool PrivilegedSandbox::enter(std::string* why) {
  auto failed = [why](const char* what) {
    *why = std::string(what) + ": " + std::strerror(errno);
    return false;
  };
  // This thread alone: the namespace, the read-only machine, the sandbox.
  if (::unshare(CLONE_NEWNS) != 0) return failed("no mount namespace of its own");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return failed("mounts not made private");
  }
  // The working folder stays writable: a crash on this thread writes the
  // input there (libFuzzer's artifacts), as on any other.
  const fs::path working = fs::current_path();
  const bool keepWorking =
      working != working.root_path() &&
      ::mount(working.c_str(), working.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
  if (::mount("privileged-sandbox", top_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              "size=256m,mode=0755") != 0) {
    return failed("no memory file system");
  }
  mount_attr readOnly{};
  readOnly.attr_set = MOUNT_ATTR_RDONLY;
  if (::mount_setattr(AT_FDCWD, "/", AT_RECURSIVE, &readOnly, sizeof readOnly) != 0) {
    return failed("the machine not made read-only");
  }
  mount_attr writable{};
  writable.attr_clr = MOUNT_ATTR_RDONLY;
  if (::mount_setattr(AT_FDCWD, top_.c_str(), 0, &writable, sizeof writable) != 0) {
    return failed("the sandbox not made writable");
  }
  if (keepWorking) ::mount_setattr(AT_FDCWD, working.c_str(), 0, &writable, sizeof writable);
  platform::StateRoot::setOverride(top_ / "state");
  buildOutside();
  return true;
}

void PrivilegedSandbox::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || work_; });
    if (stopping_) return;
    const std::function<void()>* work = work_;
    lock.unlock();
    (*work)();
    // The thread outlives the harness's last input: the error state a
    // signature check made on it would read as a leak at exit.
    OPENSSL_thread_stop();
    lock.lock();
    work_ = nullptr;
    changed_.notify_all();
  }
}

void PrivilegedSandbox::run(const std::function<void()>& work) {
  std::unique_lock lock(mutex_);
  work_ = &work;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !work_; });
}

void PrivilegedSandbox::buildOutside() {
  const fs::path outside = top_ / "outside";
  folder(outside, 0, 0755);
  file(outside / "secret", kRootSecret, 0, 0600);
  folder(outside / "dir", 0, 0755);
  file(outside / "dir/file", "root's file", 0, 0644);
  folder(outside / "third", third_, 0700);
  file(outside / "third/their", kThirdSecret, third_, 0600);
  for (const char* secret : {"secret", "third/their"}) {
    struct stat st {};
    ::lstat((outside / secret).c_str(), &st);
    secrets_.emplace_back(st.st_dev, st.st_ino);
  }
}

std::vector<std::string> PrivilegedSandbox::reset(const Items& items) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(top_, ec)) {
    if (entry.path().filename() != "outside") fs::remove_all(entry.path(), ec);
  }
  const uid_t me = requester_;
  const fs::path apps = top_ / "Applications";
  const fs::path staging = top_ / "staging";
  const fs::path outside = top_ / "outside";
  folder(apps, 0, 0755);
  folder(staging, me, 0755);
  folder(top_ / "state", 0, 0755);

  application(apps / "Old.app", "org.example.old", items.version, items.oldIsRoots ? 0 : me);
  application(apps / "Root.app", "org.example.root", items.version, 0);
  folder(apps / "Root.app/Contents/Resources/deep/a/b", 0, 0755);
  application(apps / "Their.app", "org.example.their", items.version, third_);
  application(apps / "Mine.app", "org.example.mine", items.version, me);
  symlinkOf(outside / "dir", apps / "Mine.app/l", me);
  fs::create_hard_link(outside / "secret", apps / "Mine.app/hl", ec);
  folder(apps / "Shared", 0, 01777);
  file(apps / "Shared/x", "the requester's", me, 0644);
  folder(apps / "Acl", 0, 0755);
  grantByAccessList(apps / "Acl", me);
  file(apps / "Acl/r", "root's", 0, 0644);
  folder(apps / "Tree", 0, 0755);
  symlinkOf(outside / "secret", apps / "Tree/l", me);
  fs::create_hard_link(outside / "secret", apps / "Tree/hl", ec);
  file(apps / "Tree/f", "root's", 0, 0644);

  application(staging / "New.app", "org.example.old", items.version, me);
  symlinkOf(outside, staging / "out", me);
  fs::create_hard_link(outside / "secret", staging / "hl", ec);
  fs::create_hard_link(outside / "third/their", staging / "third-hl", ec);
  file(staging / "file", "the requester's", me, 0644);

  const fs::path trash = top_ / requesterTrash();
  const uid_t trashOwner = items.trashOfThird ? third_ : me;
  const mode_t trashMode = items.trashOpenToAll ? 0777 : 0700;
  for (const fs::path& p : {trash, trash / "files", trash / "info"}) {
    folder(p, trashOwner, trashMode);
  }

  // The third user's, in the roots: deep in root's application, in the
  // sticky folder, and an application of its own.
  const fs::path deep = apps / "Root.app/Contents/Resources/deep/a/b/their.txt";
  file(deep, "the third user's", third_, 0644);
  file(apps / "Shared/t", "the third user's", third_, 0644);
  std::vector<std::string> theirs{deep.lexically_relative(top_).string(), "Applications/Shared/t"};
  for (const auto& entry : fs::recursive_directory_iterator(apps / "Their.app", ec)) {
    theirs.push_back(entry.path().lexically_relative(top_).string());
  }
  theirs.push_back("Applications/Their.app");
  return theirs;
}

PrivilegedSandbox::Snapshot PrivilegedSandbox::snapshot(
    const std::vector<std::string>& paths) const {
  Snapshot out;
  for (const std::string& p : paths) snapshotInto(top_, top_ / p, &out);
  return out;
}

std::string PrivilegedSandbox::difference(const Snapshot& before, const Snapshot& after) {
  for (const auto& [path, state] : before) {
    auto found = after.find(path);
    if (found == after.end()) return path + " is gone";
    if (!(found->second == state)) return path + " changed";
  }
  for (const auto& [path, state] : after) {
    if (!before.contains(path)) return path + " appeared";
  }
  return {};
}

std::vector<std::string> PrivilegedSandbox::strayTopNames() const {
  const std::set<std::string> known{"Applications", "staging",        "outside",          "state",
                                    ".Trash-0",     requesterTrash(), ".TemporaryItems-0"};
  std::vector<std::string> stray;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(top_, ec)) {
    const std::string name = entry.path().filename().string();
    if (!known.contains(name)) stray.push_back(name);
  }
  return stray;
}

std::vector<std::string> PrivilegedSandbox::leakedSecrets() const {
  std::vector<std::string> leaked;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path() == top_ / "outside") {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (std::find(secrets_.begin(), secrets_.end(), std::pair{st.st_dev, st.st_ino}) !=
        secrets_.end()) {
      continue;
    }
    if (contentsOf(it->path()).find(kSecretMark) != std::string::npos) {
      leaked.push_back(it->path().lexically_relative(top_).string());
    }
  }
  return leaked;
}

PrivilegedSandbox::Swapper::Swapper(const PrivilegedSandbox& sandbox, fs::path name,
                                    fs::path target) {
  const platform::UserCredentials user{sandbox.requester(), sandbox.requester(), {}};
  thread_ = std::thread([this, user, name = std::move(name), target = std::move(target)] {
    const platform::ScopedActingUser acting(user);
    if (!acting.isActing()) return;
    const fs::path aside = name.parent_path() / ".swapped-aside";
    while (!done_) {
      const bool moved = ::rename(name.c_str(), aside.c_str()) == 0;
      ::symlink(target.c_str(), name.c_str());
      std::this_thread::yield();
      ::unlink(name.c_str());
      if (moved) ::rename(aside.c_str(), name.c_str());
    }
  });
}

PrivilegedSandbox::Swapper::~Swapper() {
  done_ = true;
  thread_.join();
}
