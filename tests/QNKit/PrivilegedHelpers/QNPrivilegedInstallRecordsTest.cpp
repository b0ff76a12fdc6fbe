// What the privileged tool records of what it installed for whom: shares no
// group of users can fill for another, records of items gone dropped, and a
// folder others may change trusted for nothing. The records themselves with
// small shares, then the real tool as root with many users at full shares.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PrivilegedToolFixture.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedInstallRecords.h"
#include "platform/core/UniqueFd.h"
#include "platform/testing/AccessLists.h"
#include "platform/testing/TestEnvironment.h"

namespace privilegedtest::records {
namespace {

using platform::Array;
using platform::Value;
using Records = QNPrivilegedInstallRecords;
using platform::testing::AccessListSubject;
using platform::testing::setAccessListEntry;

constexpr uid_t kUserA = 5001, kUserB = 5002, kUserC = 5003;

// Records with small shares, of files made in a folder of the test's.
class QNPrivilegedInstallRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = platform::testing::currentStateRoot() / "records-test";
    fs::create_directories(base_ / "items");
    items_.reset(::open((base_ / "items").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(items_.isValid());
  }

  Records records(std::size_t perUser, std::size_t total) const {
    return Records(base_ / "records", Records::Limits{perUser, total});
  }

  // A new item `name`, as the tool knows it.
  Records::Identity make(const std::string& name) {
    std::ofstream(base_ / "items" / name) << name;
    auto identity = Records::identityOf(items_.get(), name.c_str());
    EXPECT_TRUE(identity) << name;
    return identity.value_or(Records::Identity{});
  }
  void remove(const std::string& name) { fs::remove(base_ / "items" / name); }

  fs::path base_;
  platform::UniqueFd items_;
};

// A user at its share makes room from its own records, the oldest first,
// never from another user's.
TEST_F(QNPrivilegedInstallRecordsTest, AUserAtItsShareMakesRoomFromItsOwnOldest) {
  const Records kept = records(3, 100);
  const Records::Identity a = make("a");
  ASSERT_TRUE(kept.record(a, kUserA));
  std::vector<Records::Identity> b;
  for (int i = 0; i < 4; ++i) {
    b.push_back(make("b" + std::to_string(i)));
    std::string why;
    ASSERT_TRUE(kept.record(b.back(), kUserB, &why)) << why;
  }
  EXPECT_EQ(kept.installedFor(a), kUserA);
  EXPECT_EQ(kept.installedFor(b[0]), std::nullopt);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(kept.installedFor(b[i]), kUserB) << i;
}

// Records full of other users' records refuse a user with none, and say
// so; a user with records of its own makes room from its oldest; a record
// whose item is gone makes room for anyone.
TEST_F(QNPrivilegedInstallRecordsTest, RecordsFullOfOtherUsersRecordsRefuseWithTheReason) {
  const Records kept = records(2, 4);
  const Records::Identity a0 = make("a0"), a1 = make("a1"), b0 = make("b0"), b1 = make("b1");
  for (const auto& [item, uid] :
       {std::pair{a0, kUserA}, {a1, kUserA}, {b0, kUserB}, {b1, kUserB}}) {
    ASSERT_TRUE(kept.record(item, uid));
  }
  const Records::Identity c = make("c");
  std::string why;
  EXPECT_FALSE(kept.record(c, kUserC, &why));
  EXPECT_NE(why.find("full of other users' records"), std::string::npos) << why;
  EXPECT_EQ(kept.installedFor(c), std::nullopt);

  const Records::Identity a2 = make("a2");
  EXPECT_TRUE(kept.record(a2, kUserA, &why)) << why;
  EXPECT_EQ(kept.installedFor(a0), std::nullopt);
  EXPECT_EQ(kept.installedFor(b0), kUserB);

  remove("b1");
  EXPECT_TRUE(kept.record(c, kUserC, &why)) << why;
  EXPECT_EQ(kept.installedFor(c), kUserC);
  for (const auto& [item, uid] : {std::pair{a1, kUserA}, {a2, kUserA}, {b0, kUserB}}) {
    EXPECT_EQ(kept.installedFor(item), uid);
  }
}

// An item recorded anew is its new user's alone: what was recorded of it
// for another user goes, so that user vouches for it no more.
TEST_F(QNPrivilegedInstallRecordsTest, AnItemRecordedAnewKeepsNoOtherUsersRecord) {
  const Records kept = records(4, 100);
  const Records::Identity item = make("item");
  ASSERT_TRUE(kept.record(item, kUserB));
  ASSERT_TRUE(kept.record(item, kUserA));
  EXPECT_EQ(kept.installedFor(item), kUserA);
  const fs::path ofB = base_ / "records" / std::to_string(kUserB);
  const auto recordsOfB =
      fs::exists(ofB) ? std::distance(fs::directory_iterator(ofB), fs::directory_iterator()) : 0;
  EXPECT_EQ(recordsOfB, 0);
}

// The record of an item removed is dropped when room is needed, before the
// user's oldest (which stays), and by a sweep; an item made later in its
// place, even on its inode, is not the recorded one.
TEST_F(QNPrivilegedInstallRecordsTest, ARecordOfAnItemGoneIsDropped) {
  const Records kept = records(2, 100);
  const Records::Identity oldest = make("oldest"), removed = make("removed");
  ASSERT_TRUE(kept.record(oldest, kUserA));
  ASSERT_TRUE(kept.record(removed, kUserA));
  remove("removed");
  const Records::Identity next = make("next");
  std::string why;
  ASSERT_TRUE(kept.record(next, kUserA, &why)) << why;
  EXPECT_EQ(kept.installedFor(oldest), kUserA);
  EXPECT_EQ(kept.installedFor(next), kUserA);

  // Left for the sweep: one of B's items removed.
  const Records::Identity b0 = make("b0"), b1 = make("b1");
  ASSERT_TRUE(kept.record(b0, kUserB));
  ASSERT_TRUE(kept.record(b1, kUserB));
  remove("b0");
  EXPECT_EQ(kept.dropGone(), 1u);
  EXPECT_EQ(kept.installedFor(b1), kUserB);
  EXPECT_EQ(kept.dropGone(), 0u);

  // A later item at the same path on the same inode, with a birth of its own.
  Records::Identity later = b1;
  later.birth += 1;
  remove("b1");
  EXPECT_EQ(kept.installedFor(later), std::nullopt);
  EXPECT_EQ(kept.installedFor(b1), std::nullopt);
}

// ---- Through the real tool, as root, for many users.

class QNPrivilegedToolRecordsTest : public PrivilegedToolFixture {
 protected:
  void SetUp() override {
    PrivilegedToolFixture::SetUp();
    if (!openToOtherUsers()) GTEST_SKIP() << "other users need root";
    // Kept connections stay open while a test runs.
    QNPrivilegedHelperManager::setIdleTimeLimitForTesting(std::chrono::hours(1));
    blessForClientProgram();
  }
  void TearDown() override {
    stopTool();
    PrivilegedToolFixture::TearDown();
  }

  // The tool as root, kept running by a client of root's until stopTool;
  // back once it served that client.
  void startTool() {
    fs::remove(root_ / "keeper.result");
    platform::UniqueFd listening = listenForTool();
    int hold[2];
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    keeper_ = startClient(touchingSteps("keeper"), "keeper", {"--keep", "--hold"}, hold[0]);
    ::close(hold[0]);
    keeperHold_ = hold[1];
    tool_ = startToolOnceAClientWaits(std::move(listening));
    ASSERT_GT(tool_, 0);
    ASSERT_TRUE(appears(root_ / "keeper.result"));
  }
  void stopTool() {
    if (keeperHold_ >= 0) ::close(std::exchange(keeperHold_, -1));
    if (keeper_ > 0) waitForExit(std::exchange(keeper_, -1));
    if (tool_ > 0) {
      EXPECT_EQ(waitForExit(std::exchange(tool_, -1)), 0);
    }
  }

  // Steps files (others may read them) touching applications_/<name> for
  // each name, as many steps to a request as one may hold.
  std::vector<fs::path> stepsFiles(const std::string& tag, const std::vector<std::string>& names,
                                   std::int64_t operation = 7) {
    const std::size_t perRequest = kQNPrivilegedScriptMaxSteps - prologue().size();
    std::vector<fs::path> files;
    for (std::size_t first = 0; first < names.size(); first += perRequest) {
      Array steps = prologue();
      for (std::size_t i = first; i < std::min(names.size(), first + perRequest); ++i) {
        steps.push_back(step(operation, {{Value("URL"), url(applications_ / names[i])}}));
      }
      files.push_back(writeSteps(steps, tag + "-" + std::to_string(files.size()) + ".plist"));
      fs::permissions(files.back(), fs::perms(0644));
    }
    return files;
  }
  static std::vector<std::string> namesOf(const std::string& tag, std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back(tag + "-" + std::to_string(i));
    return names;
  }

  // Starts `uid`'s client sending the steps of `files` in turn over one
  // connection; its result is userResult(tag).
  pid_t startSending(uid_t uid, const std::string& tag, const std::vector<fs::path>& files) {
    std::vector<std::string> options{"--keep"};
    for (std::size_t i = 1; i < files.size(); ++i) {
      options.insert(options.end(), {"--more", files[i].string()});
    }
    return startClientAs(uid, files.front(), tag, options);
  }
  Value send(uid_t uid, const std::string& tag, const std::vector<fs::path>& files) {
    EXPECT_EQ(waitForExit(startSending(uid, tag, files)), 0) << tag;
    return userResult(tag);
  }
  Value install(uid_t uid, const std::vector<std::string>& names, const std::string& tag) {
    return send(uid, tag, stepsFiles(tag, names));
  }
  Value removeInstalled(uid_t uid, const std::string& name) {
    return send(uid, "remove-" + name, stepsFiles("remove-" + name, {name}, 2));
  }

  static bool succeeded(const Value& reply) { return reply[Value("success")] == Value(true); }

  fs::path recordsFolder() const {
    auto job = platform::ServiceJobRegistry::jobWithLabel(kQNPrivilegedHelperLabel, nullptr);
    return job ? fs::path(
                     job->properties.at(Value(kQNPrivilegedHelperInstallRecordsKey)).asString())
               : fs::path();
  }

  pid_t tool_ = -1, keeper_ = -1;
  int keeperHold_ = -1;
};

constexpr std::size_t kShare = QNPrivilegedInstallRecords::kMaxRecordsPerUser;

// 65 users each install their full share; another user still installs, and
// removes what it installed.
TEST_F(QNPrivilegedToolRecordsTest, SixtyFiveUsersAtTheirShareLeaveRoomForAnother) {
  constexpr std::size_t kUsers = 65;
  constexpr std::size_t kAtOnce = 8;
  startTool();
  for (std::size_t first = 0; first < kUsers; first += kAtOnce) {
    std::vector<std::pair<std::string, pid_t>> running;
    for (std::size_t u = first; u < std::min(kUsers, first + kAtOnce); ++u) {
      const std::string tag = "u" + std::to_string(u);
      running.emplace_back(tag, startSending(kOtherUser + static_cast<uid_t>(u), tag,
                                             stepsFiles(tag, namesOf(tag, kShare))));
    }
    for (const auto& [tag, pid] : running) {
      EXPECT_EQ(waitForExit(pid), 0) << tag;
      ASSERT_TRUE(succeeded(userResult(tag))) << tag << ": " << userResult(tag).description();
    }
  }
  const uid_t another = kOtherUser + kUsers;
  const Value installed = install(another, {"another"}, "another");
  ASSERT_TRUE(succeeded(installed)) << installed.description();
  const Value removed = removeInstalled(another, "another");
  EXPECT_TRUE(succeeded(removed)) << removed.description();
  EXPECT_FALSE(fs::exists(applications_ / "another"));
  // The first user's first install is still theirs.
  const Value first = removeInstalled(kOtherUser, "u0-0");
  EXPECT_TRUE(succeeded(first)) << first.description();
}

// A user past its share loses its own oldest record, never another user's.
TEST_F(QNPrivilegedToolRecordsTest, AUserPastItsShareLosesItsOwnOldestRecordOnly) {
  startTool();
  const uid_t a = kOtherUser, b = kOtherUser + 1;
  ASSERT_TRUE(succeeded(install(a, {"a"}, "a")));
  ASSERT_TRUE(succeeded(install(b, namesOf("b", kShare + 1), "b")));
  const Value mine = removeInstalled(a, "a");
  EXPECT_TRUE(succeeded(mine)) << mine.description();
  const Value oldest = removeInstalled(b, "b-0");
  EXPECT_FALSE(succeeded(oldest)) << oldest.description();
  EXPECT_TRUE(fs::exists(applications_ / "b-0"));
  const Value newest = removeInstalled(b, "b-" + std::to_string(kShare));
  EXPECT_TRUE(succeeded(newest)) << newest.description();
}

// At its share, a user who removed one of its installs installs another:
// the removed item's record makes the room, and its oldest stays its own.
TEST_F(QNPrivilegedToolRecordsTest, ARemovedItemsRecordMakesRoom) {
  startTool();
  const uid_t a = kOtherUser;
  ASSERT_TRUE(succeeded(install(a, namesOf("a", kShare), "a")));
  ASSERT_TRUE(succeeded(removeInstalled(a, "a-" + std::to_string(kShare - 1))));
  ASSERT_TRUE(succeeded(install(a, {"next"}, "next")));
  const Value oldest = removeInstalled(a, "a-0");
  EXPECT_TRUE(succeeded(oldest)) << oldest.description();
  EXPECT_FALSE(fs::exists(applications_ / "a-0"));
}

// The records of items removed since the tool last ran are gone once it
// starts again; the others stay.
TEST_F(QNPrivilegedToolRecordsTest, TheToolDropsRecordsOfItemsGoneWhenItStarts) {
  const uid_t a = kOtherUser;
  auto recordsOfA = [&] {
    const fs::path folder = recordsFolder() / std::to_string(a);
    return fs::exists(folder)
               ? std::distance(fs::directory_iterator(folder), fs::directory_iterator())
               : 0;
  };
  startTool();
  ASSERT_TRUE(succeeded(install(a, {"kept", "removed"}, "install")));
  ASSERT_TRUE(succeeded(removeInstalled(a, "removed")));
  stopTool();
  EXPECT_EQ(recordsOfA(), 2);
  startTool();
  EXPECT_EQ(recordsOfA(), 1);
  EXPECT_TRUE(succeeded(removeInstalled(a, "kept")));
}

// The records folder opened to others, by mode bits or an ACL: a record
// there vouches for nothing (the user's earlier install is not theirs to
// remove), and a new install, which cannot be recorded, is refused with its
// reason and leaves nothing behind.
TEST_F(QNPrivilegedToolRecordsTest, ARecordsFolderOthersMayWriteVouchesForNothing) {
  const uid_t a = kOtherUser;
  const struct {
    const char* name;
    std::function<bool(const fs::path&)> open;
  } cases[] = {
      {"others", [](const fs::path& f) { return ::chmod(f.c_str(), 0777) == 0; }},
      {"a group",
       [a](const fs::path& f) {
         return ::chown(f.c_str(), 0, a) == 0 && ::chmod(f.c_str(), 0770) == 0;
       }},
      {"a user's ACL",
       [a](const fs::path& f) { return setAccessListEntry(f, AccessListSubject::User, a, true); }},
      {"a group's ACL",
       [a](const fs::path& f) { return setAccessListEntry(f, AccessListSubject::Group, a, true); }},
  };
  startTool();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string item = std::string("item ") + c.name;
    ASSERT_TRUE(succeeded(install(a, {item}, "install")));
    const fs::path folder = recordsFolder();
    ASSERT_TRUE(c.open(folder)) << std::strerror(errno);
    const Value removed = removeInstalled(a, item);
    EXPECT_FALSE(succeeded(removed)) << removed.description();
    EXPECT_TRUE(fs::exists(applications_ / item));
    const std::string late = std::string("late ") + c.name;
    const Value refused = install(a, {late}, "late");
    EXPECT_FALSE(succeeded(refused));
    EXPECT_NE(refused[Value("error")].asString().find("could not be recorded"), std::string::npos)
        << refused.description();
    EXPECT_FALSE(fs::exists(applications_ / late));
    // Closed again (the ACL with the rest of the folder).
    fs::remove_all(folder);
  }
}

}  // namespace
}  // namespace privilegedtest::records
