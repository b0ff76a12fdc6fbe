// A source of catalog items. The local repository describes what is on this
// machine (at least the running application); a remote repository holds the
// items of a signed list fetched from the catalog server:
//
//   { "repositoryData": <the bytes of the inner property list>,
//     "repositorySignature": <signature over exactly those bytes> }
//
// The signature is checked with the repository certificate (SHA-1, the
// server's format), which the framework keeps enciphered (AES-128) under a
// key that is a setting: the certificate counts only when the MD5 of the
// deciphered bytes is the key. The inner list holds "items" (item
// dictionaries), "announcements" and "metaData".
//
// State (QNCatalogState): a remote repository starts initialized (0), is
// updating (1) while its refresh job runs, and ends ready (3) or
// updateFailed (2); a local one is ready. State changes are key-value
// observable ("state") and are announced after the repository's monitor is
// let go, so an observer may take other monitors (the catalog takes its own:
// catalog before repository, everywhere).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Class.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"

class QNCatalog;
class QNCatalogItem;
class QNCatalogJob;

class QN_KIT_EXPORT QNCatalogRepository : public platform::Object {
 public:
  using Items = std::vector<std::shared_ptr<QNCatalogItem>>;

  static const std::shared_ptr<platform::Class>& runtimeClass();

  // Local (type 0), ready; with the flag it holds the main bundle's item
  // (in use).
  static std::shared_ptr<QNCatalogRepository> initLocalRepositoryAddCurrentApplication(
      bool addCurrentApplication, std::string identifier);
  // Remote (type 1), initialized.
  static std::shared_ptr<QNCatalogRepository> initRemoteRepositoryWithURL(
      std::optional<platform::URL> repositoryURL, std::string identifier);

  // The repository certificate (DER), deciphered anew at each call; nothing
  // when there is none or its MD5 is not the key.
  static std::optional<platform::Data> repositoryCertificateData();
  // The certificate is a setting: the user-defaults key
  // kQNCatalogRepositoryCertificateKey holding {"certificate": the enciphered
  // certificate, "key": the 16-byte key} (QNCatalogListSigner::
  // certificateSetting; `catalog-tool certificate` prints it), read each time
  // a list is checked. Without a well-formed value there, the built-in value
  // counts, which this build leaves empty and which this sets.
  static void setRepositoryCertificate(platform::Data encipheredCertificate, platform::Data key);

  // Where the update controller finds the remote list of an application:
  // "<server>/catalogs/<lower-cased bundle identifier>.plist" (or
  // "com.quenlark.unknown" without one), the server being the user-defaults
  // key kQNCatalogServerURLKey, by default the maker's server; and the
  // repository identifier "quenlark.repository.<last component>".
  static std::optional<platform::URL> remoteRepositoryURLForBundleIdentifier(
      const std::string& bundleIdentifier);
  static std::string remoteRepositoryIdentifierForBundleIdentifier(
      const std::string& bundleIdentifier);

  // A refresh job for the list (not scheduled; the caller sets state 1),
  // or null without a repository URL.
  std::shared_ptr<QNCatalogJob> updateRemoteRepositoryJobSubmitData(const platform::Value& data);
  // The refresh's work on a downloaded list: parse, check the signature,
  // parse the inner list and take it (updateFromRepoDict). The answer is the
  // refresh's error: the parser's, code 3 for a list whose root is no
  // dictionary or that lacks its data or signature, code 4 when the
  // signature does not verify or there is no certificate.
  std::optional<platform::Error> updateFromRepositoryListData(const platform::Data& body);
  // The end of a refresh: state 2 with the error when it failed or was
  // cancelled, else 3; `lastUpdated` now either way.
  void finishRefresh(const std::optional<platform::Error>& error, bool cancelled);

  // Takes the inner list: new items (existing ones with identical metadata
  // kept in their place), auto-created local items, announcements and meta
  // data; items that left have their downloads cancelled, and the cache
  // folder keeps only the files (and side-cars) of listed items and of left
  // items still downloading or being installed.
  void updateFromRepoDict(const platform::Value& dictionary);
  // The listed items whose cached download is `file`.
  Items itemsNamingCachedFile(const platform::URL& file);
  // `fresh` merged into `old`: old items of identifiers no fresh item has
  // stay in place; each fresh item (or the last old item of its identifier
  // with identical metadata) goes to the end.
  Items mergeOldItems(const std::optional<Items>& old, const std::optional<Items>& fresh);
  // Merges the items into `items`; with state updates the state passes
  // through 1 back to 3.
  void addItems(const Items& items, bool withStateUpdates);
  void addItem(const std::shared_ptr<QNCatalogItem>& item);

  // ---- Fields.
  std::shared_ptr<QNCatalog> catalog() const;
  void setCatalog(const std::shared_ptr<QNCatalog>& catalog);
  const std::string& identifier() const { return identifier_; }
  std::int32_t type() const { return type_; }
  std::int32_t state() const;
  // Announced (key "state") after the monitor is let go.
  void setState(std::int32_t state);
  std::optional<platform::Date> lastStateChange() const;
  void setLastStateChange(std::optional<platform::Date> date);
  std::optional<platform::URL> repositoryURL() const;
  Items items() const;
  void setItems(Items items);
  platform::Value metaData() const;
  platform::Value announcements() const;
  std::optional<platform::Date> lastUpdated() const;
  // Why the last refresh that ended failed; nothing once one succeeds, so
  // a refresh under way after a failure still tells why the last one failed.
  std::optional<platform::Error> lastUpdateError() const;
  double updateInterval() const;
  void setUpdateInterval(double interval);
  std::optional<platform::URL> downloadCacheRootURL() const;
  void setDownloadCacheRootURL(std::optional<platform::URL> url);
  Items autocreatedLocalItems() const;
  void setAutocreatedLocalItems(Items items);

  std::string className() const override { return "QNCatalogRepository"; }
  // "%@: identifier: %@ type: %@ state: %d repositoryURL: %@"
  std::string description() const override;

  QNCatalogRepository(std::int32_t type, std::string identifier);

 private:
  void pruneDownloadCache(const Items& listed, const Items& gone);

  std::weak_ptr<QNCatalog> catalog_;
  const std::string identifier_;
  const std::int32_t type_;
  std::int32_t state_ = kQNCatalogStateInitialized;
  std::optional<platform::Date> lastStateChange_;
  std::optional<platform::URL> repositoryURL_;
  Items items_;
  platform::Value metaData_;
  platform::Value announcements_;
  std::optional<platform::Date> lastUpdated_;
  std::optional<platform::Error> lastUpdateError_;
  double updateInterval_ = 0;
  std::optional<platform::URL> downloadCacheRootURL_;
  Items autocreatedLocalItems_;
};
