// The updater's model: its repositories, all their items indexed by
// identifier, the download cache folder, the job queue, one state derived
// from the repositories' (any updating → 1, else any failed → 2, else all
// ready → 3, else 0; every change to 3 rebuilds the index), the latest-item
// queries, the installer registry, and batches of jobs under a busy flag.
//
// Download cache: <user caches>/<main bundle identifier>/QNCatalogCache, one
// folder per remote repository (its identifier), one file per item (the last
// path component of its download URL) with the job's side-car beside it.
//
// The catalog's monitor guards the repository list, the index, the item
// list, `busy` and `state`. Lock order: the catalog's monitor before a
// repository's; repositories announce their state after letting theirs go,
// and the catalog announces its own after letting its monitor go.
// Batch completions run on the thread that finishes the batch.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogItemInstaller.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Class.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"
#include "platform/runtime/OperationQueue.h"

class QNCatalog;
class QNCatalogItem;
class QNCatalogJob;
class QNCatalogJobMonitor;
class QNCatalogRepository;

// Keeps message flags outside the items (the update controller's defaults).
class QNCatalogStorageDelegate {
 public:
  virtual ~QNCatalogStorageDelegate() = default;
  virtual std::int32_t messageFlagsForItem(const std::shared_ptr<QNCatalogItem>& item,
                                           QNCatalog& catalog) = 0;
  virtual void setMessageFlags(std::int32_t flags, const std::shared_ptr<QNCatalogItem>& item,
                               QNCatalog& catalog) = 0;
};

class QN_KIT_EXPORT QNCatalog : public platform::Object {
 public:
  using Jobs = std::vector<std::shared_ptr<QNCatalogJob>>;
  using Items = std::vector<std::shared_ptr<QNCatalogItem>>;
  using ItemPredicate = std::function<bool(const QNCatalogItem& item)>;
  // (catalog, jobs, first error in list order, whether the batch was cancelled)
  using UpdateCompletion =
      std::function<void(QNCatalog& catalog, const Jobs& jobs,
                         const std::optional<platform::Error>& error, bool cancelled)>;
  // (the batch's finish operation, the jobs)
  using ScheduleCompletion =
      std::function<void(const std::shared_ptr<platform::Operation>& finish, const Jobs& jobs)>;

  // (monitor, report code: 0 activated, 1 update, 2 deactivated)
  using ProgressReporter = std::function<void(QNCatalogJobMonitor& monitor, std::int32_t code)>;
  // (catalog, {"PostInstallScripts", "PostInstallFlagMask", "PostInstallBlock",
  // "FinalizeBlock", "Errors"}, the last error of the graph's jobs, whether
  // one of them was cancelled)
  using InstallCompletion =
      std::function<void(QNCatalog& catalog, const platform::Value& information,
                         const std::optional<platform::Error>& error, bool cancelled)>;

  static const std::shared_ptr<platform::Class>& runtimeClass();
  static std::shared_ptr<QNCatalog> catalog();
  // <user caches>/<main bundle identifier>/QNCatalogCache (made when missing).
  static platform::URL defaultDownloadsCacheDirectoryURL();

  ~QNCatalog() override;

  // ---- Repositories and state.
  void addRepository(const std::shared_ptr<QNCatalogRepository>& repository);
  void removeRepository(const std::shared_ptr<QNCatalogRepository>& repository);
  std::vector<std::shared_ptr<QNCatalogRepository>> repositories() const;
  std::shared_ptr<QNCatalogRepository> localRepository() const;
  void updateState();
  std::int32_t state() const;
  // Refresh jobs of every repository not updating, scheduled as one busy
  // batch; nothing (and the completion at once) while busy (error 2) or
  // when no repository has a job.
  std::optional<Jobs> updateRepositoriesWithCompletionBlock(UpdateCompletion completion);

  // ---- Items.
  void importItem(const std::shared_ptr<QNCatalogItem>& item);
  void importItemsFromRepository(const std::shared_ptr<QNCatalogRepository>& repository);
  void removeItemsOfRepository(const std::shared_ptr<QNCatalogRepository>& repository);
  void reloadRepositoriesItems();
  std::optional<platform::URL> localCopyLocationForRemoteItem(
      const std::shared_ptr<QNCatalogItem>& item);
  // Per identifier, the latest of the items that pass `prefilter` and
  // `predicate` (greater version; on an equal version an installed remote
  // item when favoured), kept when `latestRequirement` holds for it and,
  // with the flag, its requirements rule is satisfied. Absent predicates
  // pass everything.
  Items latestItemsUsingPredicate(const ItemPredicate& predicate, const ItemPredicate& prefilter,
                                  const ItemPredicate& latestRequirement,
                                  bool requirementsNeedSatisfaction);
  // Identifiers whose latest item is a remote one.
  Items availableUpdatesFilteredByPredicate(const ItemPredicate& predicate,
                                            bool requirementsNeedSatisfaction);
  Items latestLocalItemsFilteredByPredicate(const ItemPredicate& predicate,
                                            bool requirementsNeedSatisfaction);
  // The latest local item of the remote item's identifier; with the flag,
  // none that lies inside an application or preference-pane bundle.
  std::shared_ptr<QNCatalogItem> latestLocalItemCorrespondingToRemoteItem(
      const std::shared_ptr<QNCatalogItem>& item, bool outsideOfAppBundle);
  void setMessageFlags(std::int32_t flags, const std::shared_ptr<QNCatalogItem>& item);
  std::int32_t messageFlagsForItem(const std::shared_ptr<QNCatalogItem>& item);

  // ---- Installers.
  // Registers every declared subclass of QNCatalogItemInstaller (the
  // framework's own are declared first), not the base class itself.
  void autoregisterItemInstallerClasses();
  void registerItemInstallerClass(const QNCatalogItemInstallerClass& installerClass);
  void unregisterItemInstallerClass(const std::shared_ptr<platform::Class>& runtimeClass);
  std::optional<QNCatalogItemInstallerClass> itemInstallerClassForIdentifier(
      const std::optional<std::string>& identifier) const;

  // ---- Jobs.
  std::shared_ptr<QNCatalogJob> jobForDownloadingItem(const std::shared_ptr<QNCatalogItem>& item);
  // NO while busy. A finish operation that depends on every job runs the
  // completion (and, with `busyUntilFinish`, clears the busy flag first);
  // an empty list schedules nothing (and leaves nothing busy).
  bool scheduleJobs(const Jobs& jobs, ScheduleCompletion completion, bool busyUntilFinish);
  void cancelAllJobs();
  // The install job graph of the items, not yet scheduled: a start job (with
  // a reporter), the download jobs (with `downloadJobs`), a switch job (with
  // both kinds), the install jobs one after another in installer order (with
  // `installerJobs`; quitting and relaunching installers last), and a final
  // job that gathers what the installers returned. See QNCatalogInstallGraph.cpp.
  Jobs generateJobsForItems(const Items& items, bool downloadJobs, bool installerJobs,
                            ProgressReporter reporter, InstallCompletion completion);
  platform::OperationQueue& jobQueue() { return jobQueue_; }

  // ---- Fields.
  platform::URL downloadsCacheDirectoryURL() const;
  void setDownloadsCacheDirectoryURL(platform::URL url);
  bool busy() const;
  bool favorInstalledUpToDateRemoteItems() const;
  void setFavorInstalledUpToDateRemoteItems(bool favor);
  std::shared_ptr<QNCatalogStorageDelegate> storageDelegate() const;
  void setStorageDelegate(const std::shared_ptr<QNCatalogStorageDelegate>& delegate);
  // Every imported item, in import order.
  Items allItems() const;

  std::string className() const override { return "QNCatalog"; }

  QNCatalog();

 private:
  // The state the repositories' states give; under the monitor.
  std::int32_t stateFromRepositoriesLocked() const;

  std::vector<std::shared_ptr<QNCatalogRepository>> repositories_;
  std::int32_t state_ = kQNCatalogStateInitialized;
  platform::URL downloadsCacheDirectoryURL_;
  bool busy_ = false;
  bool favorInstalledUpToDateRemoteItems_ = false;
  Items allItems_;
  std::map<std::string, Items> itemsByIdentifier_;
  platform::OperationQueue jobQueue_;
  std::vector<QNCatalogItemInstallerClass> installerClasses_;
  std::weak_ptr<QNCatalogStorageDelegate> storageDelegate_;
};
