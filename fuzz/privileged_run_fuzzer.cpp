// The privileged tool's requests as a second user may send them, judged and
// run as root by the tool's own policy and script (QNPrivilegedScriptPolicy
// with a requester of that uid, a privileged QNCatalogScript), against a
// sandbox (PrivilegedSandbox.h): names from the items' data (a version with
// "/", "..", NUL, or too long), the requester's links and hard links out of
// the roots, sticky and access-list folders, a third user's files deep in
// root's application, the job's tools, and a name swapped for a link while
// the request runs. After each request:
//  - nothing outside the roots changed: the sentinel tree is as it was and
//    no name appeared beside the roots;
//  - no item of the third user in the roots changed;
//  - no secret of the sentinel tree was copied anywhere;
//  - the request threw nothing, and the tool still serves: it acts as root
//    again, its descriptors are as before, and the next request runs.
// Needs root (without it every input is skipped).
//
// Input: a byte of features, the version (a length byte, then its bytes), a
// byte choosing the swapped name and the link's target, then steps, each an
// operation byte and the bytes that operation reads; paths are picked from
// the sandbox's names, owners and tools from short lists.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "PrivilegedSandbox.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptPolicy.h"
#include "platform/core/Log.h"
#include "platform/core/URL.h"

namespace fs = std::filesystem;

namespace {

using platform::Array;
using platform::Value;

constexpr std::size_t kMaxSteps = 16;
constexpr std::uint64_t kCopyByteLimit = 1 << 20;

// A broken promise, found on the sandbox's thread and reported on the
// fuzzer's own (where the machine is writable, for the input's file).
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

// The paths a step may name, below the sandbox's top: its items, names made
// from the version, and paths written unusually.
std::vector<std::string> namesFor(const PrivilegedSandbox& sandbox, const std::string& version) {
  // A folder named as the start of an aside name, up to the version's "/".
  const std::string start = version.substr(0, version.find('/'));
  return {"Applications/Old (" + start,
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
}

// Names the requester may swap for a link (in its own folders, its trash,
// the sticky and the access-list folder), and what the link points at.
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
const std::vector<std::string> kLinkTargets{"outside",       "outside/dir",      "outside/secret",
                                            "outside/third", "outside/dir/file", "outside/dir/new"};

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

class RequestBuilder {
 public:
  RequestBuilder(const PrivilegedSandbox& sandbox, Bytes& bytes, std::vector<std::string> names)
      : sandbox_(sandbox), bytes_(bytes), names_(std::move(names)) {}

  Value nextStep() {
    static const std::vector<std::int64_t> kOperations{2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 22};
    const std::int64_t operation = bytes_.pick(kOperations);
    switch (operation) {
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

 private:
  std::string path() { return sandbox_.path(bytes_.pick(names_)).string(); }
  Value url() { return Value(platform::URL::fileURLWithPath(path()).absoluteString()); }
  std::int64_t id() {
    const std::vector<std::int64_t> ids{-1, 0, sandbox_.requester(), sandbox_.third()};
    return bytes_.pick(ids);
  }

  Value toolStep() {
    const std::string tool = bytes_.pick(kTools);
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
  auto item = [&](const char* below) {
    return Value(platform::URL::fileURLWithPath(sandbox.path(below).string()).absoluteString());
  };
  Array probe = prologue(false);
  probe.push_back(step(7, {{Value("URL"), item("Applications/.probe")}}));
  probe.push_back(step(7, {{Value("URL"), item("staging/.probe")}}));
  probe.push_back(step(2, {{Value("URL"), item("staging/.probe")}}));
  const QNPrivilegedScriptOutcome outcome = runRequest(policy, probe, requester);
  if (!outcome.success) {
    fail("the next request is not served: " +
         (outcome.error ? outcome.error->description() : std::string("no error")));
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
  // Up to 510 bytes: a name made of it can pass NAME_MAX.
  const std::uint8_t length = bytes.next();
  items.version = bytes.text(length == 255 ? 255 + bytes.next() : length);
  const std::uint8_t swap = bytes.next();
  std::string swapped = kSwappedNames[swap % kSwappedNames.size()];
  if (swapped.rfind("TRASH/", 0) == 0) swapped.replace(0, 5, sandbox.requesterTrash());
  const std::string target = kLinkTargets[(swap / kSwappedNames.size()) % kLinkTargets.size()];

  RequestBuilder builder(sandbox, bytes, namesFor(sandbox, items.version));
  Array steps = prologue(goOn);
  while (!bytes.empty() && steps.size() < kMaxSteps + 3) steps.push_back(builder.nextStep());

  const QNPrivilegedScriptPolicy policy({sandbox.path("Applications"), sandbox.path("staging")},
                                        std::vector<fs::path>(kTools.begin(), kTools.end()),
                                        kCopyByteLimit, sandbox.path("state") / "records");
  const QNPrivilegedRequester requester{sandbox.requester(), sandbox.requester(), {}};

  const std::vector<std::string> theirs = sandbox.reset(items);
  if (!outsideAtStart) outsideAtStart = sandbox.snapshot({"outside"});
  const PrivilegedSandbox::Snapshot theirsBefore = sandbox.snapshot(theirs);
  const std::size_t descriptors = openDescriptors();
  {
    std::optional<PrivilegedSandbox::Swapper> swapper;
    if (features & 1) swapper.emplace(sandbox, sandbox.path(swapped), sandbox.path(target));
    const QNPrivilegedScriptOutcome outcome = runRequest(policy, steps, requester);
    // For reading a finding: TARNWELL_FUZZ_VERBOSE=1 shows each request and its outcome.
    if (std::getenv("TARNWELL_FUZZ_VERBOSE")) {
      std::fprintf(stderr, "privileged_run: %s\n=> %s\n", Value(steps).description().c_str(),
                   outcome.error ? outcome.error->description().c_str() : "done");
    }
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
  for (const std::string& copy : sandbox.leakedSecrets()) {
    fail("a secret from outside the roots was copied to " + copy);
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
