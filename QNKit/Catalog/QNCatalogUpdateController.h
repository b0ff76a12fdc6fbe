// The update logic over one catalog with a local repository (the running
// application) and a remote one (the signed list of the catalog server): when
// to check (at activation, once per interval, when the network returns), the
// items that can be offered and those that need the user's attention,
// background and description downloads, the ignore list, the news messages'
// flags and subscribed categories in the user defaults, and the install queue
// with its post-install prompts (QNCatalogUpdateControllerInstall.cpp).
//
// The front end (the updater window) owns one controller and is its listener:
// it sets the task, status, progress and post-install callbacks below. They
// are the window's seam; the controller knows nothing else of it.
//
// Checks. A check that fails is retried with a back-off: 1 s after the first
// failure, doubling with each further one, never later than the interval. An
// automatic check that is skipped (a task running, the last check not yet
// older than the interval, the clock set back) re-arms the timer, so automatic
// checking never stops by itself.
//
// Threads and locks. Completion, task and status callbacks, `currentTask`
// changes and the publication of the item lists run on the main operation
// queue in the order they were queued (a `currentTask` change queued late
// behind a newer one is dropped); the progress callback runs on the job
// thread that reports. The controller's lock (its object monitor) guards its
// fields; it is never held while the catalog, a repository, a job monitor or
// a callback is called, and only an item's own fields are read under it. The
// message flags have a lock of their own, which nothing is called under (an
// item asks for them under its own monitor).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Class.h"
#include "platform/core/Error.h"
#include "platform/core/LockedState.h"
#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"
#include "platform/host/ProcessWorld.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Timer.h"

class QNCatalogItem;
class QNCatalogJobMonitor;
class QNCatalogRepository;
class QNNetworkAvailabilityMonitor;

enum QNCatalogUpdateTask : std::int32_t {
  kQNCatalogUpdateTaskUpdatingRepositories = 1,
  kQNCatalogUpdateTaskBackgroundDownloads = 2,
  kQNCatalogUpdateTaskDescriptionDownloads = 4,
  kQNCatalogUpdateTaskDownloadAndInstall = 8,
};

enum QNCatalogUpdateTaskEvent : std::int32_t {
  kQNCatalogUpdateTaskEventStarted = 0,
  kQNCatalogUpdateTaskEventFinished = 1,
};

// Category records and their keys.
QN_KIT_EXPORT extern const char kQNCatalogMessageCategoryKey[];       // "categoryID"
QN_KIT_EXPORT extern const char kQNCatalogMessageLocalizedNameKey[];  // "name"

// The controller's user defaults.
QN_KIT_EXPORT extern const char
    kQNCatalogUpdateControllerPrefsAutocheckForUpdatesKey[];  // "CatalogCheckAutomatically"
QN_KIT_EXPORT extern const char kQNCatalogUpdateControllerPrefsEnableBackgroundDownloadsKey
    [];  // "CatalogEnableBackgroundDownloads"
QN_KIT_EXPORT extern const char kQNCatalogUpdateControllerPrefsOpenUpdaterForNewMessages
    [];  // "CatalogOpenUpdaterForNewMessages"
QN_KIT_EXPORT extern const char kQNCatalogUpdateControllerPrefsSubscribedMessageCategoriesKey
    [];  // "CatalogSubscribedMessageCategories"
QN_KIT_EXPORT extern const char
    kQNCatalogUpdateControllerPrefsLastRepositoryRefreshKey[];  // "CatalogLastRepositoryRefresh"
QN_KIT_EXPORT extern const char
    kQNCatalogUpdateControllerPrefsIgnoreListKey[];  // "CatalogIgnoreList"
QN_KIT_EXPORT extern const char
    kQNCatalogUpdateControllerPrefsMessageStatusKey[];  // "CatalogMessageStatus"

// Keys of the post-install information handed to the post-install listener.
QN_KIT_EXPORT extern const char kQNCatalogPostInstallInfoTitle[];            // "title"
QN_KIT_EXPORT extern const char kQNCatalogPostInstallInfoAdditionalInfo[];   // "additonalInfo"
QN_KIT_EXPORT extern const char kQNCatalogPostInstallInfoDefaultChoice[];    // "defaultChoice"
QN_KIT_EXPORT extern const char kQNCatalogPostInstallInfoAlternateChoice[];  // "alternateChoice"
QN_KIT_EXPORT extern const char
    kQNCatalogPostInstallInfoDefaultPostInstallBlock[];  // "defaultPostInstallBlock"
QN_KIT_EXPORT extern const char
    kQNCatalogPostInstallInfoAlternatePostInstallBlock[];  // "alternatePostInstallBlock"

class QN_KIT_EXPORT QNCatalogUpdateController : public platform::Object,
                                                public QNCatalogStorageDelegate {
 public:
  using Items = std::vector<std::shared_ptr<QNCatalogItem>>;
  // (controller, argument, error, cancelled)
  using CompletionHandler =
      std::function<void(QNCatalogUpdateController& controller, const platform::Value& argument,
                         const std::optional<platform::Error>& error, bool cancelled)>;
  // (controller, task, event, argument, error, cancelled)
  using TaskHandler =
      std::function<void(QNCatalogUpdateController& controller, std::int32_t task,
                         std::int32_t event, const platform::Value& argument,
                         const std::optional<platform::Error>& error, bool cancelled)>;
  // (controller, item, status)
  using StatusUpdateHandler =
      std::function<void(QNCatalogUpdateController& controller,
                         const std::shared_ptr<QNCatalogItem>& item, std::int32_t status)>;
  // (controller, item, job monitor, report code)
  using ProgressUpdateHandler = std::function<void(
      QNCatalogUpdateController& controller, const std::shared_ptr<QNCatalogItem>& item,
      QNCatalogJobMonitor& monitor, std::int32_t code)>;
  // (controller, completion argument, error, cancelled, post-install
  // information): YES when the listener takes charge of the prompt (it runs
  // one of the information's callbacks itself), NO to let the controller run
  // the default callback at once.
  using PostInstallHandler = std::function<bool(
      QNCatalogUpdateController& controller, const platform::Value& argument,
      const std::optional<platform::Error>& error, bool cancelled, const platform::Value& info)>;
  // (monitor, report code)
  using InstallProgressHandler =
      std::function<void(QNCatalogJobMonitor& monitor, std::int32_t code)>;

  static const std::shared_ptr<platform::Class>& runtimeClass();

  // A controller over a catalog with the running application's local
  // repository and the remote list at the URL (none: no server is reached).
  static std::shared_ptr<QNCatalogUpdateController> initWithRepositoryURL(
      std::optional<platform::URL> repositoryURL, std::string repositoryIdentifier);
  ~QNCatalogUpdateController() override;

  bool active() const;
  void setActive(bool active);
  std::shared_ptr<QNCatalog> catalog() const;
  void setCatalog(std::shared_ptr<QNCatalog> catalog);
  std::shared_ptr<QNCatalogRepository> localRepository() const;
  void setLocalRepository(std::shared_ptr<QNCatalogRepository> repository);
  std::shared_ptr<QNCatalogRepository> remoteRepository() const;
  void setRemoteRepository(std::shared_ptr<QNCatalogRepository> repository);
  std::shared_ptr<platform::Object> owner() const;
  void setOwner(const std::shared_ptr<platform::Object>& owner);
  // The text of the string table "QNCatalog", or the text itself.
  static std::string localize(const std::string& text);

  // ---- Checks.
  // Refreshes now, unless a refresh, description downloads or an
  // installation runs.
  void checkForUpdates();
  void performAutocheckForUpdates();
  void startAutocheckForUpdates();
  void rearmUpdateCheckTimer(bool arm);
  bool updateRepositoriesWithCompletionHandler(CompletionHandler completion);
  bool autoCheckForUpdates() const;
  void setAutoCheckForUpdates(bool autoCheck);
  double autoCheckInterval() const;
  void setAutoCheckInterval(double interval);
  std::optional<platform::Date> lastRepositoryRefresh() const;
  void setLastRepositoryRefresh(std::optional<platform::Date> date);
  bool monitorNetworkAvailability() const;
  void setMonitorNetworkAvailability(bool monitor);
  bool networkAvailable() const;
  void setNetworkAvailable(bool available);
  // The highest running task as last published on the main queue (0: idle);
  // key-value observable.
  std::int32_t currentTask() const;

  // ---- Items and downloads.
  // Key-value observable, published on the main queue.
  Items availableItems() const;
  void setAvailableItems(std::optional<Items> items);
  Items userAttentionItems() const;
  void setUserAttentionItems(Items items);
  void recomputeAvailableItems(bool alsoUserAttentionItems);
  void recomputeUserAttentionItems();
  std::shared_ptr<QNCatalogItem> itemWithIdentifier(const std::string& identifier) const;
  bool startBackgroundDownloadsWithCompletionHandler(CompletionHandler completion,
                                                     const std::optional<Items>& items);
  bool startDescriptionDownloadsWithCompletionHandler(CompletionHandler completion,
                                                      const std::optional<Items>& items);
  bool backgroundDownloadsEnabled() const;
  void setBackgroundDownloadsEnabled(bool enabled);
  bool backgroundDownloadsRunning() const;
  bool backgroundDownloadsComplete() const;
  void setBackgroundDownloadsComplete(bool complete);

  // ---- Ignore list, messages and categories.
  bool addItemToIgnoreList(const std::shared_ptr<QNCatalogItem>& item);
  bool removeItemFromIgnoreList(const std::shared_ptr<QNCatalogItem>& item);
  void resetIgnoreList();
  std::size_t ignoreListItemCount() const;
  std::int32_t messageFlagsForItem(const std::shared_ptr<QNCatalogItem>& item,
                                   QNCatalog& catalog) override;
  void setMessageFlags(std::int32_t flags, const std::shared_ptr<QNCatalogItem>& item,
                       QNCatalog& catalog) override;
  // The four category records {"categoryID", "name"} in a fixed order.
  static platform::Array messageCategories();
  std::vector<std::string> subscribedMessageCategories();
  void setSubscribedMessageCategories(std::vector<std::string> categories);
  bool userAttentionForNewMessages() const;
  void setUserAttentionForNewMessages(bool attention);

  // ---- Listeners.
  TaskHandler handler() const;
  void setHandler(TaskHandler handler);
  StatusUpdateHandler statusUpdateHandler() const;
  void setStatusUpdateHandler(StatusUpdateHandler handler);
  ProgressUpdateHandler progressUpdateHandler() const;
  void setProgressUpdateHandler(ProgressUpdateHandler handler);
  PostInstallHandler postInstallHandler() const;
  void setPostInstallHandler(PostInstallHandler handler);

  // ---- Installing (QNCatalogUpdateControllerInstall.cpp).
  // Queues the item unless it is installed, installing or already queued.
  void installItem(const std::shared_ptr<QNCatalogItem>& item);
  bool startDownloadAndInstallationOfItems(const Items& items, InstallProgressHandler progress,
                                           CompletionHandler completion, bool postInstall);
  // The prompt for an installation's outcome ({"title", "additonalInfo",
  // "defaultChoice", "alternateChoice", "defaultPostInstallBlock",
  // "alternatePostInstallBlock"}, each only with a value; the callbacks are
  // QNCatalogCompletionBlock objects).
  platform::Value preparePostInstallWithArgument(const platform::Value& argument,
                                                 const std::optional<platform::Error>& error,
                                                 bool cancelled, std::function<void()> done);
  // The local copy of the item outside any application bundle, launched;
  // nothing when there is none or the launch fails.
  std::optional<platform::RunningApplication> launchItem(
      const std::shared_ptr<QNCatalogItem>& item);
  // Hands the helper application a script that waits for this process to
  // quit and starts the application again, then quits, only when the helper
  // accepted it (otherwise nothing would start it again).
  void relaunchApplication();
  std::shared_ptr<QNCatalogItem> runningInstallItem() const;
  Items installItemsQueue() const;

  std::string className() const override { return "QNCatalogUpdateController"; }

  QNCatalogUpdateController();

 private:
  // Defined here: both source files of the controller reach into it.
  struct Listeners {
    TaskHandler task;
    StatusUpdateHandler status;
    ProgressUpdateHandler progress;
    PostInstallHandler postInstall;
  };
  // The jobs as an array value; the error of the last job that has one and
  // whether the batch was cancelled: any job, or its finish operation
  // (cancelling the queue cancels that first, and it completes before the
  // jobs have heard of their cancel).
  static platform::Value jobsValue(const QNCatalog::Jobs& jobs);
  static std::pair<std::optional<platform::Error>, bool> outcomeOf(
      const platform::Operation& finish, const QNCatalog::Jobs& jobs);
  void setUp(std::optional<platform::URL> repositoryURL, std::string repositoryIdentifier);
  void tearDown();
  std::shared_ptr<QNCatalogUpdateController> self();
  // Queues on the main operation queue.
  void enqueue(std::function<void()> block);
  void notifyCompletionHandler(CompletionHandler completion, bool callHandler, std::int32_t task,
                               std::int32_t event, const platform::Value& argument,
                               const std::optional<platform::Error>& error, bool cancelled);
  // `change` numbers the flag change it publishes; an older one arriving late is dropped.
  void publishCurrentTask(std::int32_t task, std::uint64_t change);
  // How long until the next automatic check; under the lock.
  double checkDelayLocked(platform::AbsoluteTime now) const;
  bool overdueLocked(platform::AbsoluteTime now) const;
  bool startDownloadsForTask(std::int32_t task, const std::optional<Items>& items,
                             CompletionHandler completion);
  void considerStartingBackgroundDownloads();
  void saveIgnoreList();
  void rebuildItemObservers(bool rebuild);
  void observeItem(const std::shared_ptr<QNCatalogItem>& item);
  void activeDownloadJobChanged(const std::shared_ptr<QNCatalogItem>& item);
  void consumeInstallQueue(bool finished);
  void installCompletion(const platform::Value& argument,
                         const std::optional<platform::Error>& error, bool cancelled);
  void finishRunningInstall();
  void installBatchEnded();
  void showPostInstall(const platform::Value& argument, const std::optional<platform::Error>& error,
                       bool cancelled, std::function<void()> done);

  // Guarded by monitor().
  bool active_ = false;
  std::shared_ptr<QNCatalog> catalog_;
  std::shared_ptr<QNCatalogRepository> localRepository_;
  std::shared_ptr<QNCatalogRepository> remoteRepository_;
  std::uint64_t currentTaskFlags_ = 0;
  std::uint64_t taskFlagsChanges_ = 0;
  std::uint64_t publishedTaskChange_ = 0;  // main queue
  std::int32_t currentTask_ = 0;           // main queue
  Items availableItems_;
  Items userAttentionItems_;
  std::vector<std::string> ignoreList_;
  bool userAttentionForNewMessages_ = false;
  std::optional<std::vector<std::string>> subscribedMessageCategories_;
  std::optional<platform::Date> lastRepositoryRefresh_;
  bool autoCheckForUpdates_ = false;
  double autoCheckInterval_ = 86400;
  std::shared_ptr<platform::Timer> autoCheckTimer_;
  bool alwaysCheckForUpdatesOnStartup_ = true;
  // Failed checks since the last successful one: the back-off's exponent.
  int failedChecks_ = 0;
  bool backgroundDownloadsEnabled_ = false;
  bool backgroundDownloadsRunning_ = false;
  bool backgroundDownloadsComplete_ = false;
  // Counts successful checks. A batch of background downloads downloads the
  // list of the check it started after: one that ends after a later check
  // leaves that check's list to a batch of its own.
  std::uint64_t listGeneration_ = 0;
  std::unique_ptr<Listeners> listeners_;
  Items monitoredItems_;
  std::map<std::string, std::shared_ptr<QNCatalogJobMonitor>> monitorsByItemIdentifier_;
  std::shared_ptr<QNCatalogItem> runningInstallItem_;
  Items installItemsQueue_;
  // An install batch keeps the catalog busy until its last job ended, which
  // is after the prompt may have been answered: the next item starts then.
  bool installBatchRunning_ = false;
  bool installFinishPending_ = false;
  std::shared_ptr<QNNetworkAvailabilityMonitor> networkAvailabilityMonitor_;
  bool monitorNetworkAvailability_ = false;
  bool networkAvailable_ = false;
  std::weak_ptr<platform::Object> owner_;

  // Item identifier → message flags; its own lock.
  platform::LockedState<platform::Value> messageStatus_;
};
