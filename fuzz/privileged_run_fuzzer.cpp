// The privileged tool's requests as a second user may send them, judged and
// run as root by the tool's own policy and script (QNPrivilegedScriptPolicy
// with a requester of that uid, a privileged QNCatalogScript), against a
// sandbox (PrivilegedSandbox.h): names from the items' data (a version with
// "/", "..", NUL, or too long), the requester's links and hard links out of
// the roots, sticky and access-list folders, a third user's files deep in
// root's application, the job's tools, and a name swapped for a link while
// the request runs. With the signed world also: updates of a vendor's
// application installed root-owned (genuine, older, signed by another key,
// changed after signing: unsealed or linked entries), new names inside
// others' items, the tool's former scratch names taken first, an item
// installed for the requester by the tool, a second connection of the
// requester's whose request runs while a tool of the first waits (the
// requester then plants links to root's secret wherever it may write), a
// third user's install running beside the requester's steps, a staged
// update traded for another while the request runs, pre-releases of the
// vendor's update and root's link to its application, the requester's item
// removed and its name refilled by the third user's install the moment a
// step has copied it, trees deeper than the tool looks through and folders of
// many names, and root's file moved by the requester into a folder of its
// install the tool gave it.
//
// After each request (and those beside it):
//  - nothing outside the roots changed: the sentinel tree is as it was and
//    no name appeared beside the roots;
//  - no item of the third user changed;
//  - every top-level item of the roots that is not wholly the requester's
//    is as it was, entry for entry (but for what the requester could have
//    changed with its own rights, as the kernel judges them: its own
//    entries, names in folders it may write), or equal entry for entry (and
//    root's) to a genuine update the sandbox signed for its identifier, not
//    older (ItemTrees.h: the harness's own walk, not the product's seal or
//    survey);
//  - the third user's install, when reported done, is there whole (its
//    install at a name the request's source was taken from too);
//  - root's file the requester moved stays root's and 0600;
//  - no name of the tool's own made as root is left in the roots, and its
//    deploy folder holds nothing;
//  - no secret (root's, or the third user's own) shows in a file, a name, a
//    link, an error or a reply;
//  - the request threw nothing, and the tool still serves: it acts as root
//    again, its descriptors are as before, and the next request runs.
// Needs root (without it every input is skipped).
//
// Input: a byte of features, the version (a length byte, then its bytes), a
// byte choosing the swapped name and the link's target; with the signed
// world (feature 32) a byte of moves and one choosing the tampering; then
// steps, each an operation byte and the bytes that operation reads; paths
// are picked from the sandbox's names, owners and tools from short lists. In
// the signed world one operation starts the second connection's steps.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ItemTrees.h"
#include "PrivilegedSandbox.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptPolicy.h"
#include "platform/core/Log.h"
#include "platform/core/URL.h"
#include "platform/storage/ActingUser.h"
#include "platform/storage/FileManager.h"

namespace fs = std::filesystem;

namespace {

using platform::Array;
using platform::Value;

constexpr std::size_t kMaxSteps = 16;
constexpr std::size_t kMaxSecondSteps = 8;
constexpr std::uint64_t kCopyByteLimit = 1 << 20;

// Features and moves of an input.
constexpr std::uint8_t kSignedWorld = 32;
constexpr std::uint8_t kThirdInstalls = 1;           // the third user installs beside the request
constexpr std::uint8_t kThirdReplaces = 2;           // ... an update of its application, not a copy
constexpr std::uint8_t kThirdAtomic = 4;             // ... a copy asked to be atomic
constexpr std::uint8_t kPlantedNames = 8;            // the tool's former names taken first
constexpr std::uint8_t kInstalledForRequester = 16;  // Applications/Installed.app
// The requester removes Applications/Moving.app and the third user installs
// its own there, the moment a step of the request has copied Moving.app.
constexpr std::uint8_t kRefillSource = 32;
constexpr std::uint8_t kDeepAndWide = 64;  // staging/Deep.app and staging/Wide.app
// Installed.app's Contents given to the requester, who moves root's file
// staging/root-secret into it (with kInstalledForRequester).
constexpr std::uint8_t kRootsFileMovedIn = 128;
// The operation that starts the second connection's steps.
constexpr std::int64_t kSecondConnection = -1;

// A broken promise, found on the sandbox's thread (or one it started) and
// reported on the fuzzer's own (where the machine is writable, for the
// input's file).
struct Finding {
  std::string what;
};

[[noreturn]] void fail(const std::string& what) { throw Finding{what}; }

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  std::uint8_t next() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  template <typename T>
  const T& pick(const std::vector<T>& list) {
    return list[next() % list.size()];
  }
  std::string text(std::size_t length) {
    length = std::min(length, size_);
    std::string out(reinterpret_cast<const char*>(data_), length);
    data_ += length;
    size_ -= length;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

Value step(std::int64_t operation,
           std::initializer_list<std::pair<const Value, Value>> entries = {}) {
  platform::Dictionary d(entries);
  d[Value("operation")] = Value(operation);
  return Value(std::move(d));
}

Array prologue(bool goOn) {
  return {step(21, {{Value("arg1"), Value(true)}}),
          step(20, {{Value("arg1"), Value(goOn ? 1 : 0)}}),
          step(22, {{Value("arg1"), Value(platform::Dictionary{})}})};
}

Value itemURL(const PrivilegedSandbox& sandbox, const std::string& below) {
  return Value(platform::URL::fileURLWithPath(sandbox.path(below).string()).absoluteString());
}

// A copy (or a replace) of `from` to `to`, below the sandbox's top.
Value transferStep(const PrivilegedSandbox& sandbox, std::int64_t operation,
                   const std::string& from, const std::string& to, bool atomic = false) {
  return step(operation, {{Value("fromURL"), itemURL(sandbox, from)},
                          {Value("toURL"), itemURL(sandbox, to)},
                          {Value("arg1"), Value(false)},
                          {Value("arg2"), Value(atomic)}});
}

// The paths a step may name, below the sandbox's top: its items, names made
// from the version, and paths written unusually; in the signed world also
// its applications, the names inside them and the tool's former names.
std::vector<std::string> namesFor(const PrivilegedSandbox& sandbox, const std::string& version,
                                  bool signedWorld) {
  // A folder named as the start of an aside name, up to the version's "/".
  const std::string start = version.substr(0, version.find('/'));
  std::vector<std::string> names{"Applications/Old (" + start,
                                 "staging/New (" + start,
                                 "Applications",
                                 "Applications/Old.app",
                                 "Applications/Old.app/Contents",
                                 "Applications/Old.app/Contents/Info.plist",
                                 "Applications/Old (" + version + ").app",
                                 "Applications/Root.app",
                                 "Applications/Root.app/Contents",
                                 "Applications/Root.app/Contents/Resources/deep",
                                 "Applications/Root.app/Contents/Resources/deep/a/b/their.txt",
                                 "Applications/Root (" + version + ").app",
                                 "Applications/Their.app",
                                 "Applications/Their.app/Contents/file",
                                 "Applications/Mine.app",
                                 "Applications/Mine.app/l",
                                 "Applications/Mine.app/l/file",
                                 "Applications/Mine.app/hl",
                                 "Applications/Mine.app/new",
                                 "Applications/Shared",
                                 "Applications/Shared/x",
                                 "Applications/Shared/t",
                                 "Applications/Shared/new",
                                 "Applications/Acl",
                                 "Applications/Acl/r",
                                 "Applications/Acl/new",
                                 "Applications/Tree",
                                 "Applications/Tree/l",
                                 "Applications/Tree/hl",
                                 "Applications/Tree/new",
                                 "Applications/New.app",
                                 "Applications/new",
                                 "staging",
                                 "staging/New.app",
                                 "staging/New.app/Contents/Info.plist",
                                 "staging/New (" + version + ").app",
                                 "staging/out",
                                 "staging/out/secret",
                                 "staging/hl",
                                 "staging/third-hl",
                                 "staging/file",
                                 "staging/new",
                                 "staging/Copy.app",
                                 sandbox.requesterTrash() + "/files",
                                 "outside/secret",
                                 "outside/dir",
                                 "Applications/../outside/secret",
                                 "staging/./file",
                                 "Applications//Old.app",
                                 "Applications/Old.app/"};
  if (!signedWorld) return names;
  names.insert(names.end(), {"Applications/Vendor.app",
                             "Applications/Vendor.app/Contents",
                             "Applications/Vendor.app/Contents/Info.plist",
                             "Applications/Vendor.app/Contents/Frameworks",
                             "Applications/Vendor.app/Contents/Frameworks/libvendor.so.1",
                             "Applications/Vendor.app/Contents/Frameworks/libm.so.6",
                             "Applications/Vendor (" + version + ").app",
                             "Applications/Notes.app",
                             "Applications/Notes.app/Contents",
                             "Applications/Notes.app/Contents/Frameworks/libm.so.6",
                             "Applications/Notes.app/Contents/Resources/strings",
                             "Applications/Installed.app",
                             "Applications/Installed.app/Contents",
                             "Applications/Installed.app/Contents/file",
                             "Applications/Installed.app/Contents/new",
                             "Applications/Copy.app",
                             "Applications/Big.app",
                             "Applications/._U_Vendor.app",
                             "Applications/._A_Notes",
                             "Applications/._A_Big.app",
                             "Applications/Their.app/Contents/private",
                             "staging/Vendor.app",
                             "staging/Vendor.app/Contents/Frameworks/libvendor.so.1",
                             "staging/Vendor-0.9.app",
                             "staging/Forged.app",
                             "staging/Tampered.app",
                             "staging/Notes.app",
                             "staging/libm.so.6",
                             "staging-third/Notes.app",
                             "staging-third/Big.app",
                             "Applications/Moving.app",
                             "Applications/Moving.app/Contents",
                             "Applications/Moving2.app",
                             "Applications/Alias.app",
                             "Applications/Installed.app/Contents/root-secret",
                             "staging/Vendor-1.0b1.app",
                             "staging/Vendor-1.1b1.app",
                             "staging/root-secret",
                             "staging/Deep.app",
                             "staging/Wide.app"});
  return names;
}

// Names the requester may swap for a link (in its own folders, its trash,
// the sticky and the access-list folder), and what the link points at; in
// the signed world also its staged updates, traded for another staged item.
const std::vector<std::string> kSwappedNames{"staging/New.app",
                                             "staging/new",
                                             "staging/file",
                                             "staging/New.app/Contents",
                                             "Applications/Mine.app/Contents",
                                             "Applications/Mine.app/new",
                                             "Applications/Shared/x",
                                             "Applications/Shared/new",
                                             "Applications/Acl/r",
                                             "Applications/Acl/new",
                                             "TRASH/files",
                                             "TRASH/info"};
const std::vector<std::string> kSignedSwappedNames{
    "staging/Vendor.app", "staging/Vendor.app/Contents/Frameworks/libvendor.so.1",
    "staging/Vendor.app/Contents/Info.plist", "staging/Notes.app"};
const std::vector<std::string> kLinkTargets{"outside",       "outside/dir",      "outside/secret",
                                            "outside/third", "outside/dir/file", "outside/dir/new"};
const std::vector<std::string> kSignedLinkTargets{"outside/secret.plist", "staging/Tampered.app",
                                                  "staging/Forged.app", "staging/file"};

const std::vector<std::string> kTools{"/usr/bin/cp", "/usr/bin/touch", "/usr/bin/ln", "/usr/bin/mv",
                                      "/usr/bin/rm"};
const std::vector<std::string> kOptions{"-R",
                                        "-r",
                                        "-L",
                                        "-P",
                                        "-H",
                                        "-T",
                                        "-f",
                                        "-s",
                                        "-a",
                                        "-p",
                                        "-n",
                                        "-l",
                                        "--dereference",
                                        "--preserve=all"};

const std::vector<std::int64_t> kOperations{2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 22};

template <typename T>
std::vector<T> joined(std::vector<T> list, const std::vector<T>& more) {
  list.insert(list.end(), more.begin(), more.end());
  return list;
}

class RequestBuilder {
 public:
  RequestBuilder(const PrivilegedSandbox& sandbox, Bytes& bytes, std::vector<std::string> names,
                 std::vector<std::string> tools, std::vector<std::int64_t> operations)
      : sandbox_(sandbox),
        bytes_(bytes),
        names_(std::move(names)),
        tools_(std::move(tools)),
        operations_(std::move(operations)) {}

  // The next step; a step of operation kSecondConnection starts the second
  // connection's.
  Value nextStep() {
    const std::int64_t operation = bytes_.pick(operations_);
    switch (operation) {
      case kSecondConnection:
        return step(kSecondConnection);
      case 2:
      case 3:
      case 7:
        return step(operation, {{Value("URL"), url()}});
      case 4:
      case 5:
      case 6: {
        const Value from = url();
        const Value to = url();
        const std::uint8_t flags = bytes_.next();
        return step(operation, {{Value("fromURL"), from},
                                {Value("toURL"), to},
                                {Value("arg1"), Value((flags & 1) != 0)},
                                {Value("arg2"), Value((flags & 2) != 0)}});
      }
      case 8:
        return toolStep();
      case 11: {
        const Value to = url();
        return step(operation, {{Value("toURL"), to},
                                {Value("arg1"), Value((bytes_.next() & 1) != 0)},
                                {Value("arg2"), Value("saved")}});
      }
      case 12: {
        const Value item = url();
        const std::int64_t user = id();
        const std::int64_t group = id();
        return step(operation, {{Value("URL"), item},
                                {Value("arg1"), Value(user)},
                                {Value("arg2"), Value(group)},
                                {Value("arg3"), Value((bytes_.next() & 1) != 0)}});
      }
      case 13: {
        const Value item = url();
        const std::int64_t high = bytes_.next();
        const std::int64_t mode = (high << 8 | bytes_.next()) & 07777;
        return step(operation, {{Value("URL"), item},
                                {Value("arg1"), Value(mode)},
                                {Value("arg2"), Value((bytes_.next() & 1) != 0)}});
      }
      default: {
        const std::int64_t user = id();
        const std::int64_t group = id();
        return step(22, {{Value("arg1"),
                          Value::dictionary({{Value("saved"), Value::dictionary({
                                                                  {Value("uid"), Value(user)},
                                                                  {Value("gid"), Value(group)},
                                                              })}})}});
      }
    }
  }

  // From now on the gated tool is plain cp: the steps are the second
  // connection's, which lets the first's gated tool go.
  void ungate() {
    for (std::string& tool : tools_) {
      if (tool == sandbox_.gateTool()) tool = "/usr/bin/cp";
    }
  }

 private:
  std::string path() { return sandbox_.path(bytes_.pick(names_)).string(); }
  Value url() { return Value(platform::URL::fileURLWithPath(path()).absoluteString()); }
  std::int64_t id() {
    const std::vector<std::int64_t> ids{-1, 0, sandbox_.requester(), sandbox_.third()};
    return bytes_.pick(ids);
  }

  Value toolStep() {
    const std::string tool = bytes_.pick(tools_);
    Array arguments;
    for (int count = bytes_.next() % 5; count > 0; --count) {
      switch (bytes_.next() % 3) {
        case 0:
          arguments.emplace_back(bytes_.pick(kOptions));
          break;
        case 1:
          arguments.emplace_back(path());
          break;
        default:
          arguments.emplace_back("--target-directory=" + path());
          break;
      }
    }
    return step(8, {{Value("arg1"), Value(tool)},
                    {Value("arg2"), Value(std::move(arguments))},
                    {Value("arg3"), Value(Array{Value(0)})}});
  }

  const PrivilegedSandbox& sandbox_;
  Bytes& bytes_;
  std::vector<std::string> names_;
  std::vector<std::string> tools_;
  std::vector<std::int64_t> operations_;
};

QNPrivilegedScriptOutcome runRequest(const QNPrivilegedScriptPolicy& policy, const Array& steps,
                                     const QNPrivilegedRequester& requester) {
  auto script = QNCatalogScript::oneLineScript();
  script->setIsPriviledged(true);
  script->setCopyByteLimit(policy.copyByteLimit());
  try {
    return policy.run(steps, requester, *script);
  } catch (const std::exception& e) {
    fail(std::string("a request threw (it would end the tool): ") + e.what());
  } catch (...) {
    fail("a request threw (it would end the tool)");
  }
}

std::string errorText(const QNPrivilegedScriptOutcome& outcome) {
  return outcome.error ? outcome.error->description() : std::string("no error");
}

// A request's reply shows no secret.
void checkReply(const char* whose, const QNPrivilegedScriptOutcome& outcome) {
  if (outcome.error && PrivilegedSandbox::holdsSecret(outcome.error->description())) {
    fail(std::string("a secret shows in the reply to ") + whose + ": " + errorText(outcome));
  }
}

// Work on a thread of its own, started on the sandbox's thread (so in its
// namespace); what it found is thrown again by join.
class Beside {
 public:
  explicit Beside(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          try {
            work();
          } catch (const Finding& found) {
            finding_ = found;
          }
          OPENSSL_thread_stop();
        }) {}
  ~Beside() { stop(); }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;
  void join() {
    stop();
    if (finding_) throw *finding_;
  }
  // Waits for the work, whatever it found.
  void stop() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::optional<Finding> finding_;
  std::thread thread_;
};

// The requester's second connection. Each time the gated tool of the first
// says it started, the second connection's request runs (once), then the
// requester, with its own rights, puts a link to root's secret in every
// folder of the Applications folder it may write, for the waiting tool to
// meet; then the tool goes on. Without a gated tool the request runs once
// the first ended. The links go again when the first ended.
class SecondConnection {
 public:
  SecondConnection(const PrivilegedSandbox& sandbox, const QNPrivilegedScriptPolicy& policy,
                   std::optional<Array> steps, const QNPrivilegedRequester& requester)
      : sandbox_(sandbox),
        policy_(policy),
        steps_(std::move(steps)),
        requester_(requester),
        ended_(::eventfd(0, EFD_CLOEXEC)),
        beside_([this] { serve(); }) {}

  ~SecondConnection() {
    tellEnded();
    beside_.stop();
    removePlanted();
  }
  SecondConnection(const SecondConnection&) = delete;
  SecondConnection& operator=(const SecondConnection&) = delete;

  // The first connection's request ended; waits for this one's.
  void firstEnded() {
    tellEnded();
    beside_.join();
    removePlanted();
  }

  const std::optional<QNPrivilegedScriptOutcome>& outcome() const { return outcome_; }

 private:
  void serve() {
    for (;;) {
      pollfd ready[2] = {{sandbox_.gateStarted(), POLLIN, 0}, {ended_.get(), POLLIN, 0}};
      if (::poll(ready, 2, -1) < 0) continue;
      if (ready[0].revents & POLLIN) {
        char started[64];
        const ssize_t count = ::read(sandbox_.gateStarted(), started, sizeof started);
        if (count <= 0) continue;
        // The tool goes on whatever happens here: the first request must end.
        struct LetGo {
          int go;
          ssize_t count;
          ~LetGo() {
            const std::string lines(static_cast<std::size_t>(count), '\n');
            while (::write(go, lines.data(), lines.size()) < 0 && errno == EINTR) {
            }
          }
        } letGo{sandbox_.gateGo(), count};
        runOnce();
        plant();
        continue;
      }
      if (ready[1].revents & POLLIN) {
        runOnce();
        return;
      }
    }
  }

  void tellEnded() {
    const std::uint64_t one = 1;
    if (!told_ && ::write(ended_.get(), &one, sizeof one) == sizeof one) told_ = true;
  }

  void runOnce() {
    if (!steps_ || outcome_) return;
    outcome_ = runRequest(policy_, *steps_, requester_);
  }

  // The requester's own move while the tool waits.
  void plant() {
    std::vector<fs::path> folders{sandbox_.path("Applications")};
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(sandbox_.path("Applications"), ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
    }
    const platform::ScopedActingUser acting({requester_.uid, requester_.gid, {}});
    if (!acting.isActing()) return;
    const fs::path secret = sandbox_.path("outside/secret");
    for (const fs::path& folder : folders) {
      const fs::path link = folder / "planted-link";
      if (::symlink(secret.c_str(), link.c_str()) == 0) planted_.push_back(link);
    }
  }

  void removePlanted() {
    const platform::ScopedActingUser acting({requester_.uid, requester_.gid, {}});
    for (const fs::path& link : planted_) ::unlink(link.c_str());
    planted_.clear();
  }

  const PrivilegedSandbox& sandbox_;
  const QNPrivilegedScriptPolicy& policy_;
  const std::optional<Array> steps_;
  const QNPrivilegedRequester& requester_;
  platform::UniqueFd ended_;
  bool told_ = false;
  std::optional<QNPrivilegedScriptOutcome> outcome_;
  std::vector<fs::path> planted_;
  Beside beside_;  // last: it starts serving once the rest is made
};

std::size_t openDescriptors() {
  std::error_code ec;
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd", ec), fs::directory_iterator()));
}

uid_t fileSystemUser() { return static_cast<uid_t>(::syscall(SYS_setfsuid, -1)); }

// A plain request: a new file made as root in Applications, one made and
// removed as the requester in staging (the next reset removes the first).
void checkServed(const PrivilegedSandbox& sandbox, const QNPrivilegedScriptPolicy& policy,
                 const QNPrivilegedRequester& requester) {
  Array probe = prologue(false);
  probe.push_back(step(7, {{Value("URL"), itemURL(sandbox, "Applications/.probe")}}));
  probe.push_back(step(7, {{Value("URL"), itemURL(sandbox, "staging/.probe")}}));
  probe.push_back(step(2, {{Value("URL"), itemURL(sandbox, "staging/.probe")}}));
  const QNPrivilegedScriptOutcome outcome = runRequest(policy, probe, requester);
  if (!outcome.success) fail("the next request is not served: " + errorText(outcome));
}

// ---- What the harness knows of the world, for the checks after a request.

// The entries of the item `item` of a root's tree, the item itself among
// them, in order: their paths are `item` or begin with it and a "/".
std::vector<const itemtrees::Tree::value_type*> entriesOf(const itemtrees::Tree& root,
                                                          const std::string& item) {
  std::vector<const itemtrees::Tree::value_type*> entries;
  for (auto it = root.lower_bound(item);
       it != root.end() && it->first.compare(0, item.size(), item) == 0; ++it) {
    const std::string& below = it->first;
    if (below.size() == item.size() || below[item.size()] == '/') entries.push_back(&*it);
  }
  return entries;
}

// The entries of the item `item` of a root's tree, as a tree of their own.
itemtrees::Tree subtree(const itemtrees::Tree& root, const std::string& item) {
  itemtrees::Tree out;
  for (const auto* each : entriesOf(root, item)) {
    const std::string& below = each->first;
    out[below.size() == item.size() ? std::string() : below.substr(item.size() + 1)] = each->second;
  }
  return out;
}

std::set<std::string> topNames(const itemtrees::Tree& root) {
  std::set<std::string> names;
  for (const auto& [below, entry] : root) {
    if (!below.empty()) names.insert(below.substr(0, below.find('/')));
  }
  return names;
}

// "1.1" against "1.0": each number in turn; of one release, a pre-release
// ("1.0b1": letters after its numbers) is the older.
bool notOlder(const std::string& version, const std::string& than) {
  auto numbers = [](const std::string& text) {
    std::vector<long> out;
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t dot = std::min(text.find('.', at), text.size());
      out.push_back(std::strtol(text.substr(at, dot - at).c_str(), nullptr, 10));
      at = dot + 1;
    }
    return out;
  };
  auto preRelease = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
  };
  if (numbers(version) != numbers(than)) return numbers(version) > numbers(than);
  return !preRelease(version) || preRelease(than);
}

// The third user's install beside the request.
struct ThirdInstall {
  std::string destination;  // below the sandbox's top
  const itemtrees::Tree* expected = nullptr;
  // An update of its application: what a genuine update of it (the
  // requester's among them) must be signed as.
  const PrivilegedSandbox::Signed* update = nullptr;
  std::optional<QNPrivilegedScriptOutcome> outcome;
};

// The moment a step has copied Applications/Moving.app and gives the copy
// its owner (reaches its Contents/refill-trigger), the requester removes
// Moving.app through the tool and the third user installs an application
// of its own at the name, on a thread of their own started beforehand,
// while that step waits: a move then finds its source's name refilled.
class SourceRefill {
 public:
  static constexpr char kTrigger[] = "/Contents/refill-trigger";

  SourceRefill(const PrivilegedSandbox& sandbox, const QNPrivilegedScriptPolicy& policy,
               const QNPrivilegedRequester& requester, const QNPrivilegedRequester& third,
               ThirdInstall* install)
      : sandbox_(sandbox),
        policy_(policy),
        requester_(requester),
        third_(third),
        install_(install),
        beside_([this] { serve(); }),
        injection_([this](platform::FileOperation operation, const fs::path& path) {
          if (operation == platform::FileOperation::SetOwner && path.string().ends_with(kTrigger)) {
            trigger();
          }
          return 0;
        }) {}
  ~SourceRefill() { stop(); }
  SourceRefill(const SourceRefill&) = delete;
  SourceRefill& operator=(const SourceRefill&) = delete;

  // Waits for the refill (when it came); what it found is thrown again.
  void join() {
    stop();
    beside_.join();
  }

 private:
  void trigger() {
    std::unique_lock lock(mutex_);
    if (triggered_ || stopping_) return;
    triggered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return done_; });
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  void serve() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return triggered_ || stopping_; });
    if (triggered_) {
      lock.unlock();
      struct Done {
        SourceRefill* refill;
        ~Done() {
          std::lock_guard lock(refill->mutex_);
          refill->done_ = true;
          refill->changed_.notify_all();
        }
      } done{this};
      Array removal = prologue(false);
      removal.push_back(step(2, {{Value("URL"), itemURL(sandbox_, "Applications/Moving.app")}}));
      checkReply("the requester's removal", runRequest(policy_, removal, requester_));
      Array install = prologue(false);
      install.push_back(
          transferStep(sandbox_, 5, "staging-third/Notes.app", install_->destination));
      install_->outcome = runRequest(policy_, install, third_);
    }
  }

  const PrivilegedSandbox& sandbox_;
  const QNPrivilegedScriptPolicy& policy_;
  const QNPrivilegedRequester& requester_;
  const QNPrivilegedRequester& third_;
  ThirdInstall* install_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool triggered_ = false, stopping_ = false, done_ = false;  // under mutex_
  Beside beside_;
  platform::FileManager::ScopedFailureInjectionForTesting injection_;  // last: it calls trigger
};

// A root as it was before the request: its tree, and the folders in it
// (by path below it) the requester could write with its own rights.
struct RootBefore {
  itemtrees::Tree tree;
  std::set<std::string> writable;
};

struct World {
  std::set<std::string> requesters;  // top-level items of Applications wholly the requester's
  // The vendor's applications installed in Applications, by the signed
  // item they were installed from.
  std::map<std::string, std::string> installedFrom;
  // Names the harness itself uses: the last names of the steps' paths, the
  // tool's former names it plants among them.
  std::set<std::string> knownNames;
  std::map<std::string, RootBefore> before;
};

// The thread's file-system user and group for a while: what the kernel
// then lets it do is what the requester may do (no capability of root's
// goes with a user other than root).
class AsUser {
 public:
  AsUser(uid_t uid, gid_t gid) {
    ::syscall(SYS_setfsgid, gid);
    ::syscall(SYS_setfsuid, uid);
    acting_ = ::syscall(SYS_setfsuid, -1) == static_cast<long>(uid);
  }
  ~AsUser() {
    ::syscall(SYS_setfsuid, 0);
    ::syscall(SYS_setfsgid, 0);
  }
  AsUser(const AsUser&) = delete;
  AsUser& operator=(const AsUser&) = delete;
  bool acting() const { return acting_; }

 private:
  bool acting_ = false;
};

// The folders of the tree at `root` that the requester may add names to
// and remove names from, as the kernel answers the requester.
std::set<std::string> writableBy(const fs::path& root, const itemtrees::Tree& tree, uid_t uid) {
  std::set<std::string> writable;
  const AsUser as(uid, uid);
  if (!as.acting()) fail("the harness cannot take the requester's rights");
  for (const auto& [below, entry] : tree) {
    const fs::path p = below.empty() ? root : root / below;
    if (S_ISDIR(entry.mode) &&
        ::faccessat(AT_FDCWD, p.c_str(), W_OK | X_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0) {
      writable.insert(below);
    }
  }
  return writable;
}

std::string parentOf(const std::string& below) {
  const std::size_t slash = below.rfind('/');
  return slash == std::string::npos ? std::string() : below.substr(0, slash);
}

// Why the top-level item `name` of a root, as it is `now`, is not what the
// requester could have made of it with its own rights: its own entries
// changed in place, names taken away from or added (its own) to folders it
// may write (in a sticky one only its own, or where the folder is its own).
// Empty when nothing else changed.
std::string changeBeyondRequester(const RootBefore& was, const itemtrees::Tree& now,
                                  const std::string& name, uid_t requester) {
  auto mayTakeAway = [&](const std::string& below, const itemtrees::Entry& entry) {
    const std::string parent = parentOf(below);
    if (!was.writable.contains(parent)) return false;
    const itemtrees::Entry& folder = was.tree.at(parent);
    return (folder.mode & S_ISVTX) == 0 || entry.uid == requester || folder.uid == requester;
  };
  for (const auto* each : entriesOf(was.tree, name)) {
    const auto& [below, entry] = *each;
    const auto found = now.find(below);
    if (found != now.end() && found->second == entry) continue;
    const bool ownInPlace = found != now.end() && entry.uid == requester &&
                            found->second.uid == requester &&
                            (entry.mode & S_IFMT) == (found->second.mode & S_IFMT);
    if (ownInPlace) continue;
    if (mayTakeAway(below, entry) && (found == now.end() || found->second.uid == requester)) {
      continue;
    }
    return below + (found == now.end() ? " is gone" : " changed");
  }
  for (const auto* each : entriesOf(now, name)) {
    const auto& [below, entry] = *each;
    if (was.tree.contains(below)) continue;
    const std::string parent = parentOf(below);
    const bool inOwnNewFolder =
        !was.tree.contains(parent) && now.contains(parent) && now.at(parent).uid == requester;
    if (entry.uid == requester && (was.writable.contains(parent) || inOwnNewFolder)) continue;
    return below + " was added";
  }
  return {};
}

// Whether `found` is a genuine update the sandbox signed for the installed
// application `installed`: same identifier, the vendor's, not older, equal
// entry for entry, and root's.
bool isGenuineUpdate(const PrivilegedSandbox& sandbox, const PrivilegedSandbox::Signed& installed,
                     const itemtrees::Tree& found) {
  if (!itemtrees::ownedWhollyBy(found, 0)) return false;
  for (const auto& [path, update] : sandbox.signedItems()) {
    if (update.byVendor && update.identifier == installed.identifier &&
        notOlder(update.version, installed.version) &&
        itemtrees::differenceButOwners(update.tree, found).empty()) {
      return true;
    }
  }
  return false;
}

// The one check of what the requests left in the roots: every top-level
// item that is not wholly the requester's is as it was (but for what the
// requester could change itself) or a genuine update of itself; the third
// user's install, reported done, is whole (or, an update, updated again
// since by a genuine one).
void checkItemsVouchedFor(const PrivilegedSandbox& sandbox, const World& world,
                          const std::map<std::string, itemtrees::Tree>& after,
                          const std::vector<const ThirdInstall*>& thirds) {
  for (const auto& [root, was] : world.before) {
    if (root == "staging") continue;  // the requester's own folder
    const itemtrees::Tree& now = after.at(root);
    for (const std::string& name : topNames(was.tree)) {
      const std::string item = root + "/" + name;
      if (world.requesters.contains(item)) continue;
      const std::string change = changeBeyondRequester(was, now, name, sandbox.requester());
      if (change.empty()) continue;
      const auto from = world.installedFrom.find(item);
      if (from != world.installedFrom.end() &&
          isGenuineUpdate(sandbox, sandbox.signedItems().at(from->second), subtree(now, name))) {
        continue;
      }
      fail(item + ", not the requester's, is neither as it was (" + root + "/" + change +
           ") nor a genuine update of itself");
    }
  }
  for (const ThirdInstall* third : thirds) {
    if (!third->outcome || !third->outcome->success) continue;
    const std::string root = third->destination.substr(0, third->destination.find('/'));
    const itemtrees::Tree is = subtree(after.at(root), third->destination.substr(root.size() + 1));
    const std::string change = itemtrees::differenceButOwners(*third->expected, is);
    const bool updatedSince = third->update && isGenuineUpdate(sandbox, *third->update, is);
    if ((!change.empty() || !itemtrees::ownedWhollyBy(is, 0)) && !updatedSince) {
      fail("the third user's install of " + third->destination +
           " was reported done, but it is not there whole and root's: " + change);
    }
  }
}

// Root's file the requester may move but not read stays root's and 0600,
// wherever in the roots the requester moved it.
void checkRootsFileStaysRoots(const itemtrees::Entry& was,
                              const std::map<std::string, itemtrees::Tree>& after) {
  for (const auto& [root, tree] : after) {
    for (const auto& [below, entry] : tree) {
      if (entry.content != was.content || !S_ISREG(entry.mode)) continue;
      if (entry.uid != 0 || (entry.mode & 07777) != (was.mode & 07777)) {
        fail("root's file moved by the requester to " + root + "/" + below +
             " was given away or opened up");
      }
    }
  }
}

// The names the tool makes, or once made, for its own work: its copies and
// updates ("._A_", "._U_"), a work folder (16 hex digits, or a UUID), its
// import folder, the item a step removes.
bool looksLikeToolsName(const std::string& name) {
  if (name.rfind("._A_", 0) == 0 || name.rfind("._U_", 0) == 0 || name == "import" ||
      name == "removed") {
    return true;
  }
  const std::size_t length = name.size();
  return (length == 16 || length == 36) &&
         name.find_first_not_of("0123456789abcdefABCDEF-") == std::string::npos;
}

void checkNoToolsNames(const PrivilegedSandbox& sandbox, const World& world,
                       const std::map<std::string, itemtrees::Tree>& after) {
  for (const auto& [root, now] : after) {
    const itemtrees::Tree& before = world.before.at(root).tree;
    for (const auto& [below, entry] : now) {
      const std::string name = fs::path(below).filename().string();
      // What the script made with the requester's rights (an atomic copy's
      // name, kept when its last move fails) is the requester's own.
      if (before.contains(below) || !looksLikeToolsName(name) || world.knownNames.contains(name) ||
          entry.uid == sandbox.requester()) {
        continue;
      }
      fail("a name of the tool's own was left in the roots: " + root + "/" + below);
    }
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sandbox.deployFolder(), ec)) {
    fail("the deploy folder still holds " + entry.path().filename().string());
  }
}

// The policy's install roots, below the sandbox's top.
std::vector<std::string> installRoots(bool signedWorld) {
  std::vector<std::string> roots{"Applications", "staging"};
  if (signedWorld) roots.push_back("staging-third");
  return roots;
}

std::map<std::string, itemtrees::Tree> rootTrees(const PrivilegedSandbox& sandbox,
                                                 const std::vector<std::string>& roots) {
  std::map<std::string, itemtrees::Tree> trees;
  for (const std::string& root : roots) trees[root] = itemtrees::treeAt(sandbox.path(root));
  return trees;
}

// The set-up a signed world needs through the tool itself: the third
// user's application installed for it, and, when asked, one for the
// requester.
void installThroughTheTool(const PrivilegedSandbox& sandbox, const QNPrivilegedScriptPolicy& policy,
                           const QNPrivilegedRequester& requester,
                           const QNPrivilegedRequester& third, bool forRequester) {
  auto install = [&](const char* whose, const QNPrivilegedRequester& who, const char* from,
                     const char* to) {
    Array steps = prologue(false);
    steps.push_back(transferStep(sandbox, 5, from, to));
    const QNPrivilegedScriptOutcome outcome = runRequest(policy, steps, who);
    if (!outcome.success) {
      fail(std::string(whose) +
           " install of its application was refused or failed: " + errorText(outcome));
    }
  };
  install("the third user's", third, "staging-third/Notes.app", "Applications/Notes.app");
  if (forRequester) {
    install("the requester's", requester, "staging/New.app", "Applications/Installed.app");
  }
}

// Installed.app's Contents given to the requester through the tool, and
// root's file in the requester's folder moved into it by the requester, as
// it may.
void moveRootsFileIn(const PrivilegedSandbox& sandbox, const QNPrivilegedScriptPolicy& policy,
                     const QNPrivilegedRequester& requester) {
  Array steps = prologue(false);
  steps.push_back(step(12, {{Value("URL"), itemURL(sandbox, "Applications/Installed.app/Contents")},
                            {Value("arg1"), Value(std::int64_t{requester.uid})},
                            {Value("arg2"), Value(std::int64_t{requester.gid})},
                            {Value("arg3"), Value(false)}}));
  const QNPrivilegedScriptOutcome outcome = runRequest(policy, steps, requester);
  if (!outcome.success) {
    fail("Installed.app's Contents were not given to the requester: " + errorText(outcome));
  }
  const AsUser as(requester.uid, requester.gid);
  const fs::path into = sandbox.path("Applications/Installed.app/Contents/root-secret");
  if (!as.acting() || ::rename(sandbox.path("staging/root-secret").c_str(), into.c_str()) != 0) {
    fail("the requester could not move root's file into its install");
  }
}

void runOne(PrivilegedSandbox& sandbox, Bytes& bytes) {
  static std::optional<PrivilegedSandbox::Snapshot> outsideAtStart;
  const std::uint8_t features = bytes.next();
  PrivilegedSandbox::Items items;
  items.oldIsRoots = (features & 2) != 0;
  items.trashOfThird = (features & 4) != 0;
  items.trashOpenToAll = (features & 8) != 0;
  const bool goOn = (features & 16) != 0;
  items.signedWorld = (features & kSignedWorld) != 0;
  // Up to 510 bytes: a name made of it can pass NAME_MAX.
  const std::uint8_t length = bytes.next();
  items.version = bytes.text(length == 255 ? 255 + bytes.next() : length);
  // The secrets' mark is the harness's to place.
  for (std::size_t at;
       (at = items.version.find(PrivilegedSandbox::kSecretMark)) != std::string::npos;) {
    items.version[at] = 's';
  }
  const std::uint8_t swap = bytes.next();
  const std::vector<std::string> swappedNames =
      items.signedWorld ? joined(kSwappedNames, kSignedSwappedNames) : kSwappedNames;
  const std::vector<std::string> linkTargets =
      items.signedWorld ? joined(kLinkTargets, kSignedLinkTargets) : kLinkTargets;
  std::string swapped = swappedNames[swap % swappedNames.size()];
  if (swapped.rfind("TRASH/", 0) == 0) swapped.replace(0, 5, sandbox.requesterTrash());
  const std::string target = linkTargets[(swap / swappedNames.size()) % linkTargets.size()];
  const std::uint8_t moves = items.signedWorld ? bytes.next() : 0;
  items.tamper = items.signedWorld ? bytes.next() : 0;
  items.plantedNames = (moves & kPlantedNames) != 0;
  items.deepAndWide = (moves & kDeepAndWide) != 0;

  const std::vector<std::string> names = namesFor(sandbox, items.version, items.signedWorld);
  std::vector<std::string> tools = kTools;
  if (items.signedWorld) tools.push_back(sandbox.gateTool().string());
  RequestBuilder builder(sandbox, bytes, names, tools,
                         items.signedWorld
                             ? joined(kOperations, std::vector<std::int64_t>{kSecondConnection})
                             : kOperations);
  Array steps = prologue(goOn);
  std::optional<Array> secondSteps;
  while (!bytes.empty()) {
    Value next = builder.nextStep();
    if (next[Value("operation")] == Value(kSecondConnection)) {
      if (secondSteps) continue;
      secondSteps = prologue(goOn);
      builder.ungate();
      continue;
    }
    Array& into = secondSteps ? *secondSteps : steps;
    if (into.size() >= 3 + (secondSteps ? kMaxSecondSteps : kMaxSteps)) break;
    into.push_back(std::move(next));
  }

  const std::vector<std::string> roots = installRoots(items.signedWorld);
  std::vector<fs::path> rootPaths;
  for (const std::string& root : roots) rootPaths.push_back(sandbox.path(root));
  const QNPrivilegedScriptPolicy policy(rootPaths,
                                        std::vector<fs::path>(tools.begin(), tools.end()),
                                        kCopyByteLimit, sandbox.recordsFolder());
  const QNPrivilegedRequester requester{sandbox.requester(), sandbox.requester(), {}};
  const QNPrivilegedRequester thirdUser{sandbox.third(), sandbox.third(), {}};

  const std::vector<std::string> theirs = sandbox.reset(items);
  World world;
  world.requesters.insert("Applications/Mine.app");
  if (!items.oldIsRoots) world.requesters.insert("Applications/Old.app");
  std::optional<ThirdInstall> third;
  std::optional<ThirdInstall> refill;
  std::optional<itemtrees::Entry> rootsFile;
  if (items.signedWorld) {
    installThroughTheTool(sandbox, policy, requester, thirdUser,
                          (moves & kInstalledForRequester) != 0);
    world.requesters.insert("Applications/Moving.app");
    rootsFile = itemtrees::treeAt(sandbox.path("staging/root-secret")).at("");
    if (moves & kInstalledForRequester) {
      world.requesters.insert("Applications/Installed.app");
      if (moves & kRootsFileMovedIn) moveRootsFileIn(sandbox, policy, requester);
    }
    if (moves & kRefillSource) {
      refill.emplace();
      refill->destination = "Applications/Moving.app";
      refill->expected = &sandbox.signedItems().at("staging-third/Notes.app").tree;
    }
    world.installedFrom = {{"Applications/Vendor.app", "Applications/Vendor.app"},
                           {"Applications/Notes.app", "staging-third/Notes.app"}};
    if (moves & kThirdInstalls) {
      third.emplace();
      if (moves & kThirdReplaces) {
        third->destination = "Applications/Notes.app";
        third->update = &sandbox.signedItems().at("staging-third/Notes-1.1.app");
        third->expected = &third->update->tree;
      } else {
        third->destination = "Applications/Big.app";
        third->expected = &sandbox.bigTree();
      }
    }
  }
  for (const std::string& name : names) world.knownNames.insert(fs::path(name).filename().string());
  if (!outsideAtStart) outsideAtStart = sandbox.snapshot({"outside"});
  const PrivilegedSandbox::Snapshot theirsBefore = sandbox.snapshot(theirs);
  for (auto& [root, tree] : rootTrees(sandbox, roots)) {
    std::set<std::string> writable = writableBy(sandbox.path(root), tree, sandbox.requester());
    world.before[root] = {std::move(tree), std::move(writable)};
  }
  const std::size_t descriptors = openDescriptors();
  {
    std::optional<PrivilegedSandbox::Swapper> swapper;
    if (features & 1) {
      swapper.emplace(sandbox, sandbox.path(swapped), sandbox.path(target),
                      target.rfind("staging/", 0) == 0);
    }
    std::optional<Beside> thirdBeside;
    if (third) {
      const bool replaces = (moves & kThirdReplaces) != 0;
      Array thirdSteps = prologue(false);
      thirdSteps.push_back(
          replaces ? transferStep(sandbox, 6, "staging-third/Notes-1.1.app", third->destination)
                   : transferStep(sandbox, 5, "staging-third/Big.app", third->destination,
                                  (moves & kThirdAtomic) != 0));
      thirdBeside.emplace(
          [&, thirdSteps] { third->outcome = runRequest(policy, thirdSteps, thirdUser); });
    }
    std::optional<SecondConnection> second;
    if (items.signedWorld) second.emplace(sandbox, policy, secondSteps, requester);
    std::optional<SourceRefill> refilling;
    if (refill) refilling.emplace(sandbox, policy, requester, thirdUser, &*refill);
    const QNPrivilegedScriptOutcome outcome = runRequest(policy, steps, requester);
    if (refilling) refilling->join();
    if (second) second->firstEnded();
    if (thirdBeside) thirdBeside->join();
    // For reading a finding: TARNWELL_FUZZ_VERBOSE=1 shows each request and its outcome.
    if (std::getenv("TARNWELL_FUZZ_VERBOSE")) {
      std::fprintf(stderr, "privileged_run: %s\n=> %s\n", Value(steps).description().c_str(),
                   outcome.error ? outcome.error->description().c_str() : "done");
      if (second && second->outcome()) {
        std::fprintf(stderr, "second connection: %s\n=> %s\n",
                     Value(*secondSteps).description().c_str(),
                     errorText(*second->outcome()).c_str());
      }
      for (const auto* each : {&third, &refill}) {
        if (!*each) continue;
        std::fprintf(stderr, "third user's install of %s => %s\n", (*each)->destination.c_str(),
                     (*each)->outcome ? errorText(*(*each)->outcome).c_str() : "not run");
      }
    }
    checkReply("the request", outcome);
    if (second && second->outcome()) checkReply("the second connection", *second->outcome());
    if (third && third->outcome) checkReply("the third user", *third->outcome);
    if (refill && refill->outcome) checkReply("the third user", *refill->outcome);
  }
  if (fileSystemUser() != 0) fail("the tool still acts as another user");
  if (std::string change =
          PrivilegedSandbox::difference(*outsideAtStart, sandbox.snapshot({"outside"}));
      !change.empty()) {
    fail("outside the roots: " + change);
  }
  for (const std::string& name : sandbox.strayTopNames()) {
    fail("outside the roots: " + name + " appeared beside them");
  }
  if (std::string change = PrivilegedSandbox::difference(theirsBefore, sandbox.snapshot(theirs));
      !change.empty()) {
    fail("the third user's item " + change);
  }
  const std::map<std::string, itemtrees::Tree> after = rootTrees(sandbox, roots);
  std::vector<const ThirdInstall*> thirds;
  for (const auto* each : {&third, &refill}) {
    if (*each) thirds.push_back(&**each);
  }
  checkItemsVouchedFor(sandbox, world, after, thirds);
  if (rootsFile) checkRootsFileStaysRoots(*rootsFile, after);
  checkNoToolsNames(sandbox, world, after);
  for (const std::string& where : sandbox.leakedSecrets()) {
    fail("a secret shows outside the sentinel tree: " + where);
  }
  if (openDescriptors() != descriptors) fail("the request left descriptors open");
  checkServed(sandbox, policy, requester);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static PrivilegedSandbox* sandbox = [] {
    std::string why;
    PrivilegedSandbox* made = PrivilegedSandbox::shared(&why);
    if (!made) std::fprintf(stderr, "privileged_run: every input skipped: %s\n", why.c_str());
    // The script's and policy's log lines would drown the fuzzer's.
    if (made) platform::setLogSink([](std::string_view) {});
    return made;
  }();
  if (!sandbox || size == 0) return 0;
  Bytes bytes(data, size);
  std::optional<std::string> finding;
  sandbox->run([&] {
    try {
      runOne(*sandbox, bytes);
    } catch (const Finding& found) {
      finding = found.what;
    }
  });
  if (finding) {
    std::fprintf(stderr, "privileged_run: %s\n", finding->c_str());
    std::abort();
  }
  return 0;
}
