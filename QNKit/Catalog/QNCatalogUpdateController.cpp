/*
 * Keeps the list of available catalog updates current and tells listeners about it. A timer, a
 * restored network or a direct call starts a repository check; its completion rebuilds the
 * available items, starts background downloads, and recomputes the items that deserve the user's
 * attention once those downloads have settled. Lists, the current task, completions and the task
 * handler are delivered through the main queue, whose order the steps rely on. One recursive lock
 * guards the shared fields while the controller is alive, and message flags have their own.
 * Controllers come from initWithRepositoryURL, since set-up needs a shared pointer to the object.
 */
#include "QNKit/Catalog/QNCatalogUpdateController.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogItemInstaller.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogJobMonitor.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/Kernel/QNObjectBlockObserver.h"
#include "QNKit/NSCategories/QNBlocks.h"
#include "QNKit/NSCategories/QNDateTools.h"
#include "QNKit/NSCategories/QNNumberTools.h"
#include "QNKit/NSCategories/QNUserDefaultsController.h"
#include "QNKit/controls/QNKitStrings.h"
#include "QNKit/system/QNNetworkAvailabilityMonitor.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/Format.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/SharedInstanceSlot.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/OperationQueue.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/RunLoop.h"
#include "platform/storage/UserDefaults.h"
#include "platform/storage/UserDefaultsController.h"

using platform::Array;
using platform::Error;
using platform::Value;
using Lock = std::lock_guard<std::recursive_mutex>;

const char kQNCatalogMessageCategoryKey[] = "categoryID";
const char kQNCatalogMessageLocalizedNameKey[] = "name";
// These texts are the keys under which settings are stored, so changing one makes a value saved
// earlier unreachable.
const char kQNCatalogUpdateControllerPrefsAutocheckForUpdatesKey[] = "CatalogCheckAutomatically";
const char kQNCatalogUpdateControllerPrefsEnableBackgroundDownloadsKey[] =
    "CatalogEnableBackgroundDownloads";
const char kQNCatalogUpdateControllerPrefsOpenUpdaterForNewMessages[] =
    "CatalogOpenUpdaterForNewMessages";
const char kQNCatalogUpdateControllerPrefsSubscribedMessageCategoriesKey[] =
    "CatalogSubscribedMessageCategories";
const char kQNCatalogUpdateControllerPrefsLastRepositoryRefreshKey[] =
    "CatalogLastRepositoryRefresh";
const char kQNCatalogUpdateControllerPrefsIgnoreListKey[] = "CatalogIgnoreList";
const char kQNCatalogUpdateControllerPrefsMessageStatusKey[] = "CatalogMessageStatus";

namespace {

constexpr char kLocalRepositoryIdentifier[] = "quenlark.repository.local";
constexpr char kStringTable[] = "QNCatalog";
// Tasks a check must not run beside: a refresh, description downloads, an
// installation.
constexpr std::uint64_t kChecksExcludedBy = kQNCatalogUpdateTaskUpdatingRepositories |
                                            kQNCatalogUpdateTaskDescriptionDownloads |
                                            kQNCatalogUpdateTaskDownloadAndInstall;
// The back-off's first delay, doubled for each further failed check.
constexpr double kFirstRetryDelay = 1.0;
// Ceiling for the failure count. At 40 failures checkDelayLocked computes 2^39 seconds, which is
// still an ordinary double and is then cut down to the check interval, so counting further would
// gain nothing.
constexpr int kMaxRetryDoublings = 40;

const char* const kCategoryIdentifiers[] = {
    kQNCatalogMessageCategoryImportantNotifications, kQNCatalogMessageCategoryMajorUpdates,
    kQNCatalogMessageCategoryNewProductsAndServices, kQNCatalogMessageCategorySpecialOffers};
// Pairs with kCategoryIdentifiers by position: messageCategories reads both with the same index,
// so entries must be added, removed or moved in both. The texts are also the keys looked up in the
// string table.
const char* const kCategoryNames[] = {"Important Notifications", "Major Updates",
                                      "New Products & Services", "Special Offers"};

// The position matters: setUp pairs each key with the setter at the same index of its own table.
// tearDown walks this list to remove the observers, so a key added here is covered there as well.
const char* const kObservedPrefsKeys[] = {
    kQNCatalogUpdateControllerPrefsAutocheckForUpdatesKey,
    kQNCatalogUpdateControllerPrefsEnableBackgroundDownloadsKey,
    kQNCatalogUpdateControllerPrefsOpenUpdaterForNewMessages};

std::shared_ptr<platform::UserDefaults> defaults() {
  return platform::UserDefaults::standardUserDefaults();
}

// A nil value deletes the stored key; setLastRepositoryRefresh uses this to clear the date. Each
// write is synchronized at once instead of waiting for a later flush.
void writeDefault(const char* key, const Value& value) {
  const auto standard = defaults();
  if (value) {
    standard->setObject(value, key);
  } else {
    standard->removeObjectForKey(key);
  }
  standard->synchronize();
}

// The registered values, once per set of defaults (again after a test's reset).
void registerInitialValues() {
  static platform::NoDestructor<platform::SharedInstanceSlot<platform::Object>> slot;
  slot->get(
      [] { return std::make_shared<platform::Object>(); },
      [](const std::shared_ptr<platform::Object>&) {
        Array categories;
        for (const char* identifier : kCategoryIdentifiers) categories.emplace_back(identifier);
        QNUserDefaultsController::addInitialValues(
            *platform::UserDefaultsController::sharedUserDefaultsController(),
            Value::dictionary({{kQNCatalogUpdateControllerPrefsAutocheckForUpdatesKey, true},
                               {kQNCatalogUpdateControllerPrefsEnableBackgroundDownloadsKey, true},
                               {kQNCatalogUpdateControllerPrefsOpenUpdaterForNewMessages, true},
                               {kQNCatalogUpdateControllerPrefsSubscribedMessageCategoriesKey,
                                Value(categories)}}));
      });
}

std::vector<std::string> stringsOf(const Value& value) {
  std::vector<std::string> strings;
  for (const Value& element : value.asArray()) {
    if (element.isString()) strings.push_back(element.asString());
  }
  return strings;
}

Array arrayOf(const std::vector<std::string>& strings) {
  return Array(strings.begin(), strings.end());
}

// "12.5% done, 3 minutes 2 seconds remain".
std::optional<std::string> progressMessage(QNCatalogJobMonitor& monitor) {
  const std::string percent =
      QNNumberTools::localizedStringFormattedWithDecimalStyleWithMinimumDigits(
          Value(static_cast<float>(monitor.progress() * 100)), 0, 1)
          .value_or("");
  const double left = monitor.estimatedRemainingTime();
  if (left > QNCatalogJobMonitor::kLongestShownEstimate) {
    return platform::format(
        QNCatalogUpdateController::localize("%@%% done, more than a day remains"), percent);
  }
  const std::string remaining =
      QNDateTools::stringFromTimeInterval(left, false, true, true, true, true, true);
  return platform::format(QNCatalogUpdateController::localize("%@%% done, %@ remain"), percent,
                          remaining);
}

bool contains(const std::vector<std::string>& strings, const std::string& text) {
  return std::find(strings.begin(), strings.end(), text) != strings.end();
}

}  // namespace

// ---- Construction

Value QNCatalogUpdateController::jobsValue(const QNCatalog::Jobs& jobs) {
  Array array;
  for (const auto& job : jobs) array.emplace_back(job);
  return Value(std::move(array));
}

// Folds a batch into one result. The error kept is that of the last failing job in list order:
// with errors A, none, B the caller gets B. The batch counts as cancelled as soon as the finish
// operation or a single job was cancelled, even when other jobs succeeded.
std::pair<std::optional<Error>, bool> QNCatalogUpdateController::outcomeOf(
    const platform::Operation& finish, const QNCatalog::Jobs& jobs) {
  std::optional<Error> error;
  bool cancelled = finish.isCancelled();
  for (const auto& job : jobs) {
    if (std::optional<Error> jobError = job->error()) error = std::move(jobError);
    cancelled = cancelled || job->isCancelled();
  }
  return {std::move(error), cancelled};
}

// Describes the three properties observers can follow. The names must match the ones given to the
// KeyValueChangeScope objects in publishCurrentTask, setAvailableItems and setUserAttentionItems,
// as that is how a change finds its observers. No setters are given here; the values change
// through those methods.
const std::shared_ptr<platform::Class>& QNCatalogUpdateController::runtimeClass() {
  using C = QNCatalogUpdateController;
  auto itemsValue = [](const Items& items) {
    Array array;
    for (const auto& item : items) array.emplace_back(item);
    return Value(std::move(array));
  };
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<C>("QNCatalogUpdateController", platform::Class::root())
          .property("currentTask", "Ti,N", &C::currentTask, nullptr, false)
          .property(
              "availableItems", "T@\"NSArray\",&,N",
              [itemsValue](const C& c) { return itemsValue(c.availableItems()); }, nullptr, false)
          .property(
              "userAttentionItems", "T@\"NSArray\",&,N",
              [itemsValue](const C& c) { return itemsValue(c.userAttentionItems()); }, nullptr,
              false)
          .commit();
  return cls;
}

QNCatalogUpdateController::QNCatalogUpdateController()
    : listeners_(std::make_unique<Listeners>()) {}

// Set-up is separate from the constructor because it calls self(), and shared_from_this works only
// once a shared pointer owns the object. The initial preference values are registered first so
// that setUp, which reads and observes preferences, finds them in place.
std::shared_ptr<QNCatalogUpdateController> QNCatalogUpdateController::initWithRepositoryURL(
    std::optional<platform::URL> repositoryURL, std::string repositoryIdentifier) {
  runtimeClass();
  registerInitialValues();
  auto controller = std::make_shared<QNCatalogUpdateController>();
  controller->setUp(std::move(repositoryURL), std::move(repositoryIdentifier));
  return controller;
}

void QNCatalogUpdateController::setUp(std::optional<platform::URL> repositoryURL,
                                      std::string repositoryIdentifier) {
  auto catalog = QNCatalog::catalog();
  auto local = QNCatalogRepository::initLocalRepositoryAddCurrentApplication(
      true, kLocalRepositoryIdentifier);
  auto remote = QNCatalogRepository::initRemoteRepositoryWithURL(std::move(repositoryURL),
                                                                 std::move(repositoryIdentifier));
  catalog->addRepository(local);
  catalog->addRepository(remote);
  catalog->autoregisterItemInstallerClasses();
  {
    Lock lock(monitor());
    catalog_ = catalog;
    localRepository_ = local;
    remoteRepository_ = remote;
    ignoreList_ = stringsOf(defaults()->arrayForKey(kQNCatalogUpdateControllerPrefsIgnoreListKey));
  }
  {
    // The message flags have a lock of their own. They are loaded before the controller becomes
    // the catalog's storage delegate below, because messageFlagsForItem answers from this table;
    // with nothing stored it starts as an empty dictionary that setMessageFlags can add to.
    auto [status, lock] = messageStatus_.lock();
    const Value stored =
        defaults()->dictionaryForKey(kQNCatalogUpdateControllerPrefsMessageStatusKey);
    status = stored ? stored : Value(platform::Dictionary());
  }
  catalog->setStorageDelegate(self());
  setMonitorNetworkAvailability(true);

  std::weak_ptr<QNCatalogUpdateController> weak = self();
  using Setter = void (QNCatalogUpdateController::*)(bool);
  // Same order as kObservedPrefsKeys. The observers hold the controller weakly, so they do not
  // keep it alive, and each passes the preference's new value to its setter as a boolean.
  const Setter setters[] = {&QNCatalogUpdateController::setAutoCheckForUpdates,
                            &QNCatalogUpdateController::setBackgroundDownloadsEnabled,
                            &QNCatalogUpdateController::setUserAttentionForNewMessages};
  auto& prefs = *platform::UserDefaultsController::sharedUserDefaultsController();
  for (std::size_t i = 0; i < std::size(kObservedPrefsKeys); ++i) {
    const Setter setter = setters[i];
    QNUserDefaultsController::addObserverForPrefsKey(
        prefs, std::string(kObservedPrefsKeys[i]), this,
        [weak, setter](const std::shared_ptr<platform::UserDefaultsController>&, const std::string&,
                       const Value&, const Value& current, const void*) {
          if (auto controller = weak.lock()) ((*controller).*setter)(current.boolValue());
        },
        true);
  }
}

QNCatalogUpdateController::~QNCatalogUpdateController() { tearDown(); }

// Runs from the destructor, when no shared pointer is left: self() would throw here, so this
// method and whatever it calls on the controller must do without it. The this pointer serves only
// as the owner token under which observers were registered, and they have to be withdrawn before
// the address becomes invalid.
void QNCatalogUpdateController::tearDown() {
  auto& prefs = *platform::UserDefaultsController::sharedUserDefaultsController();
  for (const char* key : kObservedPrefsKeys) {
    QNUserDefaultsController::removeObserverForPrefsKey(prefs, std::string(key), this);
  }
  if (networkAvailabilityMonitor_) {
    QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*networkAvailabilityMonitor_, this,
                                                               "networkAvailable");
    networkAvailabilityMonitor_->setMonitorNetworkAvailability(false);
  }
  installItemsQueue_.clear();
  runningInstallItem_.reset();
  for (const auto& item : monitoredItems_) {
    QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*item, this, std::nullopt);
  }
  for (const auto& [identifier, jobMonitor] : monitorsByItemIdentifier_)
    jobMonitor->setActive(false);
  if (autoCheckTimer_) autoCheckTimer_->invalidate();
}

std::shared_ptr<QNCatalogUpdateController> QNCatalogUpdateController::self() {
  return std::static_pointer_cast<QNCatalogUpdateController>(shared_from_this());
}

// Queues even when called on the main thread, so a block runs after the current main-queue work
// and in the order queued. Several methods depend on that order, for instance to publish a new
// item list before the completion of the check that found it.
void QNCatalogUpdateController::enqueue(std::function<void()> block) {
  platform::OperationQueue::mainQueue().addOperationWithBlock(std::move(block));
}

std::string QNCatalogUpdateController::localize(const std::string& text) {
  return QNKitLocalizedString(text, kStringTable);
}

// ---- Fields

bool QNCatalogUpdateController::active() const {
  Lock lock(monitor());
  return active_;
}

std::shared_ptr<QNCatalog> QNCatalogUpdateController::catalog() const {
  Lock lock(monitor());
  return catalog_;
}

void QNCatalogUpdateController::setCatalog(std::shared_ptr<QNCatalog> catalog) {
  Lock lock(monitor());
  catalog_ = std::move(catalog);
}

std::shared_ptr<QNCatalogRepository> QNCatalogUpdateController::localRepository() const {
  Lock lock(monitor());
  return localRepository_;
}

void QNCatalogUpdateController::setLocalRepository(
    std::shared_ptr<QNCatalogRepository> repository) {
  Lock lock(monitor());
  localRepository_ = std::move(repository);
}

std::shared_ptr<QNCatalogRepository> QNCatalogUpdateController::remoteRepository() const {
  Lock lock(monitor());
  return remoteRepository_;
}

void QNCatalogUpdateController::setRemoteRepository(
    std::shared_ptr<QNCatalogRepository> repository) {
  Lock lock(monitor());
  remoteRepository_ = std::move(repository);
}

std::shared_ptr<platform::Object> QNCatalogUpdateController::owner() const {
  Lock lock(monitor());
  return owner_.lock();
}

void QNCatalogUpdateController::setOwner(const std::shared_ptr<platform::Object>& owner) {
  Lock lock(monitor());
  owner_ = owner;
}

// The published task, updated on the main queue. It trails currentTaskFlags_, which changes at the
// moment a task starts or ends, so decisions about what may run belong to the flags.
std::int32_t QNCatalogUpdateController::currentTask() const {
  Lock lock(monitor());
  return currentTask_;
}

// ---- Task notification

void QNCatalogUpdateController::notifyCompletionHandler(CompletionHandler completion,
                                                        bool callHandler, std::int32_t task,
                                                        std::int32_t event, const Value& argument,
                                                        const std::optional<Error>& error,
                                                        bool cancelled) {
  // Each running task is one bit in currentTaskFlags_, and the highest set bit is what gets
  // published. If tasks 1 and 4 run, the flags are 5 and 4 is published; when 4 finishes, 1 is,
  // and when 1 finishes, 0. An event other than started or finished leaves the flags alone, and
  // nothing is published.
  std::optional<std::int32_t> published;
  std::uint64_t change = 0;
  TaskHandler handler;
  {
    Lock lock(monitor());
    std::uint64_t flags = currentTaskFlags_;
    if (event == kQNCatalogUpdateTaskEventStarted) flags |= static_cast<std::uint64_t>(task);
    if (event == kQNCatalogUpdateTaskEventFinished) flags &= ~static_cast<std::uint64_t>(task);
    if (flags != currentTaskFlags_) {
      currentTaskFlags_ = flags;
      change = ++taskFlagsChanges_;
      published = flags == 0 ? 0 : static_cast<std::int32_t>(std::bit_floor(flags));
    }
    // callHandler decides only about the listener; a completion that was passed in is queued
    // regardless.
    if (callHandler) handler = listeners_->task;
  }
  auto controller = self();
  // Queued ahead of the two blocks below, so completion and handler run after this change has
  // reached currentTask.
  if (published) {
    enqueue(
        [controller, task = *published, change] { controller->publishCurrentTask(task, change); });
  }
  if (completion) {
    enqueue([controller, completion, argument, error, cancelled] {
      completion(*controller, argument, error, cancelled);
    });
  }
  if (handler) {
    enqueue([controller, handler, task, event, argument, error, cancelled] {
      handler(*controller, task, event, argument, error, cancelled);
    });
  }
}

void QNCatalogUpdateController::publishCurrentTask(std::int32_t task, std::uint64_t change) {
  {
    // Two threads that change the flags queue their publications after letting
    // go of the lock, so they may arrive in either order: the later change wins.
    Lock lock(monitor());
    if (change <= publishedTaskChange_) return;
    publishedTaskChange_ = change;
    // Starting a lower task beside a higher one changes the flags but not the result: going from 4
    // to 5 still publishes 4. The change number is recorded, and observers are not told.
    if (currentTask_ == task) return;
  }
  // Declared first, the scope announces after the lock is let go.
  platform::KeyValueChangeScope scope(*this, "currentTask");
  Lock lock(monitor());
  currentTask_ = task;
}

// ---- Checks

void QNCatalogUpdateController::checkForUpdates() {
  bool excluded;
  {
    Lock lock(monitor());
    // The running tasks themselves, not the published one, which lags: two
    // quick checks would both start and the second would end the first's task.
    excluded = (currentTaskFlags_ & kChecksExcludedBy) != 0;
  }
  if (excluded) {
    // A check that may not run now is put off, not dropped: the timer is armed again and tries
    // later.
    rearmUpdateCheckTimer(true);
    return;
  }
  updateRepositoriesWithCompletionHandler([](QNCatalogUpdateController& controller,
                                             const Value& jobs, const std::optional<Error>& error,
                                             bool) {
    if (!error) {
      const platform::Date now{platform::Clock::now()};
      if (jobs.isNone()) {
        // No repository was asked (none is set up): nothing is recorded as
        // refreshed, yet the next try still waits a whole interval.
        Lock lock(controller.monitor());
        controller.lastRepositoryRefresh_ = now;
      } else {
        controller.setLastRepositoryRefresh(now);
      }
      {
        Lock lock(controller.monitor());
        controller.failedChecks_ = 0;
        // The new list may hold items with nothing downloaded yet, so an earlier completed state
        // no longer counts. The raised generation tells a batch that is still running that it
        // worked from an older list.
        controller.backgroundDownloadsComplete_ = false;
        ++controller.listGeneration_;
      }
      controller.considerStartingBackgroundDownloads();
      // With background downloads enabled this empties the attention list for now, as the
      // downloads have just become unsettled; it is filled again when a batch completes.
      controller.recomputeUserAttentionItems();
    } else {
      Lock lock(controller.monitor());
      controller.failedChecks_ = std::min(controller.failedChecks_ + 1, kMaxRetryDoublings);
    }
    controller.rearmUpdateCheckTimer(true);
  });
}

// Announces the start, hands the work to the catalog and returns whether it gave back a list of
// jobs. The completion receives nil instead of an empty array when the batch had no jobs, which
// checkForUpdates uses to tell that no repository was asked.
bool QNCatalogUpdateController::updateRepositoriesWithCompletionHandler(
    CompletionHandler completion) {
  notifyCompletionHandler(nullptr, true, kQNCatalogUpdateTaskUpdatingRepositories,
                          kQNCatalogUpdateTaskEventStarted, Value(), std::nullopt, false);
  std::weak_ptr<QNCatalogUpdateController> weak = self();
  const std::optional<QNCatalog::Jobs> jobs = catalog()->updateRepositoriesWithCompletionBlock(
      [weak, completion](QNCatalog&, const QNCatalog::Jobs& batch,
                         const std::optional<Error>& error, bool cancelled) {
        const auto controller = weak.lock();
        if (!controller) return;
        // This queues the new list before the completion is queued below, so a completion that
        // reads availableItems sees the result of this refresh.
        controller->recomputeAvailableItems(true);
        controller->notifyCompletionHandler(
            completion, true, kQNCatalogUpdateTaskUpdatingRepositories,
            kQNCatalogUpdateTaskEventFinished, batch.empty() ? Value() : jobsValue(batch), error,
            cancelled);
      });
  return jobs.has_value();
}

std::optional<platform::Date> QNCatalogUpdateController::lastRepositoryRefresh() const {
  Lock lock(monitor());
  return lastRepositoryRefresh_;
}

void QNCatalogUpdateController::setLastRepositoryRefresh(std::optional<platform::Date> date) {
  {
    Lock lock(monitor());
    lastRepositoryRefresh_ = date;
  }
  rearmUpdateCheckTimer(true);
  writeDefault(kQNCatalogUpdateControllerPrefsLastRepositoryRefreshKey,
               date ? Value(*date) : Value());
}

void QNCatalogUpdateController::setActive(bool active) {
  {
    Lock lock(monitor());
    if (active_ == active) return;
  }
  if (active) {
    // Still inactive here, so the first check's completion arms the timer.
    startAutocheckForUpdates();
  } else {
    rearmUpdateCheckTimer(false);
  }
  Lock lock(monitor());
  active_ = active;
}

bool QNCatalogUpdateController::autoCheckForUpdates() const {
  Lock lock(monitor());
  return autoCheckForUpdates_;
}

// Turning the setting off leaves a pending timer alone: when it fires, performAutocheckForUpdates
// sees the flag and returns without arming another. Turning it on while the controller is active
// looks for a due check at once.
void QNCatalogUpdateController::setAutoCheckForUpdates(bool autoCheck) {
  bool start;
  {
    Lock lock(monitor());
    autoCheckForUpdates_ = autoCheck;
    start = autoCheck && active_;
  }
  if (start) startAutocheckForUpdates();
}

double QNCatalogUpdateController::autoCheckInterval() const {
  Lock lock(monitor());
  return autoCheckInterval_;
}

void QNCatalogUpdateController::setAutoCheckInterval(double interval) {
  Lock lock(monitor());
  autoCheckInterval_ = interval;
}

void QNCatalogUpdateController::startAutocheckForUpdates() {
  {
    Lock lock(monitor());
    // The saved date is read only while none is known and only if a check at each start was not
    // asked for. When the date stays absent, overdueLocked reports the check as due, so leaving it
    // unread is what forces the check at startup.
    if (!lastRepositoryRefresh_ && !alwaysCheckForUpdatesOnStartup_) {
      const Value stored =
          defaults()->objectForKey(kQNCatalogUpdateControllerPrefsLastRepositoryRefreshKey);
      if (stored.isDate()) lastRepositoryRefresh_ = stored.asDate();
    }
  }
  performAutocheckForUpdates();
  bool timerArmed;
  {
    Lock lock(monitor());
    timerArmed = autoCheckTimer_ && autoCheckTimer_->isValid();
  }
  if (!timerArmed) rearmUpdateCheckTimer(true);
}

// The caller holds the lock. The comparison is strict: with an interval of 3600 and a refresh at
// 1000, a check at 4600 is not yet due and one at 4601 is. With no known refresh it is due at
// once.
bool QNCatalogUpdateController::overdueLocked(platform::AbsoluteTime now) const {
  return !lastRepositoryRefresh_ ||
         now - lastRepositoryRefresh_->timeIntervalSinceReferenceDate > autoCheckInterval_;
}

void QNCatalogUpdateController::performAutocheckForUpdates() {
  bool check;
  {
    Lock lock(monitor());
    // Returns without arming the timer, so turning automatic checks off ends the chain;
    // setAutoCheckForUpdates can start it again.
    if (!autoCheckForUpdates_) return;
    check = overdueLocked(platform::Clock::now()) && autoCheckInterval_ > 0;
  }
  if (check) {
    checkForUpdates();
  } else {
    // Not due yet (or the clock went back): the timer must come again.
    rearmUpdateCheckTimer(true);
  }
}

// The caller holds the lock. With an interval of 3600, a refresh 600 seconds ago leaves 3000 to
// wait. A refresh date 600 seconds in the future, after the clock was set back, would give 4200
// and is held to 3600.
double QNCatalogUpdateController::checkDelayLocked(platform::AbsoluteTime now) const {
  double delay = autoCheckInterval_;
  if (lastRepositoryRefresh_) {
    const double sinceNow = lastRepositoryRefresh_->timeIntervalSinceReferenceDate - now;
    delay = std::min(autoCheckInterval_, autoCheckInterval_ + sinceNow);
  }
  // Overdue (a zero delay would fire at the same instant and find the check
  // not yet due): retry soon, later after each failure.
  if (!lastRepositoryRefresh_ || delay <= 0) {
    // The first failure, like none at all, waits 1 second, the second 2, the third 4 and the
    // fourth 8, up to the whole interval.
    const int doublings = std::max(failedChecks_ - 1, 0);
    delay = std::min(autoCheckInterval_, std::ldexp(kFirstRetryDelay, doublings));
  }
  return delay;
}

// A call from another thread is repeated on the main queue and returns before the timer has
// changed. On the main thread the old timer goes first, whatever the argument, so at most one is
// pending; a new one is made only while the controller is active with automatic checks on and a
// positive interval.
void QNCatalogUpdateController::rearmUpdateCheckTimer(bool arm) {
  // The timer belongs to the main run loop's default mode.
  if (!platform::isMainThread()) {
    auto controller = self();
    enqueue([controller, arm] { controller->rearmUpdateCheckTimer(arm); });
    return;
  }
  Lock lock(monitor());
  if (autoCheckTimer_) autoCheckTimer_->invalidate();
  autoCheckTimer_.reset();
  if (!arm || autoCheckInterval_ <= 0 || !active_ || !autoCheckForUpdates_) return;
  const double delay = checkDelayLocked(platform::Clock::now());
  std::weak_ptr<QNCatalogUpdateController> weak = self();
  // Fires once; the chain goes on because performAutocheckForUpdates, or the check it starts, arms
  // the next timer. The weak pointer keeps a pending timer from holding the controller alive.
  autoCheckTimer_ = QNBlocks::scheduledTimerFiringOnceInTimeInterval(
      delay,
      [weak](const std::shared_ptr<platform::Timer>&) {
        if (auto controller = weak.lock()) controller->performAutocheckForUpdates();
      },
      platform::kRunLoopDefaultMode);
}

// ---- Network availability

bool QNCatalogUpdateController::monitorNetworkAvailability() const {
  Lock lock(monitor());
  return monitorNetworkAvailability_;
}

// Swaps the network monitor on the main thread. A caller elsewhere is blocked until that is done,
// so it must not hold the controller's lock: the body takes the same lock on the main thread, and
// both would wait for ever.
void QNCatalogUpdateController::setMonitorNetworkAvailability(bool monitorFlag) {
  auto controller = self();
  auto body = [controller, monitorFlag] {
    std::shared_ptr<QNNetworkAvailabilityMonitor> old;
    std::optional<platform::URL> url;
    {
      Lock lock(controller->monitor());
      if (controller->monitorNetworkAvailability_ == monitorFlag) return;
      old = std::move(controller->networkAvailabilityMonitor_);
      if (controller->remoteRepository_) url = controller->remoteRepository_->repositoryURL();
    }
    if (old) {
      QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*old, controller.get(),
                                                                 "networkAvailable");
      old->setMonitorNetworkAvailability(false);
    }
    std::shared_ptr<QNNetworkAvailabilityMonitor> fresh;
    // Without a server there is nothing to reach.
    const std::string host = url ? url->host().value_or("") : std::string();
    if (monitorFlag && !host.empty()) {
      fresh = QNNetworkAvailabilityMonitor::initWithHostname(host);
      std::weak_ptr<QNCatalogUpdateController> weak = controller;
      QNObjectBlockObserver::addObserverForKeyPath(
          *fresh, "networkAvailable",
          platform::kKeyValueObservingOptionNew | platform::kKeyValueObservingOptionOld |
              platform::kKeyValueObservingOptionInitial,
          controller.get(),
          [weak](const std::shared_ptr<platform::Object>& object, const std::string&,
                 const platform::KeyValueChange&, const void*) {
            auto self = weak.lock();
            auto networkMonitor = std::dynamic_pointer_cast<QNNetworkAvailabilityMonitor>(object);
            if (self && networkMonitor)
              self->setNetworkAvailable(networkMonitor->networkAvailable());
          });
      fresh->setMonitorNetworkAvailability(true);
    }
    Lock lock(controller->monitor());
    controller->networkAvailabilityMonitor_ = std::move(fresh);
    // Set even when no host was found and so no monitor was made. A repository URL that changes
    // later is picked up by switching the flag off and on, as a call with the same value returns
    // early.
    controller->monitorNetworkAvailability_ = monitorFlag;
  };
  if (platform::isMainThread()) {
    body();
  } else {
    platform::DispatchQueue::main()->sync(body);
  }
}

bool QNCatalogUpdateController::networkAvailable() const {
  Lock lock(monitor());
  return networkAvailable_;
}

void QNCatalogUpdateController::setNetworkAvailable(bool available) {
  {
    Lock lock(monitor());
    if (networkAvailable_ == available) return;
    networkAvailable_ = available;
  }
  if (!available) return;
  // Reached only on the step from unavailable to available. After a failed update the check is
  // asked for at once, ignoring the interval and the back-off delay; otherwise it runs only if it
  // is due.
  if (catalog()->state() == kQNCatalogStateUpdateFailed) {
    checkForUpdates();
  } else {
    performAutocheckForUpdates();
  }
  considerStartingBackgroundDownloads();
}

// ---- Available items and the attention list

QNCatalogUpdateController::Items QNCatalogUpdateController::availableItems() const {
  Lock lock(monitor());
  return availableItems_;
}

// No list means an empty one. The observers are rebuilt afterwards because they are attached to
// the item objects, and the new list may hold different ones.
void QNCatalogUpdateController::setAvailableItems(std::optional<Items> items) {
  {
    // Declared first, the scope announces after the lock is let go.
    platform::KeyValueChangeScope scope(*this, "availableItems");
    Lock lock(monitor());
    availableItems_ = items.value_or(Items());
  }
  rebuildItemObservers(true);
}

QNCatalogUpdateController::Items QNCatalogUpdateController::userAttentionItems() const {
  Lock lock(monitor());
  return userAttentionItems_;
}

void QNCatalogUpdateController::setUserAttentionItems(Items items) {
  platform::KeyValueChangeScope scope(*this, "userAttentionItems");
  Lock lock(monitor());
  userAttentionItems_ = std::move(items);
}

// Builds the list on the calling thread and publishes it on the main queue. The attention list is
// derived from availableItems_, so its recomputation has to wait inside the queued block until the
// new list is stored.
void QNCatalogUpdateController::recomputeAvailableItems(bool alsoUserAttentionItems) {
  const std::shared_ptr<QNCatalog> catalog = this->catalog();
  if (!catalog) return;
  const QNCatalog::Items latest = catalog->availableUpdatesFilteredByPredicate(nullptr, true);
  std::vector<std::string> ignored;
  {
    Lock lock(monitor());
    ignored = ignoreList_;
  }
  Items items;
  for (const auto& item : latest) {
    if (const auto installer = item->installerForCatalog(catalog)) {
      item->setInstallerFlags(installer->installerFlags());
    }
    const std::optional<std::int64_t> size = item->size();
    const std::optional<platform::URL> copy = item->itemLocalCopyLocation();
    if (size && !item->itemLocalCopyDownloaded() && copy) {
      std::error_code error;
      const std::uintmax_t onDisk = std::filesystem::file_size(copy->path(), error);
      // A file counts as the finished copy if its size equals the announced one: 1000 of 1000
      // bytes sets the mark, while 999 bytes or a missing file leaves it unset. Only sizes are
      // compared here, not contents.
      item->setItemLocalCopyDownloaded(!error && static_cast<std::int64_t>(onDisk) == *size);
    }
    const std::optional<std::string> digest = item->md5Digest();
    // Items are ignored by digest, so one without a digest cannot be hidden, and one whose digest
    // has changed shows up again.
    if (!digest || !contains(ignored, *digest)) items.push_back(item);
  }
  auto controller = self();
  enqueue([controller, items = std::move(items), alsoUserAttentionItems] {
    controller->setAvailableItems(items);
    if (alsoUserAttentionItems) controller->recomputeUserAttentionItems();
  });
}

void QNCatalogUpdateController::recomputeUserAttentionItems() {
  const std::vector<std::string> subscribed = subscribedMessageCategories();
  Items available;
  bool downloadsSettled, attentionForMessages;
  {
    Lock lock(monitor());
    available = availableItems_;
    // Settled means that downloads are off or that the batch for this list has completed. Until
    // then the loop below stops at the first item and an empty list is published, so the user is
    // not called for items still on their way.
    downloadsSettled = !backgroundDownloadsEnabled_ || backgroundDownloadsComplete_;
    attentionForMessages = userAttentionForNewMessages_;
  }
  Items attention;
  for (const auto& item : available) {
    if (!downloadsSettled) break;
    const std::string type = item->type().value_or("");
    if (type == kQNCatalogItemTypeItem) {
      if (item->installItem()) attention.push_back(item);
    } else if (type == kQNCatalogItemTypeMessage && attentionForMessages) {
      const std::optional<std::string> category = item->category();
      const bool unread = (item->messageFlags() & kQNCatalogMessageFlagRead) == 0;
      if (unread && category && contains(subscribed, *category)) attention.push_back(item);
    }
  }
  auto controller = self();
  enqueue([controller, attention = std::move(attention)] {
    controller->setUserAttentionItems(attention);
  });
}

std::shared_ptr<QNCatalogItem> QNCatalogUpdateController::itemWithIdentifier(
    const std::string& identifier) const {
  for (const auto& item : availableItems()) {
    if (item->identifier() == identifier) return item;
  }
  return nullptr;
}

// ---- Downloads

bool QNCatalogUpdateController::startBackgroundDownloadsWithCompletionHandler(
    CompletionHandler completion, const std::optional<Items>& items) {
  return startDownloadsForTask(kQNCatalogUpdateTaskBackgroundDownloads, items,
                               std::move(completion));
}

bool QNCatalogUpdateController::startDescriptionDownloadsWithCompletionHandler(
    CompletionHandler completion, const std::optional<Items>& items) {
  return startDownloadsForTask(kQNCatalogUpdateTaskDescriptionDownloads, items,
                               std::move(completion));
}

// Shared by background and description downloads. Once the start is announced, the ways out below
// must also announce the finish, or the task's bit stays set; for description downloads that would
// hold back later checks. Returns false only when the catalog refuses the jobs; having nothing to
// do is a success.
bool QNCatalogUpdateController::startDownloadsForTask(std::int32_t task,
                                                      const std::optional<Items>& items,
                                                      CompletionHandler completion) {
  notifyCompletionHandler(nullptr, true, task, kQNCatalogUpdateTaskEventStarted, Value(),
                          std::nullopt, false);
  const std::shared_ptr<QNCatalog> catalog = this->catalog();
  QNCatalog::Jobs jobs;
  for (const auto& item : availableItems()) {
    // A given list narrows the available items by object identity, so a separate object for the
    // same item, such as one from an earlier list, is skipped.
    if (items && std::find(items->begin(), items->end(), item) == items->end()) continue;
    std::shared_ptr<QNCatalogJob> job;
    if (task == kQNCatalogUpdateTaskBackgroundDownloads) {
      if (item->installItem() && !item->itemLocalCopyComplete()) job = item->downloadJob();
    } else if (items || item->type() == kQNCatalogItemTypeItem) {
      // Items named by the caller are asked for a description job whatever their type; without a
      // list, messages are passed over.
      job = item->descriptionDownloadJobForCatalog(catalog);
    }
    if (job) jobs.push_back(std::move(job));
  }
  if (jobs.empty()) {
    notifyCompletionHandler(std::move(completion), true, task, kQNCatalogUpdateTaskEventFinished,
                            Value(), std::nullopt, false);
    return true;
  }
  std::weak_ptr<QNCatalogUpdateController> weak = self();
  // The completion is copied into the block, not moved, as it is still needed below when the
  // catalog refuses the batch.
  const bool scheduled = catalog->scheduleJobs(
      jobs,
      [weak, completion, task](const std::shared_ptr<platform::Operation>& finish,
                               const QNCatalog::Jobs& batch) {
        const auto controller = weak.lock();
        if (!controller) return;
        auto [error, cancelled] = outcomeOf(*finish, batch);
        controller->notifyCompletionHandler(completion, true, task,
                                            kQNCatalogUpdateTaskEventFinished, jobsValue(batch),
                                            error, cancelled);
      },
      false);
  if (!scheduled) {
    notifyCompletionHandler(std::move(completion), true, task, kQNCatalogUpdateTaskEventFinished,
                            Value(), Error(kQNCatalogErrorDomain, kQNCatalogErrorBusy), false);
  }
  return scheduled;
}

// Queues its decision, so it can be called after any change that might allow downloads. The guards
// let one batch run at a time, and none when the current list is already complete. A batch that
// fails or is cancelled is not repeated for the same list from here; the next successful check, a
// returning network or a change of the setting calls this again.
void QNCatalogUpdateController::considerStartingBackgroundDownloads() {
  auto controller = self();
  enqueue([controller] {
    std::uint64_t generation;
    {
      Lock lock(controller->monitor());
      if (controller->backgroundDownloadsRunning_ || !controller->backgroundDownloadsEnabled_ ||
          controller->backgroundDownloadsComplete_) {
        return;
      }
      controller->backgroundDownloadsRunning_ = true;
      // The batch takes the available items as they are now, on this queue,
      // where a check publishes its list before it counts as done.
      generation = controller->listGeneration_;
    }
    controller->startBackgroundDownloadsWithCompletionHandler(
        [generation](QNCatalogUpdateController& self, const Value&,
                     const std::optional<Error>& error, bool cancelled) {
          bool complete = false, listChanged;
          {
            Lock lock(self.monitor());
            self.backgroundDownloadsRunning_ = false;
            // A check that ended meanwhile found this batch running and
            // started none for its list.
            listChanged = self.listGeneration_ != generation;
            // Example: a batch starts at generation 3 and a check raises it to 4 meanwhile. The
            // end of the batch then marks nothing complete, and a second batch starts for the new
            // list, skipping items whose local copy is complete.
            if (!listChanged && !error && !cancelled) {
              self.backgroundDownloadsComplete_ = complete = true;
            }
          }
          if (listChanged) self.considerStartingBackgroundDownloads();
          if (complete) self.recomputeUserAttentionItems();
        },
        std::nullopt);
  });
}

bool QNCatalogUpdateController::backgroundDownloadsEnabled() const {
  Lock lock(monitor());
  return backgroundDownloadsEnabled_;
}

void QNCatalogUpdateController::setBackgroundDownloadsEnabled(bool enabled) {
  {
    Lock lock(monitor());
    if (backgroundDownloadsEnabled_ == enabled) return;
    backgroundDownloadsEnabled_ = enabled;
  }
  // The setting also decides whether downloads count as settled, so the attention list can change
  // with it: switching downloads off shows waiting items without their local copies.
  considerStartingBackgroundDownloads();
  recomputeUserAttentionItems();
}

bool QNCatalogUpdateController::backgroundDownloadsRunning() const {
  Lock lock(monitor());
  return backgroundDownloadsRunning_;
}

bool QNCatalogUpdateController::backgroundDownloadsComplete() const {
  Lock lock(monitor());
  return backgroundDownloadsComplete_;
}

void QNCatalogUpdateController::setBackgroundDownloadsComplete(bool complete) {
  Lock lock(monitor());
  backgroundDownloadsComplete_ = complete;
}

// ---- Ignore list

bool QNCatalogUpdateController::addItemToIgnoreList(const std::shared_ptr<QNCatalogItem>& item) {
  // The result says whether the item can be ignored at all, not whether the list changed: an item
  // already on it gives true without another save or rebuild, and one without a digest gives
  // false.
  const std::optional<std::string> digest = item ? item->md5Digest() : std::nullopt;
  if (!digest) return false;
  bool added = false;
  {
    Lock lock(monitor());
    if (!contains(ignoreList_, *digest)) {
      ignoreList_.push_back(*digest);
      added = true;
    }
  }
  if (added) {
    saveIgnoreList();
    recomputeAvailableItems(true);
  }
  return true;
}

bool QNCatalogUpdateController::removeItemFromIgnoreList(
    const std::shared_ptr<QNCatalogItem>& item) {
  const std::optional<std::string> digest = item ? item->md5Digest() : std::nullopt;
  if (!digest) return false;
  bool removed;
  {
    Lock lock(monitor());
    // std::erase drops each copy of the digest, so stored duplicates go too. As when adding, a
    // true result only says that the item has a digest.
    removed = std::erase(ignoreList_, *digest) > 0;
  }
  if (removed) recomputeAvailableItems(true);
  saveIgnoreList();
  return true;
}

void QNCatalogUpdateController::resetIgnoreList() {
  {
    Lock lock(monitor());
    if (ignoreList_.empty()) return;
    ignoreList_.clear();
  }
  recomputeAvailableItems(true);
  saveIgnoreList();
}

std::size_t QNCatalogUpdateController::ignoreListItemCount() const {
  Lock lock(monitor());
  return ignoreList_.size();
}

void QNCatalogUpdateController::saveIgnoreList() {
  Array list;
  {
    Lock lock(monitor());
    list = arrayOf(ignoreList_);
  }
  writeDefault(kQNCatalogUpdateControllerPrefsIgnoreListKey, Value(std::move(list)));
}

// ---- Messages and categories

std::int32_t QNCatalogUpdateController::messageFlagsForItem(
    const std::shared_ptr<QNCatalogItem>& item, QNCatalog&) {
  // Answers the catalog as its storage delegate. Flags are kept under the item's identifier, so
  // they carry over when a refresh brings a new object for the same message; an item without an
  // identifier reports 0, and setMessageFlags ignores it.
  const std::optional<std::string> identifier = item ? item->identifier() : std::nullopt;
  if (!identifier) return 0;
  auto [status, lock] = messageStatus_.lock();
  return static_cast<std::int32_t>(status[*identifier].integerValue());
}

void QNCatalogUpdateController::setMessageFlags(std::int32_t flags,
                                                const std::shared_ptr<QNCatalogItem>& item,
                                                QNCatalog&) {
  const std::optional<std::string> identifier = item ? item->identifier() : std::nullopt;
  if (!identifier) return;
  Value copy;
  {
    auto [status, lock] = messageStatus_.lock();
    status.set(*identifier, flags);
    copy = status;
  }
  writeDefault(kQNCatalogUpdateControllerPrefsMessageStatusKey, copy);
}

Array QNCatalogUpdateController::messageCategories() {
  Array categories;
  for (std::size_t i = 0; i < std::size(kCategoryIdentifiers); ++i) {
    categories.push_back(
        Value::dictionary({{kQNCatalogMessageCategoryKey, kCategoryIdentifiers[i]},
                           {kQNCatalogMessageLocalizedNameKey, localize(kCategoryNames[i])}}));
  }
  return categories;
}

// Reads the preference once and keeps the result, so a later change written to the preference by
// other means is not noticed. setSubscribedMessageCategories replaces both.
std::vector<std::string> QNCatalogUpdateController::subscribedMessageCategories() {
  Lock lock(monitor());
  if (!subscribedMessageCategories_) {
    subscribedMessageCategories_ = stringsOf(
        defaults()->arrayForKey(kQNCatalogUpdateControllerPrefsSubscribedMessageCategoriesKey));
  }
  return *subscribedMessageCategories_;
}

void QNCatalogUpdateController::setSubscribedMessageCategories(
    std::vector<std::string> categories) {
  {
    Lock lock(monitor());
    // Written inside the lock, unlike the ignore list, so that two callers cannot leave the cached
    // categories and the stored ones different.
    writeDefault(kQNCatalogUpdateControllerPrefsSubscribedMessageCategoriesKey,
                 Value(arrayOf(categories)));
    subscribedMessageCategories_ = std::move(categories);
  }
  recomputeAvailableItems(true);
}

bool QNCatalogUpdateController::userAttentionForNewMessages() const {
  Lock lock(monitor());
  return userAttentionForNewMessages_;
}

void QNCatalogUpdateController::setUserAttentionForNewMessages(bool attention) {
  Lock lock(monitor());
  userAttentionForNewMessages_ = attention;
}

// ---- Listeners

QNCatalogUpdateController::TaskHandler QNCatalogUpdateController::handler() const {
  Lock lock(monitor());
  return listeners_->task;
}

void QNCatalogUpdateController::setHandler(TaskHandler handler) {
  Lock lock(monitor());
  listeners_->task = std::move(handler);
}

QNCatalogUpdateController::StatusUpdateHandler QNCatalogUpdateController::statusUpdateHandler()
    const {
  Lock lock(monitor());
  return listeners_->status;
}

void QNCatalogUpdateController::setStatusUpdateHandler(StatusUpdateHandler handler) {
  {
    Lock lock(monitor());
    listeners_->status = std::move(handler);
  }
  // Observers exist only while a status or progress listener does. Attaching them again also
  // reports each item's present status to the new listener.
  rebuildItemObservers(true);
}

QNCatalogUpdateController::ProgressUpdateHandler QNCatalogUpdateController::progressUpdateHandler()
    const {
  Lock lock(monitor());
  return listeners_->progress;
}

void QNCatalogUpdateController::setProgressUpdateHandler(ProgressUpdateHandler handler) {
  {
    Lock lock(monitor());
    listeners_->progress = std::move(handler);
  }
  rebuildItemObservers(true);
}

QNCatalogUpdateController::PostInstallHandler QNCatalogUpdateController::postInstallHandler()
    const {
  Lock lock(monitor());
  return listeners_->postInstall;
}

void QNCatalogUpdateController::setPostInstallHandler(PostInstallHandler handler) {
  Lock lock(monitor());
  listeners_->postInstall = std::move(handler);
}

// ---- Item observers

void QNCatalogUpdateController::rebuildItemObservers(bool rebuild) {
  // Takes the old observers and monitors down and, with rebuild true and a listener set, attaches
  // new ones to the items now available. Both collections are swapped out under the lock so that
  // the rest can run without it. With rebuild false, or without listeners, only the removal
  // happens.
  Items previous, observed;
  std::map<std::string, std::shared_ptr<QNCatalogJobMonitor>> monitors;
  {
    Lock lock(monitor());
    previous.swap(monitoredItems_);
    monitors.swap(monitorsByItemIdentifier_);
    if (rebuild && (listeners_->status || listeners_->progress)) observed = availableItems_;
    monitoredItems_ = observed;
  }
  // Observations change with no lock of ours held: an item's change may be
  // reporting to us on a worker thread.
  for (const auto& item : previous) {
    QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*item, this, "activeDownloadJob");
    QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*item, this, "status");
  }
  for (const auto& [identifier, jobMonitor] : monitors) jobMonitor->setActive(false);
  for (const auto& item : observed) observeItem(item);
}

// Both observers ask for an initial report, so they fire while being added: the status listener
// learns the present status, and a download already running gets its monitor.
void QNCatalogUpdateController::observeItem(const std::shared_ptr<QNCatalogItem>& item) {
  std::weak_ptr<QNCatalogUpdateController> weak = self();
  QNObjectBlockObserver::addObserverForKeyPath(
      *item, "status", platform::kKeyValueObservingOptionInitial, this,
      [weak](const std::shared_ptr<platform::Object>& object, const std::string&,
             const platform::KeyValueChange&, const void*) {
        const auto controller = weak.lock();
        const auto observedItem = std::dynamic_pointer_cast<QNCatalogItem>(object);
        if (!controller || !observedItem) return;
        // Looked up at each change, so a replaced listener is used from the next change on. The
        // status is read here as well, and the queued call reports the value of this moment even
        // if it has changed by then.
        StatusUpdateHandler listener = controller->statusUpdateHandler();
        if (!listener) return;
        const std::int32_t status = observedItem->status();
        controller->enqueue([controller, listener, observedItem, status] {
          listener(*controller, observedItem, status);
        });
      });
  QNObjectBlockObserver::addObserverForKeyPath(
      *item, "activeDownloadJob", platform::kKeyValueObservingOptionInitial, this,
      [weak](const std::shared_ptr<platform::Object>& object, const std::string&,
             const platform::KeyValueChange&, const void*) {
        const auto controller = weak.lock();
        const auto observedItem = std::dynamic_pointer_cast<QNCatalogItem>(object);
        if (controller && observedItem) controller->activeDownloadJobChanged(observedItem);
      });
}

// Swaps the item's job monitor when its active download starts, changes or ends; a null job only
// removes the old monitor. The map is changed under the lock, while monitors are switched off and
// on after it, so a reporter block that runs then does not call its listener with the lock held.
void QNCatalogUpdateController::activeDownloadJobChanged(
    const std::shared_ptr<QNCatalogItem>& item) {
  const std::string identifier = item->identifier().value_or("");
  const std::shared_ptr<QNCatalogJob> job = item->activeDownloadJob();
  std::shared_ptr<QNCatalogJobMonitor> previous, fresh;
  {
    Lock lock(monitor());
    if (auto found = monitorsByItemIdentifier_.find(identifier);
        found != monitorsByItemIdentifier_.end()) {
      previous = std::move(found->second);
      monitorsByItemIdentifier_.erase(found);
    }
    if (job) {
      fresh = std::make_shared<QNCatalogJobMonitor>();
      monitorsByItemIdentifier_[identifier] = fresh;
    }
  }
  if (fresh) {
    std::weak_ptr<QNCatalogUpdateController> weak = self();
    fresh->setObservedJobs({job});
    fresh->setMessageComposerBlock(&progressMessage);
    // The block holds the controller weakly because the controller owns the monitor and with it
    // this block; a strong pointer would form a cycle.
    fresh->setReporterBlock([weak, item](QNCatalogJobMonitor& jobMonitor, int code) {
      const auto controller = weak.lock();
      if (!controller) return;
      ProgressUpdateHandler listener;
      {
        Lock lock(controller->monitor());
        // The item being installed reports through the install's monitors.
        if (item == controller->runningInstallItem_) return;
        listener = controller->listeners_->progress;
      }
      // Called directly on the reporting thread and without the lock, unlike the status listener,
      // which goes through the main queue.
      if (listener) listener(*controller, item, jobMonitor, code);
    });
  }
  if (previous) previous->setActive(false);
  if (fresh) fresh->setActive(true);
}
