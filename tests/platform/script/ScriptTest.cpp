/*
 * Runs small scripts from source and from compiled data, and compares their results, their error
 * dictionaries and the requests they send to applications. Most checks go through a helper that
 * turns an outcome into one string, either a descriptor's description or "error" and a number.
 * Errors are also checked for message and source range. Commands to applications end in a
 * recording host, whose request list the tests read afterwards. The compiled form is then saved,
 * reloaded and deliberately damaged, in memory and through files.
 */
#include "platform/script/Script.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/script/ApplicationScripting.h"
#include "platform/script/RecordingApplicationScriptingHost.h"
#include "platform/script/ScriptErrors.h"
#include "platform/storage/StorageErrors.h"
#include "platform/testing/TestEnvironment.h"

namespace platform {
namespace {

using Ptr = AppleEventDescriptor::Ptr;

// A null descriptor is a normal outcome, for a script without a result as well as after an error,
// so it needs a printable form for comparisons.
std::string describe(const Ptr& d) { return d ? d->description() : "none"; }

// Runs a whole script; the result's description, or "error <number>".
std::string run(const std::string& source, Value* info = nullptr) {
  // The error is collected here even when the caller passes no info, because the returned string
  // depends on it. An empty Value means success; a null result alone would not tell an error from
  // a script that returns nothing.
  Value local;
  auto result = Script::withSource(source)->executeAndReturnError(&local);
  if (info) *info = local;
  if (!local.isNone())
    return "error " + std::to_string(local[Value(kScriptErrorNumberKey)].integerValue());
  return describe(result);
}

std::string text(const std::string& quoted) {
  return "<AppleEventDescriptor: 'utxt'(\"" + quoted + "\")>";
}
std::string integer(int n) { return "<AppleEventDescriptor: 'long'(" + std::to_string(n) + ")>"; }

Range rangeOf(const Value& info) { return info[Value(kScriptErrorRangeKey)].asRange(); }

// A range is a start and a length, both counted in UTF-16 units of the source. A length of zero
// marks a point, such as the end of the script.
struct ErrorCase {
  const char* source;
  std::int32_t number;
  std::string message;
  Range range;
};

// The brief message is expected to equal the full one, so a case lists its text once.
void expectErrorInfo(const Value& info, const ErrorCase& c) {
  EXPECT_EQ(info[Value(kScriptErrorNumberKey)].integerValue(), c.number);
  EXPECT_EQ(info[Value(kScriptErrorMessageKey)].asString(), c.message);
  EXPECT_EQ(info[Value(kScriptErrorBriefMessageKey)].asString(), c.message);
  EXPECT_EQ(rangeOf(info), c.range);
}

// The left operand decides what & does: 1 & 2 makes a list, while "x" & {1, "y"} stays text and
// gives "x1y". Joining records keeps the left value of a shared key, so alpha remains 1. Integers
// end at 32 bits: 2147483648 is one too large and becomes a real. A handler without return answers
// its last statement's result.
TEST(ScriptTest, ValuesVariablesAndConcatenation) {
  struct Case {
    const char* source;
    std::string expected;
  } cases[] = {
      {"return \"a\" & \"b\" & 1", text("ab1")},
      {"set x to 2\nreturn x", integer(2)},
      {"set x to 5", integer(5)},  // a script answers its last statement's result
      {"SET Total TO 3\nRETURN total", integer(3)},
      {"return 1 & 2", "<AppleEventDescriptor: [ 'long'(1), 'long'(2) ]>"},
      {"return {1, \"a\"} & {true}",
       "<AppleEventDescriptor: [ 'long'(1), 'utxt'(\"a\"), 'true' ]>"},
      {"return \"x\" & {1, \"y\"}", text("x1y")},
      {"return -2.5", "<AppleEventDescriptor: 'doub'(-2.5)>"},
      {"return -(3)", integer(-3)},
      {"return 2147483648", "<AppleEventDescriptor: 'doub'(2147483648.0)>"},
      {"return 1.5e3", "<AppleEventDescriptor: 'doub'(1500.0)>"},
      {"return \"q\\\"b\\\\\"", text("q\\\"b\\\\")},
      {"(* a (* nested *) comment *) return 3 -- trailing", integer(3)},
      {"\r\n\n  return 4\r\n", integer(4)},
      {"return", "none"},
      {"", "none"},
      {"on run\n  return 7\nend run", integer(7)},
      {"on twice(s)\n  return s & s\nend twice\nreturn twice(\"ab\")", text("abab")},
      {"on last(a, b)\n  set c to a & b\nend last\nreturn last(\"x\", 1)", text("x1")},
      {"return {alpha:1} & {beta:2, alpha:3}",
       "<AppleEventDescriptor: { 'usrf':[ 'utxt'(\"alpha\"), 'long'(1), 'utxt'(\"beta\"), "
       "'long'(2) ] }>"},
      {"return {}", "<AppleEventDescriptor: [  ]>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(run(c.source), c.expected);
  }
}

TEST(ScriptTest, ListsAreValuesNotShared) {
  // Joining builds a new list for b; the list held by a must still have its single item.
  EXPECT_EQ(run("set a to {1}\nset b to a & 2\nreturn a"), "<AppleEventDescriptor: [ 'long'(1) ]>");
}

TEST(ScriptTest, HandlersCalledByNameWithPositionalArguments) {
  auto script = Script::withSource(
      "on greet(name, n)\n  return \"hi \" & name & n\nend greet\non nothing()\nend nothing");
  Value info;
  // Handler names match without regard to case, and arguments are bound by position: name takes
  // "bob" and n takes 3, which joins as text.
  EXPECT_EQ(describe(script->executeHandlerWithName("GREET", Array{Value("bob"), Value(3)}, &info)),
            text("hi bob3"));
  EXPECT_TRUE(info.isNone());
  // An empty handler succeeds without a result, so null comes back while info stays empty. Callers
  // have to look at info to tell this from a failure.
  EXPECT_EQ(script->executeHandlerWithName("nothing", {}, &info), nullptr);
  EXPECT_TRUE(info.isNone());
  // A list argument arrives as a list.
  auto listScript = Script::withSource("on first(xs)\n  return xs & \"!\"\nend first");
  // The outer Array is the argument list and the inner one is its single argument. As xs is a
  // list, & appends to it instead of joining text.
  EXPECT_EQ(describe(listScript->executeHandlerWithName("first", Array{Value::array({Value("a")})},
                                                        &info)),
            "<AppleEventDescriptor: [ 'utxt'(\"a\"), 'utxt'(\"!\") ]>");
}

// Ranges point at the part that failed, which can be smaller than the statement. In the second
// case the first line is 15 units long, since the emoji counts as 2; as UTF-8 it would be 18
// bytes. A variable set from a handler without a result fails where it is read, at 33, not where
// it is set. Endless recursion is reported at the inner call, at 16.
TEST(ScriptTest, RunErrorsCarryNumberMessageAndRange) {
  const ErrorCase cases[] = {
      {"error \"boom\" number 42", 42, "boom", {0, 22}},
      {"set s to \"ü😀\"\nerror \"boom\" number 42", 42, "boom", {15, 22}},  // UTF-16 units
      {"error \"plain\"", kScriptUserError, "plain", {0, 13}},
      {"error number 7", 7, "An error of type 7 has occurred.", {0, 14}},
      {"error", kScriptUserError, "An error has occurred.", {0, 5}},
      {"return y", kScriptUndefinedVariableError, "The variable y is not defined.", {7, 1}},
      {"on f()\nend f\nset v to f()\nreturn v",
       kScriptUndefinedVariableError,
       "The variable v is not defined.",
       {33, 1}},
      {"error \"x\" number \"abc\"",
       kScriptCoercionError,
       "Can't make \"abc\" into type integer.",
       {17, 5}},
      {"return nope(1)",
       kScriptHandlerNotFoundError,
       "«script» doesn't understand the \"nope\" message.",
       {7, 7}},
      {"on f(a, b)\nend f\nf(1)",
       kScriptWrongArgumentCountError,
       "{1} doesn't match the parameters {a, b} for f.",
       {17, 4}},
      {"on f()\n  return f()\nend f\nreturn f()",
       kScriptStackOverflowError,
       "Stack overflow.",
       {16, 3}},
      {"return {a:1} & 2", kScriptCoercionError, "Can't make 2 into type record.", {7, 9}},
      {"return -\"a\"", kScriptCoercionError, "Can't make \"a\" into type number.", {7, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Value info;
    // The helper's string proves the number and that the run failed; the dictionary is then
    // compared field by field.
    EXPECT_EQ(run(c.source, &info), "error " + std::to_string(c.number));
    expectErrorInfo(info, c);
  }
}

TEST(ScriptTest, HandlerCallsFromOutsideCheckNameAndArguments) {
  auto script = Script::withSource("on greet(name, n)\n  return name\nend greet");
  Value info;
  EXPECT_EQ(script->executeHandlerWithName("missing", {}, &info), nullptr);
  EXPECT_EQ(info[Value(kScriptErrorNumberKey)].integerValue(), kScriptHandlerNotFoundError);
  // The name came from the caller and not from the script, so there is no source text to point at
  // and the range key is left out.
  EXPECT_FALSE(info.contains(Value(kScriptErrorRangeKey)));

  // Cleared between calls so that an error left by the previous one can't satisfy the checks
  // below.
  info = Value();
  EXPECT_EQ(script->executeHandlerWithName("greet", Array{Value("bob")}, &info), nullptr);
  EXPECT_EQ(info[Value(kScriptErrorNumberKey)].integerValue(), kScriptWrongArgumentCountError);
  EXPECT_EQ(info[Value(kScriptErrorMessageKey)].asString(),
            "{\"bob\"} doesn't match the parameters {name, n} for greet.");
  // No call expression exists in the source either, but the handler does. Its first line, on
  // greet(name, n), has 17 characters.
  EXPECT_EQ(rangeOf(info), (Range{0, 17}));  // the handler's opening line

  info = Value();
  // The count is right this time. Raw data has no form a script could hold, so passing it ends as
  // a coercion error.
  EXPECT_EQ(script->executeHandlerWithName("greet", Array{Value(Data{1}), Value(1)}, &info),
            nullptr);
  EXPECT_EQ(info[Value(kScriptErrorNumberKey)].integerValue(), kScriptCoercionError);

  // Without a run handler, "run" is the top-level statements.
  EXPECT_EQ(describe(Script::withSource("return 9")->executeHandlerWithName("run", {}, &info)),
            integer(9));
}

// A missing closer is reported where the script ends, with length 0: "return (1" has nine
// characters, hence {9, 0}. An open string or comment points back at its opening mark instead.
// Names are compared without case, so a and A clash. A run handler clashes with top-level
// statements, since both would answer "run".
TEST(ScriptTest, CompileErrorsCarryPositions) {
  const ErrorCase cases[] = {
      {"return (1", kScriptSyntaxError, "Expected \")\" but found end of script.", {9, 0}},
      {"set 5 to x", kScriptSyntaxError, "Expected variable name but found number.", {4, 1}},
      {"return 1 2", kScriptSyntaxError, "Expected end of line but found number.", {9, 1}},
      {"return \"open", kScriptSyntaxError, "Expected \"\"\" but found end of script.", {7, 1}},
      {"(* open", kScriptSyntaxError, "Expected \"*)\" but found end of script.", {0, 2}},
      {"return 1 @", kScriptSyntaxError, "Expected expression but found unknown token.", {9, 1}},
      {"tell application \"X\"\nactivate\n",
       kScriptSyntaxError,
       "Expected \"end\" but found end of script.",
       {30, 0}},
      {"on f()\nreturn 1\nend g",
       kScriptSyntaxError,
       "Expected \"end\" or \"end f\" but found identifier \"g\".",
       {20, 1}},
      {"tell application \"X\"\nend ignoring",
       kScriptSyntaxError,
       "Expected \"end\" or \"end tell\" but found \"ignoring\".",
       {25, 8}},
      {"on f(a, A)\nend f",
       kScriptDuplicateParameterError,
       "The a parameter is specified more than once.",
       {8, 1}},
      {"on f()\nend f\non F()\nend f",
       kScriptDuplicateHandlerError,
       "The f handler is specified more than once.",
       {13, 12}},
      {"on run\nend run\nreturn 1",
       kScriptDuplicateHandlerError,
       "The run handler is specified more than once.",
       {0, 2}},
      {"set x to 1\non f()\non g()\nend g\nend f",
       kScriptSyntaxError,
       "A handler can't go inside another handler or block.",
       {18, 2}},
      {"end", kScriptSyntaxError, "Expected end of script but found \"end\".", {0, 3}},
      {"set end to 1", kScriptSyntaxError, "Expected variable name but found \"end\".", {4, 3}},
      {"\"ü\" @", kScriptSyntaxError, "Expected expression but found unknown token.", {4, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Value info;
    auto script = Script::withSource(c.source);
    EXPECT_FALSE(script->compile(&info));
    // A failed compile must not leave the script marked as compiled, or a later run would have
    // nothing valid to execute.
    EXPECT_FALSE(script->isCompiled());
    expectErrorInfo(info, c);
    // Running an uncompilable script answers the compile error.
    Value runInfo;
    EXPECT_EQ(script->executeAndReturnError(&runInfo), nullptr);
    // The whole dictionaries are compared, so the range and the messages must match as well as the
    // number.
    EXPECT_EQ(runInfo, info);
  }
}

TEST(ScriptTest, NestingTooDeepIsACompileErrorNotACrash) {
  // The parentheses are balanced, so the source is valid apart from its depth and no other syntax
  // error can be reported in its place.
  std::string deep = "return " + std::string(500, '(') + "1" + std::string(500, ')');
  Value info;
  EXPECT_FALSE(Script::withSource(deep)->compile(&info));
  EXPECT_EQ(info[Value(kScriptErrorMessageKey)].asString(), "The script is nested too deeply.");
  std::string blocks;
  // These blocks are never closed. Getting the depth message shows that the limit strikes on the
  // way down, before the missing "end" could be noticed.
  for (int i = 0; i < 200; ++i) blocks += "tell application \"A\"\n";
  EXPECT_FALSE(Script::withSource(blocks)->compile(&info));
  EXPECT_EQ(info[Value(kScriptErrorMessageKey)].asString(), "The script is nested too deeply.");
  // Long chains of & are flat, not deep.
  std::string chain = "return \"\"";
  // Twice as many links as the parentheses above, and still accepted. Treating each & as one more
  // level of nesting would make long but ordinary scripts fail.
  for (int i = 0; i < 1000; ++i) chain += " & \"a\"";
  EXPECT_EQ(run(chain), text(std::string(1000, 'a')));
}

// Uses its own thread because the size of the stack has to be known. On a thread with a larger
// stack, recursion that goes too deep could pass unnoticed.
TEST(ScriptTest, DeepRecursionStopsWithinASmallStack) {
  // Every call level nests 60 lists deep: the evaluation budget, not the call
  // limit, stops it, well inside a 2 MiB thread stack.
  std::string inner = "f()";
  for (int i = 0; i < 60; ++i) inner = "{" + inner + "}";
  // Carries the source into the thread and the error out of it. It lives on this function's stack,
  // so the thread must be joined before the function returns.
  struct Job {
    std::string source;
    Value info;
  } job{"on f()\n  return " + inner + "\nend f\nreturn f()", {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 2 << 20 is 2097152 bytes, which is 2 MiB. The size has to be set before the thread is created;
  // it can't be changed on a running one.
  pthread_attr_setstacksize(&attributes, 2 << 20);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* context) -> void* {
                  // The thread entry takes a plain function pointer, so the lambda captures
                  // nothing and receives the job through its argument.
                  auto* j = static_cast<Job*>(context);
                  Script::withSource(j->source)->executeAndReturnError(&j->info);
                  return nullptr;
                },
                &job),
            0);
  // Joining also makes the info written by the thread visible here; reading it earlier would be a
  // data race.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(job.info[Value(kScriptErrorNumberKey)].integerValue(), kScriptStackOverflowError);
}

// Scripts of a few lines that would run for ever or fill memory end with the
// error for too much work, naming the limit they hit.
TEST(ScriptTest, RunawayWorkEndsWithTooMuchWork) {
  // Each handler calls the one below it twice, so h1 reaches h0 2 times, h2 reaches it 4 times and
  // h41 would reach it 2^41 times. The depth never exceeds 42 handlers, so a limit on depth alone
  // would not end this.
  std::string calls = "on h0()\n  return 1\nend h0\n";
  for (int i = 1; i <= 41; ++i) {
    const std::string name = "h" + std::to_string(i);
    const std::string below = "h" + std::to_string(i - 1) + "()";
    calls += "on " + name + "()\n  " + below + "\n  return " + below + "\nend " + name + "\n";
  }
  calls += "return h41()";
  // Two characters doubled 40 times would make 2^41 characters. The loop writes only 40 short
  // lines, so the growth comes from the values and not from the size of the source.
  std::string doubling = "set x to \"ab\"\n";
  // The list doubles in the same way but is expected to hit the step limit. Joining lists must
  // therefore cost steps according to their size, because the script itself has only 41
  // statements.
  std::string list = "set x to {1, 2}\n";
  for (int i = 0; i < 40; ++i) {
    doubling += "set x to x & x\n";
    list += "set x to x & x\n";
  }
  struct Runaway {
    std::string source;
    const char* limit;
  };
  const Runaway cases[] = {
      {calls, "(the step limit)"}, {doubling, "(the text size limit)"}, {list, "(the step limit)"}};
  for (const Runaway& c : cases) {
    Value info;
    EXPECT_EQ(run(c.source, &info), "error " + std::to_string(kScriptTooMuchWorkError));
    // The limit's name is searched for inside the message, so the wording around it may change
    // without breaking this check.
    EXPECT_NE(info[Value(kScriptErrorMessageKey)].asString().find(c.limit), std::string::npos)
        << info[Value(kScriptErrorMessageKey)].asString();
  }
  // Work below the limits runs as before.
  EXPECT_EQ(run("set x to \"ab\"\nset x to x & x\nreturn x & x"), text("abababab"));
}

TEST(ScriptTest, CompilesOncePerScript) {
  // The counter is shared by all scripts of the process, so only its difference from this starting
  // value means anything.
  const auto before = Script::compilationCount();
  auto script = Script::withSource("return 1");
  EXPECT_FALSE(script->isCompiled());
  EXPECT_TRUE(script->compile(nullptr));
  EXPECT_TRUE(script->compile(nullptr));
  // Running uses the result of the earlier compile; together with the repeated compile above, the
  // counter moves by one.
  script->executeAndReturnError(nullptr);
  EXPECT_EQ(Script::compilationCount(), before + 1);
  // The same source in a new script compiles again: the compiled form belongs to the Script object
  // and is not looked up by source text.
  Script::withSource("return 1")->executeAndReturnError(nullptr);
  EXPECT_EQ(Script::compilationCount(), before + 2);
}

// Keeps hold of the current recording host, to which these scripts send their commands. The tests
// compare absolute request counts, so the recorder has to be empty when each of them begins.
class ScriptCommandTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingApplicationScriptingHost> host =
      RecordingApplicationScriptingHost::current();
};

TEST_F(ScriptCommandTest, TheKeyboardPaneScriptReachesSystemPreferences) {
  Value info;
  auto result = Script::withSource(
                    "tell application \"System Preferences\"\nactivate\nset current pane to pane "
                    "\"com.apple.preference.keyboard\"\nend tell")
                    ->executeAndReturnError(&info);
  // An application that replies without a value gives the script no result. That is success here,
  // as the empty info shows.
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(info.isNone());
  auto requests = host->requests();
  // Asserted, not just expected, because the lines below index into the list.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].applicationName, "System Preferences");
  EXPECT_EQ(requests[0].command, ApplicationScriptingCommand::Activate);
  EXPECT_EQ(requests[1].command, ApplicationScriptingCommand::SetCurrentPane);
  EXPECT_EQ(requests[1].parameters,
            (std::map<std::string, std::string>{{"pane", "com.apple.preference.keyboard"}}));
  // Outside any ignoring or timeout block, a request waits for its response and carries a timeout
  // of 0.
  EXPECT_FALSE(requests[1].ignoresResponses);
  EXPECT_EQ(requests[1].timeout, 0);
}

// The one-line form takes its command after "to" and needs no "end tell". In the nested form the
// inner target applies until its own end, and the outer one is then in force again.
TEST_F(ScriptCommandTest, OneLineTellsAnchorsAndNesting) {
  run("tell application \"System Preferences\" to reveal anchor \"shortcutsTab\" of pane id "
      "\"com.apple.preference.keyboard\"\n"
      "tell application \"Finder\" to restart\n"
      "tell application \"Outer\"\n  tell application \"Inner\"\n    quit\n  end tell\n  "
      "activate\nend tell");
  auto requests = host->requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].command, ApplicationScriptingCommand::RevealAnchor);
  EXPECT_EQ(requests[0].parameters,
            (std::map<std::string, std::string>{{"anchor", "shortcutsTab"},
                                                {"pane", "com.apple.preference.keyboard"}}));
  EXPECT_EQ(requests[1].applicationName, "Finder");
  EXPECT_EQ(requests[1].command, ApplicationScriptingCommand::Restart);
  // Requests are recorded in the order of execution: the inner quit comes first, and the activate
  // after it goes to "Outer" again.
  EXPECT_EQ(requests[2].applicationName, "Inner");
  EXPECT_EQ(requests[2].command, ApplicationScriptingCommand::Quit);
  EXPECT_EQ(requests[3].applicationName, "Outer");
}

TEST_F(ScriptCommandTest, ApplicationErrorsFailTheScriptUnlessResponsesAreIgnored) {
  // The name is given in lower case while the script writes "System Preferences", so the host
  // matches names without case. The error dictionary still shows the script's spelling.
  host->setError("system preferences", ApplicationScriptingCommand::Activate, -600,
                 "Application isn't running.");
  Value info;
  EXPECT_EQ(run("set a to 1\ntell application \"System Preferences\" to activate", &info),
            "error -600");
  EXPECT_EQ(info[Value(kScriptErrorMessageKey)].asString(), "Application isn't running.");
  EXPECT_EQ(info[Value(kScriptErrorAppNameKey)].asString(), "System Preferences");
  // "set a to 1" and its line break take 11 units, and the tell up to and including "to " takes
  // 41, so the command starts at 52. Just the word activate is marked, not the whole tell.
  EXPECT_EQ(rangeOf(info), (Range{52, 8}));  // the command

  // The runners' wrapping: time-out outside, ignoring inside.
  host->clearRequests();
  // The request is still sent; ignoring affects what becomes of the reply, so the run answers
  // "none" instead of an error. Both enclosing blocks leave their mark on the one request.
  EXPECT_EQ(
      run("with timeout of 2.50 seconds\nignoring application responses\ntell application \"System "
          "Preferences\" to activate\nend ignoring\nend timeout"),
      "none");
  auto requests = host->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].ignoresResponses);
  EXPECT_DOUBLE_EQ(requests[0].timeout, 2.5);
}

TEST_F(ScriptCommandTest, ResultsOfApplicationsAreTheScriptsResult) {
  // The reply's descriptor becomes the result of the command, and with no return statement the
  // last statement's result is the script's own.
  host->setResult("Finder", ApplicationScriptingCommand::Quit,
                  AppleEventDescriptor::descriptorWithInt32(1));
  EXPECT_EQ(run("tell application \"Finder\" to quit"), integer(1));
}

TEST_F(ScriptCommandTest, CommandsOutsideTellGoToTheDefaultTarget) {
  auto instance = ScriptLanguageInstance::create();
  // The target belongs to the language instance, so it has to be set before the script runs and
  // applies to the scripts created with that instance.
  instance->setDefaultTarget(AppleEventDescriptor::descriptorWithProcessSerialNumber({0, 77}));
  Script::withSource("activate", instance)->executeAndReturnError(nullptr);
  // Created without an instance of its own, this script must not pick up the target set above.
  Script::withSource("quit")->executeAndReturnError(nullptr);
  auto requests = host->requests();
  ASSERT_EQ(requests.size(), 2u);
  // The target is known by its process serial number alone, so the name stays empty. Hosts have to
  // be ready for either kind of address.
  EXPECT_EQ(requests[0].applicationName, "");
  EXPECT_EQ(requests[0].processSerialNumber, (ProcessSerialNumber{0, 77}));
  EXPECT_EQ(requests[1].processSerialNumber, std::nullopt);  // the current application
}

TEST_F(ScriptCommandTest, AnInstalledHostAnswersInsteadOfTheRecorder) {
  // Fails each request with a fixed error, so the outcome shows at once which host was asked.
  struct Refusing : ApplicationScriptingHost {
    ApplicationScriptingReply handleRequest(const ApplicationScriptingRequest&) override {
      return ApplicationScriptingReply::failure(-1743, "Not authorized to send Apple events.");
    }
    std::optional<ProcessSerialNumber> processSerialNumberForProcessIdentifier(
        std::int32_t) override {
      return std::nullopt;
    }
  };
  ApplicationScripting::setHost(std::make_shared<Refusing>());
  EXPECT_EQ(run("tell application \"Finder\" to activate"), "error -1743");
  // An installed host replaces the recorder and does not sit in front of it, so nothing is
  // recorded meanwhile.
  EXPECT_TRUE(host->requests().empty());
  // Null brings the recorder back. Without this line the refusing host would also answer the run
  // below.
  ApplicationScripting::setHost(nullptr);
  EXPECT_EQ(run("tell application \"Finder\" to activate"), "none");
  EXPECT_EQ(host->requests().size(), 1u);
}

TEST_F(ScriptCommandTest, RecordingHostKnowsTheRunningProcess) {
  // The running process is known without being registered first, under a fixed serial number.
  EXPECT_EQ(host->processSerialNumberForProcessIdentifier(std::int32_t(::getpid())),
            RecordingApplicationScriptingHost::kOwnProcessSerialNumber);
  EXPECT_EQ(host->processSerialNumberForProcessIdentifier(0), std::nullopt);
  host->setProcess(4242, ProcessSerialNumber{0, 9});
  EXPECT_EQ(host->processSerialNumberForProcessIdentifier(4242), (ProcessSerialNumber{0, 9}));
  // An empty optional removes the entry, after which the process is unknown again.
  host->setProcess(4242, std::nullopt);
  EXPECT_EQ(host->processSerialNumberForProcessIdentifier(4242), std::nullopt);
}

// Mixes many kinds of expressions and statements, so the compiled form has to carry negation,
// reals, booleans, records, nested blocks and errors. Its text can't be edited freely: a test
// below expects the error statement at exactly 274, and a character added before it would shift
// that.
const char* const kRoundTripSource =
    "on greet(name, n)\n"
    "  set parts to {name, -n, 2.5, true, false, {k:\"v\"}}\n"
    "  return \"hi \" & name & n\n"
    "end greet\n"
    "on fails()\n"
    "  with timeout of 3 seconds\n"
    "    ignoring application responses\n"
    "      tell application \"X\" to reveal anchor \"a\" of pane \"p\"\n"
    "    end ignoring\n"
    "  end timeout\n"
    "  error \"bad\" number 12\n"
    "end fails\n"
    "return greet(\"z\", 1)\n";

TEST(ScriptCompiledDataTest, RoundTripsAndRunsWithoutCompiling) {
  auto script = Script::withSource(kRoundTripSource);
  Value info;
  auto data = script->compiledDataForType(kDescTypeScript, &info);
  // On failure the script's error dictionary is printed, which tells a compile error from a
  // refused type.
  ASSERT_TRUE(data) << info.description();
  EXPECT_EQ(data->descriptorType(), kDescTypeScript);
  EXPECT_TRUE(script->isCompiled());  // asking for the data compiles

  // Taken after the data was made, since that step compiles. From here on the count must not move,
  // however often the loaded script runs.
  const auto before = Script::compilationCount();
  Error error;
  auto loaded = Script::withCompiledData(*data, nullptr, &error);
  ASSERT_TRUE(loaded) << error.description();
  EXPECT_TRUE(loaded->isCompiled());
  // The compiled form does not carry the source text, so a loaded script has none to show, though
  // it is compiled and runs.
  EXPECT_EQ(loaded->source(), "");
  EXPECT_EQ(describe(loaded->executeAndReturnError(&info)), text("hi z1"));
  EXPECT_EQ(describe(loaded->executeHandlerWithName("greet", Array{Value("q"), Value(2)}, &info)),
            text("hi q2"));
  // The tell inside ignores responses, so the handler goes on to its own error statement and ends
  // with 12.
  EXPECT_EQ(loaded->executeHandlerWithName("fails", {}, &info), nullptr);
  EXPECT_EQ(info[Value(kScriptErrorNumberKey)].integerValue(), 12);
  EXPECT_EQ(rangeOf(info), (Range{274, 21}));  // positions survive the round trip
  EXPECT_EQ(Script::compilationCount(), before);
  // The data of the loaded script is the same data.
  EXPECT_EQ(loaded->compiledDataForType(kDescTypeScript, nullptr)->data(), data->data());
}

TEST(ScriptCompiledDataTest, RefusesOtherTypesAndForeignData) {
  Value info;
  auto script = Script::withSource("return 1");
  // The script itself is valid. It is the requested type that is refused, since compiled data is
  // offered as a script and not as text.
  EXPECT_EQ(script->compiledDataForType(kDescTypeText, &info), nullptr);
  EXPECT_EQ(info[Value(kScriptErrorNumberKey)].integerValue(), kScriptBadStorageTypeError);
  info = Value();
  // Asking for data has to compile first, so a syntax error arrives here through the same info
  // dictionary.
  EXPECT_EQ(Script::withSource("return (")->compiledDataForType(kDescTypeScript, &info), nullptr);
  EXPECT_EQ(info[Value(kScriptErrorNumberKey)].integerValue(), kScriptSyntaxError);

  Error error;
  EXPECT_EQ(Script::withCompiledData(*AppleEventDescriptor::descriptorWithString("return 1"),
                                     nullptr, &error),
            nullptr);
  EXPECT_EQ(error.domain(), kOSStatusErrorDomain);
  EXPECT_EQ(error.code(), kScriptBadStorageTypeError);
  // The type is right but the bytes are not recognised as a compiled script. This answers the same
  // code as a wrong type; data that is recognised but broken has a code of its own.
  EXPECT_EQ(Script::withCompiledData(
                *AppleEventDescriptor::descriptorWithDescriptorType(kDescTypeScript, Data{1, 2, 3}),
                nullptr, &error),
            nullptr);
  EXPECT_EQ(error.code(), kScriptBadStorageTypeError);
}

TEST(ScriptCompiledDataTest, DamagedDataNeverRuns) {
  const Data good =
      Script::withSource(kRoundTripSource)->compiledDataForType(kDescTypeScript, nullptr)->data();
  // Every truncation, and trailing bytes, are refused as damaged.
  for (std::size_t n = 4; n < good.size(); ++n) {
    Error error;
    auto cut = AppleEventDescriptor::descriptorWithDescriptorType(
        kDescTypeScript, Data(good.begin(), good.begin() + n));
    // Stops at the first length that loads and prints it, so a failure names the exact cut.
    ASSERT_EQ(Script::withCompiledData(*cut, nullptr, &error), nullptr) << n;
    EXPECT_EQ(error.code(), kScriptCorruptDataError);
  }
  Data longer = good;
  longer.push_back(0);
  Error error;
  EXPECT_EQ(Script::withCompiledData(
                *AppleEventDescriptor::descriptorWithDescriptorType(kDescTypeScript, longer),
                nullptr, &error),
            nullptr);
  // Any single damaged byte either fails to load or loads a script that runs
  // to a result or an error; nothing crashes.
  for (std::size_t i = 5; i < good.size(); ++i) {
    // Each mask changes the byte, since none is zero: the lowest bit, the highest bit, or all
    // eight. A byte 0x05 becomes 0x04, 0x85 or 0xFA.
    for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      // Copied afresh for each change, so exactly one byte differs from the good data at any time.
      Data bad = good;
      bad[i] ^= flip;
      auto script = Script::withCompiledData(
          *AppleEventDescriptor::descriptorWithDescriptorType(kDescTypeScript, bad), nullptr,
          nullptr);
      // Loading may succeed, because a changed byte can still form a valid script, for example
      // with another letter or number. Requiring a failure here would be wrong.
      if (script) {
        script->executeAndReturnError(nullptr);
        // The top-level statements never call this handler, so its blocks and its application
        // command need a run of their own.
        script->executeHandlerWithName("fails", {}, nullptr);
      }
    }
  }
}

class ScriptFileTest : public ::testing::Test {
 protected:
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before its path is returned. Binary mode keeps compiled bytes from being altered as line
  // breaks. An existing file of that name is overwritten.
  std::filesystem::path write(const std::string& name, const Data& bytes) {
    auto path = testing::currentStateRoot() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
};

TEST_F(ScriptFileTest, SourceAndCompiledFilesLoad) {
  const std::string source = "on twice(s)\n  return s & s\nend twice";
  auto sourcePath = write("twice.applescript", Data(source.begin(), source.end()));
  Error error;
  auto fromSource =
      Script::withContentsOfURL(URL::fileURLWithPath(sourcePath.string()), nullptr, &error);
  ASSERT_TRUE(fromSource);
  // Loading source does not compile it. A syntax error in the file would show up at the first
  // compile or run, not in the error passed here.
  EXPECT_FALSE(fromSource->isCompiled());
  EXPECT_EQ(fromSource->source(), source);
  EXPECT_EQ(describe(fromSource->executeHandlerWithName("twice", Array{Value("ab")}, nullptr)),
            text("abab"));

  // The data of the descriptor is the whole file; no header is added around it.
  auto compiledPath =
      write("twice.scpt", fromSource->compiledDataForType(kDescTypeScript, nullptr)->data());
  auto fromCompiled =
      Script::withContentsOfURL(URL::fileURLWithPath(compiledPath.string()), nullptr, &error);
  ASSERT_TRUE(fromCompiled);
  // Ready to run as soon as it is loaded, unlike the source file above.
  EXPECT_TRUE(fromCompiled->isCompiled());
  EXPECT_EQ(describe(fromCompiled->executeHandlerWithName("twice", Array{Value("c")}, nullptr)),
            text("cc"));
}

TEST_F(ScriptFileTest, UnreadableFilesAnswerReadingErrors) {
  // Shared by the three failures below, each of which has to overwrite what the previous one left.
  Error error;
  EXPECT_EQ(Script::withContentsOfURL(
                URL::fileURLWithPath((testing::currentStateRoot() / "none.scpt").string()), nullptr,
                &error),
            nullptr);
  EXPECT_EQ(error.domain(), kCocoaErrorDomain);
  EXPECT_EQ(error.code(), kFileReadNoSuchFileError);
  // A web address is refused with its own code rather than reported as a missing file.
  EXPECT_EQ(
      Script::withContentsOfURL(*URL::fromString("https://example.com/a.scpt"), nullptr, &error),
      nullptr);
  EXPECT_EQ(error.code(), 262);
  Data damaged =
      Script::withSource("return 1")->compiledDataForType(kDescTypeScript, nullptr)->data();
  // One missing byte is enough. The file loader passes on the same code that the data gives when
  // loaded directly from a descriptor.
  damaged.pop_back();
  EXPECT_EQ(Script::withContentsOfURL(URL::fileURLWithPath(write("bad.scpt", damaged).string()),
                                      nullptr, &error),
            nullptr);
  EXPECT_EQ(error.code(), kScriptCorruptDataError);
}

}  // namespace
}  // namespace platform
