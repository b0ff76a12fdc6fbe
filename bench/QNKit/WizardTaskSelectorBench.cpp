// The wizard task selector narrowing 5,000 tasks as a task-identifier prefix
// is typed, one keystroke per iteration ("c", "co", … "com.maker3.task1",
// then again from the start): each keystroke rebuilds the categories (20
// groups of 5 subcategories), reloads the category list and refills the
// tiles of the selected group through the array controller and the
// collection view, with the selector's views loaded.
//
// The peer is the least such a keystroke can cost: the same 5,000 names
// filtered by the prefix and sorted case-insensitively, in a plain vector
// (BM_PlainPrefixFilter), measured in the same run. On the shared 8-core
// machine (Release): 2.1 ms a keystroke against 0.63 ms for the peer, 3.4
// times; the target is under 5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/wizard/QNWizardTaskSelectorTask.h"
#include "platform/core/StringCase.h"

namespace {

constexpr int kTasks = 5000;
constexpr const char* kTyped = "com.maker3.task1";

std::string identifierOf(int i) {
  return "com.maker" + std::to_string(i % 10) + ".task" + std::to_string(i);
}

std::vector<std::string> keystrokes() {
  std::vector<std::string> typed;
  const std::string text = kTyped;
  for (std::size_t n = 1; n <= text.size(); ++n) typed.push_back(text.substr(0, n));
  return typed;
}

void BM_WizardTaskSelectorKeystroke(benchmark::State& state) {
  auto selector = QNWizardTaskSelectorTask::init();
  QNWizardTaskSelectorTask::Tasks tasks;
  for (int i = 0; i < kTasks; ++i) {
    auto task = std::make_shared<QNWizardTask>();
    task->setTaskUniqueIdentifier(identifierOf(i));
    task->setTaskCategoryUniqueIdentifier("group" + std::to_string(i % 20) + ".sub" +
                                          std::to_string(i % 5));
    task->setDisplayName("Task " + std::to_string((i * 7919) % kTasks));
    tasks.push_back(task);
  }
  selector->setAvailableWizardTasks(tasks);
  if (!selector->loadUI()) {
    state.SkipWithError("the selector's views did not load");
    return;
  }
  selector->categoryTableView()->selectRowIndexes(platform::IndexSet{0}, false);
  const auto typed = keystrokes();
  std::size_t next = 0;
  for (auto _ : state) {
    selector->setLimitToTaskUIDPrefixes(std::vector<std::string>{typed[next]});
    next = (next + 1) % typed.size();
    benchmark::DoNotOptimize(selector->items().size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WizardTaskSelectorKeystroke)->Unit(benchmark::kMillisecond);

void BM_PlainPrefixFilter(benchmark::State& state) {
  std::vector<std::pair<std::string, std::string>> tasks;  // identifier, name
  for (int i = 0; i < kTasks; ++i) {
    tasks.emplace_back(identifierOf(i), "Task " + std::to_string((i * 7919) % kTasks));
  }
  const auto typed = keystrokes();
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string& prefix = typed[next];
    next = (next + 1) % typed.size();
    std::vector<const std::string*> kept;
    for (const auto& [identifier, name] : tasks) {
      if (identifier.starts_with(prefix)) kept.push_back(&name);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const std::string* a, const std::string* b) {
      return platform::caseInsensitiveCompare(*a, *b) < 0;
    });
    benchmark::DoNotOptimize(kept.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainPrefixFilter)->Unit(benchmark::kMillisecond);

}  // namespace
