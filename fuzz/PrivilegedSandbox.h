// A world for fuzzing what the privileged tool does as root: a thread with a
// mount namespace of its own, in which the whole machine is read-only (but
// for the working folder, where a crash's input is written) and a
// private memory file system, mounted on a folder beside the harness's
// program, holds the tool's install roots (Applications and the requester's
// staging folder), the volume's trash folders, a state root (the home trash,
// temporary items) and a sentinel tree outside the roots. The requester and
// a third user are uids nobody has. Whatever a request does as root happens
// on that thread and its children, so it can reach nothing else of the
// machine, and the file system is gone with the process.
//
// The items (rebuilt for each input): in Applications an application of the
// requester's, one of root's with a third user's file deep inside, one of
// the third user's, a sticky folder, a folder with an access-list entry for
// the requester, a root-owned folder holding the requester's link and a
// hard link out; in staging a new version, the requester's links and hard
// links out of the roots. Outside: root's and the third user's secrets,
// among them property lists whose version is a secret.
//
// With the signed world (Items::signedWorld) also: a vendor's application
// signed by a signer of the sandbox's, installed root-owned; in staging the
// requester's copies of its genuine update, of an older genuine version, of
// one signed by the requester's own key with the vendor's identifier, of the
// genuine update changed after signing (Items::tamper), of a genuine update
// of the third user's application, and a library of the requester's; the
// third user's staging folder (a third install root) with that application,
// its update and a large unsigned one; a private file of the third user's in
// its application; and, when asked, the tool's former scratch names taken
// first by the third user. Also: pre-releases of the vendor's update
// (staging/Vendor-1.0b1.app, staging/Vendor-1.1b1.app), root's link
// Applications/Alias.app to the vendor's application, the requester's own
// Applications/Moving.app (its Contents/refill-trigger the file a harness
// can catch a step at, once it copied it), and root's secret staging/root-secret (0600) in
// the requester's folder, for the requester to move where it may.
//
// With deepAndWide: staging/Deep.app, a chain of folders deeper than the
// tool looks through, and staging/Wide.app, a folder of many files. A tool of the sandbox's
// (gateTool) copies only once the harness lets it, so a second connection can act while it runs.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ItemTrees.h"
#include "platform/core/UniqueFd.h"

class PrivilegedSandbox {
 public:
  // What may differ between inputs.
  struct Items {
    std::string version;          // CFBundleVersion of every application
    bool oldIsRoots = false;      // Applications/Old.app root's, not the requester's
    bool trashOfThird = false;    // the requester's trash made by the third user
    bool trashOpenToAll = false;  // the requester's trash mode 0777
    bool signedWorld = false;     // the signed applications and the third user's staging
    bool plantedNames = false;    // the tool's former scratch names made first by the third user
    int tamper = 0;               // what changed in staging/Tampered.app after signing
    bool deepAndWide = false;     // staging/Deep.app past the tool's depth, staging/Wide.app
  };

  // A signed application the sandbox holds: who signed it and as what.
  struct Signed {
    std::string identifier;
    bool byVendor = false;  // the sandbox's vendor signed it (else the requester's own key)
    std::string version;
    itemtrees::Tree tree;  // as signed, checked by the signature check
  };
  // The vendor's applications (in Applications and the third user's
  // staging folder) and their genuine updates, by the path below the top
  // they are placed at in the signed world.
  const std::map<std::string, Signed>& signedItems() const { return signed_; }
  // The third user's large unsigned application, as staged.
  const itemtrees::Tree& bigTree() const { return bigTree_; }

  // An item as a snapshot records it.
  struct ItemState {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;    // nanoseconds
    std::size_t contentHash = 0;  // a file's bytes, a folder's names, a link's target
    bool operator==(const ItemState&) const = default;
  };
  using Snapshot = std::map<std::string, ItemState>;  // by path below the top

  // The sandbox of this process, made on first use; nullptr and why when it
  // cannot be (it needs root).
  static PrivilegedSandbox* shared(std::string* why);

  // Runs `work` on the sandbox's thread; waits for it.
  void run(const std::function<void()>& work);

  // ---- On the sandbox's thread only.
  // Applications, staging and the trash folders as `items` describe them;
  // the paths of the third user's items in the roots (a snapshot takes
  // in what lies below each).
  std::vector<std::string> reset(const Items& items);
  // The paths (below the top) and everything below each, links not followed.
  Snapshot snapshot(const std::vector<std::string>& paths) const;
  // The first difference between two snapshots, empty when none.
  static std::string difference(const Snapshot& before, const Snapshot& after);
  // Names at the top that no root, trash or state folder explains.
  std::vector<std::string> strayTopNames() const;
  // Where a secret shows outside the sentinel tree: a regular file that
  // holds one without being one of the secret files under another name, a
  // name or a link's target.
  std::vector<std::string> leakedSecrets() const;
  // The mark every secret of the sandbox's begins with: no one else's text
  // is to carry it.
  static constexpr char kSecretMark[] = "SECRET-of-";
  // What staging/root-secret holds.
  static constexpr char kRootSecretToMove[] = "SECRET-of-root, for the requester to move";
  // Whether the text holds a secret.
  static bool holdsSecret(const std::string& text);

  const std::filesystem::path& top() const { return top_; }
  std::filesystem::path path(const std::string& below) const { return top_ / below; }
  uid_t requester() const { return requester_; }
  uid_t third() const { return third_; }
  std::string requesterTrash() const { return ".Trash-" + std::to_string(requester_); }
  // Where the policy records what it installed, and its deploy folder beside
  // it, named after it.
  std::filesystem::path recordsFolder() const { return top_ / "state/records"; }
  std::filesystem::path deployFolder() const {
    std::filesystem::path deploy = recordsFolder();
    return deploy += ".deploy";
  }

  // The gated copy: a tool that says it started (a byte in gateStarted),
  // waits for a line on gateGo, then runs cp with its arguments.
  const std::filesystem::path& gateTool() const { return gateTool_; }
  int gateStarted() const { return gateStarted_.get(); }
  int gateGo() const { return gateGo_.get(); }

  // A name swapped for a link to `target` over and over, as the requester
  // (its own rights on its own thread) can: moved aside when it is there, a
  // link put in its place, then put back. With `exchange` the name and the
  // target (another item of the requester's) trade places instead, back and
  // forth. Runs until destroyed.
  class Swapper {
   public:
    Swapper(const PrivilegedSandbox& sandbox, std::filesystem::path name,
            std::filesystem::path target, bool exchange = false);
    ~Swapper();
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

   private:
    std::atomic<bool> done_{false};
    std::thread thread_;
  };

  ~PrivilegedSandbox();

 private:
  explicit PrivilegedSandbox(std::filesystem::path top);
  bool enter(std::string* why);  // on the sandbox's thread
  void buildOutside();
  bool buildSigned(std::string* why);
  bool buildGate(std::string* why);
  void resetSigned(const Items& items, std::vector<std::string>* theirs);
  void buildDeepAndWide();
  // One of the files whose bytes are a secret: found under another name
  // (a hard link), it is no leak.
  void addSecret(const std::filesystem::path& file);
  void serve();

  std::filesystem::path top_;
  uid_t requester_ = 0, third_ = 0;
  std::vector<std::pair<dev_t, ino_t>> secrets_;
  std::size_t outsideSecrets_ = 0;  // the first ones are the sentinel tree's

  std::map<std::string, Signed> signed_;
  itemtrees::Tree bigTree_;
  std::filesystem::path gateTool_;
  platform::UniqueFd gateStarted_, gateGo_;

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* work_ = nullptr;
  bool stopping_ = false;
};
