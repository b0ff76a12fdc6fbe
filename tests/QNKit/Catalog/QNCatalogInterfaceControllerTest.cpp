/*
 * Exercises the offer to put the running application into the Applications folder. A test places a
 * bundle somewhere, makes it the main bundle, queues the answer to the alert and substitutes the
 * helper, all before making the one call under test. It then looks at the alert shown, the steps
 * sent to the helper and whether the application quit. A real read-only tmpfs serves for the cases
 * that depend on such a volume, and those tests are skipped where it cannot be mounted.
 */
#include "QNKit/Catalog/QNCatalogInterfaceController.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalogHelperAccess.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "platform/core/StateRoot.h"
#include "platform/host/HostConfiguration.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/Workspace.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "tests/QNKit/Catalog/InstallFixtures.h"

namespace {

namespace fs = std::filesystem;
using installtest::HelperRecord;
using platform::Value;

// Short names for the expected step lists. The lists are compared as whole vectors, so the order
// of steps counts as much as their presence.
constexpr std::int64_t kWait = kQNCatalogScriptOperationWaitForQuit;
constexpr std::int64_t kLaunch = kQNCatalogScriptOperationLaunchApplication;
constexpr std::int64_t kTrash = kQNCatalogScriptOperationTrash;
constexpr std::int64_t kCopy = kQNCatalogScriptOperationCopy;
constexpr std::int64_t kReplace = kQNCatalogScriptOperationReplace;

// Writes "<folder>/Tarnwell.app" named "Tarnwell" and makes it the main bundle.
fs::path runFrom(const fs::path& folder) {
  const fs::path app = folder / "Tarnwell.app";
  installtest::writeAppBundle(app, "com.quenlark.tarnwell", "1");
  const platform::Data info = catalogfixtures::plistBytes(
      Value::dictionary({{"CFBundleIdentifier", "com.quenlark.tarnwell"},
                         {"CFBundleName", "Tarnwell"},
                         {"CFBundleExecutable", "App"},
                         {"CFBundleVersion", "1"}}));
  // Written after writeAppBundle(), so that this property list is the one that stands. It supplies
  // the name that the alert texts are expected to show.
  catalogtest::writeFile(app / "Contents/Info.plist", std::string(info.begin(), info.end()));
  platform::Bundle::setMainBundlePath(app);
  return app;
}

// Sets up a Downloads folder and an Applications folder in the simulated host, with a system
// version on which the offer from Downloads applies.
class ApplicationsFolderOffer : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Application::sharedApplication()->setExitsOnTerminate(false);
    platform::HostConfiguration::setOsVersion({10, 11, 6});
    root_ = catalogfixtures::catalogRoot();
    fs::create_directories(platform::StateRoot::downloadsDirectory());
    fs::create_directories(applications_);
    // Makes the test's own folder the place where applications belong, so nothing outside the
    // test's root is the target.
    platform::Workspace::setApplicationRoots({applications_});
  }

  fs::path root_;
  // Initialized when the fixture is constructed, so it is already usable in SetUp(), which creates
  // the folder.
  fs::path applications_ = catalogfixtures::catalogRoot() / "Applications";
};

// Goes through the conditions for the offer one by one: place, system version, the user's answer
// and the helper's answer.
TEST_F(ApplicationsFolderOffer, OffersTheMoveFromDownloadsOnlyWhereItApplies) {
  struct Case {
    const char* name;
    platform::OSVersion version;
    const char* folder;  // below the state root
    std::int64_t answer;
    bool helperAccepts;
    bool copyInApplications;
    bool asked;
    std::vector<std::int64_t> sent;  // file operations; none: nothing sent
    // Separate from sent, because a refused script was sent all the same and yet the application
    // must not quit.
    bool quits;
  };
  const std::int64_t yes = platform::kAlertFirstButtonReturn;
  const std::int64_t no = platform::kAlertSecondButtonReturn;
  // An existing copy turns Copy into Replace; the other steps stay. Trash comes last, so the
  // original goes only after the new copy was launched. 10.11.6 and 10.10.5 lead to the question,
  // 10.12.0 does not. "Downloads2" makes sure the folder is matched as a whole name and not as the
  // start of a path.
  const Case cases[] = {
      {"from a sub-folder of Downloads",
       {10, 11, 6},
       "Downloads/new",
       yes,
       true,
       false,
       true,
       {kWait, kCopy, kLaunch, kTrash},
       true},
      {"over an older copy",
       {10, 10, 5},
       "Downloads",
       yes,
       true,
       true,
       true,
       {kWait, kReplace, kLaunch, kTrash},
       true},
      {"answered No", {10, 11, 6}, "Downloads", no, true, false, true, {}, false},
      {"refused by the helper",
       {10, 11, 6},
       "Downloads",
       yes,
       false,
       false,
       true,
       {kWait, kCopy, kLaunch, kTrash},
       false},
      {"on 10.12", {10, 12, 0}, "Downloads", yes, true, false, false, {}, false},
      {"from a folder named like Downloads",
       {10, 11, 6},
       "Downloads2",
       yes,
       true,
       false,
       false,
       {},
       false},
      {"from elsewhere on a writable volume",
       {10, 11, 6},
       "Elsewhere",
       yes,
       true,
       false,
       false,
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The general reset goes first and the version and application roots are set again after it.
    // Application and alerts are reset as well, or a quit or an alert from the previous row would
    // count for this one.
    platform::testing::resetSimulatedHost();
    platform::HostConfiguration::setOsVersion(c.version);
    platform::Workspace::setApplicationRoots({applications_});
    platform::Application::resetForTesting();
    platform::Application::sharedApplication()->setExitsOnTerminate(false);
    platform::Alert::resetForTesting();
    // An earlier row may have left a copy here, which would change the expected Copy into Replace.
    fs::remove_all(applications_ / "Tarnwell.app");
    if (c.copyInApplications) {
      installtest::writeAppBundle(applications_ / "Tarnwell.app", "com.quenlark.tarnwell", "0");
    }
    const fs::path app = runFrom(root_ / c.folder);
    // Queued before the call, because the alert is answered from the queue while the call is
    // running. It is queued even for rows that expect no question, so an unexpected alert would
    // get an answer and be noticed by the count.
    platform::Alert::queueResponseForTesting(c.answer);
    HelperRecord helper;
    helper.accept = c.helperAccepts;
    QNCatalogHelperAccess::ScopedSubstituteForTesting substitute(nullptr, helper.sender());

    QNCatalogInterfaceController::offerInstallingToApplicationsFolder();

    const auto alerts = platform::Alert::shownAlertsForTesting();
    ASSERT_EQ(alerts.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(alerts[0].messageText, "Move Tarnwell to Applications folder and relaunch?");
      EXPECT_EQ(alerts[0].buttonTitles, (std::vector<std::string>{"Move and relaunch", "No"}));
      EXPECT_EQ(alerts[0].informativeText,
                "Tarnwell was launched from a download or read-only location. It's recommended to "
                "move Tarnwell to the Applications folder and run it from there.");
    }
    if (c.sent.empty()) {
      EXPECT_TRUE(helper.sent.empty());
    } else {
      ASSERT_EQ(helper.sent.size(), 1u);
      EXPECT_EQ(installtest::fileOperations(helper.sent[0]), c.sent);
      const platform::Array& steps = helper.sent[0];
      const auto launch = std::find_if(steps.begin(), steps.end(), [](const Value& step) {
        return step["operation"].integerValue() == kLaunch;
      });
      ASSERT_NE(launch, steps.end());
      // The launch must name the copy in the Applications folder, not the bundle the application
      // was started from.
      EXPECT_EQ(platform::URL::fromString((*launch)["URL"].asString())->path(),
                (applications_ / "Tarnwell.app").string());
    }
    // Read without pumping the run loop, so the termination has to have happened by the time the
    // call returns.
    EXPECT_EQ(platform::Application::sharedApplication()->isTerminated(), c.quits);
  }
}

// A tmpfs mounted at `path`, made read-only after `fill` wrote into it.
class ReadOnlyMount {
 public:
  // The order is fixed: mount writable, fill, then remount read-only. If the first mount fails,
  // fill is not called and readOnly() stays false, which the tests use to skip. If only the
  // remount fails, mounted_ is already true and the destructor still unmounts.
  template <typename Fill>
  ReadOnlyMount(const fs::path& path, Fill fill) : path_(path) {
    fs::create_directories(path);
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=4m") != 0) return;
    mounted_ = true;
    fill();
    readOnly_ = ::mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4m") == 0;
  }
  ~ReadOnlyMount() {
    // MNT_DETACH takes the mount out of the tree at once even if something still uses it, so
    // cleaning up the folder afterwards is not held up by a busy mount.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool readOnly() const { return readOnly_; }

 private:
  fs::path path_;
  bool mounted_ = false;
  bool readOnly_ = false;
};

// From a read-only volume the original cannot be removed, so the alert says Copy instead of Move
// and the script has no Trash step. The script is then really executed to check the copy.
TEST_F(ApplicationsFolderOffer, CopiesFromAReadOnlyVolumeAndTheCopyRuns) {
  const fs::path volume = root_ / "Volume";
  fs::path app;
  // The bundle has to be written inside the callback, the only time when the volume accepts it.
  ReadOnlyMount mount(volume, [&] { app = runFrom(volume); });
  if (!mount.readOnly()) GTEST_SKIP() << "no read-only mount can be made here";
  // The copy takes the Applications folder's owner; the read-only source
  // cannot change.
  ASSERT_EQ(::chown(applications_.c_str(), 12345, 12345), 0);
  platform::Alert::queueResponseForTesting(platform::kAlertFirstButtonReturn);
  HelperRecord helper;
  QNCatalogHelperAccess::ScopedSubstituteForTesting substitute(nullptr, helper.sender());

  QNCatalogInterfaceController::offerInstallingToApplicationsFolder();

  const auto alerts = platform::Alert::shownAlertsForTesting();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].messageText, "Copy Tarnwell to Applications folder and relaunch?");
  EXPECT_EQ(alerts[0].buttonTitles, (std::vector<std::string>{"Copy and relaunch", "No"}));
  ASSERT_EQ(helper.sent.size(), 1u);
  EXPECT_EQ(installtest::fileOperations(helper.sent[0]),
            (std::vector<std::int64_t>{kWait, kCopy, kLaunch}));
  EXPECT_TRUE(platform::Application::sharedApplication()->isTerminated());

  // What the helper runs once this process quit (here without the wait).
  platform::Array steps;
  // The wait is left out because it waits for this very process to quit, and the steps are run
  // from within it.
  for (const Value& step : helper.sent[0]) {
    if (step["operation"].integerValue() != kWait) steps.push_back(step);
  }
  const auto script = QNCatalogScript::oneLineScript();
  std::optional<platform::Error> error;
  EXPECT_TRUE(script->executeRecording(steps, &error, nullptr)) << error->description();
  const fs::path copied = applications_ / "Tarnwell.app";
  EXPECT_EQ(installtest::versionOfBundleAt(copied), "version 1");
  struct stat info {};
  // Looks at a file deep inside the bundle, so the owner must have been applied to the contents
  // and not just to the top folder.
  ASSERT_EQ(::stat((copied / "Contents/MacOS/App").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 12345u);
  EXPECT_TRUE(fs::exists(app));
}

// A read-only location alone is not enough for the offer: an application already in the
// Applications folder has nowhere to go. The mount covers the folder that SetUp() created.
TEST_F(ApplicationsFolderOffer, NothingIsOfferedInsideTheApplicationsFolderOnAReadOnlyVolume) {
  ReadOnlyMount mount(applications_, [&] { runFrom(applications_); });
  if (!mount.readOnly()) GTEST_SKIP() << "no read-only mount can be made here";
  HelperRecord helper;
  QNCatalogHelperAccess::ScopedSubstituteForTesting substitute(nullptr, helper.sender());
  QNCatalogInterfaceController::offerInstallingToApplicationsFolder();
  EXPECT_TRUE(platform::Alert::shownAlertsForTesting().empty());
  EXPECT_TRUE(helper.sent.empty());
}

}  // namespace
