// The page host of this build: each frame's document is a DocumentTree, its
// script runs in a Duktape heap of its own, and the DOM calls a page may
// make are bound by hand below (no markup can be set from script: there is
// no innerHTML). A script's time is bounded by its turn's deadline: past it
// the engine's time-out check throws (platform/web/TimedDuktape.h), every
// allocation fails and every binding throws.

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
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/JSONSerialization.h"
#include "platform/core/Log.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"
#include "platform/web/DocumentTree.h"
#include "platform/web/TimedDuktape.h"
#include "platform/web/URLResolution.h"
#include "platform/web/URLSchemeHandler.h"
#include "platform/web/WebPageHost.h"

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;
using NodePtr = std::shared_ptr<DocumentNode>;

// Duktape treats a key that starts with the byte FF as a hidden symbol, which page code cannot
// name or list. The host's own data on page objects stays out of the page's reach that way.
constexpr char kNodeKey[] =
    "\xFF"
    "node";
// The literal is split because the f of frame is a hex digit and would otherwise be read as part
// of the escape.
constexpr char kFrameKey[] =
    "\xFF"
    "frame";
constexpr char kNameKey[] =
    "\xFF"
    "name";
constexpr char kMethodKey[] =
    "\xFF"
    "method";
// This key and the next two live in the global stash, which only C code reaches, so plain names
// will do.
constexpr char kElementPrototype[] = "elementPrototype";
constexpr char kClassListPrototype[] = "classListPrototype";
constexpr char kListeners[] = "listeners";

// ---- Heap budget: bytes and time.

struct HeapBudget {
  // Bytes the engine has asked for and not given back; the headers added by budgetAlloc are not
  // counted.
  std::size_t used = 0;
  std::size_t limit = 0;
  // Set only while a turn of script runs. Without it nothing expires, which tearDown needs when it
  // destroys the heap.
  std::optional<SteadyClock::time_point> deadline;
  bool expired() const { return deadline && SteadyClock::now() > *deadline; }
};

}  // namespace
}  // namespace platform

// The engine asks while a script runs; the heap's user data is its budget.
extern "C" duk_bool_t tarnwell_duktape_time_is_up(void* udata) {
  // `udata` is the pointer given to duk_create_heap, the frame's budget_. The allocators below
  // receive the same one.
  return static_cast<const platform::HeapBudget*>(udata)->expired();
}

namespace platform {
namespace {

// Room for the block's size in front of what the engine sees. Using the strictest alignment as the
// length keeps the pointer handed out aligned for any type.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Null makes Duktape collect garbage and try again before it throws. With a limit of 1000 and 900
// in use, a request for 200 fails until at least 100 bytes have been given back.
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
  // The engine frees without saying how large the block was, so the size comes from the header. It
  // is copied with memcpy, as the header is plain bytes.
  std::memcpy(&size, block, sizeof size);
  budget->used -= size;
  std::free(block);
}

// Follows the C rules for realloc: a null pointer allocates, and size 0 frees and returns null.
// When growth is refused the old block stays valid and counted.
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
  // Only growth is charged and tested, so a block can shrink after the deadline or at the limit.
  // The difference is formed only when it cannot wrap below zero.
  if (size > old && (budget->expired() || budget->used + (size - old) > budget->limit)) {
    return nullptr;
  }
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  // With 1000 in use, growing a block from 100 to 150 gives 1050. The old size comes off first,
  // which cannot wrap because it is part of `used`.
  budget->used = budget->used - old + size;
  return grown + kHeader;
}

void fatalError(void*, const char* message) {
  // Only reached for an error outside a protected call, which the host never makes.
  log(std::string("page script: fatal error: ") + (message ? message : ""));
  // Duktape does not allow its fatal handler to return, so the program must end here.
  std::abort();
}

// ---- Engine calls that may throw.
//
// The engine throws (a page's error, its heap or time used up, a cyclic
// value to encode) by longjmp, which runs no C++ destructor on its way: a
// string, node or vector alive on a frame it crosses would leak, and outside
// every protected call the heap's fatal handler ends the program. So the host
// makes a call that can throw only inside protect(): its work keeps nothing
// with a destructor on its own frame and refers to what its caller owns.

template <typename Work>
duk_ret_t runProtected(duk_context* ctx, void* work) {
  // Duktape passes on only an untyped pointer; the template argument restores the type of the
  // callable.
  return (*static_cast<Work*>(work))(ctx);
}

// Runs `work(ctx)` (which answers the count of values it pushed) on the
// `arguments` values on top of the stack; leaves `results` values in their
// place, the first the error when it threw. False when it threw.
template <typename Work>
bool protect(duk_context* ctx, Work&& work, duk_idx_t arguments = 0, duk_idx_t results = 1) {
  using Callable = std::remove_reference_t<Work>;
  // The address is enough, as the callable stays in the caller's frame until duk_safe_call
  // returns.
  void* udata = const_cast<void*>(static_cast<const void*>(std::addressof(work)));
  // Duktape always leaves exactly `results` values and fills up with undefined. Work that answers
  // 0 therefore still leaves one value, which the caller has to pop.
  return duk_safe_call(ctx, runProtected<Callable>, udata, arguments, results) == DUK_EXEC_SUCCESS;
}

// ---- Values between the page and the host.

// May throw: inside protect() only.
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
        // Storing the item also pops it, so the array is back on top for the next one. The
        // dictionary case below works the same way.
        duk_put_prop_index(ctx, array, index++);
      }
      return;
    }
    case Value::Kind::Dictionary: {
      const duk_idx_t object = duk_push_object(ctx);
      for (const auto& [key, item] : value.asDictionary()) {
        // Property names are strings here, so entries with another kind of key are left out.
        if (!key.isString()) continue;
        pushValue(ctx, item);
        duk_put_prop_lstring(ctx, object, key.asString().data(), key.asString().size());
      }
      return;
    }
    default:
      if (value.isNumber()) {
        // A page's numbers are doubles, so an integer beyond 2 to the 53rd may lose its last
        // digits on the way.
        duk_push_number(ctx, value.doubleValue());
        return;
      }
      // The inner block exists so that the string is destroyed before duk_throw jumps away. The
      // flag carries the outcome across, and the error waits on the stack.
      bool pushed = false;
      {
        const std::string text = value.description();
        pushed = protect(ctx, [&text](duk_context* c) {
          duk_push_lstring(c, text.data(), text.size());
          return 1;
        });
      }
      // The text is gone before the error goes on.
      if (!pushed) (void)duk_throw(ctx);
  }
}

// The value at `index` for the host; false, with the error on top of the
// stack, for an object that cannot be encoded (a cycle, a toJSON that throws).
bool valueAt(duk_context* ctx, duk_idx_t index, Value* out) {
  // Counted from the bottom from here on, because the copy pushed below would make a negative
  // index point at something else.
  index = duk_normalize_index(ctx, index);
  switch (duk_get_type(ctx, index)) {
    case DUK_TYPE_NULL:
      *out = Value::null();
      return true;
    case DUK_TYPE_BOOLEAN:
      *out = Value(static_cast<bool>(duk_get_boolean(ctx, index)));
      return true;
    case DUK_TYPE_NUMBER: {
      // Whole numbers within the exact range of a double become integers;
      // the range is checked first, as converting one outside 64 bits is
      // undefined (1e300, infinities, NaN stay reals).
      const double number = duk_get_number(ctx, index);
      if (number > -9.0e15 && number < 9.0e15 && number == std::trunc(number)) {
        *out = Value(static_cast<std::int64_t>(number));
      } else {
        *out = Value(number);
      }
      return true;
    }
    case DUK_TYPE_STRING: {
      duk_size_t length = 0;
      // Taken with its length, so a string with zero characters inside arrives whole.
      const char* text = duk_get_lstring(ctx, index, &length);
      *out = Value(std::string(text, length));
      return true;
    }
    case DUK_TYPE_OBJECT: {
      // A function has no form on the host's side and becomes a plain Value().
      if (duk_is_function(ctx, index)) {
        *out = Value();
        return true;
      }
      // Encoding can run page code, such as a getter or toJSON, and so may throw. It replaces its
      // operand with the text, hence the copy: the argument itself stays as it was.
      if (!protect(ctx, [index](duk_context* c) {
            duk_dup(c, index);
            duk_json_encode(c, -1);
            return 1;
          })) {
        return false;
      }
      duk_size_t length = 0;
      const char* json = duk_get_lstring(ctx, -1, &length);
      // Copied before the pop, after which the engine may free its string. There is no text when
      // the encoding yields undefined, for example from a toJSON that returns it.
      const std::string text = json ? std::string(json, length) : std::string();
      duk_pop(ctx);
      Error error;
      *out = JSONSerialization::JSONObjectWithData(
          Data(text.begin(), text.end()), JSONSerialization::kJSONReadingFragmentsAllowed, &error);
      return true;
    }
    default:
      *out = Value();
      return true;
  }
}

// Works on a copy because the coercion replaces the value in place. The error stays at `index` for
// the caller to pop or throw, and an error whose own toString throws still gives a text.
std::string errorText(duk_context* ctx, duk_idx_t index) {
  duk_dup(ctx, index);
  const char* text = duk_safe_to_string(ctx, -1);
  std::string result = text ? text : "";
  duk_pop(ctx);
  return result;
}

std::optional<std::string> readFileBounded(const std::filesystem::path& path, std::size_t limit) {
  std::error_code error;
  // Directories, devices and pipes are turned away before opening. The size is checked before any
  // memory is set aside, and a file that comes out shorter than its size counts as unreadable.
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
  // Runs the click's listeners, then follows a link; false when the engine
  // failed, its error on top of the stack.
  bool dispatchClick(const NodePtr& target);
  void runScripts();

  duk_context* context() const { return ctx_; }
  ScriptedPageHost& host() { return host_; }
  // The heap keeps the address of this budget, so the frame must not move while it has one.
  // Subframes are held by pointer for that reason.
  HeapBudget& budget() { return budget_; }
  std::vector<std::unique_ptr<ScriptFrame>>& subframes() { return subframes_; }

  // Binding helpers.
  bool isLiveBridge(const std::string& name, const std::string& method,
                    std::shared_ptr<const WebBridgeObject>* bridge);
  // May throw: inside protect() only.
  void pushNode(const NodePtr& node);
  // Null for anything that is not a node's wrapper, a missing argument included.
  NodePtr nodeAt(duk_idx_t index);
  void dropWrapper(std::uint64_t wrapper) { wrapped_.erase(wrapper); }
  // Starts the time one turn of script may take; a nested turn (a binding
  // calling back into the page) keeps the outer deadline. True for the outer turn.
  bool beginTurn();
  // Ends the outer turn: the deadline goes, and listeners of nodes that are gone.
  void endTurn(bool outer);
  // A script's failure goes to the console listener, or else to the log.
  void reportScriptError(const std::string& source, const std::string& message);
  // Reports the error on top of the stack as the script's, and drops it.
  void reportEngineError(const std::string& source);
  // False, with the error on top of the stack, when the engine failed.
  bool addListener(const NodePtr& node, duk_idx_t typeIndex, duk_idx_t functionIndex);
  void pruneListeners();

 private:
  void tearDown();
  bool installGlobals();
  // May throw: inside protect() only.
  void runClickListeners(const std::vector<NodePtr>& path, const std::vector<std::string>& keys,
                         bool* prevented);
  bool evaluateWithBudget(std::string_view source, const char* name, Value* result);

  // The host owns the main frame, which owns the subframes, so the reference outlives each of
  // them.
  ScriptedPageHost& host_;
  bool mainFrame_;
  std::optional<URL> url_;
  std::unique_ptr<DocumentTree> tree_;
  HeapBudget budget_;
  duk_context* ctx_ = nullptr;
  // An entry with a null pointer marks a bridge that was taken away; isLiveBridge treats it like a
  // missing one.
  std::map<std::string, std::shared_ptr<const WebBridgeObject>> bridges_;
  // By serial, the same key the stash uses for a node's listeners. Weak, so that this table does
  // not keep a node alive and pruneListeners can see when it has gone.
  std::unordered_map<std::uint64_t, std::weak_ptr<DocumentNode>> listenedNodes_;
  // The nodes the page's wrappers stand for, by wrapper. A wrapper's
  // finalizer drops its entry; one that cannot run (it needs the heap, which
  // may be out of room or time) leaves it to the page's teardown.
  std::unordered_map<std::uint64_t, NodePtr> wrapped_;
  // Starts at 1, as 0 means that an object stands for no node.
  std::uint64_t nextWrapper_ = 1;
  // Filled only for the main frame; loadSubframes returns at once for any other.
  std::vector<std::unique_ptr<ScriptFrame>> subframes_;
};

// The pointer is put in the stash by defineGlobals, before a script can run. Both pushed values
// are popped, so callers find their stack unchanged.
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
  // The main frame gets a reference to a host that is still being built. Its constructor only
  // stores the reference and must not call into the host.
  explicit ScriptedPageHost(Limits limits) : limits_(limits), main_(*this, true) {}

  void setDelegate(WebPageHostDelegate delegate) override { delegate_ = std::move(delegate); }
  const WebPageHostDelegate& delegate() const { return delegate_; }
  const Limits& limits() const { return limits_; }
  void setMaxEvaluationSecondsForTesting(double seconds) override {
    limits_.maxEvaluationSeconds = seconds;
  }

  void loadHTMLString(std::string_view html, std::optional<URL> baseURL) override {
    // A refusal here or by the policy below leaves the present page as it is. The policy is asked
    // only when there is a base URL.
    if (html.size() > limits_.maxHTMLBytes) {
      log("page host: page too large, not loaded");
      return;
    }
    if (baseURL && !allows({*baseURL, WebNavigationType::kOther, true})) return;
    loadInFrame(main_, html, std::move(baseURL));
  }

  Value evaluateScript(std::string_view script) override {
    Value result = main_.evaluate(script);
    // Only now may the page be replaced. The result is already a host value, so it does not depend
    // on the heap that a pending load destroys.
    runPendingNavigation();
    return result;
  }

  WebFrame& mainFrame() override { return main_; }
  std::vector<WebFrame*> frames() override {
    // The main frame first. Subframe pointers hold until the main frame's next load, which
    // destroys them.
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
    // A caller may still hold an element of an earlier page or one taken out of the tree; the
    // click is refused unless the current document contains it.
    if (!element || element->type() != DocumentNode::Type::kElement || !tree ||
        !tree->document()->contains(*element)) {
      return false;
    }
    // dispatchClick answers false only when there is a heap with an error on its stack, which is
    // what reportEngineError needs.
    if (!main_.dispatchClick(element)) main_.reportEngineError("click");
    runPendingNavigation();
    return true;
  }

  std::vector<WebContextMenuItem> contextMenuForElementWithId(std::string_view id) override {
    std::vector<WebContextMenuItem> items;
    const NodePtr node = elementWithId(id);
    // The nearest link around the element counts, so an image inside a link gets the link's items
    // and the image's. The page items appear only when neither group applies.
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
    // Without a callback the selection is allowed.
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
    // The last entry is the page now shown, so going back needs two: with A, B in the history the
    // answer is A.
    if (history_.size() < 2) return std::nullopt;
    return history_[history_.size() - 2];
  }

  // From the bindings: a load the page's script asked for, run once the
  // script has returned (a frame cannot replace the heap it runs in).
  void queueNavigation(ScriptFrame& frame, URL url, WebNavigationType type) {
    // Holds a bare frame pointer, which may be out of date when its turn comes;
    // runPendingNavigation checks it with isLiveFrame first.
    pending_.push_back({&frame, std::move(url), type});
  }
  std::optional<std::string> loadResource(const URL& url, std::size_t limit) {
    if (url.isFileURL()) {
      // The very path a policy compared (urlLiesWithin), not a second reading of it.
      const std::optional<std::string> path = normalisedPath(url);
      return path ? readFileBounded(*path, limit) : std::nullopt;
    }
    const std::optional<URLSchemeLoad> load = URLSchemeRegistry::load(url);
    // A scheme's answer is measured after loading. An error or too much data counts as no
    // resource, just like an unreadable file.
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
    // Without a callback every navigation is allowed.
    return !delegate_.decidePolicyForNavigation ||
           delegate_.decidePolicyForNavigation(action) == WebPolicyDecision::kUse;
  }

  void loadInFrame(ScriptFrame& frame, std::string_view html, std::optional<URL> url,
                   WebNavigationType type = WebNavigationType::kOther) {
    // The history holds the main frame's pages that have a URL. From A, B, going back drops B and
    // leaves A last; a reload changes nothing; other loads add their URL. It is updated before the
    // load, so the new page's scripts already see it.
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
    // A refused navigation changes neither the page nor the history.
    if (!allows({url, type, frame.isMainFrame()})) return;
    const std::optional<std::string> html = loadResource(url, limits_.maxHTMLBytes);
    // A resource that could not be loaded still replaces the page, by an empty document under the
    // new URL.
    loadInFrame(frame, html.value_or(std::string()), url, type);
  }

  void runPendingNavigation() {
    // A load started below ends in loadInFrame, which calls this again. Returning here keeps the
    // loads one after another in the outer loop instead of nesting them.
    if (draining_) return;  // the outer call takes what this load queued
    draining_ = true;
    // Bounded: a page that navigates on every load stops after a few rounds.
    for (int round = 0; round < 8 && !pending_.empty(); ++round) {
      // Taken out of the queue before it runs, as the page it loads may add further entries.
      PendingNavigation next = std::move(pending_.front());
      pending_.pop_front();
      if (!isLiveFrame(next.frame)) continue;
      navigate(*next.frame, next.url, next.type);
    }
    // What is left after eight rounds is dropped, so that it cannot run at some later, unrelated
    // call. The change is reported after the flag is down, once for the whole series of loads.
    pending_.clear();
    draining_ = false;
    reportDocumentChange();
  }

  // A document is known by its root's serial (never reused) and its count
  // of changes.
  void reportDocumentChange() {
    const DocumentTree* tree = main_.document();
    // Serials start at 1, so the pair of zeros cannot belong to a real document.
    const std::pair<std::uint64_t, std::uint64_t> seen =
        tree ? std::pair{tree->document()->serial(), tree->mutationCount()}
             : std::pair<std::uint64_t, std::uint64_t>{0, 0};
    if (seen == reportedDocument_) return;
    // Stored before the callback. If the callback runs a script that changes nothing, the nested
    // report finds the same pair and stops.
    reportedDocument_ = seen;
    if (delegate_.didChangeDocument) delegate_.didChangeDocument();
  }

  // Compares addresses only and never reads through `frame`, because a subframe may have been
  // destroyed by a load of the main frame since the entry was queued.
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
    // An a element without href is passed over and the search goes on upwards. A null start gives
    // null.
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
//
// Each binding's body takes a BindingCall and may hold nodes and strings;
// bind<> registers it. The body makes the calls that can throw only through
// the BindingCall (or protect()), so an error waits, as the value on top of
// the stack, until the body has returned and its objects are gone; then
// bind<> throws it.

std::string stringArg(duk_context* ctx, duk_idx_t index) {
  // The safe coercion catches what a page's toString throws.
  duk_size_t length = 0;
  // Coerces in place: the argument on the stack is a string afterwards, so a body that needs the
  // original value must read it first. It may run page code, and when that throws, the error's
  // text is used.
  const char* text = duk_safe_to_lstring(ctx, index, &length);
  return std::string(text, length);
}

// What one call of a binding works with. A body either answers with the count of values it pushed
// or marks the call as failed, with the error on top of the stack. After a failure it must return
// without pushing anything more, or bind would throw the wrong value.
class BindingCall {
 public:
  explicit BindingCall(duk_context* ctx) : ctx_(ctx), frame_(*frameOf(ctx)) {}

  duk_context* context() const { return ctx_; }
  ScriptFrame& frame() const { return frame_; }
  bool failed() const { return failed_; }

  // Fails the call with a TypeError; answers what the body returns.
  duk_ret_t fail(const char* message) {
    // If the heap has no room even for this error, protect() leaves the engine's own error in its
    // place. Either way one value to throw is on top.
    protect(ctx_, [message](duk_context* ctx) {
      duk_push_error_object(ctx, DUK_ERR_TYPE_ERROR, "%s", message);
      return 1;
    });
    return failWithError();
  }
  // Fails the call with the error on top of the stack.
  duk_ret_t failWithError() {
    failed_ = true;
    return 0;
  }
  // False, the call failed, once the turn's time is up.
  bool inTime() {
    if (!frame_.budget().expired()) return true;
    fail("script ran out of time");
    return false;
  }
  // The node of `this`; none, the call failed, when it is not one.
  NodePtr thisNode() {
    // The time is checked before anything else. `this` is popped before fail(), which must leave
    // its error on top. The returned pointer keeps the node alive while the body coerces
    // arguments, even if page code drops the last wrapper.
    if (!inTime()) return nullptr;
    duk_push_this(ctx_);
    NodePtr node = frame_.nodeAt(-1);
    duk_pop(ctx_);
    if (!node) fail("not a node");
    return node;
  }
  NodePtr node(duk_idx_t index) { return frame_.nodeAt(index); }
  std::string string(duk_idx_t index) { return stringArg(ctx_, index); }
  // The argument as a value; none, the call failed, when it cannot be one.
  std::optional<Value> value(duk_idx_t index) {
    Value value;
    if (valueAt(ctx_, index, &value)) return value;
    failWithError();
    return std::nullopt;
  }

  // Answers: what the body returns.
  duk_ret_t answerBoolean(bool value) {
    // Pushed directly: a boolean, a null or a copy of a stack value takes no memory from the heap.
    // Texts, nodes and values do, and go through answerWith.
    duk_push_boolean(ctx_, value);
    return 1;
  }
  duk_ret_t answerNull() {
    duk_push_null(ctx_);
    return 1;
  }
  duk_ret_t answerArgument(duk_idx_t index) {
    duk_dup(ctx_, index);
    return 1;
  }
  duk_ret_t answerText(std::string_view text) {
    return answerWith([&text](duk_context* ctx) {
      duk_push_lstring(ctx, text.data(), text.size());
      return 1;
    });
  }
  duk_ret_t answerNode(const NodePtr& node) {
    return answerWith([this, &node](duk_context*) {
      frame_.pushNode(node);
      return 1;
    });
  }
  duk_ret_t answerValue(const Value& value) {
    return answerWith([&value](duk_context* ctx) {
      pushValue(ctx, value);
      return 1;
    });
  }
  // `work` pushes the answer.
  template <typename Work>
  duk_ret_t answerWith(Work&& work) {
    // A failed push turns into a failed call; the error protect() left is the one bind throws.
    if (!protect(ctx_, std::forward<Work>(work))) return failWithError();
    return 1;
  }

 private:
  duk_context* ctx_;
  ScriptFrame& frame_;
  bool failed_ = false;
};

using BindingBody = duk_ret_t (*)(BindingCall&);

template <BindingBody Body>
duk_ret_t bind(duk_context* ctx) {
  duk_ret_t results = 0;
  bool failed = false;
  {
    // The body's locals end with its return, and `call` with this block. The flag is copied out
    // before that, and only then may duk_throw jump.
    BindingCall call(ctx);
    results = Body(call);
    failed = call.failed();
  }
  // Nothing of the body is left to unwind past.
  if (failed) return duk_throw(ctx);
  return results;
}

// The wrapper a node's object holds; 0 for none.
std::uint64_t wrapperAt(duk_context* ctx, duk_idx_t index) {
  duk_get_prop_string(ctx, index, kNodeKey);
  const double wrapper = duk_is_number(ctx, -1) ? duk_get_number(ctx, -1) : 0;
  duk_pop(ctx);
  // The range is tested before the conversion; below 9.0e15 a double holds whole numbers exactly.
  // A property that is no number gives 0, as for a class list, whose key holds the element's
  // object.
  return wrapper >= 1 && wrapper < 9.0e15 ? static_cast<std::uint64_t>(wrapper) : 0;
}

// Runs when the engine collects a wrapper, with the object as argument 0. It lets go of the host's
// hold on the node, which dies unless the tree or another wrapper still has it. A wrapper number
// of 0 drops nothing.
duk_ret_t nodeFinalizer(duk_context* ctx) {
  const std::uint64_t wrapper = wrapperAt(ctx, 0);
  ScriptFrame* frame = frameOf(ctx);
  if (wrapper && frame) frame->dropWrapper(wrapper);
  return 0;
}

duk_ret_t documentGetElementById(BindingCall& call) {
  if (!call.inTime()) return 0;
  // An id that is not found gives a null pointer, which pushNode turns into the page's null.
  return call.answerNode(call.frame().document()->document()->elementById(call.string(0)));
}

duk_ret_t documentCreateElement(BindingCall& call) {
  if (!call.inTime()) return 0;
  // The new element has no parent, so until it is inserted the page's wrapper is what keeps it
  // alive.
  const NodePtr node = call.frame().document()->createElement(call.string(0));
  if (!node) return call.fail("too many nodes");
  return call.answerNode(node);
}

duk_ret_t documentCreateTextNode(BindingCall& call) {
  if (!call.inTime()) return 0;
  const NodePtr node = call.frame().document()->createTextNode(call.string(0));
  if (!node) return call.fail("too many nodes");
  return call.answerNode(node);
}

duk_ret_t documentBody(BindingCall& call) {
  return call.answerNode(call.frame().document()->body());
}

duk_ret_t elementAppendChild(BindingCall& call) {
  const NodePtr self = call.thisNode();
  if (!self) return 0;
  const NodePtr child = call.node(0);
  // Refused for a non-node, for a node put inside itself and for too deep a nesting. On success
  // the page gets its own argument back, so no second wrapper is made.
  if (!child || !self->appendChild(child)) return call.fail("cannot append");
  return call.answerArgument(0);
}

duk_ret_t elementInsertBefore(BindingCall& call) {
  const NodePtr self = call.thisNode();
  if (!self) return 0;
  const NodePtr child = call.node(0);
  // A second argument that is no node, such as null or undefined, gives a null reference, and the
  // child goes to the end.
  if (!child || !self->insertBefore(child, call.node(1))) return call.fail("cannot insert");
  return call.answerArgument(0);
}

duk_ret_t elementRemoveChild(BindingCall& call) {
  const NodePtr self = call.thisNode();
  if (!self) return 0;
  const NodePtr child = call.node(0);
  if (!child || !self->removeChild(child)) return call.fail("not a child");
  return call.answerArgument(0);
}

duk_ret_t elementSetAttribute(BindingCall& call) {
  const NodePtr self = call.thisNode();
  if (self) self->setAttribute(call.string(0), call.string(1));
  return 0;
}

duk_ret_t elementGetAttribute(BindingCall& call) {
  const NodePtr self = call.thisNode();
  if (!self) return 0;
  const std::optional<std::string> value = self->attribute(call.string(0));
  // An absent attribute answers null here, while the reflected properties below answer an empty
  // string for it.
  return value ? call.answerText(*value) : call.answerNull();
}

duk_ret_t elementRemoveAttribute(BindingCall& call) {
  const NodePtr self = call.thisNode();
  if (self) self->removeAttribute(call.string(0));
  return 0;
}

duk_ret_t elementAddEventListener(BindingCall& call) {
  const NodePtr self = call.thisNode();
  // A listener that is not a function is ignored without an error. If thisNode() failed, the call
  // is already marked, and returning 0 still makes bind throw.
  if (!self || !duk_is_function(call.context(), 1)) return 0;
  if (!call.frame().addListener(self, 0, 1)) return call.failWithError();
  return 0;
}

duk_ret_t elementClick(BindingCall& call) {
  const NodePtr self = call.thisNode();
  // A click made by script stays in the running turn, so the outer deadline holds for its
  // listeners too. A link it follows is only queued.
  if (self && !call.frame().dispatchClick(self)) return call.failWithError();
  return 0;
}

duk_ret_t elementGetTextContent(BindingCall& call) {
  const NodePtr self = call.thisNode();
  if (!self) return 0;
  return call.answerText(self->textContent());
}

duk_ret_t elementSetTextContent(BindingCall& call) {
  const NodePtr self = call.thisNode();
  if (self && !self->setTextContent(call.string(0))) return call.fail("too many nodes");
  return 0;
}

// Accessors reflecting one attribute; the attribute's name is the magic
// index into this table.
constexpr const char* kReflected[] = {"id", "class", "href", "src", "title", "value"};
// Must keep the order of the table above, as one index serves both: index 1 is the property
// className and the attribute class.
constexpr const char* kReflectedProperty[] = {"id", "className", "href", "src", "title", "value"};

duk_ret_t reflectedGet(BindingCall& call) {
  const NodePtr self = call.thisNode();
  if (!self) return 0;
  const std::optional<std::string> value =
      self->attribute(kReflected[duk_get_current_magic(call.context())]);
  return call.answerText(value ? std::string_view(*value) : std::string_view());
}

duk_ret_t reflectedSet(BindingCall& call) {
  const NodePtr self = call.thisNode();
  if (self) self->setAttribute(kReflected[duk_get_current_magic(call.context())], call.string(0));
  return 0;
}

duk_ret_t elementGetHidden(BindingCall& call) {
  const NodePtr self = call.thisNode();
  if (!self) return 0;
  // Presence alone decides, so hidden="false" also reads as true.
  return call.answerBoolean(self->attribute("hidden").has_value());
}

duk_ret_t elementSetHidden(BindingCall& call) {
  const NodePtr self = call.thisNode();
  if (!self) return 0;
  // Any value of the page's is taken by its truth. Setting an attribute that is already there with
  // the same value records no change.
  if (duk_to_boolean(call.context(), 0)) {
    self->setAttribute("hidden", "");
  } else {
    self->removeAttribute("hidden");
  }
  return 0;
}

duk_ret_t elementGetTagName(BindingCall& call) {
  const NodePtr self = call.thisNode();
  if (!self) return 0;
  std::string name = self->name();
  // Names are stored in lower case, so an element made as div answers DIV.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return call.answerText(name);
}

duk_ret_t elementGetParentNode(BindingCall& call) {
  const NodePtr self = call.thisNode();
  if (!self) return 0;
  return call.answerNode(self->parent());
}

duk_ret_t elementGetClassList(BindingCall& call) {
  if (!call.thisNode()) return 0;
  // Builds a new object for each read. Its hidden key holds the element's wrapper, not a number,
  // so the wrapper and with it the node stay alive as long as the page keeps the list.
  return call.answerWith([](duk_context* ctx) {
    duk_push_object(ctx);
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kClassListPrototype);
    duk_set_prototype(ctx, -3);
    duk_pop(ctx);
    duk_push_this(ctx);
    duk_put_prop_string(ctx, -2, kNodeKey);  // the element itself keeps the node
    return 1;
  });
}

std::vector<std::string> classesOf(const DocumentNode& node) {
  std::vector<std::string> classes;
  const std::string text = node.attribute("class").value_or("");
  std::size_t start = 0;
  while (start < text.size()) {
    // Only the space character separates names, and a run of spaces yields no empty ones: "a  b"
    // gives a and b.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) classes.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return classes;
}

NodePtr classListNode(BindingCall& call) {
  if (!call.inTime()) return nullptr;
  duk_context* ctx = call.context();
  duk_push_this(ctx);
  // Two steps: from the list to the element's wrapper, and from there to the node. Called on an
  // element itself, the first step finds a number instead of an object, and the call fails.
  duk_get_prop_string(ctx, -1, kNodeKey);
  NodePtr node = call.node(-1);
  duk_pop_2(ctx);
  if (!node) call.fail("not a class list");
  return node;
}

// magic: 0 add, 1 remove, 2 toggle, 3 contains.
duk_ret_t classListChange(BindingCall& call) {
  duk_context* ctx = call.context();
  const NodePtr node = classListNode(call);
  if (!node) return 0;
  const std::string name = call.string(0);
  std::vector<std::string> classes = classesOf(*node);
  const auto found = std::find(classes.begin(), classes.end(), name);
  const bool present = found != classes.end();
  const int magic = duk_get_current_magic(ctx);
  // `want` is whether the class shall be there afterwards. Toggle on a present class gives false,
  // on an absent one true; add always gives true and remove false.
  bool want = magic == 0 || (magic == 2 && !present) || (magic == 3 && present);
  // A second argument to toggle overrides that: toggle("x", true) only ever adds.
  if (magic == 2 && duk_get_top(ctx) > 1 && !duk_is_undefined(ctx, 1)) {
    want = duk_to_boolean(ctx, 1);
  }
  if (magic == 3) return call.answerBoolean(present);
  if (want && !present) classes.push_back(name);
  if (!want && present) classes.erase(found);
  // Nothing is written when the class already is as wanted, so no change is recorded. For "a b",
  // toggle("b") erases b and writes "a".
  if (want != present) {
    std::string text;
    for (const std::string& c : classes) text += (text.empty() ? "" : " ") + c;
    node->setAttribute("class", text);
  }
  return call.answerBoolean(want);
}

duk_ret_t locationAssign(BindingCall& call) {
  ScriptFrame& frame = call.frame();
  // Serves assign, replace and the setter of href alike. The address is resolved against the
  // frame's own, and one that does not resolve is ignored. The script runs on, as the load is only
  // queued.
  const std::optional<URL> url = resolveURL(call.string(0), frame.url());
  if (url) frame.host().queueNavigation(frame, *url, WebNavigationType::kOther);
  return 0;
}

duk_ret_t locationGetHref(BindingCall& call) {
  const std::optional<URL> url = call.frame().url();
  // A page loaded without a URL reports about:blank.
  return call.answerText(url ? url->absoluteString() : "about:blank");
}

duk_ret_t locationReload(BindingCall& call) {
  ScriptFrame& frame = call.frame();
  if (frame.url()) frame.host().queueNavigation(frame, *frame.url(), WebNavigationType::kReload);
  return 0;
}

duk_ret_t historyBack(BindingCall& call) {
  ScriptFrame& frame = call.frame();
  // The history belongs to the main frame, so a subframe's script cannot move it.
  if (!frame.isMainFrame()) return 0;
  if (const std::optional<URL> previous = frame.host().previousURL()) {
    frame.host().queueNavigation(frame, *previous, WebNavigationType::kBackForward);
  }
  return 0;
}

// magic: 0 alert, 1 console.
duk_ret_t reportMessage(BindingCall& call) {
  duk_context* ctx = call.context();
  std::string message;
  for (duk_idx_t i = 0; i < duk_get_top(ctx); ++i) {
    // Arguments are joined with single spaces, so log("a", 1) reports "a 1".
    if (i) message += ' ';
    message += call.string(i);
  }
  const WebPageHostDelegate& delegate = call.frame().host().delegate();
  // The listener is called while the script waits, so the time it takes counts against the turn's
  // deadline. The four console functions share one magic and are not told apart.
  const auto& listener =
      duk_get_current_magic(ctx) == 0 ? delegate.runJavaScriptAlert : delegate.addConsoleMessage;
  if (listener) {
    listener(message);
  } else {
    log("page: " + message);
  }
  return 0;
}

duk_ret_t bridgeCall(BindingCall& call) {
  if (!call.inTime()) return 0;
  duk_context* ctx = call.context();
  // The names are read from hidden properties of the function called, set by setBridgeObject. The
  // bridge is looked up anew for each call, so a function the page kept reaches the bridge now set
  // under that name.
  duk_push_current_function(ctx);
  duk_get_prop_string(ctx, -1, kNameKey);
  const std::string name = call.string(-1);
  duk_get_prop_string(ctx, -2, kMethodKey);
  const std::string method = call.string(-1);
  // The function and both names must go before duk_get_top, which would otherwise count them as
  // arguments.
  duk_pop_3(ctx);
  std::vector<Value> arguments;
  const duk_idx_t count = duk_get_top(ctx);
  for (duk_idx_t i = 0; i < count; ++i) {
    std::optional<Value> argument = call.value(i);
    if (!argument) return 0;
    arguments.push_back(std::move(*argument));
  }
  // A strong reference for the length of the call: the method may itself replace or remove the
  // bridge under this name.
  std::shared_ptr<const WebBridgeObject> bridge;
  if (!call.frame().isLiveBridge(name, method, &bridge)) return call.fail("no such bridge method");
  return call.answerValue(bridge->methods().at(method)(arguments));
}

void defineAccessor(duk_context* ctx, duk_idx_t object, const char* name, duk_c_function get,
                    duk_c_function set, int magic = 0) {
  // Pushing the name and functions would shift a negative index, so it is fixed first.
  object = duk_normalize_index(ctx, object);
  duk_push_string(ctx, name);
  duk_push_c_function(ctx, get, 0);
  duk_set_magic(ctx, -1, magic);
  duk_uint_t flags = DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_SET_ENUMERABLE;
  // Without a setter the property can only be read. duk_def_prop expects the name, then the
  // getter, then the setter on the stack and pops them all.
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
  // The number lets several properties share one C function, which reads it back with
  // duk_get_current_magic.
  duk_set_magic(ctx, -1, magic);
  duk_put_prop_string(ctx, object, name);
}

}  // namespace

// ---- ScriptFrame.

bool ScriptFrame::isLiveBridge(const std::string& name, const std::string& method,
                               std::shared_ptr<const WebBridgeObject>* bridge) {
  const auto found = bridges_.find(name);
  // A bridge set to none is gone: its methods the page kept are dead.
  if (found == bridges_.end() || !found->second || !found->second->methods().count(method)) {
    return false;
  }
  *bridge = found->second;
  return true;
}

void ScriptFrame::setBridgeObject(const std::string& name,
                                  std::shared_ptr<const WebBridgeObject> bridge) {
  // Needs a heap, so a call before the first load does nothing. Each load also clears the bridges,
  // so they have to be set again; didStartProvisionalLoad comes at the right moment, with the
  // globals in place and no script run yet.
  if (!ctx_) return;
  bridges_[name] = bridge;
  const bool published = protect(ctx_, [&name, &bridge](duk_context* ctx) {
    duk_push_global_object(ctx);
    // A bridge set to none is published as an object without methods, which replaces the earlier
    // one.
    duk_push_object(ctx);
    if (bridge) {
      for (const auto& method : bridge->methods()) {
        // Varargs, so that bridgeCall sees as many arguments as the page passed.
        duk_push_c_function(ctx, bind<bridgeCall>, DUK_VARARGS);
        duk_push_string(ctx, name.c_str());
        duk_put_prop_string(ctx, -2, kNameKey);
        duk_push_string(ctx, method.first.c_str());
        duk_put_prop_string(ctx, -2, kMethodKey);
        duk_put_prop_string(ctx, -2, method.first.c_str());
      }
    }
    duk_put_prop_string(ctx, -2, name.c_str());
    duk_pop(ctx);
    return 0;
  });
  // Drops either the undefined left on success or the error, which is not shown to the page.
  duk_pop(ctx_);
  if (!published) log("page host: the page's heap has no room for the bridge " + name);
}

// Ends the page in an order that matters. Destroying the heap runs the wrappers' finalizers, which
// look up this frame and erase from wrapped_, so that map is cleared only afterwards. The deadline
// goes first because finalizers need the heap, and its allocations fail once time is up. Calling
// this with nothing loaded does no harm.
void ScriptFrame::tearDown() {
  subframes_.clear();
  bridges_.clear();
  listenedNodes_.clear();
  if (ctx_) {
    budget_.deadline.reset();
    duk_destroy_heap(ctx_);
    ctx_ = nullptr;
  }
  wrapped_.clear();
  tree_.reset();
}

void ScriptFrame::load(std::string_view html, std::optional<URL> url) {
  // The old heap must be gone before budget_ is reset below, since it frees its blocks against
  // that budget.
  tearDown();
  url_ = std::move(url);
  const WebPageHost::Limits& limits = host_.limits();
  tree_ = DocumentTree::parseHTML(html, limits.maxNodes);
  if (!tree_) {
    log("page host: page has too many nodes, loaded empty");
    // The page keeps its URL and is loaded as an empty document, so tree_ is set from here on.
    tree_ = DocumentTree::parseHTML("", limits.maxNodes);
  }
  budget_ = HeapBudget{};
  budget_.limit = limits.maxHeapBytes;
  ctx_ = duk_create_heap(budgetAlloc, budgetRealloc, budgetFree, &budget_, fatalError);
  if (!ctx_) return;
  if (!installGlobals()) {
    log("page host: the page's heap has no room for its globals, scripts not run");
    duk_destroy_heap(ctx_);
    // The document stays, without scripts. The callbacks and the subframes below still have their
    // turn, and runScripts stops at the missing heap.
    ctx_ = nullptr;
  }
  if (host_.delegate().didStartProvisionalLoad) host_.delegate().didStartProvisionalLoad(*this);
  runScripts();
  // After the page's own scripts, so iframes whose attributes a script has set are taken as they
  // are now, and all are loaded when didFinishLoad is called.
  host_.loadSubframes(*this);
  if (host_.delegate().didFinishLoad) host_.delegate().didFinishLoad(*this);
}

void ScriptFrame::runScripts() {
  const WebPageHost::Limits& limits = host_.limits();
  // The list is made once, in document order. A script element that a running script adds is not
  // in it and does not run.
  for (const NodePtr& script : tree_->document()->elementsByTagName("script")) {
    if (!ctx_) return;
    std::optional<std::string> source;
    std::string name = "inline";
    // A src attribute wins over the text inside the element, even when its file cannot be loaded.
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
    // The result is ignored: a script that fails has been reported, and the next one still runs.
    if (source) evaluateWithBudget(*source, name.c_str(), nullptr);
  }
}

void ScriptedPageHost::loadSubframes(ScriptFrame& frame) {
  // Subframes do not get subframes of their own, so nesting ends at one level.
  if (!frame.isMainFrame() || !frame.document()) return;
  for (const NodePtr& element : frame.document()->document()->elementsByTagName("iframe")) {
    if (frame.subframes().size() >= limits_.maxFrames) break;
    const auto src = element->attribute("src");
    if (!src) continue;
    const std::optional<URL> url = resolveURL(*src, frame.url());
    // A refused or unresolvable iframe gets no frame and uses up none of the allowed count. One
    // whose resource cannot be read gets an empty frame.
    if (!url || !allows({*url, WebNavigationType::kOther, false})) continue;
    const std::optional<std::string> html = loadResource(*url, limits_.maxHTMLBytes);
    auto sub = std::make_unique<ScriptFrame>(*this, false);
    ScriptFrame& added = *sub;
    // Added before it loads, so that isLiveFrame and frames() know it while its scripts run. The
    // reference stays good because the vector holds pointers.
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
  // The source itself may not fit in the heap the page left.
  const bool ok = protect(ctx_, [&source, name](duk_context* ctx) {
    // Source and file name are what duk_compile takes from the stack. In eval mode the call then
    // leaves the value of the last statement. Syntax errors and run-time errors come out the same
    // way.
    duk_push_lstring(ctx, source.data(), source.size());
    duk_push_string(ctx, name);
    duk_compile(ctx, DUK_COMPILE_EVAL);
    duk_call(ctx, 0);
    return 1;
  });
  if (!ok) {
    reportScriptError(name, errorText(ctx_, -1));
  } else if (result && !valueAt(ctx_, -1, result)) {
    // A result that cannot be encoded leaves its error above the result. This call pops the error,
    // and the pop below takes the result.
    reportEngineError(name);
  }
  duk_pop(ctx_);
  // After the conversion, which may run the page's toJSON and so must fall within the deadline.
  endTurn(outer);
  return ok;
}

bool ScriptFrame::beginTurn() {
  // A deadline already set means that script is running further up, for example when a bridge
  // method evaluates script. The nested turn gets no time of its own.
  if (budget_.deadline) return false;
  budget_.deadline =
      SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                               std::chrono::duration<double>(host_.limits().maxEvaluationSeconds));
  return true;
}

void ScriptFrame::endTurn(bool outer) {
  if (!outer) return;
  // Cleared before pruning, because pruning uses the heap and would fail once the time was up.
  budget_.deadline.reset();
  pruneListeners();
}

void ScriptFrame::reportEngineError(const std::string& source) {
  reportScriptError(source, errorText(ctx_, -1));
  duk_pop(ctx_);
}

void ScriptFrame::reportScriptError(const std::string& source, const std::string& message) {
  // The listener receives the message alone; the source's name appears only in the log.
  if (host_.delegate().addConsoleMessage) {
    host_.delegate().addConsoleMessage(message);
  } else {
    log("page script error (" + source + "): " + message);
  }
}

Value ScriptFrame::evaluate(std::string_view script) {
  Value result;
  // With no heap, or when the script fails, the answer is an empty Value.
  if (ctx_) evaluateWithBudget(script, "evaluate", &result);
  return result;
}

void ScriptFrame::pushNode(const NodePtr& node) {
  if (!node) {
    duk_push_null(ctx_);
    return;
  }
  // Makes a new object each time, so a node may have several wrappers, each with its own number
  // and its own hold on the node.
  duk_push_object(ctx_);
  duk_push_global_stash(ctx_);
  duk_get_prop_string(ctx_, -1, kElementPrototype);
  duk_set_prototype(ctx_, -3);
  duk_pop(ctx_);
  // Creates the property while nothing is at stake. If a later step throws, the finalizer reads 0
  // and drops nothing.
  duk_push_number(ctx_, 0);
  duk_put_prop_string(ctx_, -2, kNodeKey);
  duk_push_c_function(ctx_, nodeFinalizer, 1);
  duk_set_finalizer(ctx_, -2);
  // Writing a property the object has allocates nothing, so nothing throws
  // once the node is kept.
  const std::uint64_t wrapper = nextWrapper_++;
  wrapped_.emplace(wrapper, node);
  duk_push_number(ctx_, static_cast<double>(wrapper));
  duk_put_prop_string(ctx_, -2, kNodeKey);
}

NodePtr ScriptFrame::nodeAt(duk_idx_t index) {
  if (!duk_is_object(ctx_, index)) return nullptr;
  const auto found = wrapped_.find(wrapperAt(ctx_, index));
  // Number 0 is never in the map, so objects that are no wrappers end up here as null.
  return found == wrapped_.end() ? nullptr : found->second;
}

bool ScriptFrame::addListener(const NodePtr& node, duk_idx_t typeIndex, duk_idx_t functionIndex) {
  const std::string type = stringArg(ctx_, typeIndex);
  const std::string key = std::to_string(node->serial());
  functionIndex = duk_normalize_index(ctx_, functionIndex);
  // The stash keeps listeners[serial][type] as an array of functions, and missing levels are made
  // on the way. Serials are never reused, so an entry left behind cannot be mistaken for another
  // node's.
  const bool added = protect(ctx_, [&type, &key, functionIndex](duk_context* ctx) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kListeners);  // stash.listeners
    if (!duk_get_prop_string(ctx, -1, key.c_str())) {
      duk_pop(ctx);
      duk_push_object(ctx);
      // The copy stays on the stack for the next step while the original is stored in its parent,
      // which sits at -3 after the copy.
      duk_dup(ctx, -1);
      duk_put_prop_string(ctx, -3, key.c_str());
    }
    if (!duk_get_prop_string(ctx, -1, type.c_str())) {
      duk_pop(ctx);
      duk_push_array(ctx);
      duk_dup(ctx, -1);
      duk_put_prop_string(ctx, -3, type.c_str());
    }
    duk_dup(ctx, functionIndex);
    // Appends at the current length. The same function added twice is kept twice and runs twice.
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(duk_get_length(ctx, -2)));
    // The stash, the listeners, the node's object and the array.
    duk_pop_n(ctx, 4);
    return 0;
  });
  if (!added) return false;
  duk_pop(ctx_);
  // Noted only after the heap has taken the listener. The weak entry is what later lets
  // pruneListeners find the key.
  listenedNodes_[node->serial()] = node;
  return true;
}

// Listeners of nodes that are gone can never run again.
void ScriptFrame::pruneListeners() {
  if (!ctx_) return;
  std::vector<std::string> gone;
  for (auto it = listenedNodes_.begin(); it != listenedNodes_.end();) {
    // The keys are collected first, outside the protected call, because its work may own no
    // strings. What that work leaves on the stack is dropped when it returns.
    if (it->second.expired()) {
      gone.push_back(std::to_string(it->first));
      it = listenedNodes_.erase(it);
    } else {
      ++it;
    }
  }
  if (gone.empty()) return;
  // Listeners left behind when the heap is full are garbage, never run.
  protect(ctx_, [&gone](duk_context* ctx) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kListeners);
    for (const std::string& key : gone) duk_del_prop_string(ctx, -1, key.c_str());
    return 0;
  });
  duk_pop(ctx_);
}

bool ScriptFrame::dispatchClick(const NodePtr& target) {
  // Answers true because false promises an error on the engine's stack, and there is no engine.
  if (!ctx_) return true;
  // The event's path, target first; listeners run in that order (bubbling).
  std::vector<NodePtr> path;
  // Path and keys are fixed and owned here, where no engine error can jump past them. Listeners
  // that move or remove nodes do not change which ones are visited.
  std::vector<std::string> keys;
  for (NodePtr node = target; node; node = node->parent()) {
    keys.push_back(std::to_string(node->serial()));
    path.push_back(node);
  }
  const bool outer = beginTurn();
  bool prevented = false;
  const bool ran = protect(ctx_, [this, &path, &keys, &prevented](duk_context*) {
    runClickListeners(path, keys, &prevented);
    return 0;
  });
  // On failure the error stays for the caller. endTurn leaves the stack as it found it, so the
  // error is still on top afterwards.
  if (ran) duk_pop(ctx_);
  endTurn(outer);
  if (!ran) return false;
  if (prevented) return true;
  // The default action comes after the listeners and reads the tree as they left it. A click on a
  // b inside an a with href="next.html" queues that address, resolved against the page's. The
  // nearest a decides, with or without an href.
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

void ScriptFrame::runClickListeners(const std::vector<NodePtr>& path,
                                    const std::vector<std::string>& keys, bool* prevented) {
  duk_push_object(ctx_);  // the event
  // An absolute index, which stays right while the loop below pushes and pops.
  const duk_idx_t event = duk_get_top_index(ctx_);
  duk_push_string(ctx_, "click");
  duk_put_prop_string(ctx_, event, "type");
  pushNode(path.front());
  duk_put_prop_string(ctx_, event, "target");
  duk_push_false(ctx_);
  duk_put_prop_string(ctx_, event, "defaultPrevented");
  duk_push_false(ctx_);
  duk_put_prop_string(ctx_, event, "cancelBubble");
  // preventDefault and stopPropagation set the flags on the event itself.
  duk_push_string(ctx_, "(function(){ this.defaultPrevented = true; })");
  duk_eval(ctx_);
  duk_put_prop_string(ctx_, event, "preventDefault");
  duk_push_string(ctx_, "(function(){ this.cancelBubble = true; })");
  duk_eval(ctx_);
  duk_put_prop_string(ctx_, event, "stopPropagation");

  for (std::size_t at = 0; at < path.size(); ++at) {
    duk_push_global_stash(ctx_);
    duk_get_prop_string(ctx_, -1, kListeners);
    bool has = false;
    if (duk_get_prop_string(ctx_, -1, keys[at].c_str())) {
      has = duk_get_prop_string(ctx_, -1, "click") && duk_is_array(ctx_, -1);
    } else {
      // Keeps the count at four values whether or not the node has listeners, so that one
      // duk_pop_n fits both cases.
      duk_push_undefined(ctx_);
    }
    if (has) {
      // Read once, so a listener added during this click waits for the next one.
      const duk_size_t count = duk_get_length(ctx_, -1);
      for (duk_size_t i = 0; i < count; ++i) {
        duk_get_prop_index(ctx_, -1, static_cast<duk_uarridx_t>(i));
        // The function, its `this` and the event are laid out as duk_pcall_method wants them.
        // `this` is the node whose listeners run, while the event's target stays the one clicked.
        pushNode(path[at]);
        duk_dup(ctx_, event);
        // A listener's error is its own: the next one still runs.
        if (duk_pcall_method(ctx_, 1) != DUK_EXEC_SUCCESS) {
          reportScriptError("click", errorText(ctx_, -1));
        }
        duk_pop(ctx_);
      }
    }
    duk_pop_n(ctx_, 4);
    // Read after all listeners of the node have run, so stopPropagation spares the ancestors but
    // not the node's remaining listeners.
    duk_get_prop_string(ctx_, event, "cancelBubble");
    const bool stop = duk_to_boolean(ctx_, -1);
    duk_pop(ctx_);
    if (stop) break;
  }
  duk_get_prop_string(ctx_, event, "defaultPrevented");
  *prevented = duk_to_boolean(ctx_, -1);
  duk_pop_2(ctx_);  // the flag and the event
}

// May throw: inside protect() only.
void defineGlobals(duk_context* ctx, ScriptFrame* frame) {
  duk_push_global_stash(ctx);
  // Bindings and the finalizer find their frame through this pointer, so it goes in before any of
  // them is defined.
  duk_push_pointer(ctx, frame);
  duk_put_prop_string(ctx, -2, kFrameKey);
  duk_push_object(ctx);
  duk_put_prop_string(ctx, -2, kListeners);

  // Elements.
  duk_push_object(ctx);
  const duk_idx_t element = duk_get_top_index(ctx);
  defineMethod(ctx, element, "appendChild", bind<elementAppendChild>, 1);
  defineMethod(ctx, element, "insertBefore", bind<elementInsertBefore>, 2);
  defineMethod(ctx, element, "removeChild", bind<elementRemoveChild>, 1);
  defineMethod(ctx, element, "setAttribute", bind<elementSetAttribute>, 2);
  defineMethod(ctx, element, "getAttribute", bind<elementGetAttribute>, 1);
  defineMethod(ctx, element, "removeAttribute", bind<elementRemoveAttribute>, 1);
  defineMethod(ctx, element, "addEventListener", bind<elementAddEventListener>, 2);
  defineMethod(ctx, element, "click", bind<elementClick>, 0);
  defineAccessor(ctx, element, "textContent", bind<elementGetTextContent>,
                 bind<elementSetTextContent>);
  // The index becomes the magic of getter and setter, which use it to pick the attribute's name.
  for (int i = 0; i < static_cast<int>(std::size(kReflected)); ++i) {
    defineAccessor(ctx, element, kReflectedProperty[i], bind<reflectedGet>, bind<reflectedSet>, i);
  }
  defineAccessor(ctx, element, "hidden", bind<elementGetHidden>, bind<elementSetHidden>);
  defineAccessor(ctx, element, "tagName", bind<elementGetTagName>, nullptr);
  defineAccessor(ctx, element, "parentNode", bind<elementGetParentNode>, nullptr);
  defineAccessor(ctx, element, "classList", bind<elementGetClassList>, nullptr);
  duk_put_prop_string(ctx, -2, kElementPrototype);

  duk_push_object(ctx);
  defineMethod(ctx, -1, "add", bind<classListChange>, 1, 0);
  defineMethod(ctx, -1, "remove", bind<classListChange>, 1, 1);
  // Two arguments, unlike the others, so that the optional forcing value arrives. The last number
  // of each line selects the case in classListChange.
  defineMethod(ctx, -1, "toggle", bind<classListChange>, 2, 2);
  defineMethod(ctx, -1, "contains", bind<classListChange>, 1, 3);
  duk_put_prop_string(ctx, -2, kClassListPrototype);
  duk_pop(ctx);  // stash

  // The window is the global object.
  duk_push_global_object(ctx);
  const duk_idx_t global = duk_get_top_index(ctx);
  duk_dup(ctx, global);
  duk_put_prop_string(ctx, global, "window");

  duk_push_object(ctx);
  defineMethod(ctx, -1, "getElementById", bind<documentGetElementById>, 1);
  defineMethod(ctx, -1, "createElement", bind<documentCreateElement>, 1);
  defineMethod(ctx, -1, "createTextNode", bind<documentCreateTextNode>, 1);
  // An accessor, so the body is looked up at each read and follows changes to the tree.
  defineAccessor(ctx, -1, "body", bind<documentBody>, nullptr);
  duk_put_prop_string(ctx, global, "document");

  duk_push_object(ctx);
  defineMethod(ctx, -1, "assign", bind<locationAssign>, 1);
  defineMethod(ctx, -1, "replace", bind<locationAssign>, 1);
  defineMethod(ctx, -1, "reload", bind<locationReload>, 0);
  defineAccessor(ctx, -1, "href", bind<locationGetHref>, bind<locationAssign>);
  duk_put_prop_string(ctx, global, "location");

  duk_push_object(ctx);
  defineMethod(ctx, -1, "back", bind<historyBack>, 0);
  duk_put_prop_string(ctx, global, "history");

  defineMethod(ctx, global, "alert", bind<reportMessage>, DUK_VARARGS, 0);
  duk_push_object(ctx);
  for (const char* name : {"log", "info", "warn", "error"}) {
    defineMethod(ctx, -1, name, bind<reportMessage>, DUK_VARARGS, 1);
  }
  duk_put_prop_string(ctx, global, "console");
  duk_pop(ctx);  // global
}

bool ScriptFrame::installGlobals() {
  const bool installed = protect(ctx_, [this](duk_context* ctx) {
    defineGlobals(ctx, this);
    return 0;
  });
  // Removes the undefined or the error. After a failure the globals may be half made, and load()
  // then destroys the heap.
  duk_pop(ctx_);
  return installed;
}

std::unique_ptr<WebPageHost> WebPageHost::make(Limits limits) {
  return std::make_unique<ScriptedPageHost>(limits);
}

}  // namespace platform
