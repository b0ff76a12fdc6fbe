// A host for one HTML page with script, standing in for the platform's web
// view: it loads HTML with a base URL into its main frame, evaluates script,
// publishes bridge objects to a frame's script, asks its policy listener
// before any frame loads something in place, answers custom URL schemes
// through the scheme registry, and keeps the context-menu, selection and
// drag settings. Main thread only (the thread that made it); others queue
// their work there.
//
// Frames: the main frame, and one per <iframe> of its page. At the start of
// every load of a frame (after the policy allowed it, before the page's
// script runs) the frame-load listener hears `didStartProvisionalLoad`;
// that is where bridge objects are published, per frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/URL.h"
#include "platform/core/Value.h"
#include "platform/web/WebBridgeObject.h"
#include "platform/web/WebNavigation.h"

namespace platform {

class DocumentNode;
class DocumentTree;

class WebFrame {
 public:
  virtual ~WebFrame() = default;
  virtual bool isMainFrame() const = 0;
  // The URL of the frame's document (its base URL); none for an empty page.
  virtual std::optional<URL> url() const = 0;
  // Sets the value `name` of the frame's window object for the current
  // document; a new document starts without it.
  virtual void setBridgeObject(const std::string& name,
                               std::shared_ptr<const WebBridgeObject> bridge) = 0;
  virtual DocumentTree* document() = 0;
};

struct WebContextMenuItem {
  std::int32_t tag = 0;
  std::string title;
  friend bool operator==(const WebContextMenuItem&, const WebContextMenuItem&) = default;
};

// The host's listeners; an empty member is an operation the listener does
// not answer (the host then does what the platform does by default).
struct WebPageHostDelegate {
  // Policy: before a frame loads a URL in place. Default: use.
  std::function<WebPolicyDecision(const WebNavigationAction& action)> decidePolicyForNavigation;
  // Frame loads.
  std::function<void(WebFrame& frame)> didStartProvisionalLoad;
  std::function<void(WebFrame& frame)> didFinishLoad;
  // The main frame's document changed (a new page, or script changed its
  // tree); heard once at the end of the call into the host that changed it.
  std::function<void()> didChangeDocument;
  // UI: the default context-menu items for the clicked place → the items shown.
  std::function<std::vector<WebContextMenuItem>(std::vector<WebContextMenuItem> defaults)>
      contextMenuItems;
  // Editing: whether the selection may change. Default: yes.
  std::function<bool()> shouldChangeSelection;
  // UI: a script's alert() and console messages. Default: logged.
  std::function<void(const std::string& message)> runJavaScriptAlert;
  std::function<void(const std::string& message)> addConsoleMessage;
};

// Drag-and-drop action masks; 0 turns dragging off.
inline constexpr std::uint32_t kWebDragActionAny = 0xFFFFFFFFu;

class WebPageHost {
 public:
  // Bounds every page and script is held to.
  struct Limits {
    std::size_t maxHTMLBytes = 4 << 20;
    std::size_t maxScriptBytes = 1 << 20;
    std::size_t maxNodes = 200000;
    std::size_t maxHeapBytes = 256 << 20;
    // Wall-clock time one evaluation (or a page's scripts) may run.
    double maxEvaluationSeconds = 5;
    std::size_t maxFrames = 8;
  };

  // The host of this build: the page's own script run in an embedded
  // engine over the document tree.
  static std::unique_ptr<WebPageHost> make(Limits limits);
  static std::unique_ptr<WebPageHost> make() { return make(Limits{}); }
  virtual ~WebPageHost() = default;

  virtual void setDelegate(WebPageHostDelegate delegate) = 0;
  // Loads `html` into the main frame with `baseURL` as its URL (relative
  // references resolve against it), subject to the policy (type "other").
  virtual void loadHTMLString(std::string_view html, std::optional<URL> baseURL) = 0;
  // Runs `script` in the main frame; its result (strings, numbers,
  // booleans, null, arrays and plain objects), nil for undefined, a failure
  // or no page.
  virtual Value evaluateScript(std::string_view script) = 0;
  virtual WebFrame& mainFrame() = 0;
  // The main frame first, then the frames of its page in document order.
  virtual std::vector<WebFrame*> frames() = 0;

  virtual std::uint32_t dragSourceActionMask() const = 0;
  virtual void setDragSourceActionMask(std::uint32_t mask) = 0;
  virtual std::uint32_t dragDestinationActionMask() const = 0;
  virtual void setDragDestinationActionMask(std::uint32_t mask) = 0;
  virtual bool verticalElasticity() const = 0;
  virtual void setVerticalElasticity(bool elastic) = 0;

  // What a person does in the page.
  // Clicks the element with the id in the main frame: its click listeners
  // run, then (unless one prevented it) a link's default action.
  virtual bool clickElementWithId(std::string_view id) = 0;
  // The same for an element of the main frame's document; false for one
  // that is not in it (any more).
  virtual bool clickElement(const std::shared_ptr<DocumentNode>& element) = 0;
  // The menu for a right click on the element (a link, an image or the page).
  virtual std::vector<WebContextMenuItem> contextMenuForElementWithId(std::string_view id) = 0;
  // Selects the element's text; false when the selection was refused.
  virtual bool selectTextOfElementWithId(std::string_view id) = 0;
  virtual void goBack() = 0;
  virtual void reload() = 0;

  // Another time limit from the next evaluation on: a test holds a page to
  // a short one only where it checks that the limit ends a script.
  virtual void setMaxEvaluationSecondsForTesting(double seconds) = 0;
};

}  // namespace platform
