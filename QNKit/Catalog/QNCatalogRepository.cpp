/*
 * Holds the items of one catalog source, which is either filled locally or refreshed from a signed
 * property list. A refresh is a job: on its downloaded event the body is verified and merged into
 * the items, and on its finalize event the outcome, the date and then the state are stored. An
 * item whose metadata did not change keeps its existing object, so its status and download survive
 * a refresh. The fields are guarded by the object's recursive monitor and getters return copies;
 * state changes are announced and jobs cancelled with the monitor let go, because both reach the
 * locks of other objects.
 */
#include "QNKit/Catalog/QNCatalogRepository.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/NSCategories/QNDataTransforms.h"
#include "QNKit/RuleChecker/QNRuleChecker.h"
#include "platform/core/AsciiCase.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/Format.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/LockedState.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/UserDefaults.h"

using platform::Data;
using platform::Error;
using platform::Value;
using Lock = std::lock_guard<std::recursive_mutex>;
namespace fs = std::filesystem;

namespace {

// The maker's enciphered certificate and its key; this build has none.
struct RepositoryCertificateSetting {
  Data enciphered;
  // Serves twice: as the AES-128 key and as the MD5 digest that the deciphered certificate must
  // have, so the two fields have to be set as a pair.
  Data key;
};

// Built on first use and not destroyed at exit, so threads still running then can use it.
platform::LockedState<RepositoryCertificateSetting>& certificateSetting() {
  static platform::NoDestructor<platform::LockedState<RepositoryCertificateSetting>> instance;
  return *instance;
}

// Any code other than kQNCatalogErrorSignature gets the text about missing parts, so a new code
// needs its own branch here.
Error catalogError(QNCatalogErrorCode code) {
  return QNCatalogErrorWithDescription(
      code, code == kQNCatalogErrorSignature
                ? "The update list's signature does not verify with the catalog certificate."
                : "The update list lacks its data or its signature.");
}

}  // namespace

// The static local makes the registration happen once, even with several threads. The state
// property has no setter here; its changes go through setState, which announces them itself.
const std::shared_ptr<platform::Class>& QNCatalogRepository::runtimeClass() {
  using R = QNCatalogRepository;
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<R>("QNCatalogRepository", platform::Class::root())
          .property("identifier", "T@\"NSString\",R", [](const R& r) { return r.identifier(); })
          .property("type", "Ti,R", &R::type)
          .property("state", "Ti,N", &R::state, nullptr, false)
          .commit();
  return cls;
}

QNCatalogRepository::QNCatalogRepository(std::int32_t type, std::string identifier)
    : identifier_(std::move(identifier)), type_(type) {}

std::shared_ptr<QNCatalogRepository> QNCatalogRepository::initLocalRepositoryAddCurrentApplication(
    bool addCurrentApplication, std::string identifier) {
  // Registers the class before the first instance exists.
  runtimeClass();
  auto repository =
      std::make_shared<QNCatalogRepository>(kQNCatalogRepositoryTypeLocal, std::move(identifier));
  // Written directly, without an announcement: nobody can observe the object yet. A local
  // repository has nothing to fetch, so it is ready at once.
  repository->state_ = kQNCatalogStateReady;
  if (addCurrentApplication) {
    // The main bundle may give no item, and the repository then starts empty. This is done here
    // and not in the constructor because the item needs the repository's shared pointer.
    if (auto item = QNCatalogItem::localItemForBundle(platform::Bundle::mainBundle())) {
      item->setInUse(true);
      item->setRepository(repository);
      repository->items_.push_back(std::move(item));
    }
  }
  return repository;
}

// Leaves the state at its initial value, since nothing has been fetched. The URL may be absent;
// the repository then gives no refresh job.
std::shared_ptr<QNCatalogRepository> QNCatalogRepository::initRemoteRepositoryWithURL(
    std::optional<platform::URL> repositoryURL, std::string identifier) {
  runtimeClass();
  auto repository =
      std::make_shared<QNCatalogRepository>(kQNCatalogRepositoryTypeRemote, std::move(identifier));
  repository->repositoryURL_ = std::move(repositoryURL);
  return repository;
}

// ---- The certificate

void QNCatalogRepository::setRepositoryCertificate(Data encipheredCertificate, Data key) {
  // Both parts change under one lock, so a reader cannot pair a new certificate with an old key.
  auto [setting, lock] = certificateSetting().lock();
  setting.enciphered = std::move(encipheredCertificate);
  setting.key = std::move(key);
}

// Takes the certificate and key as a pair from the user defaults, or else the pair set in the
// process; halves of the two are not mixed. A pair from the defaults that fails the checks below
// gives nothing, with no second try with the other.
std::optional<Data> QNCatalogRepository::repositoryCertificateData() {
  Data enciphered, key;
  const Value setting = platform::UserDefaults::standardUserDefaults()->objectForKey(
      kQNCatalogRepositoryCertificateKey);
  if (setting["certificate"].isData() && setting["key"].isData()) {
    enciphered = setting["certificate"].asData();
    key = setting["key"].asData();
  } else {
    // Copies the pair, so the deciphering below runs without the lock.
    auto [builtIn, lock] = certificateSetting().lock();
    enciphered = builtIn.enciphered;
    key = builtIn.key;
  }
  // AES-128 needs a key of exactly 16 bytes. This is also where an unset pair ends.
  if (enciphered.empty() || key.size() != 16) return std::nullopt;
  std::optional<Data> plain = QNTransforms::decryptAES128With16ByteKey(enciphered, &key);
  if (!plain) return std::nullopt;
  // Deciphering with a wrong key can still succeed and give garbage; the digest tells that apart
  // from the certificate.
  if (QNTransforms::md5DigestData(*plain) != key) return std::nullopt;
  return plain;
}

// Trailing slashes are removed from the server, so the path joins with a single one.
// "com.example.Reader" gives the path "/catalogs/com.example.reader.plist"; an empty identifier
// uses a fixed name.
std::optional<platform::URL> QNCatalogRepository::remoteRepositoryURLForBundleIdentifier(
    const std::string& bundleIdentifier) {
  std::string server = platform::UserDefaults::standardUserDefaults()
                           ->stringForKey(kQNCatalogServerURLKey)
                           .value_or(kQNCatalogDefaultServerURL);
  while (!server.empty() && server.back() == '/') server.pop_back();
  const std::string name = bundleIdentifier.empty() ? "com.quenlark.unknown"
                                                    : platform::asciiLowercase(bundleIdentifier);
  return platform::URL::fromString(server + "/catalogs/" + name + ".plist");
}

std::string QNCatalogRepository::remoteRepositoryIdentifierForBundleIdentifier(
    const std::string& bundleIdentifier) {
  const std::string lower = platform::asciiLowercase(bundleIdentifier);
  // "com.example.Reader" gives "quenlark.repository.reader". Without a dot rfind gives npos, and
  // npos + 1 wraps to 0, so the whole name is used. Bundles that share their last part share this
  // identifier.
  return "quenlark.repository." + lower.substr(lower.rfind('.') + 1);
}

// ---- Refreshing

std::shared_ptr<QNCatalogJob> QNCatalogRepository::updateRemoteRepositoryJobSubmitData(
    const Value& data) {
  (void)data;
  // Without a URL there is nothing to fetch, and callers must expect null.
  const std::optional<platform::URL> url = repositoryURL();
  if (!url) return nullptr;
  auto job = QNCatalogJob::job();
  job->setDownloadURL(url);
  // The block below reads the body from memory through downloadedData.
  job->setDownloadToFile(false);
  job->setFailureWords(QNCatalogJob::FailureWords::List);
  // The block holds the repository weakly, so a job does not keep it alive; once it is gone, the
  // job's events are ignored.
  std::weak_ptr<QNCatalogRepository> weak =
      std::static_pointer_cast<QNCatalogRepository>(shared_from_this());
  job->addBlock(
      [weak](QNCatalogJob& job, std::uint32_t event) {
        const std::shared_ptr<QNCatalogRepository> repository = weak.lock();
        if (!repository) return;
        if (event == kQNCatalogJobEventDownloaded) {
          const std::optional<Data> body = job.downloadedData();
          if (std::optional<Error> error =
                  repository->updateFromRepositoryListData(body.value_or(Data{}))) {
            // The error is stored on the job, so the finalize event below finds it and the refresh
            // ends as failed though the download itself worked.
            job.setError(error);
          }
        } else if (event == kQNCatalogJobEventFinalize) {
          repository->finishRefresh(job.error(), job.isCancelled());
        }
      },
      kQNCatalogJobEventStarted | kQNCatalogJobEventDownloaded | kQNCatalogJobEventFinalize);
  return job;
}

// Works from the outside in: the wrapper is parsed, the signature is checked over the raw bytes of
// "repositoryData", and then those same bytes are parsed as the list. An error on the way returns
// before the repository's fields are touched; the job's finalize event records it.
std::optional<Error> QNCatalogRepository::updateFromRepositoryListData(const Data& body) {
  Error parseError;
  const std::optional<Value> outer = platform::PropertyList::read(body, &parseError);
  if (!outer) return parseError;
  // A list that is not a dictionary is no list: never "up to date".
  if (!outer->isDictionary()) return catalogError(kQNCatalogErrorListIncomplete);
  const Value data = (*outer)["repositoryData"];
  const Value signature = (*outer)["repositorySignature"];
  if (!data.isData() || !signature.isData()) return catalogError(kQNCatalogErrorListIncomplete);
  const std::optional<Data> certificate = repositoryCertificateData();
  if (!certificate) return catalogError(kQNCatalogErrorSignature);
  std::optional<Error> verifyError;
  bool valid = false;
  // A check that could not run and a signature that does not match are separate results, and both
  // must stop here. They give the same error; the detail in verifyError is not passed on.
  if (!QNTransforms::verifySignature(data.asData(), &signature.asData(), &*certificate, verifyError,
                                     valid) ||
      !valid) {
    return catalogError(kQNCatalogErrorSignature);
  }
  const std::optional<Value> inner = platform::PropertyList::read(data.asData(), &parseError);
  if (!inner) return parseError;
  updateFromRepoDict(*inner);
  return std::nullopt;
}

// Runs for success, failure and cancellation. A cancelled refresh without an error ends in
// kQNCatalogStateUpdateFailed with no lastUpdateError, so the state is what tells it from a
// success.
void QNCatalogRepository::finishRefresh(const std::optional<Error>& error, bool cancelled) {
  const bool failed = error || cancelled;
  {
    Lock lock(monitor());
    lastUpdateError_ = failed ? error : std::nullopt;
    // Set after a failure too: it dates the last finished attempt, not the last good list.
    lastUpdated_ = platform::Date{platform::Clock::now()};
  }
  if (error) {
    const std::optional<platform::URL> url = repositoryURL();
    platform::log(platform::format("Update list %@ not used: %@",
                                   url ? url->absoluteString() : std::string(),
                                   error->localizedDescription()));
  }
  // Comes last, so an observer of the state already reads the new error and date.
  setState(failed ? kQNCatalogStateUpdateFailed : kQNCatalogStateReady);
}

// ---- Items

void QNCatalogRepository::updateFromRepoDict(const Value& dictionary) {
  // Builds the new lists from a snapshot without holding the monitor, because rule checks and item
  // lookups run other code; the monitor is taken just to swap the results in.
  auto self = std::static_pointer_cast<QNCatalogRepository>(shared_from_this());
  const Items current = items();
  Items fresh;
  Items autocreated;
  const Value list = dictionary["items"];
  if (list.isArray()) {
    // An item the same as a current one keeps the current one (its state and
    // downloads); only items of one identifier can be the same, so each new
    // item is compared with those alone, in their order, not with the whole list.
    std::unordered_map<std::optional<std::string>, Items> currentByIdentifier;
    for (const auto& existing : current)
      currentByIdentifier[existing->identifier()].push_back(existing);
    const std::shared_ptr<QNRuleChecker> checker = QNRuleChecker::sharedChecker();
    for (const Value& element : list.asArray()) {
      // An entry of another type is skipped and does not spoil the rest of the list.
      if (!element.isDictionary()) continue;
      auto item = QNCatalogItem::item();
      item->setValuesFromItemDictionary(element);
      item->setRepository(self);
      const std::optional<std::string> rule = item->preSelectionRule();
      // An item without a rule is marked for installation; otherwise the outcome of the rule
      // decides.
      item->setInstallItem(!rule || checker->runCheck(*rule, nullptr));
      const Value recipe = item->localItemLocationRecipe();
      if (!recipe.isNone()) {
        // A recipe may lead to no local item, and nothing is added then.
        if (auto local = QNCatalogItem::localItemFromLocationRecipe(recipe, item)) {
          autocreated.push_back(std::move(local));
        }
      }
      std::shared_ptr<QNCatalogItem> same;
      // Items without an identifier share the empty optional as their key, so they are compared
      // with one another.
      if (auto candidates = currentByIdentifier.find(item->identifier());
          candidates != currentByIdentifier.end()) {
        for (const auto& existing : candidates->second) {
          if (existing->hasIdenticalMetadataAs(*item)) {
            same = existing;
            break;
          }
        }
      }
      fresh.push_back(same ? same : item);
    }
  }
  Items gone;
  // Only a list that has "items" replaces them: one without (or with a value
  // that is no array, read as absent) leaves the items, their downloads and
  // the auto-created local items as they are, and changes only the
  // announcements and meta data. An empty array empties the repository.
  if (list.isArray()) {
    // Compares objects, not metadata: an item that was taken over is the same pointer in both
    // lists. `fresh` keeps the objects alive while the raw pointers are used.
    const std::unordered_set<const QNCatalogItem*> kept = [&fresh] {
      std::unordered_set<const QNCatalogItem*> pointers;
      for (const auto& item : fresh) pointers.insert(item.get());
      return pointers;
    }();
    Lock lock(monitor());
    // Reads items_ again instead of the snapshot, since another thread may have added items
    // meanwhile; those are dropped by the swap and must count as gone.
    for (const auto& item : items_) {
      if (!kept.contains(item.get())) gone.push_back(item);
    }
    items_ = fresh;
    autocreatedLocalItems_ = autocreated;
  }
  {
    Lock lock(monitor());
    announcements_ = dictionary["announcements"];
    metaData_ = dictionary["metaData"];
  }
  // Runs before the cancelling below, while the gone items that are still downloading can be told
  // by their active job.
  if (list.isArray()) pruneDownloadCache(fresh, gone);
  // Outside the monitor: a cancelled job's finalize reaches its item.
  for (const auto& item : gone) {
    if (std::shared_ptr<QNCatalogJob> job = item->activeDownloadJob()) job->cancel();
  }
}

// Several items can name one file, so the result is a list; it is empty when none does. An item
// without a local copy does not match.
QNCatalogRepository::Items QNCatalogRepository::itemsNamingCachedFile(const platform::URL& file) {
  Items holders;
  for (const auto& item : items()) {
    if (item->itemLocalCopyLocation() == file) holders.push_back(item);
  }
  return holders;
}

// Removes the files in the cache folder that no listed item needs. Files are matched by name
// alone, which is enough because just this one folder is read, without its subfolders. Without a
// cache root nothing is removed.
void QNCatalogRepository::pruneDownloadCache(const Items& listed, const Items& gone) {
  const std::optional<platform::URL> root = downloadCacheRootURL();
  if (!root) return;
  std::unordered_set<std::string> kept;
  const auto keep = [&kept](const std::shared_ptr<QNCatalogItem>& item) {
    if (const std::optional<platform::URL> file = item->itemLocalCopyLocation()) {
      kept.insert(fs::path(file->path()).filename().string());
      // The resume information beside a file has to stay with it, or an interrupted download could
      // not go on from where it stopped.
      kept.insert(
          fs::path(QNCatalogJob::resumeInfoFileURLForFile(*file).path()).filename().string());
    }
  };
  for (const auto& item : listed) keep(item);
  // A gone item still downloading removes its file when its cancelled
  // download ends; one being installed still reads it.
  for (const auto& item : gone) {
    const std::int32_t status = item->status();
    if (item->activeDownloadJob() || status == kQNCatalogItemStatusPendingInstallation ||
        status == kQNCatalogItemStatusInstalling) {
      keep(item);
    }
  }
  std::error_code error;
  // The error-code forms do not throw: a folder that is missing or unreadable ends the loop, and
  // the cache is left as it is.
  for (fs::directory_iterator entry(root->path(), error), end; !error && entry != end;
       entry.increment(error)) {
    if (kept.contains(entry->path().filename().string())) continue;
    std::error_code statusError;
    // symlink_status does not follow links, so a link to a folder counts as a file and the link
    // itself is removed. Real folders are left, and so are entries whose kind can't be read.
    if (fs::is_directory(entry->symlink_status(statusError)) || statusError) continue;
    platform::FileManager::removeItemAtPath(entry->path(), nullptr);
  }
}

// Merges by identifier, with new or matched items moving to the end: old A1, B1 and fresh A2 give
// B1, A2. If A2 has the same metadata as A1, the object A1 is kept and the result is B1, A1. An
// absent list gives the other one unchanged.
QNCatalogRepository::Items QNCatalogRepository::mergeOldItems(const std::optional<Items>& old,
                                                              const std::optional<Items>& fresh) {
  if (!old) return fresh.value_or(Items{});
  if (!fresh) return *old;
  auto self = std::static_pointer_cast<QNCatalogRepository>(shared_from_this());
  Items result = *old;
  for (const auto& item : *fresh) {
    const std::optional<std::string> identifier = item->identifier();
    std::shared_ptr<QNCatalogItem> chosen;
    Items matched;
    for (const auto& existing : *old) {
      if (existing->identifier() != identifier) continue;
      // Collected from the old list alone, so two fresh items of one identifier both stay: old A1
      // with fresh A2 and A3 gives A2, A3. The loop goes on after a match because the other old
      // items of the identifier must go too.
      matched.push_back(existing);
      if (existing->hasIdenticalMetadataAs(*item)) chosen = existing;
    }
    if (!chosen) {
      chosen = item;
      // An old item that was chosen keeps the repository it has; a new one is attached to this
      // one.
      chosen->setRepository(self);
    }
    // The old items of the identifier go; new ones already placed stay.
    std::erase_if(result, [&](const auto& kept) {
      return std::find(matched.begin(), matched.end(), kept) != matched.end();
    });
    result.push_back(chosen);
  }
  return result;
}

// With state updates, observers see updating and then ready around the change; without them the
// items change silently.
void QNCatalogRepository::addItems(const Items& items, bool withStateUpdates) {
  if (withStateUpdates) setState(kQNCatalogStateUpdating);
  {
    Lock lock(monitor());
    // Reading, merging and storing happen under one hold of the monitor, so items added by another
    // thread in between are not lost.
    items_ = mergeOldItems(items_, items);
  }
  if (withStateUpdates) setState(kQNCatalogStateReady);
}

void QNCatalogRepository::addItem(const std::shared_ptr<QNCatalogItem>& item) {
  addItems({item}, true);
}

// ---- Fields

std::shared_ptr<QNCatalog> QNCatalogRepository::catalog() const {
  // The catalog is held weakly, so this gives null once it is gone.
  Lock lock(monitor());
  return catalog_.lock();
}

void QNCatalogRepository::setCatalog(const std::shared_ptr<QNCatalog>& catalog) {
  Lock lock(monitor());
  catalog_ = catalog;
}

std::int32_t QNCatalogRepository::state() const {
  Lock lock(monitor());
  return state_;
}

// Announces even when the new value equals the old one. Callers must not hold the monitor: it is
// recursive, so it would still be held when observers run.
void QNCatalogRepository::setState(std::int32_t state) {
  // The announcement comes after the monitor is let go: observers take
  // their own monitors (catalog before repository).
  platform::KeyValueChangeScope scope(*this, "state");
  // Locals are destroyed in reverse order, so this lock, declared after the scope, is released
  // before the scope announces. Swapping the two would call observers with the monitor held.
  Lock lock(monitor());
  state_ = state;
}

std::optional<platform::Date> QNCatalogRepository::lastStateChange() const {
  Lock lock(monitor());
  return lastStateChange_;
}

// Stored apart from the state: setState does not touch this date, so whoever changes the state has
// to set it.
void QNCatalogRepository::setLastStateChange(std::optional<platform::Date> date) {
  Lock lock(monitor());
  lastStateChange_ = date;
}

std::optional<platform::URL> QNCatalogRepository::repositoryURL() const {
  Lock lock(monitor());
  return repositoryURL_;
}

// The list is a copy, so callers can loop over it without the monitor, but the items in it are
// shared with the repository.
QNCatalogRepository::Items QNCatalogRepository::items() const {
  Lock lock(monitor());
  return items_;
}

// A plain replacement: it does not merge, attach the items to this repository, cancel downloads,
// clean the cache or announce anything.
void QNCatalogRepository::setItems(Items items) {
  Lock lock(monitor());
  items_ = std::move(items);
}

Value QNCatalogRepository::metaData() const {
  Lock lock(monitor());
  return metaData_;
}

Value QNCatalogRepository::announcements() const {
  Lock lock(monitor());
  return announcements_;
}

std::optional<platform::Date> QNCatalogRepository::lastUpdated() const {
  Lock lock(monitor());
  return lastUpdated_;
}

// Empty after a success, and also after a cancellation that carried no error.
std::optional<Error> QNCatalogRepository::lastUpdateError() const {
  Lock lock(monitor());
  return lastUpdateError_;
}

double QNCatalogRepository::updateInterval() const {
  Lock lock(monitor());
  return updateInterval_;
}

void QNCatalogRepository::setUpdateInterval(double interval) {
  Lock lock(monitor());
  updateInterval_ = interval;
}

std::optional<platform::URL> QNCatalogRepository::downloadCacheRootURL() const {
  Lock lock(monitor());
  return downloadCacheRootURL_;
}

// Clearing the URL turns off the cleaning in pruneDownloadCache.
void QNCatalogRepository::setDownloadCacheRootURL(std::optional<platform::URL> url) {
  Lock lock(monitor());
  downloadCacheRootURL_ = std::move(url);
}

QNCatalogRepository::Items QNCatalogRepository::autocreatedLocalItems() const {
  Lock lock(monitor());
  return autocreatedLocalItems_;
}

// The next list that has an "items" array replaces these again.
void QNCatalogRepository::setAutocreatedLocalItems(Items items) {
  Lock lock(monitor());
  autocreatedLocalItems_ = std::move(items);
}

// Takes the monitor through state() and repositoryURL(), while the identifier and type are read
// without it. A missing URL is shown as an empty value.
std::string QNCatalogRepository::description() const {
  return platform::format("%@: identifier: %@ type: %@ state: %d repositoryURL: %@",
                          platform::Object::description(), identifier_,
                          type_ == kQNCatalogRepositoryTypeLocal ? "local" : "remote", state(),
                          repositoryURL() ? Value(repositoryURL()->absoluteString()) : Value());
}
