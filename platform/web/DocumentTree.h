// The document tree of a page: elements with attributes and text nodes,
// parsed from HTML with libxml2's HTML reader. Only what a page script
// reaches through the host's bindings is here. Every document bounds the
// number of its live nodes; mutations are counted and the mutated nodes can
// be taken, so a caller can see how much of a page a change touched.
// A tree belongs to one thread (its page host's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class DocumentTree;

class DocumentNode : public std::enable_shared_from_this<DocumentNode> {
 public:
  enum class Type { kDocument, kElement, kText };

  ~DocumentNode();
  DocumentNode(const DocumentNode&) = delete;
  DocumentNode& operator=(const DocumentNode&) = delete;

  Type type() const { return type_; }
  // Lower-case tag name of an element; "#text" and "#document" otherwise.
  const std::string& name() const { return name_; }
  // Unique within the process, never reused.
  std::uint64_t serial() const { return serial_; }

  std::optional<std::string> attribute(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& attributes() const { return attributes_; }
  void setAttribute(std::string_view name, std::string value);
  // The attribute of this node or of its nearest ancestor that has it.
  std::optional<std::string> closestAttribute(std::string_view name) const;
  void removeAttribute(std::string_view name);

  // The text of the node and everything below it.
  std::string textContent() const;
  // Replaces the children with one text node (none for an empty text); a
  // text node takes the text itself.
  bool setTextContent(std::string text);

  std::shared_ptr<DocumentNode> parent() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<DocumentNode>>& children() const { return children_; }
  // Moves `child` here (out of its old place); false when that would put a
  // node inside itself or the document, or nest a node deeper than
  // DocumentTree::kMaximumDepth.
  bool appendChild(const std::shared_ptr<DocumentNode>& child);
  bool insertBefore(const std::shared_ptr<DocumentNode>& child,
                    const std::shared_ptr<DocumentNode>& reference);
  bool removeChild(const std::shared_ptr<DocumentNode>& child);
  bool contains(const DocumentNode& other) const;

  // Depth first, this node included.
  std::shared_ptr<DocumentNode> elementById(std::string_view id);
  std::vector<std::shared_ptr<DocumentNode>> elementsByTagName(std::string_view name);

  struct TreeState;

 private:
  friend class DocumentTree;
  DocumentNode(std::shared_ptr<TreeState> state, Type type, std::string name);
  void mutated();
  // Levels of descendants below this node.
  std::size_t height() const;

  // Shared with the tree: a node a script still holds may outlive it.
  std::shared_ptr<TreeState> state_;
  Type type_;
  std::string name_;
  std::string text_;
  std::uint64_t serial_;
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::weak_ptr<DocumentNode> parent_;
  std::vector<std::shared_ptr<DocumentNode>> children_;
};

class DocumentTree {
 public:
  static constexpr std::size_t kDefaultNodeLimit = 200000;
  // Levels below the document a node may sit at, in any tree (attached or
  // not); whatever walks a tree may recurse that deep.
  static constexpr std::size_t kMaximumDepth = 512;

  explicit DocumentTree(std::size_t nodeLimit = kDefaultNodeLimit);
  ~DocumentTree();
  DocumentTree(const DocumentTree&) = delete;
  DocumentTree& operator=(const DocumentTree&) = delete;

  // Parses `html` (UTF-8) into a fresh tree; null when it exceeds the node
  // limit or the depth limit.
  static std::unique_ptr<DocumentTree> parseHTML(std::string_view html,
                                                 std::size_t nodeLimit = kDefaultNodeLimit);

  const std::shared_ptr<DocumentNode>& document() const { return document_; }
  std::shared_ptr<DocumentNode> documentElement() const;
  std::shared_ptr<DocumentNode> body() const;

  // Null once the limit of live nodes is reached.
  std::shared_ptr<DocumentNode> createElement(std::string_view name);
  std::shared_ptr<DocumentNode> createTextNode(std::string text);

  std::size_t liveNodeCount() const;
  std::size_t nodeLimit() const;
  // Changes to its nodes since the tree was made.
  std::uint64_t mutationCount() const;
  // The nodes changed since the last call (a node whose attribute, text or
  // children changed), each once, in the order first changed.
  std::vector<std::shared_ptr<DocumentNode>> takeMutatedNodes();

 private:
  std::shared_ptr<DocumentNode> make(DocumentNode::Type type, std::string name);

  std::shared_ptr<DocumentNode::TreeState> state_;
  std::shared_ptr<DocumentNode> document_;
};

}  // namespace platform
