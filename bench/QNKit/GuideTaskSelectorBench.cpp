// The guide task selector narrowing 5,000 tasks as a search text is typed,
// one keystroke per iteration ("g", "gr", … "group3 task 12", then again
// from the start): each keystroke reloads the selector from its step's
// item source, keeps the items whose title or category name holds every
// typed word, groups them into sections (20 categories), sorts items and
// sections and reloads the collection view ("filtered"); "shown" also lays
// out the 720 × 520 window, which makes the tiles in sight anew.
//
// The peer is the least such a keystroke can cost: the same 5,000 titles
// and categories filtered by the same words with the same matcher, grouped
// and sorted case-insensitively, in plain vectors (BM_PlainTermFilter),
// measured in the same run. The target is under 5 ms a keystroke. On the
// shared 8-core machine (Release, means of 5 in three runs): filtered 0.87,
// 0.89 and 1.21 ms against 0.39, 0.38 and 0.58 ms for the peer (2.1 to 2.3
// times); shown 2.35, 2.57 and 3.29 ms (5.7 to 6.7 times the peer), down
// from 4.21 ms (10.6 times) before text measurements were kept, layout
// engines brought up to date instead of rebuilt and leaving tiles laid out
// together.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/guide/QNGuideTaskSelectorStep.h"
#include "platform/core/CharacterSet.h"
#include "platform/core/StringCase.h"
#include "platform/core/StringSearch.h"
#include "platform/ui/SearchField.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kTasks = 5000;
constexpr int kCategories = 20;
constexpr const char* kTyped = "group3 task 12";

struct Entry {
  std::string title;
  std::string category;
};

std::vector<Entry> entries() {
  std::vector<Entry> all;
  for (int i = 0; i < kTasks; ++i) {
    all.push_back(
        {"Task " + std::to_string((i * 7919) % kTasks), "Group" + std::to_string(i % kCategories)});
  }
  return all;
}

std::vector<std::string> keystrokes() {
  std::vector<std::string> typed;
  const std::string text = kTyped;
  for (std::size_t n = 1; n <= text.size(); ++n) typed.push_back(text.substr(0, n));
  return typed;
}

// With `layOut` the window is laid out after each keystroke, which makes
// the tiles in sight anew.
void BM_GuideTaskSelectorKeystroke(benchmark::State& state, bool layOut) {
  struct Holder : platform::Object {
    explicit Holder(Entry e) : entry(std::move(e)) {}
    Entry entry;
  };
  std::vector<std::shared_ptr<platform::Object>> objects;
  for (auto& entry : entries()) objects.push_back(std::make_shared<Holder>(std::move(entry)));
  const auto items = QNGuideTaskSelectorItem::wrapItems(
      objects, [](QNGuideTaskSelectorItem& item, const std::shared_ptr<platform::Object>& object,
                  QNGuideTaskSelectorItemField field) {
        const Entry& entry = std::static_pointer_cast<Holder>(object)->entry;
        if (field == QNGuideTaskSelectorItemFieldTitle) item.setTitle(entry.title);
        if (field == QNGuideTaskSelectorItemFieldCategoryName) item.setCategoryName(entry.category);
      });
  auto step = QNGuideTaskSelectorStep::selectorStepWithSelectorTitle(
      "Pick a task", "What should happen next?", nullptr,
      [items](QNGuideTaskSelectorStep&) -> std::optional<QNGuideTaskSelectorItem::Items> {
        return items;
      },
      true, true, {});
  auto selector = step->selectorViewController();
  auto window = platform::Window::make(platform::makeRect(0, 0, 720, 520));
  window->setContentView(selector->view());
  window->layoutIfNeeded();
  auto field = selector->searchField();
  if (!field) {
    state.SkipWithError("the selector has no search field");
    return;
  }
  const auto typed = keystrokes();
  std::size_t next = 0;
  for (auto _ : state) {
    field->setStringValue(typed[next]);
    next = (next + 1) % typed.size();
    selector->searchFieldChanged(field);
    if (layOut) window->layoutIfNeeded();
    benchmark::DoNotOptimize(selector->numberOfSections());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_GuideTaskSelectorKeystroke, filtered, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GuideTaskSelectorKeystroke, shown, true)->Unit(benchmark::kMillisecond);

void BM_PlainTermFilter(benchmark::State& state) {
  const auto all = entries();
  const auto typed = keystrokes();
  const auto blanks = platform::CharacterSet::whitespaceAndNewlines();
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string& text = typed[next];
    next = (next + 1) % typed.size();
    std::vector<platform::StringMatcher> terms;
    for (const auto& part : platform::StringSearch::componentsSeparatedByString(text, " ")) {
      if (auto term = blanks.trimming(part); !term.empty()) {
        terms.emplace_back(term, platform::kSearchCaseInsensitive);
      }
    }
    std::map<std::string, std::vector<const std::string*>> sections;
    for (const auto& entry : all) {
      const bool kept = std::all_of(terms.begin(), terms.end(), [&](platform::StringMatcher& term) {
        return term.isFoundIn(entry.title) || term.isFoundIn(entry.category);
      });
      if (kept) sections[entry.category].push_back(&entry.title);
    }
    std::vector<std::pair<const std::string*, std::vector<const std::string*>*>> shown;
    for (auto& [name, titles] : sections) {
      std::stable_sort(titles.begin(), titles.end(), [](const auto* a, const auto* b) {
        return platform::caseInsensitiveCompare(*a, *b) < 0;
      });
      shown.emplace_back(&name, &titles);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
      return platform::caseInsensitiveCompare(*a.first, *b.first) < 0;
    });
    benchmark::DoNotOptimize(shown.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainTermFilter)->Unit(benchmark::kMillisecond);

}  // namespace
