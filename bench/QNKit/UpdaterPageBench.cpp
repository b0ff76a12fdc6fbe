// The updater page with 1,000 updates listed: what one changed item costs,
// reported as the page is told (a status report) and as a refresh where one
// item differs, against rebuilding the whole list (switching sections). The
// "rows_touched" counter is the number of rows whose nodes changed.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogInterfaceController.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "platform/core/Value.h"
#include "platform/storage/Bundle.h"
#include "platform/web/DocumentTree.h"
#include "platform/web/WebPageHost.h"

namespace {

// Has to stay above 500: the status report script names com.example.tool500 outright, while
// itemsJSON picks its changed item as kItems / 2, which is 500 here. With 2000 items the two
// benchmarks would change different rows.
constexpr int kItems = 1000;

// The bridge closures made in loadPage share `items`, so writing a new string through it changes
// what the page reads at its next availableItems call, with no reload.
struct Page {
  std::unique_ptr<platform::WebPageHost> host;
  std::shared_ptr<std::string> items = std::make_shared<std::string>();
  std::string list[2];  // item 500 available, then installed
};

// Everything but the installed flag is fixed or derived from the index, the date included, so the
// two variants differ in the record of item 500 alone. If the records can't be turned into JSON
// the page gets an empty list.
std::string itemsJSON(bool installed) {
  platform::Array records;
  for (int i = 0; i < kItems; ++i) {
    auto item = QNCatalogItem::item();
    item->setType("item");
    item->setCategory("updates");
    item->setIdentifier("com.example.tool" + std::to_string(i));
    item->setName("Tool " + std::to_string(i));
    item->setVersion("1." + std::to_string(i));
    item->setDate(platform::Date{800000000});
    item->setSize(1000 + i);
    item->setStatus(kQNCatalogItemStatusAvailable);
    if (installed && i == kItems / 2) item->setInstalled(true);
    records.push_back(QNCatalogInterfaceController::itemRecord(*item));
  }
  return QNCatalogInterfaceController::JSONify(platform::Value(records)).value_or("[]");
}

// Builds a fresh page for each benchmark run, outside the timed loop. Null means the run is
// already marked as skipped, and the caller must return without entering its loop.
std::unique_ptr<Page> loadPage(benchmark::State& state) {
  const std::filesystem::path folder =
      platform::Bundle::frameworkBundle("QNKit")->resourcePath() / "QNCatalogInterface";
  std::ifstream in(folder / "index.html");
  std::stringstream html;
  // A file that can't be opened leaves the stream empty, so the one check below covers both a
  // missing and an empty page.
  html << in.rdbuf();
  if (html.str().empty()) {
    state.SkipWithError("the updater page is not in the framework bundle");
    return nullptr;
  }
  auto page = std::make_unique<Page>();
  page->list[0] = itemsJSON(false);
  page->list[1] = itemsJSON(true);
  *page->items = page->list[0];
  page->host = platform::WebPageHost::make();
  platform::WebPageHostDelegate delegate;
  // Captured in place of the page, so the closures keep the string alive whatever order Page's
  // members are destroyed in.
  const std::shared_ptr<std::string> items = page->items;
  delegate.didStartProvisionalLoad = [items](platform::WebFrame& frame) {
    auto bridge = std::make_shared<platform::WebBridgeObject>();
    bridge->addMethod("availableItems", [items](const auto&) { return platform::Value(*items); });
    // Hands the key back as its own translation, so no string table is needed.
    bridge->addMethod("localize", [](const std::vector<platform::Value>& args) {
      return args.empty() ? platform::Value("") : args[0];
    });
    bridge->addMethod("currentTask", [](const auto&) { return platform::Value("idle"); });
    bridge->addMethod("currentRepositoryState",
                      [](const auto&) { return platform::Value("ready"); });
    bridge->addMethod("enableDownloadProgressUpdates",
                      [](const auto&) { return platform::Value(); });
    // Answers "updates" for the active section, the category itemsJSON gives every item, and 0 for
    // any other request.
    bridge->addMethod("manage", [](const std::vector<platform::Value>& args) {
      if (!args.empty() && args[0] == platform::Value("activeSection")) {
        return platform::Value("updates");
      }
      return platform::Value(0);
    });
    frame.setBridgeObject("catalogAPI", bridge);
  };
  // Must come before the load, since the delegate's callback is what installs catalogAPI. The
  // trailing slash on the base URL makes relative links resolve inside the folder, not beside it.
  page->host->setDelegate(delegate);
  page->host->loadHTMLString(html.str(), platform::URL::fileURLWithPath(folder.string() + "/"));
  return page;
}

// Counts distinct rows, not changes: a hundred changes inside one row give 1. Changed nodes with
// no data-item-id on or above them are left out.
std::size_t rowsTouched(platform::DocumentTree& tree) {
  std::set<std::string> rows;
  for (const auto& node : tree.takeMutatedNodes()) {
    if (const auto id = node->closestAttribute("data-item-id")) rows.insert(*id);
  }
  return rows.size();
}

// `mutations` is the count read before the loop. rows_touched covers the whole run, while
// nodes_changed_per_op is divided by the iterations.
void reportTouched(benchmark::State& state, platform::DocumentTree& tree, std::uint64_t mutations) {
  state.counters["rows_touched"] = static_cast<double>(rowsTouched(tree));
  state.counters["nodes_changed_per_op"] = benchmark::Counter(
      static_cast<double>(tree.mutationCount() - mutations), benchmark::Counter::kAvgIterations);
}

void BM_UpdaterPageItemStatusReport(benchmark::State& state) {
  auto page = loadPage(state);
  if (!page) return;
  platform::DocumentTree& tree = *page->host->mainFrame().document();
  const std::string report[2] = {
      "catalog.reportItemUpdate({\"itemID\":\"com.example.tool500\",\"fieldName\":\"status\","
      "\"status\":\"downloading\"});",
      "catalog.reportItemUpdate({\"itemID\":\"com.example.tool500\",\"fieldName\":\"status\","
      "\"status\":\"available\"});"};
  // Takes and drops the nodes changed by loading, which would otherwise count all the listed rows
  // as touched.
  tree.takeMutatedNodes();
  const std::uint64_t mutations = tree.mutationCount();
  // Item 500 starts as available, so turn 0 sends "downloading" and turn 1 "available": each
  // report changes the status.
  int turn = 0;
  for (auto _ : state) page->host->evaluateScript(report[turn++ & 1]);
  reportTouched(state, tree, mutations);
}
BENCHMARK(BM_UpdaterPageItemStatusReport)->Unit(benchmark::kMicrosecond);

void BM_UpdaterPageRefreshWithOneItemChanged(benchmark::State& state) {
  auto page = loadPage(state);
  if (!page) return;
  platform::DocumentTree& tree = *page->host->mainFrame().document();
  tree.takeMutatedNodes();
  const std::uint64_t mutations = tree.mutationCount();
  // Incremented before use, so the first refresh gets list[1]; the page was loaded with list[0],
  // and starting there would give a refresh with no difference.
  int turn = 0;
  for (auto _ : state) {
    *page->items = page->list[++turn & 1];
    page->host->evaluateScript("catalog.refresh();");
  }
  reportTouched(state, tree, mutations);
}
BENCHMARK(BM_UpdaterPageRefreshWithOneItemChanged)->Unit(benchmark::kMillisecond);

// The peer: the whole list built again.
void BM_UpdaterPageFullRender(benchmark::State& state) {
  auto page = loadPage(state);
  if (!page) return;
  platform::DocumentTree& tree = *page->host->mainFrame().document();
  tree.takeMutatedNodes();
  const std::uint64_t mutations = tree.mutationCount();
  // Names the section already active, so the same list is rendered on each turn.
  for (auto _ : state) page->host->evaluateScript("catalog.switchToSection('updates');");
  reportTouched(state, tree, mutations);
}
BENCHMARK(BM_UpdaterPageFullRender)->Unit(benchmark::kMillisecond);

}  // namespace
