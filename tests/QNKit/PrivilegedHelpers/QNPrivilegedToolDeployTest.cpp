// What the privileged tool puts in place as root, through the real tool and
// client run as a second user, with a third user who installs through the
// same tool: only a copy it made and checked where no user can reach, only
// into items the requester may change, never under a name someone else can
// take, and never while a tool of its own works on the same item.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PrivilegedToolBesideThirdUser.h"
#include "platform/testing/FileAccessGate.h"

namespace privilegedtest::asuser {
namespace {

class QNPrivilegedToolDeployTest : public PrivilegedToolBesideThirdUser {};

// A folder with a file in it, for installs.
void makeFolderApp(const fs::path& app) {
  fs::create_directories(app / "Contents/Frameworks");
  writeFile(app / "Contents/Frameworks/libvendor.so.1", "the vendor's code", 0755);
}

// A new name inside an application installed for another user, or root's
// own, is judged by that application: the requester makes nothing in it,
// not by copying, moving or touching, and changes nothing of it. In the
// requester's own install the same steps run.
TEST_F(QNPrivilegedToolDeployTest, ANameInsideAnotherUsersInstallIsNotMade) {
  blessForClientProgram();
  const fs::path theirs = installForThird("Vendor.app", makeFolderApp);
  const fs::path roots = applications_ / "Roots.app";
  makeFolderApp(roots);
  makeFolderApp(staging_ / "Mine.app");
  const fs::path mine = installForUser(staging_ / "Mine.app", "Mine.app");
  const struct {
    const char* name;
    fs::path app;
    bool made;
  } cases[] = {{"another user's", theirs, false}, {"root's", roots, false}, {"own", mine, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path frameworks = c.app / "Contents/Frameworks";
    writeFile(staging_ / "libm.so.6", "the requester's code", 0755);
    giveToUser(staging_ / "libm.so.6");
    const struct {
      const char* name;
      Value step;
    } steps[] = {
        {"copy", copyStep(staging_ / "libm.so.6", frameworks / "libm.so.6")},
        {"move", step(4, {{Value("fromURL"), url(staging_ / "libm.so.6")},
                          {Value("toURL"), url(frameworks / "libc.so.6")}})},
        {"touch", touchStep(frameworks / "new")},
        {"mode", chmodStep(frameworks / "libvendor.so.1", 0700)},
    };
    for (const auto& s : steps) {
      SCOPED_TRACE(s.name);
      const Value reply = runAsUser(withPrologue({s.step}), s.name);
      if (c.made) {
        EXPECT_EQ(reply[Value("success")], Value(true)) << reply.description();
      } else {
        EXPECT_TRUE(refused(reply)) << reply.description();
      }
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(frameworks)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected =
        c.made ? std::vector<std::string>{"libc.so.6", "libm.so.6", "libvendor.so.1", "new"}
               : std::vector<std::string>{"libvendor.so.1"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(statusOf(frameworks / "libvendor.so.1").st_mode & 07777, c.made ? 0700u : 0755u);
  }
}

// What the tool installs as root is checked entry for entry in its own
// copy: a link stays only when it is relative and stays inside the item,
// and nothing root's may be written by others. An item with anything else
// is refused and nothing of it appears.
TEST_F(QNPrivilegedToolDeployTest, AnInstalledCopyHoldsOnlyLinksInsideItAndNothingOpen) {
  blessForClientProgram();
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool installed;
  } cases[] = {
      {"absolute link", [](const fs::path& app) { fs::create_symlink("/etc/passwd", app / "l"); },
       false},
      {"link climbing out",
       [](const fs::path& app) { fs::create_symlink("../../secret", app / "Contents/l"); }, false},
      // "top" leads to the item itself, so "top/.." is the folder above it.
      {"link climbing after it descends",
       [](const fs::path& app) {
         fs::create_symlink("..", app / "Contents/top");
         fs::create_symlink("top/..", app / "Contents/l");
       },
       false},
      {"file others may write",
       [](const fs::path& app) { writeFile(app / "Contents/open", "anyone's", 0666); }, false},
      {"relative links inside",
       [](const fs::path& app) {
         fs::create_symlink("../Contents/f", app / "Contents/l");
         fs::create_symlink("Contents", app / "Current");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path staged = staging_ / "New.app";
    fs::remove_all(staged);
    fs::create_directories(staged / "Contents");
    writeFile(staged / "Contents/f", "the user's words");
    c.make(staged);
    giveTreeTo(staged, user_.uid, user_.gid);
    const fs::path app = applications_ / "New.app";
    const Value reply = runAsUser(withPrologue({copyStep(staged, app)}), "copy");
    EXPECT_EQ(fs::exists(app), c.installed) << reply.description();
    if (c.installed) {
      EXPECT_EQ(textOf(app / "Current/l"), "the user's words");
    } else {
      EXPECT_TRUE(refused(reply)) << reply.description();
      EXPECT_TRUE(fs::is_empty(applications_));
    }
    fs::remove_all(app);
  }
}

// An install as root that fails answers as the script's other steps do:
// with error behaviour 0 the request ends at it; with another behaviour the
// steps after it run, and the request answers success.
TEST_F(QNPrivilegedToolDeployTest, AFailedInstallEndsTheRequestAsTheErrorBehaviourSays) {
  blessForClientProgram();
  const fs::path failing = staging_ / "Failing.app";
  fs::create_directories(failing);
  ASSERT_EQ(::mkfifo((failing / "pipe").c_str(), 0644), 0);
  writeFile(staging_ / "Good", "good");
  giveTreeTo(failing, user_.uid, user_.gid);
  giveToUser(staging_ / "Good");
  for (const int behaviour : {0, 1}) {
    SCOPED_TRACE(behaviour);
    fs::remove_all(applications_ / "Good");
    Array steps = prologue(behaviour);
    steps.push_back(copyStep(failing, applications_ / "Failing.app"));
    steps.push_back(copyStep(staging_ / "Good", applications_ / "Good"));
    const Value reply = runAsUser(steps, "behaviour");
    EXPECT_EQ(reply[Value("success")], Value(behaviour != 0)) << reply.description();
    EXPECT_EQ(fs::exists(applications_ / "Good"), behaviour != 0);
    EXPECT_FALSE(fs::exists(applications_ / "Failing.app"));
  }
}

// A copy's source is read with the requester's rights all the way from its
// root: a file the requester may read, inside a folder of another user's
// install that the requester may not enter, is not copied.
TEST_F(QNPrivilegedToolDeployTest, ASourceIsReadWithTheRequestersRightsAllTheWay) {
  blessForClientProgram();
  const fs::path theirs = installForThird("Private.app", [](const fs::path& app) {
    fs::create_directories(app / "Contents");
    writeFile(app / "Contents/notes", "the third user's notes", 0644);
    ::chmod(app.c_str(), 0700);
  });
  ASSERT_EQ(statusOf(theirs).st_mode & 0777, 0700u);
  // Into the requester's own folder (the step runs with the requester's
  // rights) and into the Applications folder (imported with them).
  for (const fs::path& copy : {staging_ / "notes", applications_ / "Notes"}) {
    SCOPED_TRACE(copy);
    const Value reply =
        runAsUser(withPrologue({copyStep(theirs / "Contents/notes", copy)}), "read");
    EXPECT_EQ(reply[Value("success")], Value(false)) << reply.description();
    EXPECT_FALSE(fs::exists(copy));
  }
}

// The requester's own installed application (root's, the requester's to
// change) given to a tool run as root: while the tool runs, a second
// connection of the requester's asks to have a folder in it given to the
// requester, who would then put a link to a root-only file there for the
// tool to follow. The tool holds the item: the second request is refused,
// and no byte of the file is read or handed over.
TEST_F(QNPrivilegedToolDeployTest, ATreeAToolWorksOnChangesForNoOtherRequest) {
  const ScopedToolsFolder tools;
  ASSERT_FALSE(tools.path().empty()) << "no folder of the system is root's alone";
  const fs::path go = root_ / "go";
  ASSERT_EQ(::mkfifo(go.c_str(), 0666), 0);
  const fs::path started = home_ / "started";
  // Says it started, waits for the test's word, then copies following links.
  const fs::path tool = tools.path() / "slow-copy";
  writeFile(tool,
            "#!/bin/sh\n: > " + started.string() + "\nread word < " + go.string() +
                "\nexec /usr/bin/cp -RL \"$1\" \"$2\"\n",
            0755);
  QNPrivilegedHelperManager::setAllowedTools(std::vector<fs::path>{tool});
  blessForClientProgram();
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  writeFile(outside / "secret", "root's secret", 0600);
  fs::create_directories(staging_ / "Mine.app/Contents");
  writeFile(staging_ / "Mine.app/Contents/f", "the user's words");
  const fs::path mine = installForUser(staging_ / "Mine.app", "Mine.app");
  const fs::path copy = applications_ / "Copy.app";

  platform::UniqueFd listening = listenForTool();
  const pid_t copying = startClientAsUser(
      withPrologue({toolStep(tool.string(), {mine.c_str(), copy.c_str()})}), "copying");
  const pid_t toolPid = startToolOnceAClientWaits(std::move(listening));
  ASSERT_GT(toolPid, 0);
  ASSERT_TRUE(appears(started));
  const Value second = [&] {
    const pid_t client = startClientAsUser(
        withPrologue({chownStep(mine / "Contents", user_.uid, user_.gid)}), "second");
    waitForExit(client);
    return resultOfUser("second");
  }();
  // What the requester would do with the folder: its own link in it.
  platform::Error error;
  const auto link =
      platform::Task::launch("/usr/bin/setpriv",
                             {"--reuid=" + std::to_string(user_.uid),
                              "--regid=" + std::to_string(user_.gid), "--clear-groups", "/bin/ln",
                              "-s", (outside / "secret").string(), (mine / "Contents/l").string()},
                             -1, &error);
  ASSERT_TRUE(link) << error.description();
  waitForExit(*link);
  std::ofstream(go) << "go\n";
  EXPECT_EQ(waitForExit(copying), 0);
  EXPECT_EQ(waitForExit(toolPid), 0);

  EXPECT_TRUE(refused(second)) << second.description();
  EXPECT_EQ(statusOf(mine / "Contents").st_uid, 0u);
  EXPECT_EQ(filesHolding(applications_, "root's secret"), std::vector<fs::path>{});
  EXPECT_EQ(resultOfUser("copying")[Value("success")], Value(true))
      << resultOfUser("copying").description();
  EXPECT_EQ(textOf(copy / "Contents/f"), "the user's words");
}

// A tree with a folder of the requester's in it can change while a tool
// works on it, whatever a survey found: a tool given it runs with the
// requester's rights (here: it cannot make its copy in the Applications
// folder). The same tree without that folder is worked on as root.
TEST_F(QNPrivilegedToolDeployTest, AToolTreeHoldingARequestersFolderRunsAsTheRequester) {
  QNPrivilegedHelperManager::setAllowedTools(std::vector<fs::path>{"/usr/bin/cp"});
  blessForClientProgram();
  for (const bool requestersFolder : {true, false}) {
    SCOPED_TRACE(requestersFolder ? "with the requester's folder" : "root's alone");
    const std::string name = requestersFolder ? "Given.app" : "Kept.app";
    fs::create_directories(staging_ / name / "Contents");
    writeFile(staging_ / name / "Contents/f", "the user's words");
    const fs::path app = installForUser(staging_ / name, name);
    if (requestersFolder) {
      const Value given = runAsUser(
          withPrologue({chownStep(app / "Contents", user_.uid, user_.gid)}), "give-" + name);
      ASSERT_EQ(given[Value("success")], Value(true)) << given.description();
    }
    const fs::path copy = applications_ / ("Copy of " + name);
    runAsUser(withPrologue({toolStep("/usr/bin/cp", {"-R", app.c_str(), copy.c_str()})}),
              "copy-" + name);
    EXPECT_EQ(fs::exists(copy), !requestersFolder);
  }
}

// The tool's own names are its own: a third user who made
// "._U_<name>" and "._A_<name>" in the Applications folder first keeps
// them, untouched, and the requester's genuine update and atomic copy
// still install.
TEST_F(QNPrivilegedToolDeployTest, TheToolsOwnNamesCannotBeTakenFirst) {
  blessForClientProgram();
  const fs::path vendor = applications_ / "Vendor.app";
  makeBundle(vendor, "com.quenlark.Vendor", "version 1", true, "1.0");
  const std::vector<fs::path> planted{applications_ / "._U_Vendor.app",
                                      applications_ / "._A_Vendor.app",
                                      applications_ / "._A_Notes"};
  Array touches = prologue();
  for (const fs::path& p : planted) touches.push_back(touchStep(p));
  const Value plantedReply = runAsThird(touches, "plant");
  ASSERT_EQ(plantedReply[Value("success")], Value(true)) << plantedReply.description();
  std::vector<ino_t> inodes;
  for (const fs::path& p : planted) inodes.push_back(statusOf(p).st_ino);

  const fs::path update = staging_ / "Vendor.app";
  makeBundle(update, "com.quenlark.Vendor", "version 2", true, "1.1");
  giveTreeTo(update, user_.uid, user_.gid);
  writeFile(staging_ / "Notes", "the requester's notes");
  giveToUser(staging_ / "Notes");
  const Value reply =
      runAsUser(withPrologue({replaceStep(update, vendor),
                              copyStep(staging_ / "Notes", applications_ / "Notes", true)}),
                "update");
  EXPECT_EQ(reply[Value("success")], Value(true)) << reply.description();
  EXPECT_EQ(textOf(vendor / "Contents/MacOS/Program"), "version 2");
  EXPECT_EQ(textOf(applications_ / "Notes"), "the requester's notes");
  for (std::size_t i = 0; i < planted.size(); ++i) {
    SCOPED_TRACE(planted[i]);
    ASSERT_TRUE(fs::exists(planted[i]));
    EXPECT_EQ(statusOf(planted[i]).st_ino, inodes[i]);
  }
}

// A third user's atomic install of a large tree, while the requester's
// atomic copies to the same name fail over and over beside it: the install
// is never cut short and called done; nothing of the requester's reaches
// it, so it is done, and whole.
TEST_F(QNPrivilegedToolDeployTest, AnotherUsersAtomicInstallIsNeverCutShort) {
  blessForClientProgram();
  constexpr int kFolders = 100;
  constexpr int kFilesPerFolder = 200;
  const fs::path big = thirdStaging_ / "Big.app";
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = big / ("f" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) writeFile(folder / std::to_string(i), "x");
  }
  giveTreeTo(big, third_.uid, third_.gid);
  // A copy that fails: a FIFO is no item to copy.
  const fs::path failing = staging_ / "Failing.app";
  fs::create_directories(failing);
  ASSERT_EQ(::mkfifo((failing / "pipe").c_str(), 0644), 0);
  giveTreeTo(failing, user_.uid, user_.gid);
  const fs::path target = applications_ / "Big.app";

  KeptTool kept = startKeptTool();
  ASSERT_GT(kept.tool, 0);
  const pid_t installing = startClientAs(
      third_.uid, stepsFile(withPrologue({copyStep(big, target, true)}), "big"), "big");
  int attempts = 0;
  int status = 0;
  while (::waitpid(installing, &status, WNOHANG) == 0) {
    const std::string name = "failing-" + std::to_string(attempts++);
    const pid_t client = startClientAsUser(withPrologue({copyStep(failing, target, true)}), name);
    waitForExit(client);
    EXPECT_EQ(resultOfUser(name)[Value("success")], Value(false))
        << resultOfUser(name).description();
  }
  endKeptTool(kept);
  EXPECT_GT(attempts, 0);
  // Nothing of the requester's touched it: it is done, and whole.
  const Value installed = userResult("big");
  EXPECT_EQ(installed[Value("success")], Value(true)) << installed.description();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(target)) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, static_cast<std::size_t>(kFolders * kFilesPerFolder));
}

// The requester's application whose Contents/Info.plist is a link, to a
// root-only property list or to a sparse 1,000 MiB file, replaced as root
// (the Applications folder) and with the requester's rights (the staging
// folder): no byte of the list shows in a name, an error or the reply, and
// the tool reads no more than a small bound of any file.
TEST_F(QNPrivilegedToolDeployTest, ALinkedInfoPlistRevealsNothingAndIsReadBounded) {
  blessForClientProgram();
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  const std::string secret = "SECRET/4711";
  const fs::path secretList = outside / "secret.plist";
  ASSERT_TRUE(platform::PropertyList::writeFile(
      Value::dictionary({{Value("CFBundleVersion"), Value(secret)}}), secretList,
      platform::PropertyListFormat::Xml, nullptr));
  ::chmod(secretList.c_str(), 0600);
  const fs::path sparse = outside / "sparse.plist";
  {
    const platform::UniqueFd file(::open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.isValid());
    ASSERT_EQ(::ftruncate(file.get(), off_t{1000} << 20), 0);
  }
  // A third user's request keeps the tool while the requester's come and go.
  Holder holder = startHolder();
  platform::UniqueFd listening = listenForTool();
  const pid_t waiting =
      startClientAs(third_.uid, touchingThenWaitingSteps("waiting", holder.pid), "waiting");
  const pid_t tool = startToolOnceAClientWaits(std::move(listening));
  ASSERT_GT(tool, 0);
  ASSERT_TRUE(appears(applications_ / "waiting"));

  const struct {
    const char* name;
    fs::path folder;
    fs::path target;
  } cases[] = {{"root-only list, as root", applications_, secretList},
               {"root-only list, as the user", staging_, secretList},
               {"sparse file, as root", applications_, sparse},
               {"sparse file, as the user", staging_, sparse}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path app = usersApplication(c.folder / "Tool.app", "1");
    fs::remove(app / "Contents/Info.plist");
    fs::create_symlink(c.target, app / "Contents/Info.plist");
    ASSERT_EQ(::lchown((app / "Contents/Info.plist").c_str(), user_.uid, user_.gid), 0);
    const fs::path staged = staging_ / "New.app";
    fs::remove_all(staged);
    makeBundle(staged, "com.example.tool", "new", false, "2");
    giveTreeTo(staged, user_.uid, user_.gid);
    const long before = peakMemoryOf(tool);
    const pid_t client = startClientAsUser(withPrologue({replaceStep(staged, app)}), c.name);
    waitForExit(client);
    const long grown = peakMemoryOf(tool) - before;
    EXPECT_LT(grown, 64 << 10) << grown << " KiB more";
    const Value reply = resultOfUser(c.name);
    EXPECT_EQ(reply.description().find("4711"), std::string::npos) << reply.description();
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      EXPECT_EQ(entry.path().filename().string().find("4711"), std::string::npos) << entry.path();
    }
    fs::remove_all(app);
  }
  holder.release();
  EXPECT_EQ(waitForExit(waiting), 0);
  waitForExit(holder.pid);
  EXPECT_EQ(waitForExit(tool), 0);
}

// An update of a root-owned application the requester did not install is
// the same application, signed by the same signer, and no older than the
// one installed: an older one is refused and the installed one stays. A
// pre-release of a version is older than that version.
TEST_F(QNPrivilegedToolDeployTest, AnUpdateOlderThanTheInstalledOneIsRefused) {
  blessForClientProgram();
  const fs::path app = applications_ / "Shared.app";
  makeBundle(app, "com.quenlark.Shared", "version 2.0", true, "2.0");
  const struct {
    const char* version;  // empty: none
    bool installed;
  } cases[] = {{"1.9", false},      {"", false},        {"2.0b1", false}, {"2.0a1", false},
               {"2.0 beta", false}, {"2.0-rc1", false}, {"2.0", true},    {"10.0", true},
               {"10.0b2", false},   {"9.1", false},     {"10.0-1", true}};
  std::string current = "version 2.0";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const fs::path update = staging_ / "Shared.app";
    fs::remove_all(update);
    const std::string words = std::string("version ") + c.version;
    makeBundle(update, "com.quenlark.Shared", words, true, c.version);
    giveTreeTo(update, user_.uid, user_.gid);
    const Value reply = runAsUser(withPrologue({replaceStep(update, app)}), "update");
    if (c.installed) {
      EXPECT_EQ(reply[Value("success")], Value(true)) << reply.description();
      current = words;
    } else {
      EXPECT_TRUE(refused(reply)) << reply.description();
    }
    EXPECT_EQ(textOf(app / "Contents/MacOS/Program"), current);
  }
}

// An installed version that cannot be read bounds nothing, so it takes no
// update: root's own link at the top of the Applications folder, to a
// genuine 2.0, is not replaced by a genuine build (nor through its target),
// even one holding no version to compare; an application holding no version
// takes no update that holds one.
TEST_F(QNPrivilegedToolDeployTest, AnUpdateOfWhatHasNoVersionToReadIsRefused) {
  blessForClientProgram();
  const fs::path genuine = applications_ / "Shared.app";
  makeBundle(genuine, "com.quenlark.Shared", "version 2.0", true, "2.0");
  const fs::path alias = applications_ / "Alias.app";
  fs::create_symlink(genuine, alias);
  const fs::path plain = applications_ / "Plain.app";
  makeBundle(plain, "com.quenlark.Plain", "no version", true);
  const struct {
    const char* name;
    fs::path installed;
    const char* identifier;
    const char* version;
  } cases[] = {{"a link", alias, "com.quenlark.Shared", ""},
               {"no version", plain, "com.quenlark.Plain", "3.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path update = staging_ / "Update.app";
    fs::remove_all(update);
    makeBundle(update, c.identifier, "the update", true, c.version);
    giveTreeTo(update, user_.uid, user_.gid);
    const Value reply = runAsUser(withPrologue({replaceStep(update, c.installed)}), "update");
    EXPECT_TRUE(refused(reply)) << reply.description();
  }
  EXPECT_EQ(fs::read_symlink(alias), genuine);
  EXPECT_EQ(textOf(genuine / "Contents/MacOS/Program"), "version 2.0");
  EXPECT_EQ(textOf(plain / "Contents/MacOS/Program"), "no version");
}

// Whatever the staged path holds once the tool has copied it, what takes
// the installed item's place is the copy that was checked: the staged
// update is swapped for another bundle at the very moment the tool opens
// its program to copy it (held there by a permission event), so a deploy
// from the staged path would install the other bundle every time.
TEST_F(QNPrivilegedToolDeployTest, AnUpdateIsInstalledFromItsCheckedCopy) {
  blessForClientProgram();
  const fs::path app = applications_ / "Shared.app";
  makeBundle(app, "com.quenlark.Shared", "version 1", true, "1");
  const fs::path update = staging_ / "Shared.app";
  const fs::path other = staging_ / "Other.app";
  makeBundle(update, "com.quenlark.Shared", "version 2", true, "2");
  makeBundle(other, "com.quenlark.Other", "the other", true, "3");
  giveTreeTo(update, user_.uid, user_.gid);
  giveTreeTo(other, user_.uid, user_.gid);

  platform::testing::FileAccessGate gate(update / "Contents/MacOS/Program",
                                         platform::testing::FileAccessGate::Access::Open);
  if (!gate.unavailable().empty())
    GTEST_SKIP() << "no permission events here: " << gate.unavailable();
  platform::UniqueFd listening = listenForTool();
  const pid_t client = startClientAsUser(withPrologue({replaceStep(update, app)}), "update");
  const pid_t tool = startToolOnceAClientWaits(std::move(listening));
  ASSERT_TRUE(gate.reached()) << "the tool never opened the staged program";
  ASSERT_EQ(::renameat2(AT_FDCWD, update.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
  gate.release();
  waitForExit(client);
  EXPECT_EQ(waitForExit(tool), 0);
  const Value reply = resultOfUser("update");
  EXPECT_EQ(reply[Value("success")], Value(true)) << reply.description();
  EXPECT_EQ(textOf(app / "Contents/MacOS/Program"), "version 2");
}

// What cannot be recorded as installed for the requester is not installed:
// with the records folder open to others (the tool trusts no such records),
// a copy as root is refused with its reason and nothing appears.
TEST_F(QNPrivilegedToolDeployTest, AnInstallThatCannotBeRecordedIsNotMade) {
  blessForClientProgram();
  const auto job = platform::ServiceJobRegistry::jobWithLabel(kQNPrivilegedHelperLabel, nullptr);
  ASSERT_TRUE(job);
  const fs::path records =
      job->properties.at(Value(kQNPrivilegedHelperInstallRecordsKey)).asString();
  fs::create_directories(records);
  ::chmod(records.c_str(), 0777);
  fs::create_directories(staging_ / "New.app");
  writeFile(staging_ / "New.app/f", "new");
  giveTreeTo(staging_ / "New.app", user_.uid, user_.gid);
  const Value reply =
      runAsUser(withPrologue({copyStep(staging_ / "New.app", applications_ / "New.app")}));
  EXPECT_TRUE(refused(reply)) << reply.description();
  EXPECT_NE(reply[Value("error")].asString().find("could not be recorded"), std::string::npos)
      << reply.description();
  EXPECT_TRUE(fs::is_empty(applications_));
}

// A step as root that removes an item or changes its owner acts only on
// what it was judged on: a name that was free when the requester's step was
// judged, made by a third user's install in the moment before the step
// ran, is neither removed nor given to the requester. The third user
// installs its application and removes it, over and over; beside it the
// requester's requests remove it and take it over, each step judged while
// the name is free (a step that finds the application there is refused and
// ends its request), so only that moment decides. Tried while the third
// user's requests run, each of which must do all it asked.
TEST_F(QNPrivilegedToolDeployTest, AStepActsOnNoItemThatAppearedAfterItWasJudged) {
  constexpr int kRounds = 8;
  constexpr int kCycles = 30;
  blessForClientProgram();
  const fs::path staged = thirdStaging_ / "Notes.app";
  fs::create_directories(staged / "Contents");
  for (int i = 0; i < 100; ++i) writeFile(staged / "Contents" / std::to_string(i), "the third's");
  giveTreeTo(staged, third_.uid, third_.gid);
  const fs::path installed = applications_ / "Notes.app";
  const Value removal = step(2, {{Value("URL"), url(installed)}});
  Array cycles = prologue();
  Array takeOvers = prologue(1);  // a step finding nothing there fails, and the next runs
  for (int i = 0; i < kCycles; ++i) {
    cycles.insert(cycles.end(), {copyStep(staged, installed), removal});
    takeOvers.insert(takeOvers.end(), {removal, chownStep(installed, user_.uid, user_.gid, true)});
  }

  KeptTool kept = startKeptTool();
  ASSERT_GT(kept.tool, 0);
  int attempts = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = "cycles-" + std::to_string(round);
    const pid_t installing = startClientAs(third_.uid, stepsFile(cycles, name), name);
    int status = 0;
    // Three at once: more moments tried while the third user's requests run.
    while (::waitpid(installing, &status, WNOHANG) == 0) {
      std::vector<pid_t> clients;
      for (int i = 0; i < 3; ++i) {
        clients.push_back(startClientAsUser(takeOvers, "take-over-" + std::to_string(attempts++)));
      }
      for (const pid_t client : clients) waitForExit(client);
    }
    // Each of its installs and removals done: nothing of it was removed or
    // taken over under it.
    const Value reply = userResult(name);
    EXPECT_EQ(reply[Value("success")], Value(true)) << reply.description();
    EXPECT_FALSE(fs::exists(installed)) << "owner " << statusOf(installed).st_uid;
    if (reply[Value("success")] != Value(true) || fs::exists(installed)) break;
  }
  endKeptTool(kept);
  EXPECT_GT(attempts, 0);
}

// The recursive changes as root that would give an entry to the user
// `uid`: its owner, and a mode anyone may read.
struct NamedStep {
  const char* name;
  Value step;
};
std::vector<NamedStep> recursiveChangesGiving(const fs::path& item, std::int64_t uid,
                                              std::int64_t gid) {
  return {{"owner", chownStep(item, uid, gid, true)},
          {"mode", step(13, {{Value("URL"), url(item)},
                             {Value("arg1"), Value(0755)},
                             {Value("arg2"), Value(true)}})}};
}

// An owner or mode change as root on the requester's install changes only
// the requester's entries and what the tool installed there: a root-only
// file the requester renamed into a folder of the install it was given is
// not given away nor opened up, and nothing else of the install changes.
TEST_F(QNPrivilegedToolDeployTest, RootsFileMovedIntoAnInstallIsNotGivenAway) {
  blessForClientProgram();
  fs::create_directories(staging_ / "I.app/Contents/Resources");
  writeFile(staging_ / "I.app/Contents/Resources/words", "the requester's");
  const fs::path app = installForUser(staging_ / "I.app", "I.app");
  const Value given =
      runAsUser(withPrologue({chownStep(app / "Contents", user_.uid, user_.gid)}), "give");
  ASSERT_EQ(given[Value("success")], Value(true)) << given.description();
  writeFile(staging_ / "secret", "root's secret", 0600);
  ASSERT_EQ(
      runAs(user_, {"/bin/mv", (staging_ / "secret").string(), (app / "Contents/secret").string()}),
      0);
  const auto entries = [&] {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(app)) {
      const struct stat st = statusOf(entry.path());
      out.push_back(entry.path().string() + " " + std::to_string(st.st_uid) + " " +
                    std::to_string(st.st_mode));
    }
    return out;
  };
  const std::vector<std::string> before = entries();
  for (const auto& c : recursiveChangesGiving(app, user_.uid, user_.gid)) {
    SCOPED_TRACE(c.name);
    const Value reply = runAsUser(withPrologue({c.step}), c.name);
    EXPECT_TRUE(refused(reply)) << reply.description();
    EXPECT_EQ(entries(), before);
  }
  EXPECT_EQ(statusOf(app / "Contents/secret").st_uid, 0u);
  EXPECT_EQ(statusOf(app / "Contents/secret").st_mode & 07777, 0600u);
}

// Root's file moved by the requester into its own install at the moment a
// recursive owner or mode change as root walks there (after the change was
// judged, when the file was not there) is left as it is; the change fails.
TEST_F(QNPrivilegedToolDeployTest, RootsFileMovedInWhileAChangeWalksIsLeftAlone) {
  blessForClientProgram();
  stagedItem(staging_, "I.app", "the requester's", user_);
  const fs::path app = installForUser(staging_ / "I.app", "I.app");
  const Value taken = runAsUser(withPrologue({chownStep(app, user_.uid, user_.gid, true)}), "take");
  ASSERT_EQ(taken[Value("success")], Value(true)) << taken.description();
  const fs::path outside = staging_ / "secret";
  const fs::path inside = app / "Contents/secret";
  writeFile(outside, "root's secret", 0600);
  for (const auto& c : recursiveChangesGiving(app, user_.uid, user_.gid)) {
    SCOPED_TRACE(c.name);
    // Both looks at the item open Contents first; the third open is the walk's.
    platform::testing::FileAccessGate gate(app / "Contents",
                                           platform::testing::FileAccessGate::Access::Open, 3);
    if (!gate.unavailable().empty()) GTEST_SKIP() << "no permission events: " << gate.unavailable();
    fs::remove(applications_ / "kept");
    KeptTool kept = startKeptTool();
    ASSERT_GT(kept.tool, 0);
    const pid_t client = startClientAsUser(withPrologue({c.step}), c.name);
    const bool reached = gate.reached();
    if (reached) {
      EXPECT_EQ(runAs(user_, {"/bin/mv", outside.string(), inside.string()}), 0);
    }
    gate.release();
    waitForExit(client);
    endKeptTool(kept);
    ASSERT_TRUE(reached) << "the change never walked the install";
    const Value reply = resultOfUser(c.name);
    EXPECT_EQ(reply[Value("success")], Value(false)) << reply.description();
    EXPECT_EQ(statusOf(inside).st_uid, 0u);
    EXPECT_EQ(statusOf(inside).st_mode & 07777, 0600u);
    ASSERT_EQ(runAs(user_, {"/bin/mv", inside.string(), outside.string()}), 0);
  }
}

// An item a tool as root made at a free name at the top of a root is the
// requester's install: the requester changes it after, the third user does
// not.
TEST_F(QNPrivilegedToolDeployTest, AnItemAToolMadeAtTheTopIsTheRequesters) {
  QNPrivilegedHelperManager::setAllowedTools(std::vector<fs::path>{"/usr/bin/mkdir"});
  blessForClientProgram();
  const fs::path made = applications_ / "Made";
  const Value ran = runAsUser(withPrologue({toolStep("/usr/bin/mkdir", {made.c_str()})}), "make");
  ASSERT_EQ(ran[Value("success")], Value(true)) << ran.description();
  ASSERT_EQ(statusOf(made).st_uid, 0u);
  const Value theirs = runAsThird(withPrologue({chmodStep(made, 0700)}), "theirs");
  EXPECT_TRUE(refused(theirs)) << theirs.description();
  const Value mine = runAsUser(withPrologue({chmodStep(made, 0700)}), "mine");
  EXPECT_EQ(mine[Value("success")], Value(true)) << mine.description();
  EXPECT_EQ(statusOf(made).st_mode & 07777, 0700u);
}

// In a folder of root's the requester may not search, every step answers
// in the same words whether a name exists there or not.
TEST_F(QNPrivilegedToolDeployTest, NamesInAFolderTheRequesterCannotSearchGetOneAnswer) {
  blessForClientProgram();
  const fs::path hidden = applications_ / "Private";
  fs::create_directories(hidden / "There");
  writeFile(hidden / "There/inner", "root's");
  ::chmod(hidden.c_str(), 0700);
  writeFile(staging_ / "f", "the requester's");
  giveToUser(staging_ / "f");
  const auto stepsFor = [&](const std::string& name) -> std::vector<Array> {
    const fs::path at = hidden / name;
    return {withPrologue({chmodStep(at / "inner", 0644)}),
            withPrologue({copyStep(staging_ / "f", at / "new")}),
            withPrologue({touchStep(at / "new")}),
            withPrologue({step(2, {{Value("URL"), url(at / "inner")}})}),
            withPrologue({chownStep(at, user_.uid, user_.gid)})};
  };
  const auto answer = [&](const Value& reply, const std::string& name) {
    std::string text = reply.description();
    for (std::size_t at; (at = text.find(name)) != std::string::npos;)
      text.replace(at, name.size(), "NAME");
    return text;
  };
  const std::vector<Array> there = stepsFor("There");
  const std::vector<Array> missing = stepsFor("Gone");
  for (std::size_t i = 0; i < there.size(); ++i) {
    SCOPED_TRACE(i);
    const Value a = runAsUser(there[i], "there");
    const Value b = runAsUser(missing[i], "missing");
    EXPECT_TRUE(refused(a)) << a.description();
    EXPECT_EQ(answer(a, "There"), answer(b, "Gone"));
  }
  EXPECT_EQ(textOf(hidden / "There/inner"), "root's");
}

// A folder others may write (not sticky) on the way to the install records
// and the deploy folder beside them makes both worthless: nothing is
// installed as root. Sticky, it is no such folder.
TEST_F(QNPrivilegedToolDeployTest, AFolderOthersMayWriteAboveTheRecordsRefusesInstalls) {
  blessForClientProgram();
  const fs::path above = deployFolder().parent_path();
  fs::create_directories(above);
  writeFile(staging_ / "f", "the requester's");
  giveToUser(staging_ / "f");
  const struct {
    mode_t mode;
    bool installed;
  } cases[] = {{0777, false}, {01777, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(::chmod(above.c_str(), c.mode), 0);
    const fs::path target = applications_ / ("f-" + std::to_string(c.mode));
    const Value reply = runAsUser(withPrologue({copyStep(staging_ / "f", target)}), "copy");
    EXPECT_EQ(fs::exists(target), c.installed) << reply.description();
    if (!c.installed) {
      EXPECT_TRUE(refused(reply)) << reply.description();
    }
  }
  ::chmod(above.c_str(), 0755);
}

}  // namespace
}  // namespace privilegedtest::asuser
