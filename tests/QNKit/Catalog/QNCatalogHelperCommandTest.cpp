// Reading a script reply against the list that was sent.
#include "QNKit/Catalog/QNCatalogHelperCommand.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using platform::Value;

TEST(QNCatalogHelperCommandTest, TheIndexSelectsAStepOfTheListSentOnlyInsideIt) {
  const platform::Array steps = {Value("first"), Value("second"), Value("third")};
  struct Case {
    Value index;
    Value expected;
  };
  const Case cases[] = {
      {Value(0), Value("first")}, {Value(std::uint64_t{2}), Value("third")}, {Value(3), Value()},
      {Value(-1), Value()},       {Value(std::uint64_t{1} << 63), Value()},  {Value("1"), Value()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index.description());
    Value reply = Value::dictionary({{"success", false}, {"errorScriptStepIndex", c.index}});
    std::optional<platform::Error> error = platform::Error("stale", 1);
    Value failing = Value("stale");
    EXPECT_FALSE(QNCatalogHelperCommand::readScriptResult(reply, steps, &error, &failing));
    EXPECT_FALSE(error);
    EXPECT_EQ(failing, c.expected);
  }
}

TEST(QNCatalogHelperCommandTest, AResultReadsBackAndAnythingButADictionaryIsNo) {
  const platform::Array steps = {Value("a"), Value("b")};
  const Value result =
      QNCatalogHelperCommand::scriptResult(false, platform::Error("Domain", 4), std::size_t{1});
  std::optional<platform::Error> error;
  Value failing;
  EXPECT_FALSE(QNCatalogHelperCommand::readScriptResult(result, steps, &error, &failing));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 4);
  EXPECT_EQ(failing, Value("b"));
  EXPECT_TRUE(QNCatalogHelperCommand::readScriptResult(
      QNCatalogHelperCommand::scriptResult(true, std::nullopt, std::nullopt), steps, &error,
      &failing));
  EXPECT_FALSE(error);
  EXPECT_TRUE(failing.isNone());
  EXPECT_FALSE(QNCatalogHelperCommand::readScriptResult(Value(true), steps, &error, &failing));
  EXPECT_EQ(QNCatalogHelperCommand::command(3, {}), Value::dictionary({{"command", 3}}));
}

}  // namespace
