// The page host of this build: each frame's document is a DocumentTree, its
// script runs in a Duktape heap of its own, and the DOM calls a page may
// make are bound by hand below (no markup can be set from script: there is
// no innerHTML). Duktape here is built without an execution time-out, so a
// script's time is bounded where it allocates or calls into the host: past
// the deadline every allocation fails and every binding throws.
#include <duktape.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/JSONSerialization.h"
#include "platform/core/Log.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"
#include "platform/web/DocumentTree.h"
#include "platform/web/URLResolution.h"
#include "platform/web/URLSchemeHandler.h"
#include "platform/web/WebPageHost.h"

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;
using NodePtr = std::shared_ptr<DocumentNode>;

constexpr char kNodeKey[] =
    "\xFF"
    "node";
constexpr char kFrameKey[] =
    "\xFF"
    "frame";
constexpr char kNameKey[] =
    "\xFF"
    "name";
constexpr char kMethodKey[] =
    "\xFF"
    "method";
constexpr char kElementPrototype[] = "elementPrototype";
constexpr char kClassListPrototype[] = "classListPrototype";
constexpr char kListeners[] = "listeners";

// ---- Heap budget: bytes and time.

struct HeapBudget {
  std::size_t used = 0;
  std::size_t limit = 0;
  std::optional<SteadyClock::time_point> deadline;
  bool expired() const { return deadline && SteadyClock::now() > *deadline; }
};

constexpr std::size_t kHeader = alignof(std::max_align_t);

void* budgetAlloc(void* udata, duk_size_t size) {
  auto* budget = static_cast<HeapBudget*>(udata);
  if (budget->expired() || budget->used + size > budget->limit) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget->used += size;
  return block + kHeader;
}

void budgetFree(void* udata, void* ptr) {
  if (!ptr) return;
  auto* budget = static_cast<HeapBudget*>(udata);
  unsigned char* block = static_cast<unsigned char*>(ptr) - kHeader;
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  budget->used -= size;
  std::free(block);
}

void* budgetRealloc(void* udata, void* ptr, duk_size_t size) {
  if (!ptr) return budgetAlloc(udata, size);
  if (size == 0) {
    budgetFree(udata, ptr);
    return nullptr;
  }
  auto* budget = static_cast<HeapBudget*>(udata);
  unsigned char* block = static_cast<unsigned char*>(ptr) - kHeader;
  std::size_t old;
  std::memcpy(&old, block, sizeof old);
  if (size > old && (budget->expired() || budget->used + (size - old) > budget->limit)) {
    return nullptr;
  }
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  budget->used = budget->used - old + size;
  return grown + kHeader;
}

void fatalError(void*, const char* message) {
  // Only reached for an error outside a protected call, which the host never makes.
  log(std::string("page script: fatal error: ") + (message ? message : ""));
  std::abort();
}

// ---- Values between the page and the host.

void pushValue(duk_context* ctx, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::None:
      duk_push_undefined(ctx);
      return;
    case Value::Kind::Null:
      duk_push_null(ctx);
      return;
    case Value::Kind::Bool:
      duk_push_boolean(ctx, value.boolValue());
      return;
    case Value::Kind::String:
      duk_push_lstring(ctx, value.asString().data(), value.asString().size());
      return;
    case Value::Kind::Array: {
      const duk_idx_t array = duk_push_array(ctx);
      duk_uarridx_t index = 0;
      for (const Value& item : value.asArray()) {
        pushValue(ctx, item);
        duk_put_prop_index(ctx, array, index++);
      }
      return;
    }
    case Value::Kind::Dictionary: {
      const duk_idx_t object = duk_push_object(ctx);
      for (const auto& [key, item] : value.asDictionary()) {
        if (!key.isString()) continue;
        pushValue(ctx, item);
        duk_put_prop_lstring(ctx, object, key.asString().data(), key.asString().size());
      }
      return;
    }
    default:
      if (value.isNumber()) {
        duk_push_number(ctx, value.doubleValue());
      } else {
        const std::string text = value.description();
        duk_push_lstring(ctx, text.data(), text.size());
      }
  }
}

Value valueAt(duk_context* ctx, duk_idx_t index) {
  switch (duk_get_type(ctx, index)) {
    case DUK_TYPE_NULL:
      return Value::null();
    case DUK_TYPE_BOOLEAN:
      return Value(static_cast<bool>(duk_get_boolean(ctx, index)));
    case DUK_TYPE_NUMBER: {
      // Whole numbers within the exact range of a double become integers;
      // the range is checked first, as converting one outside 64 bits is
      // undefined (1e300, infinities, NaN stay reals).
      const double number = duk_get_number(ctx, index);
      if (number > -9.0e15 && number < 9.0e15 && number == std::trunc(number)) {
        return Value(static_cast<std::int64_t>(number));
      }
      return Value(number);
    }
    case DUK_TYPE_STRING: {
      duk_size_t length = 0;
      const char* text = duk_get_lstring(ctx, index, &length);
      return Value(std::string(text, length));
    }
    case DUK_TYPE_OBJECT: {
      if (duk_is_function(ctx, index)) return Value();
      duk_dup(ctx, index);
      const char* json = duk_json_encode(ctx, -1);
      const std::string text = json ? json : "";
      duk_pop(ctx);
      Error error;
      return JSONSerialization::JSONObjectWithData(
          Data(text.begin(), text.end()), JSONSerialization::kJSONReadingFragmentsAllowed, &error);
    }
    default:
      return Value();
  }
}

std::string errorText(duk_context* ctx, duk_idx_t index) {
  duk_dup(ctx, index);
  const char* text = duk_safe_to_string(ctx, -1);
  std::string result = text ? text : "";
  duk_pop(ctx);
  return result;
}

std::optional<std::string> readFileBounded(const std::filesystem::path& path, std::size_t limit) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > limit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string text(size, '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return text;
}

class ScriptedPageHost;

// ---- One frame: its document and its script heap.

class ScriptFrame : public WebFrame {
 public:
  ScriptFrame(ScriptedPageHost& host, bool mainFrame) : host_(host), mainFrame_(mainFrame) {}
  ~ScriptFrame() override { tearDown(); }

  bool isMainFrame() const override { return mainFrame_; }
  std::optional<URL> url() const override { return url_; }
  DocumentTree* document() override { return tree_.get(); }
  void setBridgeObject(const std::string& name,
                       std::shared_ptr<const WebBridgeObject> bridge) override;

  // Replaces the document and runs its scripts.
  void load(std::string_view html, std::optional<URL> url);
  Value evaluate(std::string_view script);
  bool dispatchClick(const NodePtr& target);
  void runScripts();

  duk_context* context() const { return ctx_; }
  ScriptedPageHost& host() { return host_; }
  HeapBudget& budget() { return budget_; }
  std::vector<std::unique_ptr<ScriptFrame>>& subframes() { return subframes_; }

  // Binding helpers.
  bool isLiveBridge(const std::string& name, const std::string& method,
                    std::shared_ptr<const WebBridgeObject>* bridge);
  void pushNode(const NodePtr& node);
  NodePtr nodeAt(duk_idx_t index);
  void checkBudget();
  // Starts the time one turn of script may take; a nested turn (a binding
  // calling back into the page) keeps the outer deadline. True for the outer turn.
  bool beginTurn();
  // Ends the outer turn: the deadline goes, and listeners of nodes that are gone.
  void endTurn(bool outer);
  // A script's failure goes to the console listener, or else to the log.
  void reportScriptError(const std::string& source, const std::string& message);
  void addListener(const NodePtr& node, duk_idx_t typeIndex, duk_idx_t functionIndex);
  void pruneListeners();

 private:
  void tearDown();
  void installGlobals();
  bool evaluateWithBudget(std::string_view source, const char* name, Value* result);

  ScriptedPageHost& host_;
  bool mainFrame_;
  std::optional<URL> url_;
  std::unique_ptr<DocumentTree> tree_;
  HeapBudget budget_;
  duk_context* ctx_ = nullptr;
  std::map<std::string, std::shared_ptr<const WebBridgeObject>> bridges_;
  std::unordered_map<std::uint64_t, std::weak_ptr<DocumentNode>> listenedNodes_;
  std::vector<std::unique_ptr<ScriptFrame>> subframes_;
};

ScriptFrame* frameOf(duk_context* ctx) {
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, kFrameKey);
  auto* frame = static_cast<ScriptFrame*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  return frame;
}

// ---- The host.

class ScriptedPageHost : public WebPageHost {
 public:
  explicit ScriptedPageHost(Limits limits) : limits_(limits), main_(*this, true) {}

  void setDelegate(WebPageHostDelegate delegate) override { delegate_ = std::move(delegate); }
  const WebPageHostDelegate& delegate() const { return delegate_; }
  const Limits& limits() const { return limits_; }

  void loadHTMLString(std::string_view html, std::optional<URL> baseURL) override {
    if (html.size() > limits_.maxHTMLBytes) {
      log("page host: page too large, not loaded");
      return;
    }
    if (baseURL && !allows({*baseURL, WebNavigationType::kOther, true})) return;
    loadInFrame(main_, html, std::move(baseURL));
  }

  Value evaluateScript(std::string_view script) override {
    Value result = main_.evaluate(script);
    runPendingNavigation();
    return result;
  }

  WebFrame& mainFrame() override { return main_; }
  std::vector<WebFrame*> frames() override {
    std::vector<WebFrame*> all{&main_};
    for (const auto& sub : main_.subframes()) all.push_back(sub.get());
    return all;
  }

  std::uint32_t dragSourceActionMask() const override { return dragSource_; }
  void setDragSourceActionMask(std::uint32_t mask) override { dragSource_ = mask; }
  std::uint32_t dragDestinationActionMask() const override { return dragDestination_; }
  void setDragDestinationActionMask(std::uint32_t mask) override { dragDestination_ = mask; }
  bool verticalElasticity() const override { return elastic_; }
  void setVerticalElasticity(bool elastic) override { elastic_ = elastic; }

  bool clickElementWithId(std::string_view id) override { return clickElement(elementWithId(id)); }

  bool clickElement(const NodePtr& element) override {
    DocumentTree* tree = main_.document();
    if (!element || element->type() != DocumentNode::Type::kElement || !tree ||
        !tree->document()->contains(*element)) {
      return false;
    }
    main_.dispatchClick(element);
    runPendingNavigation();
    return true;
  }

  std::vector<WebContextMenuItem> contextMenuForElementWithId(std::string_view id) override {
    std::vector<WebContextMenuItem> items;
    const NodePtr node = elementWithId(id);
    if (linkOf(node)) {
      items.push_back({kWebMenuItemTagOpenLinkInNewWindow, "Open Link in New Window"});
      items.push_back({kWebMenuItemTagDownloadLinkToDisk, "Download Linked File"});
      items.push_back({kWebMenuItemTagCopyLinkToClipboard, "Copy Link"});
    }
    if (node && node->name() == "img") {
      items.push_back({kWebMenuItemTagOpenImageInNewWindow, "Open Image in New Window"});
      items.push_back({kWebMenuItemTagDownloadImageToDisk, "Download Image"});
      items.push_back({kWebMenuItemTagCopyImageToClipboard, "Copy Image"});
    }
    if (items.empty()) {
      items.push_back({kWebMenuItemTagGoBack, "Back"});
      items.push_back({kWebMenuItemTagGoForward, "Forward"});
      items.push_back({kWebMenuItemTagStop, "Stop"});
      items.push_back({kWebMenuItemTagReload, "Reload Page"});
      items.push_back({kWebMenuItemTagOpenFrameInNewWindow, "Open Frame in New Window"});
    }
    items.push_back({kWebMenuItemTagCopy, "Copy"});
    if (delegate_.contextMenuItems) return delegate_.contextMenuItems(std::move(items));
    return items;
  }

  bool selectTextOfElementWithId(std::string_view id) override {
    if (!elementWithId(id)) return false;
    return !delegate_.shouldChangeSelection || delegate_.shouldChangeSelection();
  }

  void goBack() override {
    const std::optional<URL> previous = previousURL();
    if (!previous) return;
    queueNavigation(main_, *previous, WebNavigationType::kBackForward);
    runPendingNavigation();
  }
  void reload() override {
    if (main_.url()) queueNavigation(main_, *main_.url(), WebNavigationType::kReload);
    runPendingNavigation();
  }
  std::optional<URL> previousURL() const {
    if (history_.size() < 2) return std::nullopt;
    return history_[history_.size() - 2];
  }

  // From the bindings: a load the page's script asked for, run once the
  // script has returned (a frame cannot replace the heap it runs in).
  void queueNavigation(ScriptFrame& frame, URL url, WebNavigationType type) {
    pending_.push_back({&frame, std::move(url), type});
  }
  std::optional<std::string> loadResource(const URL& url, std::size_t limit) {
    if (url.isFileURL()) {
      // The very path a policy compared (urlLiesWithin), not a second reading of it.
      const std::optional<std::string> path = normalisedPath(url);
      return path ? readFileBounded(*path, limit) : std::nullopt;
    }
    const std::optional<URLSchemeLoad> load = URLSchemeRegistry::load(url);
    if (!load || load->error || load->data.size() > limit) return std::nullopt;
    return std::string(load->data.begin(), load->data.end());
  }
  void loadSubframes(ScriptFrame& frame);

 private:
  struct PendingNavigation {
    ScriptFrame* frame;
    URL url;
    WebNavigationType type;
  };

  bool allows(const WebNavigationAction& action) {
    return !delegate_.decidePolicyForNavigation ||
           delegate_.decidePolicyForNavigation(action) == WebPolicyDecision::kUse;
  }

  void loadInFrame(ScriptFrame& frame, std::string_view html, std::optional<URL> url,
                   WebNavigationType type = WebNavigationType::kOther) {
    if (frame.isMainFrame() && url) {
      if (type == WebNavigationType::kBackForward && !history_.empty()) {
        history_.pop_back();
      } else if (type != WebNavigationType::kReload) {
        history_.push_back(*url);
      }
    }
    frame.load(html, std::move(url));
    runPendingNavigation();
  }

  void navigate(ScriptFrame& frame, const URL& url, WebNavigationType type) {
    if (!allows({url, type, frame.isMainFrame()})) return;
    const std::optional<std::string> html = loadResource(url, limits_.maxHTMLBytes);
    loadInFrame(frame, html.value_or(std::string()), url, type);
  }

  void runPendingNavigation() {
    if (draining_) return;  // the outer call takes what this load queued
    draining_ = true;
    // Bounded: a page that navigates on every load stops after a few rounds.
    for (int round = 0; round < 8 && !pending_.empty(); ++round) {
      PendingNavigation next = std::move(pending_.front());
      pending_.pop_front();
      if (!isLiveFrame(next.frame)) continue;
      navigate(*next.frame, next.url, next.type);
    }
    pending_.clear();
    draining_ = false;
    reportDocumentChange();
  }

  // A document is known by its root's serial (never reused) and its count
  // of changes.
  void reportDocumentChange() {
    const DocumentTree* tree = main_.document();
    const std::pair<std::uint64_t, std::uint64_t> seen =
        tree ? std::pair{tree->document()->serial(), tree->mutationCount()}
             : std::pair<std::uint64_t, std::uint64_t>{0, 0};
    if (seen == reportedDocument_) return;
    reportedDocument_ = seen;
    if (delegate_.didChangeDocument) delegate_.didChangeDocument();
  }

  bool isLiveFrame(const ScriptFrame* frame) {
    if (frame == &main_) return true;
    for (const auto& sub : main_.subframes()) {
      if (sub.get() == frame) return true;
    }
    return false;
  }

  NodePtr elementWithId(std::string_view id) {
    DocumentTree* tree = main_.document();
    return tree ? tree->document()->elementById(id) : nullptr;
  }

  static NodePtr linkOf(NodePtr node) {
    for (; node; node = node->parent()) {
      if (node->name() == "a" && node->attribute("href")) return node;
    }
    return nullptr;
  }

  friend class ScriptFrame;
  Limits limits_;
  WebPageHostDelegate delegate_;
  std::pair<std::uint64_t, std::uint64_t> reportedDocument_{0, 0};
  ScriptFrame main_;
  std::deque<PendingNavigation> pending_;
  bool draining_ = false;
  std::vector<URL> history_;
  std::uint32_t dragSource_ = kWebDragActionAny;
  std::uint32_t dragDestination_ = kWebDragActionAny;
  bool elastic_ = true;
};

// ---- Bindings.

[[noreturn]] void throwError(duk_context* ctx, const char* message) {
  (void)duk_error(ctx, DUK_ERR_TYPE_ERROR, "%s", message);
  std::abort();  // not reached: duk_error does not return
}

// A thrown error unwinds with longjmp, past C++ destructors: nothing that
// owns a node may be alive where a binding throws.
NodePtr thisNode(duk_context* ctx) {
  ScriptFrame* frame = frameOf(ctx);
  frame->checkBudget();
  duk_push_this(ctx);
  NodePtr node = frame->nodeAt(-1);
  duk_pop(ctx);
  if (!node) throwError(ctx, "not a node");
  return node;
}

std::string stringArg(duk_context* ctx, duk_idx_t index) {
  duk_size_t length = 0;
  const char* text = duk_safe_to_lstring(ctx, index, &length);
  return std::string(text, length);
}

duk_ret_t nodeFinalizer(duk_context* ctx) {
  duk_get_prop_string(ctx, 0, kNodeKey);
  delete static_cast<NodePtr*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  duk_push_pointer(ctx, nullptr);
  duk_put_prop_string(ctx, 0, kNodeKey);
  return 0;
}

duk_ret_t documentGetElementById(duk_context* ctx) {
  ScriptFrame* frame = frameOf(ctx);
  frame->checkBudget();
  frame->pushNode(frame->document()->document()->elementById(stringArg(ctx, 0)));
  return 1;
}

duk_ret_t documentCreateElement(duk_context* ctx) {
  ScriptFrame* frame = frameOf(ctx);
  frame->checkBudget();
  NodePtr node = frame->document()->createElement(stringArg(ctx, 0));
  if (!node) throwError(ctx, "too many nodes");
  frame->pushNode(node);
  return 1;
}

duk_ret_t documentCreateTextNode(duk_context* ctx) {
  ScriptFrame* frame = frameOf(ctx);
  frame->checkBudget();
  NodePtr node = frame->document()->createTextNode(stringArg(ctx, 0));
  if (!node) throwError(ctx, "too many nodes");
  frame->pushNode(node);
  return 1;
}

duk_ret_t documentBody(duk_context* ctx) {
  frameOf(ctx)->pushNode(frameOf(ctx)->document()->body());
  return 1;
}

duk_ret_t elementAppendChild(duk_context* ctx) {
  bool appended = false;
  {
    const NodePtr self = thisNode(ctx);
    const NodePtr child = frameOf(ctx)->nodeAt(0);
    appended = child && self->appendChild(child);
  }
  if (!appended) throwError(ctx, "cannot append");
  duk_dup(ctx, 0);
  return 1;
}

duk_ret_t elementInsertBefore(duk_context* ctx) {
  bool inserted = false;
  {
    const NodePtr self = thisNode(ctx);
    const NodePtr child = frameOf(ctx)->nodeAt(0);
    const NodePtr reference = frameOf(ctx)->nodeAt(1);
    inserted = child && self->insertBefore(child, reference);
  }
  if (!inserted) throwError(ctx, "cannot insert");
  duk_dup(ctx, 0);
  return 1;
}

duk_ret_t elementRemoveChild(duk_context* ctx) {
  bool removed = false;
  {
    const NodePtr self = thisNode(ctx);
    const NodePtr child = frameOf(ctx)->nodeAt(0);
    removed = child && self->removeChild(child);
  }
  if (!removed) throwError(ctx, "not a child");
  duk_dup(ctx, 0);
  return 1;
}

duk_ret_t elementSetAttribute(duk_context* ctx) {
  thisNode(ctx)->setAttribute(stringArg(ctx, 0), stringArg(ctx, 1));
  return 0;
}

duk_ret_t elementGetAttribute(duk_context* ctx) {
  const std::optional<std::string> value = thisNode(ctx)->attribute(stringArg(ctx, 0));
  if (value) {
    duk_push_lstring(ctx, value->data(), value->size());
  } else {
    duk_push_null(ctx);
  }
  return 1;
}

duk_ret_t elementRemoveAttribute(duk_context* ctx) {
  thisNode(ctx)->removeAttribute(stringArg(ctx, 0));
  return 0;
}

duk_ret_t elementAddEventListener(duk_context* ctx) {
  const NodePtr self = thisNode(ctx);
  if (!duk_is_function(ctx, 1)) return 0;
  frameOf(ctx)->addListener(self, 0, 1);
  return 0;
}

duk_ret_t elementClick(duk_context* ctx) {
  frameOf(ctx)->dispatchClick(thisNode(ctx));
  return 0;
}

duk_ret_t elementGetTextContent(duk_context* ctx) {
  const std::string text = thisNode(ctx)->textContent();
  duk_push_lstring(ctx, text.data(), text.size());
  return 1;
}

duk_ret_t elementSetTextContent(duk_context* ctx) {
  if (!thisNode(ctx)->setTextContent(stringArg(ctx, 0))) throwError(ctx, "too many nodes");
  return 0;
}

// Accessors reflecting one attribute; the attribute's name is the magic
// index into this table.
constexpr const char* kReflected[] = {"id", "class", "href", "src", "title", "value"};
constexpr const char* kReflectedProperty[] = {"id", "className", "href", "src", "title", "value"};

duk_ret_t reflectedGet(duk_context* ctx) {
  const std::optional<std::string> value =
      thisNode(ctx)->attribute(kReflected[duk_get_current_magic(ctx)]);
  const std::string text = value.value_or("");
  duk_push_lstring(ctx, text.data(), text.size());
  return 1;
}

duk_ret_t reflectedSet(duk_context* ctx) {
  thisNode(ctx)->setAttribute(kReflected[duk_get_current_magic(ctx)], stringArg(ctx, 0));
  return 0;
}

duk_ret_t elementGetHidden(duk_context* ctx) {
  duk_push_boolean(ctx, thisNode(ctx)->attribute("hidden").has_value());
  return 1;
}

duk_ret_t elementSetHidden(duk_context* ctx) {
  const NodePtr self = thisNode(ctx);
  if (duk_to_boolean(ctx, 0)) {
    self->setAttribute("hidden", "");
  } else {
    self->removeAttribute("hidden");
  }
  return 0;
}

duk_ret_t elementGetTagName(duk_context* ctx) {
  std::string name = thisNode(ctx)->name();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  duk_push_lstring(ctx, name.data(), name.size());
  return 1;
}

duk_ret_t elementGetParentNode(duk_context* ctx) {
  frameOf(ctx)->pushNode(thisNode(ctx)->parent());
  return 1;
}

duk_ret_t elementGetClassList(duk_context* ctx) {
  const NodePtr self = thisNode(ctx);
  duk_push_object(ctx);
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, kClassListPrototype);
  duk_set_prototype(ctx, -3);
  duk_pop(ctx);
  duk_push_this(ctx);
  duk_put_prop_string(ctx, -2, kNodeKey);  // the element itself keeps the node
  return 1;
}

std::vector<std::string> classesOf(const DocumentNode& node) {
  std::vector<std::string> classes;
  const std::string text = node.attribute("class").value_or("");
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) classes.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return classes;
}

NodePtr classListNode(duk_context* ctx) {
  frameOf(ctx)->checkBudget();
  duk_push_this(ctx);
  duk_get_prop_string(ctx, -1, kNodeKey);
  NodePtr node = frameOf(ctx)->nodeAt(-1);
  duk_pop_2(ctx);
  if (!node) throwError(ctx, "not a class list");
  return node;
}

// magic: 0 add, 1 remove, 2 toggle, 3 contains.
duk_ret_t classListChange(duk_context* ctx) {
  const NodePtr node = classListNode(ctx);
  const std::string name = stringArg(ctx, 0);
  std::vector<std::string> classes = classesOf(*node);
  const auto found = std::find(classes.begin(), classes.end(), name);
  const bool present = found != classes.end();
  const int magic = duk_get_current_magic(ctx);
  bool want = magic == 0 || (magic == 2 && !present) || (magic == 3 && present);
  if (magic == 2 && duk_get_top(ctx) > 1 && !duk_is_undefined(ctx, 1)) {
    want = duk_to_boolean(ctx, 1);
  }
  if (magic == 3) {
    duk_push_boolean(ctx, present);
    return 1;
  }
  if (want && !present) classes.push_back(name);
  if (!want && present) classes.erase(found);
  if (want != present) {
    std::string text;
    for (const std::string& c : classes) text += (text.empty() ? "" : " ") + c;
    node->setAttribute("class", text);
  }
  duk_push_boolean(ctx, want);
  return 1;
}

duk_ret_t locationAssign(duk_context* ctx) {
  ScriptFrame* frame = frameOf(ctx);
  const std::optional<URL> url = resolveURL(stringArg(ctx, 0), frame->url());
  if (url) frame->host().queueNavigation(*frame, *url, WebNavigationType::kOther);
  return 0;
}

duk_ret_t locationGetHref(duk_context* ctx) {
  const std::optional<URL> url = frameOf(ctx)->url();
  const std::string text = url ? url->absoluteString() : "about:blank";
  duk_push_lstring(ctx, text.data(), text.size());
  return 1;
}

duk_ret_t locationReload(duk_context* ctx) {
  ScriptFrame* frame = frameOf(ctx);
  if (frame->url())
    frame->host().queueNavigation(*frame, *frame->url(), WebNavigationType::kReload);
  return 0;
}

duk_ret_t historyBack(duk_context* ctx) {
  ScriptFrame* frame = frameOf(ctx);
  if (!frame->isMainFrame()) return 0;
  if (const std::optional<URL> previous = frame->host().previousURL()) {
    frame->host().queueNavigation(*frame, *previous, WebNavigationType::kBackForward);
  }
  return 0;
}

// magic: 0 alert, 1 console.
duk_ret_t reportMessage(duk_context* ctx) {
  ScriptFrame* frame = frameOf(ctx);
  std::string message;
  for (duk_idx_t i = 0; i < duk_get_top(ctx); ++i) {
    if (i) message += ' ';
    message += stringArg(ctx, i);
  }
  const WebPageHostDelegate& delegate = frame->host().delegate();
  const auto& listener =
      duk_get_current_magic(ctx) == 0 ? delegate.runJavaScriptAlert : delegate.addConsoleMessage;
  if (listener) {
    listener(message);
  } else {
    log("page: " + message);
  }
  return 0;
}

duk_ret_t bridgeCall(duk_context* ctx) {
  ScriptFrame* frame = frameOf(ctx);
  frame->checkBudget();
  duk_push_current_function(ctx);
  duk_get_prop_string(ctx, -1, kNameKey);
  const std::string name = duk_safe_to_string(ctx, -1);
  duk_get_prop_string(ctx, -2, kMethodKey);
  const std::string method = duk_safe_to_string(ctx, -1);
  duk_pop_3(ctx);
  std::vector<Value> arguments;
  const duk_idx_t count = duk_get_top(ctx);
  for (duk_idx_t i = 0; i < count; ++i) arguments.push_back(valueAt(ctx, i));
  const WebBridgeObject::Method* call = nullptr;
  std::shared_ptr<const WebBridgeObject> keep;
  if (frame->isLiveBridge(name, method, &keep)) call = &keep->methods().at(method);
  if (!call) throwError(ctx, "no such bridge method");
  pushValue(ctx, (*call)(arguments));
  return 1;
}

void defineAccessor(duk_context* ctx, duk_idx_t object, const char* name, duk_c_function get,
                    duk_c_function set, int magic = 0) {
  object = duk_normalize_index(ctx, object);
  duk_push_string(ctx, name);
  duk_push_c_function(ctx, get, 0);
  duk_set_magic(ctx, -1, magic);
  duk_uint_t flags = DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_SET_ENUMERABLE;
  if (set) {
    duk_push_c_function(ctx, set, 1);
    duk_set_magic(ctx, -1, magic);
    flags |= DUK_DEFPROP_HAVE_SETTER;
  }
  duk_def_prop(ctx, object, flags);
}

void defineMethod(duk_context* ctx, duk_idx_t object, const char* name, duk_c_function function,
                  duk_idx_t arguments, int magic = 0) {
  object = duk_normalize_index(ctx, object);
  duk_push_c_function(ctx, function, arguments);
  duk_set_magic(ctx, -1, magic);
  duk_put_prop_string(ctx, object, name);
}

}  // namespace

// ---- ScriptFrame.

bool ScriptFrame::isLiveBridge(const std::string& name, const std::string& method,
                               std::shared_ptr<const WebBridgeObject>* bridge) {
  const auto found = bridges_.find(name);
  if (found == bridges_.end() || !found->second->methods().count(method)) return false;
  *bridge = found->second;
  return true;
}

void ScriptFrame::setBridgeObject(const std::string& name,
                                  std::shared_ptr<const WebBridgeObject> bridge) {
  if (!ctx_) return;
  bridges_[name] = bridge;
  duk_push_global_object(ctx_);
  duk_push_object(ctx_);
  if (bridge) {
    for (const auto& [method, function] : bridge->methods()) {
      duk_push_c_function(ctx_, bridgeCall, DUK_VARARGS);
      duk_push_string(ctx_, name.c_str());
      duk_put_prop_string(ctx_, -2, kNameKey);
      duk_push_string(ctx_, method.c_str());
      duk_put_prop_string(ctx_, -2, kMethodKey);
      duk_put_prop_string(ctx_, -2, method.c_str());
    }
  }
  duk_put_prop_string(ctx_, -2, name.c_str());
  duk_pop(ctx_);
}

void ScriptFrame::tearDown() {
  subframes_.clear();
  bridges_.clear();
  listenedNodes_.clear();
  if (ctx_) {
    budget_.deadline.reset();
    duk_destroy_heap(ctx_);
    ctx_ = nullptr;
  }
  tree_.reset();
}

void ScriptFrame::load(std::string_view html, std::optional<URL> url) {
  tearDown();
  url_ = std::move(url);
  const WebPageHost::Limits& limits = host_.limits();
  tree_ = DocumentTree::parseHTML(html, limits.maxNodes);
  if (!tree_) {
    log("page host: page has too many nodes, loaded empty");
    tree_ = DocumentTree::parseHTML("", limits.maxNodes);
  }
  budget_ = HeapBudget{};
  budget_.limit = limits.maxHeapBytes;
  ctx_ = duk_create_heap(budgetAlloc, budgetRealloc, budgetFree, &budget_, fatalError);
  if (!ctx_) return;
  installGlobals();
  if (host_.delegate().didStartProvisionalLoad) host_.delegate().didStartProvisionalLoad(*this);
  runScripts();
  host_.loadSubframes(*this);
  if (host_.delegate().didFinishLoad) host_.delegate().didFinishLoad(*this);
}

void ScriptFrame::runScripts() {
  const WebPageHost::Limits& limits = host_.limits();
  for (const NodePtr& script : tree_->document()->elementsByTagName("script")) {
    if (!ctx_) return;
    std::optional<std::string> source;
    std::string name = "inline";
    if (const auto src = script->attribute("src")) {
      const std::optional<URL> resolved = resolveURL(*src, url_);
      if (resolved) {
        source = host_.loadResource(*resolved, limits.maxScriptBytes);
        name = resolved->absoluteString();
      }
      if (!source) log("page host: script not loaded: " + *src);
    } else {
      source = script->textContent();
    }
    if (source) evaluateWithBudget(*source, name.c_str(), nullptr);
  }
}

void ScriptedPageHost::loadSubframes(ScriptFrame& frame) {
  if (!frame.isMainFrame() || !frame.document()) return;
  for (const NodePtr& element : frame.document()->document()->elementsByTagName("iframe")) {
    if (frame.subframes().size() >= limits_.maxFrames) break;
    const auto src = element->attribute("src");
    if (!src) continue;
    const std::optional<URL> url = resolveURL(*src, frame.url());
    if (!url || !allows({*url, WebNavigationType::kOther, false})) continue;
    const std::optional<std::string> html = loadResource(*url, limits_.maxHTMLBytes);
    auto sub = std::make_unique<ScriptFrame>(*this, false);
    ScriptFrame& added = *sub;
    frame.subframes().push_back(std::move(sub));
    added.load(html.value_or(std::string()), url);
  }
}

bool ScriptFrame::evaluateWithBudget(std::string_view source, const char* name, Value* result) {
  const WebPageHost::Limits& limits = host_.limits();
  if (source.size() > limits.maxScriptBytes) {
    log("page host: script too long, not run");
    return false;
  }
  const bool outer = beginTurn();
  duk_push_lstring(ctx_, source.data(), source.size());
  duk_push_string(ctx_, name);
  bool ok = duk_pcompile(ctx_, DUK_COMPILE_EVAL) == 0 && duk_pcall(ctx_, 0) == DUK_EXEC_SUCCESS;
  if (!ok) {
    reportScriptError(name, errorText(ctx_, -1));
  } else if (result) {
    *result = valueAt(ctx_, -1);
  }
  duk_pop(ctx_);
  endTurn(outer);
  return ok;
}

bool ScriptFrame::beginTurn() {
  if (budget_.deadline) return false;
  budget_.deadline =
      SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                               std::chrono::duration<double>(host_.limits().maxEvaluationSeconds));
  return true;
}

void ScriptFrame::endTurn(bool outer) {
  if (!outer) return;
  budget_.deadline.reset();
  pruneListeners();
}

void ScriptFrame::reportScriptError(const std::string& source, const std::string& message) {
  if (host_.delegate().addConsoleMessage) {
    host_.delegate().addConsoleMessage(message);
  } else {
    log("page script error (" + source + "): " + message);
  }
}

Value ScriptFrame::evaluate(std::string_view script) {
  Value result;
  if (ctx_) evaluateWithBudget(script, "evaluate", &result);
  return result;
}

void ScriptFrame::checkBudget() {
  if (budget_.expired()) throwError(ctx_, "script ran out of time");
}

void ScriptFrame::pushNode(const NodePtr& node) {
  if (!node) {
    duk_push_null(ctx_);
    return;
  }
  duk_push_object(ctx_);
  duk_push_global_stash(ctx_);
  duk_get_prop_string(ctx_, -1, kElementPrototype);
  duk_set_prototype(ctx_, -3);
  duk_pop(ctx_);
  duk_push_pointer(ctx_, new NodePtr(node));
  duk_put_prop_string(ctx_, -2, kNodeKey);
  duk_push_c_function(ctx_, nodeFinalizer, 1);
  duk_set_finalizer(ctx_, -2);
}

NodePtr ScriptFrame::nodeAt(duk_idx_t index) {
  if (!duk_is_object(ctx_, index)) return nullptr;
  duk_get_prop_string(ctx_, index, kNodeKey);
  auto* node =
      duk_is_pointer(ctx_, -1) ? static_cast<NodePtr*>(duk_get_pointer(ctx_, -1)) : nullptr;
  duk_pop(ctx_);
  return node ? *node : nullptr;
}

void ScriptFrame::addListener(const NodePtr& node, duk_idx_t typeIndex, duk_idx_t functionIndex) {
  const std::string type = stringArg(ctx_, typeIndex);
  const std::string key = std::to_string(node->serial());
  duk_push_global_stash(ctx_);
  duk_get_prop_string(ctx_, -1, kListeners);  // stash.listeners
  if (!duk_get_prop_string(ctx_, -1, key.c_str())) {
    duk_pop(ctx_);
    duk_push_object(ctx_);
    duk_dup(ctx_, -1);
    duk_put_prop_string(ctx_, -3, key.c_str());
  }
  if (!duk_get_prop_string(ctx_, -1, type.c_str())) {
    duk_pop(ctx_);
    duk_push_array(ctx_);
    duk_dup(ctx_, -1);
    duk_put_prop_string(ctx_, -3, type.c_str());
  }
  duk_dup(ctx_, functionIndex);
  duk_put_prop_index(ctx_, -2, static_cast<duk_uarridx_t>(duk_get_length(ctx_, -2)));
  duk_pop_n(ctx_, 4);
  listenedNodes_[node->serial()] = node;
}

// Listeners of nodes that are gone can never run again.
void ScriptFrame::pruneListeners() {
  if (!ctx_) return;
  duk_push_global_stash(ctx_);
  duk_get_prop_string(ctx_, -1, kListeners);
  for (auto it = listenedNodes_.begin(); it != listenedNodes_.end();) {
    if (it->second.expired()) {
      duk_del_prop_string(ctx_, -1, std::to_string(it->first).c_str());
      it = listenedNodes_.erase(it);
    } else {
      ++it;
    }
  }
  duk_pop_2(ctx_);
}

bool ScriptFrame::dispatchClick(const NodePtr& target) {
  if (!ctx_) return false;
  // The event's path, target first; listeners run in that order (bubbling).
  std::vector<NodePtr> path;
  for (NodePtr node = target; node; node = node->parent()) path.push_back(node);
  duk_push_object(ctx_);  // the event
  const duk_idx_t event = duk_get_top_index(ctx_);
  duk_push_string(ctx_, "click");
  duk_put_prop_string(ctx_, event, "type");
  pushNode(target);
  duk_put_prop_string(ctx_, event, "target");
  duk_push_false(ctx_);
  duk_put_prop_string(ctx_, event, "defaultPrevented");
  duk_push_false(ctx_);
  duk_put_prop_string(ctx_, event, "cancelBubble");
  // preventDefault and stopPropagation set the flags on the event itself.
  duk_push_string(ctx_, "(function(){ this.defaultPrevented = true; })");
  duk_peval(ctx_);
  duk_put_prop_string(ctx_, event, "preventDefault");
  duk_push_string(ctx_, "(function(){ this.cancelBubble = true; })");
  duk_peval(ctx_);
  duk_put_prop_string(ctx_, event, "stopPropagation");

  const bool outer = beginTurn();
  for (const NodePtr& node : path) {
    const std::string key = std::to_string(node->serial());
    duk_push_global_stash(ctx_);
    duk_get_prop_string(ctx_, -1, kListeners);
    bool has = false;
    if (duk_get_prop_string(ctx_, -1, key.c_str())) {
      has = duk_get_prop_string(ctx_, -1, "click") && duk_is_array(ctx_, -1);
    } else {
      duk_push_undefined(ctx_);
    }
    if (has) {
      const duk_size_t count = duk_get_length(ctx_, -1);
      for (duk_size_t i = 0; i < count; ++i) {
        duk_get_prop_index(ctx_, -1, static_cast<duk_uarridx_t>(i));
        pushNode(node);
        duk_dup(ctx_, event);
        if (duk_pcall_method(ctx_, 1) != DUK_EXEC_SUCCESS) {
          reportScriptError("click", errorText(ctx_, -1));
        }
        duk_pop(ctx_);
      }
    }
    duk_pop_n(ctx_, 4);
    duk_get_prop_string(ctx_, event, "cancelBubble");
    const bool stop = duk_to_boolean(ctx_, -1);
    duk_pop(ctx_);
    if (stop) break;
  }
  duk_get_prop_string(ctx_, event, "defaultPrevented");
  const bool prevented = duk_to_boolean(ctx_, -1);
  duk_pop_2(ctx_);  // the flag and the event
  endTurn(outer);
  if (prevented) return false;
  for (NodePtr node = target; node; node = node->parent()) {
    if (node->name() != "a") continue;
    const auto href = node->attribute("href");
    if (!href) break;
    if (const std::optional<URL> url = resolveURL(*href, url_)) {
      host_.queueNavigation(*this, *url, WebNavigationType::kLinkClicked);
    }
    break;
  }
  return true;
}

void ScriptFrame::installGlobals() {
  duk_context* ctx = ctx_;
  duk_push_global_stash(ctx);
  duk_push_pointer(ctx, this);
  duk_put_prop_string(ctx, -2, kFrameKey);
  duk_push_object(ctx);
  duk_put_prop_string(ctx, -2, kListeners);

  // Elements.
  duk_push_object(ctx);
  const duk_idx_t element = duk_get_top_index(ctx);
  defineMethod(ctx, element, "appendChild", elementAppendChild, 1);
  defineMethod(ctx, element, "insertBefore", elementInsertBefore, 2);
  defineMethod(ctx, element, "removeChild", elementRemoveChild, 1);
  defineMethod(ctx, element, "setAttribute", elementSetAttribute, 2);
  defineMethod(ctx, element, "getAttribute", elementGetAttribute, 1);
  defineMethod(ctx, element, "removeAttribute", elementRemoveAttribute, 1);
  defineMethod(ctx, element, "addEventListener", elementAddEventListener, 2);
  defineMethod(ctx, element, "click", elementClick, 0);
  defineAccessor(ctx, element, "textContent", elementGetTextContent, elementSetTextContent);
  for (int i = 0; i < static_cast<int>(std::size(kReflected)); ++i) {
    defineAccessor(ctx, element, kReflectedProperty[i], reflectedGet, reflectedSet, i);
  }
  defineAccessor(ctx, element, "hidden", elementGetHidden, elementSetHidden);
  defineAccessor(ctx, element, "tagName", elementGetTagName, nullptr);
  defineAccessor(ctx, element, "parentNode", elementGetParentNode, nullptr);
  defineAccessor(ctx, element, "classList", elementGetClassList, nullptr);
  duk_put_prop_string(ctx, -2, kElementPrototype);

  duk_push_object(ctx);
  defineMethod(ctx, -1, "add", classListChange, 1, 0);
  defineMethod(ctx, -1, "remove", classListChange, 1, 1);
  defineMethod(ctx, -1, "toggle", classListChange, 2, 2);
  defineMethod(ctx, -1, "contains", classListChange, 1, 3);
  duk_put_prop_string(ctx, -2, kClassListPrototype);
  duk_pop(ctx);  // stash

  // The window is the global object.
  duk_push_global_object(ctx);
  const duk_idx_t global = duk_get_top_index(ctx);
  duk_dup(ctx, global);
  duk_put_prop_string(ctx, global, "window");

  duk_push_object(ctx);
  defineMethod(ctx, -1, "getElementById", documentGetElementById, 1);
  defineMethod(ctx, -1, "createElement", documentCreateElement, 1);
  defineMethod(ctx, -1, "createTextNode", documentCreateTextNode, 1);
  defineAccessor(ctx, -1, "body", documentBody, nullptr);
  duk_put_prop_string(ctx, global, "document");

  duk_push_object(ctx);
  defineMethod(ctx, -1, "assign", locationAssign, 1);
  defineMethod(ctx, -1, "replace", locationAssign, 1);
  defineMethod(ctx, -1, "reload", locationReload, 0);
  defineAccessor(ctx, -1, "href", locationGetHref, locationAssign);
  duk_put_prop_string(ctx, global, "location");

  duk_push_object(ctx);
  defineMethod(ctx, -1, "back", historyBack, 0);
  duk_put_prop_string(ctx, global, "history");

  defineMethod(ctx, global, "alert", reportMessage, DUK_VARARGS, 0);
  duk_push_object(ctx);
  for (const char* name : {"log", "info", "warn", "error"}) {
    defineMethod(ctx, -1, name, reportMessage, DUK_VARARGS, 1);
  }
  duk_put_prop_string(ctx, global, "console");
  duk_pop(ctx);  // global
}

std::unique_ptr<WebPageHost> WebPageHost::make(Limits limits) {
  return std::make_unique<ScriptedPageHost>(limits);
}

}  // namespace platform
