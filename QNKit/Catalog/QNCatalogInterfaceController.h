// The updater's front end and the application's shared updater. It owns the
// update controller for the main bundle's catalog and shows the updater
// window: our page (the framework's "QNCatalogInterface" resource folder)
// in a page host under a title bar that holds the three sections (Updates,
// News, Downloads). The page calls the controller through the bridge object
// "catalogAPI" and the controller calls the page's functions on "catalog".
// The window opens by itself when items need the user's attention and to
// show the reason a failed self-update left, and the update controller's
// post-install prompts are shown as alerts (a sheet on the window while it
// is open). A failed download or check is said on the page in the words the
// catalog job gives it. While an alert is up the window takes no
// other input and its close button waits for the answer; a window closed
// anyway (or the updater going) ends the alert as its alternate choice, so
// an installation never waits on an answer nobody can give.
//
// What the page may do is narrowed to what it needs: the bridge is published
// only to the main frame while it shows a page of the page folder; only that
// folder and "qncatalog:" load in place; of the rest, only "https:" links
// are handed to the system's opener, the others are refused and logged.
//
// Before the application's own start-up, on OS X 10.11 and earlier, it also
// offers to move (from the Downloads folder) or copy (from a read-only
// volume) the application into the Applications folder; the catalog helper
// application carries it out after the application quit and starts it again.
//
// Main thread only, except `executeJS`, which queues itself there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"
#include "platform/ui/WindowDelegate.h"
#include "platform/web/WebNavigation.h"

class QNCatalogItem;
class QNCatalogJobMonitor;
class QNCatalogUpdateController;
class QNCatalogWebView;
class QNSelectorView;
class QNThickTitleWindow;

namespace platform {
class Alert;
class Class;
class Timer;
class WebFrame;
}  // namespace platform

// The sections of the title bar.
QN_KIT_EXPORT extern const char kQNCatalogSectionUpdates[];  // "updates"
QN_KIT_EXPORT extern const char kQNCatalogSectionNews[];     // "news"
QN_KIT_EXPORT extern const char kQNCatalogSectionMore[];     // "more"

class QN_KIT_EXPORT QNCatalogInterfaceController : public platform::Object,
                                                   public platform::WindowDelegate {
 public:
  // Checks once per call; the program calls it once at start-up, before its
  // own start-up runs. Quits the application when the user accepted and the
  // helper took the script; otherwise the application starts as usual.
  static void offerInstallingToApplicationsFolder();

  // The shared instance, made once for the main bundle's catalog and never
  // freed. The catalog server is the setting kQNCatalogServerURLKey; without
  // it (or with it empty) no server is reached, and the window says so.
  static std::shared_ptr<QNCatalogInterfaceController> sharedUpdater();
  // A new updater for the main bundle's catalog with the settings of now;
  // the shared instance is the first one made.
  static std::shared_ptr<QNCatalogInterfaceController> updaterForMainBundle();
  // The main bundle's list under the server setting; none without one.
  static std::optional<platform::URL> mainBundleRepositoryURL();
  // Null when the update controller cannot be made. Without a URL no server
  // is reached.
  static std::shared_ptr<QNCatalogInterfaceController> initWithRepositoryURL(
      std::optional<platform::URL> repositoryURL, std::string repositoryIdentifier);
  // The class the section selector sends its action "switchSection:" through.
  static const std::shared_ptr<platform::Class>& runtimeClass();
  ~QNCatalogInterfaceController() override;

  void setup();
  void manuallyCheckForUpdates();

  std::shared_ptr<QNCatalogUpdateController> updateController() const { return updateController_; }
  void setUpdateController(std::shared_ptr<QNCatalogUpdateController> controller) {
    updateController_ = std::move(controller);
  }
  bool interfaceVisible() const { return interfaceVisible_; }
  // Whether the controller was made with a catalog server to reach.
  bool catalogServerConfigured() const { return catalogServerConfigured_; }
  void setInterfaceVisible(bool visible);
  // The outlets, set by the window's nib and cleared when the window goes.
  std::shared_ptr<QNThickTitleWindow> window() const { return window_; }
  void setWindow(std::shared_ptr<QNThickTitleWindow> window) { window_ = std::move(window); }
  std::shared_ptr<QNCatalogWebView> webView() const { return webView_; }
  void setWebView(std::shared_ptr<QNCatalogWebView> webView) { webView_ = std::move(webView); }
  std::shared_ptr<QNSelectorView> categorySelectorView() const { return categorySelectorView_; }
  void setCategorySelectorView(std::shared_ptr<QNSelectorView> selector) {
    categorySelectorView_ = std::move(selector);
  }

  void refreshItemList();
  // The selector's action.
  void switchSection();
  void updateInterfaceAttentionHints(bool chooseSection);
  // Evaluates the script in the page; from another thread, queued to the main queue.
  void executeJS(const std::string& script);
  // For callbacks on job threads: the controller is looked up on the main
  // queue only. Taking it on the job thread could make that thread the last
  // owner, and the window would then be torn down off the main thread.
  static void executeJS(std::weak_ptr<QNCatalogInterfaceController> weak, std::string script);

  // The text of the string table "QNCatalogInterfaceController", or the text.
  static std::string localize(const std::string& text);
  // Compact JSON text; U+2028 and U+2029 are escaped, so the text can be put
  // into a script.
  static std::optional<std::string> JSONify(const platform::Value& object);

  // ---- The bridge's operations (page names in the .cpp).
  std::string scriptAvailableItems() const;
  std::string scriptLocalize(const std::string& text) const { return localize(text); }
  std::string scriptCurrentTask() const;
  std::string scriptCurrentRepositoryState() const;
  void scriptEnableDownloadProgressUpdates(bool enable);
  void scriptRunAction(const std::string& action, const std::string& identifier);
  bool scriptRequestWithItemIdentifier(const std::string& identifier, const std::string& field);
  platform::Value scriptManageCommand(const std::string& command);

  // The page's record of an item; nil when the item lacks an identifier,
  // name, version or date.
  static platform::Value itemRecord(QNCatalogItem& item);
  static std::string statusText(std::int32_t status);
  static std::string taskText(std::int32_t task);
  static std::string repositoryStateText(std::int32_t state);
  // Why a check failed, in the page's words, from the list's refresh error.
  static std::string repositoryFailureText(const platform::Error& error);
  // A stalled download's message says so instead of its last progress.
  static platform::Value statusDictForJobMonitor(QNCatalogJobMonitor& monitor,
                                                 const std::optional<std::string>& itemID);

  // The window's close button closes the interface.
  bool respondsToWindowOperation(platform::WindowDelegateOperation operation) const override;
  bool windowShouldClose(platform::Window& window) override;

  std::string className() const override { return "QNCatalogInterfaceController"; }

  QNCatalogInterfaceController() = default;

 private:
  bool setUp(std::optional<platform::URL> repositoryURL, std::string repositoryIdentifier);
  std::shared_ptr<QNCatalogInterfaceController> self();
  // Lets go of the window's objects and of the nib that made them.
  void releaseInterfaceObjects();
  void loadPage();
  void configurePageHost();
  void attentionItemsChanged();
  void availableItemsChanged(const platform::Value& oldValue);
  void runAttentionHintsUpdate(bool chooseSection);
  void installPostInstallListener();
  bool showPostInstall(const platform::Value& info, const std::optional<platform::Error>& error);
  void showPostInstallFailure(const std::string& itemID, const platform::Error& error);
  // Shows the failure on the item's row of the page.
  void reportInstallFailure(const std::string& itemID, const platform::Error& error);
  static std::shared_ptr<platform::Alert> makePostInstallAlert(
      const std::string& title, const std::optional<std::string>& message,
      const std::optional<std::string>& defaultChoice,
      const std::optional<std::string>& alternateChoice);
  // A sheet on the window while it is open, else application-modal.
  void presentAlert(const std::shared_ptr<platform::Alert>& alert,
                    std::function<void(std::int64_t)> finish);
  // Ends an alert still shown on the window as its alternate choice (the
  // window is going): nothing is left waiting on an answer.
  void dismissAlert();
  // Shows (once) the failure the catalog helper noted for this application.
  void showReportedInstallationFailure();
  // The page host's listeners.
  platform::WebPolicyDecision decidePolicy(const platform::WebNavigationAction& action);
  void didStartProvisionalLoad(platform::WebFrame& frame);
  bool isPageFolderURL(const platform::URL& url) const;
  std::optional<platform::URL> pageFolderURL() const;
  void observeCatalogState(bool observe);

  std::shared_ptr<QNCatalogUpdateController> updateController_;
  bool interfaceVisible_ = false;
  platform::Value interfaceTrackingObject_;
  std::shared_ptr<QNThickTitleWindow> window_;
  std::shared_ptr<QNCatalogWebView> webView_;
  std::shared_ptr<QNSelectorView> categorySelectorView_;

  bool catalogServerConfigured_ = false;
  const void* attentionObservation_ = nullptr;
  const void* availableObservation_ = nullptr;
  const void* stateObservation_ = nullptr;
  std::shared_ptr<platform::Timer> hintTimer_;
  std::weak_ptr<platform::Alert> sheetAlert_;  // the alert shown on the window
};
