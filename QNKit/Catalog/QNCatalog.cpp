/*
 * Merges the items of several repositories into one list and one index by identifier, answers
 * which version of each is the latest, and runs jobs in batches. A repository's state change
 * reaches updateState() through an observer; once the combined state is Ready, the lists are
 * rebuilt from the repositories. An update run marks the catalog busy, queues the repositories'
 * jobs and rebuilds the lists when the batch has finished. The monitor is recursive, so methods
 * may call each other while holding it. A shared pointer must own the catalog, since several
 * methods take a reference to it.
 */
#include "QNKit/Catalog/QNCatalog.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <utility>

#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogItemAppInstaller.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogPublication.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/Kernel/QNObjectBlockObserver.h"
#include "QNKit/Kernel/QNRuntime.h"
#include "QNKit/NSCategories/QNStringTools.h"
#include "platform/core/AsciiCase.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/StateRoot.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/PrivateFolders.h"

using platform::URL;
using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

// The owner of the catalog's observations of its repositories' state.
const char kCatalogStateObservation[] = "QNCatalog.repositoryState";

// An item without a repository is neither remote nor local.
bool isRemote(const QNCatalogItem& item) {
  const auto repository = item.repository();
  return repository && repository->type() == kQNCatalogRepositoryTypeRemote;
}

bool isLocal(const QNCatalogItem& item) {
  const auto repository = item.repository();
  return repository && repository->type() == kQNCatalogRepositoryTypeLocal;
}

// Whether one of the path's folders (not its last component) is an
// application or preference-pane bundle.
bool liesInsideBundle(const URL& location) {
  const std::filesystem::path path = location.path();
  // For /Applications/Foo.app/Contents/Bar.plugin the folders include Foo.app, so the answer is
  // true; for /Applications/Foo.app itself only the folders above it are looked at, so it is
  // false.
  const std::filesystem::path folder = path.parent_path();
  for (const auto& part : folder) {
    const std::string lower = platform::asciiLowercase(part.string());
    if (lower.ends_with(".app") || lower.ends_with(".prefpane")) return true;
  }
  return false;
}

}  // namespace

const std::shared_ptr<platform::Class>& QNCatalog::runtimeClass() {
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNCatalog>("QNCatalog", platform::Class::root())
          .property("state", "Ti,N", &QNCatalog::state, nullptr, false)
          .property("busy", "TB,N", &QNCatalog::busy, nullptr, false)
          .commit();
  return cls;
}

std::shared_ptr<QNCatalog> QNCatalog::catalog() {
  runtimeClass();
  return std::make_shared<QNCatalog>();
}

// For a main bundle com.example.app this gives com.example.app/QNCatalogCache under the caches
// folder. Only the caches folder itself is prepared here.
URL QNCatalog::defaultDownloadsCacheDirectoryURL() {
  std::string identifier;
  if (auto main = platform::Bundle::mainBundle()) identifier = main->bundleIdentifier();
  if (identifier.empty()) identifier = "com.quenlark.unknown";
  const std::filesystem::path caches = platform::StateRoot::cachesDirectory();
  platform::makePrivateFolders(caches, nullptr);
  return URL::fileURLWithPath((caches / identifier / "QNCatalogCache").string());
}

QNCatalog::QNCatalog() : downloadsCacheDirectoryURL_(defaultDownloadsCacheDirectoryURL()) {}

QNCatalog::~QNCatalog() {
  for (const auto& repository : std::vector(repositories_)) {
    QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*repository,
                                                               kCatalogStateObservation, "state");
    repository->setCatalog(nullptr);
  }
}

// ---- Repositories and state

void QNCatalog::addRepository(const std::shared_ptr<QNCatalogRepository>& repository) {
  if (!repository) return;
  auto self = std::static_pointer_cast<QNCatalog>(shared_from_this());
  repository->setCatalog(self);
  {
    Lock lock(monitor());
    // A remote repository without a cache folder gets one named after its identifier: main becomes
    // the folder main below the downloads folder. An empty identifier gives the downloads folder
    // itself. A folder set beforehand is kept.
    if (repository->type() == kQNCatalogRepositoryTypeRemote &&
        !repository->downloadCacheRootURL()) {
      std::filesystem::path root = downloadsCacheDirectoryURL_.path();
      if (!repository->identifier().empty()) root /= repository->identifier();
      repository->setDownloadCacheRootURL(URL::fileURLWithPath(root.string()));
    }
    repositories_.push_back(repository);
  }
  // The observer is weak so that a repository does not keep its catalog alive through it.
  // Observing starts after the repository is in the list, so the first change it announces already
  // counts it.
  std::weak_ptr<QNCatalog> weak = self;
  QNObjectBlockObserver::addObserverForKeyPath(
      *repository, "state", 0, kCatalogStateObservation,
      [weak](const std::shared_ptr<platform::Object>&, const std::string&,
             const platform::KeyValueChange&, const void*) {
        if (auto catalog = weak.lock()) catalog->updateState();
      });
}

void QNCatalog::removeRepository(const std::shared_ptr<QNCatalogRepository>& repository) {
  if (!repository) return;
  // Observation ends first, so that changes during the removal do not come back here; the state is
  // recomputed once, when the list no longer holds the repository.
  QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*repository, kCatalogStateObservation,
                                                             "state");
  {
    Lock lock(monitor());
    std::erase(repositories_, repository);
  }
  repository->setCatalog(nullptr);
  updateState();
}

std::vector<std::shared_ptr<QNCatalogRepository>> QNCatalog::repositories() const {
  Lock lock(monitor());
  return repositories_;
}

std::shared_ptr<QNCatalogRepository> QNCatalog::localRepository() const {
  Lock lock(monitor());
  for (const auto& repository : repositories_) {
    if (repository->type() == kQNCatalogRepositoryTypeLocal) return repository;
  }
  return nullptr;
}

std::int32_t QNCatalog::state() const {
  Lock lock(monitor());
  return state_;
}

// Needs the monitor held. Updating outranks failed, and failed outranks ready; ready also needs
// that no repository is still initialized. So ready, ready, failed gives UpdateFailed, ready with
// initialized gives Initialized, and so does an empty catalog.
std::int32_t QNCatalog::stateFromRepositoriesLocked() const {
  int counts[4] = {0, 0, 0, 0};
  for (const auto& repository : repositories_) {
    const std::int32_t state = repository->state();
    if (state >= 0 && state < 4) ++counts[state];
  }
  if (counts[kQNCatalogStateUpdating] > 0) return kQNCatalogStateUpdating;
  if (counts[kQNCatalogStateUpdateFailed] > 0) return kQNCatalogStateUpdateFailed;
  if (counts[kQNCatalogStateReady] > 0 && counts[kQNCatalogStateInitialized] == 0)
    return kQNCatalogStateReady;
  return kQNCatalogStateInitialized;
}

void QNCatalog::updateState() {
  const std::optional<std::int32_t> state = QNCatalogPublishDerivedValue(
      *this, "state", state_,
      [this] { return std::optional<std::int32_t>(stateFromRepositoriesLocked()); });
  // An empty answer or another state leaves the item lists as they were.
  if (state == kQNCatalogStateReady) reloadRepositoriesItems();
}

std::optional<QNCatalog::Jobs> QNCatalog::updateRepositoriesWithCompletionBlock(
    UpdateCompletion completion) {
  Lock lock(monitor());
  // A second update during a running one is refused: the completion hears the busy error before
  // this call returns.
  if (busy_) {
    if (completion)
      completion(*this, {}, platform::Error(kQNCatalogErrorDomain, kQNCatalogErrorBusy), false);
    return std::nullopt;
  }
  Jobs jobs;
  std::vector<std::shared_ptr<QNCatalogRepository>> refreshed;
  for (const auto& repository : repositories_) {
    std::shared_ptr<QNCatalogJob> job;
    {
      Lock repositoryLock(repository->monitor());
      if (repository->state() != kQNCatalogStateUpdating) {
        job = repository->updateRemoteRepositoryJobSubmitData(platform::Value());
      }
    }
    // A repository that is already updating, or that makes no job, takes no part in this run.
    if (!job) continue;
    // Announced with the repository's monitor let go.
    repository->setState(kQNCatalogStateUpdating);
    jobs.push_back(std::move(job));
  }
  if (jobs.empty()) {
    if (completion) completion(*this, {}, std::nullopt, false);
    return std::nullopt;
  }
  std::weak_ptr<QNCatalog> weak = std::static_pointer_cast<QNCatalog>(shared_from_this());
  scheduleJobs(
      jobs,
      [weak, completion](const std::shared_ptr<platform::Operation>& finish, const Jobs& batch) {
        const std::shared_ptr<QNCatalog> catalog = weak.lock();
        if (!catalog) return;
        // Rebuilt first, so the completion already finds the updated items.
        catalog->reloadRepositoriesItems();
        if (!completion) return;
        // The completion gets the first error in batch order: when the second and third of three
        // jobs fail, it is the second's.
        std::optional<platform::Error> first;
        for (const auto& job : batch) {
          if (std::optional<platform::Error> error = job->error()) {
            first = error;
            break;
          }
        }
        completion(*catalog, batch, first, finish->isCancelled());
      },
      true);
  return jobs;
}

// ---- Items

void QNCatalog::importItem(const std::shared_ptr<QNCatalogItem>& item) {
  if (!item) return;
  Lock lock(monitor());
  if (!item->itemLocalCopyLocation()) localCopyLocationForRemoteItem(item);
  // An item without an identifier is kept in allItems_ only, so the lookups by identifier do not
  // find it.
  if (const std::optional<std::string> identifier = item->identifier()) {
    Items& list = itemsByIdentifier_[*identifier];
    // This list holds an item once, but allItems_ takes it at each call; a reload therefore
    // removes a repository's items before importing them again.
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
  }
  allItems_.push_back(item);
}

void QNCatalog::importItemsFromRepository(const std::shared_ptr<QNCatalogRepository>& repository) {
  Lock lock(monitor());
  for (const auto& item : repository->items()) importItem(item);
}

void QNCatalog::removeItemsOfRepository(const std::shared_ptr<QNCatalogRepository>& repository) {
  Lock lock(monitor());
  // The predicate also takes the item out of its identifier's list. It looks that list up by the
  // identifier the item has now, which must therefore still be the one it was imported under.
  std::erase_if(allItems_, [&](const std::shared_ptr<QNCatalogItem>& item) {
    if (item->repository() != repository) return false;
    if (const std::optional<std::string> identifier = item->identifier()) {
      // An emptied list stays under its identifier.
      auto found = itemsByIdentifier_.find(*identifier);
      if (found != itemsByIdentifier_.end()) std::erase(found->second, item);
    }
    return true;
  });
}

void QNCatalog::reloadRepositoriesItems() {
  Lock lock(monitor());
  const std::shared_ptr<QNCatalogRepository> local = localRepository();
  // Local items that the repositories created are moved to the local repository before any list is
  // rebuilt. In one combined pass, a local repository visited first would be imported without the
  // items handed over later.
  for (const auto& repository : repositories_) {
    QNCatalogRepository::Items autocreated;
    {
      Lock repositoryLock(repository->monitor());
      autocreated = repository->autocreatedLocalItems();
      if (!autocreated.empty()) repository->setAutocreatedLocalItems({});
    }
    if (!autocreated.empty() && local) local->addItems(autocreated, false);
  }
  for (const auto& repository : repositories_) {
    removeItemsOfRepository(repository);
    importItemsFromRepository(repository);
  }
}

std::optional<URL> QNCatalog::localCopyLocationForRemoteItem(
    const std::shared_ptr<QNCatalogItem>& item) {
  if (!item) return std::nullopt;
  // The item derives it from its repository's cache folder, which this
  // catalog gave the repository when it was added.
  if (isRemote(*item)) return item->itemLocalCopyLocation();
  return std::nullopt;
}

// Chooses one winner per identifier. The prefilter and the predicate decide who competes;
// latestRequirement and the requirements rule judge only the winner. A winner that fails drops its
// identifier from the result instead of giving way to an older item. The callbacks run with the
// monitor held.
QNCatalog::Items QNCatalog::latestItemsUsingPredicate(const ItemPredicate& predicate,
                                                      const ItemPredicate& prefilter,
                                                      const ItemPredicate& latestRequirement,
                                                      bool requirementsNeedSatisfaction) {
  Items result;
  auto self = std::static_pointer_cast<QNCatalog>(shared_from_this());
  Lock lock(monitor());
  for (const auto& [identifier, items] : itemsByIdentifier_) {
    std::shared_ptr<QNCatalogItem> latest;
    std::optional<std::string> latestVersion;
    bool chosen = false;
    for (const auto& item : items) {
      if (prefilter && !prefilter(*item)) continue;
      if (predicate && !predicate(*item)) continue;
      const std::optional<std::string> version = item->version();
      const int order = version ? QNStringTools::compareVersionTo(*version, latestVersion) : 0;
      // The first candidate is taken, and so is the next one while the chosen item has no version.
      // After that a newer version takes over: from 1.2, 1.4, 1.3 the winner is 1.4. A tie keeps
      // the earlier item, unless the favor flag is set and the newcomer is an installed remote
      // item. A candidate without a version counts as a tie.
      if (!chosen || !latestVersion || order == 1 ||
          (order == 0 && favorInstalledUpToDateRemoteItems_ && item->installed() &&
           isRemote(*item))) {
        latest = item;
        latestVersion = version;
        chosen = true;
      }
    }
    if (!latest) continue;
    if (latestRequirement && !latestRequirement(*latest)) continue;
    if (requirementsNeedSatisfaction && !latest->requirementsRuleSatisfiedForCatalog(self))
      continue;
    result.push_back(latest);
  }
  return result;
}

// The remote test applies to the winner, so with 2.0 local and 2.1 remote the remote item is
// listed, and with 2.1 local and 2.0 remote nothing is. An identifier known only from a remote
// repository is listed too.
QNCatalog::Items QNCatalog::availableUpdatesFilteredByPredicate(const ItemPredicate& predicate,
                                                                bool requirementsNeedSatisfaction) {
  return latestItemsUsingPredicate(predicate, nullptr, isRemote, requirementsNeedSatisfaction);
}

// Here the local test is the prefilter, so a remote item cannot win: with 2.0 local and 2.1 remote
// the answer is the local 2.0.
QNCatalog::Items QNCatalog::latestLocalItemsFilteredByPredicate(const ItemPredicate& predicate,
                                                                bool requirementsNeedSatisfaction) {
  return latestItemsUsingPredicate(predicate, isLocal, nullptr, requirementsNeedSatisfaction);
}

std::shared_ptr<QNCatalogItem> QNCatalog::latestLocalItemCorrespondingToRemoteItem(
    const std::shared_ptr<QNCatalogItem>& item, bool outsideOfAppBundle) {
  if (!item) return nullptr;
  const std::optional<std::string> identifier = item->identifier();
  if (!identifier) return nullptr;
  Lock lock(monitor());
  const auto found = itemsByIdentifier_.find(*identifier);
  if (found == itemsByIdentifier_.end()) return nullptr;
  std::shared_ptr<QNCatalogItem> latest;
  std::optional<std::string> latestVersion;
  for (const auto& candidate : found->second) {
    if (!isLocal(*candidate)) continue;
    if (outsideOfAppBundle) {
      const std::optional<URL> location = candidate->itemLocation();
      if (location && liesInsideBundle(*location)) continue;
    }
    const std::optional<std::string> version = candidate->version();
    // A candidate without a version does not displace one that has a version, and equal versions
    // keep the earlier one.
    if (!latest || !latestVersion ||
        (version && QNStringTools::compareVersionTo(*version, latestVersion) == 1)) {
      latest = candidate;
      latestVersion = version;
    }
  }
  return latest;
}

// Flags live with the delegate alone: without one, setting them does nothing and reading them
// answers 0.
void QNCatalog::setMessageFlags(std::int32_t flags, const std::shared_ptr<QNCatalogItem>& item) {
  if (auto delegate = storageDelegate()) delegate->setMessageFlags(flags, item, *this);
}

std::int32_t QNCatalog::messageFlagsForItem(const std::shared_ptr<QNCatalogItem>& item) {
  const auto delegate = storageDelegate();
  return delegate ? delegate->messageFlagsForItem(item, *this) : 0;
}

// ---- Installers

void QNCatalog::autoregisterItemInstallerClasses() {
  // The framework's installers declare themselves when their class is made.
  QNCatalogItemAppInstaller::runtimeClass();
  const auto subclasses = QNRuntime::arrayOfSubClasses(*QNCatalogItemInstaller::runtimeClass());
  if (!subclasses) return;
  for (const auto& subclass : *subclasses) {
    if (auto declared = QNCatalogItemInstaller::declaredInstallerClass(subclass)) {
      registerItemInstallerClass(*declared);
    }
  }
}

// A class counts once: registering it again, even with a different identifier, keeps the first
// entry.
void QNCatalog::registerItemInstallerClass(const QNCatalogItemInstallerClass& installerClass) {
  if (!installerClass.runtimeClass) return;
  Lock lock(monitor());
  for (const auto& registered : installerClasses_) {
    if (registered.runtimeClass == installerClass.runtimeClass) return;
  }
  installerClasses_.push_back(installerClass);
}

void QNCatalog::unregisterItemInstallerClass(const std::shared_ptr<platform::Class>& runtimeClass) {
  Lock lock(monitor());
  std::erase_if(installerClasses_,
                [&](const auto& registered) { return registered.runtimeClass == runtimeClass; });
}

std::optional<QNCatalogItemInstallerClass> QNCatalog::itemInstallerClassForIdentifier(
    const std::optional<std::string>& identifier) const {
  if (!identifier) return std::nullopt;
  Lock lock(monitor());
  // When two classes share an identifier, the one registered first is answered.
  for (const auto& registered : installerClasses_) {
    if (registered.identifier == *identifier) return registered;
  }
  return std::nullopt;
}

// ---- Jobs

std::shared_ptr<QNCatalogJob> QNCatalog::jobForDownloadingItem(
    const std::shared_ptr<QNCatalogItem>& item) {
  return item ? item->downloadJob() : nullptr;
}

// Answers false, without queuing anything or calling the completion, while the catalog is busy.
// When the flag or a completion is wanted, an empty closing operation depends on all the jobs; its
// completion block clears the flag and then calls the completion.
bool QNCatalog::scheduleJobs(const Jobs& jobs, ScheduleCompletion completion,
                             bool busyUntilFinish) {
  std::shared_ptr<platform::Operation> finish;
  {
    Lock lock(monitor());
    if (busy_) return false;
    // An empty batch holds nothing busy: nothing would ever clear it.
    if (jobs.empty()) return true;
    if (busyUntilFinish) {
      platform::KeyValueChangeScope scope(*this, "busy");
      busy_ = true;
    }
  }
  if (busyUntilFinish || completion) {
    finish = platform::Operation::create([] {});
    std::weak_ptr<QNCatalog> weak = std::static_pointer_cast<QNCatalog>(shared_from_this());
    // The operation holds its completion block, so a strong reference to it in there would be a
    // cycle.
    std::weak_ptr<platform::Operation> weakFinish = finish;
    finish->setCompletionBlock([weak, weakFinish, completion, jobs, busyUntilFinish] {
      const std::shared_ptr<QNCatalog> catalog = weak.lock();
      if (catalog && busyUntilFinish) {
        platform::KeyValueChangeScope scope(*catalog, "busy");
        // Declared after the scope and so released before it: the change scope closes without this
        // hold of the monitor. The flag is cleared before the completion runs, which may thus
        // schedule another batch.
        Lock lock(catalog->monitor());
        catalog->busy_ = false;
      }
      if (completion) {
        if (auto operation = weakFinish.lock()) completion(operation, jobs);
      }
    });
    // The dependencies are in place before anything is queued, so the closing operation cannot run
    // ahead of the jobs.
    for (const auto& job : jobs) finish->addDependency(job);
  }
  for (const auto& job : jobs) jobQueue_.addOperation(job);
  if (finish) jobQueue_.addOperation(finish);
  return true;
}

// The closing operation sits in the same queue, so the cancellation covers it too; an update's
// completion hears of it through its last argument.
void QNCatalog::cancelAllJobs() { jobQueue_.cancelAllOperations(); }

// ---- Fields

URL QNCatalog::downloadsCacheDirectoryURL() const {
  Lock lock(monitor());
  return downloadsCacheDirectoryURL_;
}

// Applies to repositories added from now on; those already added keep the folder they were given.
void QNCatalog::setDownloadsCacheDirectoryURL(URL url) {
  Lock lock(monitor());
  downloadsCacheDirectoryURL_ = std::move(url);
}

bool QNCatalog::busy() const {
  Lock lock(monitor());
  return busy_;
}

bool QNCatalog::favorInstalledUpToDateRemoteItems() const {
  Lock lock(monitor());
  return favorInstalledUpToDateRemoteItems_;
}

void QNCatalog::setFavorInstalledUpToDateRemoteItems(bool favor) {
  Lock lock(monitor());
  favorInstalledUpToDateRemoteItems_ = favor;
}

std::shared_ptr<QNCatalogStorageDelegate> QNCatalog::storageDelegate() const {
  Lock lock(monitor());
  return storageDelegate_.lock();
}

// Held weakly: the caller keeps the delegate alive, and storageDelegate() answers null once it is
// gone.
void QNCatalog::setStorageDelegate(const std::shared_ptr<QNCatalogStorageDelegate>& delegate) {
  Lock lock(monitor());
  storageDelegate_ = delegate;
}

// A copy, so the caller can walk it while a reload replaces the lists.
QNCatalog::Items QNCatalog::allItems() const {
  Lock lock(monitor());
  return allItems_;
}
