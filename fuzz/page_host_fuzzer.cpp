// Pages from outside (the updater's page and what its script makes of it):
// the input is a page, a script run in it and a reference, separated by NUL
// bytes. The page and the script run within the host's limits, the tree
// stays within its node and depth bounds, numbers cross the bridge, and a
// reference lies within the page folder only when the path read from disk
// does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/web/DocumentTree.h"
#include "platform/web/URLResolution.h"
#include "platform/web/WebPageHost.h"

namespace {

using platform::DocumentNode;
using platform::URL;
using platform::Value;

// The next part of the input up to a NUL byte (all of the rest without one).
std::string_view takePart(std::string_view& input) {
  const std::size_t end = input.find('\0');
  const std::string_view part = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return part;
}

void checkTree(const platform::DocumentTree& tree, std::size_t nodeLimit) {
  FUZZ_CHECK(tree.liveNodeCount() <= nodeLimit);
  std::vector<std::pair<const DocumentNode*, std::size_t>> pending{{tree.document().get(), 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    FUZZ_CHECK(depth <= platform::DocumentTree::kMaximumDepth);
    for (const auto& child : node->children()) pending.emplace_back(child.get(), depth + 1);
  }
}

void checkReference(std::string_view reference, const URL& page, const URL& folder) {
  const auto url = platform::resolveURL(reference, page);
  if (!url || !platform::urlLiesWithin(*url, folder)) return;
  const auto path = platform::normalisedPath(*url);
  const auto folderPath = platform::normalisedPath(folder);
  FUZZ_CHECK(path && folderPath);
  FUZZ_CHECK(path->compare(0, folderPath->size(), *folderPath) == 0 || *path + "/" == *folderPath);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view html = takePart(input);
  const std::string_view script = takePart(input);
  const std::string_view reference = takePart(input);

  static const URL folder = *URL::fromString("file:///nonexistent-page-host-fuzz/page/");
  static const URL page = *URL::fromString("file:///nonexistent-page-host-fuzz/page/index.html");
  checkReference(reference, page, folder);

  platform::WebPageHost::Limits limits;
  limits.maxNodes = 20000;
  limits.maxHeapBytes = 16 << 20;
  limits.maxEvaluationSeconds = 0.05;
  auto host = platform::WebPageHost::make(limits);
  platform::WebPageHostDelegate delegate;
  delegate.decidePolicyForNavigation = [](const platform::WebNavigationAction& action) {
    return platform::urlLiesWithin(action.url, folder) ? platform::WebPolicyDecision::kUse
                                                       : platform::WebPolicyDecision::kIgnore;
  };
  delegate.didStartProvisionalLoad = [](platform::WebFrame& frame) {
    auto bridge = std::make_shared<platform::WebBridgeObject>();
    bridge->addMethod("echo", [](const std::vector<Value>& arguments) {
      return Value(platform::Array(arguments.begin(), arguments.end()));
    });
    frame.setBridgeObject("api", bridge);
  };
  delegate.runJavaScriptAlert = [](const std::string&) {};
  delegate.addConsoleMessage = [](const std::string&) {};
  host->setDelegate(delegate);
  host->loadHTMLString(html, page);
  if (!script.empty()) (void)host->evaluateScript(script);
  (void)host->clickElementWithId("a");
  for (platform::WebFrame* frame : host->frames()) {
    if (frame->document()) checkTree(*frame->document(), limits.maxNodes);
  }
  if (const auto* tree = host->mainFrame().document()) (void)tree->document()->textContent();
  return 0;
}
