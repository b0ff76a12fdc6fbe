// The updater window: the shared instance, showing and closing, the page
// host's listeners, attention hints and the post-install prompts. The
// bridge's operations are in QNCatalogInterfaceBridge.cpp.
#include "QNKit/Catalog/QNCatalogInterfaceController.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/Catalog/QNCatalogCompletionBlock.h"
#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogHelperCommand.h"
#include "QNKit/Catalog/QNCatalogInterfaceNib.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/Catalog/QNCatalogURLProtocol.h"
#include "QNKit/Catalog/QNCatalogUpdateController.h"
#include "QNKit/Catalog/QNCatalogWebView.h"
#include "QNKit/Kernel/QNObjectBlockObserver.h"
#include "QNKit/NSCategories/NSBundleTools.h"
#include "QNKit/NSCategories/QNSheetTools.h"
#include "QNKit/controls/QNKitStrings.h"
#include "QNKit/controls/QNSelectorItem.h"
#include "QNKit/controls/QNSelectorView.h"
#include "QNKit/controls/QNThickTitleWindow.h"
#include "platform/core/AsciiCase.h"
#include "platform/core/Class.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/Format.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/SharedInstanceSlot.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/Thread.h"
#include "platform/runtime/Timer.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/UserDefaults.h"
#include "platform/storage/Workspace.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/web/URLResolution.h"
#include "platform/web/WebNavigation.h"

namespace fs = std::filesystem;

// These texts have several uses: identifiers in the section selector, the category that
// runAttentionHintsUpdate compares items with, and the argument switchSection puts between quotes
// in a script. They must therefore hold no quote, and a changed text has to be changed in the page
// and in the catalog's categories as well.
const char kQNCatalogSectionUpdates[] = "updates";
const char kQNCatalogSectionNews[] = "news";
const char kQNCatalogSectionMore[] = "more";

namespace {

constexpr char kInterfaceStringTable[] = "QNCatalogInterfaceController";
constexpr char kInterfacePageFolder[] = "QNCatalogInterface";
constexpr double kAttentionHintDelay = 0.1;
// The name is used twice, once to register the method in runtimeClass and once as the selector
// view's action. Both must agree, or a click on a section finds no method.
constexpr char kSwitchSectionAction[] = "switchSection:";

std::shared_ptr<platform::Bundle> interfaceFrameworkBundle() {
  return platform::Bundle::frameworkBundle("QNKit");
}

// A section's picture from the framework's resources; none when absent.
std::shared_ptr<platform::Image> sectionImage(const char* name) {
  const auto bundle = interfaceFrameworkBundle();
  const auto path = bundle ? bundle->pathForResource(name, "png") : std::nullopt;
  return path ? platform::Image::imageWithContentsOfFile(*path) : nullptr;
}

// Context-menu items the page does not offer: opening in new windows,
// downloading, and back, forward, stop and reload.
bool isRemovedMenuItem(std::int32_t tag) {
  // The list names what is taken out, so a menu item with a tag that is not here stays in the
  // menu.
  constexpr std::int32_t kRemoved[] = {platform::kWebMenuItemTagOpenLinkInNewWindow,
                                       platform::kWebMenuItemTagDownloadLinkToDisk,
                                       platform::kWebMenuItemTagOpenImageInNewWindow,
                                       platform::kWebMenuItemTagDownloadImageToDisk,
                                       platform::kWebMenuItemTagOpenFrameInNewWindow,
                                       platform::kWebMenuItemTagGoBack,
                                       platform::kWebMenuItemTagGoForward,
                                       platform::kWebMenuItemTagStop,
                                       platform::kWebMenuItemTagReload};
  return std::find(std::begin(kRemoved), std::end(kRemoved), tag) != std::end(kRemoved);
}

}  // namespace

// ---- Making it.

std::shared_ptr<QNCatalogInterfaceController> QNCatalogInterfaceController::sharedUpdater() {
  // The slot sits in a NoDestructor, so the end of the process does not destroy it. Work that has
  // to happen at quitting hangs on the termination notification registered in setUp instead.
  static platform::NoDestructor<platform::SharedInstanceSlot<QNCatalogInterfaceController>> slot;
  return slot->get(&updaterForMainBundle);
}

std::optional<platform::URL> QNCatalogInterfaceController::mainBundleRepositoryURL() {
  // Without a server setting (or with an empty one) nothing is reached.
  const std::optional<std::string> server =
      platform::UserDefaults::standardUserDefaults()->stringForKey(kQNCatalogServerURLKey);
  // The setting acts as a switch here: its text is tested, and the address itself is then made
  // from the bundle identifier. Without a result the updater still comes up, with
  // catalogServerConfigured_ false so that the page can say so.
  if (!server || server->empty()) return std::nullopt;
  return QNCatalogRepository::remoteRepositoryURLForBundleIdentifier(
      platform::Bundle::mainBundle()->bundleIdentifier());
}

std::shared_ptr<QNCatalogInterfaceController> QNCatalogInterfaceController::updaterForMainBundle() {
  // Lowercased so that spellings that differ only in case share one repository identifier:
  // "Com.Example.App" and "com.example.app" give the same one. An application without an
  // identifier gets the fixed text below.
  const std::string identifier =
      platform::asciiLowercase(platform::Bundle::mainBundle()->bundleIdentifier());
  return initWithRepositoryURL(mainBundleRepositoryURL(),
                               QNCatalogRepository::remoteRepositoryIdentifierForBundleIdentifier(
                                   identifier.empty() ? "com.quenlark.unknown" : identifier));
}

const std::shared_ptr<platform::Class>& QNCatalogInterfaceController::runtimeClass() {
  using C = QNCatalogInterfaceController;
  // A local static, so the class is built and committed once, on the first call, even when several
  // threads ask for it. The signature "v@:@" is a method that returns nothing and takes one
  // object, the sender; the sender is not used, because switchSection reads the selection from the
  // selector view.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<C>("QNCatalogInterfaceController", platform::Class::root())
          .method(kSwitchSectionAction, "v@:@",
                  [](C& self, const std::vector<platform::Value>&) {
                    self.switchSection();
                    return platform::Value();
                  })
          .commit();
  return cls;
}

std::shared_ptr<QNCatalogInterfaceController> QNCatalogInterfaceController::initWithRepositoryURL(
    std::optional<platform::URL> repositoryURL, std::string repositoryIdentifier) {
  // Called for its effect: the class and its action method are registered before a selector view
  // can name the action.
  runtimeClass();
  // Made in two steps because setUp calls self(), which needs a shared pointer that already owns
  // the object. If setUp fails, the half-made controller is destroyed here and the caller gets
  // null.
  auto controller = std::make_shared<QNCatalogInterfaceController>();
  if (!controller->setUp(std::move(repositoryURL), std::move(repositoryIdentifier))) {
    return nullptr;
  }
  return controller;
}

std::shared_ptr<QNCatalogInterfaceController> QNCatalogInterfaceController::self() {
  // Throws when no shared pointer owns the object, so this must not be reached from the
  // constructor or the destructor.
  return std::static_pointer_cast<QNCatalogInterfaceController>(shared_from_this());
}

// Wires the updater without showing anything; the window is loaded later by setInterfaceVisible.
// It fails when no update controller can be made, and the destructor allows for that.
bool QNCatalogInterfaceController::setUp(std::optional<platform::URL> repositoryURL,
                                         std::string repositoryIdentifier) {
  QNCatalogURLProtocol::registerProtocol();
  // Noted before the URL is moved into the update controller. The page reads it through the
  // "catalogServerConfigured" command.
  catalogServerConfigured_ = repositoryURL.has_value();
  updateController_ = QNCatalogUpdateController::initWithRepositoryURL(
      std::move(repositoryURL), std::move(repositoryIdentifier));
  if (!updateController_) return false;
  updateController_->setOwner(self());
  if (const auto catalog = updateController_->catalog()) {
    catalog->setFavorInstalledUpToDateRemoteItems(true);
  }
  updateController_->setBackgroundDownloadsEnabled(true);

  // The blocks below hold this weak pointer. They hang on objects this controller owns, so a
  // strong one would make a cycle and the controller would never be destroyed.
  std::weak_ptr<QNCatalogInterfaceController> weak = self();
  attentionObservation_ = QNObjectBlockObserver::addObserverForKeyPath(
      *updateController_, "userAttentionItems", 0, this,
      [weak](const auto&, const std::string&, const platform::KeyValueChange&, const void*) {
        if (auto controller = weak.lock()) controller->attentionItemsChanged();
      });
  // The old value is asked for as well, because availableItemsChanged compares the earlier number
  // of items with the present one.
  availableObservation_ = QNObjectBlockObserver::addObserverForKeyPath(
      *updateController_, "availableItems",
      platform::kKeyValueObservingOptionOld | platform::kKeyValueObservingOptionNew, this,
      [weak](const auto&, const std::string&, const platform::KeyValueChange& change, const void*) {
        if (auto controller = weak.lock()) {
          // A change without an old value is passed as null, which counts as no items.
          controller->availableItemsChanged(change.oldValue.value_or(platform::Value()));
        }
      });
  installPostInstallListener();
  // Quitting with an alert up answers it as its alternate choice, so what
  // the installation staged is removed.
  platform::NotificationCenter::defaultCenter().addObserver(
      platform::kApplicationWillTerminateNotification, nullptr,
      [weak](const platform::Notification&) {
        if (auto controller = weak.lock()) controller->dismissAlert();
      },
      this);
  return true;
}

// Ends everything that could still call back, in an order that matters: the alert is answered
// while its window exists, and the window closes after its delegate is cleared, so closing does
// not call into an object being destroyed. The handlers are cleared explicitly because someone
// else may still hold the update controller.
QNCatalogInterfaceController::~QNCatalogInterfaceController() {
  if (hintTimer_) hintTimer_->invalidate();
  platform::NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  dismissAlert();
  if (window_) {
    window_->setDelegate(nullptr);
    window_->close();
  }
  // True after a setUp that failed to make it; there is nothing to disconnect then.
  if (!updateController_) return;
  updateController_->setPostInstallHandler(nullptr);
  updateController_->setProgressUpdateHandler(nullptr);
  updateController_->setStatusUpdateHandler(nullptr);
  updateController_->setHandler(nullptr);
  QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*updateController_, this,
                                                             std::nullopt);
  if (const auto catalog = updateController_->catalog()) {
    QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*catalog, this, std::nullopt);
  }
}

// Not to be confused with setUp, which differs in one capital letter and has already run by now.
// This one starts the updater's work and then tells of an earlier failure, which may open the
// window.
void QNCatalogInterfaceController::setup() {
  updateController_->setActive(true);
  showReportedInstallationFailure();
}

// A self-update whose script failed after this application quit: the
// catalog helper noted why and started this version again.
void QNCatalogInterfaceController::showReportedInstallationFailure() {
  const auto defaults = platform::UserDefaults::standardUserDefaults();
  // A stored value of another type counts as no report.
  const std::optional<std::string> reason =
      defaults->objectForKey(kQNCatalogInstallationFailureKey).stringIfString();
  if (!reason) return;
  // Removed and written out before the alert appears, so that quitting or crashing while it is up
  // does not bring the same report back at the next start.
  defaults->removeObjectForKey(kQNCatalogInstallationFailureKey);
  defaults->synchronize();
  platform::log("The update could not be installed: " + *reason);
  const platform::Error error =
      QNCatalogErrorWithDescription(kQNCatalogErrorIntegrityOrLocation, *reason);
  // A sheet on the updater window, as every other alert: the page under it
  // takes no click (a check, the same install again) until it is answered.
  setInterfaceVisible(true);
  // No item of this run is installing: the alert alone says it.
  showPostInstall(
      updateController_->preparePostInstallWithArgument(platform::Value(), error, false, nullptr),
      std::nullopt);
}

// The window comes first so that the page can be there when the check reports. The check runs even
// if the window could not be loaded.
void QNCatalogInterfaceController::manuallyCheckForUpdates() {
  setInterfaceVisible(true);
  updateController_->checkForUpdates();
}

std::string QNCatalogInterfaceController::localize(const std::string& text) {
  return QNKitLocalizedString(text, kInterfaceStringTable);
}

// ---- Showing and closing.

void QNCatalogInterfaceController::setInterfaceVisible(bool visible) {
  // Showing and closing both work on windows and the page, so they belong to the main thread.
  // Closing a closed window does nothing; showing a shown one just brings it to the front and
  // skips the loading below.
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (!visible) {
    if (!interfaceVisible_) return;
    // Must come before the window goes: dismissAlert finds the sheet through window_ and leaves it
    // unanswered without one.
    dismissAlert();
    // Cleared before the rest is taken down, so that a change arriving meanwhile sees a hidden
    // window and does not refresh the list.
    interfaceVisible_ = false;
    scriptEnableDownloadProgressUpdates(false);
    if (window_) {
      // Without a delegate the close below is not put to windowShouldClose, which is the method
      // that may have led here.
      window_->setDelegate(nullptr);
      window_->close();
    }
    releaseInterfaceObjects();
    return;
  }
  if (!interfaceVisible_) {
    // Loading the nib with this controller as its owner is what fills window_ and webView_, so
    // both are checked afterwards. A nib that loads without one of them counts as a failure too.
    if (!webView_) {
      const auto bundle = interfaceFrameworkBundle();
      QNCatalogInterfaceNib::registerDefaultNib(*bundle);
      if (!NSBundleTools::loadNibFile(bundle, QNCatalogInterfaceNib::kNibName, self(),
                                      std::string(kInterfaceStringTable), &interfaceTrackingObject_,
                                      true) ||
          !window_ || !webView_) {
        // Not marked shown: the next request (or an item needing attention)
        // tries again.
        platform::log("The updater window could not be loaded.");
        // Drops whatever part of the nib did load, so the next attempt starts from nothing.
        releaseInterfaceObjects();
        return;
      }
    }
    // Set before the page is configured and loaded. attentionItemsChanged tests it, so a change
    // during the steps below does not start showing the window again.
    interfaceVisible_ = true;
    // The selector is optional: without it the window still shows the page, and the page is told
    // the updates section.
    if (categorySelectorView_) {
      categorySelectorView_->setItems({
          QNSelectorItem::itemWithIdentifier(kQNCatalogSectionUpdates, sectionImage("iconUpdates"),
                                             localize("Updates")),
          QNSelectorItem::itemWithIdentifier(kQNCatalogSectionNews, sectionImage("iconNews"),
                                             localize("News")),
          QNSelectorItem::itemWithIdentifier(kQNCatalogSectionMore, sectionImage("iconMore"),
                                             localize("Downloads")),
      });
      categorySelectorView_->setStyle(3);
      // Sized once the items and the style are in place, and before the view is embedded in the
      // title.
      categorySelectorView_->sizeToFit();
      categorySelectorView_->setTarget(self());
      categorySelectorView_->setAction(kSwitchSectionAction);
      window_->setEmbeddedView(categorySelectorView_);
    }
    // Runs at once, not after the timer, and before loadPage: the page can ask for "activeSection"
    // as soon as its script runs, and the section has to be chosen by then.
    updateInterfaceAttentionHints(true);
    // Before loadPage as well. The delegate set here decides whether the load is allowed and
    // attaches "catalogAPI" when it starts; a page loaded first would find no bridge.
    configurePageHost();
    loadPage();
    window_->setDelegate(self());
  }
  platform::Application::sharedApplication()->activateIgnoringOtherApps(true);
  if (window_) {
    window_->orderFront();
    window_->makeKeyWindow();
    // Keys go to the page: Tab moves among its buttons and links.
    if (webView_ && window_->firstResponder().get() == window_.get()) {
      window_->makeFirstResponder(webView_);
    }
  }
}

// Drops the views and then the nib's objects. A null webView_ is what executeJS, loadPage and
// refreshItemList read as "no page", and what makes the next showing load the nib again, so the
// page's state does not outlive a close.
void QNCatalogInterfaceController::releaseInterfaceObjects() {
  window_.reset();
  webView_.reset();
  categorySelectorView_.reset();
  NSBundleTools::releaseNibFile(&interfaceTrackingObject_);
}

std::optional<platform::URL> QNCatalogInterfaceController::pageFolderURL() const {
  const auto bundle = interfaceFrameworkBundle();
  if (!bundle) return std::nullopt;
  // The closing slash makes this a folder in URL terms. Against ".../QNCatalogInterface/" a page's
  // "style.css" resolves inside the folder; without the slash it would replace the last part and
  // resolve beside it.
  return platform::URL::fileURLWithPath((bundle->resourcePath() / kInterfacePageFolder).string() +
                                        "/");
}

// Decides both what the page may load and which page gets the bridge. If the folder cannot be
// determined the answer is no, so neither happens.
bool QNCatalogInterfaceController::isPageFolderURL(const platform::URL& url) const {
  const std::optional<platform::URL> folder = pageFolderURL();
  return folder && platform::urlLiesWithin(url, *folder);
}

void QNCatalogInterfaceController::loadPage() {
  const std::optional<platform::URL> folder = pageFolderURL();
  if (!webView_ || !folder) return;
  // A missing page loads an empty one.
  const platform::Data html =
      platform::readFileBytes(fs::path(folder->path()) / "index.html", nullptr)
          .value_or(platform::Data{});
  // The text is handed over with the folder as its base, so relative references in it resolve
  // there and pass the folder test in decidePolicy.
  webView_->host().loadHTMLString(
      std::string_view(reinterpret_cast<const char*>(html.data()), html.size()), folder);
}

// Sets the rules for the page before anything is loaded in it. The callbacks hold weak pointers
// because the host belongs to the view and the view to this controller; strong ones would keep all
// three alive.
void QNCatalogInterfaceController::configurePageHost() {
  if (!webView_) return;
  platform::WebPageHost& host = webView_->host();
  std::weak_ptr<QNCatalogInterfaceController> weak = self();
  platform::WebPageHostDelegate delegate;
  delegate.decidePolicyForNavigation = [weak](const platform::WebNavigationAction& action) {
    const auto controller = weak.lock();
    // Once the controller is gone no navigation is allowed.
    return controller ? controller->decidePolicy(action) : platform::WebPolicyDecision::kIgnore;
  };
  delegate.didStartProvisionalLoad = [weak](platform::WebFrame& frame) {
    if (auto controller = weak.lock()) controller->didStartProvisionalLoad(frame);
  };
  delegate.didFinishLoad = [weak](platform::WebFrame& frame) {
    const auto controller = weak.lock();
    if (controller && frame.isMainFrame() && controller->webView_) {
      // Stops the page from bouncing when it is scrolled past its end. Done after the load, and
      // for the main frame only.
      controller->webView_->host().setVerticalElasticity(false);
    }
  };
  std::weak_ptr<QNCatalogWebView> weakView = webView_;
  delegate.didChangeDocument = [weakView] {
    if (auto view = weakView.lock()) view->pageDidChange();
  };
  delegate.contextMenuItems = [](std::vector<platform::WebContextMenuItem> items) {
    std::erase_if(items, [](const auto& item) { return isRemovedMenuItem(item.tag); });
    return items;
  };
  // Refusing each change of selection keeps the page's text from being selected like a document's.
  // The two empty callbacks after it swallow the script's alerts and console messages.
  delegate.shouldChangeSelection = [] { return false; };
  delegate.runJavaScriptAlert = [](const std::string&) {};
  delegate.addConsoleMessage = [](const std::string&) {};
  host.setDelegate(std::move(delegate));
  // No drag starts from the page and none is accepted by it; a dropped file could otherwise be
  // taken as something to open.
  host.setDragSourceActionMask(0);
  host.setDragDestinationActionMask(0);
}

// Sorts navigations by what caused them. The kind kOther, which covers loads not started by a
// click or a form, may use the page's own folder or the catalog's scheme. The other kinds are
// answered with kIgnore whatever the address, so the updater's page stays where it is even when
// the link is passed to the browser.
platform::WebPolicyDecision QNCatalogInterfaceController::decidePolicy(
    const platform::WebNavigationAction& action) {
  const platform::URL& url = action.url;
  // Compared in lowercase, so "HTTPS" is taken as "https". An address without a scheme becomes an
  // empty text and is refused as a link. So is plain "http".
  const std::string scheme = platform::asciiLowercase(url.scheme().value_or(""));
  if (action.type == platform::WebNavigationType::kOther) {
    if ((url.isFileURL() && isPageFolderURL(url)) ||
        scheme == QNCatalogURLProtocol::urlSchemeName()) {
      return platform::WebPolicyDecision::kUse;
    }
    platform::log("Updater page: refused to load " + url.absoluteString());
    return platform::WebPolicyDecision::kIgnore;
  }
  // Everything else leaves the page; only web pages go to the browser.
  if (scheme == "https") {
    platform::Workspace::openURL(url.absoluteString());
  } else {
    platform::log("Updater page: refused to open " + url.absoluteString());
  }
  return platform::WebPolicyDecision::kIgnore;
}

void QNCatalogInterfaceController::didStartProvisionalLoad(platform::WebFrame& frame) {
  const std::optional<platform::URL> url = frame.url();
  // The bridge is given to the main frame alone, and only while it shows a file from the page's
  // folder. A subframe or another address does not get to call the controller.
  if (!frame.isMainFrame() || !url || !url->isFileURL() || !isPageFolderURL(*url)) return;
  auto bridge = std::make_shared<platform::WebBridgeObject>();
  std::weak_ptr<QNCatalogInterfaceController> weak = self();
  // Wraps each call in the same check: it runs with a live controller or answers null. A page
  // script that outlasts the controller therefore gets an empty answer instead of reaching a dead
  // object.
  const auto bind = [&](const char* name, auto call) {
    bridge->addMethod(name, [weak, call](const std::vector<platform::Value>& args) {
      const auto controller = weak.lock();
      return controller ? call(*controller, args) : platform::Value();
    });
  };
  using Args = const std::vector<platform::Value>&;
  // A missing argument and one that is not a text both read as an empty text. runAction("install")
  // thus looks for an item with an empty identifier and does nothing unless one is found.
  const auto text = [](Args args, std::size_t i) {
    return i < args.size() ? args[i].stringIfString().value_or("") : std::string();
  };
  bind("availableItems", [](QNCatalogInterfaceController& c, Args) {
    return platform::Value(c.scriptAvailableItems());
  });
  bind("localize", [text](QNCatalogInterfaceController& c, Args args) {
    return platform::Value(c.scriptLocalize(text(args, 0)));
  });
  bind("currentTask", [](QNCatalogInterfaceController& c, Args) {
    return platform::Value(c.scriptCurrentTask());
  });
  bind("currentRepositoryState", [](QNCatalogInterfaceController& c, Args) {
    return platform::Value(c.scriptCurrentRepositoryState());
  });
  bind("enableDownloadProgressUpdates", [](QNCatalogInterfaceController& c, Args args) {
    // A missing first argument, or one that is not a number, counts as false and switches the
    // reports off.
    c.scriptEnableDownloadProgressUpdates(!args.empty() && args[0].isNumber() &&
                                          args[0].boolValue());
    return platform::Value();
  });
  bind("runAction", [text](QNCatalogInterfaceController& c, Args args) {
    c.scriptRunAction(text(args, 0), text(args, 1));
    return platform::Value();
  });
  bind("requestContentForItemField", [text](QNCatalogInterfaceController& c, Args args) {
    return platform::Value(c.scriptRequestWithItemIdentifier(text(args, 0), text(args, 1)));
  });
  bind("manage", [text](QNCatalogInterfaceController& c, Args args) {
    return c.scriptManageCommand(text(args, 0));
  });
  // Attached when the load starts, so the name exists before the page's own scripts run.
  frame.setBridgeObject("catalogAPI", bridge);
}

bool QNCatalogInterfaceController::respondsToWindowOperation(
    platform::WindowDelegateOperation operation) const {
  // The one question this delegate answers. For the others the window keeps its default behavior.
  return operation == platform::WindowDelegateOperation::ShouldClose;
}

bool QNCatalogInterfaceController::windowShouldClose(platform::Window& window) {
  // The alert on it is the question the window waits on: answer it first.
  if (!window.attachedSheet()) setInterfaceVisible(false);
  // False in both cases. Either a sheet is still waiting for its answer, or setInterfaceVisible
  // has already closed the window itself and released its objects.
  return false;
}

// ---- The page and the sections.

void QNCatalogInterfaceController::executeJS(const std::string& script) {
  if (!platform::Thread::isMainThread()) {
    executeJS(self(), script);
    return;
  }
  if (webView_) webView_->host().evaluateScript(script);
}

void QNCatalogInterfaceController::executeJS(std::weak_ptr<QNCatalogInterfaceController> weak,
                                             std::string script) {
  // Queued even when the caller is on the main thread. The pointer is locked inside the block, so
  // the controller is used, and if need be destroyed, on the main thread. If it is gone by then
  // the script is dropped.
  platform::DispatchQueue::main()->async([weak = std::move(weak), script = std::move(script)] {
    if (auto controller = weak.lock()) controller->executeJS(script);
  });
}

// Makes the page read its list again and brings the window forward, so this is meant for changes
// worth showing. The hints are updated even without a page.
void QNCatalogInterfaceController::refreshItemList() {
  if (webView_) {
    executeJS("catalog.refresh();");
    platform::Application::sharedApplication()->activateIgnoringOtherApps(true);
    if (window_) window_->orderFront();
  }
  updateInterfaceAttentionHints(false);
}

void QNCatalogInterfaceController::switchSection() {
  const std::optional<std::string> section =
      categorySelectorView_ ? categorySelectorView_->selectedItemIdentifier() : std::nullopt;
  if (!section) return;
  // The identifier goes in between quotes without JSON. That works because the selector holds the
  // three fixed section texts.
  executeJS(platform::format("catalog.switchToSection('%@');", *section));
}

void QNCatalogInterfaceController::updateInterfaceAttentionHints(bool chooseSection) {
  if (chooseSection) {
    runAttentionHintsUpdate(true);
    return;
  }
  // Each request restarts the wait, so a burst of changes leads to one count. Requests at 0, 0.05
  // and 0.12 seconds cancel each other in turn, and the count runs once at about 0.22 seconds.
  if (hintTimer_) hintTimer_->invalidate();
  std::weak_ptr<QNCatalogInterfaceController> weak = self();
  hintTimer_ = platform::Timer::scheduled(kAttentionHintDelay, false,
                                          [weak](const std::shared_ptr<platform::Timer>&) {
                                            if (auto controller = weak.lock())
                                              controller->runAttentionHintsUpdate(false);
                                          });
}

// Counts afresh from the present items, so no counter has to be kept in step with them. The
// section is chosen only when the window is being shown; later calls change the emphasis and leave
// the user's section alone.
void QNCatalogInterfaceController::runAttentionHintsUpdate(bool chooseSection) {
  std::size_t updates = 0;
  std::size_t unread = 0;
  for (const auto& item : updateController_->availableItems()) {
    const std::optional<std::string> type = item->type();
    // An absent type or category equals none of these texts, so such an item counts as neither an
    // update nor a message.
    if (type == kQNCatalogItemTypeItem && item->category() == kQNCatalogSectionUpdates) ++updates;
    if (type == kQNCatalogItemTypeMessage &&
        (item->messageFlags() & kQNCatalogMessageFlagRead) == 0) {
      ++unread;
    }
  }
  if (!categorySelectorView_) return;
  if (const auto item = categorySelectorView_->itemWithIdentifier(kQNCatalogSectionUpdates)) {
    item->setEmphasized(updates > 0);
  }
  if (const auto item = categorySelectorView_->itemWithIdentifier(kQNCatalogSectionNews)) {
    item->setEmphasized(unread > 0);
  }
  if (chooseSection) {
    // Updates come first. One update and two unread messages select updates, no update and two
    // unread select news, and with neither it is updates again.
    categorySelectorView_->setSelectedItemWithIdentifier(
        updates > 0 || unread == 0 ? kQNCatalogSectionUpdates : kQNCatalogSectionNews, true);
  }
}

// Opens the window by itself when something needs attention. A window already shown is not brought
// forward here; its hints change after the short delay.
void QNCatalogInterfaceController::attentionItemsChanged() {
  if (!updateController_->userAttentionItems().empty() && !interfaceVisible_) {
    setInterfaceVisible(true);
  }
  updateInterfaceAttentionHints(false);
}

// Compares numbers of items, not the items. Going from 3 to 4 refreshes the page, while a change
// that leaves 3 in the list does not. With the window hidden nothing is done, as showing it loads
// the list anew.
void QNCatalogInterfaceController::availableItemsChanged(const platform::Value& oldValue) {
  const std::size_t oldCount = oldValue.isArray() ? oldValue.count() : 0;
  if (oldCount != updateController_->availableItems().size() && interfaceVisible_) {
    refreshItemList();
  }
}

// ---- Post-install prompts.

void QNCatalogInterfaceController::installPostInstallListener() {
  std::weak_ptr<QNCatalogInterfaceController> weak = self();
  updateController_->setPostInstallHandler(
      [weak](QNCatalogUpdateController&, const platform::Value&,
             const std::optional<platform::Error>& error, bool, const platform::Value& info) {
        const auto controller = weak.lock();
        // True tells the update controller that the prompt was taken over. It gets false when the
        // controller is gone or when the information has no title to show.
        return controller && controller->showPostInstall(info, error);
      });
}

void QNCatalogInterfaceController::reportInstallFailure(const std::string& itemID,
                                                        const platform::Error& error) {
  const std::string text = platform::format(localize("An error occured during installation: %@"),
                                            error.localizedDescription());
  // On the item's row; a failure of no known item goes in the page's status line.
  if (itemID.empty()) {
    // The text is wrapped in an array so that the JSON writer gets a container, and the script
    // takes it out again: the call reads catalog.reportFailure(["..."][0]). Quotes and line ends
    // in the error are escaped on the way.
    if (const auto json = JSONify(platform::Value::array({text}))) {
      executeJS("catalog.reportFailure(" + *json + "[0]);");
    }
    return;
  }
  const std::optional<std::string> json = JSONify(platform::Value::dictionary(
      {{"itemID", itemID}, {"fieldName", "installError"}, {"error", text}}));
  if (json) executeJS("catalog.reportItemUpdate(" + *json + ");");
}

bool QNCatalogInterfaceController::showPostInstall(const platform::Value& info,
                                                   const std::optional<platform::Error>& error) {
  const std::optional<std::string> title = info[kQNCatalogPostInstallInfoTitle].stringIfString();
  // Without a title there is no prompt, and an error that came along is not reported to the page
  // either.
  if (!title) return false;
  // The item the prompt is about, while its installation is still the running one.
  const auto running = updateController_->runningInstallItem();
  // Taken now and kept in the closure, because by the time the alert is answered another
  // installation, or none, may be running. Empty when no item is known, which sends the report to
  // the status line.
  const std::string itemID = running ? running->identifier().value_or("") : std::string();
  if (error) reportInstallFailure(itemID, *error);
  auto alert =
      makePostInstallAlert(*title, info[kQNCatalogPostInstallInfoAdditionalInfo].stringIfString(),
                           info[kQNCatalogPostInstallInfoDefaultChoice].stringIfString(),
                           info[kQNCatalogPostInstallInfoAlternateChoice].stringIfString());
  std::weak_ptr<QNCatalogInterfaceController> weak = self();
  // Holds its own copy of the information, so the two blocks in it are still there whenever the
  // answer comes. The block runs even if the controller has gone in the meantime; only the report
  // of a failure needs the controller.
  const auto finish = [weak, info, itemID](std::int64_t returnCode) {
    // The first button is the default choice, and every other code counts as the alternate one.
    // That is why dismissAlert can end the prompt with the second button's code even when the
    // alert has a single button.
    const char* key = returnCode == platform::kAlertFirstButtonReturn
                          ? kQNCatalogPostInstallInfoDefaultPostInstallBlock
                          : kQNCatalogPostInstallInfoAlternatePostInstallBlock;
    const auto block = info[key].asObject<QNCatalogCompletionBlock>();
    const std::optional<platform::Error> failure = block ? block->perform() : std::nullopt;
    // The update was installed but its last step (quitting, relaunching,
    // replacing the running application through the helper) did not start.
    const auto controller = weak.lock();
    if (failure && controller) controller->showPostInstallFailure(itemID, *failure);
  };
  presentAlert(alert, finish);
  // As a sheet the alert is still open at this point, so true means "being asked" and not
  // "answered".
  return true;
}

// Reports on the page and with an alert of its own. That alert has one button and a handler that
// does nothing, so a failure of the last step does not lead to another attempt.
void QNCatalogInterfaceController::showPostInstallFailure(const std::string& itemID,
                                                          const platform::Error& error) {
  reportInstallFailure(itemID, error);
  const auto alert =
      makePostInstallAlert(localize("Installation failed"),
                           platform::format(localize("An error occured during installation: %@"),
                                            error.localizedDescription()),
                           localize("OK"), std::nullopt);
  presentAlert(alert, [](std::int64_t) {});
}

std::shared_ptr<platform::Alert> QNCatalogInterfaceController::makePostInstallAlert(
    const std::string& title, const std::optional<std::string>& message,
    const std::optional<std::string>& defaultChoice,
    const std::optional<std::string>& alternateChoice) {
  auto alert = std::make_shared<platform::Alert>();
  alert->setMessageText(title);
  // Added even without a title, so the first button's code means the default choice in each alert
  // made here. The alternate button has to come second for the same reason.
  alert->addButtonWithTitle(defaultChoice.value_or(""));
  if (alternateChoice) alert->addButtonWithTitle(*alternateChoice);
  alert->setInformativeText(message.value_or(""));
  return alert;
}

void QNCatalogInterfaceController::dismissAlert() {
  const std::shared_ptr<platform::Alert> alert = sheetAlert_.lock();
  // Forgotten before it is answered. The answer runs the prompt's handler, which can put up a
  // failure alert and store it in sheetAlert_; a reset afterwards would lose that one.
  sheetAlert_.reset();
  if (!alert || !window_ || !window_->attachedSheet()) return;
  // As the alternate choice: the installation ends without its post-install
  // work, and what it staged is removed.
  if (platform::Alert::waitsForAPerson()) {
    alert->performButtonClick(platform::kAlertSecondButtonReturn);
  } else {
    window_->endSheet(window_->attachedSheet(), platform::kAlertSecondButtonReturn);
  }
}

// Asks as a sheet when there is a window and returns before the answer. Without a window it asks
// with a modal alert and returns after the answer. Callers put what follows from the answer into
// finish, which suits both.
void QNCatalogInterfaceController::presentAlert(const std::shared_ptr<platform::Alert>& alert,
                                                std::function<void(std::int64_t)> finish) {
  if (window_) {
    // Kept as a weak reference for dismissAlert, so closing the window or quitting can answer the
    // sheet. The modal alert below is not noted, and dismissAlert leaves it alone.
    sheetAlert_ = alert;
    QNAlertTools::beginSheetModalForWindow(
        alert, window_,
        [finish = std::move(finish)](platform::Alert&, std::int64_t code) { finish(code); });
  } else {
    finish(alert->runModal());
  }
}
