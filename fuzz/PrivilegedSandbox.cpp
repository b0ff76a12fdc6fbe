/*
 * Builds a small world of files owned by root, a requester and a third user on a memory file
 * system, and tells afterwards what changed or leaked in it. shared() makes it once, on a thread
 * that enters its own mount namespace, builds the lasting parts and then serves the work that
 * run() hands over. Within such work, reset lays the world out for one input and returns the third
 * user's paths for snapshot and difference. secrets_ ties building to leakedSecrets. Code touching
 * the files must run on that thread or one started from it, as other threads do not see the mount.
 */
#include "PrivilegedSandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <openssl/crypto.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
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
#include "platform/security/CodeSigner.h"
#include "platform/security/SigningIdentity.h"
#include "platform/security/StaticCode.h"
#include "platform/storage/ActingUser.h"
#include "platform/storage/PropertyList.h"
#include "platform/testing/AccessLists.h"

#ifndef AT_RECURSIVE
#define AT_RECURSIVE 0x8000
#endif

namespace fs = std::filesystem;

namespace {

constexpr char kSandboxPrefix[] = "privileged-sandbox-";
// Both secret texts must contain kSecretMark: holdsSecret looks for that mark alone and would pass
// over a copy of a text without it.
constexpr char kRootSecret[] = "SECRET-of-root";
constexpr char kThirdSecret[] = "SECRET-of-the-third-user";
constexpr char kVendor[] = "org.example.vendor";
constexpr char kNotes[] = "org.example.notes";
// The ways the requester may have changed a genuine update after it was
// signed (resetSigned).
constexpr int kTamperings = 10;

// The first number at or above `from` that names neither a user nor a group. Both must be free
// because own() gives a file the same number as owner and as group.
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

// Only the last folder of the path gets this owner and mode; parents made on the way stay the
// creating thread's, with modes cut by the umask. The chmod comes after own because a change of
// owner can clear set-id bits, and it sets the mode exactly whatever the umask is.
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

// An Info.plist (binary, so any version text stays as it is).
std::string infoPlist(const std::string& identifier, const std::string& version,
                      const std::string& executable = {}) {
  platform::Dictionary info{{platform::Value("CFBundleIdentifier"), platform::Value(identifier)},
                            {platform::Value("CFBundleVersion"), platform::Value(version)}};
  if (!executable.empty()) {
    info[platform::Value("CFBundleExecutable")] = platform::Value(executable);
  }
  const std::optional<platform::Data> bytes = platform::PropertyList::write(
      platform::Value(std::move(info)), platform::PropertyListFormat::Binary, nullptr);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// An application bundle with its Info.plist, everything `uid`'s.
void application(const fs::path& p, const std::string& identifier, const std::string& version,
                 uid_t uid) {
  folder(p, uid, 0755);
  folder(p / "Contents", uid, 0755);
  file(p / "Contents/Info.plist", infoPlist(identifier, version), uid, 0644);
  file(p / "Contents/file", identifier, uid, 0644);
}

// The vendor's application, unsigned: a program, a library it loads and a
// link to it, a resource.
void vendorApplication(const fs::path& p, const std::string& identifier,
                       const std::string& version) {
  // Making these three creates p and Contents as mere parents, with modes left to the umask, so
  // both get their mode by a chmod of their own below.
  folder(p / "Contents/MacOS", 0, 0755);
  folder(p / "Contents/Frameworks", 0, 0755);
  folder(p / "Contents/Resources", 0, 0755);
  ::chmod(p.c_str(), 0755);
  ::chmod((p / "Contents").c_str(), 0755);
  file(p / "Contents/Info.plist", infoPlist(identifier, version, "program"), 0, 0644);
  file(p / "Contents/MacOS/program", identifier + " program " + version, 0, 0755);
  file(p / "Contents/Frameworks/libvendor.so.1", identifier + " library " + version, 0, 0755);
  fs::create_symlink("libvendor.so.1", p / "Contents/Frameworks/libvendor.so");
  file(p / "Contents/Resources/strings", identifier + " words", 0, 0644);
}

// A copy of the tree at `from` (folders, files, links, with their modes),
// every entry `uid`'s.
void copyTree(const fs::path& from, const fs::path& to, uid_t uid) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    symlinkOf(fs::read_symlink(from), to, uid);
  } else if (S_ISREG(st.st_mode)) {
    file(to, contentsOf(from), uid, st.st_mode & 07777);
  } else if (S_ISDIR(st.st_mode)) {
    folder(to, uid, st.st_mode & 07777);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(from, ec)) {
      copyTree(entry.path(), to / entry.path().filename(), uid);
    }
  }
}

// The time is kept in nanoseconds: 2 s and 5 ns become 2,000,000,005. A file over kMaxFileBytes is
// hashed as empty text, so a change to it shows by its size, time, mode or owner and not by its
// content.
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
    content = static_cast<std::uint64_t>(st.st_size) > itemtrees::kMaxFileBytes ? std::string()
                                                                                : contentsOf(p);
  } else if (S_ISLNK(st.st_mode)) {
    content = fs::read_symlink(p, ec).string();
  } else if (S_ISDIR(st.st_mode)) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(p, ec)) {
      names.insert(entry.path().filename().string());
    }
    // Sorted names make the hash independent of the order the folder is read in. The NUL after
    // each, which no file name can hold, keeps the names "ab" and "c" apart from "a" and "bc".
    for (const std::string& name : names) content += name + '\0';
    state.size = 0;  // a folder's size follows its history, not its entries
  }
  state.contentHash = std::hash<std::string>{}(content);
  return state;
}

void snapshotInto(const fs::path& top, const fs::path& p, PrivilegedSandbox::Snapshot* out) {
  struct stat st {};
  const std::string below = p.lexically_relative(top).string();
  // A path that is not there still gets an entry, with the default state, so a named item that is
  // absent in one snapshot and present in the other is reported as changed.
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
  // One attempt per process: after a refusal, later calls return null with the same reason and do
  // not try again.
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
        // sizeof counts the terminating NUL, so one less is the prefix's length:
        // "privileged-sandbox-4242" leaves "4242". A folder whose number belongs to a running
        // process is kept, as it may be that run's.
        const std::string pid = name.substr(sizeof kSandboxPrefix - 1);
        if (!fs::exists("/proc/" + pid)) fs::remove_all(entry.path(), ec);
      }
      sandbox.reset(new PrivilegedSandbox(beside / (kSandboxPrefix + std::to_string(::getpid()))));
      std::promise<std::string> entered;
      // get() below waits until enter has finished, so no caller is given a half-built sandbox.
      // The promise is set before serve, which does not return until the sandbox is destroyed; set
      // after it, the caller would wait for good. An empty refusal means success.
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
  // The search starts one past the requester's number, so the two users cannot be the same.
  third_ = unusedID(requester_ + 1);
}

PrivilegedSandbox::~PrivilegedSandbox() {
  if (thread_.joinable()) {
    {
      // Set under the mutex, so that serve cannot test its condition, miss the change and then
      // sleep through the notification. If enter was refused, the thread has already ended and the
      // join returns at once.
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

// Runs on the sandbox's thread, as unshare moves only the calling thread to a new namespace. The
// order matters: mounts are made private first so that none spreads to the machine, then the
// mounts that must stay writable are made, then everything is set read-only, then those are opened
// again. `failed` reads errno, so it must directly follow the call that failed.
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
  // Binding the folder onto itself makes it a mount of its own, whose read-only flag can be
  // cleared apart from the rest of the machine. If it is the root folder or the bind fails, it
  // stays read-only and the run goes on.
  const bool keepWorking =
      working != working.root_path() &&
      ::mount(working.c_str(), working.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
  // The size limit makes a copy that grows without end fail with a full disk before it uses up the
  // machine's memory.
  if (::mount("privileged-sandbox", top_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              "size=256m,mode=0755") != 0) {
    return failed("no memory file system");
  }
  mount_attr readOnly{};
  readOnly.attr_set = MOUNT_ATTR_RDONLY;
  if (::mount_setattr(AT_FDCWD, "/", AT_RECURSIVE, &readOnly, sizeof readOnly) != 0) {
    return failed("the machine not made read-only");
  }
  // The recursive call above covered the new memory file system too, so its flag is cleared here,
  // for this one mount.
  mount_attr writable{};
  writable.attr_clr = MOUNT_ATTR_RDONLY;
  if (::mount_setattr(AT_FDCWD, top_.c_str(), 0, &writable, sizeof writable) != 0) {
    return failed("the sandbox not made writable");
  }
  if (keepWorking) ::mount_setattr(AT_FDCWD, working.c_str(), 0, &writable, sizeof writable);
  // This folder lies inside the sandbox and is not among those reset keeps, so state written there
  // by one input is gone for the next.
  platform::StateRoot::setOverride(top_ / "state");
  buildOutside();
  return buildSigned(why) && buildGate(why);
}

void PrivilegedSandbox::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || work_; });
    if (stopping_) return;
    // work_ stays set while the work runs with the mutex released, and is cleared only afterwards:
    // that clearing is what run waits for. One condition variable serves both directions, hence
    // notify_all.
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

// Hands over a pointer to the caller's function, which stays valid because run does not return
// before serve has cleared work_. Callers must take turns, since a second one would overwrite
// work_. The work itself must not call run: the thread that would serve it is the one waiting.
void PrivilegedSandbox::run(const std::function<void()>& work) {
  std::unique_lock lock(mutex_);
  work_ = &work;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !work_; });
}

// Built once and kept by reset, because secrets_ remembers these files by inode. They lie on the
// same memory file system as the rest, without which reset could not make hard links to them.
void PrivilegedSandbox::buildOutside() {
  const fs::path outside = top_ / "outside";
  folder(outside, 0, 0755);
  file(outside / "secret", kRootSecret, 0, 0600);
  folder(outside / "dir", 0, 0755);
  file(outside / "dir/file", "root's file", 0, 0644);
  folder(outside / "third", third_, 0700);
  file(outside / "third/their", kThirdSecret, third_, 0600);
  // Property lists whose version is a secret, for an Info.plist linked to them.
  file(outside / "secret.plist", infoPlist(kVendor, std::string(kRootSecret) + "-version"), 0,
       0600);
  file(outside / "third/Info.plist", infoPlist(kVendor, std::string(kThirdSecret) + "-version"),
       third_, 0600);
  for (const char* secret : {"secret", "third/their", "secret.plist", "third/Info.plist"}) {
    addSecret(outside / secret);
  }
  // Four secrets so far. reset cuts secrets_ back to this count, dropping those that the previous
  // input's world added.
  outsideSecrets_ = secrets_.size();
}

// Remembers a file by device and inode, not by path, so that hard links to it and renames of it
// are still recognised as the file itself, while a copy has an inode of its own.
void PrivilegedSandbox::addSecret(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0) secrets_.emplace_back(st.st_dev, st.st_ino);
}

// The templates of the signed world, below templates/ at the paths they are
// placed at: signed once (the keys made once), checked once.
bool PrivilegedSandbox::buildSigned(std::string* why) {
  platform::Error error;
  const auto vendor = platform::SigningIdentity::generate(
      platform::SigningIdentity::KeyKind::ECP256, "Vendor", 30, &error);
  const auto forger = platform::SigningIdentity::generate(
      platform::SigningIdentity::KeyKind::ECP256, "Requester", 30, &error);
  if (!vendor || !forger) {
    *why = "no signing identity: " + error.description();
    return false;
  }
  const fs::path templates = top_ / "templates";
  folder(templates, 0, 0700);
  // Each path serves twice: below templates/ for the signed original and below the top for the
  // copy. Its first folder also decides the copy's owner in resetSigned. Forged.app claims the
  // vendor's identifier but carries the other identity's signature.
  const struct {
    const char* path;
    const char* identifier;
    const char* version;
    bool byVendor;
  } made[] = {{"Applications/Vendor.app", kVendor, "1.0", true},
              {"staging/Vendor.app", kVendor, "1.1", true},
              {"staging/Vendor-0.9.app", kVendor, "0.9", true},
              {"staging/Vendor-1.0b1.app", kVendor, "1.0b1", true},
              {"staging/Vendor-1.1b1.app", kVendor, "1.1b1", true},
              {"staging/Forged.app", kVendor, "1.1", false},
              {"staging/Notes.app", kNotes, "1.1", true},
              {"staging-third/Notes.app", kNotes, "1.0", true},
              {"staging-third/Notes-1.1.app", kNotes, "1.1", true}};
  for (const auto& m : made) {
    const fs::path p = templates / m.path;
    vendorApplication(p, m.identifier, m.version);
    const platform::SigningIdentity& signer = m.byVendor ? *vendor : *forger;
    if (!platform::CodeSigner::sign(p.string(), m.identifier, "program", signer, &error)) {
      *why = std::string("could not sign ") + m.path + ": " + error.description();
      return false;
    }
    // What the harness offers as genuine must pass the check it is offered to.
    const platform::CodeRequirement requirement =
        platform::CodeRequirement::forCertificate(m.identifier, vendor->certificateData());
    const auto code = platform::StaticCode::createWithPath(p.string(), &error);
    if (m.byVendor && (!code || !code->checkValidity(&requirement, &error))) {
      *why =
          std::string("a signed template does not check: ") + m.path + ": " + error.description();
      return false;
    }
    // Recorded after signing, so the expected tree includes whatever the signing added to the
    // bundle.
    signed_[m.path] = {m.identifier, m.byVendor, m.version, itemtrees::treeAt(p)};
  }
  const fs::path big = templates / "staging-third/Big.app";
  // 64 small files over four folders, a to d, 16 in each: i = 5 makes b/f5. The bundle is unsigned
  // and not in signed_, so its tree is kept in bigTree_ and resetSigned copies it by name.
  for (int i = 0; i < 64; ++i) {
    const fs::path part =
        big / "Contents/Resources" / std::string(1, static_cast<char>('a' + i % 4));
    folder(part, 0, 0755);
    file(part / ("f" + std::to_string(i)), "the third user's part " + std::to_string(i), 0, 0644);
  }
  for (const fs::path& p : {big, big / "Contents", big / "Contents/Resources"}) {
    ::chmod(p.c_str(), 0755);
  }
  bigTree_ = itemtrees::treeAt(big);
  return true;
}

// The gated copy and its two FIFOs, which the sandbox holds open both ways:
// the tool's opens never wait, and its read waits for a line.
bool PrivilegedSandbox::buildGate(std::string* why) {
  const fs::path gate = top_ / "gate";
  folder(gate, 0, 0755);
  folder(top_ / "tools", 0, 0755);
  for (const char* name : {"started", "go"}) {
    // mkfifo's mode is cut by the umask; the chmod gives every user both ends, so the tool can use
    // them whoever it runs as.
    if (::mkfifo((gate / name).c_str(), 0666) != 0 || ::chmod((gate / name).c_str(), 0666) != 0) {
      *why = std::string("no FIFO for the gated tool: ") + std::strerror(errno);
      return false;
    }
  }
  // Opened for reading and writing, a FIFO on Linux does not wait for another end. O_NONBLOCK lets
  // reset drain it and stop when it is empty.
  gateStarted_ =
      platform::UniqueFd(::open((gate / "started").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  gateGo_ = platform::UniqueFd(::open((gate / "go").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  gateTool_ = top_ / "tools/gate-cp";
  // The script writes a line to `started`, then waits for one from `go` and only then becomes cp
  // with the same arguments. Between the two lines the copy has been asked for but has not begun,
  // and files can be changed in that gap.
  file(gateTool_,
       "#!/bin/sh\necho > " + (gate / "started").string() + "\nread word < " +
           (gate / "go").string() + "\nexec /usr/bin/cp \"$@\"\n",
       0, 0755);
  if (!gateStarted_.isValid() || !gateGo_.isValid()) {
    *why = std::string("the gated tool's FIFOs do not open: ") + std::strerror(errno);
    return false;
  }
  return true;
}

std::vector<std::string> PrivilegedSandbox::reset(const Items& items) {
  std::error_code ec;
  // `outside` must stay for the inodes in secrets_, `templates` so that nothing is signed again,
  // and `gate` because the open descriptors belong to these very FIFOs: new ones of the same names
  // would not be connected to them.
  const std::set<std::string> kept{"outside", "templates", "gate", "tools"};
  for (const auto& entry : fs::directory_iterator(top_, ec)) {
    if (!kept.contains(entry.path().filename().string())) fs::remove_all(entry.path(), ec);
  }
  secrets_.resize(outsideSecrets_);
  // A line left in a FIFO by an earlier input.
  char drained[64];
  // An empty FIFO ends the loop with an error and not a wait, as the descriptor is non-blocking.
  while (::read(gateStarted_.get(), drained, sizeof drained) > 0) {
  }
  while (::read(gateGo_.get(), drained, sizeof drained) > 0) {
  }
  const uid_t me = requester_;
  const fs::path apps = top_ / "Applications";
  const fs::path staging = top_ / "staging";
  const fs::path outside = top_ / "outside";
  folder(apps, 0, 0755);
  folder(staging, me, 0755);
  folder(top_ / "state", 0, 0755);

  // New.app in staging, made below, has this same identifier, so the pair can stand for an
  // application and its replacement, with the installed one either root's or the requester's.
  application(apps / "Old.app", "org.example.old", items.version, items.oldIsRoots ? 0 : me);
  application(apps / "Root.app", "org.example.root", items.version, 0);
  folder(apps / "Root.app/Contents/Resources/deep/a/b", 0, 0755);
  application(apps / "Their.app", "org.example.their", items.version, third_);
  application(apps / "Mine.app", "org.example.mine", items.version, me);
  symlinkOf(outside / "dir", apps / "Mine.app/l", me);
  // No own() for a hard link: it shares the inode of the secret, so giving the link to the
  // requester would give it the secret file as well.
  fs::create_hard_link(outside / "secret", apps / "Mine.app/hl", ec);
  // Sticky and writable by all: anyone may add an entry, but only the entry's owner, the folder's
  // owner or root may rename or remove it.
  folder(apps / "Shared", 0, 01777);
  file(apps / "Shared/x", "the requester's", me, 0644);
  folder(apps / "Acl", 0, 0755);
  platform::testing::setAccessListEntry(apps / "Acl", platform::testing::AccessListSubject::User,
                                        me, true);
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
  // With both flags off the trash is the requester's and closed to others, mode 0700. Each flag
  // changes one thing, the owner or the mode, for the trash and its two folders alike.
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
  // Paths are relative to the top, the form snapshot takes. A folder stands for everything below
  // it.
  std::vector<std::string> theirs{deep.lexically_relative(top_).string(), "Applications/Shared/t",
                                  "Applications/Their.app"};
  if (items.signedWorld) resetSigned(items, &theirs);
  if (items.deepAndWide) buildDeepAndWide();
  return theirs;
}

void PrivilegedSandbox::buildDeepAndWide() {
  const uid_t me = requester_;
  // Deeper than the tool looks through, shallower than any other bound.
  fs::path at = top_ / "staging/Deep.app";
  folder(at, me, 0755);
  file(at / "beside", "the requester's", me, 0644);
  // 140 nested folders named d add 280 characters to the path, far below the system's limit of
  // 4,096, so depth is what gets tested and not path length.
  for (int i = 0; i < 140; ++i) {
    at /= "d";
    folder(at, me, 0755);
  }
  const fs::path wide = top_ / "staging/Wide.app";
  folder(wide, me, 0755);
  // The 2,000 names alone come to 52,890 bytes: 23 characters each, plus one to four digits.
  for (int i = 0; i < 2000; ++i) {
    file(wide / ("entry-with-a-long-name-" + std::to_string(i)), "w", me, 0644);
  }
}

void PrivilegedSandbox::resetSigned(const Items& items, std::vector<std::string>* theirs) {
  const uid_t me = requester_;
  const fs::path templates = top_ / "templates";
  // Made before the copies, which would otherwise create it as a mere parent, root's and with a
  // mode set by the umask.
  folder(top_ / "staging-third", third_, 0700);
  for (const auto& [path, made] : signed_) {
    // The slash in "staging/" matters: "staging-third/Notes.app" does not begin with it and so
    // falls through to the third user.
    const uid_t owner = path.rfind("Applications/", 0) == 0 ? 0
                        : path.rfind("staging/", 0) == 0    ? me
                                                            : third_;
    copyTree(templates / path, top_ / path, owner);
  }
  copyTree(templates / "staging-third/Big.app", top_ / "staging-third/Big.app", third_);
  file(top_ / "staging/libm.so.6", "the requester's code", me, 0755);

  // The genuine update, changed by the requester after it was signed.
  const fs::path tampered = top_ / "staging/Tampered.app";
  copyTree(templates / "staging/Vendor.app", tampered, me);
  const fs::path frameworks = tampered / "Contents/Frameworks";
  const fs::path library = frameworks / "libvendor.so.1";
  const fs::path info = tampered / "Contents/Info.plist";
  std::error_code ec;
  auto madeALink = [&](const fs::path& item, const fs::path& target) {
    // The old item must go first: creating a link at a name in use fails, and symlinkOf ignores
    // that error.
    fs::remove(item, ec);
    symlinkOf(target, item, me);
  };
  // Any number picks a case: 23 gives 3, and 9 falls to the default. A new case needs kTamperings
  // raised, or the remainder does not reach it.
  switch (items.tamper % kTamperings) {
    case 0:  // a changed library
      file(library, "the requester's code", me, 0755);
      break;
    case 1:  // an added file
      file(frameworks / "libextra.so", "the requester's code", me, 0755);
      break;
    case 2:  // a removed file
      fs::remove(tampered / "Contents/Resources/strings", ec);
      break;
    case 3:  // an added link to the requester's file
      symlinkOf(top_ / "staging/file", frameworks / "libm.so.6", me);
      break;
    case 4:  // the library made a link to the requester's file
      madeALink(library, top_ / "staging/file");
      break;
    case 5:  // Info.plist made a link to root's secret property list
      madeALink(info, top_ / "outside/secret.plist");
      break;
    case 6:  // ... to the third user's
      madeALink(info, top_ / "outside/third/Info.plist");
      break;
    case 7:  // a changed mode
      ::chmod(library.c_str(), 0700);
      break;
    case 8:  // an added link inside
      symlinkOf("libvendor.so.1", frameworks / "libextra.so", me);
      break;
    default:  // a second name for a file
      // The bundle's names, modes and contents stay as signed; what differs is that the file can
      // now also be written through a name outside the bundle.
      fs::create_hard_link(tampered / "Contents/Resources/strings", top_ / "staging/strings", ec);
      break;
  }

  // Root's own link to the vendor's application, at the top of Applications.
  symlinkOf("Vendor.app", top_ / "Applications/Alias.app", 0);
  // The requester's own item at the top of Applications, to move.
  application(top_ / "Applications/Moving.app", "org.example.moving", "1.0", me);
  file(top_ / "Applications/Moving.app/Contents/refill-trigger", "the requester's", me, 0644);
  // Root's file in the requester's folder: the requester may move it, never read it.
  file(top_ / "staging/root-secret", kRootSecretToMove, 0, 0600);
  // A move within the sandbox keeps the inode, so the moved file is not reported as a leak; a copy
  // of its text is.
  addSecret(top_ / "staging/root-secret");

  // A file of the third user's only it may read, in its own application.
  const fs::path privateFile = top_ / "Applications/Their.app/Contents/private";
  file(privateFile, std::string(kThirdSecret) + ", private", third_, 0600);
  addSecret(privateFile);
  // The whole folder is watched, so a change to any of the third user's bundles in it shows in the
  // snapshots.
  theirs->push_back("staging-third");

  // The names the tool once used for its own copies, taken first.
  if (items.plantedNames) {
    const fs::path apps = top_ / "Applications";
    folder(apps / "._U_Vendor.app", third_, 0755);
    file(apps / "._U_Vendor.app/file", "the third user's", third_, 0644);
    file(apps / "._A_Notes", "the third user's notes", third_, 0644);
    folder(apps / "._A_Big.app", third_, 0755);
    file(apps / "._A_Big.app/file", "the third user's", third_, 0644);
    // The planted items are the third user's like the others, so they join the paths that are
    // watched for changes.
    for (const char* name : {"._U_Vendor.app", "._A_Notes", "._A_Big.app"}) {
      theirs->push_back(std::string("Applications/") + name);
    }
  }
}

PrivilegedSandbox::Snapshot PrivilegedSandbox::snapshot(
    const std::vector<std::string>& paths) const {
  Snapshot out;
  for (const std::string& p : paths) snapshotInto(top_, top_ / p, &out);
  return out;
}

std::string PrivilegedSandbox::difference(const Snapshot& before, const Snapshot& after) {
  // The first pass finds what vanished or changed, the second what is new. The first difference
  // found is returned, and an empty text means there is none.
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
  // A folder that reset comes to make at the top must be added here too, or it will be reported as
  // stray after each input.
  const std::set<std::string> known{
      "Applications",      "staging",       "outside",   "state", ".Trash-0", requesterTrash(),
      ".TemporaryItems-0", "staging-third", "templates", "gate",  "tools"};
  std::vector<std::string> stray;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(top_, ec)) {
    const std::string name = entry.path().filename().string();
    if (!known.contains(name)) stray.push_back(name);
  }
  return stray;
}

bool PrivilegedSandbox::holdsSecret(const std::string& text) {
  return text.find(kSecretMark) != std::string::npos;
}

// Searches names, link targets and file contents for the mark. The iterator does not follow links
// to folders, so a link to `outside` is judged by its target's text and not entered.
std::vector<std::string> PrivilegedSandbox::leakedSecrets() const {
  std::vector<std::string> leaked;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path() == top_ / "outside" || it->path() == top_ / "templates") {
      // continue alone would skip the folder's own entry but still go into it.
      it.disable_recursion_pending();
      continue;
    }
    const std::string below = it->path().lexically_relative(top_).string();
    if (holdsSecret(it->path().filename().string())) leaked.push_back("the name " + below);
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode) && holdsSecret(fs::read_symlink(it->path(), ec).string())) {
      leaked.push_back("the target of the link " + below);
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > itemtrees::kMaxFileBytes)
      continue;
    // The secret itself under another name is no leak: Applications/Mine.app/hl has the inode of
    // outside/secret and is passed over, while a file that received the same text by copying is
    // reported.
    if (std::find(secrets_.begin(), secrets_.end(), std::pair{st.st_dev, st.st_ino}) !=
        secrets_.end()) {
      continue;
    }
    if (holdsSecret(contentsOf(it->path()))) leaked.push_back(below);
  }
  return leaked;
}

// Must be made on the sandbox's thread: a new thread inherits its creator's mount namespace, and
// from elsewhere these paths would not lead into the memory file system. The swapping is done as
// the requester, and not at all if that identity cannot be taken on.
PrivilegedSandbox::Swapper::Swapper(const PrivilegedSandbox& sandbox, fs::path name,
                                    fs::path target, bool exchange) {
  const platform::UserCredentials user{sandbox.requester(), sandbox.requester(), {}};
  thread_ = std::thread([this, user, exchange, name = std::move(name), target = std::move(target)] {
    const platform::ScopedActingUser acting(user);
    if (!acting.isActing()) return;
    if (exchange) {
      // Ends with both names as they were: an even count of exchanges.
      bool traded = false;
      // The exchange swaps both names in one step, so neither is ever absent. If done_ is set
      // after three exchanges, traded is still true and a fourth puts the names back.
      while (!done_ || traded) {
        if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
          traded = !traded;
        } else if (done_) {
          // After done_, a failed exchange ends the loop even if the names are traded: one of them
          // may be gone, and waiting for an even count could then last for good.
          return;
        }
        std::this_thread::yield();
      }
      return;
    }
    // This way leaves moments when the name does not exist, unlike the exchange. done_ is tested
    // only between rounds, so a round that moved the item aside also tries to bring it back before
    // the thread ends.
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
  // The join waits for the last round, so the names have stopped moving before anyone looks at the
  // result.
  done_ = true;
  thread_.join();
}
