/*
 * Checks how the many forms of a script request are reduced to two hooks, and how the synchronous
 * runner carries them out. A recording subclass overrides the hooks and keeps the last call, so a
 * test can compare what a short form filled in with what was given. The wrapping of source text is
 * checked on its own, and the last test runs real scripts in this process.
 */
#include "QNKit/scripting/QNRunScript.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "QNKit/scripting/QNSyncScript.h"

namespace {

using platform::Array;
using platform::Value;

// Records what the hooks receive.
class RecordingRunner : public QNRunScript {
 public:
  // Creation takes two steps because init() leads to the virtual setupProcessor(), and a base
  // constructor could not reach the override.
  static std::shared_ptr<RecordingRunner> create() {
    std::shared_ptr<RecordingRunner> r(new RecordingRunner());
    r->init();
    return r;
  }
  struct Call {
    std::string script;
    bool cache = false;
    std::optional<std::string> handlerName;
    std::optional<Array> arguments;
  };
  // Overwritten by each call, so a test has to look at it before making the next one.
  Call last;
  int setups = 0;

 protected:
  void setupProcessor() override { ++setups; }
  // The ignore flag and the timeout are not recorded: their effect is already in the source, which
  // arrives wrapped. The reply is never called, which is why the tests can pass nullptr.
  void processorRunScriptWithSource(const std::string& source, bool, double, bool cache,
                                    const std::optional<std::string>& handlerName,
                                    const std::optional<Array>& arguments,
                                    QNScriptProcessorReply) override {
    last = Call{source, cache, handlerName, arguments};
  }
  void processorRunScriptWithContentsOfURL(const platform::URL& url,
                                           const std::optional<std::string>& handlerName,
                                           const std::optional<Array>& arguments, bool cache,
                                           QNScriptProcessorReply) override {
    // The URL's text goes into the script field, so both hooks can be checked through one record.
    last = Call{url.absoluteString(), cache, handlerName, arguments};
  }
};

TEST(QNRunScriptTest, AFreshRunnerTargetsItsOwnProcessAndCaches) {
  auto runner = RecordingRunner::create();
  EXPECT_EQ(runner->defaultTargetPID(), ::getpid());
  EXPECT_TRUE(runner->cacheCompiledScripts());
  EXPECT_EQ(runner->setups, 1);
}

TEST(QNRunScriptTest, SourceWrapping) {
  struct Case {
    bool ignore;
    double timeout;
    const char* expected;
  };
  // A timeout of 0 adds no block, others are written with two decimals, and when both apply the
  // timeout encloses the ignoring block.
  const Case cases[] = {
      {false, 0, "S"},
      {true, 0, "ignoring application responses\nS\nend ignoring"},
      {false, 2.5, "with timeout of 2.50 seconds\nS\nend timeout"},
      {false, 0.1, "with timeout of 0.10 seconds\nS\nend timeout"},
      {true, 30,
       "with timeout of 30.00 seconds\nignoring application responses\nS\nend ignoring\nend "
       "timeout"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QNRunScript::wrappedSource("S", c.ignore, c.timeout), c.expected);
}

TEST(QNRunScriptTest, FormsFillInWhatTheyDoNotTake) {
  auto runner = RecordingRunner::create();
  // Moves the property away from its default of true. From here on, a false flag comes from the
  // property and a true one can only come from an argument.
  runner->setCacheCompiledScripts(false);
  const auto url = platform::URL::fileURLWithPath("/tmp/s.scpt");
  const Array args{Value(1)};

  runner->runScriptWithSource("S", nullptr);
  EXPECT_EQ(runner->last.script, "S");
  EXPECT_FALSE(runner->last.cache) << "the property";
  EXPECT_FALSE(runner->last.handlerName);

  runner->runScriptWithSource("S", std::string("h"), args, nullptr);
  EXPECT_EQ(runner->last.handlerName, "h");
  EXPECT_EQ(runner->last.arguments, args);

  runner->runScriptWithSource("S", true, 1.0, nullptr);
  EXPECT_EQ(runner->last.script, QNRunScript::wrappedSource("S", true, 1.0));
  EXPECT_FALSE(runner->last.cache);

  // The five-argument form names the cache flag itself, and that wins over the property.
  runner->runScriptWithSource("S", false, 0, true, nullptr);
  EXPECT_TRUE(runner->last.cache) << "given";

  // Wrapping and handler go together: the source gets its timeout block and the handler name is
  // passed on unchanged.
  runner->runScriptWithSource("S", false, 2, std::string("h"), args, nullptr);
  EXPECT_EQ(runner->last.script, QNRunScript::wrappedSource("S", false, 2));
  EXPECT_EQ(runner->last.handlerName, "h");

  runner->runScriptWithContentsOfURL(url, nullptr);
  EXPECT_EQ(runner->last.script, url.absoluteString());
  EXPECT_FALSE(runner->last.cache);
  runner->runScriptWithContentsOfURL(url, true, nullptr);
  EXPECT_TRUE(runner->last.cache);
  runner->runScriptWithContentsOfURL(url, std::string("h"), args, nullptr);
  EXPECT_FALSE(runner->last.cache);
  EXPECT_EQ(runner->last.handlerName, "h");
  // A handler can be named without arguments; the cache flag is again the one given.
  runner->runScriptWithContentsOfURL(url, std::string("g"), std::nullopt, true, nullptr);
  EXPECT_TRUE(runner->last.cache);
  EXPECT_EQ(runner->last.handlerName, "g");
}

TEST(QNSyncScriptTest, RepliesBeforeReturningAndHonoursTheCacheArgument) {
  auto runner = QNSyncScript::create();
  int replies = 0;
  QNScriptProcessorStatus status{};
  std::string text;
  // The counter is read straight after each call, so a reply made later would be missed and fail
  // the test.
  auto reply = [&](QNScriptProcessorStatus s, std::shared_ptr<platform::Error>,
                   platform::AppleEventDescriptor::Ptr r, Value) {
    ++replies;
    status = s;
    text = r ? r->stringValue().value_or("") : "";
  };
  runner->runScriptWithSource("return \"one\"", false, 0, false, reply);
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(status, QNScriptProcessorStatus::Success);
  EXPECT_EQ(text, "one");
  EXPECT_TRUE(runner->processor()->scriptCache().empty()) << "uncached although the property is on";

  // This form takes no cache flag and follows the property, which is on. The cache then holds one
  // script, this one, as the first run stored nothing.
  runner->runScriptWithSource("on twice(x)\nreturn x & x\nend twice", std::string("twice"),
                              Array{Value("ab")}, reply);
  EXPECT_EQ(replies, 2);
  EXPECT_EQ(text, "abab");
  EXPECT_EQ(runner->processor()->scriptCache().size(), 1u);
}

}  // namespace
