/*
 * Holds one catalog entry and derives from it a status, a cache file, download jobs and an
 * installer. A list dictionary or a local bundle fills the fields; changing the installed,
 * downloaded or complete mark or the active job recomputes the status, which asks the requirements
 * rule when none of those facts decides. Download jobs report back through events: a start
 * displaces an earlier job, an arrival is checked against digest and size, and the end tidies the
 * cache before the job is let go. The item must be owned by a shared_ptr, because rules, jobs and
 * notifications are handed a shared reference to it.
 */
#include "QNKit/Catalog/QNCatalogItem.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <utility>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/Catalog/QNCatalogItemInstaller.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogPublication.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/NSCategories/QNStringTools.h"
#include "QNKit/NSCategories/QNURLTransforms.h"
#include "QNKit/RuleChecker/QNRuleChecker.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/Format.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/SharedInstanceSlot.h"
#include "platform/core/StringEncoding.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Workspace.h"

using platform::URL;
using platform::Value;
using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

// The text in a description URL that `descriptionDownloadJobForCatalog` replaces with the version
// found on this machine.
constexpr char kItemInstalledVersionPlaceholder[] = "__INSTALLED_VERSION__";

// A missing key and a value of another type give the same empty result, so a malformed list entry
// loses that one field and the rest of the entry is still read.
std::optional<std::string> stringEntry(const Value& dictionary, const char* key) {
  const Value value = dictionary[Value(key)];
  return value.isString() ? std::optional<std::string>(value.asString()) : std::nullopt;
}

// Empty both when the entry is no string and when the string does not parse as a URL; callers
// cannot tell the two apart.
std::optional<URL> urlEntry(const Value& dictionary, const char* key) {
  const std::optional<std::string> text = stringEntry(dictionary, key);
  return text ? URL::fromString(*text) : std::nullopt;
}

// Rules and `description` receive a URL as its absolute text, and a missing one as an empty Value.
Value urlAsValue(const std::optional<URL>& url) {
  return url ? Value(url->absoluteString()) : Value();
}

template <typename T>
Value optionalAsValue(const std::optional<T>& value) {
  return value ? Value(*value) : Value();
}

// The last component of a URL's path, unescaped after it is taken, so an
// escaped "/" stays inside the name (and makes it unsafe).
std::optional<std::string> lastPathComponent(const URL& url) {
  // Works on the still escaped path: "/dl/App%201.zip/" loses its trailing slash, the last "/" is
  // found at index 3, and "App%201.zip" is unescaped to "App 1.zip". The size test keeps a bare
  // "/" from being emptied; it then yields an empty name, which `isSafeFileName` refuses.
  std::string path = url.encodedPath();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  return URL::removingPercentEscapes(slash == std::string::npos ? path : path.substr(slash + 1),
                                     platform::StringEncoding::UTF8);
}

// A cache file name taken from outside: never empty, "." or "..", nor a path.
bool isSafeFileName(const std::string& name) {
  // The name is appended to the cache folder, so a "/" or a dot name could lead outside it. A NUL
  // is refused too, since C file calls would end the path there.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Downloaded text: UTF-8 when the bytes are valid UTF-8, else Windows-1252.
std::optional<std::string> decodeDescription(const platform::Data& bytes) {
  // The strict decoding has to come first: Windows-1252 gives a character to nearly every byte, so
  // trying it first would accept UTF-8 text and garble its accented letters.
  if (std::optional<std::string> utf8 =
          platform::decodeString(bytes, platform::StringEncoding::UTF8)) {
    return utf8;
  }
  return platform::decodeString(bytes, platform::StringEncoding::WindowsCP1252);
}

}  // namespace

// Describes the properties that can be reached by key, which is how rule texts read the item. A
// field without an entry here, such as the date or the digest's cached file, is not offered by
// this table.
const std::shared_ptr<platform::Class>& QNCatalogItem::runtimeClass() {
  using I = QNCatalogItem;
  // A function-local static is initialised once even when several threads arrive together, so the
  // class is built and committed a single time.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<I>("QNCatalogItem", platform::Class::root())
          .property("type", "T@\"NSString\",&",
                    [](const I& i) { return optionalAsValue(i.type()); })
          .property("category", "T@\"NSString\",&",
                    [](const I& i) { return optionalAsValue(i.category()); })
          .property("identifier", "T@\"NSString\",&",
                    [](const I& i) { return optionalAsValue(i.identifier()); })
          .property("name", "T@\"NSString\",&",
                    [](const I& i) { return optionalAsValue(i.name()); })
          .property("version", "T@\"NSString\",&",
                    [](const I& i) { return optionalAsValue(i.version()); })
          .property("size", "T@\"NSNumber\",&",
                    [](const I& i) { return optionalAsValue(i.size()); })
          .property("itemLocation", "T@\"NSURL\",&",
                    [](const I& i) { return urlAsValue(i.itemLocation()); })
          .property("md5Digest", "T@\"NSString\",&",
                    [](const I& i) { return optionalAsValue(i.md5Digest()); })
          .property("installerID", "T@\"NSString\",&",
                    [](const I& i) { return optionalAsValue(i.installerID()); })
          .property("installed", "TB,N", &I::installed)
          .property("inUse", "TB,N", &I::inUse)
          .property("installItem", "TB,N", &I::installItem)
          .property("installerFlags", "Ti,N", &I::installerFlags)
          .property("status", "Ti,N", &I::status, nullptr, false)
          .property("activeDownloadJob", "T@\"QNCatalogJob\",&",
                    [](const I& i) { return Value(i.activeDownloadJob()); })
          .commit();
  return cls;
}

std::shared_ptr<QNCatalogItem> QNCatalogItem::item() {
  // Makes sure the runtime class exists before the first item made here can be reached by key.
  runtimeClass();
  return std::make_shared<QNCatalogItem>();
}

// This checker carries the "item" and "catalog" values that `runRule` sets. It is separate from
// the `QNRuleChecker::sharedChecker` that `localItemFromLocationRecipe` uses.
std::shared_ptr<QNRuleChecker> QNCatalogItem::sharedChecker() {
  static platform::NoDestructor<platform::SharedInstanceSlot<QNRuleChecker>> slot;
  return slot->get([] { return QNRuleChecker::ruleCheckerWithDefaultFunctions(true); });
}

// Jobs can outlast the item, so both are told to stop. No lock is needed: once the destructor
// runs, no shared owner is left. The jobs' blocks tolerate the loss, since they return when
// `job.item()` is null.
QNCatalogItem::~QNCatalogItem() {
  if (activeDownloadJob_) activeDownloadJob_->cancel();
  if (activeDescriptionLoadingJob_) activeDescriptionLoadingJob_->cancel();
}

// ---- Fields

#define QN_CATALOG_ITEM_FIELD(Type, getter, setter, member) \
  Type QNCatalogItem::getter() const {                      \
    Lock lock(monitor());                                   \
    return member;                                          \
  }                                                         \
  void QNCatalogItem::setter(Type value) {                  \
    Lock lock(monitor());                                   \
    member = std::move(value);                              \
  }

// Each getter returns a copy taken under the monitor, so two calls in a row may straddle a change
// by another thread. These setters store and do nothing more: after changing `requirementsRule`,
// for instance, a caller who wants a fresh status must call `updateStatusForCatalog`.
QN_CATALOG_ITEM_FIELD(std::optional<std::string>, type, setType, type_)
QN_CATALOG_ITEM_FIELD(std::optional<std::string>, category, setCategory, category_)
QN_CATALOG_ITEM_FIELD(std::optional<std::string>, identifier, setIdentifier, identifier_)
QN_CATALOG_ITEM_FIELD(std::optional<std::string>, name, setName, name_)
QN_CATALOG_ITEM_FIELD(std::optional<std::string>, version, setVersion, version_)
QN_CATALOG_ITEM_FIELD(std::optional<platform::Date>, date, setDate, date_)
QN_CATALOG_ITEM_FIELD(std::optional<std::int64_t>, size, setSize, size_)
QN_CATALOG_ITEM_FIELD(std::optional<URL>, itemLocation, setItemLocation, itemLocation_)
QN_CATALOG_ITEM_FIELD(std::shared_ptr<platform::Bundle>, itemBundle, setItemBundle, itemBundle_)
QN_CATALOG_ITEM_FIELD(std::optional<std::string>, md5Digest, setMd5Digest, md5Digest_)
QN_CATALOG_ITEM_FIELD(std::optional<std::string>, itemDescription, setItemDescription,
                      itemDescription_)
QN_CATALOG_ITEM_FIELD(std::optional<std::string>, itemDescriptionCached, setItemDescriptionCached,
                      itemDescriptionCached_)
QN_CATALOG_ITEM_FIELD(std::optional<URL>, itemDescriptionURL, setItemDescriptionURL,
                      itemDescriptionURL_)
QN_CATALOG_ITEM_FIELD(std::optional<URL>, itemImageURL, setItemImageURL, itemImageURL_)
QN_CATALOG_ITEM_FIELD(std::optional<std::string>, installerID, setInstallerID, installerID_)
QN_CATALOG_ITEM_FIELD(Value, installerOptions, setInstallerOptions, installerOptions_)
QN_CATALOG_ITEM_FIELD(std::optional<std::string>, requirementsRule, setRequirementsRule,
                      requirementsRule_)
QN_CATALOG_ITEM_FIELD(std::optional<std::string>, preSelectionRule, setPreSelectionRule,
                      preSelectionRule_)
QN_CATALOG_ITEM_FIELD(bool, inUse, setInUse, inUse_)
QN_CATALOG_ITEM_FIELD(bool, installItem, setInstallItem, installItem_)
QN_CATALOG_ITEM_FIELD(std::int32_t, installerFlags, setInstallerFlags, installerFlags_)
QN_CATALOG_ITEM_FIELD(std::shared_ptr<QNCatalogJob>, activeDescriptionLoadingJob,
                      setActiveDescriptionLoadingJob, activeDescriptionLoadingJob_)
QN_CATALOG_ITEM_FIELD(Value, localItemLocationRecipe, setLocalItemLocationRecipe,
                      localItemLocationRecipe_)

#undef QN_CATALOG_ITEM_FIELD

void QNCatalogItem::setItemLocalCopyLocation(std::optional<URL> location) {
  // A location set here takes the place of the derived one. Setting an empty one makes
  // `itemLocalCopyLocation` derive it again on the next request.
  Lock lock(monitor());
  itemLocalCopyLocation_ = std::move(location);
}

bool QNCatalogItem::itemLocalCopyDownloaded() const {
  Lock lock(monitor());
  return itemLocalCopyDownloaded_;
}

// The inner block ends the lock before the status is recomputed, because that step may run a rule
// and announces a change, both of which belong outside the monitor. The two setters below follow
// the same pattern.
void QNCatalogItem::setItemLocalCopyDownloaded(bool downloaded) {
  {
    Lock lock(monitor());
    itemLocalCopyDownloaded_ = downloaded;
  }
  updateStatusForCatalog(nullptr, false);
}

bool QNCatalogItem::itemLocalCopyComplete() const {
  Lock lock(monitor());
  return itemLocalCopyComplete_;
}

void QNCatalogItem::setItemLocalCopyComplete(bool complete) {
  {
    Lock lock(monitor());
    itemLocalCopyComplete_ = complete;
  }
  updateStatusForCatalog(nullptr, false);
}

bool QNCatalogItem::installed() const {
  Lock lock(monitor());
  return installed_;
}

void QNCatalogItem::setInstalled(bool installed) {
  {
    Lock lock(monitor());
    installed_ = installed;
  }
  updateStatusForCatalog(nullptr, false);
}

std::int32_t QNCatalogItem::status() const {
  Lock lock(monitor());
  return status_;
}

// Stores the value as given, with no look at the fields or at a pending or running installation,
// so it can enter and leave the states that `updateStatusForCatalog` holds still.
void QNCatalogItem::setStatus(std::int32_t status) {
  // Declared first, the scope announces after the monitor is let go.
  platform::KeyValueChangeScope scope(*this, "status");
  Lock lock(monitor());
  status_ = status;
}

std::shared_ptr<QNCatalogJob> QNCatalogItem::activeDownloadJob() const {
  Lock lock(monitor());
  return activeDownloadJob_;
}

// The order matters to observers: will-change while the old job is still in place, then the swap,
// then did-change with the new job readable, and last the status that follows from it. A null job
// is how a finished download is cleared.
void QNCatalogItem::setActiveDownloadJob(std::shared_ptr<QNCatalogJob> job) {
  auto self = std::static_pointer_cast<QNCatalogItem>(shared_from_this());
  platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
  center.post(kQNCatalogItemActiveDownloadJobWillChange, self);
  {
    platform::KeyValueChangeScope scope(*this, "activeDownloadJob");
    Lock lock(monitor());
    activeDownloadJob_ = std::move(job);
    // Wakes a `takeOverActiveDownload` that waits for the earlier job to go. The waiter proceeds
    // once this scope has released the monitor.
    activeDownloadJobChanged_.notify_all();
  }
  center.post(kQNCatalogItemActiveDownloadJobDidChange, self);
  updateStatusForCatalog(nullptr, false);
}

std::shared_ptr<QNCatalogRepository> QNCatalogItem::repository() const {
  Lock lock(monitor());
  // The repository is held weakly, so this is null both before one is set and after it has been
  // destroyed; callers must test it.
  return repository_.lock();
}

void QNCatalogItem::setRepository(const std::shared_ptr<QNCatalogRepository>& repository) {
  Lock lock(monitor());
  repository_ = repository;
}

// `repository()` has released the item's monitor by the time the owner is asked. Calling the
// repository with it held would invert the lock order described in `itemLocalCopyLocation`.
std::shared_ptr<QNCatalog> QNCatalogItem::repositoryCatalog() const {
  const std::shared_ptr<QNCatalogRepository> owner = repository();
  return owner ? owner->catalog() : nullptr;
}

std::string QNCatalogItem::description() const {
  const std::shared_ptr<QNCatalogRepository> owner = repository();
  const std::shared_ptr<platform::Bundle> bundle = itemBundle();
  return platform::format(
      "%@: name:%@ identifier:%@ version:%@ itemLocation:%@ itemBundle:%@ repository:%@",
      platform::Object::description(), optionalAsValue(name()), optionalAsValue(identifier()),
      optionalAsValue(version()), urlAsValue(itemLocation()),
      bundle ? Value(bundle->description()) : Value(),
      owner ? Value(owner->description()) : Value());
}

// ---- The item dictionary

void QNCatalogItem::setValuesFromItemDictionary(const Value& d) {
  // Held for the whole fill, so that `hasIdenticalMetadataAs`, which compares under the same
  // monitor, sees the old entry or the new one and no mixture. The status, the marks and a cache
  // location already derived are not touched here.
  Lock lock(monitor());
  type_ = stringEntry(d, "type");
  category_ = stringEntry(d, "category");
  name_ = stringEntry(d, "name");
  identifier_ = stringEntry(d, "identifier");
  version_ = stringEntry(d, "version");
  const Value date = d["date"];
  date_ = date.isDate() ? std::optional<platform::Date>(date.asDate()) : std::nullopt;
  const Value size = d["size"];
  // A size written as text or as a fraction is dropped. The item then has no size to compare, and
  // an arrived download is not marked as downloaded by the size check.
  size_ = size.isInteger() ? std::optional<std::int64_t>(size.integerValue()) : std::nullopt;
  md5Digest_ = stringEntry(d, "md5Digest");
  itemLocation_ = urlEntry(d, "url");
  itemDescription_ = stringEntry(d, "description");
  itemDescriptionURL_ = urlEntry(d, "descriptionURL");
  itemImageURL_ = urlEntry(d, "imageURL");
  installerID_ = stringEntry(d, "installerID");
  const Value options = d["installerOptions"];
  installerOptions_ = options.isDictionary() ? options : Value();
  requirementsRule_ = stringEntry(d, "requirementsRule");
  preSelectionRule_ = stringEntry(d, "preSelectionRule");
  const Value recipe = d["localItemLocationRecipe"];
  // Both forms are kept because `localItemFromLocationRecipe` takes a shorthand string as well as
  // an array of entries.
  localItemLocationRecipe_ = recipe.isString() || recipe.isArray() ? recipe : Value();
}

// ---- Status and rules

void QNCatalogItem::updateStatusForCatalog(std::shared_ptr<QNCatalog> catalog,
                                           bool ignoreCurrentStatus) {
  if (!catalog) catalog = repositoryCatalog();
  // A local item made from a bundle is marked installed before it has a repository. Its status
  // needs no catalog, so that case is exempt from the log line.
  if (!catalog && !(installed() && itemBundle())) {
    platform::log(
        "FIXME: -updateStatusForCatalog called with nil catalog and repository.catalog is also "
        "nil");
  }
  // Reads `status_` directly, so it must be called with the monitor held, as it is in the first
  // look below. Passing `ignoreCurrentStatus` is the way to move an item out of these two states
  // by recomputation.
  const auto frozen = [&] {
    return !ignoreCurrentStatus && (status_ == kQNCatalogItemStatusPendingInstallation ||
                                    status_ == kQNCatalogItemStatusInstalling);
  };
  bool needsRule;
  {
    Lock lock(monitor());
    if (frozen()) return;
    // True when no field settles the status, the same tests in the same order as `computeLocked`.
    // An installed or downloaded item thus costs no rule run.
    needsRule =
        !installed_ && !activeDownloadJob_ && !itemLocalCopyDownloaded_ && !itemLocalCopyComplete_;
  }
  // The rule runs outside the item's monitor: it takes the checker's.
  const bool satisfied = needsRule && requirementsRuleSatisfiedForCatalog(catalog);
  // The status the fields give now; nothing when it is frozen.
  const auto computeLocked = [&]() -> std::optional<std::int32_t> {
    // Checked afresh, because an installation may have been queued while the rule ran outside the
    // monitor; its status must not be overwritten by the older answer.
    if (frozen()) return std::nullopt;
    // The first match wins. An item with a complete cached file and a running job is shown as
    // downloading, and once the job is cleared it falls to downloaded, without the rule being
    // asked.
    if (installed_) return kQNCatalogItemStatusInstalled;
    if (activeDownloadJob_) return kQNCatalogItemStatusDownloading;
    if (itemLocalCopyDownloaded_ || itemLocalCopyComplete_) return kQNCatalogItemStatusDownloaded;
    // `needsRule` can be false here although no field decides: a mark that was set at the first
    // look may have been cleared since. No stored answer exists then, so the rule is run now.
    const bool holds = needsRule ? satisfied : requirementsRuleSatisfiedForCatalog(catalog);
    return holds ? kQNCatalogItemStatusAvailable : kQNCatalogItemStatusUnavailable;
  };
  // Announced with the monitor let go, as `setStatus` does.
  QNCatalogPublishDerivedValue(*this, "status", status_, computeLocked);
}

bool QNCatalogItem::runRule(const std::optional<std::string>& rule,
                            const std::shared_ptr<QNCatalog>& catalog) {
  // No rule means no restriction, so an item without a requirements rule is available, and one
  // without a preselection rule is preselected.
  if (!rule || rule->empty()) return true;
  const std::shared_ptr<QNRuleChecker> checker = sharedChecker();
  // Held from saving the values to restoring them. The checker is shared by all items, and another
  // thread's run in between would see this item's values or put back the wrong ones.
  Lock lock(checker->monitor());
  const Value saved = checker->kvoValues();
  Value values = Value::dictionary({{"item", Value(shared_from_this())}});
  // Without a catalog the key is left out altogether.
  if (catalog) values.set("catalog", Value(catalog));
  checker->setKvoValues(values);
  const bool satisfied = checker->runCheck(*rule, nullptr);
  // Restoring what was there, instead of clearing it, lets a rule run that was started from within
  // another one on the same thread leave the outer run's values intact.
  checker->setKvoValues(saved);
  return satisfied;
}

bool QNCatalogItem::requirementsRuleSatisfiedForCatalog(const std::shared_ptr<QNCatalog>& catalog) {
  return runRule(requirementsRule(), catalog);
}

bool QNCatalogItem::preselectForCatalog(const std::shared_ptr<QNCatalog>& catalog) {
  return runRule(preSelectionRule(), catalog);
}

// ---- Local items

std::shared_ptr<QNCatalogItem> QNCatalogItem::localItemForBundle(
    const std::shared_ptr<platform::Bundle>& bundle) {
  if (!bundle) return nullptr;
  auto local = item();
  const std::string name = platform::Workspace::displayNameAtPath(bundle->bundlePath());
  // The name, identifier and version are set when the bundle supplies them; otherwise the field
  // stays empty, so an absent value is not confused with an empty string.
  if (!name.empty()) local->setName(name);
  local->setItemLocation(URL::fileURLWithPath(bundle->bundlePath().string()));
  local->setItemBundle(bundle);
  if (const std::string identifier = bundle->bundleIdentifier(); !identifier.empty()) {
    local->setIdentifier(identifier);
  }
  // The short version string is preferred and the bundle version stands in for it: "2.1" with
  // build "2140" gives "2.1", and an empty short version gives "2140".
  std::string version = bundle->shortVersionString();
  if (version.empty()) version = bundle->bundleVersion();
  if (!version.empty()) local->setVersion(version);
  // Comes last on purpose. This setter recomputes the status, and the bundle must already be in
  // place for that to pass without a catalog.
  local->setInstalled(true);
  return local;
}

std::shared_ptr<QNCatalogItem> QNCatalogItem::localItemFromLocationRecipe(
    const Value& recipe, const std::shared_ptr<QNCatalogItem>& remoteItem) {
  Value entries = recipe;
  // The shorthand becomes two ordinary entries. For the identifier "com.example.App" the first
  // matches when that is the host application and yields its path; the second asks for
  // "application.installed.com.example.App" outside the package and yields
  // "application.path.com.example.App". The host comes first, so it wins when both hold.
  if (recipe == Value("LaunchServices") && remoteItem) {
    const std::string identifier = remoteItem->identifier().value_or("");
    entries = Value::array(
        {Value::dictionary(
             {{"rule", platform::format("application.hostApplicationBundleID == '%@'", identifier)},
              {"function", "application.hostApplicationPath"}}),
         Value::dictionary({{"rule", platform::format("(application.installed.%@ == 1) && "
                                                      "(application.isBundledInPackage.%@ == 0)",
                                                      identifier, identifier)},
                            {"function", platform::format("application.path.%@", identifier)}})});
  }
  // Also catches the shorthand given without a remote item: nothing was expanded, so `entries` is
  // still a string.
  if (!entries.isArray()) return nullptr;
  // No "item" or "catalog" is set for these runs, so recipe rules cannot rely on the keys that
  // `runRule` provides.
  const std::shared_ptr<QNRuleChecker> checker = QNRuleChecker::sharedChecker();
  for (const Value& entry : entries.asArray()) {
    // Entries are tried in order and the first one that leads to a real bundle ends the search. A
    // malformed entry is passed over and does not stop the rest.
    if (!entry.isDictionary() || !entry["rule"].isString()) continue;
    if (!checker->runCheck(entry["rule"].asString(), nullptr)) continue;
    Value path;
    if (entry["function"].isString()) path = checker->computeFunction(entry["function"].asString());
    // The default stands in when the function is missing or gives no string. A string that is
    // empty or names nothing on disk does not bring in the default; the next test moves on to the
    // following entry.
    if (!path.isString()) {
      const Value fallback = entry["defaultValue"];
      if (fallback.isNone() || !fallback.isString()) continue;
      path = fallback;
    }
    if (path.asString().empty() || !platform::FileManager::fileExistsAtPath(path.asString())) {
      continue;
    }
    if (auto bundle = platform::Bundle::bundleWithPath(path.asString())) {
      return localItemForBundle(bundle);
    }
  }
  return nullptr;
}

std::shared_ptr<QNCatalogItem> QNCatalogItem::correspondingLocalItemFromCatalog(
    const std::shared_ptr<QNCatalog>& catalog, bool outsideOfAppBundle) {
  const std::shared_ptr<QNCatalogRepository> owner = repository();
  // Local items have no counterpart to look up, which also means that `installerForCatalog` sets
  // no target for them.
  if (!catalog || !owner || owner->type() != kQNCatalogRepositoryTypeRemote) return nullptr;
  return catalog->latestLocalItemCorrespondingToRemoteItem(
      std::static_pointer_cast<QNCatalogItem>(shared_from_this()), outsideOfAppBundle);
}

// ---- Installing

std::shared_ptr<QNCatalogItemInstaller> QNCatalogItem::installerForCatalog(
    const std::shared_ptr<QNCatalog>& catalog) {
  if (!catalog) return nullptr;
  const std::optional<QNCatalogItemInstallerClass> installerClass =
      catalog->itemInstallerClassForIdentifier(installerID());
  // A registration may exist with an empty factory function, and calling that would throw.
  if (!installerClass || !installerClass->make) return nullptr;
  std::shared_ptr<QNCatalogItemInstaller> installer = installerClass->make();
  if (!installer) return nullptr;
  installer->setItem(std::static_pointer_cast<QNCatalogItem>(shared_from_this()));
  installer->setOptions(installerOptions());
  installer->setSourceItemURL(itemLocalCopyLocation());
  // An update goes where the present copy lives. A copy at "/Applications/App.app" gives the
  // target folder "/Applications" and the object name "App.app". With no such copy the target is
  // left unset here.
  if (const auto local = correspondingLocalItemFromCatalog(catalog, true)) {
    const std::optional<URL> location = local->itemLocation();
    if (location && location->isFileURL()) {
      const std::filesystem::path path = location->path();
      installer->setTargetItemURL(URL::fileURLWithPath(path.parent_path().string()));
      installer->setTargetItemURLObjectName(path.filename().string());
    }
  }
  // Runs after the item, options, source and target are set, because the evaluation is made on the
  // configured installer.
  installer->evaluate();
  return installer;
}

// ---- The cached download

std::optional<URL> QNCatalogItem::itemLocalCopyLocation() {
  const std::shared_ptr<QNCatalogRepository> owner = repository();
  // Read before the item's monitor is taken: repositories take items' monitors under theirs.
  const std::optional<URL> root = owner && owner->type() == kQNCatalogRepositoryTypeRemote
                                      ? owner->downloadCacheRootURL()
                                      : std::nullopt;
  Lock lock(monitor());
  // Derived once and then kept, so later changes to `itemLocation_` do not move it. With the cache
  // root "/Caches/dl" and a path ending in "/App-1.2.zip" the result is "/Caches/dl/App-1.2.zip".
  // When a part is missing or the name is refused nothing is stored, and the next call tries
  // again.
  if (!itemLocalCopyLocation_ && root && itemLocation_) {
    const std::optional<std::string> name = lastPathComponent(*itemLocation_);
    if (root && name && isSafeFileName(*name)) {
      itemLocalCopyLocation_ =
          URL::fileURLWithPath((std::filesystem::path(root->path()) / *name).string());
    }
  }
  return itemLocalCopyLocation_;
}

bool QNCatalogItem::downloadPassesIntegrityCheck(const std::optional<URL>& file) {
  const std::optional<URL> location = file ? file : itemLocalCopyLocation();
  const std::optional<std::string> expected = md5Digest();
  // Without a digest the answer is false, not "unknown". A caller that wants to accept items
  // without a digest has to test `md5Digest()` first, as the downloaded event does.
  if (!location || !expected) return false;
  const std::optional<std::string> actual = QNTransforms::md5Digest(*location);
  // The texts are compared exactly, letter case included. A file for which no digest can be
  // computed fails as well.
  return actual && *actual == *expected;
}

platform::Error QNCatalogItem::discardDamagedDownload() {
  const std::string text =
      platform::format("The download of %@ is damaged: its checksum does not match the catalog's.",
                       name().value_or(identifier().value_or("")));
  platform::log(text);
  if (const std::optional<URL> cache = itemLocalCopyLocation()) {
    platform::FileManager::removeItemAtPath(cache->path(), nullptr);
    // The side-car goes with the file; left behind, it would describe a part that no longer
    // exists.
    platform::FileManager::removeItemAtPath(QNCatalogJob::resumeInfoFileURLForFile(*cache).path(),
                                            nullptr);
  }
  {
    // The marks are cleared directly, under one lock, so the status is recomputed once below.
    // Using the two setters would recompute it twice and show a state with one mark still set.
    Lock lock(monitor());
    itemLocalCopyDownloaded_ = false;
    itemLocalCopyComplete_ = false;
  }
  updateStatusForCatalog(nullptr, false);
  return QNCatalogErrorWithDescription(kQNCatalogErrorIntegrityOrLocation, text);
}

std::optional<platform::Error> QNCatalogItem::downloadFailure() const {
  Lock lock(monitor());
  return downloadFailure_;
}

bool QNCatalogItem::cachedPartResumable() {
  std::int64_t completed = 0, total = 0;
  // 400 of 1000 bytes can be resumed. Nothing is gained from 0 bytes, and 1000 of 1000 leaves
  // nothing to fetch. A side-car without a total counts as 0 and so fails the second test.
  return hasCachedDownloadCompletedBytes(&completed, &total) && completed > 0 && completed < total;
}

void QNCatalogItem::activeDownloadEnded(const QNCatalogJob& job) {
  const std::optional<platform::Error> error = job.error();
  {
    Lock lock(monitor());
    // A cancel is not a failure, even if the job carries an error for it. A job that succeeded
    // stores an empty error here, so an older failure does not linger.
    downloadFailure_ = job.isCancelled() ? std::nullopt : error;
    if (itemLocalCopyDownloaded_ || itemLocalCopyComplete_) return;
  }
  if (!error && !job.isCancelled()) return;
  const std::optional<URL> cache = itemLocalCopyLocation();
  const std::shared_ptr<QNCatalogRepository> owner = repository();
  if (!cache || !owner) return;
  // Cache names come from the last path component alone, so two items can share one file. The
  // repository tells which listed items claim it.
  const QNCatalogRepository::Items holders = owner->itemsNamingCachedFile(*cache);
  const bool listed =
      std::find(holders.begin(), holders.end(), shared_from_this()) != holders.end();
  // Another listed item of the same file name: its own download deals with the file.
  if (!listed && !holders.empty()) return;
  // What stays is a part of a listed item whose job was cut short and whose side-car still fits.
  // When no listed item claims the file, it is removed whatever its state.
  if (listed && job.cutShortByServerOrCancel() && cachedPartResumable()) return;
  platform::FileManager::removeItemAtPath(cache->path(), nullptr);
  platform::FileManager::removeItemAtPath(QNCatalogJob::resumeInfoFileURLForFile(*cache).path(),
                                          nullptr);
}

bool QNCatalogItem::hasCachedDownloadCompletedBytes(std::int64_t* completed, std::int64_t* total) {
  const std::optional<URL> location = itemLocalCopyLocation();
  const std::optional<std::string> digest = md5Digest();
  // The digest is the key to the side-car. If the catalog now gives another digest for the same
  // file name, the cached part belongs to other content and is reported as absent. On false the
  // outputs are left as they were.
  if (!location || !digest) return false;
  std::optional<std::string> identifier;
  std::optional<std::int64_t> downloaded, length;
  if (!QNCatalogJob::loadResumeInfoForFile(*location, &identifier, &downloaded, &length, nullptr) ||
      identifier != digest) {
    return false;
  }
  // Either output may be null when the caller wants just the answer or one of the numbers.
  if (completed) *completed = downloaded.value_or(0);
  if (total) *total = length.value_or(0);
  return true;
}

// ---- Jobs

void QNCatalogItem::takeOverActiveDownload(const std::shared_ptr<QNCatalogJob>& job) {
  // The caller must not hold the monitor: it is recursive, the wait gives up a single level, and
  // the finalizing job would then be kept out for good.
  std::unique_lock lock(monitor());
  // Looped because after the wait yet another job may have become active; that one has to be
  // cancelled and waited for too.
  while (activeDownloadJob_ && activeDownloadJob_ != job) {
    std::shared_ptr<QNCatalogJob> earlier = activeDownloadJob_;
    // Released before the cancel, since the earlier job's events call back into this item and need
    // the monitor, possibly on another thread.
    lock.unlock();
    earlier->cancel();
    lock.lock();
    // The earlier job clears itself when it finalizes.
    activeDownloadJobChanged_.wait(lock, [&] { return activeDownloadJob_ != earlier; });
  }
  // Forgets the failure of the previous attempt, now that a new one starts.
  downloadFailure_.reset();
  lock.unlock();
  setActiveDownloadJob(job);
}

std::shared_ptr<QNCatalogJob> QNCatalogItem::downloadJob() {
  const std::shared_ptr<QNCatalogRepository> owner = repository();
  const std::optional<URL> location = itemLocation();
  if (!owner || owner->type() != kQNCatalogRepositoryTypeRemote || !location) return nullptr;
  auto job = QNCatalogJob::job();
  job->setDownloadURL(location);
  job->setDownloadedFileURL(itemLocalCopyLocation());
  job->setDownloadToFile(true);
  // Ties the partial file to its content: `hasCachedDownloadCompletedBytes` accepts a side-car
  // whose identifier equals the digest.
  job->setDownloadResumeUniqueIdentifier(md5Digest());
  auto self = std::static_pointer_cast<QNCatalogItem>(shared_from_this());
  job->setItem(self);
  // The block captures nothing and fetches the item from the job, so it adds no ownership of its
  // own.
  job->addBlock(
      [](QNCatalogJob& job, std::uint32_t event) {
        const std::shared_ptr<QNCatalogItem> item = job.item();
        if (!item) return;
        const auto shared = std::static_pointer_cast<QNCatalogJob>(job.shared_from_this());
        switch (event) {
          case kQNCatalogJobEventStarted:
            item->takeOverActiveDownload(shared);
            break;
          case kQNCatalogJobEventAlreadyComplete: {
            // Assumes the worst first: the existing file is to be fetched anew unless it is the
            // item's own cache file and its digest matches. An item without a digest therefore
            // never passes this test.
            job.setDownloadForceNewDownload(true);
            item->setItemLocalCopyDownloaded(true);
            const std::optional<URL> file = job.downloadedFileURL();
            const std::optional<URL> cache = item->itemLocalCopyLocation();
            if (file && cache && *file == *cache && item->downloadPassesIntegrityCheck(file)) {
              job.setDownloadForceNewDownload(false);
              item->setItemLocalCopyComplete(true);
            }
            break;
          }
          case kQNCatalogJobEventDownloaded: {
            if (job.error() || item->itemLocalCopyDownloaded()) break;
            const std::optional<URL> cache = item->itemLocalCopyLocation();
            if (!cache) break;
            // What arrived is not what the catalog describes: it is of no use
            // to anyone, so it goes, and the next attempt downloads afresh.
            if (item->md5Digest() && !item->downloadPassesIntegrityCheck(cache)) {
              job.setError(item->discardDamagedDownload());
              break;
            }
            // A last test by length. With a catalog size of 1000, a file of 998 bytes earns no
            // mark, and the status falls back to the rule once the job is cleared.
            std::optional<platform::FileAttributes> attributes =
                platform::FileManager::attributesOfItemAtPath(cache->path(), nullptr, true);
            if (attributes && item->size() &&
                static_cast<std::int64_t>(attributes->size) == *item->size()) {
              item->setItemLocalCopyDownloaded(true);
            }
            break;
          }
          case kQNCatalogJobEventFinalize:
            // Only a job that ran: one cancelled before it began leaves the
            // file to the download that holds it.
            if (item->activeDownloadJob() == shared) {
              // The cleanup must precede the clearing. Clearing wakes a waiting successor, which
              // may write the same cache file; removing the file after that would destroy its
              // work.
              item->activeDownloadEnded(job);
              item->setActiveDownloadJob(nullptr);
            }
            break;
          default:
            break;
        }
      },
      kQNCatalogJobEventStarted | kQNCatalogJobEventAlreadyComplete | kQNCatalogJobEventDownloaded |
          kQNCatalogJobEventFinalize);
  return job;
}

std::shared_ptr<QNCatalogJob> QNCatalogItem::descriptionDownloadJobForCatalog(
    const std::shared_ptr<QNCatalog>& catalog) {
  const std::optional<URL> url = itemDescriptionURL();
  // Text already at hand, from the list or from an earlier load, makes a download needless.
  if (!url || itemDescriptionCached() || itemDescription()) return nullptr;
  std::string text = url->absoluteString();
  if (text.find(kItemInstalledVersionPlaceholder) != std::string::npos) {
    const std::shared_ptr<QNCatalogItem> local = correspondingLocalItemFromCatalog(catalog, false);
    // A path with "?from=__INSTALLED_VERSION__" becomes "?from=2.1" when version 2.1 is found, and
    // "?from=none" when there is no local item or it has no version.
    const std::string version = local && local->version() ? *local->version() : "none";
    // The version comes from a bundle and may hold characters such as spaces, so it is escaped
    // before it goes into the URL text.
    text = QNStringTools::stringByReplacingString(
        text, std::string(kItemInstalledVersionPlaceholder),
        URL::addingPercentEscapes(version, platform::CharacterSet::urlAllowed()), 0);
  }
  const std::optional<URL> resolved = URL::fromString(text);
  if (!resolved) return nullptr;
  auto job = QNCatalogJob::job();
  job->setDownloadURL(resolved);
  // The body stays in memory, where the downloaded event picks it up; no cache file or side-car is
  // involved.
  job->setDownloadToFile(false);
  job->setItem(std::static_pointer_cast<QNCatalogItem>(shared_from_this()));
  job->addBlock(
      [](QNCatalogJob& job, std::uint32_t event) {
        const std::shared_ptr<QNCatalogItem> item = job.item();
        if (!item) return;
        const auto shared = std::static_pointer_cast<QNCatalogJob>(job.shared_from_this());
        if (event == kQNCatalogJobEventStarted) {
          // The earlier load is cancelled without waiting for its end, unlike a file download, as
          // the two share no file.
          if (std::shared_ptr<QNCatalogJob> earlier = item->activeDescriptionLoadingJob()) {
            earlier->cancel();
          }
          item->setActiveDescriptionLoadingJob(shared);
        } else if (event == kQNCatalogJobEventDownloaded) {
          // Only a successful response reaches here: error pages are never descriptions.
          if (std::optional<platform::Data> body = job.downloadedData()) {
            // Text that cannot be decoded leaves the cached description empty, so a later call can
            // make a job again.
            item->setItemDescriptionCached(decodeDescription(*body));
          }
        } else if (event == kQNCatalogJobEventFinalize) {
          // A cancelled earlier load finalizes after its successor has registered; without this
          // comparison it would clear the newer job.
          if (item->activeDescriptionLoadingJob() == shared) {
            item->setActiveDescriptionLoadingJob(nullptr);
          }
        }
      },
      kQNCatalogJobEventStarted | kQNCatalogJobEventDownloaded | kQNCatalogJobEventFinalize);
  return job;
}

// ---- Metadata and message flags

bool QNCatalogItem::hasIdenticalMetadataAs(const QNCatalogItem& other) const {
  if (this == &other) return true;
  // Takes both monitors with deadlock avoidance, so two threads may compare the same pair in
  // opposite directions.
  std::scoped_lock lock(monitor(), other.monitor());
  // Bundles are equal by path, because two objects may describe the same folder. Repositories, at
  // the end, are compared by identity, and two items without a living one count as equal.
  const bool sameBundle = (!itemBundle_ && !other.itemBundle_) ||
                          (itemBundle_ && other.itemBundle_ &&
                           itemBundle_->bundlePath() == other.itemBundle_->bundlePath());
  return type_ == other.type_ && category_ == other.category_ && identifier_ == other.identifier_ &&
         name_ == other.name_ && version_ == other.version_ && date_ == other.date_ &&
         size_ == other.size_ && itemLocation_ == other.itemLocation_ && sameBundle &&
         md5Digest_ == other.md5Digest_ && itemDescription_ == other.itemDescription_ &&
         itemDescriptionURL_ == other.itemDescriptionURL_ && installerID_ == other.installerID_ &&
         installerOptions_ == other.installerOptions_ &&
         requirementsRule_ == other.requirementsRule_ &&
         preSelectionRule_ == other.preSelectionRule_ &&
         localItemLocationRecipe_ == other.localItemLocationRecipe_ &&
         repository_.lock() == other.repository_.lock();
}

std::int32_t QNCatalogItem::messageFlags() {
  // Fetched before the lock, as the repository must not be asked with the item's monitor held.
  const std::shared_ptr<QNCatalog> catalog = repositoryCatalog();
  Lock lock(monitor());
  // -1 marks flags not loaded yet. The answer is kept, including the default 0 used without a
  // catalog, until `setMessageFlags` changes it.
  if (messageFlags_ == -1) {
    if (catalog) {
      messageFlags_ =
          catalog->messageFlagsForItem(std::static_pointer_cast<QNCatalogItem>(shared_from_this()));
    } else {
      platform::log(platform::format(
          "No catalog set for item %@ in -messageFlags on first request: using default flags",
          description()));
      messageFlags_ = 0;
    }
  }
  return messageFlags_;
}

void QNCatalogItem::setMessageFlags(std::int32_t flags) {
  {
    Lock lock(monitor());
    // An unchanged value stops here, so the catalog is not asked to store it again.
    if (messageFlags_ == flags) return;
    messageFlags_ = flags;
  }
  // Setting -1 just forgets the loaded value: nothing is stored, and the next `messageFlags` call
  // loads it afresh.
  if (flags == -1) return;
  if (const std::shared_ptr<QNCatalog> catalog = repositoryCatalog()) {
    catalog->setMessageFlags(flags, std::static_pointer_cast<QNCatalogItem>(shared_from_this()));
  }
}
