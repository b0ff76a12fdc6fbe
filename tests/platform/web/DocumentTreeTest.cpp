#include "platform/web/DocumentTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Value.h"
#include "platform/web/WebPageHost.h"

namespace document_tree_test {

using platform::DocumentNode;
using platform::DocumentTree;
using platform::Value;
using platform::WebPageHost;

constexpr std::size_t kMaximumDepth = DocumentTree::kMaximumDepth;

// A chain of `length` elements below `top`; the last one.
std::shared_ptr<DocumentNode> chain(DocumentTree& tree, std::shared_ptr<DocumentNode> top,
                                    std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    auto next = tree.createElement("div");
    if (!top->appendChild(next)) return nullptr;
    top = next;
  }
  return top;
}

TEST(DocumentTree, NoNodeSitsDeeperThanTheBoundAttachedOrNot) {
  DocumentTree tree;
  // Below the document: the bound itself is reached, one more is refused.
  const auto deepest = chain(tree, tree.document(), kMaximumDepth);
  ASSERT_TRUE(deepest);
  EXPECT_FALSE(deepest->appendChild(tree.createElement("p")));
  EXPECT_FALSE(deepest->appendChild(tree.createTextNode("")));

  // A detached tree is bounded alike, and moving it counts its whole height.
  const auto loose = tree.createElement("section");
  const auto bottom = chain(tree, loose, kMaximumDepth);
  ASSERT_TRUE(bottom);
  EXPECT_FALSE(bottom->appendChild(tree.createElement("p")));
  EXPECT_FALSE(tree.document()->appendChild(loose));
  const auto holder = tree.createElement("div");
  EXPECT_FALSE(holder->appendChild(loose));
  EXPECT_FALSE(holder->insertBefore(loose, nullptr));
  EXPECT_EQ(loose->parent(), nullptr);
  // Shallower again once its bottom is taken off.
  ASSERT_TRUE(bottom->parent()->removeChild(bottom));
  EXPECT_TRUE(holder->appendChild(loose));
}

// The parser keeps fewer levels than the bound (libxml2 stops nesting at
// 256); a page nested far deeper still comes out within it, whole or not.
TEST(DocumentTree, APageNestedBeyondTheBoundStaysWithinIt) {
  std::string html;
  for (int i = 0; i < 150000; ++i) html += "<span>";
  const auto tree = DocumentTree::parseHTML(html + "x");
  if (!tree) return;
  std::size_t deepest = 0;
  std::vector<std::pair<const DocumentNode*, std::size_t>> pending{{tree->document().get(), 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    for (const auto& child : node->children()) pending.emplace_back(child.get(), depth + 1);
  }
  EXPECT_LE(deepest, kMaximumDepth);
  EXPECT_GT(deepest, 200u);
}

TEST(DocumentTree, WalksAndTextKeepDocumentOrder) {
  const auto tree = DocumentTree::parseHTML(
      "<html><body><p id='a'>one<b id='x'>two</b></p><p id='x'>three</p>four</body></html>");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->body()->textContent(), "onetwothreefour");
  const auto first = tree->document()->elementById("x");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name(), "b");
  EXPECT_FALSE(tree->document()->elementById("missing"));
}

// What a page's script can build: a chain as deep as the node limit allows
// stops at the bound with an error the page sees; the page, its text and its
// teardown hold.
TEST(DocumentTree, AScriptedDeepChainStopsAtTheBound) {
  auto host = WebPageHost::make();
  host->loadHTMLString("<html><body></body></html>", std::nullopt);
  const Value built = host->evaluateScript(
      "var n = document.body, depth = 0;"
      "try { for (var i = 0; i < 150000; i++) {"
      "  var c = document.createElement('div'); n.appendChild(c); n = c; depth++; } }"
      "catch (e) { 'stopped at ' + depth }");
  // html and body sit above the chain.
  EXPECT_EQ(built, Value("stopped at " + std::to_string(kMaximumDepth - 2)));
  EXPECT_EQ(host->evaluateScript("document.body.textContent"), Value(""));
  host.reset();
}

}  // namespace document_tree_test
