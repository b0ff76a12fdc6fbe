// One entry of a catalog repository: an installable thing (an application by
// bundle identifier, with a version, a download location, its MD5 digest and
// its installer's identifier) or a news message. Items of the local
// repository describe what is on this machine; items of the remote one come
// from the signed list (see QNCatalogRepository).
//
// Status (QNCatalogItemStatus) follows `updateStatusForCatalog`: 6 installed,
// else 2 while a download job is active, else 3 when the cached file is
// complete, else 1 when the requirements rule holds, else 0. Statuses 4
// (queued) and 5 (installing) are set by their owners and stay until a
// recomputation is forced.
//
// A download that fails or is cancelled leaves in the cache only a part this
// item's next download can go on from (cut short on the server's side or by
// a cancel, while the item is still listed); an empty file, a part a failed
// write left, a rejected or damaged file and the part of an item no longer
// listed are removed.
//
// The item's monitor guards the lazy cache location, the active download
// job and its failure, the downloaded and complete marks, `installed`,
// `status` and the message flags; every other field is read and written
// whole, one at a time, under it too. Status changes and the active-download-job notifications come
// on whatever thread makes them (a job's worker thread), always with the
// monitor let go.
//
// Rules run on the class's shared checker, serialised on its monitor, with
// the checker's `kvoValues` set to {"item": item, "catalog": catalog} for the
// run. Rule texts reach the item's properties by key ("item.version").
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Class.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"

namespace platform {
class Bundle;
}
class QNCatalog;
class QNCatalogItemInstaller;
class QNCatalogJob;
class QNCatalogRepository;
class QNRuleChecker;

class QN_KIT_EXPORT QNCatalogItem : public platform::Object {
 public:
  static const std::shared_ptr<platform::Class>& runtimeClass();
  // A new item: message flags -1, everything else empty, zero or NO.
  static std::shared_ptr<QNCatalogItem> item();

  // The checker of item rules: made once with the default functions.
  static std::shared_ptr<QNRuleChecker> sharedChecker();
  // A local item describing the bundle (installed), or null without one.
  static std::shared_ptr<QNCatalogItem> localItemForBundle(
      const std::shared_ptr<platform::Bundle>& bundle);
  // The local counterpart found through a recipe: "LaunchServices" (with a
  // remote item) or an array of {"rule", "function", "defaultValue"}.
  static std::shared_ptr<QNCatalogItem> localItemFromLocationRecipe(
      const platform::Value& recipe, const std::shared_ptr<QNCatalogItem>& remoteItem);

  ~QNCatalogItem() override;

  // Fills the fields from one element of a list's "items" (the item
  // dictionary); a missing key or a value of the wrong type leaves a field
  // empty. "url", "descriptionURL" and "imageURL" become URLs.
  void setValuesFromItemDictionary(const platform::Value& dictionary);

  // nil unless the item belongs to a remote repository; otherwise the
  // catalog's latest local item with this identifier.
  std::shared_ptr<QNCatalogItem> correspondingLocalItemFromCatalog(
      const std::shared_ptr<QNCatalog>& catalog, bool outsideOfAppBundle);
  // A configured and evaluated installer of the class the catalog registered
  // under `installerID`, or null when none is.
  std::shared_ptr<QNCatalogItemInstaller> installerForCatalog(
      const std::shared_ptr<QNCatalog>& catalog);
  // The cached download: on first use for an item of a remote repository,
  // the repository's cache folder + the last path component of
  // `itemLocation`. A name that is empty, "." or ".." is refused (no location).
  std::optional<platform::URL> itemLocalCopyLocation();
  // The item's download job (not scheduled), or null unless the item is a
  // remote one with a location.
  std::shared_ptr<QNCatalogJob> downloadJob();
  // The job loading the description text, or null unless only a
  // description URL is known.
  std::shared_ptr<QNCatalogJob> descriptionDownloadJobForCatalog(
      const std::shared_ptr<QNCatalog>& catalog);
  // The file's MD5 (nil: the cache file) equals `md5Digest`; both present.
  bool downloadPassesIntegrityCheck(const std::optional<platform::URL>& file = std::nullopt);
  // The cached download failed its integrity check: logs it, removes the file
  // and its side-car and clears the downloaded and complete marks; answers
  // the error that says so.
  platform::Error discardDamagedDownload();
  // Why the item's last download failed (not cancelled), until its next
  // download starts.
  std::optional<platform::Error> downloadFailure() const;
  // The side-car of the cache file names this item's digest: the file's
  // current size and the side-car's total.
  bool hasCachedDownloadCompletedBytes(std::int64_t* completed, std::int64_t* total);
  // Equal type, category, identifier, name, version, date, size, location,
  // bundle, digest, description, description URL, installer, options,
  // rules and recipe, and the same repository (not the image URL, the cached
  // description, the flags or the status).
  bool hasIdenticalMetadataAs(const QNCatalogItem& other) const;
  bool requirementsRuleSatisfiedForCatalog(const std::shared_ptr<QNCatalog>& catalog);
  bool preselectForCatalog(const std::shared_ptr<QNCatalog>& catalog);
  // Without a catalog the repository's is used.
  void updateStatusForCatalog(std::shared_ptr<QNCatalog> catalog, bool ignoreCurrentStatus);

  // -1 loads them from the catalog's storage delegate (0 without a catalog).
  std::int32_t messageFlags();
  void setMessageFlags(std::int32_t flags);

  // ---- Fields.
  std::optional<std::string> type() const;
  void setType(std::optional<std::string> type);
  std::optional<std::string> category() const;
  void setCategory(std::optional<std::string> category);
  std::optional<std::string> identifier() const;
  void setIdentifier(std::optional<std::string> identifier);
  std::optional<std::string> name() const;
  void setName(std::optional<std::string> name);
  std::optional<std::string> version() const;
  void setVersion(std::optional<std::string> version);
  std::optional<platform::Date> date() const;
  void setDate(std::optional<platform::Date> date);
  std::optional<std::int64_t> size() const;
  void setSize(std::optional<std::int64_t> size);
  std::optional<platform::URL> itemLocation() const;
  void setItemLocation(std::optional<platform::URL> location);
  std::shared_ptr<platform::Bundle> itemBundle() const;
  void setItemBundle(std::shared_ptr<platform::Bundle> bundle);
  void setItemLocalCopyLocation(std::optional<platform::URL> location);
  bool itemLocalCopyDownloaded() const;
  void setItemLocalCopyDownloaded(bool downloaded);
  bool itemLocalCopyComplete() const;
  void setItemLocalCopyComplete(bool complete);
  std::optional<std::string> md5Digest() const;
  void setMd5Digest(std::optional<std::string> digest);
  std::optional<std::string> itemDescription() const;
  void setItemDescription(std::optional<std::string> description);
  std::optional<std::string> itemDescriptionCached() const;
  void setItemDescriptionCached(std::optional<std::string> description);
  std::optional<platform::URL> itemDescriptionURL() const;
  void setItemDescriptionURL(std::optional<platform::URL> url);
  std::optional<platform::URL> itemImageURL() const;
  void setItemImageURL(std::optional<platform::URL> url);
  std::optional<std::string> installerID() const;
  void setInstallerID(std::optional<std::string> installerID);
  platform::Value installerOptions() const;
  void setInstallerOptions(platform::Value options);
  std::optional<std::string> requirementsRule() const;
  void setRequirementsRule(std::optional<std::string> rule);
  std::optional<std::string> preSelectionRule() const;
  void setPreSelectionRule(std::optional<std::string> rule);
  std::shared_ptr<QNCatalogRepository> repository() const;
  void setRepository(const std::shared_ptr<QNCatalogRepository>& repository);
  bool installed() const;
  void setInstalled(bool installed);
  bool inUse() const;
  void setInUse(bool inUse);
  bool installItem() const;
  void setInstallItem(bool installItem);
  std::int32_t installerFlags() const;
  void setInstallerFlags(std::int32_t flags);
  std::int32_t status() const;
  void setStatus(std::int32_t status);
  std::shared_ptr<QNCatalogJob> activeDownloadJob() const;
  // Posts the will/did-change notifications around the change.
  void setActiveDownloadJob(std::shared_ptr<QNCatalogJob> job);
  std::shared_ptr<QNCatalogJob> activeDescriptionLoadingJob() const;
  void setActiveDescriptionLoadingJob(std::shared_ptr<QNCatalogJob> job);
  platform::Value localItemLocationRecipe() const;
  void setLocalItemLocationRecipe(platform::Value recipe);

  std::string className() const override { return "QNCatalogItem"; }
  // "%@: name:%@ identifier:%@ version:%@ itemLocation:%@ itemBundle:%@ repository:%@"
  std::string description() const override;

  QNCatalogItem() = default;

 private:
  bool runRule(const std::optional<std::string>& rule, const std::shared_ptr<QNCatalog>& catalog);
  std::shared_ptr<QNCatalog> repositoryCatalog() const;
  // Makes `job` the active download job once no other one is active,
  // cancelling an earlier one and waiting for it to finalize.
  void takeOverActiveDownload(const std::shared_ptr<QNCatalogJob>& job);
  // The active download `job` ended: a failure is kept, and what it leaves in
  // the cache that no later download goes on from is removed.
  void activeDownloadEnded(const QNCatalogJob& job);
  // The cached part can be resumed by this item's next download: its
  // side-car names the item's digest and a total beyond what the file holds.
  bool cachedPartResumable();

  std::optional<std::string> type_, category_, identifier_, name_, version_;
  std::optional<platform::Date> date_;
  std::optional<std::int64_t> size_;
  std::optional<platform::URL> itemLocation_;
  std::shared_ptr<platform::Bundle> itemBundle_;
  std::optional<platform::URL> itemLocalCopyLocation_;
  bool itemLocalCopyDownloaded_ = false;
  bool itemLocalCopyComplete_ = false;
  std::optional<std::string> md5Digest_;
  std::optional<std::string> itemDescription_, itemDescriptionCached_;
  std::optional<platform::URL> itemDescriptionURL_, itemImageURL_;
  std::optional<std::string> installerID_;
  platform::Value installerOptions_;
  std::optional<std::string> requirementsRule_, preSelectionRule_;
  std::weak_ptr<QNCatalogRepository> repository_;
  bool installed_ = false;
  bool inUse_ = false;
  bool installItem_ = false;
  std::int32_t installerFlags_ = 0;
  std::int32_t status_ = kQNCatalogItemStatusUnavailable;
  std::int32_t messageFlags_ = -1;
  std::shared_ptr<QNCatalogJob> activeDownloadJob_;
  std::optional<platform::Error> downloadFailure_;
  std::condition_variable_any activeDownloadJobChanged_;  // with monitor()
  std::shared_ptr<QNCatalogJob> activeDescriptionLoadingJob_;
  platform::Value localItemLocationRecipe_;
};
