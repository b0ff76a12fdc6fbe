/*
 * Exercises the catalog that merges the items of local and remote repositories into one index and
 * answers which are the latest and which are updates. The tests fill repositories directly,
 * through a repository dictionary, or by refreshing a signed list from a local HTTP server; items
 * set by hand are followed by a reload before the index is queried. Refreshes and job batches
 * finish asynchronously, so the tests run the main loop until a condition holds. The last tests
 * use several threads to check that repository and catalog work cannot block each other and that
 * state changes are announced with no monitor held.
 */
#include "QNKit/Catalog/QNCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/Kernel/QNObjectBlockObserver.h"
#include "QNKit/network/QNWebRequest.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/LocalHTTPServer.h"
#include "platform/testing/ScriptedHTTPServer.h"
#include "platform/testing/TestTimeLimit.h"
#include "tests/QNKit/Catalog/CatalogFixtures.h"

namespace {

namespace fs = std::filesystem;
using catalogfixtures::catalogRoot;
using catalogfixtures::itemIn;
using catalogfixtures::remoteRepository;
using catalogfixtures::TestListSigner;
using platform::URL;
using platform::Value;
using platform::testing::LocalHTTPServer;

// Sorted as text, so a comparison does not depend on the order in which the catalog lists its
// items. An item without a version shows as "-".
std::vector<std::string> versionsOf(const QNCatalog::Items& items) {
  std::vector<std::string> versions;
  for (const auto& item : items) versions.push_back(item->version().value_or("-"));
  std::sort(versions.begin(), versions.end());
  return versions;
}

// A catalog with a local repository and a remote one, in that order.
struct LocalAndRemote {
  // The tests unpack this struct with structured bindings, which go by declaration order: catalog,
  // local, remote. Reordering the members would silently swap the names there.
  std::shared_ptr<QNCatalog> catalog = QNCatalog::catalog();
  std::shared_ptr<QNCatalogRepository> local =
      QNCatalogRepository::initLocalRepositoryAddCurrentApplication(false, "local");
  std::shared_ptr<QNCatalogRepository> remote = remoteRepository();

  LocalAndRemote() {
    catalog->addRepository(local);
    catalog->addRepository(remote);
  }
};

// The rule is empty unless a test needs an item whose requirements fail, for which "1 == 2"
// serves.
Value catalogEntry(const char* identifier, const char* version, const char* rule = "") {
  return Value::dictionary({{"type", "item"},
                            {"identifier", identifier},
                            {"version", version},
                            {"url", std::string("https://example.com/") + identifier + version},
                            {"requirementsRule", rule}});
}

// Collects the outcome of one refresh. The completion captures this object by pointer, so it has
// to outlive the refresh, and each refresh gets a fresh one because done is not reset.
struct CatalogRefresh {
  QNCatalog::Jobs jobs;
  std::optional<platform::Error> error;
  bool cancelled = false;
  std::atomic<bool> done{false};

  QNCatalog::UpdateCompletion completion() {
    return [this](QNCatalog&, const QNCatalog::Jobs& batch,
                  const std::optional<platform::Error>& first, bool wasCancelled) {
      jobs = batch;
      error = first;
      cancelled = wasCancelled;
      // Set last: a thread that sees done as true also sees the three results written before it.
      done = true;
    };
  }
  bool wait() {
    // Runs the main loop while waiting, so work queued for the main thread can go on. The answer
    // is false when the condition was not met.
    return platform::testing::runMainUntilCondition([this] { return done.load(); });
  }
};

// A catalog whose remote repository reads its list from a server in this process. Lists are signed
// with the test signer, whose certificate is installed for the length of each test and removed
// afterwards.
class QNCatalogWithServer : public ::testing::Test {
 protected:
  void SetUp() override {
    signer_.installCertificate();
    catalog_ = QNCatalog::catalog();
    local_ = QNCatalogRepository::initLocalRepositoryAddCurrentApplication(
        false, "quenlark.repository.local");
    remote_ = remoteRepository("quenlark.repository.tarnwell", server_.url("/catalogs/list.plist"));
    catalog_->addRepository(local_);
    catalog_->addRepository(remote_);
  }
  void TearDown() override { TestListSigner::removeCertificate(); }

  // Signs the items as one list and puts it at the path the remote repository reads. Call it
  // before starting the refresh that should see them.
  void serveList(std::vector<Value> items) {
    const platform::Data list = signer_.signedList(
        Value::dictionary({{"items", Value(platform::Array(items.begin(), items.end()))}}));
    server_.serveBody("/catalogs/list.plist", std::string(list.begin(), list.end()));
  }

  LocalHTTPServer server_;
  const TestListSigner& signer_ = TestListSigner::shared();
  std::shared_ptr<QNCatalog> catalog_;
  std::shared_ptr<QNCatalogRepository> local_, remote_;
};

TEST_F(QNCatalogWithServer, StateFollowsTheRepositoriesThroughARefresh) {
  local_->addItem(itemIn(local_, catalogEntry("com.example.tool", "1.2")));
  serveList({catalogEntry("com.example.tool", "1.10"), catalogEntry("com.example.other", "3")});
  EXPECT_EQ(catalog_->state(), kQNCatalogStateInitialized);
  // Gathers each announced state, so the test can check the whole sequence and not only where it
  // ends.
  std::vector<std::int32_t> seen;
  const void* token = QNObjectBlockObserver::addObserverForKeyPath(
      *catalog_, "state", 0, this,
      [&](const std::shared_ptr<platform::Object>&, const std::string&,
          const platform::KeyValueChange&, const void*) { seen.push_back(catalog_->state()); });
  ASSERT_TRUE(token);
  CatalogRefresh refresh;
  auto jobs = catalog_->updateRepositoriesWithCompletionBlock(refresh.completion());
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->size(), 1u);  // the local repository has no list
  // Already updating when the call returns, before the main loop has run.
  EXPECT_EQ(catalog_->state(), kQNCatalogStateUpdating);
  EXPECT_TRUE(catalog_->busy());
  ASSERT_TRUE(refresh.wait());
  EXPECT_FALSE(refresh.error);
  // The completion gets the same batch of jobs that the call returned.
  EXPECT_EQ(refresh.jobs, *jobs);
  EXPECT_EQ(catalog_->state(), kQNCatalogStateReady);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{kQNCatalogStateUpdating, kQNCatalogStateReady}));
  // The completion can come before the catalog stops being busy. Waiting here matters because a
  // refresh started while busy is refused.
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return !catalog_->busy(); }));
  // The index holds both repositories: 1.10 is newer than 1.2.
  EXPECT_EQ(versionsOf(catalog_->availableUpdatesFilteredByPredicate(nullptr, false)),
            (std::vector<std::string>{"1.10", "3"}));
  EXPECT_EQ(versionsOf(catalog_->latestLocalItemsFilteredByPredicate(nullptr, false)),
            std::vector<std::string>{"1.2"});
  // The observer refers to the local vector seen. Taking it off here also keeps the failing
  // refresh below out of that vector.
  QNObjectBlockObserver::removeObserverWithObserverBlockToken(*catalog_, token);

  // A failing refresh: state 2 and an error in the list's words, the
  // request's beneath.
  server_.handle("/catalogs/list.plist", [](const LocalHTTPServer::Request&) {
    LocalHTTPServer::Response response;
    response.status = 503;
    return response;
  });
  CatalogRefresh failed;
  catalog_->updateRepositoriesWithCompletionBlock(failed.completion());
  ASSERT_TRUE(failed.wait());
  EXPECT_EQ(failed.error->code(), kQNCatalogErrorServerStatus);
  EXPECT_EQ(failed.error->underlyingError()->code(), 503);
  EXPECT_EQ(catalog_->state(), kQNCatalogStateUpdateFailed);
  // The repository keeps the error too, so it can be read after the completion has run.
  EXPECT_EQ(remote_->lastUpdateError()->code(), kQNCatalogErrorServerStatus);
}

TEST_F(QNCatalogWithServer, ARefreshWhileBusyAnswersCodeTwo) {
  // A server that never answers keeps the job running, and with it the catalog busy, for as long
  // as the test needs.
  platform::testing::ScriptedHTTPServer stalled(platform::testing::ScriptedHTTPServer::silent());
  auto job = QNCatalogJob::job();
  job->setDownloadURL(URL::fromString(stalled.url("/slow")));
  ASSERT_TRUE(catalog_->scheduleJobs({job}, nullptr, true));
  // A second batch is refused, not queued behind the first.
  EXPECT_FALSE(catalog_->scheduleJobs({QNCatalogJob::job()}, nullptr, true));
  CatalogRefresh refresh;
  EXPECT_FALSE(catalog_->updateRepositoriesWithCompletionBlock(refresh.completion()));
  // Checked without running the main loop: a refused refresh calls its completion before the call
  // returns.
  ASSERT_TRUE(refresh.done);
  EXPECT_EQ(refresh.error->domain(), kQNCatalogErrorDomain);
  EXPECT_EQ(refresh.error->code(), kQNCatalogErrorBusy);
  // The refusal comes before any repository is touched, so this one has not moved to updating.
  EXPECT_EQ(remote_->state(), kQNCatalogStateInitialized);
  // Cancelling everything finalizes the batch and frees the catalog.
  catalog_->cancelAllJobs();
  // The batch is finalized only after the cancelling call, so the loop has to run before the
  // catalog is free.
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return !catalog_->busy(); }));
  // An empty batch holds nothing busy.
  EXPECT_TRUE(catalog_->scheduleJobs({}, nullptr, true));
  EXPECT_FALSE(catalog_->busy());
}

// Three identifiers, each with a different outcome. For "same" both sides have 2.0, for "old" the
// local 1.0 beats the remote 0.9, and "new" exists only remotely, with a rule that fails.
TEST(QNCatalog, PicksTheLatestItemsPerIdentifier) {
  auto [catalog, local, remote] = LocalAndRemote();
  auto installed = itemIn(local, catalogEntry("com.example.same", "2.0"));
  auto remoteSame = itemIn(remote, catalogEntry("com.example.same", "2.0"));
  remoteSame->setInstalled(true);  // installed in this run
  local->setItems({installed, itemIn(local, catalogEntry("com.example.old", "1.0"))});
  remote->setItems({remoteSame, itemIn(remote, catalogEntry("com.example.old", "0.9")),
                    itemIn(remote, catalogEntry("com.example.new", "1.0", "1 == 2")),
                    itemIn(remote, Value::dictionary({{"version", "5"}}))});
  // Called once both repositories hold their items, so the index queried below covers both.
  catalog->reloadRepositoriesItems();
  EXPECT_EQ(catalog->allItems().size(), 6u);  // the one without identifier is listed, not indexed
  // Only "new" is an update. The local item wins "old" as the newer and "same" as the equal one.
  EXPECT_EQ(versionsOf(catalog->availableUpdatesFilteredByPredicate(nullptr, false)),
            std::vector<std::string>{"1.0"});
  // With true, items whose rule fails are dropped. The only update has the rule "1 == 2", so
  // nothing is left.
  EXPECT_TRUE(catalog->availableUpdatesFilteredByPredicate(nullptr, true).empty());
  catalog->setFavorInstalledUpToDateRemoteItems(true);
  // The flag takes effect without another reload: the installed remote 2.0 now wins over the equal
  // local one and joins the updates.
  EXPECT_EQ(versionsOf(catalog->availableUpdatesFilteredByPredicate(nullptr, false)),
            (std::vector<std::string>{"1.0", "2.0"}));
  EXPECT_EQ(catalog->latestItemsUsingPredicate(
                [](const QNCatalogItem& item) { return item.identifier() == "com.example.same"; },
                nullptr, nullptr, false)[0],
            remoteSame);
  // Removing a repository's items leaves its identifiers empty.
  catalog->removeItemsOfRepository(remote);
  // With the remote items gone there can be no update, while the local 1.0 and 2.0 are still
  // found.
  EXPECT_TRUE(catalog->availableUpdatesFilteredByPredicate(nullptr, false).empty());
  EXPECT_EQ(versionsOf(catalog->latestLocalItemsFilteredByPredicate(nullptr, false)),
            (std::vector<std::string>{"1.0", "2.0"}));
}

// On an equal version the local item stays the latest; with the flag that
// favours remote items, an installed remote one takes its place, and only an
// installed one.
TEST(QNCatalog, AnEqualRemoteItemReplacesTheLocalOneOnlyWhenFavouredAndInstalled) {
  struct Case {
    bool favour;
    bool remoteInstalled;
    bool remoteChosen;
  };
  // All four combinations of the two flags. Only when both are true is the remote item chosen.
  for (const Case& c : {Case{false, false, false}, Case{false, true, false},
                        Case{true, false, false}, Case{true, true, true}}) {
    SCOPED_TRACE(::testing::Message()
                 << "favour " << c.favour << ", installed " << c.remoteInstalled);
    // A new catalog for each case, so no item or flag carries over from the one before.
    auto [catalog, local, remote] = LocalAndRemote();
    auto localItem = itemIn(local, catalogEntry("com.example.same", "2.0"));
    auto remoteItem = itemIn(remote, catalogEntry("com.example.same", "2.0"));
    remoteItem->setInstalled(c.remoteInstalled);
    local->setItems({localItem});
    remote->setItems({remoteItem});
    catalog->reloadRepositoriesItems();
    catalog->setFavorInstalledUpToDateRemoteItems(c.favour);
    const QNCatalog::Items latest =
        catalog->latestItemsUsingPredicate(nullptr, nullptr, nullptr, false);
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_EQ(latest[0], c.remoteChosen ? remoteItem : localItem);
    // Updates are latest items that are remote, so the count follows the choice: 1 for the remote
    // item, 0 for the local one.
    EXPECT_EQ(catalog->availableUpdatesFilteredByPredicate(nullptr, false).size(),
              c.remoteChosen ? 1u : 0u);
  }
}

TEST(QNCatalog, FindsLocalCounterpartsOutsideOtherBundles) {
  auto [catalog, local, remote] = LocalAndRemote();
  // The newer helper, 3.0, sits inside another application's bundle and the older 1.0 stands on
  // its own. Version and location point to different items, so the answer shows which one counted.
  auto inside = itemIn(local, catalogEntry("com.example.helper", "3.0"));
  inside->setItemLocation(
      URL::fileURLWithPath("/Applications/Other.app/Contents/Library/Helper.app"));
  auto outside = itemIn(local, catalogEntry("com.example.helper", "1.0"));
  outside->setItemLocation(URL::fileURLWithPath("/Applications/Helper.app"));
  local->setItems({inside, outside});
  auto wanted = itemIn(remote, catalogEntry("com.example.helper", "4.0"));
  remote->setItems({wanted});
  catalog->reloadRepositoriesItems();
  EXPECT_EQ(wanted->correspondingLocalItemFromCatalog(catalog, false), inside);
  // With true, items inside another bundle are passed over, so the older 1.0 is answered.
  EXPECT_EQ(wanted->correspondingLocalItemFromCatalog(catalog, true), outside);
  EXPECT_FALSE(outside->correspondingLocalItemFromCatalog(catalog, false));  // not remote
}

TEST(QNCatalog, MovesItemsMadeFromRecipesIntoTheLocalRepository) {
  const fs::path app = catalogRoot() / "Applications" / "Tool.app";
  fs::create_directories(app / "Contents");
  platform::PropertyList::writeFile(Value::dictionary({{"CFBundleIdentifier", "com.example.tool"},
                                                       {"CFBundleShortVersionString", "1.0"}}),
                                    app / "Contents" / "Info.plist",
                                    platform::PropertyListFormat::Xml, nullptr);
  // Has to come before the repository reads its entries: the recipe below finds the application
  // through this registration.
  platform::Workspace::registerApplication(app);
  auto [catalog, local, remote] = LocalAndRemote();
  Value entry = catalogEntry("com.example.tool", "2.0");
  // Asks the repository to look for an installed copy by itself. The item it makes takes its
  // version, 1.0, from the bundle's Info.plist and not from the entry, which says 2.0.
  entry.set("localItemLocationRecipe", "LaunchServices");
  remote->updateFromRepoDict(Value::dictionary({{"items", Value::array({entry})}}));
  // The item made from the recipe waits in the remote repository until the catalog reloads and
  // moves it to the local one.
  ASSERT_EQ(remote->autocreatedLocalItems().size(), 1u);
  catalog->reloadRepositoriesItems();
  EXPECT_TRUE(remote->autocreatedLocalItems().empty());
  ASSERT_EQ(local->items().size(), 1u);
  EXPECT_EQ(local->items()[0]->version(), "1.0");
  EXPECT_EQ(remote->items()[0]->correspondingLocalItemFromCatalog(catalog, true),
            local->items()[0]);
  // The path is the cache folder, the repository's identifier, then item identifier and version
  // joined without a separator: "com.example.tool" and "2.0" give "com.example.tool2.0".
  EXPECT_EQ(
      *remote->items()[0]->itemLocalCopyLocation(),
      URL::fileURLWithPath(
          (catalogRoot() / "cache" / "quenlark.repository.test" / "com.example.tool2.0").string()));
}

// A repository announcing its state on one thread while the catalog works
// through its repositories on another: one lock order, no deadlock.
TEST(QNCatalog, RepositoryStateChangesAndCatalogWorkDoNotDeadlock) {
  auto [catalog, local, remote] = LocalAndRemote();
  remote->setItems({itemIn(remote, catalogEntry("com.example.tool", "1"))});
  // A deadlock depends on how two threads happen to interleave, so one pass would prove little.
  // Many rounds make a wrong lock order likely to show.
  constexpr int kRounds = 2000;
  auto finishing = std::async(std::launch::async, [&] {
    for (int i = 0; i < kRounds; ++i) {
      // Each round changes the repository's state twice, to updating and to ready, so every round
      // has changes to announce.
      remote->setState(kQNCatalogStateUpdating);
      remote->finishRefresh(std::nullopt, false);
    }
  });
  auto reloading = std::async(std::launch::async, [&] {
    for (int i = 0; i < kRounds; ++i) {
      catalog->reloadRepositoriesItems();
      catalog->updateState();
    }
  });
  const auto limit = platform::testing::outcomeWaitLimit();
  // Each wait has the full limit for itself, and the second is skipped when the first has run out.
  const bool finished = finishing.wait_for(limit) == std::future_status::ready &&
                        reloading.wait_for(limit) == std::future_status::ready;
  // A future from std::async joins its thread in the destructor. Returning from the test would
  // therefore hang as well, so the process is ended at once.
  if (!finished) {
    ADD_FAILURE() << "the catalog and a repository deadlocked";
    std::_Exit(1);  // the deadlocked threads cannot be joined
  }
  // The last change of the remote repository is a refresh finished without error, so the catalog
  // ends ready however the rounds were interleaved.
  EXPECT_EQ(catalog->state(), kQNCatalogStateReady);
}

// Whether another thread can read what is observed while the observer runs:
// it can only when the announcement comes with the object's monitor let go.
template <typename Read>
QNObjectBlockObserverBlock readsFromAnotherThread(Read read, std::vector<bool>* readable) {
  // Builds an observer that starts a second thread to do the read and notes whether it finished
  // within the limit. If the announcing thread held the monitor, the read would wait for the
  // observer and the observer for the read, until the limit ends it with false.
  return [read, readable](const std::shared_ptr<platform::Object>&, const std::string&,
                          const platform::KeyValueChange&, const void*) {
    // Detached: when the read is blocked, it finishes once the observer has
    // returned, and nothing here waits for that.
    auto done = std::make_shared<std::promise<void>>();
    // The promise is shared because the detached thread may outlive this call and still has to
    // fulfil it. The read is copied into the thread for the same reason.
    std::future<void> finished = done->get_future();
    std::thread([read, done] {
      read();
      done->set_value();
    }).detach();
    readable->push_back(finished.wait_for(platform::testing::outcomeWaitLimit()) ==
                        std::future_status::ready);
  };
}

TEST(QNCatalogPublication, ItemStatusAndCatalogStateAreAnnouncedWithTheirMonitorsFree) {
  auto catalog = QNCatalog::catalog();
  auto repository = remoteRepository();
  catalog->addRepository(repository);
  auto item = itemIn(repository, catalogEntry("com.example.tool", "1"));
  std::vector<bool> statusReadable;
  // The read captures the item by shared pointer, so the item stays alive even for a thread that
  // finishes late.
  ASSERT_TRUE(QNObjectBlockObserver::addObserverForKeyPath(
      *item, "status", 0, &statusReadable,
      readsFromAnotherThread([item] { return item->status(); }, &statusReadable)));
  item->setInstalled(true);  // recomputed: installed
  item->setStatus(kQNCatalogItemStatusPendingInstallation);
  // Two announcements, one for each setter, and a read from another thread got through during
  // both.
  EXPECT_EQ(statusReadable, (std::vector<bool>{true, true}));

  std::vector<bool> stateReadable;
  ASSERT_TRUE(QNObjectBlockObserver::addObserverForKeyPath(
      *catalog, "state", 0, &stateReadable,
      readsFromAnotherThread([catalog] { return catalog->state(); }, &stateReadable)));
  catalog->addRepository(
      QNCatalogRepository::initLocalRepositoryAddCurrentApplication(false, "local"));
  repository->setState(kQNCatalogStateUpdating);   // 0 → 1, from the repository's observer
  repository->finishRefresh(std::nullopt, false);  // → 3
  // Adding the local repository announced nothing, as it left the state unchanged. The two entries
  // come from the changes to updating and to ready.
  EXPECT_EQ(stateReadable, (std::vector<bool>{true, true}));
  EXPECT_EQ(catalog->state(), kQNCatalogStateReady);
}

}  // namespace
