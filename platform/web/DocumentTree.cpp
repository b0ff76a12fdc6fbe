/*
 * Keeps a page's nodes in memory and fills them from libxml2's HTML reader. A parent owns its
 * children through shared pointers and a child points back weakly, so a subtree taken out lives on
 * only while somebody holds it. The nodes of one tree share a TreeState, which counts them against
 * the limit and records changes. An edit that alters something ends in mutated(), and
 * takeMutatedNodes() hands out what was recorded. parseHTML() copies libxml2's nodes through the
 * same create and append calls that later edits use, then empties the record.
 */
#include "platform/web/DocumentTree.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "platform/core/AsciiCase.h"

namespace platform {

// One object per tree, held by the tree and by its nodes. Its address also tells trees apart:
// insertBefore refuses a child whose state is another object, because that child is counted
// elsewhere.
struct DocumentNode::TreeState {
  std::size_t nodeLimit = 0;
  // Nodes constructed and not yet destroyed, whether attached or not, the document node included.
  std::size_t liveNodes = 0;
  std::uint64_t mutationCount = 0;
  // Weak, so that being recorded does not keep a removed node alive; takeMutatedNodes skips those
  // that have died.
  std::vector<std::weak_ptr<DocumentNode>> mutated;
  // The serials of the nodes in `mutated`, so that a node is entered once without a search. Both
  // must be cleared together, or a node would never be recorded again.
  std::unordered_set<std::uint64_t> mutatedSerials;
};

namespace {

// Atomic because trees on different threads draw from the one counter. The first serial is 1,
// which leaves 0 free to mean no node.
std::uint64_t nextSerial() {
  static std::atomic<std::uint64_t> serial{0};
  return ++serial;
}

const char* nameOf(DocumentNode::Type type) {
  return type == DocumentNode::Type::kText ? "#text" : "#document";
}

}  // namespace

// Only counts the node. The limit is checked beforehand by the two places that construct nodes,
// make() and setTextContent().
DocumentNode::DocumentNode(std::shared_ptr<TreeState> state, Type type, std::string name)
    : state_(std::move(state)), type_(type), name_(std::move(name)), serial_(nextSerial()) {
  ++state_->liveNodes;
}

// Without recursion: a node this one owns alone gives its children up to the
// loop before it goes, so a chain of any depth ends in constant stack.
DocumentNode::~DocumentNode() {
  // For a chain a, b, c where only a's owner goes: b is moved here, c is moved out of b, and b
  // then dies with no children left to recurse into. A node with another owner is merely released
  // and keeps its own subtree.
  std::vector<std::shared_ptr<DocumentNode>> pending = std::move(children_);
  while (!pending.empty()) {
    std::shared_ptr<DocumentNode> node = std::move(pending.back());
    pending.pop_back();
    if (node.use_count() == 1) {
      for (auto& child : node->children_) pending.push_back(std::move(child));
      node->children_.clear();
    }
  }
  --state_->liveNodes;
}

// Three changes to one node raise the count by 3 but leave one entry in the list, at the place of
// the first change.
void DocumentNode::mutated() {
  ++state_->mutationCount;
  if (state_->mutatedSerials.insert(serial_).second) {
    state_->mutated.push_back(weak_from_this());
  }
}

std::optional<std::string> DocumentNode::attribute(std::string_view name) const {
  for (const auto& [key, value] : attributes_) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string> DocumentNode::closestAttribute(std::string_view name) const {
  // The raw pointer outlives the locked one only because the parent has another owner, and nothing
  // on this thread lets go of it during the walk.
  for (const DocumentNode* node = this; node; node = node->parent_.lock().get()) {
    if (auto value = node->attribute(name)) return value;
  }
  return std::nullopt;
}

void DocumentNode::setAttribute(std::string_view name, std::string value) {
  if (type_ != Type::kElement) return;
  for (auto& [key, old] : attributes_) {
    if (key == name) {
      // Writing the value already there is no change, so neither the count nor the list of mutated
      // nodes moves.
      if (old == value) return;
      old = std::move(value);
      mutated();
      return;
    }
  }
  attributes_.emplace_back(std::string(name), std::move(value));
  mutated();
}

void DocumentNode::removeAttribute(std::string_view name) {
  const auto found = std::find_if(attributes_.begin(), attributes_.end(),
                                  [&](const auto& entry) { return entry.first == name; });
  if (found == attributes_.end()) return;
  attributes_.erase(found);
  mutated();
}

std::string DocumentNode::textContent() const {
  if (type_ == Type::kText) return text_;
  std::string text;
  std::vector<const DocumentNode*> pending;
  // Children go on the stack in reverse so that they come off in document order: for A, B the
  // stack holds B, A and A is taken first. The other depth-first walks below do the same.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) pending.push_back(it->get());
  while (!pending.empty()) {
    const DocumentNode* node = pending.back();
    pending.pop_back();
    if (node->type_ == Type::kText) text += node->text_;
    for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it) {
      pending.push_back(it->get());
    }
  }
  return text;
}

bool DocumentNode::setTextContent(std::string text) {
  if (type_ == Type::kText) {
    if (text_ != text) {
      text_ = std::move(text);
      mutated();
    }
    return true;
  }
  // A lone text child takes the new text in place. The node keeps its identity, and the change is
  // recorded on the child, not on this element.
  if (children_.size() == 1 && children_.front()->type_ == Type::kText) {
    return children_.front()->setTextContent(std::move(text));
  }
  // The new node is made before the old children go, so a refusal at the limit leaves the element
  // as it was. The old children still count at that moment.
  std::shared_ptr<DocumentNode> node;
  if (!text.empty()) {
    if (state_->liveNodes >= state_->nodeLimit) return false;
    node = std::shared_ptr<DocumentNode>(new DocumentNode(state_, Type::kText, "#text"));
    node->text_ = std::move(text);
  }
  // This node lives on, so a child that somebody else still holds would otherwise go on naming it
  // as its parent.
  for (const auto& child : children_) child->parent_.reset();
  children_.clear();
  if (node) {
    node->parent_ = weak_from_this();
    children_.push_back(std::move(node));
  }
  mutated();
  return true;
}

// A node contains itself. The walk goes up from `other`, so its cost is the depth, not the size of
// the subtree.
bool DocumentNode::contains(const DocumentNode& other) const {
  for (const DocumentNode* node = &other; node; node = node->parent_.lock().get()) {
    if (node == this) return true;
  }
  return false;
}

std::size_t DocumentNode::height() const {
  std::size_t height = 0;
  std::vector<std::pair<const DocumentNode*, std::size_t>> pending{{this, 0}};
  while (!pending.empty()) {
    const auto [node, level] = pending.back();
    pending.pop_back();
    height = std::max(height, level);
    for (const auto& child : node->children_) pending.emplace_back(child.get(), level + 1);
  }
  return height;
}

// Every check comes before the first change, so a refused insertion leaves both places untouched.
// A null reference appends.
bool DocumentNode::insertBefore(const std::shared_ptr<DocumentNode>& child,
                                const std::shared_ptr<DocumentNode>& reference) {
  if (!child || child->type_ == Type::kDocument || type_ == Type::kText ||
      child->state_ != state_) {
    return false;
  }
  // One walk up: the child must not be this node or above it, and the level
  // it would take (this node's and its ancestors' count) plus its own height
  // must stay within the bound.
  std::size_t level = 0;
  for (auto node = shared_from_this(); node; node = node->parent_.lock()) {
    if (node == child) return false;
    ++level;
  }
  // Under a parent 510 levels below its top the child would sit at 511: a child of height 1
  // reaches 512 and is taken, one of height 2 is refused.
  if (level + child->height() > DocumentTree::kMaximumDepth) return false;
  if (reference && reference->parent().get() != this) return false;
  // The old parent may be this very node, so the child is removed before the position is looked
  // up; erasing afterwards would invalidate the iterator.
  if (const auto old = child->parent()) old->removeChild(child);
  const auto at =
      reference ? std::find(children_.begin(), children_.end(), reference) : children_.end();
  children_.insert(at, child);
  child->parent_ = weak_from_this();
  mutated();
  return true;
}

bool DocumentNode::appendChild(const std::shared_ptr<DocumentNode>& child) {
  return insertBefore(child, nullptr);
}

bool DocumentNode::removeChild(const std::shared_ptr<DocumentNode>& child) {
  const auto found = std::find(children_.begin(), children_.end(), child);
  if (found == children_.end()) return false;
  child->parent_.reset();
  children_.erase(found);
  mutated();
  return true;
}

// The first match in document order. An element without an id never matches, not even an empty
// `id`, as an absent attribute equals no string.
std::shared_ptr<DocumentNode> DocumentNode::elementById(std::string_view id) {
  std::vector<DocumentNode*> pending{this};
  while (!pending.empty()) {
    DocumentNode* node = pending.back();
    pending.pop_back();
    if (node->type_ == Type::kElement && node->attribute("id") == id) {
      return node->shared_from_this();
    }
    for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it) {
      pending.push_back(it->get());
    }
  }
  return nullptr;
}

// Names are compared exactly and createElement stores them in lower case, so `name` must be in
// lower case too. The result owns its nodes, so a caller may edit the tree while going through it.
std::vector<std::shared_ptr<DocumentNode>> DocumentNode::elementsByTagName(std::string_view name) {
  std::vector<std::shared_ptr<DocumentNode>> found;
  std::vector<DocumentNode*> pending{this};
  while (!pending.empty()) {
    DocumentNode* node = pending.back();
    pending.pop_back();
    if (node->type_ == Type::kElement && node->name_ == name) {
      found.push_back(node->shared_from_this());
    }
    for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it) {
      pending.push_back(it->get());
    }
  }
  return found;
}

DocumentTree::DocumentTree(std::size_t nodeLimit)
    : state_(std::make_shared<DocumentNode::TreeState>()) {
  // Set before make(), which checks it. The document takes one place itself, so the limit must be
  // at least 1.
  state_->nodeLimit = nodeLimit;
  document_ = make(DocumentNode::Type::kDocument, nameOf(DocumentNode::Type::kDocument));
}

DocumentTree::~DocumentTree() = default;

std::size_t DocumentTree::liveNodeCount() const { return state_->liveNodes; }
std::size_t DocumentTree::nodeLimit() const { return state_->nodeLimit; }
std::uint64_t DocumentTree::mutationCount() const { return state_->mutationCount; }

std::shared_ptr<DocumentNode> DocumentTree::make(DocumentNode::Type type, std::string name) {
  if (state_->liveNodes >= state_->nodeLimit) return nullptr;
  return std::shared_ptr<DocumentNode>(new DocumentNode(state_, type, std::move(name)));
}

std::shared_ptr<DocumentNode> DocumentTree::createElement(std::string_view name) {
  return make(DocumentNode::Type::kElement, asciiLowercase(name));
}

std::shared_ptr<DocumentNode> DocumentTree::createTextNode(std::string text) {
  auto node = make(DocumentNode::Type::kText, "#text");
  if (node) node->text_ = std::move(text);
  return node;
}

std::vector<std::shared_ptr<DocumentNode>> DocumentTree::takeMutatedNodes() {
  std::vector<std::shared_ptr<DocumentNode>> nodes;
  for (const auto& weak : state_->mutated) {
    if (auto node = weak.lock()) nodes.push_back(std::move(node));
  }
  // Only the record is emptied; mutationCount() goes on rising over the life of the tree.
  state_->mutated.clear();
  state_->mutatedSerials.clear();
  return nodes;
}

std::shared_ptr<DocumentNode> DocumentTree::documentElement() const {
  for (const auto& child : document_->children()) {
    if (child->type() == DocumentNode::Type::kElement) return child;
  }
  return nullptr;
}

std::shared_ptr<DocumentNode> DocumentTree::body() const {
  const auto root = documentElement();
  if (!root) return nullptr;
  const auto found = root->elementsByTagName("body");
  return found.empty() ? nullptr : found.front();
}

namespace {

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

std::string xmlText(const xmlChar* text) {
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Copies libxml2's nodes from `first` on, with all below them, under `to`;
// false when the node limit or the depth limit is reached. Iterative: a
// deeply nested page cannot exhaust the stack.
bool copyNodes(DocumentTree& tree, xmlNode* first, const std::shared_ptr<DocumentNode>& to) {
  struct Level {
    xmlNode* node;
    std::shared_ptr<DocumentNode> parent;
    std::size_t depth;  // of the nodes of this level
  };
  std::vector<Level> pending{{first, to, 1}};
  while (!pending.empty()) {
    // A copy, not a reference: the entry is popped at once, and pushing further levels may move
    // the vector's storage.
    auto [node, parent, depth] = pending.back();
    pending.pop_back();
    if (node && depth > DocumentTree::kMaximumDepth) return false;
    for (; node; node = node->next) {
      std::shared_ptr<DocumentNode> copy;
      if (node->type == XML_ELEMENT_NODE) {
        copy = tree.createElement(xmlText(node->name));
        if (!copy) return false;
        for (xmlAttr* attr = node->properties; attr; attr = attr->next) {
          // libxml2 allocates this string, so it is freed here. An attribute written without a
          // value gives null, which xmlText turns into an empty string.
          xmlChar* value = xmlNodeListGetString(node->doc, attr->children, 1);
          copy->setAttribute(xmlText(attr->name), xmlText(value));
          xmlFree(value);
        }
        if (node->children) pending.push_back({node->children, copy, depth + 1});
      } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        // libxml2's HTML reader keeps script bodies as CDATA, so both kinds become text nodes and
        // textContent() returns a script's source.
        copy = tree.createTextNode(xmlText(node->content));
        if (!copy) return false;
      } else {
        // Comments, the doctype and other kinds of node are left out, along with anything below
        // them.
        continue;
      }
      parent->appendChild(copy);
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<DocumentTree> DocumentTree::parseHTML(std::string_view html,
                                                      std::size_t nodeLimit) {
  auto tree = std::make_unique<DocumentTree>(nodeLimit);
  if (html.empty()) return tree;
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                      HTML_PARSE_NONET | HTML_PARSE_COMPACT;
  std::unique_ptr<xmlDoc, XmlDocFree> doc(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options));
  if (!doc) return tree;
  if (!copyNodes(*tree, doc->children, tree->document_)) return nullptr;
  // The copying itself was recorded as changes. Dropping the list makes the first
  // takeMutatedNodes() return later changes only, while the count keeps those of the build.
  tree->takeMutatedNodes();
  return tree;
}

}  // namespace platform
