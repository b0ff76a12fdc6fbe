/*
 * Drives a page host from the outside: pages are written to a folder or passed as strings, loaded,
 * scripted and clicked, and the outcome is read back from script results, the parsed tree and the
 * delegate's callbacks. The fixture gives each test a fresh host whose delegate records
 * navigations, console messages, alerts and load starts, and normally publishes a bridge object
 * named api as a load begins. Tests that need other limits replace that host and must install a
 * delegate again. The last tests need no host: they check how references resolve against a base
 * URL and whether a URL stays inside a folder.
 */
#include "platform/web/WebPageHost.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/TestEnvironment.h"
#include "platform/testing/TestTimeLimit.h"
#include "platform/web/DocumentTree.h"
#include "platform/web/URLResolution.h"
#include "platform/web/URLSchemeHandler.h"

namespace {

namespace fs = std::filesystem;
using platform::URL;
using platform::Value;
using platform::WebNavigationAction;
using platform::WebNavigationType;
using platform::WebPageHost;
using platform::WebPolicyDecision;

// The time limit of an evaluation where a test checks that it ends a
// script, and the one elsewhere (the test's own): a script expected to
// succeed never runs under a limit a busy machine could reach.
constexpr double kTimeLimitThatEnds = 0.2;
const double kTestTimeLimit =
    std::chrono::duration<double>(platform::testing::outcomeWaitLimit()).count();

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Answers "test:" URLs with the text of their path.
class EchoScheme : public platform::URLSchemeHandler {
 public:
  bool canHandleURL(const URL& url) const override { return url.scheme() == "test"; }
  // Only /script.js has a body; other paths get an empty one, still with a response and a finish.
  // Everything is reported within this call, in the order response, data, finish, which is why the
  // loads below can be checked at once.
  void startLoading(const URL& url, platform::URLSchemeTask& task) override {
    const std::string body = url.path() == "/script.js" ? "loadedFromScheme = 'yes';" : "";
    task.didReceiveResponse({url, "text/javascript", static_cast<std::int64_t>(body.size()), ""},
                            platform::URLCacheStoragePolicy::kNotAllowed);
    task.didLoadData(platform::Data(body.begin(), body.end()));
    task.didFinishLoading();
  }
};

class WebPageHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = platform::testing::currentStateRoot() / "page";
    fs::create_directories(folder_);
    WebPageHost::Limits limits;
    limits.maxEvaluationSeconds = kTestTimeLimit;
    host_ = WebPageHost::make(limits);
    platform::WebPageHostDelegate delegate;
    delegate.decidePolicyForNavigation = [this](const WebNavigationAction& action) {
      // Recorded before the decision is made, so a refused navigation shows up in actions_ too.
      actions_.push_back(action);
      return refuse_ ? WebPolicyDecision::kIgnore : WebPolicyDecision::kUse;
    };
    delegate.addConsoleMessage = [this](const std::string& m) { console_.push_back(m); };
    delegate.runJavaScriptAlert = [this](const std::string& m) { alerts_.push_back(m); };
    delegate.didStartProvisionalLoad = [this](platform::WebFrame& frame) {
      starts_.push_back(frame.isMainFrame());
      // A new bridge is made for each frame and each load. Its count method works on the fixture's
      // calls_, so the count runs on across frames and loads instead of starting again.
      auto bridge = std::make_shared<platform::WebBridgeObject>();
      bridge->addMethod("echo", [](const std::vector<Value>& args) {
        return Value(platform::Array(args.begin(), args.end()));
      });
      bridge->addMethod("count", [this](const std::vector<Value>&) { return Value(++calls_); });
      if (publish_) frame.setBridgeObject("api", bridge);
    };
    host_->setDelegate(delegate);
  }

  // The same text goes to disk and into the host, and the base URL names that file, so relative
  // references such as app.js or second.html resolve to files the test wrote beside it.
  void load(const std::string& html, const std::string& name = "index.html") {
    writeFile(folder_ / name, html);
    host_->loadHTMLString(html, URL::fileURLWithPath((folder_ / name).string()));
  }
  // String results are returned bare; anything else, including the empty result of a failed
  // script, comes back as its description, so a mistake shows up in the comparison.
  std::string text(const std::string& script) {
    const Value result = host_->evaluateScript(script);
    return result.isString() ? result.asString() : result.description();
  }

  fs::path folder_;
  std::unique_ptr<WebPageHost> host_;
  std::vector<WebNavigationAction> actions_;
  std::vector<std::string> console_;
  std::vector<std::string> alerts_;
  std::vector<bool> starts_;
  bool refuse_ = false;
  bool publish_ = true;
  int calls_ = 0;
};

TEST_F(WebPageHostTest, ScriptsBuildTheTreeAndTextStaysText) {
  // The class goes from 'row' to 'row new' with add, and toggle takes 'row' off again, which
  // leaves 'new'. Creating 'LI' in capitals tests that element names are lowered, and the markup
  // in textContent must stay plain characters.
  writeFile(folder_ / "app.js",
            "var list = document.getElementById('list');"
            "var row = document.createElement('LI');"
            "row.textContent = '<b>bold</b> & more';"
            "row.className = 'row';"
            "row.classList.add('new'); row.classList.toggle('row');"
            "list.appendChild(row);"
            "document.getElementById('gone').parentNode.removeChild("
            "  document.getElementById('gone'));");
  load(
      "<html><head><script src='app.js'></script></head><body>"
      "<ul id='list'></ul><p id='gone'>x</p></body></html>");
  // The script in <head> ran before the body existed in a browser; here the
  // tree is parsed first, so it finds it. The page relies on neither.
  platform::DocumentTree* tree = host_->mainFrame().document();
  ASSERT_TRUE(tree);
  const auto list = tree->document()->elementById("list");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->children().size(), 1u);
  const auto row = list->children().front();
  EXPECT_EQ(row->name(), "li");
  EXPECT_EQ(row->attribute("class"), "new");
  EXPECT_EQ(row->textContent(), "<b>bold</b> & more");
  EXPECT_TRUE(row->elementsByTagName("b").empty());
  EXPECT_FALSE(tree->document()->elementById("gone"));
  EXPECT_EQ(text("document.getElementById('list').textContent"), "<b>bold</b> & more");
  // No way to set markup from script.
  EXPECT_EQ(text("typeof document.body.innerHTML"), "undefined");
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(console_.empty()) << console_.front();
}

TEST_F(WebPageHostTest, DocumentChangesAreHeardOncePerCallThatMadeThem) {
  int changes = 0;
  platform::WebPageHostDelegate delegate;
  delegate.didChangeDocument = [&] { ++changes; };
  // Takes the place of the fixture's delegate, so for this test no navigation is recorded and no
  // bridge is published.
  host_->setDelegate(delegate);
  load("<html><body><p id='p'>a</p><button id='b'>b</button></body></html>");
  EXPECT_EQ(changes, 1);
  // Several changes in one evaluation: heard once; reading changes nothing.
  host_->evaluateScript(
      "var p = document.getElementById('p'); p.textContent = 'x'; p.setAttribute('hidden', '');");
  // Two changes in one script add one to the count, from 1 for the load to 2. Reading the text and
  // adding a listener leave it there; the click, whose listener writes text, makes it 3.
  EXPECT_EQ(changes, 2);
  host_->evaluateScript("document.getElementById('p').textContent;");
  EXPECT_EQ(changes, 2);
  host_->evaluateScript(
      "document.getElementById('b').addEventListener('click', function () {"
      "  document.getElementById('p').textContent = 'clicked'; });");
  EXPECT_EQ(changes, 2);
  host_->clickElementWithId("b");
  EXPECT_EQ(changes, 3);
  // The same page loaded again is a new document.
  load("<html><body><p id='p'>a</p></body></html>");
  EXPECT_EQ(changes, 4);
}

TEST_F(WebPageHostTest, BridgeCallsAreSynchronousAndShowOnlyTheirMethods) {
  load("<html><body></body></html>");
  EXPECT_EQ(host_->evaluateScript("api.echo('a', 2, true, null, [1, 'x'], {k: 'v'})"),
            Value::array({"a", 2, true, Value::null(), Value::array({1, "x"}),
                          Value::dictionary({{"k", "v"}})}));
  EXPECT_EQ(host_->evaluateScript("api.count() + api.count()"), Value(3));
  EXPECT_EQ(text("Object.keys(api).sort().join(',')"), "count,echo");
  EXPECT_EQ(text("typeof api.nothing"), "undefined");
  // Scripts' errors go to the console listener, not through the host.
  EXPECT_FALSE(host_->evaluateScript("api.nothing()"));
  // One message, from the failed api.nothing() alone: looking up the missing method with typeof
  // yields undefined without an error.
  EXPECT_EQ(console_.size(), 1u);
  host_->evaluateScript("alert('hi', 1); console.log('note')");
  EXPECT_EQ(alerts_, std::vector<std::string>{"hi 1"});
  EXPECT_EQ(console_.back(), "note");
}

// A number from the page beyond the 64-bit range stays a real; whole numbers
// within a double's exact range become integers.
TEST_F(WebPageHostTest, NumbersFromThePageConvertWithoutOverflow) {
  load("<html><body></body></html>");
  // Math.pow(2, 63) is 9223372036854775808, one more than the largest signed 64-bit integer, so
  // turning it into an integer would overflow; it has to arrive as a real, as infinity does.
  const std::pair<const char*, Value> cases[] = {
      {"1e300", Value(1e300)},
      {"-1e300", Value(-1e300)},
      {"Math.pow(2, 63)", Value(9223372036854775808.0)},
      {"1 / 0", Value(std::numeric_limits<double>::infinity())},
      {"42", Value(42)},
      {"-7", Value(-7)},
      {"2.5", Value(2.5)},
  };
  for (const auto& [script, expected] : cases) {
    SCOPED_TRACE(script);
    EXPECT_EQ(host_->evaluateScript(script), expected);
  }
  // 0 / 0 gives NaN, which is unequal to itself, so only the kind of the value can be checked.
  EXPECT_TRUE(host_->evaluateScript("0 / 0").isNumber());
  // Through the bridge as well.
  EXPECT_EQ(host_->evaluateScript("api.echo(1e300, 3)"),
            Value(platform::Array{Value(1e300), Value(3)}));
}

TEST_F(WebPageHostTest, EveryNavigationAsksThePolicyWithItsType) {
  writeFile(folder_ / "second.html", "<html><body><p id='two'>2</p></body></html>");
  writeFile(folder_ / "frame.html", "<html><body>frame</body></html>");
  load(
      "<html><body><a id='link' href='second.html'><span id='inner'>go</span></a>"
      "<iframe src='frame.html'></iframe></body></html>");
  ASSERT_EQ(actions_.size(), 2u);
  EXPECT_EQ(actions_[0].type, WebNavigationType::kOther);
  EXPECT_TRUE(actions_[0].mainFrame);
  EXPECT_EQ(actions_[1].type, WebNavigationType::kOther);
  EXPECT_FALSE(actions_[1].mainFrame);
  EXPECT_EQ(actions_[1].url, URL::fileURLWithPath((folder_ / "frame.html").string()));
  EXPECT_EQ(starts_, (std::vector<bool>{true, false}));
  EXPECT_EQ(host_->frames().size(), 2u);

  // A click inside the link follows it, as a link click.
  refuse_ = true;
  // The click counts as handled although the policy then refuses the navigation, so the return
  // value doesn't say whether the page changed; the check for the old link further down does.
  EXPECT_TRUE(host_->clickElementWithId("inner"));
  ASSERT_EQ(actions_.size(), 3u);
  EXPECT_EQ(actions_[2].type, WebNavigationType::kLinkClicked);
  EXPECT_EQ(actions_[2].url, URL::fileURLWithPath((folder_ / "second.html").string()));
  EXPECT_TRUE(host_->evaluateScript("document.getElementById('link') !== null").boolValue());

  refuse_ = false;
  host_->clickElementWithId("link");
  EXPECT_EQ(text("document.getElementById('two').textContent"), "2");
  host_->reload();
  EXPECT_EQ(actions_.back().type, WebNavigationType::kReload);
  // The page gone back to has an iframe that asks as well, so the last action may be the iframe's.
  // The index noted here picks the first action after goBack(), the main frame's.
  const std::size_t beforeBack = actions_.size();
  host_->goBack();
  ASSERT_GT(actions_.size(), beforeBack);
  EXPECT_EQ(actions_[beforeBack].type, WebNavigationType::kBackForward);
  EXPECT_TRUE(host_->mainFrame().document()->document()->elementById("link"));

  // A script setting the location, after it returned.
  host_->evaluateScript("location.href = 'second.html'; 'still here'");
  // The script runs to its end first. By the time evaluateScript returns the navigation has been
  // made too, so action and URL can be checked without waiting.
  EXPECT_EQ(actions_.back().type, WebNavigationType::kOther);
  EXPECT_EQ(host_->mainFrame().url(), URL::fileURLWithPath((folder_ / "second.html").string()));
}

TEST_F(WebPageHostTest, ClickListenersBubbleAndCanPreventTheLink) {
  load(
      "<html><body><div id='outer'><a id='link' href='https://example.com/'>x</a></div>"
      "<script>var seen = [];"
      "document.getElementById('outer').addEventListener('click', function (e) {"
      "  seen.push('outer:' + e.target.id); e.preventDefault(); });"
      "document.getElementById('link').addEventListener('click', function (e) {"
      "  seen.push('link:' + this.id); });</script></body></html>");
  const std::size_t before = actions_.size();
  host_->clickElementWithId("link");
  // The link's listener runs before its ancestor's. In the outer one e.target is still the link
  // that was clicked, hence 'outer:link', and its preventDefault() is enough to stop the link from
  // being followed.
  EXPECT_EQ(text("seen.join(',')"), "link:link,outer:link");
  EXPECT_EQ(actions_.size(), before);  // prevented: no navigation
}

TEST_F(WebPageHostTest, BridgesArePublishedPerFrameAndLoad) {
  writeFile(folder_ / "frame.html",
            "<html><body><script>parentSaw = typeof api;</script></body></html>");
  load("<html><body><iframe src='frame.html'></iframe></body></html>");
  ASSERT_EQ(host_->frames().size(), 2u);
  EXPECT_EQ(text("typeof api"), "object");
  // A frame left without its bridge sees none.
  publish_ = false;
  // Loaded into the same main frame that had api a moment ago: a bridge belongs to one load and
  // does not carry over to the next.
  load("<html><body><script>var t = typeof api;</script></body></html>", "other.html");
  EXPECT_EQ(text("t"), "undefined");
}

TEST_F(WebPageHostTest, CustomSchemesServeResourcesAndUnknownOnesNothing) {
  // The registry is shared by the whole process, so the handler has to be in place before the page
  // is loaded and is taken out again at the end, or later tests would find it.
  platform::URLSchemeRegistry::registerHandler(std::make_shared<EchoScheme>());
  load(
      "<html><body><script src='test:///script.js'></script>"
      "<script src='nothere:///x.js'></script></body></html>");
  EXPECT_EQ(text("loadedFromScheme"), "yes");
  const auto load = platform::URLSchemeRegistry::load(*URL::fromString("test:///other"));
  ASSERT_TRUE(load);
  EXPECT_TRUE(load->finished);
  EXPECT_EQ(load->cachePolicy, platform::URLCacheStoragePolicy::kNotAllowed);
  EXPECT_FALSE(platform::URLSchemeRegistry::load(*URL::fromString("nothere:///x")));
  platform::URLSchemeRegistry::unregisterAllForTesting();
}

TEST_F(WebPageHostTest, SettingsMenuAndSelectionGoThroughTheListener) {
  platform::WebPageHostDelegate delegate;
  delegate.contextMenuItems = [](std::vector<platform::WebContextMenuItem> items) {
    std::erase_if(items,
                  [](const auto& item) { return item.tag != platform::kWebMenuItemTagCopy; });
    return items;
  };
  delegate.shouldChangeSelection = [] { return false; };
  host_->setDelegate(delegate);
  load(
      "<html><body><a id='link' href='x.html'>x</a><img id='image' src='y.png'>"
      "<p id='text'>t</p></body></html>");
  const auto tags = [](const std::vector<platform::WebContextMenuItem>& items) {
    std::vector<std::int32_t> result;
    for (const auto& item : items) result.push_back(item.tag);
    return result;
  };
  EXPECT_EQ(tags(host_->contextMenuForElementWithId("link")),
            std::vector<std::int32_t>{platform::kWebMenuItemTagCopy});
  EXPECT_FALSE(host_->selectTextOfElementWithId("text"));
  // An empty delegate filters nothing and objects to nothing: the next checks see the host's own
  // menus, whose order counts too, and the selection refused above now succeeds.
  host_->setDelegate({});
  EXPECT_EQ(tags(host_->contextMenuForElementWithId("image")),
            (std::vector<std::int32_t>{4, 5, 6, 8}));
  EXPECT_EQ(tags(host_->contextMenuForElementWithId("text")),
            (std::vector<std::int32_t>{9, 10, 11, 12, 7, 8}));
  EXPECT_TRUE(host_->selectTextOfElementWithId("text"));
  host_->setDragSourceActionMask(0);
  EXPECT_EQ(host_->dragSourceActionMask(), 0u);
}

TEST_F(WebPageHostTest, LimitsStopRunawayPagesAndScripts) {
  WebPageHost::Limits limits;
  limits.maxNodes = 50;
  limits.maxScriptBytes = 200;
  limits.maxEvaluationSeconds = kTestTimeLimit;
  limits.maxHeapBytes = 8 << 20;
  host_ = WebPageHost::make(limits);
  std::vector<std::string> console;
  platform::WebPageHostDelegate delegate;
  delegate.addConsoleMessage = [&](const std::string& m) { console.push_back(m); };
  host_->setDelegate(delegate);
  host_->loadHTMLString("<html><body><ul id='list'></ul></body></html>", std::nullopt);

  // Nodes: creation stops at the limit with an error the page sees.
  const Value added = host_->evaluateScript(
      "var n = 0; try { for (;;) { document.getElementById('list')"
      ".appendChild(document.createElement('li')); n++; } } catch (e) { n }");
  EXPECT_GT(added.integerValue(), 0);
  // The count is exact: the node that would have been the fifty-first was refused, and the
  // script's catch turned that error into its result n.
  EXPECT_EQ(host_->mainFrame().document()->liveNodeCount(), 50u);

  // Script length.
  EXPECT_FALSE(host_->evaluateScript("1;" + std::string(300, ' ')));
  // Time: a loop that keeps allocating ends at the deadline, memory too.
  host_->setMaxEvaluationSecondsForTesting(kTimeLimitThatEnds);
  EXPECT_FALSE(host_->evaluateScript("var a = []; for (;;) { a.push({}); }"));
  // Doubling one character 23 times gives 8 << 20 bytes, the whole heap limit, so memory can end
  // this loop before the deadline does.
  EXPECT_FALSE(host_->evaluateScript("var s = 'x'; for (;;) { s = s + s; }"));
  host_->setMaxEvaluationSecondsForTesting(kTestTimeLimit);
  EXPECT_EQ(host_->evaluateScript("1 + 1"), Value(2));  // still usable
}

// A script that loops for ever without allocating or calling the host is
// stopped at its turn's end, a click's listener as any other script; the
// page goes on.
TEST_F(WebPageHostTest, ALoopThatNeverAllocatesEndsWithItsTurn) {
  WebPageHost::Limits limits;
  limits.maxEvaluationSeconds = kTestTimeLimit;
  host_ = WebPageHost::make(limits);
  platform::WebPageHostDelegate delegate;
  delegate.addConsoleMessage = [this](const std::string& m) { console_.push_back(m); };
  host_->setDelegate(delegate);
  host_->loadHTMLString(
      "<html><body><p id='loop'>loop</p><p id='count'>count</p><script>"
      "var clicks = 0, counted = 0;"
      "function spin() { for (;;) {} }"
      "document.getElementById('loop').addEventListener('click', function () {"
      "  clicks++; spin(); clicks++; });"
      "document.getElementById('count').addEventListener('click', function () { counted++; });"
      "</script></body></html>",
      std::nullopt);
  host_->setMaxEvaluationSecondsForTesting(kTimeLimitThatEnds);
  EXPECT_FALSE(host_->evaluateScript("spin(); 1"));
  host_->clickElementWithId("loop");
  EXPECT_FALSE(console_.empty());
  // The page goes on: what ran before the loop stays, other listeners run.
  host_->setMaxEvaluationSecondsForTesting(kTestTimeLimit);
  host_->clickElementWithId("count");
  // The first click raised clicks to 1 and was stopped inside spin(), so the second clicks++ never
  // ran; the other listener then raised counted to 1.
  EXPECT_EQ(host_->evaluateScript("clicks + ',' + counted"), Value("1,1"));
}

// The engine throws by unwinding past the host's frames with longjmp. A
// page whose calls make every kind of binding throw (a value the bridge
// cannot encode, a bridge method gone, a node refused, a text too large for
// the heap left) catches each error, and the host leaks nothing it held.
TEST_F(WebPageHostTest, BindingsThatThrowLeakNothing) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs LeakSanitizer (a sanitizer build)";
#else
  WebPageHost::Limits limits;
  limits.maxHeapBytes = 1 << 20;
  limits.maxEvaluationSeconds = kTestTimeLimit;
  host_ = WebPageHost::make(limits);
  platform::WebPageHostDelegate delegate;
  delegate.didStartProvisionalLoad = [](platform::WebFrame& frame) {
    auto bridge = std::make_shared<platform::WebBridgeObject>();
    bridge->addMethod("echo", [](const std::vector<Value>& args) {
      return Value(platform::Array(args.begin(), args.end()));
    });
    frame.setBridgeObject("api", bridge);
  };
  delegate.addConsoleMessage = [this](const std::string& m) { console_.push_back(m); };
  host_->setDelegate(delegate);
  // A text twice the heap: reading it cannot fit.
  host_->loadHTMLString(
      "<html><body><p id='big'>" + std::string(2 << 20, 'x') + "</p></body></html>", std::nullopt);
  // stale keeps hold of api.echo from before the bridge is removed below, so a page calling a
  // method that is gone can be tried. The long argument is 38 characters, more than a std::string
  // usually stores in itself, so a host copy skipped by the jump would leave heap memory behind to
  // be found.
  host_->evaluateScript(
      "var caught = [], stale = api.echo, long = 'an argument longer than a short string';"
      "function attempt(name, f) {"
      "  try { f(); caught.push(name + ' did not throw'); } catch (e) { caught.push(name); } }");
  host_->mainFrame().setBridgeObject("api", nullptr);
  // Each attempt adds its bare name only if the call threw, otherwise a note that it did not. The
  // expected list therefore proves five errors, in order, each caught by the page.
  EXPECT_EQ(text("var cyclic = {}; cyclic.self = cyclic;"
                 "attempt('cyclic', function () { stale(long, cyclic); });"
                 "attempt('toJSON', function () {"
                 "  stale(long, {toJSON: function () { throw new Error('refused'); }}); });"
                 "attempt('stale', function () { stale(long, [long, long]); });"
                 "attempt('append', function () { document.body.appendChild(long); });"
                 "attempt('text', function () { return document.getElementById('big').textContent; "
                 "});"
                 "caught.join(',')"),
            "cyclic,toJSON,stale,append,text");
  // A click whose listener runs past the turn's time: the engine has no
  // room to run the finalizers of the nodes it handed the listener.
  host_->evaluateScript("document.body.addEventListener('click', function () { for (;;) {} });");
  host_->setMaxEvaluationSecondsForTesting(kTimeLimitThatEnds);
  host_->clickElement(host_->mainFrame().document()->body());
  // The recoverable check reports leaks found so far and returns non-zero for them, but lets the
  // process go on, so a leak fails this test alone.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the report above lists what leaked";
#endif
}

// Where the host itself calls into the engine (a result to convert, a
// script's source, a click's event), an error is the page's failure, never
// the program's end: a cyclic result, and a page that has used up its heap.
TEST_F(WebPageHostTest, AnEngineErrorOutsideAScriptFailsOnlyThatCall) {
  WebPageHost::Limits limits;
  limits.maxHeapBytes = 1 << 20;
  limits.maxEvaluationSeconds = kTestTimeLimit;
  host_ = WebPageHost::make(limits);
  platform::WebPageHostDelegate delegate;
  delegate.addConsoleMessage = [this](const std::string& m) { console_.push_back(m); };
  host_->setDelegate(delegate);
  // The script keeps adding strings of a little over 1000 characters until an allocation fails;
  // the number at the end makes each one different. At most about a thousand fit the 1 << 20 byte
  // heap, and keep holds on to them, so the following calls run with little left.
  host_->loadHTMLString(
      "<html><body><p id='p'>p</p><script>"
      "var clicks = 0;"
      "document.getElementById('p').addEventListener('click', function () { clicks++; });"
      "var keep = [];"
      "try { for (;;) keep.push('x'.repeat(1000) + keep.length); } catch (e) {}"
      "</script></body></html>",
      std::nullopt);
  // A source larger than what the heap has left.
  EXPECT_FALSE(host_->evaluateScript(std::string(200 << 10, ' ') + "1"));
  host_->clickElementWithId("p");
  // Dropping the strings comes first, so the heap has room again; that the sum comes out shows the
  // failed calls left the host working.
  EXPECT_EQ(host_->evaluateScript("keep = null; 1 + 1"), Value(2));
  EXPECT_FALSE(host_->evaluateScript("var cyclic = {}; cyclic.self = cyclic; cyclic"));
  EXPECT_FALSE(host_->evaluateScript("({toJSON: function () { throw new Error('no'); }})"));
  EXPECT_FALSE(console_.empty());
  // Either count is accepted: with the heap full the click may fail before its listener runs,
  // giving 0, or get through, giving 1.
  EXPECT_EQ(host_->evaluateScript("clicks < 2"), Value(true));
}

struct ResolutionCase {
  const char* reference;
  const char* expected;  // "" for none
};

TEST(URLResolution, ResolvesReferencesAndRemovesDotSegments) {
  // A relative path replaces what follows the last slash, so app.js lands in /pages/ui/. Extra
  // '..' segments stop at the root: of the four in '../../../../etc/passwd' two use up ui and
  // pages and the others change nothing. A bare fragment keeps the base's query, and %2e%2ex stays
  // escaped because it decodes to '..x', an ordinary name.
  const auto base = URL::fromString("file:///pages/ui/index.html?q#f");
  const ResolutionCase cases[] = {
      {"app.js", "file:///pages/ui/app.js"},
      {"./a/../b.css", "file:///pages/ui/b.css"},
      {"../../../../etc/passwd", "file:///etc/passwd"},
      {"/abs", "file:///abs"},
      {"#top", "file:///pages/ui/index.html?q#top"},
      {"https://example.com/a/../b?x#y", "https://example.com/b?x#y"},
      {"qncatalog:///icon/app?bundleID=a.b", "qncatalog:///icon/app?bundleID=a.b"},
      {"//host/x", "file://host/x"},
      // An escaped dot is a dot.
      {"%2e%2e/secret.html", "file:///pages/secret.html"},
      {"%2E./%2e%2E/x", "file:///x"},
      {"a/%2e/b", "file:///pages/ui/a/b"},
      {"file:///pages/ui/.%2e/y", "file:///pages/y"},
      {"%2e%2ex/y", "file:///pages/ui/%2e%2ex/y"},
      {"bad url", ""},
  };
  for (const ResolutionCase& c : cases) {
    SCOPED_TRACE(c.reference);
    const auto resolved = platform::resolveURL(c.reference, base);
    EXPECT_EQ(resolved ? resolved->absoluteString() : "", c.expected);
  }
  EXPECT_FALSE(platform::resolveURL("x.html", std::nullopt));
}

TEST(URLResolution, LiesWithinComparesWholeComponents) {
  // The trailing slash makes no difference: /res/page itself lies within. Whole components are
  // compared, so page2 is outside although it starts with the same letters.
  const URL folder = *URL::fromString("file:///res/page/");
  // An escaped slash separates components once decoded: '..%2Fsecret.html' becomes
  // '../secret.html' and leaves the folder, while 'a%2Fb.html' becomes 'a/b.html' and stays. %70
  // is 'p', so %70age is page. A decoded zero byte or the byte 0xff, which valid UTF-8 never
  // contains, gives a refusal.
  const std::pair<const char*, bool> cases[] = {
      {"file:///res/page/index.html", true},
      {"file:///res/page/sub/x.js", true},
      {"file:///res/page", true},
      {"file:///res/page2/index.html", false},
      {"file:///res/page/../secret.html", false},
      {"FILE:///res/page/a", true},
      {"file://other/res/page/a", false},
      {"https:///res/page/a", false},
      // Compared as the file system reads them: decoded, then normalised.
      {"file:///res/page/%2e%2e/secret.html", false},
      {"file:///res/page/..%2Fsecret.html", false},
      {"file:///res/page/%2E%2E%2f%2e%2e%2fetc/passwd", false},
      {"file:///res/page/sub/%2e%2e/index.html", true},
      {"file:///res/page/a%2Fb.html", true},
      {"file:///res/%70age/index.html", true},
      {"file:///res/page/x%00.html", false},
      {"file:///res/page/%ff.html", false},
  };
  for (const auto& [text, within] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(platform::urlLiesWithin(*URL::fromString(text), folder), within);
  }
}

}  // namespace
