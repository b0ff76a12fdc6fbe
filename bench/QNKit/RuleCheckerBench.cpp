// Cost of one rule evaluation as the catalog asks for it: a plain comparison
// of the caller's values, and rules with function calls.
#include <benchmark/benchmark.h>

#include <string>

#include "QNKit/RuleChecker/QNRuleChecker.h"
#include "platform/core/Value.h"

namespace {

void runRule(benchmark::State& state, const std::string& rule) {
  auto checker = QNRuleChecker::ruleCheckerWithDefaultFunctions(true);
  platform::Dictionary values;
  values[platform::Value("item.version")] = platform::Value("2.1");
  checker->setKvoValues(platform::Value(values));
  if (!checker->runCheck(rule, nullptr)) {
    state.SkipWithError("rule does not hold");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(checker->runCheck(rule, nullptr));
}

void BM_RuleKeyPathComparison(benchmark::State& state) {
  runRule(state, "item.version == '2.1' AND NOT (item.version == '2.0')");
}
BENCHMARK(BM_RuleKeyPathComparison);

void BM_RuleWithVersionCall(benchmark::State& state) {
  runRule(state, "${version(of=os;greaterThan=10.11)} == 1");
}
BENCHMARK(BM_RuleWithVersionCall);

void BM_RuleWithSysctlKeyPath(benchmark::State& state) {
  runRule(state, "sysctl.integer.hw.ncpu >= 1");
}
BENCHMARK(BM_RuleWithSysctlKeyPath);

}  // namespace
