// What the privileged helper tool answers a request that carries no step
// list: nothing to run, so no success, no failing step and no error.
#include <string>

#include "PrivilegedToolFixture.h"

namespace privilegedtest {
namespace {

using platform::Value;

class QNCatalogHelperXPCRequestTest : public PrivilegedToolFixture {};

TEST_F(QNCatalogHelperXPCRequestTest, ARequestWithoutDataRunsNothingAndHasNoError) {
  blessForClientProgram();
  // Steps the client would send, were the data not taken away.
  const platform::Array steps{step(21, {{Value("arg1"), Value(1)}}),
                              step(20, {{Value("arg1"), Value(0)}}),
                              step(22, {{Value("arg1"), Value(platform::Dictionary{})}}),
                              step(7, {{Value("URL"), url(applications_ / "touched")}})};
  for (const char* data : {"none", "empty"}) {
    SCOPED_TRACE(data);
    const Value reply = runClient(steps, {"--data", data});
    EXPECT_EQ(reply[Value("success")], Value(false)) << reply.description();
    EXPECT_EQ(reply[Value("errorScriptStepIndex")], Value(-1));
    EXPECT_FALSE(reply.contains(Value("error"))) << reply.description();
    EXPECT_FALSE(fs::exists(applications_ / "touched"));
  }
  // The same steps with their data run.
  EXPECT_EQ(runClient(steps)[Value("success")], Value(true));
  EXPECT_TRUE(fs::exists(applications_ / "touched"));
}

}  // namespace
}  // namespace privilegedtest
