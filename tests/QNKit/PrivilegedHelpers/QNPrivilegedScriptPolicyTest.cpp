// What the tool agrees to run as root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptPolicy.h"
#include "platform/core/URL.h"
#include "platform/core/UniqueFd.h"
#include "platform/storage/Trash.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;

// Steps carry a URL as its text, not as a URL object.
Value url(const fs::path& p) {
  return Value(platform::URL::fileURLWithPath(p.string()).absoluteString());
}

// The operation is set after the entries are copied, so it replaces an "operation" among them.
Value step(std::int64_t operation, std::initializer_list<std::pair<const Value, Value>> entries) {
  platform::Dictionary d(entries);
  d[Value("operation")] = Value(operation);
  return Value(std::move(d));
}

// A run of the allowed tool with one argument.
Value dittoWith(const char* argument) {
  // The program is the one policy() allows, so a refusal of this step can only be about
  // `argument`.
  return step(8, {{Value("arg1"), Value("/usr/bin/true")},
                  {Value("arg2"), Value(platform::Array{Value(argument)})}});
}

// The user who asks; neither root nor nobody.
const QNPrivilegedRequester kUser{1000, 1000, {}};

// Lays out two roots, Applications and staging, beside a folder that is in neither, and builds
// policies over them. The tests judge steps with check(), which gives an error or nothing, and
// carry them out with run().
class QNPrivilegedScriptPolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = platform::testing::currentStateRoot() / "policy";
    fs::create_directories(base_ / "Applications/Old.app");
    fs::create_directories(base_ / "staging/New.app");
    fs::create_directories(base_ / "elsewhere");
    // The link itself lies inside a root, but what it leads to does not; the tests use it both as
    // the item and as a folder on the way to one.
    fs::create_symlink(base_ / "elsewhere", base_ / "staging/escape");
    // What these steps change the tool installed for the user earlier: an
    // item root owns that it did not is no user's to change.
    const QNPrivilegedInstallRecords records(base_ / "records");
    for (const fs::path& item :
         {base_ / "Applications/Old.app", base_ / "staging/New.app", base_ / "staging/escape"}) {
      // An item is identified by its open parent folder and its name there, so the folder has to
      // exist before this point.
      const platform::UniqueFd folder(
          ::open(item.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      const auto identity =
          QNPrivilegedInstallRecords::identityOf(folder.get(), item.filename().c_str());
      // The test for an identity comes first because the record dereferences it. A failure here is
      // fatal, and the test body is then not run.
      ASSERT_TRUE(identity && records.record(*identity, kUser.uid)) << item;
    }
  }
  // Each call builds a new policy, so what one check learned cannot reach the next except through
  // the disk. The second root ends in a slash and the first does not: both spellings have to work.
  // The records folder must be the one SetUp wrote to, or the items there would count as not
  // installed for the user.
  QNPrivilegedScriptPolicy policy() const {
    return QNPrivilegedScriptPolicy({base_ / "Applications", base_ / "staging/"}, {"/usr/bin/true"},
                                    QNPrivilegedScriptPolicy::kDefaultCopyByteLimit,
                                    base_ / "records");
  }
  fs::path base_;
};

TEST_F(QNPrivilegedScriptPolicyTest, InstallStepsInsideTheRootsRun) {
  const fs::path app = base_ / "Applications/Old.app";
  const fs::path staged = base_ / "staging/New.app";
  // Items appear again after steps that would have moved them away, which is fine as the list is
  // judged here and not run. Owners may be root, the requester or 0xFFFFFFFF, which chown takes as
  // "leave as it is"; modes may let the group write (0775).
  const platform::Array steps{
      step(21, {{Value("arg1"), Value(1)}}),
      step(20, {{Value("arg1"), Value(0)}}),
      step(22, {{Value("arg1"), Value(platform::Dictionary{})}}),
      step(0, {{Value("arg1"), Value(4242)}}),
      step(16, {{Value("arg1"), Value(3)}, {Value("arg2"), Value("Installing")}}),
      step(5, {{Value("fromURL"), url(staged)}, {Value("toURL"), url(app)}}),
      step(4,
           {{Value("fromURL"), url(staged)}, {Value("toURL"), url(base_ / "Applications/B.app")}}),
      step(6, {{Value("fromURL"), url(staged)}, {Value("toURL"), url(app)}}),
      step(11, {{Value("toURL"), url(app)}, {Value("arg1"), Value(true)}}),
      step(12, {{Value("URL"), url(app)}, {Value("arg1"), Value(0)}, {Value("arg2"), Value(0)}}),
      step(12, {{Value("URL"), url(app)},
                {Value("arg1"), Value(kUser.uid)},
                {Value("arg2"), Value(0xFFFFFFFFu)}}),
      step(13, {{Value("URL"), url(app)}, {Value("arg1"), Value(0755)}}),
      step(13, {{Value("URL"), url(app)}, {Value("arg1"), Value(0775)}}),
      step(7, {{Value("URL"), url(app)}}),
      step(2, {{Value("URL"), url(staged)}}),
      step(8, {{Value("arg1"), Value("/usr/bin/true")},
               {Value("arg2"), Value(platform::Array{
                                   Value("-x"), Value((staged / "a.zip").string()), Value("--rsrc"),
                                   Value("--to=" + app.string()), Value(app.string())})}}),
  };
  // Lies beyond the sixteen steps, so an index printed on failure is either that of the refused
  // step or plainly untouched.
  std::size_t index = 99;
  EXPECT_FALSE(policy().check(steps, kUser, &index)) << index;
}

TEST_F(QNPrivilegedScriptPolicyTest, EverythingElseIsRefusedWithItsIndex) {
  const fs::path app = base_ / "Applications/Old.app";
  // Each step is meant to be wrong in one way, mostly with `app` as an item that would pass.
  // "ApplicationsX/y" begins with a root's text yet is another folder. Mode 0757 differs from the
  // accepted 0775 in who may write. 0x10000 | 04755 loses its top bit when cut to 16 bits and
  // becomes 04755, so the mode has to be judged before it is narrowed.
  struct Case {
    const char* name;
    Value step;
  } cases[] = {
      {"outside the roots", step(2, {{Value("URL"), url("/etc/passwd")}})},
      {"a root itself", step(2, {{Value("URL"), url(base_ / "Applications")}})},
      {"up and out", step(2, {{Value("URL"), url(base_ / "Applications/../elsewhere/x")}})},
      {"a root's name as a prefix", step(2, {{Value("URL"), url(base_ / "ApplicationsX/y")}})},
      {"through a link out of the roots",
       step(13,
            {{Value("URL"), url(base_ / "staging/escape/file")}, {Value("arg1"), Value(0755)}})},
      {"copy to outside",
       step(5, {{Value("fromURL"), url(app)}, {Value("toURL"), url("/usr/bin/x")}})},
      {"copy from outside",
       step(5, {{Value("fromURL"), url("/etc/shadow")}, {Value("toURL"), url(app / "x")}})},
      {"no file", step(7, {})},
      {"not a file URL", step(2, {{Value("URL"), Value("https://example.invalid/x")}})},
      {"launch", step(1, {{Value("URL"), url(app)}})},
      {"preferences", step(9, {{Value("arg1"), Value("com.x")}})},
      {"accessibility trust", step(14, {{Value("URL"), url(app)}})},
      {"script", step(15, {{Value("arg1"), Value("do shell script")}})},
      {"unknown operation", step(23, {})},
      {"no operation", Value::dictionary({{Value("URL"), url(app)}})},
      {"not a dictionary", Value("rm -rf /")},
      {"another tool", step(8, {{Value("arg1"), Value("/bin/sh")}})},
      {"a tool by relative path", step(8, {{Value("arg1"), Value("ditto")}})},
      {"a tool argument outside",
       step(8, {{Value("arg1"), Value("/usr/bin/true")},
                {Value("arg2"), Value(platform::Array{Value("/etc"), Value(app.string())})}})},
      {"tool arguments no list",
       step(8, {{Value("arg1"), Value("/usr/bin/true")}, {Value("arg2"), Value("/etc")}})},
      {"a relative tool argument", dittoWith("etc/cron.d/x")},
      {"a bare word as a tool argument", dittoWith("etc")},
      {"a path outside as an option's value", dittoWith("--output=/etc/x")},
      {"a path glued to an option", dittoWith("-o/etc/x")},
      {"set-user-id", step(13, {{Value("URL"), url(app)}, {Value("arg1"), Value(04755)}})},
      {"set-group-id", step(13, {{Value("URL"), url(app)}, {Value("arg1"), Value(02755)}})},
      {"sticky", step(13, {{Value("URL"), url(app)}, {Value("arg1"), Value(01755)}})},
      {"set-id above 16 bits cut to it",
       step(13, {{Value("URL"), url(app)}, {Value("arg1"), Value(0x10000 | 04755)}})},
      {"others may write", step(13, {{Value("URL"), url(app)}, {Value("arg1"), Value(0757)}})},
      {"another user",
       step(12,
            {{Value("URL"), url(app)}, {Value("arg1"), Value(65534)}, {Value("arg2"), Value(0)}})},
      {"another group",
       step(12,
            {{Value("URL"), url(app)}, {Value("arg1"), Value(0)}, {Value("arg2"), Value(65534)}})},
      {"a rule", step(17, {{Value("arg1"), Value("TRUEPREDICATE")}})},
      {"else", step(18, {})},
      {"endif", step(19, {})},
      {"saving an owner", step(10, {{Value("fromURL"), url(app)}, {Value("arg1"), Value("o")}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two steps that pass come first, so the refused one has index 2, counted from 0; a policy
    // that reported 0 for any refusal would be caught.
    const platform::Array steps{step(21, {{Value("arg1"), Value(1)}}),
                                step(7, {{Value("URL"), url(app)}}), c.step};
    std::size_t index = 99;
    std::optional<platform::Error> refusal = policy().check(steps, kUser, &index);
    EXPECT_TRUE(refusal);
    // The expectation above does not end the test, so an empty refusal must be skipped before it
    // is dereferenced; the remaining cases still run.
    if (!refusal) continue;
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(refusal->domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(refusal->code(), EPERM);
  }
}

TEST_F(QNPrivilegedScriptPolicyTest, AnItemThatIsALinkIsJudgedWhereItSits) {
  // Removing the link removes the link, inside the roots.
  std::size_t index = 99;
  EXPECT_FALSE(
      policy().check({step(2, {{Value("URL"), url(base_ / "staging/escape")}})}, kUser, &index));
  // Here the link is a folder on the way, so the item would lie in elsewhere, outside the roots. A
  // link is followed when it leads to the item, not when it is the item.
  EXPECT_TRUE(policy().check({step(2, {{Value("URL"), url(base_ / "staging/escape/inner")}})},
                             kUser, &index));
}

// Names are taken as written: a root reached by another spelling (through a
// link to it, or with "." in the way) is no root.
TEST_F(QNPrivilegedScriptPolicyTest, PathsAreTakenAsWritten) {
  fs::create_symlink(base_ / "Applications", base_ / "alias");
  // The file exists and can be reached by both spellings below, so a refusal cannot be put down to
  // a missing item.
  std::ofstream(base_ / "Applications/Old.app/file") << "x";
  for (const fs::path& path :
       {base_ / "alias/Old.app/file", base_ / "Applications/./Old.app/file"}) {
    SCOPED_TRACE(path);
    std::size_t index = 99;
    // The URL is put together by hand instead of with url(), so that the "." reaches the policy as
    // it stands.
    EXPECT_TRUE(policy().check({step(2, {{Value("URL"), Value("file://" + path.string())}})}, kUser,
                               &index));
  }
  EXPECT_TRUE(fs::exists(base_ / "Applications/Old.app/file"));
}

// An owner saved in the storage the prologue carries is applied only when
// it is root or the requesting user.
TEST_F(QNPrivilegedScriptPolicyTest, SavedOwnersAreCheckedWhereTheyAreApplied) {
  const fs::path app = base_ / "Applications/Old.app";
  // Gives a step whose storage holds one owner under the key "saved": the given user, with group
  // 0.
  auto storage = [](std::int64_t uid) {
    return step(
        22, {{Value("arg1"),
              Value::dictionary({{Value("saved"),
                                  Value::dictionary({{"uid", Value(uid)}, {"gid", Value(0)}})}})}});
  };
  // Names the stored owner by its key in "arg2"; the ids themselves are not in this step, so the
  // policy has to look them up in the storage that came before.
  const Value apply = step(
      11,
      {{Value("toURL"), url(app)}, {Value("arg1"), Value(true)}, {Value("arg2"), Value("saved")}});
  std::size_t index = 99;
  EXPECT_FALSE(policy().check({storage(kUser.uid), apply}, kUser, &index));
  EXPECT_TRUE(policy().check({storage(65534), apply}, kUser, &index));
  // The refusal falls on the step that applies the owner, index 1, and not on the storage at index
  // 0: holding a foreign owner is no offence until it is used.
  EXPECT_EQ(index, 1u);
  // The storage in force is the latest one.
  EXPECT_FALSE(policy().check({storage(65534), storage(0), apply}, kUser, &index));
}

// A move or copy into a folder of another user changes what is theirs:
// refused, adapting its owner or not, unless that user asks.
TEST_F(QNPrivilegedScriptPolicyTest, NothingGoesIntoAFolderOfAnotherUser) {
  const fs::path foreign = base_ / "Applications/Foreign";
  fs::create_directories(foreign);
  // Giving a folder away needs root, so this test ends here for an ordinary user.
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  const fs::path staged = base_ / "staging/New.app";
  auto move = [&](bool adapt) {
    return step(4, {{Value("fromURL"), url(staged)},
                    {Value("toURL"), url(foreign / "New.app")},
                    {Value("arg1"), Value(adapt)}});
  };
  std::size_t index = 99;
  EXPECT_TRUE(policy().check({move(false)}, kUser, &index));
  EXPECT_TRUE(policy().check({move(true)}, kUser, &index));
  // The same step passes once the requester is 65534, the owner of the folder: what counts is
  // whose folder it is, not that it is neither root's nor kUser's.
  EXPECT_FALSE(policy().check({move(true)}, QNPrivilegedRequester{65534, 65534, {}}, &index));
}

// A run names a failing item as the step wrote it, not as it was reached.
TEST_F(QNPrivilegedScriptPolicyTest, AFailureNamesTheItemAsWritten) {
  // Lies inside a root, so the policy agrees to the step, and it fails only when the removal finds
  // nothing there.
  const fs::path missing = base_ / "staging/New.app/missing";
  auto script = QNCatalogScript::oneLineScript();
  script->setIsPriviledged(true);
  const QNPrivilegedScriptOutcome outcome =
      policy().run({step(2, {{Value("URL"), url(missing)}})}, kUser, *script);
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.errorScriptStepIndex, 0);
  EXPECT_FALSE(outcome.refused);  // a step that failed, not one refused
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->userInfo()[Value(platform::kFilePathErrorKey)], Value(missing.string()));

  // Directly under base_, beside the two roots and in neither, so this step is refused where the
  // one above merely failed.
  const fs::path outside = base_ / "outside";
  std::ofstream(outside) << "kept";
  const QNPrivilegedScriptOutcome refused =
      policy().run({step(2, {{Value("URL"), url(outside)}})}, kUser, *script);
  EXPECT_TRUE(refused.refused);
  EXPECT_FALSE(refused.success);
  // The outcome alone would not show that nothing was done; the file still being there does.
  EXPECT_TRUE(fs::exists(outside));
}

// A trashed item reached through its held folder goes to the trash of the
// volume it lies on, under its own path.
TEST_F(QNPrivilegedScriptPolicyTest, ATrashedItemIsRecordedWhereItLay) {
  const fs::path item = base_ / "staging/New.app";
  auto script = QNCatalogScript::oneLineScript();
  script->setIsPriviledged(true);
  const QNPrivilegedScriptOutcome outcome =
      policy().run({step(3, {{Value("URL"), url(item)}})}, kUser, *script);
  // Stops here on failure, as the checks below would then only repeat it; the error is printed if
  // there is one.
  ASSERT_TRUE(outcome.success) << (outcome.error ? outcome.error->description() : "");
  EXPECT_FALSE(fs::exists(item));
  // A trash of this name belongs at the top of a volume. One inside staging would mean that the
  // held folder had been taken for such a top.
  EXPECT_FALSE(fs::exists(base_ / "staging" / (".Trash-" + std::to_string(::geteuid()))));
  // If the file is missing the stream reads as empty, and the search below fails instead of
  // passing unnoticed.
  std::ifstream info(platform::Trash::homeTrashDirectory() / "info/New.app.trashinfo");
  std::stringstream text;
  text << info.rdbuf();
  // The newline pins the end of the path, so a longer one such as "New.app2" does not match. The
  // text is compared unescaped, which holds as long as the state root's path has no characters
  // that a trash record would escape.
  EXPECT_NE(text.str().find("Path=" + item.string() + "\n"), std::string::npos) << text.str();
}

}  // namespace
