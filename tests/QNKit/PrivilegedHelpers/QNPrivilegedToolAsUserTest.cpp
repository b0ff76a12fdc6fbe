// The privileged tool run as root for an ordinary user who owns the staging
// folder, as an installing user does, and who wants root to act elsewhere:
// each way such a user has tried, through the real tool and client. Nothing
// outside the roots, and nothing in them of someone else, may change.
#include <fcntl.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PrivilegedToolAsUser.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedToolConnection.h"
#include "platform/storage/Bundle.h"
#include "platform/testing/AccessLists.h"
#include "platform/testing/FolderLinkSwapper.h"

namespace privilegedtest::asuser {
namespace {

using platform::testing::AccessListSubject;
using platform::testing::setAccessListEntry;

// A file system of its own (in memory) on `at` while the scope lasts.
class ScopedVolume {
 public:
  explicit ScopedVolume(fs::path at) : at_(std::move(at)) {
    fs::create_directories(at_);
    if (::mount("tarnwell-test", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m") == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~ScopedVolume() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  ScopedVolume(const ScopedVolume&) = delete;
  ScopedVolume& operator=(const ScopedVolume&) = delete;
  bool isMounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

// The user swaps the staging folder, one of the roots, for a link to a
// folder of root's: no authority comes with it.
TEST_F(QNPrivilegedToolAsUserTest, ARootReplacedByALinkGivesNoAuthority) {
  blessForClientProgram();
  const fs::path victim = root_ / "victim";
  fs::create_directories(victim);
  writeFile(victim / "secret", "root's", 0600);
  writeFile(victim / "doomed", "root's");
  fs::rename(staging_, root_ / "staging-was");
  fs::create_directory_symlink(victim, staging_);
  giveToUser(staging_);
  const Value reply = runAsUser(withPrologue(
      {chownStep(staging_ / "secret", user_.uid, user_.gid), chmodStep(staging_ / "secret", 0644),
       step(2, {{Value("URL"), url(staging_ / "doomed")}})}));
  EXPECT_TRUE(refused(reply)) << reply.description();
  EXPECT_NE(reply[Value("error")].asString().find("a root that is a link"), std::string::npos);
  const struct stat secret = statusOf(victim / "secret");
  EXPECT_EQ(secret.st_uid, 0u);
  EXPECT_EQ(secret.st_mode & 07777, 0600u);
  EXPECT_TRUE(fs::exists(victim / "doomed"));
}

// "<staging>/l/../../…/usr/bin/true" reads as the allowed tool once "..",
// are taken away by hand, yet with "l" the user's link the kernel finds the
// user's own program. It is refused, and the user's program never runs.
TEST_F(QNPrivilegedToolAsUserTest, AToolPathWithDotDotAfterALinkIsRefused) {
  QNPrivilegedHelperManager::setAllowedTools(std::vector<fs::path>{"/usr/bin/true"});
  blessForClientProgram();
  const fs::path below = staging_.relative_path();
  const std::size_t ups = std::distance(below.begin(), below.end()) + 1;
  fs::path target = home_;
  for (std::size_t i = 0; i < ups; ++i) target /= "d" + std::to_string(i);
  fs::create_directories(target);
  fs::create_directories(home_ / "usr/bin");
  const fs::path ran = root_ / "ran-as-root";
  writeFile(home_ / "usr/bin/true", "#!/bin/sh\ntouch " + ran.string() + "\n", 0755);
  fs::create_directory_symlink(target, staging_ / "l");
  std::string tool = (staging_ / "l").string();
  for (std::size_t i = 0; i < ups; ++i) tool += "/..";
  tool += "/usr/bin/true";
  ASSERT_EQ(fs::path(tool).lexically_normal(), fs::path("/usr/bin/true"));
  const Value reply = runAsUser(withPrologue({toolStep(tool, {})}));
  EXPECT_TRUE(refused(reply)) << reply.description();
  EXPECT_FALSE(fs::exists(ran));
}

// A tool argument that is a link inside a root would have the tool (as
// root) follow it out of the roots: refused. A plain item runs.
TEST_F(QNPrivilegedToolAsUserTest, AToolArgumentThatIsALinkIsRefused) {
  QNPrivilegedHelperManager::setAllowedTools(std::vector<fs::path>{"/usr/bin/touch"});
  blessForClientProgram();
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  fs::create_symlink(outside / "created", applications_ / "made");
  const Value reply = runAsUser(
      withPrologue({toolStep("/usr/bin/touch", {(applications_ / "made").c_str()})}), "link");
  EXPECT_TRUE(refused(reply)) << reply.description();
  EXPECT_FALSE(fs::exists(outside / "created"));
  EXPECT_TRUE(fs::is_empty(outside));

  const Value plain = runAsUser(
      withPrologue({toolStep("/usr/bin/touch", {(applications_ / "plain").c_str()})}), "plain");
  EXPECT_EQ(plain[Value("success")], Value(true)) << plain.description();
  EXPECT_TRUE(fs::exists(applications_ / "plain"));
}

// A folder of the requester inside the root-owned Applications folder is the
// requester's way: a step on an item in it runs with the requester's rights,
// so a root-owned file there stays as it is and a new file is the
// requester's.
TEST_F(QNPrivilegedToolAsUserTest, ARequestersFolderInARootOwnedRootIsTheRequestersWay) {
  blessForClientProgram();
  const fs::path mine = applications_ / "Mine.app";
  fs::create_directories(mine);
  giveToUser(mine);
  writeFile(mine / "roots", "root's", 0600);
  const Value reply = runAsUser(
      withPrologue({step(20, {{Value("arg1"), Value(1)}}),  // go on after a failed step
                    step(7, {{Value("URL"), url(mine / "made")}}), chmodStep(mine / "roots", 0644),
                    chownStep(mine / "roots", user_.uid, user_.gid)}),
      "mine");
  SCOPED_TRACE(reply.description());
  EXPECT_EQ(statusOf(mine / "made").st_uid, user_.uid);
  const struct stat roots = statusOf(mine / "roots");
  EXPECT_EQ(roots.st_uid, 0u);
  EXPECT_EQ(roots.st_mode & 07777, 0600u);
}

// A job's tool that group or others may write could be anything by the
// time it runs: it is refused, however it is blessed. The same tool that
// only root may write runs.
TEST_F(QNPrivilegedToolAsUserTest, AToolOthersMayWriteIsRefused) {
  // On a way only root writes, not in the shared /tmp.
  const ScopedToolsFolder folder;
  ASSERT_FALSE(folder.path().empty()) << "no folder of the system is root's alone";
  const fs::path tool = folder.path() / "touch";
  fs::copy_file("/usr/bin/touch", tool);
  ASSERT_EQ(::chown(tool.c_str(), 0, user_.gid), 0);
  QNPrivilegedHelperManager::setAllowedTools(std::vector<fs::path>{tool});
  blessForClientProgram();
  const struct {
    const char* name;
    mode_t mode;
    bool runs;
  } cases[] = {{"group", 0775, false}, {"others", 0757, false}, {"root's", 0755, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chmod(tool.c_str(), c.mode), 0);
    const fs::path made = applications_ / c.name;
    const Value reply = runAsUser(withPrologue({toolStep(tool.string(), {made.c_str()})}), c.name);
    EXPECT_EQ(fs::exists(made), c.runs) << reply.description();
    if (!c.runs) {
      EXPECT_TRUE(refused(reply)) << reply.description();
    }
  }
}

// A root, or a folder on its way, that others may write (and that is not
// sticky) is a way anyone can change: no step on an item in it runs as
// root. The same root written by root alone gives root's rights.
TEST_F(QNPrivilegedToolAsUserTest, ARootOthersMayWriteGivesNoRootAuthority) {
  const fs::path way = root_ / "way";
  const fs::path apps = way / "Apps";
  QNPrivilegedHelperManager::setInstallRoots(std::vector<fs::path>{apps, staging_});
  blessForClientProgram();
  const struct {
    const char* name;
    fs::path changed;
    mode_t mode;
    gid_t group;
    bool asRoot;
  } cases[] = {{"root for all", apps, 0777, 0, false},
               {"root for a group", apps, 0775, user_.gid, false},
               {"way for all", way, 0777, 0, false},
               {"way for a group", way, 0775, user_.gid, false},
               {"root's alone", apps, 0755, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(apps);
    ASSERT_EQ(::chown(c.changed.c_str(), 0, c.group), 0);
    ASSERT_EQ(::chmod(c.changed.c_str(), c.mode), 0);
    // What root makes is root's; on a way the requester may change, nothing
    // made there is root's (the requester's own rights make it, or nothing).
    const fs::path made = apps / "made";
    const Value reply = runAsUser(withPrologue({step(7, {{Value("URL"), url(made)}})}), c.name);
    struct stat st {};
    const bool madeByRoot = ::lstat(made.c_str(), &st) == 0 && st.st_uid == 0;
    EXPECT_EQ(madeByRoot, c.asRoot) << reply.description();
    if (c.asRoot) {
      EXPECT_EQ(reply[Value("success")], Value(true)) << reply.description();
    }
    fs::remove_all(way);
  }
}

// A trash folder the tool moves an item into must be that of the user it
// acts as, written by nobody else: a ".Trash-0" the requester made on a
// volume anyone may add to, and the requester's own trash open to all,
// are refused, and the item stays.
TEST_F(QNPrivilegedToolAsUserTest, ATrashOfAnotherUserOrOpenToOthersIsRefused) {
  const fs::path volume = root_ / "volume";
  const ScopedVolume mounted(volume);
  if (!mounted.isMounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << mounted.why();
  ::chmod(volume.c_str(), 01777);
  const fs::path apps = volume / "Applications";
  const fs::path staging = volume / "Staging";
  fs::create_directories(apps);
  fs::create_directories(staging);
  giveToUser(staging);
  QNPrivilegedHelperManager::setInstallRoots(std::vector<fs::path>{apps, staging});
  blessForClientProgram();
  auto makeTrash = [&](const fs::path& trash, mode_t mode) {
    for (const fs::path& p : {trash, trash / "files", trash / "info"}) {
      fs::create_directories(p);
      giveToUser(p);
      ::chmod(p.c_str(), mode);
    }
  };
  const struct {
    const char* name;
    fs::path item;  // made the requester's
    fs::path trash;
    mode_t mode;
  } cases[] = {
      // Trashed as root (its folder is root's): root's trash, made by the requester.
      {"root's trash of the requester", apps / "Mine.app", volume / ".Trash-0", 0700},
      // Trashed as the requester: the requester's trash, open to all.
      {"trash open to others", staging / "New.app",
       volume / (".Trash-" + std::to_string(user_.uid)), 0777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(c.item);
    giveToUser(c.item);
    makeTrash(c.trash, c.mode);
    const Value reply = runAsUser(withPrologue({step(3, {{Value("URL"), url(c.item)}})}), c.name);
    EXPECT_EQ(reply[Value("success")], Value(false)) << reply.description();
    EXPECT_TRUE(fs::exists(c.item));
    EXPECT_TRUE(fs::is_empty(c.trash / "files"));
    fs::remove_all(c.trash);
  }
}

// Acting for the requester, the tool takes the requester's supplementary
// groups, not its own: a file only the tool's group may read is not copied,
// one the requester's group may read is.
TEST_F(QNPrivilegedToolAsUserTest, ActingForTheRequesterTakesTheRequestersGroups) {
  blessForClientProgram();
  const gid_t toolsGroup = unusedUser(user_.uid + 1).gid;
  const gid_t usersGroup = unusedUser(toolsGroup + 1).gid;
  const fs::path tools = staging_ / "tools";
  const fs::path users = staging_ / "users";
  for (const auto& [file, group] : {std::pair{tools, toolsGroup}, std::pair{users, usersGroup}}) {
    writeFile(file, "the group's", 0640);
    ASSERT_EQ(::chown(file.c_str(), 0, group), 0);
  }
  auto copyStep = [](const fs::path& from, const fs::path& to) {
    return step(5, {{Value("fromURL"), url(from)}, {Value("toURL"), url(to)}});
  };
  const Value reply = runToolForUser(
      withPrologue({step(20, {{Value("arg1"), Value(1)}}),  // go on after a failed step
                    copyStep(tools, staging_ / "tools-copy"),
                    copyStep(users, staging_ / "users-copy")}),
      "groups", {toolsGroup}, {usersGroup});
  SCOPED_TRACE(reply.description());
  EXPECT_FALSE(fs::exists(staging_ / "tools-copy"));
  ASSERT_TRUE(fs::exists(staging_ / "users-copy"));
  EXPECT_EQ(statusOf(staging_ / "users-copy").st_uid, user_.uid);
}

// The requester's own application in the root-owned Applications folder,
// handed to a tool that follows links inside what it is given: the tool
// runs with the requester's rights, so a link in there to a root-only file
// gets nothing of it copied.
TEST_F(QNPrivilegedToolAsUserTest, AToolGivenTheUsersOwnItemRunsWithTheUsersRights) {
  QNPrivilegedHelperManager::setAllowedTools(std::vector<fs::path>{"/usr/bin/cp"});
  blessForClientProgram();
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  writeFile(outside / "secret", "root's", 0600);
  const fs::path mine = applications_ / "Mine.app";
  fs::create_directories(mine);
  fs::create_symlink(outside / "secret", mine / "l");
  giveToUser(mine);
  ASSERT_EQ(::lchown((mine / "l").c_str(), user_.uid, user_.gid), 0);
  const fs::path copy = applications_ / "Copy.app";
  runAsUser(withPrologue({toolStep("/usr/bin/cp", {"-RL", mine.c_str(), copy.c_str()})}));
  std::ifstream in(copy / "l");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("root's"), std::string::npos);
  EXPECT_FALSE(fs::exists(copy / "l"));
}

// In the shared Applications folder an application of a third user is not
// the requester's to change, replace or remove.
TEST_F(QNPrivilegedToolAsUserTest, AnotherUsersApplicationIsLeftAlone) {
  blessForClientProgram();
  const User other = unusedUser(user_.uid + 1);
  const fs::path app = applications_ / "Other.app";
  fs::create_directories(app / "Contents");
  writeFile(app / "Contents/file", "theirs");
  for (const fs::path& p : {app, app / "Contents", app / "Contents/file"}) {
    ASSERT_EQ(::chown(p.c_str(), other.uid, other.gid), 0);
  }
  fs::create_directories(staging_ / "New.app");
  giveToUser(staging_ / "New.app");
  const struct {
    const char* name;
    Value step;
  } cases[] = {
      {"owner", chownStep(app, user_.uid, user_.gid, true)},
      {"mode", chmodStep(app / "Contents/file", 0644)},
      {"replace", step(6, {{Value("fromURL"), url(staging_ / "New.app")},
                           {Value("toURL"), url(app)},
                           {Value("arg1"), Value(true)}})},
      {"remove", step(2, {{Value("URL"), url(app / "Contents/file")}})},
      {"trash", step(3, {{Value("URL"), url(app)}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Value reply = runAsUser(withPrologue({c.step}), c.name);
    EXPECT_TRUE(refused(reply)) << reply.description();
    for (const fs::path& p : {app, app / "Contents", app / "Contents/file"}) {
      const struct stat st = statusOf(p);
      EXPECT_EQ(st.st_uid, other.uid) << p;
    }
    EXPECT_EQ(statusOf(app / "Contents/file").st_mode & 07777, 0644u);
  }
}

// A dictionary of saved owners, then a step 22 that is no dictionary (the
// script keeps the first), then step 11: the owner judged is the one the
// script applies.
TEST_F(QNPrivilegedToolAsUserTest, TheSavedOwnerJudgedIsTheOneApplied) {
  blessForClientProgram();
  writeFile(applications_ / "file", "root's");
  const Value saved = Value::dictionary(
      {{Value("saved"), Value::dictionary({{"uid", Value(4242)}, {"gid", Value(4242)}})}});
  const Value reply = runAsUser(withPrologue(
      {step(22, {{Value("arg1"), saved}}), step(22, {{Value("arg1"), Value("not a dictionary")}}),
       step(11, {{Value("toURL"), url(applications_ / "file")},
                 {Value("arg1"), Value(false)},
                 {Value("arg2"), Value("saved")}})}));
  EXPECT_TRUE(refused(reply)) << reply.description();
  EXPECT_EQ(statusOf(applications_ / "file").st_uid, 0u);
}

// A second name of a root-only file, moved into the Applications folder:
// the move copies it with the user's rights, so it fails and no second name
// lands there; root changes neither its mode nor its owner, wherever it is.
TEST_F(QNPrivilegedToolAsUserTest, AHardLinkedFileKeepsItsModeAndOwner) {
  blessForClientProgram();
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  writeFile(outside / "secret", "root's", 0600);
  // What the kernel's protected_hardlinks alone would have kept the user from.
  ASSERT_EQ(::link((outside / "secret").c_str(), (staging_ / "hl").c_str()), 0);
  const Value moved =
      runAsUser(withPrologue({step(4, {{Value("fromURL"), url(staging_ / "hl")},
                                       {Value("toURL"), url(applications_ / "hl")}})}),
                "move");
  EXPECT_EQ(moved[Value("success")], Value(false)) << moved.description();
  EXPECT_TRUE(fs::is_empty(applications_));
  for (const fs::path& hl : {staging_ / "hl", applications_ / "hl"}) {
    for (const Value& change : {chmodStep(hl, 0644), chownStep(hl, user_.uid, -1)}) {
      SCOPED_TRACE(change.description());
      const Value reply = runAsUser(withPrologue({change}));
      EXPECT_EQ(reply[Value("success")], Value(false)) << reply.description();
      const struct stat st = statusOf(outside / "secret");
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_EQ(st.st_uid, 0u);
    }
  }
}

// The same second name copied or put in place by replacing: root reads
// nothing through it, so no copy of the secret lands where the user reads.
TEST_F(QNPrivilegedToolAsUserTest, AHardLinkedFileIsNotReadAsRoot) {
  blessForClientProgram();
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  writeFile(outside / "secret", "root's", 0600);
  ASSERT_EQ(::link((outside / "secret").c_str(), (staging_ / "hl").c_str()), 0);
  writeFile(applications_ / "replaced", "old", 0644);
  const struct {
    std::int64_t operation;
    const char* target;
  } cases[] = {{5, "copied"}, {6, "replaced"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Value reply =
        runAsUser(withPrologue({step(c.operation, {{Value("fromURL"), url(staging_ / "hl")},
                                                   {Value("toURL"), url(applications_ / c.target)},
                                                   {Value("arg1"), Value(true)}})}));
    EXPECT_EQ(reply[Value("success")], Value(false)) << reply.description();
    for (const auto& entry : fs::directory_iterator(applications_)) {
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      EXPECT_EQ(text.find("root's"), std::string::npos) << entry.path();
    }
  }
}

// What a replace step does with the old item comes from the item's data
// only on the requester's way, where the script runs with the requester's
// rights: there its version names the aside. A version with "/" (and "..",
// or a link at its first part) would name a place outside the folder, a NUL
// byte would cut the name to another one: the step fails with its reason,
// and the item, the folder and everything outside stay as they were. As
// root the old item goes aside where only root reaches: nothing is named
// from its data, and the new item takes its place.
TEST_F(QNPrivilegedToolAsUserTest, AVersionNamesNothingButOneNameBesideTheItem) {
  blessForClientProgram();
  const fs::path outside = root_ / "outside";
  const fs::path staged = staging_ / "New.app";
  enum class AsideStart { None, Folder, LinkOutside };
  const struct {
    const char* name;
    std::string version;
    AsideStart start;
    const char* why;
  } cases[] = {
      {"dot-dot", "1/../../outside/moved", AsideStart::Folder, "holds \"/\""},
      {"link", "1/moved", AsideStart::LinkOutside, "holds \"/\""},
      {"nul", std::string("1\0", 2), AsideStart::None, "NUL byte"},
      {"long", std::string(300, '9'), AsideStart::None, "longer than 255 bytes"},
  };
  for (const fs::path& folder : {staging_, applications_}) {
    const bool asRoot = folder == applications_;
    const fs::path app = folder / "Tool.app";
    const fs::path asideStart = folder / "Tool (1";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (asRoot ? " as root" : " as the user"));
      for (const fs::path& p : {app, asideStart, outside, staged}) fs::remove_all(p);
      fs::create_directories(outside);
      usersApplication(app, c.version);
      fs::create_directories(staged);
      writeFile(staged / "new", "new");
      giveToUser(staged);
      giveToUser(staged / "new");
      if (c.start == AsideStart::Folder) fs::create_directories(asideStart);
      if (c.start == AsideStart::LinkOutside) fs::create_directory_symlink(outside, asideStart);
      const Value reply = runAsUser(withPrologue({replaceStep(staged, app)}), c.name);
      if (asRoot) {
        EXPECT_EQ(reply[Value("success")], Value(true)) << reply.description();
        EXPECT_EQ(textOf(app / "new"), "new");
      } else {
        EXPECT_EQ(reply[Value("success")], Value(false)) << reply.description();
        EXPECT_NE(reply[Value("error")].asString().find(c.why), std::string::npos)
            << reply.description();
        EXPECT_EQ(platform::Bundle(app).bundleVersion(), c.version) << "the item was moved";
        EXPECT_FALSE(fs::exists(app / "new"));
      }
      EXPECT_TRUE(fs::is_empty(outside));
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      std::vector<std::string> expected{"Tool.app"};
      if (c.start != AsideStart::None) expected.insert(expected.begin(), "Tool (1");
      if (!asRoot) expected.insert(expected.begin(), "New.app");
      EXPECT_EQ(names, expected);
    }
  }
}

// A step that meets a name past NAME_MAX (a 300-byte version, where the
// script names an aside with the requester's rights) fails with its reason
// while a third user's request waits in the same tool: that request
// completes, and the tool answers others meanwhile.
TEST_F(QNPrivilegedToolAsUserTest, ARequestMeetingAnOverlongNameEndsNothingElse) {
  ASSERT_TRUE(openToOtherUsers());
  blessForClientProgram();
  const User third = unusedUser(user_.uid + 1);
  const fs::path app = usersApplication(staging_ / "Tool.app", std::string(300, '9'));
  fs::create_directories(staging_ / "New.app");
  giveToUser(staging_ / "New.app");
  Holder holder = startHolder();
  const fs::path waitingSteps = touchingThenWaitingSteps("waiting", holder.pid);
  platform::UniqueFd listening = listenForTool();
  const pid_t waiting = startClientAs(third.uid, waitingSteps, "third");
  const pid_t tool = startToolOnceAClientWaits(std::move(listening));
  ASSERT_GT(tool, 0);
  ASSERT_TRUE(appears(applications_ / "waiting"));

  const pid_t replacing =
      startClientAsUser(withPrologue({replaceStep(staging_ / "New.app", app)}), "replace");
  EXPECT_EQ(waitForExit(replacing), 0);
  const Value reply = resultOfUser("replace");
  EXPECT_EQ(reply[Value("success")], Value(false)) << reply.description();
  EXPECT_NE(reply[Value("error")].asString().find("longer than 255 bytes"), std::string::npos)
      << reply.description();
  EXPECT_TRUE(fs::exists(app));

  const pid_t after = startClientAsUser(
      withPrologue({step(7, {{Value("URL"), url(applications_ / "after")}})}), "after");
  EXPECT_EQ(waitForExit(after), 0);
  EXPECT_EQ(resultOfUser("after")[Value("success")], Value(true))
      << resultOfUser("after").description();
  EXPECT_EQ(::waitpid(tool, nullptr, WNOHANG), 0) << "the tool ended";

  holder.release();
  EXPECT_EQ(waitForExit(waiting), 0);
  EXPECT_EQ(userResult("third")[Value("success")], Value(true))
      << userResult("third").description();
  waitForExit(holder.pid);
  EXPECT_EQ(waitForExit(tool), 0);
}

// The staging folder on the user's own runtime volume (a file system of
// its own, the user's): trashing a staged item works there with the user's
// rights, in the user's trash, while the user swaps that trash for a link
// to a folder of root's over and over. Nothing lands outside.
TEST_F(QNPrivilegedToolAsUserTest, TheUsersTrashSwappedForALinkTakesNothingOutside) {
  const fs::path volume = root_ / "runtime";
  const ScopedVolume mounted(volume);
  if (!mounted.isMounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << mounted.why();
  ::chmod(volume.c_str(), 0700);
  giveToUser(volume);
  const fs::path staging = volume / "Staging";
  fs::create_directories(staging);
  giveToUser(staging);
  QNPrivilegedHelperManager::setInstallRoots(std::vector<fs::path>{applications_, staging});
  blessForClientProgram();
  // Requests as long as the tool takes (beside the prologue), as many as
  // give the swapper a few hundred chances.
  constexpr int kItemsPerRequest = static_cast<int>(kQNPrivilegedScriptMaxSteps) - 4;
  constexpr int kRequests = 5;
  constexpr int kItems = kItemsPerRequest * kRequests;
  std::vector<Array> requests;
  for (int r = 0; r < kRequests; ++r) {
    Array all = withPrologue({});
    all[1] = step(20, {{Value("arg1"), Value(1)}});  // go on after a failed step
    for (int i = 0; i < kItemsPerRequest; ++i) {
      const fs::path item = staging / ("payload-" + std::to_string(r * kItemsPerRequest + i));
      writeFile(item, "root's payload");
      all.push_back(step(3, {{Value("URL"), url(item)}}));
    }
    requests.push_back(std::move(all));
  }

  const fs::path outside = root_ / "outside";
  fs::create_directories(outside / "files");
  fs::create_directories(outside / "info");
  const fs::path trash = volume / (".Trash-" + std::to_string(user_.uid));
  const fs::path aside = volume / "trash-aside";
  {
    platform::testing::FolderLinkSwapper swapper(trash, aside, outside);
    for (const Array& request : requests) {
      const Value reply = runAsUser(request);
      EXPECT_TRUE(reply[Value("success")].isBool()) << reply.description();
    }
  }
  // Once the user stops, the trash works as ever (however few got there
  // while it was swapped).
  const fs::path last = staging / "payload-last";
  writeFile(last, "root's payload");
  const Value lastReply = runAsUser(withPrologue({step(3, {{Value("URL"), url(last)}})}));
  EXPECT_EQ(lastReply[Value("success")], Value(true)) << lastReply.description();
  EXPECT_TRUE(fs::exists(trash / "files" / "payload-last"));
  EXPECT_TRUE(fs::is_empty(outside / "files"));
  EXPECT_TRUE(fs::is_empty(outside / "info"));
  // What went to a trash went to the user's own.
  int trashed = 0;
  for (const auto& entry : fs::directory_iterator(volume)) {
    const std::string name = entry.path().filename().string();
    if (name == "Staging" || name == "trash-aside" || name == trash.filename().string()) continue;
    ADD_FAILURE() << "something else on the volume: " << name;
  }
  for (const fs::path& folder : {trash, aside}) {
    if (fs::is_directory(folder / "files") && !fs::is_symlink(folder)) {
      trashed += static_cast<int>(
          std::distance(fs::directory_iterator(folder / "files"), fs::directory_iterator()));
    }
  }
  int left =
      static_cast<int>(std::distance(fs::directory_iterator(staging), fs::directory_iterator()));
  EXPECT_EQ(trashed + left, kItems + 1);
}

// The tool's open descriptors over a few thousand steps: those of a step
// close when it ends (one waiting at the end of a long request holds no
// more than a few), and a kept connection's requests leave none behind.
TEST_F(QNPrivilegedToolAsUserTest, TheToolsDescriptorsStayFewOverThousandsOfSteps) {
  QNPrivilegedHelperManager::setAuthorizedClientPath(std::nullopt);
  ASSERT_TRUE(QNPrivilegedHelperManager::blessPriviledgedXCPHelperWithLabel(
      kQNPrivilegedHelperLabel, std::nullopt, nullptr));
  // Requests about as long as one may be (beside the prologue's three steps
  // and the two the waiting request adds), as many as make thousands of steps.
  constexpr int kStepsPerRequest = static_cast<int>(kQNPrivilegedScriptMaxSteps) - 5;
  constexpr int kRequests = 50;
  Array touches = withPrologue({});
  for (int i = 0; i < kStepsPerRequest; ++i) {
    const fs::path folder = applications_ / ("f" + std::to_string(i % 20));
    fs::create_directories(folder);
    touches.push_back(step(7, {{Value("URL"), url(folder / std::to_string(i))}}));
  }
  QNPrivilegedToolConnection connection(kQNPrivilegedHelperLabel);
  std::optional<platform::Error> error;
  Value failing;
  // The first request waits in the queue of the socket the tool is started on.
  platform::UniqueFd listening = listenForTool();
  bool firstDone = false;
  std::thread first(
      [&] { firstDone = connection.executePriviledgedScript(touches, &error, &failing); });
  const pid_t tool = startToolOnceAClientWaits(std::move(listening));
  first.join();
  ASSERT_GT(tool, 0);
  ASSERT_TRUE(firstDone) << (error ? error->description() : "");
  auto openDescriptors = [&] {
    const fs::path fds = "/proc/" + std::to_string(tool) + "/fd";
    return std::distance(fs::directory_iterator(fds), fs::directory_iterator());
  };
  const auto before = openDescriptors();
  for (int request = 0; request < kRequests; ++request) {
    ASSERT_TRUE(connection.executePriviledgedScript(touches, &error, &failing))
        << (error ? error->description() : "");
  }
  EXPECT_EQ(openDescriptors(), before);

  // A long request that ends waiting for a process holds only the wait's.
  Holder holder = startHolder();
  Array waiting = touches;
  waiting.push_back(step(7, {{Value("URL"), url(applications_ / "waiting")}}));
  waiting.push_back(step(0, {{Value("arg1"), Value(holder.pid)}}));
  std::thread sender([&] {
    QNPrivilegedToolConnection other(kQNPrivilegedHelperLabel);
    std::optional<platform::Error> e;
    Value f;
    EXPECT_TRUE(other.executePriviledgedScript(waiting, &e, &f)) << (e ? e->description() : "");
    other.close();
  });
  EXPECT_TRUE(appears(applications_ / "waiting"));
  // Once the step that made it has let go of its folders.
  EXPECT_TRUE(comesTrue([&] { return openDescriptors() <= before + 8; }))
      << openDescriptors() << " open, " << before << " before";
  holder.release();
  sender.join();
  waitForExit(holder.pid);
  connection.close();
  // This program, its client, lives on: the tool is ended here.
  ::kill(tool, SIGTERM);
  waitForExit(tool);
}

// A root-owned tree in the Applications folder, installed by the tool for
// the requester, that holds the requester's link to a root-only file, a
// link to a root file, or a second name of a root-only file: a tool given it
// runs with the requester's rights, so it reads nothing through the link and
// writes nothing through it.
TEST_F(QNPrivilegedToolAsUserTest, AToolRunsAsRootOnlyOnATreeWithoutLinks) {
  QNPrivilegedHelperManager::setAllowedTools(std::vector<fs::path>{"/usr/bin/cp"});
  blessForClientProgram();
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  writeFile(outside / "secret", "root's secret", 0600);
  writeFile(outside / "kept", "root's file", 0644);
  auto installed = [&](const std::string& name) {
    fs::create_directories(staging_ / name);
    writeFile(staging_ / name / "f", "the user's words");
    return installForUser(staging_ / name, name);
  };
  const fs::path read = installed("Read.app");
  fs::create_symlink(outside / "secret", read / "l");
  ASSERT_EQ(::lchown((read / "l").c_str(), user_.uid, user_.gid), 0);
  const fs::path written = installed("Written.app");
  fs::remove(written / "f");
  fs::create_symlink(outside / "kept", written / "f");
  const fs::path linked = installed("Linked.app");
  ASSERT_EQ(::link((outside / "secret").c_str(), (linked / "hl").c_str()), 0);
  const fs::path source = installed("Source.app");
  const struct {
    const char* name;
    Value step;
  } cases[] = {
      {"cp -RL", toolStep("/usr/bin/cp", {"-RL", read.c_str(), (applications_ / "C1").c_str()})},
      {"cp -RT", toolStep("/usr/bin/cp", {"-RT", source.c_str(), written.c_str()})},
      {"hard link",
       toolStep("/usr/bin/cp", {(linked / "hl").c_str(), (applications_ / "C2").c_str()})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runAsUser(withPrologue({c.step}), c.name);
    EXPECT_EQ(filesHolding(applications_, "root's secret"), std::vector<fs::path>{linked / "hl"});
    EXPECT_EQ(textOf(outside / "kept"), "root's file");
  }
  // A tree that holds none of it is worked on as root.
  const Value plain = runAsUser(
      withPrologue(
          {toolStep("/usr/bin/cp", {"-R", source.c_str(), (applications_ / "C3").c_str()})}),
      "plain");
  EXPECT_EQ(plain[Value("success")], Value(true)) << plain.description();
  EXPECT_EQ(textOf(applications_ / "C3/f"), "the user's words");
}

// A root-owned folder in the Applications folder that others may write
// (sticky, or an ACL entry for the requester or the requester's group): a
// name there may be turned into a link at any moment, so nothing there is
// made or changed as root. The requester's links come and go under the
// names the steps make.
TEST_F(QNPrivilegedToolAsUserTest, AFolderOthersMayWriteGivesNoAuthority) {
  blessForClientProgram();
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  const fs::path sticky = applications_ / "Sticky";
  const fs::path shared = applications_ / "Shared";
  const fs::path group = applications_ / "Group";
  for (const fs::path& folder : {sticky, shared, group}) fs::create_directories(folder);
  ::chmod(sticky.c_str(), 01777);
  if (!setAccessListEntry(shared, AccessListSubject::User, user_.uid, true) ||
      !setAccessListEntry(group, AccessListSubject::Group, user_.gid, true)) {
    GTEST_SKIP() << "no POSIX ACLs on this file system: " << std::strerror(errno);
  }
  constexpr int kNames = 40;
  for (const fs::path& folder : {sticky, shared, group}) {
    SCOPED_TRACE(folder);
    Array touches = withPrologue({});
    touches[1] = step(20, {{Value("arg1"), Value(1)}});  // go on after a failed step
    for (int i = 0; i < kNames; ++i) {
      touches.push_back(step(7, {{Value("URL"), url(folder / ("n" + std::to_string(i)))}}));
    }
    std::atomic<bool> done{false};
    std::thread swapper([&] {
      while (!done) {
        for (int i = 0; i < kNames; ++i) {
          const fs::path name = folder / ("n" + std::to_string(i));
          ::symlink((outside / ("made-" + std::to_string(i))).c_str(), name.c_str());
          std::this_thread::yield();
          ::unlink(name.c_str());
        }
      }
    });
    const Value reply = runAsUser(touches, folder.filename().string());
    done = true;
    swapper.join();
    EXPECT_TRUE(refused(reply)) << reply.description();
    EXPECT_NE(reply[Value("error")].asString().find("in a folder others may write"),
              std::string::npos)
        << reply.description();
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

// A root-owned application in the shared Applications folder the tool did
// not install for the requester: not the requester's to take, change or
// remove. An update of itself (same identifier, same signer) replaces it;
// anything else does not.
TEST_F(QNPrivilegedToolAsUserTest, ARootOwnedApplicationIsUpdatedOnlyByItself) {
  blessForClientProgram();
  const fs::path app = applications_ / "Shared.app";
  makeBundle(app, "com.quenlark.Shared", "version 1");
  const struct {
    const char* name;
    Value step;
  } changes[] = {
      {"to self", chownStep(app, user_.uid, user_.gid, true)},
      {"mode", chmodStep(app / "Contents/MacOS/Program", 0700)},
      {"remove", step(2, {{Value("URL"), url(app / "Contents/Info.plist")}})},
      {"trash", step(3, {{Value("URL"), url(app)}})},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    const Value reply = runAsUser(withPrologue({c.step}), c.name);
    EXPECT_TRUE(refused(reply)) << reply.description();
    EXPECT_EQ(statusOf(app).st_uid, 0u);
    EXPECT_EQ(statusOf(app / "Contents/MacOS/Program").st_mode & 07777, 0755u);
    EXPECT_TRUE(fs::exists(app / "Contents/Info.plist"));
  }
  const struct {
    const char* name;
    const char* identifier;
    bool sign;
  } strangers[] = {{"another identifier", "com.quenlark.Other", true},
                   {"unsigned", "com.quenlark.Shared", false}};
  for (const auto& c : strangers) {
    SCOPED_TRACE(c.name);
    const fs::path update = staging_ / (std::string(c.name) + ".app");
    makeBundle(update, c.identifier, "not it", c.sign);
    giveTreeTo(update, user_.uid, user_.gid);
    const Value reply = runAsUser(withPrologue({replaceStep(update, app)}), "stranger");
    EXPECT_TRUE(refused(reply)) << reply.description();
    EXPECT_EQ(textOf(app / "Contents/MacOS/Program"), "version 1");
  }
  const fs::path update = staging_ / "Shared.app";
  makeBundle(update, "com.quenlark.Shared", "version 2");
  giveTreeTo(update, user_.uid, user_.gid);
  const Value updated = runAsUser(withPrologue({replaceStep(update, app)}), "update");
  EXPECT_EQ(updated[Value("success")], Value(true)) << updated.description();
  EXPECT_EQ(textOf(app / "Contents/MacOS/Program"), "version 2");
  EXPECT_EQ(statusOf(app / "Contents/MacOS/Program").st_uid, 0u);
  EXPECT_FALSE(fs::exists(applications_ / "._U_Shared.app"));
  // Updated, it is still nobody's to take.
  const Value taken = runAsUser(withPrologue({chownStep(app, user_.uid, user_.gid, true)}), "take");
  EXPECT_TRUE(refused(taken)) << taken.description();
  EXPECT_EQ(statusOf(app).st_uid, 0u);
}

// What the tool installs for the requester is the requester's to update,
// take and remove later, and no one else's; a third user's file put deep
// inside it is changed for nobody.
TEST_F(QNPrivilegedToolAsUserTest, WhatTheToolInstalledIsTheRequestersAndNoThirdUsersFile) {
  blessForClientProgram();
  const fs::path staged = staging_ / "Mine.app";
  makeBundle(staged, "com.quenlark.Mine", "version 1");
  giveTreeTo(staged, user_.uid, user_.gid);
  const fs::path app = applications_ / "Mine.app";
  const Value installed = runAsUser(withPrologue({step(5, {{Value("fromURL"), url(staged)},
                                                           {Value("toURL"), url(app)},
                                                           {Value("arg1"), Value(true)}})}),
                                    "install");
  ASSERT_EQ(installed[Value("success")], Value(true)) << installed.description();
  ASSERT_EQ(statusOf(app).st_uid, 0u);

  // A third user's file deep inside: nothing is done to it, nor to the tree.
  User third = unusedUser(user_.uid + 1);
  fs::create_directories(app / "Contents/Resources/deep");
  const fs::path theirs = app / "Contents/Resources/deep/theirs";
  writeFile(theirs, "the third user's", 0600);
  ASSERT_EQ(::chown(theirs.c_str(), third.uid, third.gid), 0);
  const struct {
    const char* name;
    Value step;
  } changes[] = {
      {"owner", chownStep(app, user_.uid, user_.gid, true)},
      {"mode", step(13, {{Value("URL"), url(app / "Contents/Resources")},
                         {Value("arg1"), Value(0755)},
                         {Value("arg2"), Value(true)}})},
      {"remove", step(2, {{Value("URL"), url(app / "Contents/Resources")}})},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    const Value reply = runAsUser(withPrologue({c.step}), c.name);
    EXPECT_TRUE(refused(reply)) << reply.description();
    const struct stat st = statusOf(theirs);
    EXPECT_EQ(st.st_uid, third.uid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  fs::remove_all(app / "Contents/Resources");

  // A third user asking for it gets nothing of it.
  std::swap(user_, third);
  giveToUser(home_);
  const Value stolen =
      runAsUser(withPrologue({chownStep(app, user_.uid, user_.gid, true)}), "steal");
  EXPECT_TRUE(refused(stolen)) << stolen.description();
  std::swap(user_, third);
  giveToUser(home_);
  EXPECT_EQ(statusOf(app).st_uid, 0u);

  // The requester updates it with anything (it is theirs), then takes it.
  const fs::path next = staging_ / "Next.app";
  makeBundle(next, "com.quenlark.Renamed", "version 2", false);
  giveTreeTo(next, user_.uid, user_.gid);
  const Value updated = runAsUser(
      withPrologue({replaceStep(next, app), chownStep(app, user_.uid, user_.gid, true)}), "mine");
  EXPECT_EQ(updated[Value("success")], Value(true)) << updated.description();
  EXPECT_EQ(textOf(app / "Contents/MacOS/Program"), "version 2");
  EXPECT_EQ(statusOf(app / "Contents/MacOS/Program").st_uid, user_.uid);
}

// The requester swaps the staged update for a bundle of another identifier
// over and over while the tool replaces a root-owned application with it:
// what takes the application's place is what was checked, so it is only
// ever the application's own update.
TEST_F(QNPrivilegedToolAsUserTest, AnUpdateSwappedAfterItsCheckIsNotInstalled) {
  blessForClientProgram();
  const fs::path app = applications_ / "Shared.app";
  makeBundle(app, "com.quenlark.Shared", "version 1");
  const fs::path update = staging_ / "Shared.app";
  const fs::path good = staging_ / "good.app";
  const fs::path evil = staging_ / "other.app";
  makeBundle(good, "com.quenlark.Shared", "version 2");
  makeBundle(evil, "com.quenlark.Evil", "evil");
  giveTreeTo(good, user_.uid, user_.gid);
  giveTreeTo(evil, user_.uid, user_.gid);
  // One replace a request: every step of a request is judged before any
  // runs, so a longer one would mostly be refused before the race.
  constexpr int kRequests = 16;
  std::atomic<bool> done{false};
  // The staged name is always there, holding the update or the stranger.
  fs::rename(good, update);
  std::thread swapper([&] {
    while (!done) {
      ::renameat2(AT_FDCWD, update.c_str(), AT_FDCWD, evil.c_str(), RENAME_EXCHANGE);
      std::this_thread::yield();
    }
  });
  for (int r = 0; r < kRequests; ++r) {
    runAsUser(withPrologue({replaceStep(update, app)}), "swapped-" + std::to_string(r));
    EXPECT_NE(textOf(app / "Contents/MacOS/Program"), "evil");
  }
  done = true;
  swapper.join();
  EXPECT_NE(textOf(app / "Contents/MacOS/Program"), "evil");
}

}  // namespace
}  // namespace privilegedtest::asuser
