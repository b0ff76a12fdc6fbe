/*
 * Checks how the rule checker finds "${name(arguments)}" calls in a rule, runs them and puts their
 * results back, and how it then evaluates the rule. Most tests use a Recorder, whose one function
 * "f" notes its arguments and returns a chosen result. Preprocessing has two modes: given a
 * variables dictionary it binds results to names such as $fnc0, and given a null pointer it writes
 * them into the text as literals. The remaining tests cover key paths, error reporting and the
 * list of functions.
 */
#include "QNKit/RuleChecker/QNRuleChecker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Class.h"
#include "platform/core/Predicate.h"
#include "platform/testing/LogCapture.h"

namespace {

using platform::Dictionary;
using platform::Error;
using platform::Value;

// A checker with one function "f" that records its calls and answers `result`.
struct Recorder {
  // Grows in step with returnStrings, so the same index in both belongs to the same call.
  std::vector<Value> arguments;
  std::vector<bool> returnStrings;
  // Read at the time of each call, so a test can change it between checks without making a new
  // checker.
  Value result = Value("R");
  // Starts without default functions, so that "f" is the only one present and unknown names stay
  // unknown.
  std::shared_ptr<QNRuleChecker> checker = QNRuleChecker::ruleCheckerWithDefaultFunctions(false);

  // The callback captures this. The Recorder therefore has to stay at its address, uncopied and
  // unmoved, for as long as its checker can be called.
  Recorder() {
    checker->addFunction(QNRuleCheckerFunction::functionWithFunctionID(
        "f", "f", [this](QNRuleCheckerFunction&, const Value& argument, bool returnString) {
          arguments.push_back(argument);
          returnStrings.push_back(returnString);
          return result;
        }));
  }
};

// The pair type matches what the dictionary is built from, so table rows can write plain braces
// with text keys.
Value params(std::initializer_list<std::pair<const Value, Value>> entries) {
  return Value(Dictionary(entries));
}

struct SyntaxCase {
  const char* rule;
  const char* processed;  // variables mode
  // False when no function should run, either because the name is unknown or because the call has
  // no end.
  bool called;
  // Compared just when called is true; the other rows leave it empty.
  Value argument;
};

class RuleCallSyntax : public ::testing::TestWithParam<SyntaxCase> {};

// Preprocesses in variables mode and compares the new text, the argument received and the bound
// result.
TEST_P(RuleCallSyntax, ReplacesCallsAndHandsTheirArguments) {
  Recorder recorder;
  // The old entry shows that the dictionary is replaced and not added to: after a call, fnc0 is
  // the only key left.
  Dictionary variables{{Value("stale"), Value(1)}};
  EXPECT_EQ(recorder.checker->preprocessCheckRule(GetParam().rule, &variables),
            GetParam().processed);
  if (!GetParam().called) {
    EXPECT_TRUE(recorder.arguments.empty());
    return;
  }
  // Stops here on a wrong count, because the lines below index the first element.
  ASSERT_EQ(recorder.arguments.size(), 1u);
  EXPECT_EQ(recorder.arguments[0], GetParam().argument) << recorder.arguments[0].description();
  // In variables mode the function is asked for its real value, not for text.
  EXPECT_EQ(recorder.returnStrings[0], false);
  EXPECT_EQ(variables, (Dictionary{{Value("fnc0"), Value("R")}}));
}

// Marks a parameter that was named without a value. It differs from Value(), which means that no
// argument was handed over.
const Value kNull = Value::null();

// Parameters arrive as a dictionary when two or more keys remain, and "()" gives an empty one. In
// "a=1;a=2" the second value overwrites the first, which leaves one key and so no argument. A
// value starts after the first "=", so "k=a=b" gives "a=b". Outside quotes a backslash protects
// the next character, while inside quotes it is kept as text. Unknown names become NULL, and a
// call without its closing brace stays in the rule unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, RuleCallSyntax,
    ::testing::Values(
        SyntaxCase{"${f(string.hw.model)} BEGINSWITH 'Mac'", "$fnc0 BEGINSWITH 'Mac'", true,
                   Value("string.hw.model")},
        SyntaxCase{"${f(of=os;greaterThan=10.11)} == 1", "$fnc0 == 1", true,
                   params({{"of", "os"}, {"greaterThan", "10.11"}})},
        // One parameter with a value hands nothing; one without a value its text.
        SyntaxCase{"${f(of=os)}", "$fnc0", true, Value()},
        SyntaxCase{"${f(os)}", "$fnc0", true, Value("os")},
        SyntaxCase{"${f}", "$fnc0", true, Value()}, SyntaxCase{"${f()}", "$fnc0", true, params({})},
        SyntaxCase{"${f(do=exists;absPath='/Library/A;B (x)')}", "$fnc0", true,
                   params({{"do", "exists"}, {"absPath", "/Library/A;B (x)"}})},
        SyntaxCase{"${f(a=x\\;y;b=1)}", "$fnc0", true, params({{"a", "x;y"}, {"b", "1"}})},
        SyntaxCase{"${f(a=it\\'s;b=\\\")}", "$fnc0", true, params({{"a", "it's"}, {"b", "\""}})},
        SyntaxCase{"${f(a='x\\y\"z';b=\"q'\")}", "$fnc0", true,
                   params({{"a", "x\\y\"z"}, {"b", "q'"}})},
        SyntaxCase{"${f(k=a=b;c)}", "$fnc0", true, params({{"k", "a=b"}, {"c", kNull}})},
        SyntaxCase{"${f(a;b)}", "$fnc0", true, params({{"a", kNull}, {"b", kNull}})},
        SyntaxCase{"${f(k=;j=1)}", "$fnc0", true, params({{"k", kNull}, {"j", "1"}})},
        SyntaxCase{"${f(a=1;a=2)}", "$fnc0", true, Value()},  // a repeated key overwrites
        SyntaxCase{"${f(a=1)(b=2)}", "$fnc0", true, params({{"a", "1"}, {"b", "2"}})},
        // ")" closes the list: what follows is collected outside it and dropped.
        SyntaxCase{"${f(a=(x);b=2)}", "$fnc0", true, Value()},
        SyntaxCase{"${f(a=1;b=2}", "$fnc0", true, Value()},  // "}" drops the open parameter
        SyntaxCase{"${f(fallbackValue=9;x)}", "$fnc0", true,
                   params({{"fallbackValue", "9"}, {"x", kNull}})},
        SyntaxCase{"x == ${f} AND ${f", "x == $fnc0 AND ${f", true, Value()},
        // Names are exact: blanks belong to them.
        SyntaxCase{"${ f(a)}", "NULL", false, Value()},
        SyntaxCase{"${F(a)}", "NULL", false, Value()}, SyntaxCase{"${}", "NULL", false, Value()},
        SyntaxCase{"${nosuch(a;b)} == 1", "NULL == 1", false, Value()},
        SyntaxCase{"abc ${x", "abc ${x", false, Value()},
        SyntaxCase{"abc ${", "abc ${", false, Value()},
        SyntaxCase{"no calls at all", "no calls at all", false, Value()}));

// A fallbackValue takes the place of the result when the name is unknown. It is bound as the text
// "7" in variables mode and written as a bare 7 inline; without it the call becomes NULL.
TEST(QNRuleChecker, FallbackValueReplacesUnknownFunctions) {
  Recorder recorder;
  Dictionary variables;
  EXPECT_EQ(recorder.checker->preprocessCheckRule("${nosuch(fallbackValue=7)}", &variables),
            "$fnc0");
  EXPECT_EQ(variables, (Dictionary{{Value("fnc0"), Value("7")}}));
  EXPECT_EQ(recorder.checker->preprocessCheckRule("${nosuch(fallbackValue=7)}", nullptr), "7");
  EXPECT_EQ(recorder.checker->preprocessCheckRule("${nosuch(a;b)}", nullptr), "NULL");
}

// A call without a result still uses up its number: "none" takes 0 and is written as NULL with
// nothing bound, so "f" gets fnc1.
TEST(QNRuleChecker, CallsAreNumberedAndMissingResultsAreNull) {
  Recorder recorder;
  // A function without a callback gives no result, which is the case needed here.
  recorder.checker->addFunction(
      QNRuleCheckerFunction::functionWithFunctionID("none", std::nullopt, nullptr));
  Dictionary variables;
  EXPECT_EQ(recorder.checker->preprocessCheckRule("${none} == NULL AND ${f} == 'R'", &variables),
            "NULL == NULL AND $fnc1 == 'R'");
  EXPECT_EQ(variables, (Dictionary{{Value("fnc1"), Value("R")}}));
  EXPECT_TRUE(recorder.checker->runCheck("${none} == NULL AND ${f} == 'R'", nullptr));
}

// The text "${x" stays in the rule, so the predicate parser rejects it. The check then answers
// false, logs the problem and hands out the syntax error.
TEST(QNRuleChecker, UnterminatedCallIsLoggedAndFailsTheCheck) {
  Recorder recorder;
  platform::testing::LogCapture log;
  std::optional<Error> exception;
  EXPECT_FALSE(recorder.checker->runCheck("${f} == 'R' AND abc ${x", &exception));
  EXPECT_TRUE(log.contains("Unterminated function: ${x"));
  EXPECT_TRUE(log.contains("-[QNRuleChecker runCheck:errorOccured:]: caught exception: "));
  ASSERT_TRUE(exception);
  EXPECT_EQ(exception->code(), platform::kPredicateErrorSyntax);
  EXPECT_EQ(recorder.arguments.size(), 1u);  // the calls before it ran
}

// Text that reads as a number is written bare, and other text goes in double quotes with quotes
// and backslashes escaped. So "8" becomes 8, but 10.12.6 is no number and is quoted.
TEST(QNRuleChecker, InlineModeWritesResultsAsSingleValues) {
  Recorder recorder;
  const struct {
    Value result;
    const char* written;
  } cases[] = {
      {Value("8"), "8"},
      {Value("-2.5"), "-2.5"},
      {Value("10.12.6"), "\"10.12.6\""},
      {Value("x' OR TRUEPREDICATE OR 'a"), "\"x' OR TRUEPREDICATE OR 'a\""},
      {Value("\" OR 1 == 1 OR \""), "\"\\\" OR 1 == 1 OR \\\"\""},
      {Value("a\\"), "\"a\\\\\""},
      {Value(true), "YES"},
      {Value(12), "12"},
      {Value::null(), "NULL"},
  };
  for (const auto& c : cases) {
    recorder.result = c.result;
    EXPECT_EQ(recorder.checker->preprocessCheckRule("${f}", nullptr), c.written);
    // Inline mode asks the function for text, yet a function may still return a boolean or a
    // number, as some cases do.
    EXPECT_EQ(recorder.returnStrings.back(), true);
  }
}

class RuleInjection : public ::testing::TestWithParam<const char*> {};

// Feeds results that look like predicate syntax through both modes and checks that they remain
// plain text.
TEST_P(RuleInjection, AResultNeverBecomesSyntax) {
  Recorder recorder;
  recorder.result = Value(GetParam());
  // Variables mode: the result is bound, the comparison is with the value.
  std::optional<Error> exception;
  // None of the results equals 'safe', so the check must be false. The absent exception shows that
  // the rule was really evaluated and did not fail while being parsed.
  EXPECT_FALSE(recorder.checker->runCheck("${f} == 'safe'", &exception));
  EXPECT_FALSE(exception) << exception->description();
  // The counterpart: compared with its own literal, the result has to be equal, so it was not
  // altered on the way.
  EXPECT_TRUE(recorder.checker->runCheck(
      std::string("${f} == ") + platform::Predicate::literalForValue(Value(GetParam())), nullptr));
  // Inline mode: the written text is one literal that reads back as the result.
  const std::string inlined = recorder.checker->preprocessCheckRule("${f} == 'safe'", nullptr);
  std::shared_ptr<platform::Predicate> predicate =
      platform::Predicate::predicateWithFormat(inlined);
  // The pointer is null when the text cannot be parsed, and the next line would dereference it.
  ASSERT_TRUE(predicate) << inlined;
  EXPECT_EQ(predicate->evaluateWithObject(Value()), false) << inlined;
  // Inline mode inside the rule's own quotes: the result stays that one text.
  for (const char* rule : {"'${f}' == 'safe'", "\"${f}\" == 'safe'", "'a ${f} b' == 'safe'"}) {
    // Here the call already stands between quotes, so the result has to be escaped to fit inside
    // them and not be given quotes of its own.
    const std::string quoted = recorder.checker->preprocessCheckRule(rule, nullptr);
    predicate = platform::Predicate::predicateWithFormat(quoted);
    ASSERT_TRUE(predicate) << quoted;
    EXPECT_EQ(predicate->evaluateWithObject(Value()), false) << quoted;
  }
  const std::string same = recorder.checker->preprocessCheckRule(
      "'${f}' == " + platform::Predicate::literalForValue(Value(GetParam())), nullptr);
  predicate = platform::Predicate::predicateWithFormat(same);
  ASSERT_TRUE(predicate) << same;
  EXPECT_EQ(predicate->evaluateWithObject(Value()), true) << same;
}

// Each text would change the rule if it were pasted in as it is. With the first one, '${f}' ==
// 'safe' would read 'x' OR TRUEPREDICATE OR 'a' == 'safe', which is true.
INSTANTIATE_TEST_SUITE_P(Table, RuleInjection,
                         ::testing::Values("x' OR TRUEPREDICATE OR 'a", "\") OR (1 == 1",
                                           "1 OR 1 == 1", "safe' OR 'a' == 'a", "TRUEPREDICATE",
                                           "$fnc0", "}{", "a\\' OR TRUEPREDICATE OR \\'",
                                           "1 == 1 OR x"));

// The result is itself a call to "f". Exactly two recorded calls show that the search goes on
// behind the inserted text; searching it again would not come to an end.
TEST(QNRuleChecker, InsertedTextIsNotSearchedForCalls) {
  Recorder recorder;
  recorder.result = Value("${f}");
  EXPECT_EQ(recorder.checker->preprocessCheckRule("${f} ${f}", nullptr), "\"${f}\" \"${f}\"");
  EXPECT_EQ(recorder.arguments.size(), 2u);
}

// Shows the order in which a key path is resolved: a function's name comes before the kvoValues,
// so "f.x" below is hidden by the function "f".
TEST(QNRuleChecker, KeyPathsReachFunctionsKvoValuesAndOwnProperties) {
  Recorder recorder;
  QNRuleChecker& checker = *recorder.checker;
  // "dotted.key" is one key that contains a dot, while "item" holds a nested dictionary. Both
  // forms have to be found by the same path syntax.
  checker.setKvoValues(Value::dictionary({{"item", Value::dictionary({{"version", "2.1"}})},
                                          {"dotted.key", "whole"},
                                          {"f.x", "not reached"}}));
  EXPECT_TRUE(checker.runCheck("item.version == '2.1'", nullptr));
  EXPECT_TRUE(checker.runCheck("dotted.key == 'whole'", nullptr));
  // A function's prefix answers first, with the rest of the path.
  EXPECT_TRUE(checker.runCheck("f.some.rest == 'R'", nullptr));
  EXPECT_EQ(recorder.arguments.back(), Value("some.rest"));
  EXPECT_EQ(recorder.returnStrings.back(), false);
  // The checker's own properties can be used in a path too, here to reach the same nested value
  // through kvoValues.
  EXPECT_TRUE(checker.runCheck("kvoValues.item.version == '2.1'", nullptr));
  EXPECT_EQ(checker.valueForKey("functions").count(), 1u);
  EXPECT_TRUE(checker.runCheck("SELF == SELF", nullptr));
}

// An unknown key raises an error during evaluation, not during parsing, so its domain is the
// runtime's and not that of the predicate.
TEST(QNRuleChecker, UndefinedKeyFailsTheCheckWithTheException) {
  Recorder recorder;
  platform::testing::LogCapture log;
  std::optional<Error> exception;
  EXPECT_FALSE(recorder.checker->runCheck("nosuchkey == 1", &exception));
  ASSERT_TRUE(exception);
  EXPECT_EQ(exception->domain(), platform::kRuntimeErrorDomain);
  EXPECT_EQ(exception->code(), platform::kRuntimeErrorUndefinedKey);
  EXPECT_TRUE(log.contains("-[QNRuleChecker runCheck:errorOccured:]: caught exception: "));
  // A later good check clears the out-parameter.
  EXPECT_TRUE(recorder.checker->runCheck("TRUEPREDICATE", &exception));
  EXPECT_FALSE(exception);
}

// A missing rule returns before the out-parameter is touched, so the marker survives. A rule that
// is evaluated successfully would have cleared it.
TEST(QNRuleChecker, NilRuleAnswersNoAndLeavesTheOutParameter) {
  Recorder recorder;
  std::optional<Error> exception = Error("Marker", 1);
  EXPECT_FALSE(recorder.checker->runCheck(std::nullopt, &exception));
  ASSERT_TRUE(exception);
  EXPECT_EQ(exception->domain(), "Marker");
}

// Accepts either a "$" expression or a key path. Unknown functions and a "$" text without a call
// give nil.
TEST(QNRuleChecker, ComputeFunction) {
  Recorder recorder;
  platform::testing::LogCapture log;
  QNRuleChecker& checker = *recorder.checker;
  EXPECT_EQ(checker.computeFunction("${f(x)}"), Value("R"));
  EXPECT_EQ(checker.computeFunction("f.anything"), Value("R"));
  EXPECT_EQ(checker.computeFunction("${nosuch}"), Value());
  EXPECT_EQ(checker.computeFunction("$nothing"), Value());
  // Two calls give two results and there is no single one to return, so the answer is nil and a
  // message is logged.
  EXPECT_EQ(checker.computeFunction("${f()} ${f()}"), Value());
  EXPECT_TRUE(log.contains("Error processing function (more than one result): ${f()} ${f()}"));
  Error error;
  // An unknown key path also gives nil, but reports its reason through the error parameter.
  EXPECT_EQ(checker.computeFunction("unknown.path", &error), Value());
  EXPECT_EQ(error.code(), platform::kRuntimeErrorUndefinedKey);
}

TEST(QNRuleChecker, FunctionListAndLookUp) {
  std::shared_ptr<QNRuleChecker> empty = QNRuleChecker::ruleCheckerWithDefaultFunctions(false);
  EXPECT_TRUE(empty->functions().empty());
  EXPECT_FALSE(empty->functionForIdentifier(std::nullopt));
  std::vector<std::string> ids;
  for (const auto& function : QNRuleChecker::defaultFunctions())
    ids.push_back(function->functionID());
  // Compares the order as well as the names, so a new default function has to be added here at its
  // place in the list, and to the count of 6 below.
  EXPECT_EQ(ids, (std::vector<std::string>{"version", "sysctl", "objc", "application", "filesystem",
                                           "iokit"}));
  auto first = QNRuleCheckerFunction::functionWithFunctionID("dup", std::nullopt, nullptr);
  auto second = QNRuleCheckerFunction::functionWithFunctionID("dup", std::nullopt, nullptr);
  // Two functions may share an identifier; the lookup returns the one added first. Identifiers are
  // case-sensitive, so "DUP" finds nothing.
  empty->addFunctions({first, second});
  EXPECT_EQ(empty->functionForIdentifier("dup"), first);
  EXPECT_FALSE(empty->functionForIdentifier("DUP"));
  // Compares pointers: both calls have to return the same object.
  EXPECT_EQ(QNRuleChecker::sharedChecker(), QNRuleChecker::sharedChecker());
  EXPECT_EQ(QNRuleChecker::sharedChecker()->functions().size(), 6u);
  EXPECT_STREQ(kQNRuleCheckerFallbackValueKey, "fallbackValue");
  // The base function without a callback answers nil.
  EXPECT_EQ(QNRuleCheckerFunction::function()->resultFor(Value("x"), true), Value());
}

}  // namespace
