// What the tool agrees to run as root.
#include <gtest/gtest.h>

#include <filesystem>

#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptPolicy.h"
#include "platform/core/URL.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;

Value url(const fs::path& p) {
  return Value(platform::URL::fileURLWithPath(p.string()).absoluteString());
}

Value step(std::int64_t operation, std::initializer_list<std::pair<const Value, Value>> entries) {
  platform::Dictionary d(entries);
  d[Value("operation")] = Value(operation);
  return Value(std::move(d));
}

class QNPrivilegedScriptPolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = platform::testing::currentStateRoot() / "policy";
    fs::create_directories(base_ / "Applications/Old.app");
    fs::create_directories(base_ / "staging/New.app");
    fs::create_directories(base_ / "elsewhere");
    fs::create_symlink(base_ / "elsewhere", base_ / "staging/escape");
  }
  QNPrivilegedScriptPolicy policy() const {
    return QNPrivilegedScriptPolicy({base_ / "Applications", base_ / "staging/"},
                                    {"/usr/bin/ditto"});
  }
  fs::path base_;
};

TEST_F(QNPrivilegedScriptPolicyTest, InstallStepsInsideTheRootsRun) {
  const fs::path app = base_ / "Applications/Old.app";
  const fs::path staged = base_ / "staging/New.app";
  const platform::Array steps{
      step(21, {{Value("arg1"), Value(1)}}),
      step(20, {{Value("arg1"), Value(0)}}),
      step(22, {{Value("arg1"), Value(platform::Dictionary{})}}),
      step(0, {{Value("arg1"), Value(4242)}}),
      step(16, {{Value("arg1"), Value(3)}, {Value("arg2"), Value("Installing")}}),
      step(10, {{Value("fromURL"), url(app)}, {Value("arg1"), Value("owner")}}),
      step(5, {{Value("fromURL"), url(staged)}, {Value("toURL"), url(app)}}),
      step(4,
           {{Value("fromURL"), url(staged)}, {Value("toURL"), url(base_ / "Applications/B.app")}}),
      step(6, {{Value("fromURL"), url(staged)}, {Value("toURL"), url(app)}}),
      step(11, {{Value("toURL"), url(app)}, {Value("arg1"), Value(true)}}),
      step(12, {{Value("URL"), url(app)}, {Value("arg1"), Value(0)}, {Value("arg2"), Value(0)}}),
      step(13, {{Value("URL"), url(app)}, {Value("arg1"), Value(0755)}}),
      step(7, {{Value("URL"), url(app)}}),
      step(2, {{Value("URL"), url(staged)}}),
      step(8,
           {{Value("arg1"), Value("/usr/bin/ditto")},
            {Value("arg2"), Value(platform::Array{Value("-x"), Value((staged / "a.zip").string()),
                                                  Value(app.string())})}}),
      step(17, {{Value("arg1"), Value("TRUEPREDICATE")}}),
      step(19, {}),
  };
  std::size_t index = 99;
  EXPECT_FALSE(policy().check(steps, &index)) << index;
}

TEST_F(QNPrivilegedScriptPolicyTest, EverythingElseIsRefusedWithItsIndex) {
  const fs::path app = base_ / "Applications/Old.app";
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
            {{Value("URL"), url(base_ / "staging/escape/file")}, {Value("arg1"), Value(0777)}})},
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
       step(8, {{Value("arg1"), Value("/usr/bin/ditto")},
                {Value("arg2"), Value(platform::Array{Value("/etc"), Value(app.string())})}})},
      {"tool arguments no list",
       step(8, {{Value("arg1"), Value("/usr/bin/ditto")}, {Value("arg2"), Value("/etc")}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::Array steps{step(21, {{Value("arg1"), Value(1)}}),
                                step(7, {{Value("URL"), url(app)}}), c.step};
    std::size_t index = 99;
    std::optional<platform::Error> refusal = policy().check(steps, &index);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(refusal->domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(refusal->code(), EPERM);
  }
}

TEST_F(QNPrivilegedScriptPolicyTest, AnItemThatIsALinkIsJudgedWhereItSits) {
  // Removing the link removes the link, inside the roots.
  EXPECT_TRUE(policy().isInsideInstallRoots(base_ / "staging/escape"));
  EXPECT_FALSE(policy().isInsideInstallRoots(base_ / "staging/escape/inner"));
  EXPECT_FALSE(policy().isInsideInstallRoots("relative/path"));
}

}  // namespace
