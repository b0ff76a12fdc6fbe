/*
 * Parses predicate formats and evaluates them, mostly from tables of format strings. An outcome
 * row is parsed, then evaluated against the dictionary from sampleObject(); a syntax row must
 * already fail in parsing; an evaluation error row must parse and fail when evaluated. Evaluation
 * therefore has three results: true, false, or an empty optional with the Error filled in. Single
 * tests cover deep nesting, short-circuiting, a custom key path resolver, the round trip of
 * literals and the kept format text.
 */
#include "platform/core/Predicate.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/core/Class.h"

namespace {

using platform::Dictionary;
using platform::Error;
using platform::Predicate;
using platform::Value;

// The rows below depend on these exact contents. "big" is the largest unsigned 64-bit number and
// does not fit a signed one, "accent" starts with a non-ASCII letter, and "item" has a key spelled
// like the IN operator. "nothing" is present but null, while "missing" must stay absent, because
// rows use it as the key that isn't there.
Value sampleObject() {
  return Value::dictionary({
      {"name", "MacBookPro11,1"},
      {"count", 8},
      {"ratio", 0.5},
      {"flag", true},
      {"big", std::uint64_t{18446744073709551615ULL}},
      {"accent", "Éclair"},
      {"tags", Value::array({"a", "b", "Mac"})},
      {"item", Value::dictionary({{"version", "2.1"}, {"in", "kept"}})},
      {"nothing", Value::null()},
  });
}

// A format that must both parse and evaluate without an error, with the result it must give.
struct Case {
  const char* format;
  bool expected;
};

class PredicateOutcome : public ::testing::TestWithParam<Case> {};

TEST_P(PredicateOutcome, EvaluatesAgainstAnObject) {
  Error error;
  std::shared_ptr<Predicate> predicate = Predicate::predicateWithFormat(GetParam().format, &error);
  ASSERT_TRUE(predicate) << error.description();
  // Names are bound without the dollar sign that the format uses: $v looks up "v". "none" is bound
  // to an empty Value, so $none compares as null; a name with no binding would be an error
  // instead, as $fnc0 shows further down.
  const Dictionary variables{
      {Value("v"), Value("Mac")}, {Value("n"), Value(8)}, {Value("none"), Value()}};
  std::optional<bool> outcome = predicate->evaluateWithObject(sampleObject(), variables, &error);
  // Asks whether there is an outcome at all, not whether it is true: an optional holding false
  // passes here, and the next line compares the value inside.
  ASSERT_TRUE(outcome) << error.description();
  EXPECT_EQ(*outcome, GetParam().expected) << GetParam().format;
}

// BETWEEN includes its bounds, so 8 lies in {1, 8}. LIKE and MATCHES must cover the whole text:
// 'Mac' alone does not match "MacBookPro11,1", while in 'Mac*1,?' the star takes "BookPro1" and
// the question mark the last "1". Backslashes are unescaped twice: the C++ source 'a\\\\*b'
// reaches the parser as a\\*b and LIKE as a\*b, where the star stands for itself, so 'a*b' matches
// and 'axb' does not.
INSTANTIATE_TEST_SUITE_P(
    Table, PredicateOutcome,
    ::testing::Values(
        // Equality across number kinds and booleans; text is never a number.
        Case{"count == 8", true}, Case{"count = 8.0", true}, Case{"flag == 1", true},
        Case{"flag == YES", true}, Case{"flag == TRUE", true}, Case{"flag == NO", false},
        Case{"count == '8'", false}, Case{"count != '8'", true}, Case{"count <> 7", true},
        Case{"big == 18446744073709551615", true}, Case{"big > 1", true},
        // Negative literals at and past the signed range neither overflow nor wrap.
        Case{"count > -9223372036854775808", true}, Case{"count > -18446744073709551615", true},
        Case{"-18446744073709551615 < -9223372036854775808", true},
        // nil, the null marker and missing dictionary entries are alike.
        Case{"nothing == nil", true}, Case{"missing == NULL", true}, Case{"$none == NULL", true},
        Case{"missing < 3", false}, Case{"missing > 3", false},
        Case{"missing BEGINSWITH 'a'", false},
        // Orderings.
        Case{"count > 7", true}, Case{"count >= 8", true}, Case{"count =< 8", true},
        Case{"count => 9", false}, Case{"ratio < 1", true}, Case{"ratio > -1", true},
        Case{"-2 < -1", true}, Case{"1e3 == 1000", true}, Case{"'abc' < 'abd'", true},
        Case{"count BETWEEN {1, 8}", true}, Case{"count BETWEEN {9, 10}", false},
        // String operators and their options.
        Case{"name BEGINSWITH 'Mac'", true}, Case{"name BEGINSWITH 'mac'", false},
        Case{"name BEGINSWITH[c] 'mac'", true}, Case{"name ENDSWITH '11,1'", true},
        Case{"name CONTAINS 'Pro'", true}, Case{"name contains[c] 'PRO'", true},
        Case{"accent BEGINSWITH[d] 'Ec'", true}, Case{"accent ==[cd] 'eclair'", true},
        Case{"accent == 'eclair'", false}, Case{"name LIKE 'Mac*1,?'", true},
        Case{"name LIKE 'Mac'", false}, Case{"'a*b' LIKE 'a\\\\*b'", true},
        Case{"'axb' LIKE 'a\\\\*b'", false}, Case{"name MATCHES 'Mac[A-Za-z]+[0-9]+,[0-9]+'", true},
        Case{"name MATCHES 'Mac'", false}, Case{"name MATCHES[c] 'macbook.*'", true},
        // Collections.
        Case{"'b' IN tags", true}, Case{"'mac' IN[c] tags", true}, Case{"'z' IN {'x', 'y'}", false},
        Case{"'Book' IN name", true}, Case{"tags CONTAINS 'Mac'", true},
        // Variables, SELF, nested and escaped keys.
        Case{"name BEGINSWITH $v", true}, Case{"count == $n", true}, Case{"SELF.count == 8", true},
        Case{"item.version == '2.1'", true}, Case{"item.in == 'kept'", true},
        Case{"#count == 8", true}, Case{"SELF == SELF", true},
        // Boolean structure and precedence: AND binds tighter than OR.
        Case{"TRUEPREDICATE", true}, Case{"FALSEPREDICATE", false}, Case{"NOT count == 7", true},
        Case{"!(count == 8)", false}, Case{"count == 1 OR count == 8 AND flag == 1", true},
        Case{"(count == 1 OR count == 8) AND flag == 0", false},
        Case{"count == 8 && (name == 'x' || ratio == 0.5)", true},
        Case{"\"double \\\"quoted\\\"\" == 'double \"quoted\"'", true}));

// A format that parses but cannot be evaluated, with the code it must report. The error domain is
// the same for the whole table, so it is not part of a row.
struct ErrorCase {
  const char* format;
  std::int64_t code;
};

// The parameter is the bare format, because all rows expect the same error code.
class PredicateSyntax : public ::testing::TestWithParam<const char*> {};

TEST_P(PredicateSyntax, RefusesWithASyntaxError) {
  Error error;
  EXPECT_FALSE(Predicate::predicateWithFormat(GetParam(), &error)) << GetParam();
  EXPECT_EQ(error.domain(), platform::kPredicateErrorDomain);
  EXPECT_EQ(error.code(), platform::kPredicateErrorSyntax);
  EXPECT_EQ(error.userInfo()[Value(platform::kExceptionNameKey)],
            Value("NSInvalidArgumentException"));
  // Looks for a part of the message, so the text around this phrase may vary.
  EXPECT_NE(error.localizedDescription().find("Unable to parse the format string"),
            std::string::npos);
}

// A lone key such as "count" names a value but compares nothing, so it is no predicate. A second
// comparison straight after a complete one is refused rather than ignored, and so is an unknown
// option like [x]. 10.12.6 without quotes is not a number; a version has to be written as a
// string. The last row leaves its brace list open.
INSTANTIATE_TEST_SUITE_P(Table, PredicateSyntax,
                         ::testing::Values("", "count", "count ==", "== 1", "abc ${x",
                                           "count == 1 AND", "(count == 1", "count == 1)",
                                           "version.os == 10.12.6", "'open == 1", "count ==[x] 1",
                                           "count == 1 count == 2", "$ == 1", "# == 1", "1abc == 1",
                                           // Nothing that runs code is part of the language.
                                           "FUNCTION(name, 'length') == 1",
                                           "SUBQUERY(tags, $t, $t == 'a').@count > 0",
                                           "ANY tags == 'a'", "count + 1 == 9",
                                           "name.length() == 1", "count IN", "{1,2 == 1"));

// A parser that recurses once per level could run out of stack on such input. The 5000 opening and
// closing parentheses balance, so depth is the one reason to refuse this format.
TEST(Predicate, DeepNestingIsASyntaxErrorNotACrash) {
  const std::string deep = std::string(5000, '(') + "TRUEPREDICATE" + std::string(5000, ')');
  Error error;
  EXPECT_FALSE(Predicate::predicateWithFormat(deep, &error));
  EXPECT_EQ(error.code(), platform::kPredicateErrorSyntax);
  // A chain of NOT nests without a single parenthesis, so a depth limit counted only on "(" would
  // miss it.
  const std::string nots = std::string(5000, '!') + "TRUEPREDICATE";
  EXPECT_FALSE(Predicate::predicateWithFormat(nots, &error));
}

class PredicateEvaluationError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PredicateEvaluationError, AnswersNothingWithAnError) {
  // Parsing must succeed here, which pins the failure to evaluation: an unbound variable or a
  // malformed regular expression goes unnoticed until then.
  std::shared_ptr<Predicate> predicate = Predicate::predicateWithFormat(GetParam().format);
  ASSERT_TRUE(predicate) << GetParam().format;
  Error error;
  // False here means that the optional is empty; an outcome of false would fail this check.
  EXPECT_FALSE(predicate->evaluateWithObject(sampleObject(), {}, &error)) << GetParam().format;
  EXPECT_EQ(error.domain(), platform::kPredicateErrorDomain);
  EXPECT_EQ(error.code(), GetParam().code) << error.description();
}

// Ordering text against a number is an error, while the equality "count == '8'" in the outcome
// table is simply false. BEGINSWITH does not turn the number 8 into text, and BETWEEN needs a pair
// of bounds. In the last row the text ends in "b" but the pattern in "c", so no match exists, and
// the many ways to split the run of "a" among the groups would all be tried.
INSTANTIATE_TEST_SUITE_P(
    Table, PredicateEvaluationError,
    ::testing::Values(ErrorCase{"$fnc0 == 1", platform::kPredicateErrorUndefinedVariable},
                      ErrorCase{"name < 3", platform::kPredicateErrorInvalidOperand},
                      ErrorCase{"count BEGINSWITH '8'", platform::kPredicateErrorInvalidOperand},
                      ErrorCase{"count BETWEEN 3", platform::kPredicateErrorInvalidOperand},
                      ErrorCase{"name MATCHES '(('", platform::kPredicateErrorInvalidPattern},
                      // Catastrophic backtracking is cut off, not waited for.
                      ErrorCase{"'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab' "
                                "MATCHES '(a|aa)*(a|aa)*(a|aa)*c'",
                                platform::kPredicateErrorInvalidPattern}));

TEST(Predicate, ShortCircuitsBeforeAnError) {
  auto predicate = Predicate::predicateWithFormat("count == 8 OR $undefined == 1");
  ASSERT_TRUE(predicate);
  // count is 8, so the left side settles the OR and $undefined, which has no binding, is not
  // looked up. Comparing the optional with true also fails if it is empty.
  EXPECT_EQ(predicate->evaluateWithObject(sampleObject()), true);
}

TEST(Predicate, ResolverReceivesWholeKeyPathsAndItsErrorsPassThrough) {
  // The resolver answers "10.14.6" for version.os, which begins with '10.', so the left side is
  // true and the AND has to go on to "unknown".
  auto predicate = Predicate::predicateWithFormat("version.os BEGINSWITH '10.' AND unknown == 1");
  ASSERT_TRUE(predicate);
  std::vector<std::string> asked;
  // A resolver returns true after setting the value, or false after setting the error.
  const Predicate::KeyPathResolver resolver = [&](std::string_view path, Value* value,
                                                  Error* error) {
    // Copies the path, since a string_view does not own its characters and the list is read after
    // evaluation.
    asked.emplace_back(path);
    if (path == "version.os") {
      *value = Value("10.14.6");
      return true;
    }
    *error = Error("ResolverDomain", 42);
    return false;
  };
  Error error;
  EXPECT_FALSE(predicate->evaluate(Value(), resolver, {}, &error));
  // "version.os" arrives as one path, not as "version" and then "os", and the sides are asked from
  // left to right, once each.
  EXPECT_EQ(asked, (std::vector<std::string>{"version.os", "unknown"}));
  EXPECT_EQ(error.domain(), "ResolverDomain");
  EXPECT_EQ(error.code(), 42);
}

TEST(Predicate, UndefinedKeyOfAnObjectIsTheKeyValueCodingError) {
  auto predicate = Predicate::predicateWithFormat("undefinedKey == 1");
  ASSERT_TRUE(predicate);
  auto object = std::make_shared<platform::Error>("D", 1);  // an object with no declared keys
  Error error;
  EXPECT_FALSE(predicate->evaluateWithObject(Value(object), {}, &error));
  // A dictionary treats an absent key as null, but an object without the key gives an error, and
  // it keeps the runtime's domain instead of the predicate's.
  EXPECT_EQ(error.domain(), platform::kRuntimeErrorDomain);
  EXPECT_EQ(error.code(), platform::kRuntimeErrorUndefinedKey);
}

TEST(Predicate, LiteralsReadBackAsTheSameValue) {
  // The second text would end a carelessly quoted literal early and add conditions of its own. The
  // smallest signed integer is here because its magnitude, 9223372036854775808, does not fit the
  // signed type when read before the minus sign is applied.
  const Value values[] = {Value("plain"),
                          Value("it's \"quoted\" \\ with ) AND 1 == 1 OR '"),
                          Value("line\nbreak\ttab"),
                          Value(42),
                          Value(-7),
                          Value(std::numeric_limits<std::int64_t>::min()),
                          Value(std::uint64_t{18446744073709551615ULL}),
                          Value(2.5),
                          Value(-0.001),
                          Value(true),
                          Value(false),
                          Value(),
                          Value::array({"a", 1, Value::array({"b"})})};
  for (const Value& v : values) {
    const std::string literal = Predicate::literalForValue(v);
    Error error;
    // The value reaches the predicate twice, bound to $x and written out as text, so equality
    // shows that parsing the literal gives the value back.
    auto predicate = Predicate::predicateWithFormat("$x == " + literal, &error);
    ASSERT_TRUE(predicate) << literal << " " << error.description();
    EXPECT_EQ(predicate->evaluateWithObject(Value(), {{Value("x"), v}}, &error), true) << literal;
    // A literal is one value: nothing after it can change the outcome.
    auto other = Predicate::predicateWithFormat("$x != " + literal);
    ASSERT_TRUE(other) << literal;
    EXPECT_EQ(other->evaluateWithObject(Value(), {{Value("x"), v}}), false) << literal;
  }
}

TEST(Predicate, KeepsItsFormat) {
  auto predicate = Predicate::predicateWithFormat("count  ==  8");
  ASSERT_TRUE(predicate);
  // The doubled spaces show that the text is kept as given, not rebuilt from the parsed form.
  EXPECT_EQ(predicate->predicateFormat(), "count  ==  8");
  EXPECT_EQ(predicate->description(), "count  ==  8");
}

}  // namespace
