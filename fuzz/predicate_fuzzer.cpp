// Predicates and rules from outside (the catalog's rule texts). The input is
// a rule, a line feed, and the text a rule function answers. A rule parses or
// is refused; a function's answer written into the rule, inline or inside the
// rule's own quotes, stays one value that compares equal to itself (and,
// inside quotes, to the answer's text).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "QNKit/RuleChecker/QNRuleChecker.h"
#include "QNKit/RuleChecker/QNRuleCheckerFilesystemFunction.h"
#include "QNKit/RuleChecker/QNRuleCheckerFunction.h"
#include "fuzz/FuzzCheck.h"
#include "platform/core/Predicate.h"

namespace {

bool evaluatesTrue(const std::string& text) {
  auto predicate = platform::Predicate::predicateWithFormat(text);
  if (!predicate) return false;
  return predicate->evaluateWithObject(platform::Value()) == true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string rule(input.substr(0, split));
  const std::string answer(split == std::string_view::npos ? "" : input.substr(split + 1));

  static std::string functionAnswer;
  static const std::shared_ptr<QNRuleChecker> checker = [] {
    auto c = QNRuleChecker::ruleCheckerWithDefaultFunctions(false);
    // The one default function that reads outside input of its own: files.
    c->addFunction(QNRuleCheckerFilesystemFunction::function());
    c->addFunction(QNRuleCheckerFunction::functionWithFunctionID(
        "f", "f", [](QNRuleCheckerFunction&, const platform::Value&, bool) {
          return platform::Value(functionAnswer);
        }));
    return c;
  }();
  functionAnswer = answer;

  if (auto predicate = platform::Predicate::predicateWithFormat(rule)) {
    (void)predicate->evaluateWithObject(platform::Value::dictionary({{"a", 1}, {"b", "x"}}));
  }
  (void)checker->runCheck(rule, nullptr);
  (void)checker->preprocessCheckRule(rule, nullptr);

  FUZZ_CHECK(evaluatesTrue(checker->preprocessCheckRule("${f} == ${f}", nullptr)));
  // A literal holding "${" would itself be a call of the rule, not the answer.
  if (answer.find("${") != std::string::npos) return 0;
  const std::string literal = platform::Predicate::literalForValue(platform::Value(answer));
  FUZZ_CHECK(evaluatesTrue(checker->preprocessCheckRule("'${f}' == " + literal, nullptr)));
  FUZZ_CHECK(evaluatesTrue(checker->preprocessCheckRule("\"${f}\" == " + literal, nullptr)));
  return 0;
}
