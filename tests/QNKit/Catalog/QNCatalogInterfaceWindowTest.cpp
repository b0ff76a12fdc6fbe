// The updater window driven through its real page: the tests call the
// bridge as the page does and read what the page's callbacks changed in its
// document tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QNKit/Catalog/QNCatalogCompletionBlock.h"
#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogHelperCommand.h"
#include "QNKit/Catalog/QNCatalogInterfaceController.h"
#include "QNKit/Catalog/QNCatalogInterfaceNib.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogWebView.h"
#include "QNKit/Kernel/QNObjectBlockObserver.h"
#include "QNKit/NSCategories/QNDataTransforms.h"
#include "QNKit/NSCategories/QNDateTools.h"
#include "QNKit/controls/QNSelectorView.h"
#include "QNKit/controls/QNThickTitleWindow.h"
#include "QNKit/network/QNWebRequest.h"
#include "platform/core/Recording.h"
#include "platform/net/HTTPTransport.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/NibRegistry.h"
#include "platform/storage/UserDefaults.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/ScriptedHTTPServer.h"
#include "platform/testing/TestArchives.h"
#include "platform/testing/TestCertificateAuthority.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/web/DocumentTree.h"
#include "tests/QNKit/Catalog/UpdateControllerFixtures.h"

namespace {

namespace fs = std::filesystem;
using catalogfixtures::PacedServer;
using platform::Value;
using updatetest::itemEntry;
using updatetest::messageEntry;

constexpr double kDate = 800000000;  // 2026-05-09

// `text` with "{server}" replaced by the host and port of `url`, as the
// catalog's failure words name a server.
std::string namingServer(std::string text, const std::string& url) {
  const std::size_t start = url.find("://") + 3;
  const std::string server = url.substr(start, url.find('/', start) - start);
  const std::size_t at = text.find("{server}");
  if (at != std::string::npos) text.replace(at, 8, server);
  return text;
}

Value dated(Value entry) {
  entry.set("date", platform::Date{kDate});
  return entry;
}

Value updateEntry(const std::string& identifier) {
  Value entry = dated(itemEntry(identifier, "2"));
  entry.set("category", "updates");
  return entry;
}

class UpdaterWindowTest : public updatetest::UpdateControllerTest {
 protected:
  void SetUp() override {
    UpdateControllerTest::SetUp();
    // A framework bundle of the test's own, holding a copy of the page, so a
    // test can add pages of its own to the page folder.
    const fs::path built =
        platform::Bundle::frameworkBundle("QNKit")->resourcePath() / "QNCatalogInterface";
    ASSERT_TRUE(fs::is_regular_file(built / "index.html")) << built;
    framework_ = catalogfixtures::catalogRoot() / "QNKit.framework";
    pageFolder_ = framework_ / "Resources" / "QNCatalogInterface";
    fs::create_directories(pageFolder_);
    fs::copy(built, pageFolder_, fs::copy_options::recursive);
    // And the section pictures the build draws.
    for (const char* name : {"iconUpdates.png", "iconNews.png", "iconMore.png"}) {
      ASSERT_TRUE(fs::is_regular_file(built.parent_path() / name)) << name;
      fs::copy_file(built.parent_path() / name, pageFolder_.parent_path() / name);
    }
    platform::Bundle::setFrameworkBundlePath("QNKit", framework_);
    defaults().setBool(false, kQNCatalogUpdateControllerPrefsEnableBackgroundDownloadsKey);
  }
  void TearDown() override {
    interface_.reset();
    platform::testing::runMainUntilIdle();
    UpdateControllerTest::TearDown();
  }

  void makeInterface(bool withServer = true) {
    makeInterfaceAt(withServer ? std::optional(server_.url(updatetest::kListPath)) : std::nullopt);
  }
  // The same for the list at `listURL`.
  void makeInterfaceAt(const std::optional<std::string>& listURL) {
    interface_ = QNCatalogInterfaceController::initWithRepositoryURL(
        listURL ? platform::URL::fromString(*listURL) : std::nullopt, "quenlark.repository.test");
    ASSERT_TRUE(interface_);
    // Background downloads stay off: the tests look at lists, not downloads.
    interface_->updateController()->setBackgroundDownloadsEnabled(false);
  }
  // Checks and waits until the check is over and its results are on the page.
  void check() {
    const std::size_t before = requestCount();
    interface_->updateController()->checkForUpdates();
    ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
      return requestCount() > before && interface_->updateController()->currentTask() == 0;
    }));
    platform::testing::runMainFor(0.5);
    // Without background downloads nothing else gives the new items a status.
    for (const auto& item : interface_->updateController()->availableItems()) {
      item->updateStatusForCatalog(nullptr, false);
    }
    platform::testing::runMainUntilIdle();
    if (interface_->webView()) interface_->refreshItemList();
    platform::testing::runMainFor(0.2);
  }
  platform::WebPageHost& page() { return interface_->webView()->host(); }
  std::string eval(const std::string& script) {
    const Value result = page().evaluateScript(script);
    return result.isString() ? result.asString() : result.description();
  }
  std::shared_ptr<platform::DocumentNode> element(const std::string& id) {
    return page().mainFrame().document()->document()->elementById(id);
  }
  std::string textOf(const std::string& id) {
    const auto node = element(id);
    return node ? node->textContent() : "<none>";
  }
  bool shown(const std::string& id) {
    const auto node = element(id);
    return node && !node->attribute("hidden");
  }
  // The centre of a button or link as the window draws it, in the web view's coordinates.
  platform::Point centreOf(const std::string& id) {
    const std::optional<platform::Rect> frame = interface_->webView()->frameOfElementWithId(id);
    EXPECT_TRUE(frame) << id << " is not drawn";
    return frame ? platform::Point{platform::midX(*frame), platform::midY(*frame)}
                 : platform::Point{-1, -1};
  }
  // The texts the window draws of its page; with `pictureName` the drawing
  // is saved too when TARNWELL_TEST_OUTPUT names a folder, for a person to
  // look at.
  std::set<std::string> drawnTexts(const std::string& pictureName = {}) {
    const auto view = interface_->webView();
    if (!view) return {};
    platform::testing::DrawingCanvas canvas(view->bounds().size);
    view->displayInContext(canvas.context());
    if (!pictureName.empty() && std::getenv("TARNWELL_TEST_OUTPUT")) canvas.savePNG(pictureName);
    std::set<std::string> texts;
    for (const auto& op : canvas.opsOfKind(platform::DrawingOpKind::Text)) texts.insert(op.text);
    return texts;
  }
  // Whether the check's request heard its server (a head came): its timeout
  // then runs from the last bytes it got, not from when it went out.
  bool checkHeardItsServer() {
    const auto catalog = interface_->updateController()->catalog();
    for (const auto& operation : catalog->jobQueue().operationsForTesting()) {
      const auto job = std::dynamic_pointer_cast<QNCatalogJob>(operation);
      if (job && job->progressWeight() > 0) return true;
    }
    return false;
  }
  std::size_t ignoredCount() { return interface_->updateController()->ignoreListItemCount(); }
  platform::URL pageURL(const std::string& name) {
    return platform::URL::fileURLWithPath((pageFolder_ / name).string());
  }

  fs::path framework_;
  fs::path pageFolder_;
  std::shared_ptr<QNCatalogInterfaceController> interface_;
};

TEST_F(UpdaterWindowTest, ItemsNeedingAttentionOpenTheWindowOnTheUpdatesSection) {
  serveItems({updateEntry("com.example.tool"), dated(messageEntry("news.1", "majorUpdates"))});
  makeInterface();
  EXPECT_FALSE(interface_->interfaceVisible());
  check();
  ASSERT_TRUE(interface_->interfaceVisible());
  ASSERT_TRUE(interface_->window());
  EXPECT_TRUE(interface_->window()->isVisible());
  EXPECT_EQ(interface_->window()->embeddedView(), interface_->categorySelectorView());
  const auto selector = interface_->categorySelectorView();
  ASSERT_EQ(selector->items().size(), 3u);
  EXPECT_EQ(selector->selectedItemIdentifier(), "updates");
  EXPECT_TRUE(selector->itemWithIdentifier("updates")->emphasized());
  EXPECT_TRUE(selector->itemWithIdentifier("news")->emphasized());

  EXPECT_EQ(textOf("title"), "Updates");
  EXPECT_TRUE(element("row-com.example.tool"));
  EXPECT_FALSE(element("row-news.1"));
  EXPECT_TRUE(shown("install-com.example.tool"));
  EXPECT_TRUE(shown("ignore-com.example.tool"));

  // The selector switches the page's section.
  selector->setSelectedItemWithIdentifier("news", true);
  EXPECT_EQ(textOf("title"), "News");
  EXPECT_TRUE(element("row-news.1"));
  EXPECT_EQ(eval("catalogAPI.manage('activeSection')"), "news");

  // Closing clears the window; the close button does the same.
  interface_->setInterfaceVisible(false);
  EXPECT_FALSE(interface_->window());
  EXPECT_FALSE(interface_->webView());
  interface_->setInterfaceVisible(true);
  ASSERT_TRUE(interface_->window());
  EXPECT_FALSE(interface_->windowShouldClose(*interface_->window()));
  EXPECT_FALSE(interface_->interfaceVisible());
}

TEST_F(UpdaterWindowTest, AClickOnASectionInTheTitleBarSwitchesThePage) {
  serveItems({updateEntry("com.example.tool"), dated(messageEntry("news.1", "majorUpdates"))});
  makeInterface();
  interface_->setInterfaceVisible(true);
  check();
  const auto selector = interface_->categorySelectorView();
  ASSERT_TRUE(selector);
  EXPECT_EQ(selector->style(), 3);
  EXPECT_EQ(selector->window(), interface_->window());
  std::vector<std::string> labels;
  for (const auto& item : selector->items()) labels.push_back(item->label());
  EXPECT_EQ(labels, (std::vector<std::string>{"Updates", "News", "Downloads"}));
  // Each with its picture from the framework.
  for (const auto& item : selector->items()) {
    ASSERT_TRUE(item->image()) << item->label();
    EXPECT_EQ(item->image()->size(), (platform::Size{32, 32}));
  }
  ASSERT_EQ(textOf("title"), "Updates");

  const auto centreOf = [&](std::size_t index) {
    const platform::Rect rect = selector->itemPlacements().at(index).itemRect;
    return platform::Point{platform::midX(rect), platform::midY(rect)};
  };
  platform::testing::EventDriver driver(interface_->window());
  driver.click(selector.get(), centreOf(2));
  EXPECT_EQ(selector->selectedItemIdentifier(), "more");
  EXPECT_EQ(textOf("title"), "Downloads");
  driver.click(selector.get(), centreOf(1));
  EXPECT_EQ(textOf("title"), "News");
  EXPECT_TRUE(element("row-news.1"));
  EXPECT_EQ(eval("catalogAPI.manage('activeSection')"), "news");
}

TEST_F(UpdaterWindowTest, TheWindowDrawsThePageTextAgainWhenThePageChanges) {
  makeInterface(false);
  interface_->setInterfaceVisible(true);
  const auto view = interface_->webView();
  ASSERT_TRUE(view);
  auto texts = drawnTexts();
  EXPECT_TRUE(texts.count("Updates"));
  EXPECT_TRUE(texts.count("No update server is set up, so updates are not checked."));
  EXPECT_FALSE(texts.count("News"));

  view->setNeedsDisplay(false);
  interface_->executeJS("catalog.switchToSection('news');");
  EXPECT_TRUE(view->needsDisplay());
  texts = drawnTexts();
  EXPECT_TRUE(texts.count("News"));
  EXPECT_FALSE(texts.count("Updates"));
}

TEST_F(UpdaterWindowTest, OnlyUnreadNewsChoosesTheNewsSection) {
  serveItems({dated(messageEntry("news.1", "majorUpdates"))});
  makeInterface();
  check();
  ASSERT_TRUE(interface_->interfaceVisible());
  EXPECT_EQ(interface_->categorySelectorView()->selectedItemIdentifier(), "news");
  EXPECT_EQ(textOf("title"), "News");
  // Read from the page: the attention mark goes, after the coalescing delay.
  page().clickElementWithId("read-news.1");
  EXPECT_FALSE(shown("read-news.1"));
  EXPECT_TRUE(shown("unread-news.1"));
  EXPECT_TRUE(interface_->categorySelectorView()->itemWithIdentifier("news")->emphasized());
  platform::testing::runMainFor(0.2);
  EXPECT_FALSE(interface_->categorySelectorView()->itemWithIdentifier("news")->emphasized());
}

TEST_F(UpdaterWindowTest, TheItemRecordHasItsTwentySevenKeys) {
  Value entry = updateEntry("com.example.tool");
  entry.set("size", 1234567);
  entry.set("description", "Faster.");
  entry.set("imageURL", "https://example.com/tool.png");
  serveItems(
      {entry, dated(itemEntry("com.example.bare", "1")), itemEntry("com.example.undated", "1")});
  makeInterface();
  check();
  const auto tool = interface_->updateController()->itemWithIdentifier("com.example.tool");
  ASSERT_TRUE(tool);
  tool->setInstallerFlags(kQNCatalogInstallerFlagRequiresRelaunch |
                          kQNCatalogInstallerFlagRequiresAdminPriviledges);
  const Value record = QNCatalogInterfaceController::itemRecord(*tool);
  const std::string date = QNDateTools::localizedStringFormattedWithDateStyle(
                               platform::Date{kDate}, platform::DateFormatter::Style::Medium,
                               platform::DateFormatter::Style::None)
                               .value();
  const std::pair<const char*, Value> expected[] = {
      {"type", "item"},
      {"category", "updates"},
      {"identifier", "com.example.tool"},
      {"name", "com.example.tool"},
      {"version", "2"},
      {"description", "Faster."},
      {"descriptionURL", "__null__"},
      {"date", date},
      {"size", 1234567},
      {"sizeLocalized", "1.23 MB"},
      {"localCopyDownloaded", false},
      {"localCopyComplete", false},
      {"installed", false},
      {"inUse", false},
      {"installItem", tool->installItem()},
      {"downloadError", ""},
      {"status", "available"},
      {"imageURL", "https://example.com/tool.png"},
      {"installerFlags", 10},
      {"installerFlagsRequiresQuit", 0},
      {"installerFlagsRequiresRelaunch", 1},
      {"installerFlagsRequiresReboot", 0},
      {"installerFlagsRequiresAdminPriviledges", 1},
      {"messageFlags", 0},
      {"messageFlagsRead", 0},
      {"messageFlagsFlagged", 0},
      {"messageFlagsDeleted", 0},
  };
  EXPECT_EQ(record.count(), std::size(expected));
  for (const auto& [key, value] : expected) {
    SCOPED_TRACE(key);
    EXPECT_EQ(record[key], value);
  }
  // Without size, description or image: the placeholders and the icon scheme.
  const Value bare = QNCatalogInterfaceController::itemRecord(
      *interface_->updateController()->itemWithIdentifier("com.example.bare"));
  EXPECT_EQ(bare["size"], Value(-1));
  EXPECT_EQ(bare["sizeLocalized"], Value(""));
  EXPECT_EQ(bare["description"], Value("__null__"));
  EXPECT_EQ(bare["category"], Value(""));
  EXPECT_EQ(bare["imageURL"], Value("qncatalog:///icon/app?bundleID=com.example.bare"));

  // The page's list, in the update controller's order: the undated item is left out.
  Value expectedList(platform::Array{});
  for (const auto& item : interface_->updateController()->availableItems()) {
    if (item->date()) expectedList.append(*item->identifier());
  }
  ASSERT_EQ(expectedList.count(), 2u);
  ASSERT_EQ(interface_->updateController()->availableItems().size(), 3u);
  interface_->setInterfaceVisible(true);
  const Value listed = page().evaluateScript(
      "JSON.parse(catalogAPI.availableItems()).map(function (r) { return r.identifier; })");
  EXPECT_EQ(listed, expectedList) << listed.description();
}

TEST_F(UpdaterWindowTest, BridgeOperationsFromThePage) {
  updatetest::Gate gate;
  server_.handle("/description", gate.handler("Details\xE2\x80\xA8of the tool."));
  Value entry = updateEntry("com.example.tool");
  entry.set("descriptionURL", server_.url("/description"));
  serveItems(
      {entry, updateEntry("com.example.other"), dated(messageEntry("news.1", "majorUpdates"))});
  makeInterface();
  check();
  ASSERT_TRUE(interface_->webView());
  const auto news = interface_->updateController()->itemWithIdentifier("news.1");

  // Message flags, set and cleared, stored through the update controller.
  struct FlagCase {
    const char* action;
    std::int32_t flags;
  };
  const FlagCase flagCases[] = {
      {"markMessageRead", 1},      {"markMessageFlagged", 3},   {"markMessageDeleted", 7},
      {"markMessageUndeleted", 3}, {"markMessageUnflagged", 1}, {"markMessageUnread", 0},
      {"noSuchAction", 0},
  };
  for (const FlagCase& c : flagCases) {
    SCOPED_TRACE(c.action);
    page().evaluateScript(std::string("catalogAPI.runAction('") + c.action + "', 'news.1')");
    EXPECT_EQ(news->messageFlags(), c.flags);
  }
  page().evaluateScript("catalogAPI.runAction('markMessageRead', 'no.such.item')");

  // Ignoring, from the page's button; the ignore list is managed from the page.
  page().clickElementWithId("ignore-com.example.other");
  platform::testing::runMainUntilIdle();  // the lists are published on the main queue
  EXPECT_EQ(interface_->updateController()->ignoreListItemCount(), 1u);
  EXPECT_FALSE(element("row-com.example.other"));
  EXPECT_EQ(page().evaluateScript("catalogAPI.manage('ignoreListCount')"), Value(1));
  EXPECT_TRUE(shown("ignored"));
  page().clickElementWithId("ignored");
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(interface_->updateController()->ignoreListItemCount(), 0u);
  EXPECT_TRUE(element("row-com.example.other"));

  struct ManageCase {
    const char* command;
    Value answer;
  };
  const ManageCase manageCases[] = {
      {"activeSection", "updates"}, {"ignoreListReset", true},         {"ignoreListCount", 0},
      {"nonsense", false},          {"catalogServerConfigured", true},
  };
  for (const ManageCase& c : manageCases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(page().evaluateScript(std::string("catalogAPI.manage('") + c.command + "')"),
              c.answer);
  }
  EXPECT_EQ(eval("catalogAPI.currentTask()"), "idle");
  EXPECT_EQ(eval("catalogAPI.currentRepositoryState()"), "ready");
  EXPECT_EQ(eval("catalogAPI.localize('Updates')"), "Updates");

  // A description on request: the page asks, the text arrives later through
  // the task listener, and the page shows it as text.
  EXPECT_EQ(page().evaluateScript(
                "catalogAPI.requestContentForItemField('com.example.other', 'description')"),
            Value(false));  // no description URL
  ASSERT_TRUE(shown("details-com.example.tool"));
  page().clickElementWithId("details-com.example.tool");
  EXPECT_EQ(textOf("description-com.example.tool"), "Loading…");
  gate.open();
  ASSERT_TRUE(platform::testing::runMainUntilCondition(
      [&] { return textOf("description-com.example.tool") != "Loading…"; }));
  // U+2028 inside the text reached the page's script intact.
  EXPECT_EQ(textOf("description-com.example.tool"), "Details\xE2\x80\xA8of the tool.");
  EXPECT_FALSE(shown("details-com.example.tool"));
}

TEST_F(UpdaterWindowTest, CallbacksChangeThePageAndOneItemTouchesOneRow) {
  std::vector<Value> entries;
  for (int i = 0; i < 20; ++i) entries.push_back(updateEntry("com.example.t" + std::to_string(i)));
  serveItems(entries);
  makeInterface();
  check();
  platform::DocumentTree& tree = *page().mainFrame().document();
  tree.takeMutatedNodes();
  const auto rowsTouched = [&] {
    std::set<std::string> rows;
    for (const auto& node : tree.takeMutatedNodes()) {
      if (const auto id = node->closestAttribute("data-item-id")) rows.insert(*id);
    }
    return rows;
  };

  interface_->executeJS(
      "catalog.reportItemUpdate({\"itemID\":\"com.example.t7\",\"fieldName\":\"status\","
      "\"status\":\"downloading\"});");
  EXPECT_EQ(textOf("state-com.example.t7"), "Downloading…");
  EXPECT_FALSE(shown("install-com.example.t7"));
  EXPECT_EQ(rowsTouched(), std::set<std::string>{"com.example.t7"});

  interface_->executeJS(
      "catalog.reportProgressUpdate({\"progress\":0.25,\"progressIndeterminate\":false,"
      "\"estimatedRemainingTime\":3,\"itemID\":\"com.example.t7\","
      "\"progressMessage\":\"Downloading 1 of 4 MB\"});");
  EXPECT_EQ(element("progress-com.example.t7")->attribute("value"), "0.25");
  EXPECT_EQ(textOf("state-com.example.t7"), "Downloading 1 of 4 MB");
  EXPECT_EQ(rowsTouched(), std::set<std::string>{"com.example.t7"});

  // A refresh where one item changed refills that row only (t7 is told its
  // real status again first).
  interface_->executeJS(
      "catalog.reportItemUpdate({\"itemID\":\"com.example.t7\",\"fieldName\":\"status\","
      "\"status\":\"available\"});");
  tree.takeMutatedNodes();
  interface_->updateController()->itemWithIdentifier("com.example.t3")->setInstalled(true);
  interface_->refreshItemList();
  EXPECT_FALSE(shown("install-com.example.t3"));
  EXPECT_EQ(rowsTouched(), std::set<std::string>{"com.example.t3"});

  interface_->executeJS("catalog.reportTaskUpdate('updatingRepositories',0);");
  EXPECT_EQ(textOf("status"), "Checking for updates…");
  interface_->executeJS("catalog.reportTaskUpdate('updatingRepositories',1);");
  interface_->executeJS("catalog.reportRepositoryStateUpdate('updateFailed');");
  EXPECT_EQ(textOf("status"), "The update server could not be reached.");

  // From another thread the script is queued to the main thread.
  std::thread([&] { interface_->executeJS("catalog.switchToSection('more');"); }).join();
  EXPECT_EQ(textOf("title"), "Updates");
  platform::testing::drainMainQueue();
  EXPECT_EQ(textOf("title"), "Downloads");
}

TEST_F(UpdaterWindowTest, CatalogTextsGoInAsText) {
  Value entry = updateEntry("com.example.tool");
  entry.set("name", "<img src=x onerror=alert(1)>Tool");
  entry.set("description", "<script>catalogAPI.runAction('install','com.example.tool')</script>");
  serveItems({entry});
  makeInterface();
  check();
  EXPECT_EQ(textOf("row-com.example.tool").find("<img src=x onerror=alert(1)>Tool"), 0u);
  const auto row = element("row-com.example.tool");
  EXPECT_EQ(row->elementsByTagName("script").size(), 0u);
  EXPECT_EQ(row->elementsByTagName("img").size(), 1u);  // the icon only
  EXPECT_TRUE(interface_->updateController()->installItemsQueue().empty());
}

TEST_F(UpdaterWindowTest, ThePageIsKeptToItsFolderAndOnlyWebLinksLeave) {
  serveItems({updateEntry("com.example.tool")});
  makeInterface();
  check();
  platform::testing::LogCapture log;
  const platform::URL start = *page().mainFrame().url();

  // Script-driven loads outside the page folder are refused in place.
  for (const std::string target :
       {"file:///etc/hostname", "../index.html", "https://example.com/", "data:text/html,x",
        "%2e%2e/index.html", "..%2Findex.html", "%2E%2E%2f%2e%2e%2fetc/hostname"}) {
    SCOPED_TRACE(target);
    page().evaluateScript("location.href = '" + target + "';");
    EXPECT_EQ(page().mainFrame().url(), start);
  }
  EXPECT_TRUE(log.contains("refused to load"));

  // Links: only https goes to the browser; the page stays.
  const std::vector<std::string> links = {"https://example.com/notes", "http://example.com/",
                                          "file:///etc/passwd", "mailto:a@example.com",
                                          "qncatalog:///icon/app?bundleID=x"};
  for (std::size_t i = 0; i < links.size(); ++i) {
    page().evaluateScript("var a = document.createElement('a'); a.id = 'l" + std::to_string(i) +
                          "'; a.setAttribute('href', '" + links[i] +
                          "'); document.body.appendChild(a);");
    page().clickElementWithId("l" + std::to_string(i));
  }
  EXPECT_EQ(platform::Workspace::openedURLsForTesting(),
            std::vector<std::string>{"https://example.com/notes"});
  EXPECT_EQ(page().mainFrame().url(), start);
  EXPECT_TRUE(log.contains("refused to open file:///etc/passwd"));
  page().reload();
  page().goBack();
  EXPECT_EQ(page().mainFrame().url(), start);

  // A page of the folder may load; a frame in it gets no bridge.
  std::ofstream(pageFolder_ / "framed.html")
      << "<html><body><iframe src='inner.html'></iframe>"
         "<script>var mainSees = typeof catalogAPI;</script></body></html>";
  std::ofstream(pageFolder_ / "inner.html")
      << "<html><body><script>document.body.setAttribute('data-sees', typeof catalogAPI);"
         "</script></body></html>";
  page().evaluateScript("location.href = 'framed.html';");
  ASSERT_EQ(page().mainFrame().url(), pageURL("framed.html"));
  EXPECT_EQ(eval("mainSees"), "object");
  ASSERT_EQ(page().frames().size(), 2u);
  EXPECT_EQ(page().frames()[1]->url(), pageURL("inner.html"));
  // The frame's own script saw no bridge.
  EXPECT_EQ(page().frames()[1]->document()->body()->attribute("data-sees"), "undefined");

  // The icon scheme may load in place, but gets no bridge either.
  page().evaluateScript("location.href = 'qncatalog:///icon/app?bundleID=x';");
  EXPECT_EQ(page().mainFrame().url()->scheme(), "qncatalog");
  EXPECT_EQ(eval("typeof catalogAPI"), "undefined");
}

TEST_F(UpdaterWindowTest, PageHostSettings) {
  makeInterface(false);
  interface_->setInterfaceVisible(true);
  ASSERT_TRUE(interface_->webView());
  EXPECT_EQ(page().dragSourceActionMask(), 0u);
  EXPECT_EQ(page().dragDestinationActionMask(), 0u);
  EXPECT_FALSE(page().verticalElasticity());
  EXPECT_FALSE(page().selectTextOfElementWithId("title"));
  std::vector<std::int32_t> tags;
  for (const auto& item : page().contextMenuForElementWithId("title")) tags.push_back(item.tag);
  EXPECT_EQ(tags, std::vector<std::int32_t>{platform::kWebMenuItemTagCopy});
  // Alerts and console messages are dropped.
  platform::testing::LogCapture log;
  page().evaluateScript("alert('x'); console.log('y'); undefinedFunction();");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(UpdaterWindowTest, WithoutACatalogServerNothingIsReachedAndThePageSaysSo) {
  makeInterface(false);
  interface_->setInterfaceVisible(true);
  interface_->updateController()->checkForUpdates();
  platform::testing::runMainFor(1);
  EXPECT_EQ(requestCount(), 0u);
  EXPECT_EQ(textOf("status"), "No update server is set up, so updates are not checked.");
}

TEST_F(UpdaterWindowTest, AWindowThatFailsToLoadIsNotMarkedShown) {
  makeInterface();
  const auto bundle = platform::Bundle::frameworkBundle("QNKit");
  platform::NibRegistry::registerNib(*bundle, QNCatalogInterfaceNib::kNibName,
                                     [](const auto&) { return std::nullopt; });
  interface_->setInterfaceVisible(true);
  EXPECT_FALSE(interface_->interfaceVisible());
  EXPECT_FALSE(interface_->window());
  // Nothing left marked: the next try, with the interface back, shows it.
  platform::NibRegistry::unregisterNib(*bundle, QNCatalogInterfaceNib::kNibName);
  interface_->setInterfaceVisible(true);
  EXPECT_TRUE(interface_->interfaceVisible());
  EXPECT_TRUE(interface_->window()->isVisible());
}

TEST_F(UpdaterWindowTest, PostInstallPromptsAreSheetsWhileTheWindowIsOpen) {
  makeInterface();
  int ran = 0;
  const auto info = [&](const std::string& title) {
    return Value::dictionary(
        {{kQNCatalogPostInstallInfoTitle, title},
         {kQNCatalogPostInstallInfoAdditionalInfo, "100% done"},
         {kQNCatalogPostInstallInfoDefaultChoice, "Relaunch"},
         {kQNCatalogPostInstallInfoAlternateChoice, "Later"},
         {kQNCatalogPostInstallInfoDefaultPostInstallBlock,
          Value(std::make_shared<QNCatalogCompletionBlock>([&]() -> std::optional<platform::Error> {
            ran += 1;
            return std::nullopt;
          }))},
         {kQNCatalogPostInstallInfoAlternatePostInstallBlock,
          Value(std::make_shared<QNCatalogCompletionBlock>([&]() -> std::optional<platform::Error> {
            ran += 10;
            return std::nullopt;
          }))}});
  };
  auto& controller = *interface_->updateController();
  const auto handler = controller.postInstallHandler();
  ASSERT_TRUE(handler);
  EXPECT_FALSE(handler(controller, Value(), std::nullopt, false, Value::dictionary({})));

  platform::Alert::queueResponseForTesting(platform::kAlertSecondButtonReturn);
  EXPECT_TRUE(handler(controller, Value(), std::nullopt, false, info("Closed")));
  EXPECT_EQ(ran, 10);

  interface_->setInterfaceVisible(true);
  EXPECT_TRUE(handler(controller, Value(), std::nullopt, false, info("Open")));
  platform::testing::drainMainQueue();
  EXPECT_EQ(ran, 11);
  const auto alerts = platform::Alert::shownAlertsForTesting();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_FALSE(alerts[0].sheet);
  EXPECT_TRUE(alerts[1].sheet);
  EXPECT_EQ(alerts[1].messageText, "Open");
  EXPECT_EQ(alerts[1].informativeText, "100% done");
  EXPECT_EQ(alerts[1].buttonTitles, (std::vector<std::string>{"Relaunch", "Later"}));
}

// A self-update that failed after the application quit: the helper left the
// reason in the preferences and started this version again, which shows it
// once, at start-up, and forgets it.
TEST_F(UpdaterWindowTest, TheReasonAFailedSelfUpdateLeftIsShownOnceAtStart) {
  defaults().setObject(Value("Permission denied (/Applications/Tarnwell.app)"),
                       kQNCatalogInstallationFailureKey);
  makeInterface();
  interface_->setup();
  platform::testing::drainMainQueue();
  auto alerts = platform::Alert::shownAlertsForTesting();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].messageText, "Installation failed");
  EXPECT_NE(alerts[0].informativeText.find("Permission denied (/Applications/Tarnwell.app)"),
            std::string::npos)
      << alerts[0].informativeText;
  EXPECT_FALSE(defaults().objectForKey(kQNCatalogInstallationFailureKey));
  interface_->updateController()->setActive(false);
  interface_.reset();
  makeInterface();
  interface_->setup();
  platform::testing::drainMainQueue();
  EXPECT_EQ(platform::Alert::shownAlertsForTesting().size(), 1u);
  interface_->updateController()->setActive(false);
}

TEST_F(UpdaterWindowTest, ClicksInTheWindowReachThePagesOwnHandlers) {
  serveItems({updateEntry("com.example.tool"), updateEntry("com.example.other")});
  makeInterface();
  check();
  ASSERT_TRUE(interface_->interfaceVisible());
  const auto view = interface_->webView();
  platform::testing::EventDriver driver(interface_->window());

  // Pressed on Ignore and released elsewhere: no click, as in a browser.
  driver.press(view.get(), centreOf("ignore-com.example.other"));
  driver.release(view.get(), {2, 2});
  driver.dispatch();
  EXPECT_EQ(ignoredCount(), 0u);

  // A click: the page's listener calls the bridge, and the page redraws.
  driver.click(view.get(), centreOf("ignore-com.example.other"));
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(ignoredCount(), 1u);
  EXPECT_FALSE(element("row-com.example.other"));
  EXPECT_FALSE(view->frameOfElementWithId("ignore-com.example.other"));
  EXPECT_TRUE(view->frameOfElementWithId("ignored"));

  // The page's own "Check for Updates" asks the server again.
  const std::size_t before = requestCount();
  driver.click(view.get(), centreOf("check"));
  EXPECT_TRUE(platform::testing::runMainUntilCondition([&] { return requestCount() > before; }))
      << "the page's Check for Updates made no request";

  // A link: its default action hands the web page to the browser.
  page().evaluateScript(
      "var a = document.createElement('a'); a.id = 'notes';"
      "a.setAttribute('href', 'https://example.com/notes'); a.textContent = 'Release notes';"
      "document.body.appendChild(a);");
  driver.click(view.get(), centreOf("notes"));
  EXPECT_EQ(platform::Workspace::openedURLsForTesting(),
            std::vector<std::string>{"https://example.com/notes"});
}

// The pixel just inside a control's left edge, halfway down, and the one
// just outside it (where the focus ring goes).
struct ControlPixels {
  std::array<int, 4> inside;
  std::array<int, 4> ring;
};

TEST_F(UpdaterWindowTest, ControlsLookHoveredPressedAndFocused) {
  serveItems({updateEntry("com.example.tool")});
  makeInterface();
  check();
  const auto view = interface_->webView();
  platform::testing::EventDriver driver(interface_->window());
  const auto pixels = [&](const std::string& id) {
    const platform::Rect frame = *view->frameOfElementWithId(id);
    const auto rendering = view->renderToBitmap(1);
    const int y = static_cast<int>(platform::midY(frame));
    return ControlPixels{
        platform::testing::pixelOf(*rendering, static_cast<int>(platform::minX(frame)) + 3, y),
        platform::testing::pixelOf(*rendering, static_cast<int>(platform::minX(frame)) - 2, y)};
  };
  const std::string ignore = "ignore-com.example.tool";
  const ControlPixels plain = pixels(ignore);
  driver.moveMouse(view.get(), centreOf(ignore));
  driver.dispatch();
  const ControlPixels hovered = pixels(ignore);
  EXPECT_LT(hovered.inside[0], plain.inside[0]) << "no hovered look";
  driver.press(view.get(), centreOf(ignore));
  driver.dispatch();
  const ControlPixels pressed = pixels(ignore);
  EXPECT_LT(pressed.inside[0], hovered.inside[0]) << "no pressed look";
  // Dragged off it, it no longer looks pressed.
  driver.drag(view.get(), {2, 2});
  driver.dispatch();
  EXPECT_GT(pixels(ignore).inside[0], pressed.inside[0]);
  driver.release(view.get(), {2, 2});
  driver.moveMouse(view.get(), {2, 2});
  driver.dispatch();
  EXPECT_EQ(pixels(ignore).inside, plain.inside) << "the hovered look stayed";
  EXPECT_EQ(ignoredCount(), 0u);
  // Pressing it gave it the focus: a ring in the accent colour outside it.
  EXPECT_EQ(view->focusedElement(), element(ignore));
  const ControlPixels focused = pixels(ignore);
  EXPECT_GT(focused.ring[2], focused.ring[0] + 40) << "no focus ring";
  EXPECT_EQ(plain.ring[0], 255);
}

TEST_F(UpdaterWindowTest, TabMovesTheFocusAndReturnOrSpaceClicks) {
  serveItems({updateEntry("com.example.tool"), updateEntry("com.example.other")});
  makeInterface();
  check();
  const auto view = interface_->webView();
  EXPECT_EQ(interface_->window()->firstResponder(), view);
  platform::testing::EventDriver driver(interface_->window());
  constexpr std::uint16_t kTab = 48, kReturn = 36, kSpace = 49;
  // In page order: each row's Install and Ignore, then the footer's button.
  std::vector<std::string> order;
  for (const auto& row : element("list")->elementsByTagName("li")) {
    const std::string id = row->attribute("data-item-id").value_or("");
    order.push_back("install-" + id);
    order.push_back("ignore-" + id);
  }
  order.push_back("check");
  ASSERT_EQ(order.size(), 5u);
  for (const std::string& id : order) {
    driver.key("\t", kTab);
    driver.dispatch();
    ASSERT_EQ(view->focusedElement(), element(id)) << id;
  }
  // Round to the first, and back to the last with Shift-Tab.
  driver.key("\t", kTab);
  driver.dispatch();
  EXPECT_EQ(view->focusedElement(), element(order.front()));
  driver.key("\x19", kTab, platform::kUIEventModifierFlagShift);
  driver.dispatch();
  EXPECT_EQ(view->focusedElement(), element("check"));
  const std::size_t before = requestCount();
  driver.key("\r", kReturn);
  driver.dispatch();
  EXPECT_TRUE(platform::testing::runMainUntilCondition([&] { return requestCount() > before; }))
      << "Return on Check for Updates made no request";

  driver.key("\x19", kTab, platform::kUIEventModifierFlagShift);
  driver.dispatch();
  ASSERT_EQ(view->focusedElement(), element(order[3]));
  driver.key(" ", kSpace);
  driver.dispatch();
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(ignoredCount(), 1u);
  EXPECT_FALSE(element(order[3]));
  // The focused button went with its row.
  EXPECT_FALSE(view->focusedElement());
}

TEST_F(UpdaterWindowTest, AScrollWheelScrollsALongPageAndClicksFollowIt) {
  std::vector<Value> entries;
  for (int i = 0; i < 20; ++i) entries.push_back(updateEntry("com.example.t" + std::to_string(i)));
  serveItems(entries);
  makeInterface();
  check();
  const auto view = interface_->webView();
  const double height = view->bounds().size.height;
  ASSERT_GT(view->pageHeight(), height + 100);
  // The Ignore button of the page's last row.
  const std::string lastRow =
      element("list")->elementsByTagName("li").back()->attribute("data-item-id").value_or("");
  const std::string last = "ignore-" + lastRow;
  EXPECT_GT(platform::minY(*view->frameOfElementWithId(last)), height);
  platform::testing::EventDriver driver(interface_->window());
  const platform::Point middle{platform::midX(view->bounds()), height / 2};
  // Down by three lines: the page moves up by as much.
  const platform::Rect before = *view->frameOfElementWithId(last);
  driver.scroll(view.get(), middle, 0, -3);
  driver.dispatch();
  EXPECT_GT(view->scrollOffset(), 0);
  EXPECT_EQ(platform::minY(*view->frameOfElementWithId(last)),
            platform::minY(before) - view->scrollOffset());
  // Far down: it stops at the page's end, with the last row in sight.
  driver.scroll(view.get(), middle, 0, -1000);
  driver.dispatch();
  EXPECT_EQ(view->scrollOffset(), view->pageHeight() - height);
  EXPECT_LT(platform::maxY(*view->frameOfElementWithId(last)), height);
  driver.click(view.get(), centreOf(last));
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(ignoredCount(), 1u);
  EXPECT_FALSE(element("row-" + lastRow));
  // Back up, it stops at the top.
  driver.scroll(view.get(), middle, 0, 1000);
  driver.dispatch();
  EXPECT_EQ(view->scrollOffset(), 0);
}

// Each way a check can fail has words of its own, the same a download's
// failure has: a server that answers with a status, one whose certificate is
// not trusted and one nothing answers for read differently.
TEST_F(UpdaterWindowTest, EachFailedCheckSaysWhyInTheWindowAndTheLog) {
  const Value inner = Value::dictionary({{"items", Value(platform::Array{})}});
  const platform::Data otherBytes{'o', 't', 'h', 'e', 'r'};
  const platform::Data badSignature = signer_.signedList(inner, otherBytes);
  server_.serveBody("/bad-signature.plist", std::string(badSignature.begin(), badSignature.end()));
  server_.serveBody("/not-a-list.plist", "this is not a property list");
  server_.handle("/unavailable.plist", [](const auto&) {
    platform::testing::LocalHTTPServer::Response response;
    response.status = 503;
    return response;
  });
  // An https server whose certificate no authority the program trusts issued.
  platform::testing::TestCertificateAuthority trusted, unknown;
  platform::testing::LocalHTTPServer untrusted(unknown);
  untrusted.serveBody(updatetest::kListPath, "never read");
  platform::HTTPTransport::setTrustedCertificateAuthorityFileForTesting(
      trusted.certificateFile().string());
  struct TrustReset {
    ~TrustReset() { platform::HTTPTransport::setTrustedCertificateAuthorityFileForTesting({}); }
  } trustReset;
  // A port nothing listens on: the scripted server's, once it is gone.
  int refusedPort = 0;
  const std::string refused = [&refusedPort] {
    platform::testing::ScriptedHTTPServer gone(platform::testing::ScriptedHTTPServer::silent());
    refusedPort = gone.port();
    return gone.url(updatetest::kListPath);
  }();
  struct Case {
    std::string url;
    std::string shown;
    bool loggedAsShown;  // else the log has the parser's or the verifier's words
  };
  const Case cases[] = {
      {server_.url("/bad-signature.plist"),
       "The update list's signature is not valid, so the list was not used.", false},
      {server_.url("/not-a-list.plist"), "The update list could not be read.", false},
      {server_.url("/unavailable.plist"),
       namingServer("The update server at {server} answered with status 503.", server_.url("/")),
       true},
      {server_.url("/missing.plist"),
       namingServer("The update server at {server} answered with status 404.", server_.url("/")),
       true},
      {untrusted.url(updatetest::kListPath),
       namingServer("The certificate of the update server at {server} is not trusted.",
                    untrusted.url("/")),
       true},
      {refused,
       "The update server at 127.0.0.1:" + std::to_string(refusedPort) + " refused the connection.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    interface_.reset();
    platform::testing::runMainUntilIdle();
    makeInterfaceAt(c.url);
    interface_->setInterfaceVisible(true);
    platform::testing::LogCapture log;
    interface_->updateController()->checkForUpdates();
    ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
      return textOf("status") == c.shown;
    })) << textOf("status");
    EXPECT_FALSE(shown("empty")) << "said to be up to date beside the failure";
    EXPECT_TRUE(log.contains("Update list " + c.url +
                             " not used: " + (c.loggedAsShown ? textOf("status") : std::string())))
        << ::testing::PrintToString(log.lines());
    if (c.url == untrusted.url(updatetest::kListPath) && std::getenv("TARNWELL_TEST_OUTPUT")) {
      const auto view = interface_->webView();
      platform::testing::DrawingCanvas canvas(view->bounds().size);
      view->displayInContext(canvas.context());
      canvas.savePNG("updater-check-failed");
    }
  }
}

// A check that failed is tried again after a while, and each try of a
// server that stays silent or stops sending takes its whole timeout: all
// that time the window draws why the last try failed beside "Checking for
// updates…"; each failure itself is drawn until the next try starts.
TEST_F(UpdaterWindowTest, ACheckTriedAgainKeepsSayingWhyTheLastTryFailed) {
  using platform::testing::ScriptedHTTPServer;
  struct Case {
    const char* name;
    ScriptedHTTPServer::Script script;
    bool answers;  // with a head, before it holds
    std::string why;
  };
  const Case cases[] = {
      {"silent", ScriptedHTTPServer::silent(), false,
       "The update server at {server} did not answer."},
      {"stops sending",
       ScriptedHTTPServer::answeringThenHolding(
           "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<?xml"),
       true, "The update server at {server} stopped sending."},
  };
  const std::string checking = "Checking for updates…";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    interface_.reset();
    platform::testing::runMainUntilIdle();
    ScriptedHTTPServer server(c.script);
    makeInterfaceAt(server.url(updatetest::kListPath));
    interface_->setInterfaceVisible(true);
    interface_->setup();  // checks at once, and again after each failure
    const std::string why = namingServer(c.why, server.url("/"));
    const std::string lastTry = "Last try: " + why;
    for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
      SCOPED_TRACE("attempt " + std::to_string(attempt));
      // The try's request is out, and what the server sends before it holds
      // is in: the timeout runs from here. Time moved before the answer is in
      // would start the timeout later than the test counts.
      ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
        return server.requests().size() == attempt && (!c.answers || checkHeardItsServer());
      }));
      for (const double into : {0.0, QNWebRequest::kDefaultTimeout / 2}) {
        platform::testing::runMainFor(into);
        const auto drawn = drawnTexts(attempt == 2 && into > 0 ? "updater-check-tried-again" : "");
        EXPECT_TRUE(drawn.count(checking)) << into << " s into the try";
        EXPECT_FALSE(drawn.count(why)) << into << " s into the try";
        if (attempt == 1) {
          EXPECT_FALSE(drawn.count(lastTry)) << "nothing failed before the first try";
        } else {
          EXPECT_TRUE(drawn.count(lastTry)) << into << " s into the try";
        }
      }
      // The rest of the try: it fails, and says so until the next one. The
      // window hears of the failure after the task's end: waited for.
      platform::testing::runMainFor(QNWebRequest::kDefaultTimeout / 2 + 0.2);
      ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
        return interface_->updateController()->currentTask() == 0 && drawnTexts().count(why);
      })) << textOf("status");
      const auto drawn = drawnTexts();
      EXPECT_FALSE(drawn.count(checking));
      EXPECT_FALSE(drawn.count(lastTry)) << "said twice";
      // The next try comes after the back-off: 1 s, then 2 s.
      platform::testing::runMainFor(std::ldexp(1.0, static_cast<int>(attempt) - 1));
    }
  }
}

TEST_F(UpdaterWindowTest, UpToDateIsNotSaidBesideAnotherStatus) {
  makeInterface(false);
  interface_->setInterfaceVisible(true);
  EXPECT_EQ(textOf("status"), "No update server is set up, so updates are not checked.");
  EXPECT_FALSE(shown("empty"));

  interface_.reset();
  platform::testing::runMainUntilIdle();
  makeInterface();
  interface_->setInterfaceVisible(true);
  interface_->executeJS("catalog.reportTaskUpdate('updatingRepositories',0);");
  EXPECT_EQ(textOf("status"), "Checking for updates…");
  EXPECT_FALSE(shown("empty"));
  interface_->executeJS("catalog.reportTaskUpdate('updatingRepositories',1);");
  interface_->executeJS("catalog.reportRepositoryStateUpdate('ready');");
  EXPECT_EQ(textOf("status"), "");
  EXPECT_TRUE(shown("empty"));
  EXPECT_EQ(textOf("empty"), "Everything is up to date.");
}

class UpdaterWindowInstallTest : public UpdaterWindowTest {
 protected:
  // An update of the app installer whose download is `body`, with `digest`
  // (the body's own when empty); Install is clicked in the window.
  void installFromWindow(const std::string& body, std::string digest) {
    if (digest.empty()) digest = *QNTransforms::md5Digest(platform::Data(body.begin(), body.end()));
    server_.serveBody("/items/tool.zip", body);
    installFromURL(server_.url("/items/tool.zip"), static_cast<std::int64_t>(body.size()), digest);
  }
  // The same for a download at `url` of the declared size and digest.
  void installFromURL(const std::string& url, std::int64_t size, const std::string& digest) {
    Value entry = updateEntry("com.example.tool");
    entry.set("url", url);
    entry.set("md5Digest", digest);
    entry.set("size", size);
    entry.set("installerID", "com.quenlark.installer.app");
    serveItems({entry});
    makeInterface();
    check();
    ASSERT_TRUE(shown("install-com.example.tool"));
    clickInstall();
  }
  // Clicks Install, which must start an installation. A download that fails
  // at once (a refused connection, a missing file) can end it while the
  // click is still being dispatched: what is asked is whether it began.
  void clickInstall() {
    const auto controller = interface_->updateController();
    bool began = false;
    QNObjectBlockObserver::addObserverForKeyPath(
        *controller, "currentTask", 0, this,
        [&](const std::shared_ptr<platform::Object>&, const std::string&,
            const platform::KeyValueChange&, const void*) {
          began = began || controller->currentTask() == kQNCatalogUpdateTaskDownloadAndInstall;
        });
    platform::testing::EventDriver driver(interface_->window());
    driver.click(interface_->webView().get(), centreOf("install-com.example.tool"));
    // A task that began is published through the main queue, which the click drained.
    EXPECT_TRUE(began || controller->runningInstallItem())
        << "the click on Install started nothing";
    QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*controller, this, "currentTask");
  }
  std::shared_ptr<QNCatalogItem> tool() {
    return interface_->updateController()->itemWithIdentifier("com.example.tool");
  }
  // Waits until the installation is over (the prompt answered).
  bool installationEnded() {
    return platform::testing::runMainUntilCondition([&] {
      return !interface_->updateController()->runningInstallItem() &&
             interface_->updateController()->currentTask() == 0;
    });
  }
  // Waits for the row to say that the installation failed; its text.
  std::string failureShown() {
    const std::string state = "state-com.example.tool";
    EXPECT_TRUE(platform::testing::runMainUntilCondition([&] {
      return textOf(state).starts_with("An error occured during installation: ");
    })) << textOf(state);
    return textOf(state);
  }
};

TEST_F(UpdaterWindowInstallTest, ADamagedDownloadSaysSo) {
  platform::testing::LogCapture log;
  installFromWindow("not the archive the catalog describes", "0123456789abcdef0123456789abcdef");
  const std::string expected =
      "The download of com.example.tool is damaged: its checksum does not match the catalog's.";
  EXPECT_EQ(failureShown(), "An error occured during installation: " + expected);
  EXPECT_TRUE(log.contains(expected));
  EXPECT_TRUE(log.contains("Installation failed: " + expected));
  EXPECT_TRUE(element("state-com.example.tool")->attribute("class")->find("error") !=
              std::string::npos);
}

// What failed its digest is thrown away: the next check does not offer it
// as ready, and the next Install downloads it again.
TEST_F(UpdaterWindowInstallTest, ADamagedDownloadIsDiscardedAndFetchedAgain) {
  const std::string body = "not the archive the catalog describes";
  installFromWindow(body, "0123456789abcdef0123456789abcdef");
  failureShown();
  ASSERT_TRUE(installationEnded());
  const fs::path cache = tool()->itemLocalCopyLocation()->path();
  EXPECT_FALSE(fs::exists(cache)) << "the damaged file was kept";
  EXPECT_FALSE(fs::exists(cache.string() + ".FileInfo.plist"));
  check();
  EXPECT_EQ(tool()->status(), kQNCatalogItemStatusAvailable);
  EXPECT_NE(textOf("state-com.example.tool"), "Ready to install");
  ASSERT_TRUE(shown("install-com.example.tool"));
  const auto fetches = [&] {
    std::size_t count = 0;
    for (const auto& request : server_.requests()) count += request.path == "/items/tool.zip";
    return count;
  };
  const std::size_t before = fetches();
  clickInstall();
  EXPECT_TRUE(platform::testing::runMainUntilCondition([&] { return fetches() > before; }))
      << "the next Install did not download again";
  failureShown();
}

// Every way a download can fail says what it was, on the item's row, in the
// alert and in the log; only a wrong digest says "damaged".
TEST_F(UpdaterWindowInstallTest, EachFailedDownloadSaysWhatItWas) {
  using platform::testing::ScriptedHTTPServer;
  enum class Kind { Missing, ClosedMidItem, Refused, Stalled, TooSlow };
  // A port nothing listens on: the scripted server's, once it is gone.
  int refusedPort = 0;
  const std::string refusedURL = [&refusedPort] {
    ScriptedHTTPServer gone(ScriptedHTTPServer::silent());
    refusedPort = gone.port();
    return gone.url("/items/tool.zip");
  }();
  struct Case {
    Kind kind;
    const char* name;
    std::string shown;
  };
  const Case cases[] = {
      {Kind::Missing, "404", "The download server at {server} answered with status 404."},
      {Kind::ClosedMidItem, "closed mid-item",
       "The download server at {server} ended the download before it was complete."},
      {Kind::Refused, "refused",
       "The download server at 127.0.0.1:" + std::to_string(refusedPort) +
           " refused the connection."},
      {Kind::Stalled, "stalled", "The download server at {server} stopped sending."},
      {Kind::TooSlow, "past the deadline", "The download from {server} took longer than allowed."},
  };
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    interface_.reset();
    platform::testing::runMainUntilIdle();
    platform::Alert::resetForTesting();
    std::optional<ScriptedHTTPServer> scripted;
    std::string url = server_.url("/items/missing.zip");
    if (c.kind == Kind::ClosedMidItem) {
      scripted.emplace([&head](ScriptedHTTPServer::Connection& connection) {
        if (connection.readRequest()) connection.send(head + std::string(400, 'x'));
      });
    } else if (c.kind == Kind::Stalled || c.kind == Kind::TooSlow) {
      scripted.emplace(ScriptedHTTPServer::answeringThenHolding(head + std::string(10, 'x')));
    } else if (c.kind == Kind::Refused) {
      url = refusedURL;
    }
    if (scripted) url = scripted->url("/items/tool.zip");
    QNCatalogJob::setTransferDeadline(c.kind == Kind::TooSlow ? 30 : 0);
    platform::testing::LogCapture log;
    installFromURL(url, 1000, "0123456789abcdef0123456789abcdef");
    if (c.kind == Kind::Stalled || c.kind == Kind::TooSlow) {
      // Time passes once the first bytes are in: the server holds the rest.
      const fs::path cache = tool()->itemLocalCopyLocation()->path();
      ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
        std::error_code ignored;
        return fs::file_size(cache, ignored) == 10;
      }));
      platform::testing::runMainFor(c.kind == Kind::Stalled ? QNWebRequest::kDefaultTimeout + 1
                                                            : 31);
    }
    const std::string prefix = "An error occured during installation: ";
    const std::string words = namingServer(c.shown, url);
    const std::string row = failureShown();
    EXPECT_TRUE(row.starts_with(prefix + words)) << row;
    EXPECT_EQ(row.find("damaged"), std::string::npos) << row;
    ASSERT_TRUE(installationEnded());
    const auto alerts = platform::Alert::shownAlertsForTesting();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back().messageText, "Installation failed");
    EXPECT_EQ(alerts.back().informativeText, row);
    EXPECT_TRUE(log.contains("Installation failed: " + row.substr(prefix.size())))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("Download of " + url + " failed: " + words))
        << ::testing::PrintToString(log.lines());
    QNCatalogJob::setTransferDeadline(0);
    // The next case starts without what this one left in the cache.
    fs::remove_all(fs::path(tool()->itemLocalCopyLocation()->path()).parent_path());
  }
}

// The download that follows a check (the one at start) says why it failed on
// its item's row, in the words a download from Install has, and keeps saying
// it until the next download starts: in the window open all along, and in
// one opened afterwards.
TEST_F(UpdaterWindowInstallTest, AFailedBackgroundDownloadSaysWhyOnItsRow) {
  using platform::testing::ScriptedHTTPServer;
  struct Case {
    const char* name;
    double deadline;  // 0: fitted to the size, far beyond the idle timeout
    bool windowOpenedAfter;
    const char* shown;
  };
  const Case cases[] = {
      {"stalled", 0, false, "The download server at {server} stopped sending."},
      {"past the deadline", 30, true, "The download from {server} took longer than allowed."},
  };
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
  const std::string state = "state-com.example.tool";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    interface_.reset();
    platform::testing::runMainUntilIdle();
    ScriptedHTTPServer scripted(
        ScriptedHTTPServer::answeringThenHolding(head + std::string(10, 'x')));
    QNCatalogJob::setTransferDeadline(c.deadline);
    Value entry = updateEntry("com.example.tool");
    entry.set("url", scripted.url("/items/tool.zip"));
    entry.set("md5Digest", "0123456789abcdef0123456789abcdef");
    entry.set("size", std::int64_t{1000});
    entry.set("installerID", "com.quenlark.installer.app");
    serveItems({entry});
    makeInterface();
    if (!c.windowOpenedAfter) interface_->setInterfaceVisible(true);
    auto& controller = *interface_->updateController();
    controller.setBackgroundDownloadsEnabled(true);
    controller.checkForUpdates();
    ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
      return tool() && tool()->activeDownloadJob() != nullptr;
    })) << "no background download started";
    // Time passes once the first bytes are in: the server holds the rest.
    const fs::path cache = tool()->itemLocalCopyLocation()->path();
    ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
      std::error_code ignored;
      return fs::file_size(cache, ignored) == 10;
    }));
    const double end = c.deadline > 0 ? c.deadline + 1 : QNWebRequest::kDefaultTimeout + 1;
    const double stalledAt = QNCatalogJob::kStallInterval + 2;
    platform::testing::runMainFor(stalledAt);
    if (!c.windowOpenedAfter) {
      EXPECT_TRUE(platform::testing::runMainUntilCondition([&] {
        return textOf(state) == "Download stalled — waiting for the server…";
      })) << textOf(state);
    }
    platform::testing::runMainFor(end - stalledAt);
    ASSERT_TRUE(platform::testing::runMainUntilCondition(
        [&] { return !controller.backgroundDownloadsRunning() && controller.currentTask() == 0; }));
    if (c.windowOpenedAfter) interface_->setInterfaceVisible(true);
    const std::string words = namingServer(c.shown, scripted.url("/"));
    EXPECT_TRUE(platform::testing::runMainUntilCondition([&] { return textOf(state) == words; }))
        << textOf(state);
    EXPECT_NE(element(state)->attribute("class")->find("error"), std::string::npos);
    EXPECT_TRUE(shown("install-com.example.tool")) << "nothing on the page to act on";
    if (c.windowOpenedAfter && std::getenv("TARNWELL_TEST_OUTPUT")) {
      const auto view = interface_->webView();
      platform::testing::DrawingCanvas canvas(view->bounds().size);
      view->displayInContext(canvas.context());
      canvas.savePNG("updater-background-download-failed");
    }
    QNCatalogJob::setTransferDeadline(0);
    fs::remove_all(cache.parent_path());
  }
}

// A download whose bytes come too slowly to matter says so: an estimate
// beyond a day is not shown as a time, and a drip shows as stalled.
TEST_F(UpdaterWindowInstallTest, ASlowDownloadSaysSoAndADripIsStalled) {
  constexpr std::int64_t kLength = 1000000000;  // a gigabyte, as far as the window knows
  PacedServer paced(kLength);
  installFromURL(paced.url("/items/tool.zip"), kLength, "0123456789abcdef0123456789abcdef");
  const fs::path cache = tool()->itemLocalCopyLocation()->path();
  const auto received = [&] {
    std::error_code ignored;
    const auto size = fs::file_size(cache, ignored);
    return ignored ? std::uintmax_t{0} : size;
  };
  // Sends `count` bytes, waits until they are in the file, then lets `seconds` pass.
  const auto pace = [&](std::size_t count, double seconds) {
    const std::uintmax_t before = received();
    paced.send(count);
    ASSERT_TRUE(
        platform::testing::runMainUntilCondition([&] { return received() >= before + count; }));
    platform::testing::runMainFor(seconds);
  };
  const std::string state = "state-com.example.tool";
  // Four kilobytes a second: days to go, above the stall floor.
  for (int second = 0; second < 12; ++second) pace(4096, 1);
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
    return textOf(state).starts_with("Downloading 1 file - ");
  })) << textOf(state);
  EXPECT_EQ(textOf(state), "Downloading 1 file - more than a day");
  // Then a byte every two seconds: stalled, as silence would be.
  for (int drop = 0; drop < 8; ++drop) pace(1, 2);
  EXPECT_TRUE(platform::testing::runMainUntilCondition([&] {
    return textOf(state) == "Download stalled — waiting for the server…";
  })) << textOf(state);
}

// A background download says the same: its estimate beyond a day is not a time.
TEST_F(UpdaterWindowInstallTest, ASlowBackgroundDownloadShowsNoEstimateBeyondADay) {
  constexpr std::int64_t kLength = 1000000000;
  PacedServer paced(kLength);
  Value entry = updateEntry("com.example.tool");
  entry.set("url", paced.url("/items/tool.zip"));
  entry.set("md5Digest", "0123456789abcdef0123456789abcdef");
  entry.set("size", kLength);
  entry.set("installerID", "com.quenlark.installer.app");
  serveItems({entry});
  makeInterface();
  interface_->setInterfaceVisible(true);
  interface_->updateController()->setBackgroundDownloadsEnabled(true);
  interface_->updateController()->checkForUpdates();
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
    return tool() && tool()->activeDownloadJob() != nullptr;
  })) << "no background download started";
  interface_->refreshItemList();
  const fs::path cache = tool()->itemLocalCopyLocation()->path();
  for (int second = 0; second < 12; ++second) {
    std::error_code ignored;
    const std::uintmax_t before = fs::file_size(cache, ignored);
    paced.send(4096);
    ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
      std::error_code error;
      return fs::file_size(cache, error) >= before + 4096;
    }));
    platform::testing::runMainFor(1);
  }
  const std::string state = "state-com.example.tool";
  EXPECT_TRUE(platform::testing::runMainUntilCondition([&] {
    return textOf(state).ends_with("% done, more than a day remains");
  })) << textOf(state);
}

// The reason a failed self-update left holds the updater window as every
// other alert does: a sheet on it, which takes the keys, and the page under
// it takes no click (no check, no second install) until it is answered.
TEST_F(UpdaterWindowInstallTest, TheReasonAFailedSelfUpdateLeftHoldsTheWindow) {
  const std::string reason = "Permission denied (/Applications/Tarnwell.app)";
  server_.serveBody("/items/tool.zip", "an archive");
  Value entry = updateEntry("com.example.tool");
  entry.set("url", server_.url("/items/tool.zip"));
  entry.set("size", std::int64_t{10});
  entry.set("installerID", "com.quenlark.installer.app");
  serveItems({entry});
  defaults().setBool(false, kQNCatalogUpdateControllerPrefsAutocheckForUpdatesKey);
  // Answered at once, the alert is seen as a sheet or a panel of its own.
  defaults().setObject(Value(reason), kQNCatalogInstallationFailureKey);
  makeInterface();
  interface_->setup();
  platform::testing::drainMainQueue();
  auto alerts = platform::Alert::shownAlertsForTesting();
  ASSERT_EQ(alerts.size(), 1u);
  ASSERT_TRUE(alerts[0].sheet) << "shown in a window of its own, beside the updater window";
  interface_->updateController()->setActive(false);
  interface_.reset();
  platform::testing::runMainUntilIdle();

  // Waiting for a person: it stays on the window while the page is clicked.
  defaults().setObject(Value(reason), kQNCatalogInstallationFailureKey);
  makeInterface();
  platform::Alert::setWaitsForAPerson(true);
  interface_->setup();
  const auto window = interface_->window();
  ASSERT_TRUE(window);
  const auto sheet = window->attachedSheet();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->isKeyWindow()) << "the alert does not take the keys";
  check();
  ASSERT_TRUE(shown("install-com.example.tool"));
  platform::testing::EventDriver driver(window);
  const std::size_t checks = requestCount();
  driver.click(interface_->webView().get(), centreOf("install-com.example.tool"));
  driver.click(interface_->webView().get(), centreOf("check"));
  platform::testing::runMainFor(1);
  EXPECT_FALSE(interface_->updateController()->runningInstallItem()) << "installed again";
  EXPECT_EQ(requestCount(), checks) << "the click under the alert checked";
  EXPECT_EQ(window->attachedSheet(), sheet);
  window->orderFront();
  const auto order = platform::Window::orderedVisibleWindows();
  const auto at = [&](const std::shared_ptr<platform::Window>& w) {
    return std::find(order.begin(), order.end(), w) - order.begin();
  };
  EXPECT_LT(at(sheet), at(window)) << "the alert went behind its window";

  driver.key("\r", 36);
  driver.dispatch();
  EXPECT_FALSE(window->attachedSheet());
  driver.click(interface_->webView().get(), centreOf("check"));
  EXPECT_TRUE(platform::testing::runMainUntilCondition([&] { return requestCount() > checks; }))
      << "the page's Check for Updates did nothing after the alert";
  platform::Alert::setWaitsForAPerson(false);
  interface_->updateController()->setActive(false);
}

// While an alert is up its window takes no other input: a click on the
// page's Check for Updates under it does nothing and the alert stays. Its
// default button (Return) ends it, and the page can be used again.
TEST_F(UpdaterWindowInstallTest, AnAlertHoldsItsWindowUntilItIsAnswered) {
  platform::Alert::setWaitsForAPerson(true);
  installFromURL(server_.url("/items/missing.zip"), 1000, "0123456789abcdef0123456789abcdef");
  const auto window = interface_->window();
  ASSERT_TRUE(
      platform::testing::runMainUntilCondition([&] { return window->attachedSheet() != nullptr; }));
  const auto sheet = window->attachedSheet();
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_TRUE(sheet->isKeyWindow()) << "the alert does not take the keys";

  platform::testing::EventDriver driver(window);
  const std::size_t before = requestCount();
  driver.click(interface_->webView().get(), centreOf("check"));
  platform::testing::runMainFor(1);
  EXPECT_EQ(requestCount(), before) << "the click under the alert reached the page";
  EXPECT_EQ(window->attachedSheet(), sheet) << "the alert went";
  EXPECT_TRUE(sheet->isVisible());
  // The window brought to the front keeps the alert in front of it.
  window->orderFront();
  const auto order = platform::Window::orderedVisibleWindows();
  const auto at = [&](const std::shared_ptr<platform::Window>& w) {
    return std::find(order.begin(), order.end(), w) - order.begin();
  };
  EXPECT_LT(at(sheet), at(window)) << "the alert went behind its window";
  EXPECT_TRUE(interface_->updateController()->runningInstallItem());
  // The close button waits for the answer too.
  EXPECT_FALSE(interface_->windowShouldClose(*window));
  EXPECT_TRUE(interface_->interfaceVisible());

  driver.key("\r", 36);
  driver.dispatch();
  ASSERT_TRUE(installationEnded()) << "the alert's answer did not end the installation";
  EXPECT_FALSE(window->attachedSheet());
  EXPECT_TRUE(window->isKeyWindow()) << "the keys did not come back";
  platform::testing::runMainUntilIdle();
  EXPECT_TRUE(shown("install-com.example.tool")) << "nothing on the page to act on";
  driver.click(interface_->webView().get(), centreOf("check"));
  EXPECT_TRUE(platform::testing::runMainUntilCondition([&] { return requestCount() > before; }))
      << "the page's Check for Updates did nothing after the alert";
  platform::Alert::setWaitsForAPerson(false);
}

// An alert still up when its window goes (closed, or the application quits)
// ends as its alternate choice: the installation ends without its
// post-install work, which also removes what it staged.
TEST_F(UpdaterWindowTest, AnAlertEndsAsItsAlternateWhenItsWindowGoes) {
  for (const bool quitting : {false, true}) {
    SCOPED_TRACE(quitting ? "quitting" : "closing");
    interface_.reset();
    platform::testing::runMainUntilIdle();
    makeInterface();
    platform::Alert::setWaitsForAPerson(true);
    interface_->setInterfaceVisible(true);
    int ran = 0;
    const auto block = [&](int value) {
      return Value(std::make_shared<QNCatalogCompletionBlock>([&ran, value] {
        ran += value;
        return std::optional<platform::Error>();
      }));
    };
    const Value info =
        Value::dictionary({{kQNCatalogPostInstallInfoTitle, "Relaunch required"},
                           {kQNCatalogPostInstallInfoDefaultChoice, "Install and relaunch"},
                           {kQNCatalogPostInstallInfoAlternateChoice, "Cancel"},
                           {kQNCatalogPostInstallInfoDefaultPostInstallBlock, block(1)},
                           {kQNCatalogPostInstallInfoAlternatePostInstallBlock, block(10)}});
    auto& controller = *interface_->updateController();
    ASSERT_TRUE(controller.postInstallHandler()(controller, Value(), std::nullopt, false, info));
    const auto window = interface_->window();
    ASSERT_TRUE(window->attachedSheet());
    if (quitting) {
      platform::NotificationCenter::defaultCenter().post(
          platform::kApplicationWillTerminateNotification, nullptr);
    } else {
      interface_->setInterfaceVisible(false);
    }
    platform::testing::drainMainQueue();
    EXPECT_EQ(ran, 10);
    EXPECT_FALSE(window->attachedSheet());
    platform::Alert::setWaitsForAPerson(false);
  }
}

// An archive that cannot be unpacked says why in the catalog's words, on
// the item's row and in the log: a damaged one, and one with a link out of
// its folder (named, so the maker can find it).
TEST_F(UpdaterWindowInstallTest, AnArchiveThatCannotBeUnpackedSaysWhy) {
  const fs::path escaping = catalogfixtures::catalogRoot() / "escaping.zip";
  ASSERT_TRUE(platform::testing::writeTestArchive(
      escaping, platform::testing::TestArchiveFormat::Zip,
      {platform::testing::TestArchiveEntry::directory("Tool.app/"),
       platform::testing::TestArchiveEntry::symlink("Tool.app/escape", "../../../../etc/passwd")}));
  std::ifstream in(escaping, std::ios::binary);
  struct Case {
    const char* name;
    std::string body;
    std::string shown;
  };
  const Case cases[] = {
      {"damaged", "PK\x03\x04 and not the rest of an archive",
       "The archive tool.zip could not be unpacked: it is damaged or not an archive."},
      {"a link out of its folder",
       std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
       "The archive tool.zip could not be unpacked: it holds an unsafe item (link outside the "
       "destination: Tool.app/escape)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    interface_.reset();
    platform::testing::runMainUntilIdle();
    platform::testing::LogCapture log;
    installFromWindow(c.body, "");
    EXPECT_EQ(failureShown(), "An error occured during installation: " + c.shown);
    EXPECT_TRUE(log.contains("Installation failed: " + c.shown))
        << ::testing::PrintToString(log.lines());
    ASSERT_TRUE(installationEnded());
  }
}

TEST_F(UpdaterWindowTest, APostInstallStepTheHelperRefusedIsShown) {
  makeInterface();
  interface_->setInterfaceVisible(true);
  auto& controller = *interface_->updateController();
  // The prompt's own default choice, whose post-install step failed (as
  // when the helper application refuses the script).
  const Value argument = Value::dictionary(
      {{kQNCatalogCompletionPostInstallFlagMaskKey,
        Value(static_cast<std::int64_t>(kQNCatalogInstallerFlagRequiresRelaunch))},
       {kQNCatalogCompletionPostInstallBlockKey,
        Value(std::make_shared<QNCatalogCompletionBlock>([]() -> std::optional<platform::Error> {
          return QNCatalogErrorWithDescription(kQNCatalogErrorIntegrityOrLocation,
                                               "The helper refused the script.");
        }))}});
  const Value info =
      controller.preparePostInstallWithArgument(argument, std::nullopt, false, [] {});
  platform::testing::LogCapture log;
  platform::Alert::queueResponseForTesting(platform::kAlertFirstButtonReturn);
  platform::Alert::queueResponseForTesting(platform::kAlertFirstButtonReturn);
  ASSERT_TRUE(controller.postInstallHandler()(controller, argument, std::nullopt, false, info));
  platform::testing::drainMainQueue();
  EXPECT_EQ(textOf("status"),
            "An error occured during installation: The helper refused the script.");
  EXPECT_TRUE(log.contains("The helper refused the script."));
  const auto alerts = platform::Alert::shownAlertsForTesting();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].messageText, "Relaunch required");
  EXPECT_EQ(alerts[1].messageText, "Installation failed");
  EXPECT_EQ(alerts[1].informativeText,
            "An error occured during installation: The helper refused the script.");
  // The next task clears it.
  interface_->executeJS("catalog.reportTaskUpdate('updatingRepositories',0);");
  EXPECT_EQ(textOf("status"), "Checking for updates…");
}

TEST(UpdaterWindowTexts, TaskStatusAndStateTexts) {
  const std::pair<std::int32_t, const char*> tasks[] = {{0, "idle"},
                                                        {1, "updatingRepositories"},
                                                        {2, "backgroundDownloads"},
                                                        {4, "descriptionDownloads"},
                                                        {6, "descriptionDownloads"},
                                                        {15, "downloadAndInstall"},
                                                        {3, "updatingRepositories"}};
  for (const auto& [task, text] : tasks) {
    EXPECT_EQ(QNCatalogInterfaceController::taskText(task), text) << task;
  }
  const char* statuses[] = {"unavailable",         "available",  "downloading", "downloaded",
                            "pendingInstallation", "installing", "installed",   "unknown"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(QNCatalogInterfaceController::statusText(i), statuses[i]);
  }
  const char* states[] = {"initialized", "updating", "updateFailed", "ready", "unknown"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(QNCatalogInterfaceController::repositoryStateText(i), states[i]);
  }
  EXPECT_EQ(QNCatalogInterfaceController::JSONify(Value::array({"a\xE2\x80\xA8"
                                                                "b\xE2\x80\xA9"})),
            "[\"a\\u2028b\\u2029\"]");
}

}  // namespace

namespace {

TEST(SharedUpdater, WithoutAServerSettingNoServerIsSetUp) {
  platform::UserDefaults::standardUserDefaults()->setObject(Value(""), kQNCatalogServerURLKey);
  const auto updater = QNCatalogInterfaceController::sharedUpdater();
  ASSERT_TRUE(updater);
  EXPECT_EQ(updater, QNCatalogInterfaceController::sharedUpdater());
  EXPECT_EQ(updater->scriptManageCommand("catalogServerConfigured"), Value(false));
}

}  // namespace
