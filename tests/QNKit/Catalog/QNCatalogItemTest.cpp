/*
 * Checks how a catalog item reads its dictionary, works out its status, finds installed
 * applications and cached downloads, compares itself with other items and keeps its message flags.
 * Items are mostly built inside a repository by the shared fixtures; where rules or message flags
 * need a catalog, the repository is added to one first. Files are written below the fixtures'
 * catalog root, and the expected paths are built from it. Several tests also touch process-wide
 * state: the shared rule checker, the registered applications, the main bundle path and the
 * default notification center.
 */
#include "QNKit/Catalog/QNCatalogItem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/NSCategories/QNURLTransforms.h"
#include "QNKit/RuleChecker/QNRuleChecker.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/LocalHTTPServer.h"
#include "platform/testing/LogCapture.h"
#include "tests/QNKit/Catalog/CatalogFixtures.h"

namespace {

namespace fs = std::filesystem;
using catalogfixtures::catalogRoot;
using catalogfixtures::itemIn;
using catalogfixtures::remoteRepository;
using platform::URL;
using platform::Value;

// Writes the least that makes a folder an application bundle: an Info.plist in Contents, with
// parent folders created as needed. An empty version string leaves its key out, so a caller
// chooses which of the two version keys exist. The write gets no error object, so a failure shows
// only in the expectations that read the bundle.
fs::path applicationAt(const fs::path& path, const std::string& identifier,
                       const std::string& shortVersion, const std::string& version) {
  fs::create_directories(path / "Contents");
  Value info = Value::dictionary({{"CFBundleIdentifier", identifier}});
  if (!shortVersion.empty()) info.set("CFBundleShortVersionString", shortVersion);
  if (!version.empty()) info.set("CFBundleVersion", version);
  platform::PropertyList::writeFile(info, path / "Contents" / "Info.plist",
                                    platform::PropertyListFormat::Xml, nullptr);
  return path;
}

TEST(QNCatalogItem, ReadsTheItemDictionaryAndLeavesWrongTypesOut) {
  auto item = QNCatalogItem::item();
  EXPECT_EQ(item->messageFlags(), 0);  // no catalog: 0, logged
  item->setValuesFromItemDictionary(
      Value::dictionary({{"type", "item"},
                         {"category", "majorUpdates"},
                         {"name", "Tool"},
                         {"identifier", "com.example.tool"},
                         {"version", "2.1"},
                         {"date", platform::Date{100}},
                         {"size", 1234},
                         {"md5Digest", "0123456789abcdef0123456789abcdef"},
                         {"url", "https://example.com/files/Tool.zip"},
                         {"description", 42},  // wrong type: absent
                         {"descriptionURL", "https://example.com/d?v=__INSTALLED_VERSION__"},
                         {"imageURL", "not a url"},
                         {"installerID", "com.quenlark.installer.app"},
                         {"installerOptions", Value::dictionary({{"k", 1}})},
                         {"requirementsRule", "1 == 1"},
                         {"localItemLocationRecipe", "LaunchServices"}}));
  EXPECT_EQ(item->type(), "item");
  EXPECT_EQ(item->category(), "majorUpdates");
  EXPECT_EQ(item->version(), "2.1");
  EXPECT_EQ(item->date(), platform::Date{100});
  EXPECT_EQ(item->size(), 1234);
  EXPECT_EQ(item->itemLocation()->absoluteString(), "https://example.com/files/Tool.zip");
  // The number 42 under "description" is not converted to text; the field stays absent.
  EXPECT_FALSE(item->itemDescription());
  // The right type is not enough here: a string that makes no URL leaves the field absent too.
  EXPECT_FALSE(item->itemImageURL());
  EXPECT_EQ(item->installerOptions(), Value::dictionary({{"k", 1}}));
  EXPECT_EQ(item->localItemLocationRecipe(), Value("LaunchServices"));
  EXPECT_FALSE(item->preSelectionRule());
}

// One row of the status table: the item's fields, its requirements rule, the status it starts from
// and the status the update must give.
struct StatusCase {
  const char* name;
  bool installed, activeJob, downloaded, complete;
  const char* rule;  // requirements
  // Matters because some statuses survive an update: rows starting at 4 and 5 keep them unless the
  // update is forced.
  std::int32_t before;
  bool force;
  std::int32_t expected;
};

class QNCatalogItemStatus : public ::testing::TestWithParam<StatusCase> {};

// The rows fix the precedence. Installed wins over an active job, a job over a downloaded copy,
// and a downloaded or complete copy over the requirements rule. The rule only chooses between 0
// and 1 when nothing else applies, and one that cannot be parsed counts as not satisfied.
TEST_P(QNCatalogItemStatus, FollowsTheFieldsInOrder) {
  const StatusCase& c = GetParam();
  auto catalog = QNCatalog::catalog();
  auto repository = remoteRepository();
  catalog->addRepository(repository);
  auto item = itemIn(repository, Value::dictionary({{"requirementsRule", c.rule}}));
  item->setStatus(kQNCatalogItemStatusPendingInstallation);  // the setters leave it
  item->setInstalled(c.installed);
  item->setItemLocalCopyDownloaded(c.downloaded);
  item->setItemLocalCopyComplete(c.complete);
  if (c.activeJob) item->setActiveDownloadJob(QNCatalogJob::job());
  // Comes after the setters because attaching a download job can itself move the status; the
  // update must start from the row's value.
  item->setStatus(c.before);
  item->updateStatusForCatalog(catalog, c.force);
  EXPECT_EQ(item->status(), c.expected);
  item->setActiveDownloadJob(nullptr);
}

// "installed" sets every flag and a false rule and still expects 6; "downloading" has a downloaded
// copy as well as a job and expects 2. "forced" starts at 5 like "installing_stays", but force
// lets the installed flag take it to 6. The row names become test name suffixes, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, QNCatalogItemStatus,
    ::testing::Values(StatusCase{"unavailable", false, false, false, false, "1 == 2", 1, false, 0},
                      StatusCase{"available", false, false, false, false, "", 0, false, 1},
                      StatusCase{"broken_rule", false, false, false, false, "(((", 1, false, 0},
                      StatusCase{"downloaded", false, false, true, false, "1 == 2", 0, false, 3},
                      StatusCase{"complete", false, false, false, true, "", 0, false, 3},
                      StatusCase{"downloading", false, true, true, false, "", 0, false, 2},
                      StatusCase{"installed", true, true, true, true, "1 == 2", 0, false, 6},
                      StatusCase{"pending_stays", true, false, false, false, "", 4, false, 4},
                      StatusCase{"installing_stays", false, false, false, false, "", 5, false, 5},
                      StatusCase{"forced", true, false, false, false, "", 5, true, 6}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

// Rules reach the item and the catalog by key, on the shared checker.
TEST(QNCatalogItem, RulesSeeTheItemAndRestoreTheCheckersValues) {
  auto catalog = QNCatalog::catalog();
  auto repository = remoteRepository();
  catalog->addRepository(repository);
  auto item = itemIn(repository, Value::dictionary({{"version", "2.0"},
                                                    {"requirementsRule", "item.version == '2.0'"},
                                                    {"preSelectionRule", "catalog.state == 7"}}));
  // A marker on the shared checker: evaluating a rule has to put back the values it found, or the
  // last expectation no longer sees it.
  QNCatalogItem::sharedChecker()->setKvoValues(Value::dictionary({{"kept", 1}}));
  EXPECT_TRUE(item->requirementsRuleSatisfiedForCatalog(catalog));
  EXPECT_FALSE(item->preselectForCatalog(catalog));
  EXPECT_EQ(QNCatalogItem::sharedChecker()->kvoValues(), Value::dictionary({{"kept", 1}}));
}

TEST(QNCatalogItem, LocalItemsComeFromBundlesAndRecipes) {
  // Has both version keys; the short one, "2.1", is the version expected below, not "210".
  const fs::path other =
      applicationAt(catalogRoot() / "Applications" / "Tool.app", "com.example.tool", "2.1", "210");
  platform::Workspace::registerApplication(other);
  // Has only the bundle version, so "7" must be used in place of the absent short version. It is
  // not registered with the workspace, only set as the main bundle.
  const fs::path host = applicationAt(catalogRoot() / "Host.app", "com.quenlark.host", "", "7");
  platform::Bundle::setMainBundlePath(host);

  auto local = QNCatalogItem::localItemForBundle(platform::Bundle::bundleWithPath(other));
  ASSERT_TRUE(local);
  EXPECT_EQ(local->identifier(), "com.example.tool");
  EXPECT_EQ(local->version(), "2.1");
  // The plist holds no name, so this one comes from the file name "Tool.app" without its
  // extension.
  EXPECT_EQ(local->name(), "Tool");
  EXPECT_TRUE(local->installed());
  EXPECT_EQ(local->status(), kQNCatalogItemStatusInstalled);

  auto remote = QNCatalogItem::item();
  remote->setIdentifier("com.example.tool");
  auto found = QNCatalogItem::localItemFromLocationRecipe(Value("LaunchServices"), remote);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->itemLocation(), URL::fileURLWithPath(other.string()));
  // The host application by the first entry of the expansion.
  remote->setIdentifier("com.quenlark.host");
  found = QNCatalogItem::localItemFromLocationRecipe(Value("LaunchServices"), remote);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version(), "7");
  // The recipe looks for the remote item's identifier; without a remote item there is nothing to
  // look for.
  EXPECT_FALSE(QNCatalogItem::localItemFromLocationRecipe(Value("LaunchServices"), nullptr));
  // The rule holds and the path exists, but a lone dictionary is no recipe: entries count only
  // inside an array.
  EXPECT_FALSE(QNCatalogItem::localItemFromLocationRecipe(
      Value::dictionary({{"rule", "1 == 1"}, {"defaultValue", other.string()}}), remote));
  // Entries are tried in order: skipped ones, then a default path.
  const Value recipe = Value::array(
      {Value("not a dictionary"), Value::dictionary({{"function", "x"}}),
       Value::dictionary({{"rule", "1 == 2"}, {"defaultValue", other.string()}}),
       Value::dictionary({{"rule", "1 == 1"}, {"defaultValue", 3}}),
       Value::dictionary({{"rule", "1 == 1"}, {"defaultValue", (catalogRoot() / "gone").string()}}),
       Value::dictionary(
           {{"rule", "1 == 1"}, {"function", "nothing.here"}, {"defaultValue", other.string()}})});
  // The first five entries yield nothing: a string, a function without a rule, a false rule, a
  // default that is a number and a path that does not exist. The sixth names an unknown function,
  // so its default path is used.
  found = QNCatalogItem::localItemFromLocationRecipe(recipe, remote);
  ASSERT_TRUE(found);
  // The remote item still carries the host's identifier, so a default path is accepted without
  // matching it.
  EXPECT_EQ(found->identifier(), "com.example.tool");
}

TEST(QNCatalogItem, CacheFileNamesComeOnlyFromSafeLastPathComponents) {
  auto repository = remoteRepository("quenlark.repository.cache");
  const auto location = [&](const char* url) {
    return itemIn(repository, Value::dictionary({{"url", url}}))->itemLocalCopyLocation();
  };
  // The folder is the repository's identifier and the file name is the last path component,
  // percent-decoded: "Tool%201.zip" becomes "Tool 1.zip".
  EXPECT_EQ(location("https://example.com/files/Tool%201.zip"),
            URL::fileURLWithPath(
                (catalogRoot() / "cache" / "quenlark.repository.cache" / "Tool 1.zip").string()));
  EXPECT_FALSE(location("https://example.com/"));
  EXPECT_FALSE(location("https://example.com/files/.."));
  // The check must follow decoding: "%2e%2e" is ".." by then and would lead out of the
  // repository's folder.
  EXPECT_FALSE(location("https://example.com/files/%2e%2e"));
  // Decodes to "a/b", which is two path components rather than one file name.
  EXPECT_FALSE(location("https://example.com/a%2fb"));
  // Local items have none.
  auto local = QNCatalogRepository::initLocalRepositoryAddCurrentApplication(false, "local");
  EXPECT_FALSE(itemIn(local, Value::dictionary({{"url", "https://example.com/x.zip"}}))
                   ->itemLocalCopyLocation());
}

TEST(QNCatalogItem, ChecksDownloadsAndSideCarsAgainstItsDigest) {
  auto repository = remoteRepository();
  // Has to be the path the item derives from its repository and URL, or it would not find the
  // file.
  const fs::path file = catalogRoot() / "cache" / "quenlark.repository.test" / "Tool.zip";
  fs::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the seven bytes are on disk
  // before the digest is taken.
  std::ofstream(file) << "payload";
  const std::string digest = *QNTransforms::md5Digest(URL::fileURLWithPath(file.string()));
  auto item =
      itemIn(repository,
             Value::dictionary({{"url", "https://example.com/Tool.zip"}, {"md5Digest", digest}}));
  EXPECT_TRUE(item->downloadPassesIntegrityCheck());
  item->setMd5Digest(std::string(32, '0'));
  EXPECT_FALSE(item->downloadPassesIntegrityCheck());
  // Without a digest there is nothing to check against, and the download fails rather than passes.
  item->setMd5Digest(std::nullopt);
  EXPECT_FALSE(item->downloadPassesIntegrityCheck());

  item->setMd5Digest(digest);
  std::int64_t completed = -1, total = -1;
  // The partial file alone is not enough to resume; the saved resume info is needed as well.
  EXPECT_FALSE(item->hasCachedDownloadCompletedBytes(&completed, &total));
  ASSERT_TRUE(QNCatalogJob::saveResumeInfoForFile(URL::fileURLWithPath(file.string()), digest, 10));
  EXPECT_TRUE(item->hasCachedDownloadCompletedBytes(&completed, &total));
  // The completed count is the size of the file, 7 bytes of "payload"; the total of 10 comes from
  // the resume info.
  EXPECT_EQ(completed, 7);
  EXPECT_EQ(total, 10);
  // Resume info saved under another digest belongs to a different download and is not used.
  item->setMd5Digest("another");
  EXPECT_FALSE(item->hasCachedDownloadCompletedBytes(&completed, &total));
}

TEST(QNCatalogItem, MetadataEqualityLeavesOutImageFlagsAndStatus) {
  auto repository = remoteRepository();
  const Value dictionary = Value::dictionary(
      {{"identifier", "com.example.tool"}, {"version", "1"}, {"imageURL", "https://x/a.png"}});
  auto a = itemIn(repository, dictionary);
  auto b = itemIn(repository, dictionary);
  b->setItemImageURL(URL::fromString("https://x/b.png"));
  b->setStatus(kQNCatalogItemStatusDownloaded);
  b->setItemDescriptionCached("cached");
  EXPECT_TRUE(a->hasIdenticalMetadataAs(*b));
  b->setVersion("2");
  EXPECT_FALSE(a->hasIdenticalMetadataAs(*b));
  // Same dictionary, but a repository with another identifier: where an item comes from is part of
  // the comparison.
  auto c = itemIn(remoteRepository("other"), dictionary);
  EXPECT_FALSE(a->hasIdenticalMetadataAs(*c));
}

// Answers 2 whatever was stored, so a read that gives 2 after 3 was set must have come from the
// storage and not from the item's own copy.
class RecordingStorage : public QNCatalogStorageDelegate {
 public:
  std::int32_t messageFlagsForItem(const std::shared_ptr<QNCatalogItem>&, QNCatalog&) override {
    ++reads;
    return 2;
  }
  void setMessageFlags(std::int32_t flags, const std::shared_ptr<QNCatalogItem>&,
                       QNCatalog&) override {
    stored.push_back(flags);
  }
  int reads = 0;
  std::vector<std::int32_t> stored;
};

TEST(QNCatalogItem, MessageFlagsLiveInTheCatalogsStorage) {
  auto catalog = QNCatalog::catalog();
  auto repository = remoteRepository();
  catalog->addRepository(repository);
  auto storage = std::make_shared<RecordingStorage>();
  catalog->setStorageDelegate(storage);
  auto item = itemIn(repository, Value::dictionary({{"type", "message"}}));
  EXPECT_EQ(item->messageFlags(), 2);
  EXPECT_EQ(item->messageFlags(), 2);
  EXPECT_EQ(storage->reads, 1);
  item->setMessageFlags(3);
  item->setMessageFlags(3);
  item->setMessageFlags(-1);  // the next read loads them again
  EXPECT_EQ(item->messageFlags(), 2);
  // Setting 3 twice stores it once, and -1 is not stored: it only drops the item's copy.
  EXPECT_EQ(storage->stored, std::vector<std::int32_t>{3});
  // One read for the first two calls, which share the loaded value, and one after the -1.
  EXPECT_EQ(storage->reads, 2);
}

TEST(QNCatalogItem, ChangingTheDownloadJobIsAnnounced) {
  auto item = QNCatalogItem::item();
  std::vector<std::string> heard;
  auto& center = platform::NotificationCenter::defaultCenter();
  auto will = center.addObserver(kQNCatalogItemActiveDownloadJobWillChange, item.get(),
                                 [&](const platform::Notification&) { heard.push_back("will"); });
  // Looks at the item while the notification is delivered, which shows that the new job, or its
  // absence, is already in place by then.
  auto did = center.addObserver(
      kQNCatalogItemActiveDownloadJobDidChange, item.get(), [&](const platform::Notification&) {
        heard.push_back(item->activeDownloadJob() ? "did:set" : "did:nil");
      });
  item->setActiveDownloadJob(QNCatalogJob::job());
  EXPECT_EQ(item->status(), kQNCatalogItemStatusDownloading);
  item->setActiveDownloadJob(nullptr);
  // Checked without running the run loop: the notifications have arrived by the time the setter
  // returns.
  EXPECT_EQ(heard, (std::vector<std::string>{"will", "did:set", "will", "did:nil"}));
  // The blocks hold references to locals of this test while the center outlives it, so both
  // observers must go before the test returns.
  center.removeObserver(will);
  center.removeObserver(did);
}

}  // namespace
