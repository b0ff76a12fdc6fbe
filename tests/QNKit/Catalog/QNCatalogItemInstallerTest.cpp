/*
 * Exercises the route from a remote catalog item through its installer to an installed
 * application, checking the returned error, script and flags against what is really on disk. The
 * application tests mostly follow one order: build the item, cache an archive for it, ask the item
 * for an installer, then run it through a small wrapper that gathers the three results. An
 * ordinary install is finished when the call returns and leaves an empty script, while an update
 * of the running application changes nothing yet and hands back a script for later. Injected file
 * failures and a substitute helper stand in for missing permissions, so the privileged paths are
 * covered too.
 */
#include "QNKit/Catalog/QNCatalogItemInstaller.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/Catalog/QNCatalogHelperAccess.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogItemAppInstaller.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperManager.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptPolicy.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/LogCapture.h"
#include "tests/QNKit/Catalog/CatalogScriptFixtures.h"
#include "tests/QNKit/Catalog/InstallFixtures.h"

namespace {

namespace fs = std::filesystem;
using installtest::InstallSetup;
using installtest::versionOfBundleAt;
using platform::Array;
using platform::Value;

// Application tests that use this pair place the archive with cacheArchive before installing, so
// the bytes do not have to come from the loopback address.
constexpr char kAppID[] = "com.quenlark.other";
constexpr char kAppURL[] = "http://127.0.0.1:9/items/Other.zip";

// An empty error means success. A script that is not empty is work the caller still has to run, so
// success alone does not mean the files on disk have changed.
struct Install {
  std::optional<platform::Error> error;
  Array script;
  std::int32_t flags = 0;
};

// Callers may pass the dereferenced result of installerForCatalog directly: that temporary lives
// until the end of the full expression, so the reference stays valid for the whole call.
Install install(QNCatalogItemInstaller& installer) {
  Install result;
  result.error = installer.installWithPostInstallScript(&result.script, &result.flags);
  return result;
}

TEST(QNCatalogItemInstaller, AutoregistrationFindsTheAppInstallerButNotTheBase) {
  InstallSetup setup;
  const auto app = setup.catalog->itemInstallerClassForIdentifier("com.quenlark.installer.app");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->runtimeClass, QNCatalogItemAppInstaller::runtimeClass());
  EXPECT_EQ(app->make()->identifier(), "com.quenlark.installer.app");
  // This has to come before the registration below, since the same identifier is answered from
  // then on.
  EXPECT_FALSE(setup.catalog->itemInstallerClassForIdentifier("com.quenlark.installer.nop"));

  // The base class answers an item once a caller registers it.
  setup.catalog->registerItemInstallerClass(QNCatalogItemInstaller::installerClass());
  // No archive is cached for this item. The base installer still reports success with an empty
  // script, so it does not need a download.
  auto item = setup.remoteItem("com.quenlark.nop", "1", kAppURL, "com.quenlark.installer.nop");
  const auto installer = item->installerForCatalog(setup.catalog);
  ASSERT_TRUE(installer);
  EXPECT_EQ(installer->identifier(), "com.quenlark.installer.nop");
  const Install result = install(*installer);
  EXPECT_FALSE(result.error);
  EXPECT_TRUE(result.script.empty());
}

// The missing installer shows up as an empty result rather than as an error, so callers have to
// test it before dereferencing.
TEST(QNCatalogItemInstaller, AnItemWithoutARegisteredInstallerGetsNone) {
  InstallSetup setup;
  EXPECT_FALSE(setup.remoteItem(kAppID, "2", kAppURL, "com.quenlark.installer.unknown")
                   ->installerForCatalog(setup.catalog));
  EXPECT_FALSE(setup.remoteItem(kAppID, "2", kAppURL, "")->installerForCatalog(setup.catalog));
}

TEST(QNCatalogItemInstaller, IsConfiguredFromTheItemAndItsLocalCounterpart) {
  InstallSetup setup;
  // The copy lies outside the Applications folder, so a target of "Mine" can only have come from
  // the local counterpart and not from a default.
  const fs::path installed = catalogtest::scratch() / "Mine" / "Other.app";
  setup.installedLocally(installed, kAppID);
  auto item = setup.remoteItem(kAppID, "2", kAppURL);
  item->setInstallerOptions(Value::dictionary({{"key", "value"}}));

  const auto installer = item->installerForCatalog(setup.catalog);
  ASSERT_TRUE(installer);
  EXPECT_EQ(installer->item(), item);
  EXPECT_EQ(installer->options()["key"], Value("value"));
  EXPECT_EQ(installer->sourceItemURL(), item->itemLocalCopyLocation());
  ASSERT_TRUE(installer->targetItemURL());
  // The counterpart's path is split in two: for Mine/Other.app the target URL is the folder Mine,
  // and the last component is kept apart as the object name "Other.app".
  EXPECT_EQ(installer->targetItemURL()->path(), (catalogtest::scratch() / "Mine").string());
  EXPECT_EQ(installer->targetItemURLObjectName(), "Other.app");
  // Nothing here made the item the running application, so no relaunch is asked for.
  EXPECT_EQ(installer->installerFlags(), 0);
}

TEST(QNCatalogItemInstaller, ACounterpartInsideAnotherBundleIsNoTarget) {
  InstallSetup setup;
  // The counterpart is part of Host.app, and replacing it in place would alter the contents of
  // that other bundle. Both target values therefore stay unset, and the installer has to choose a
  // location by other means.
  const fs::path nested = catalogtest::scratch() / "Host.app/Contents/Library/Other.app";
  setup.installedLocally(nested, kAppID);
  const auto installer = setup.remoteItem(kAppID, "2", kAppURL)->installerForCatalog(setup.catalog);
  ASSERT_TRUE(installer);
  EXPECT_FALSE(installer->targetItemURL());
  EXPECT_FALSE(installer->targetItemURLObjectName());
}

TEST(QNCatalogItemAppInstaller, CopiesANewApplicationIntoTheApplicationsFolder) {
  InstallSetup setup;
  auto item = setup.remoteItem(kAppID, "2", kAppURL);
  setup.cacheArchive(item, "Other", kAppID, "2");
  const auto installer = item->installerForCatalog(setup.catalog);
  ASSERT_TRUE(installer);

  const Install result = install(*installer);
  ASSERT_FALSE(result.error) << result.error->description();
  // The copy is carried out during the call, so no step and no flag is left for the caller.
  EXPECT_TRUE(result.script.empty());
  EXPECT_EQ(result.flags, 0);
  const fs::path installed = setup.applications / "Other.app";
  EXPECT_EQ(versionOfBundleAt(installed), "version 2");
  EXPECT_TRUE(item->installed());
  // The new application joins the local repository.
  const auto local = setup.catalog->latestLocalItemCorrespondingToRemoteItem(item, true);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->itemLocation()->path(), installed.string());
  EXPECT_EQ(local->version(), "2");
}

TEST(QNCatalogItemAppInstaller, ReplacesAnApplicationWhereItIsInstalled) {
  InstallSetup setup;
  const fs::path installed = catalogtest::scratch() / "Mine" / "Other.app";
  setup.installedLocally(installed, kAppID);
  auto item = setup.remoteItem(kAppID, "2", kAppURL);
  setup.cacheArchive(item, "Other", kAppID, "2");

  const Install result = install(*item->installerForCatalog(setup.catalog));
  ASSERT_FALSE(result.error) << result.error->description();
  EXPECT_EQ(versionOfBundleAt(installed), "version 2");
  // The update must go to the place of the old copy; a second bundle in the Applications folder
  // would leave two versions side by side.
  EXPECT_FALSE(fs::exists(setup.applications / "Other.app"));
  EXPECT_TRUE(item->installed());
  // The counterpart existed: no second local item.
  std::size_t localItems = 0;
  // The comparison yields 0 or 1, so the sum counts the items with this identifier. It would be 2
  // if the installer added a new entry instead of keeping the existing counterpart.
  for (const auto& each : setup.local->items()) localItems += each->identifier() == kAppID;
  EXPECT_EQ(localItems, 1u);
}

// The application is known to the workspace here but was not added as a local item, so the
// installer has no counterpart to take a target from. A plain registered location is followed,
// while one inside Host.app is passed over in favour of the Applications folder.
TEST(QNCatalogItemAppInstaller, FollowsTheWorkspaceUnlessTheAppLiesInAnotherPackage) {
  struct Case {
    const char* registered;  // below the scratch folder
    const char* expected;    // below the scratch folder, or "" for the Applications folder
  };
  for (const Case& c : {Case{"Tools/Other.app", "Tools/Other.app"},
                        Case{"Host.app/Contents/Helpers/Other.app", ""}}) {
    SCOPED_TRACE(c.registered);
    InstallSetup setup;
    const fs::path registered = catalogtest::scratch() / c.registered;
    installtest::writeAppBundle(registered, kAppID, "1");
    platform::Workspace::registerApplication(registered);
    auto item = setup.remoteItem(kAppID, "2", kAppURL);
    setup.cacheArchive(item, "Other", kAppID, "2");

    const Install result = install(*item->installerForCatalog(setup.catalog));
    ASSERT_FALSE(result.error) << result.error->description();
    const fs::path expected =
        *c.expected ? catalogtest::scratch() / c.expected : setup.applications / "Other.app";
    EXPECT_EQ(versionOfBundleAt(expected), "version 2");
    // Bundles and the workspace registration are undone by hand so that the second case cannot
    // find the application where the first one left it.
    fs::remove_all(catalogtest::scratch());
    fs::remove_all(setup.applications);
    platform::Workspace::unregisterApplication(registered);
  }
}

TEST(QNCatalogItemAppInstaller, HandsTheRunningApplicationsUpdateBackWithRelaunch) {
  InstallSetup setup;
  const fs::path running = setup.runAs("com.quenlark.tarnwell");
  auto item = setup.remoteItem("com.quenlark.tarnwell", "2", kAppURL);
  setup.cacheArchive(item, "Tarnwell", "com.quenlark.tarnwell", "2");

  const auto installer = item->installerForCatalog(setup.catalog);
  ASSERT_TRUE(installer);
  // The flag can be read before the install runs, so a caller can learn in advance that a relaunch
  // will follow. The install then reports the same value.
  EXPECT_EQ(installer->installerFlags(), kQNCatalogInstallerFlagRequiresRelaunch);
  const Install result = install(*installer);
  ASSERT_FALSE(result.error) << result.error->description();
  EXPECT_EQ(result.flags, kQNCatalogInstallerFlagRequiresRelaunch);
  // Nothing changes now: the replacement of the running bundle comes back.
  EXPECT_EQ(versionOfBundleAt(running), "version 1");
  EXPECT_FALSE(item->installed());
  // Exactly one file operation is handed back: a single replace, with no separate remove and copy.
  EXPECT_EQ(installtest::fileOperations(result.script),
            std::vector<std::int64_t>{kQNCatalogScriptOperationReplace});
  // The script also holds steps that are not file operations, so the replace is searched for by
  // its operation number instead of being taken from a fixed position.
  const auto replace = std::find_if(result.script.begin(), result.script.end(), [](const Value& s) {
    return s["operation"].integerValue() == kQNCatalogScriptOperationReplace;
  });
  ASSERT_NE(replace, result.script.end());
  const auto replaced = platform::URL::fromString((*replace)["toURL"].asString());
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->path(), running.string());

  // Run here, the script does the replacement.
  auto script = QNCatalogScript::oneLineScript();
  // Running the recorded steps in this process shows that the script is complete by itself: the
  // bundle was still at version 1 above and is at version 2 afterwards, without another call to
  // the installer.
  std::optional<platform::Error> error;
  EXPECT_TRUE(script->executeRecording(result.script, &error, nullptr));
  EXPECT_EQ(versionOfBundleAt(running), "version 2");
}

TEST(QNCatalogItemAppInstaller, RecordsProgressAroundTheCopy) {
  InstallSetup setup;
  const fs::path running = setup.runAs("com.quenlark.tarnwell");
  auto item = setup.remoteItem("com.quenlark.tarnwell", "2", kAppURL);
  setup.cacheArchive(item, "Tarnwell", "com.quenlark.tarnwell", "2");
  const Install result = install(*item->installerForCatalog(setup.catalog));
  ASSERT_FALSE(result.error);
  // The asserted size keeps the fixed indexes below in range. Entries 0 to 2 are the prologue, 3
  // to 5 set up the progress field, 6 lies between, and 7 hides the field again.
  ASSERT_EQ(result.script.size(), 8u);  // prologue 21, 20, 22, then the five steps
  const std::vector<std::pair<std::int64_t, Value>> progress = {
      {kQNCatalogScriptProgressFieldIndeterminate, true},
      {kQNCatalogScriptProgressFieldMessage, "Installing "},
      {kQNCatalogScriptProgressFieldShow, true}};
  for (std::size_t i = 0; i < progress.size(); ++i) {
    // The offset skips the three prologue entries, so i = 0 reads entry 3 and i = 2 reads entry 5.
    const Value& step = result.script[3 + i];
    EXPECT_EQ(step["operation"].integerValue(), kQNCatalogScriptOperationUpdateProgressField);
    EXPECT_EQ(step["arg1"].integerValue(), progress[i].first);
    EXPECT_EQ(step["arg2"], progress[i].second);
  }
  // The last step sets the same field as entry 5, now to false, so the progress display does not
  // outlive the work.
  EXPECT_EQ(result.script[7]["arg1"].integerValue(), kQNCatalogScriptProgressFieldShow);
  EXPECT_EQ(result.script[7]["arg2"], Value(false));
}

TEST(QNCatalogItemAppInstaller, FailsWithoutInstallingWhenTheDownloadIsWrong) {
  struct Case {
    const char* name;
    const char* archivedIdentifier;
    bool corrupt;
    std::int64_t code;
    const char* logged;
  };
  // In the first case the archive is built under the expected name "Other" but with a different
  // identifier, so the bundle is looked for by identifier and a matching name is not enough. In
  // the second the identifier is right and the digest check stops the install.
  for (const Case& c : {Case{"no such bundle", "com.quenlark.else", false,
                             kQNCatalogErrorBundleNotFound, "Error finding com.quenlark.other in "},
                        Case{"digest mismatch", kAppID, true, kQNCatalogErrorIntegrityOrLocation,
                             "Error extracting "}}) {
    SCOPED_TRACE(c.name);
    InstallSetup setup;
    platform::testing::LogCapture log;
    auto item = setup.remoteItem(kAppID, "2", kAppURL);
    const fs::path archive = setup.cacheArchive(item, "Other", c.archivedIdentifier, "2");
    // Only the digest expected by the item is changed; the archive file stays as it was written.
    if (c.corrupt) item->setMd5Digest("00000000000000000000000000000000");
    const Install result = install(*item->installerForCatalog(setup.catalog));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain(), kQNCatalogErrorDomain);
    EXPECT_EQ(result.error->code(), c.code);
    EXPECT_TRUE(log.contains(c.logged));
    EXPECT_FALSE(item->installed());
    EXPECT_FALSE(fs::exists(setup.applications / "Other.app"));
    // The next case starts without the archive of this one.
    fs::remove(archive);
  }
}

TEST(QNCatalogItemAppInstaller, FailsWithoutAnInstallLocation) {
  InstallSetup setup;
  // The application is neither installed locally nor registered with the workspace, so the
  // application roots are the last source of a location. With an empty list none remains.
  platform::Workspace::setApplicationRoots({});
  platform::testing::LogCapture log;
  auto item = setup.remoteItem(kAppID, "2", kAppURL);
  setup.cacheArchive(item, "Other", kAppID, "2");
  const Install result = install(*item->installerForCatalog(setup.catalog));
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code(), kQNCatalogErrorIntegrityOrLocation);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the description begins with this text. The part after "in " is left open.
  EXPECT_EQ(result.error->localizedDescription().rfind(
                "Error finding install location for " + std::string(kAppID) + " in ", 0),
            0u);
  EXPECT_TRUE(log.contains("Error finding install location for"));
  EXPECT_FALSE(item->installed());
}

// The user may not copy the extracted "Other.app" (wherever it was
// extracted): the copy goes to a helper, which runs it or answers NO.
struct PrivilegedCopyOnly {
  explicit PrivilegedCopyOnly(bool helperRunsIt) { helper.answerWithoutError = helperRunsIt; }
  // Returning 0 lets an operation proceed. The copy of Other.app gets EACCES only outside
  // privileged execution, so the same copy goes through once the helper performs it. Other
  // operations and other file names are unaffected.
  platform::FileManager::ScopedFailureInjectionForTesting cannot{
      [](platform::FileOperation operation, const fs::path& path) {
        return operation == platform::FileOperation::Copy && path.filename() == "Other.app" &&
                       !catalogtest::runningPrivileged()
                   ? EACCES
                   : 0;
      }};
  catalogtest::PrivilegedHelper helper;
  // Must be declared after the helper, because its initialiser takes the helper's block. Members
  // are destroyed in reverse order, so the substitution also ends before the helper goes away.
  QNCatalogHelperAccess::ScopedSubstituteForTesting substitute{helper.block(), nullptr};
};

// A copy the user may not make goes to the helper; when the helper cannot
// carry it out the install fails and the item stays uninstalled.
TEST(QNCatalogItemAppInstaller, APrivilegedStepThatWasNotCarriedOutIsAnError) {
  for (const bool helperRunsIt : {false, true}) {
    SCOPED_TRACE(helperRunsIt ? "helper runs it" : "no helper");
    InstallSetup setup;
    auto item = setup.remoteItem(kAppID, "2", kAppURL);
    setup.cacheArchive(item, "Other", kAppID, "2");
    const fs::path destination = setup.applications / "Other.app";
    // Lives for one round of the loop, so the injected failure and the substitute helper are gone
    // before the next round sets up its own.
    PrivilegedCopyOnly privileged(helperRunsIt);
    const catalogtest::PrivilegedHelper& helper = privileged.helper;

    const Install result = install(*item->installerForCatalog(setup.catalog));
    // One request is sent whether or not it is carried out, so a refusal is not followed by
    // another attempt.
    ASSERT_EQ(helper.received.size(), 1u);
    EXPECT_EQ(helper.lastOperation(), kQNCatalogScriptOperationCopy);
    // A helper that does not do the work must surface as an error: with helperRunsIt false there
    // is an error, no installed mark and no Info.plist, and with true all three are the other way
    // round.
    EXPECT_EQ(bool(result.error), !helperRunsIt);
    EXPECT_EQ(item->installed(), helperRunsIt);
    EXPECT_EQ(fs::exists(destination / "Contents/Info.plist"), helperRunsIt);
    fs::remove_all(setup.applications);
  }
}

// Whatever the outcome (installed, failed, refused by the helper), an install
// that does not hand its staging on leaves nothing behind, neither in the
// temporary folder nor in the private staging folder. One that does names the
// staging, which holds what its script copies and lies where the privileged
// tool's roots reach, unlike the temporary folder.
TEST(QNCatalogItemAppInstaller, TheStagingGoesUnlessThePostInstallScriptReadsFromIt) {
  const fs::path temporary = platform::FileManager::temporaryDirectory();
  const std::optional<fs::path> stagingRoot = QNPrivilegedHelperManager::stagingFolder(nullptr);
  ASSERT_TRUE(stagingRoot);
  // Counts the direct entries of both folders without descending, so one forgotten staging folder
  // raises the total by one whatever it contains.
  const auto leftovers = [&] {
    std::size_t count = 0;
    for (const fs::path& folder : {temporary, *stagingRoot}) {
      for (const auto& entry : fs::directory_iterator(folder)) count += entry.exists() ? 1 : 0;
    }
    return count;
  };
  // Taken as a baseline because the folders may already hold unrelated entries; only a difference
  // from this number matters.
  const std::size_t before = leftovers();
  {
    InstallSetup setup;
    auto item = setup.remoteItem(kAppID, "2", kAppURL);
    setup.cacheArchive(item, "Other", kAppID, "2");
    const auto installer = item->installerForCatalog(setup.catalog);
    ASSERT_FALSE(install(*installer).error);
    // The installer must also stop naming a staging folder once it is gone, or a caller could take
    // the path for one still in use.
    EXPECT_FALSE(installer->stagingFolder());
    EXPECT_EQ(leftovers(), before) << "installed";
  }
  {
    InstallSetup setup;
    auto item = setup.remoteItem(kAppID, "2", kAppURL);
    setup.cacheArchive(item, "Other", "com.quenlark.else", "2");  // not the bundle asked for
    ASSERT_TRUE(install(*item->installerForCatalog(setup.catalog)).error);
    EXPECT_EQ(leftovers(), before) << "failed";
  }
  {
    InstallSetup setup;
    auto item = setup.remoteItem(kAppID, "2", kAppURL);
    setup.cacheArchive(item, "Other", kAppID, "2");
    PrivilegedCopyOnly refusing(false);
    ASSERT_TRUE(install(*item->installerForCatalog(setup.catalog)).error);
    EXPECT_EQ(leftovers(), before) << "refused";
  }
  InstallSetup setup;
  setup.runAs("com.quenlark.tarnwell");
  auto item = setup.remoteItem("com.quenlark.tarnwell", "2", kAppURL);
  setup.cacheArchive(item, "Tarnwell", "com.quenlark.tarnwell", "2");
  const auto installer = item->installerForCatalog(setup.catalog);
  // Updating the running application is the case that hands its staging on, since the replace has
  // yet to read the new bundle.
  const Install result = install(*installer);
  ASSERT_FALSE(result.error);
  const std::optional<platform::URL> staging = installer->stagingFolder();
  ASSERT_TRUE(staging);
  struct stat st {};
  ASSERT_EQ(::stat(staging->path().c_str(), &st), 0);
  // The mask drops the file type bits. 0700 leaves access to the owner alone, so other users
  // cannot swap the bundle between staging and replacement.
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "private";
  const auto replace = std::find_if(result.script.begin(), result.script.end(), [](const Value& s) {
    return s["operation"].integerValue() == kQNCatalogScriptOperationReplace;
  });
  ASSERT_NE(replace, result.script.end());
  const fs::path staged = platform::URL::fromString((*replace)["fromURL"].asString())->path();
  // The staged bundle lies directly in the staging folder, and that folder directly in the staging
  // root, giving root/staging/bundle.
  EXPECT_EQ(staged.parent_path(), fs::path(staging->path()));
  EXPECT_EQ(staged.parent_path().parent_path(), *stagingRoot);
  const QNPrivilegedScriptPolicy policy(QNPrivilegedHelperManager::installRoots(), {});
  // Whether the tool would remove the item for this user.
  const auto removable = [&](const fs::path& p) {
    const Value remove = Value::dictionary(
        {{Value("operation"), Value(std::int64_t{kQNCatalogScriptOperationRemove})},
         {Value("URL"), Value(platform::URL::fileURLWithPath(p.string()).absoluteString())}});
    // An empty answer from the policy means the step is allowed, hence the negation. The request
    // is made with this process's effective user and group, because the answer is about a given
    // requester.
    return !policy.check({remove}, QNPrivilegedRequester{::geteuid(), ::getegid(), {}}, nullptr);
  };
  EXPECT_TRUE(removable(staged));
  // The same file name is tried below the temporary folder, so the location is what makes the
  // policy answer differently.
  const fs::path elsewhere = temporary / "Item Replacement 1";
  fs::create_directories(elsewhere);
  EXPECT_FALSE(removable(elsewhere / staged.filename()));
  fs::remove_all(elsewhere);
  // The script is not run here, so nothing else takes the staging away. Whoever receives it has to
  // remove it, or later counts of these folders would include it.
  fs::remove_all(staging->path());
}

// Before the application quits to be replaced, the installer makes sure the
// replacement can happen: a folder this user cannot write needs
// administrator rights, and without them the install fails at once, naming
// the folder, with nothing handed back and nothing staged.
TEST(QNCatalogItemAppInstaller, AnUpdateThatCouldNotReplaceTheApplicationFailsBeforeTheQuit) {
  for (const bool rightsAvailable : {false, true}) {
    SCOPED_TRACE(rightsAvailable ? "rights available" : "no rights");
    InstallSetup setup;
    const fs::path running = setup.runAs("com.quenlark.tarnwell");
    auto item = setup.remoteItem("com.quenlark.tarnwell", "2", kAppURL);
    setup.cacheArchive(item, "Tarnwell", "com.quenlark.tarnwell", "2");
    // A failing move of the folder that holds the application stands in for a folder the user
    // cannot write. The bundle itself is not matched, only its parent path.
    platform::FileManager::ScopedFailureInjectionForTesting readOnly(
        [&](platform::FileOperation operation, const fs::path& path) {
          return operation == platform::FileOperation::Move && path == running.parent_path()
                     ? EACCES
                     : 0;
        });
    catalogtest::PrivilegedHelper helper;
    helper.answerWithoutError = rightsAvailable;
    QNCatalogHelperAccess::ScopedSubstituteForTesting substitute(helper.block(), nullptr);
    const auto installer = item->installerForCatalog(setup.catalog);
    const Install result = install(*installer);
    // The probe is sent in both rounds and is a touch, not the replacement, so the rights are
    // tested without altering the application.
    ASSERT_EQ(helper.received.size(), 1u) << "one privileged probe";
    EXPECT_EQ(helper.lastOperation(), kQNCatalogScriptOperationTouch);
    EXPECT_EQ(bool(result.error), !rightsAvailable);
    // A script is handed back exactly when the rights are there. After a failure the caller has
    // nothing to run and so no reason to quit the application.
    EXPECT_EQ(result.script.empty(), !rightsAvailable);
    if (!rightsAvailable) {
      EXPECT_NE(result.error->localizedDescription().find(running.parent_path().string() +
                                                          " cannot be written"),
                std::string::npos)
          << result.error->localizedDescription();
      EXPECT_FALSE(installer->stagingFolder());
    } else if (const auto staging = installer->stagingFolder()) {
      // On success the staging still belongs to the pending script, which this test does not run,
      // so it is removed here.
      fs::remove_all(staging->path());
    }
    // Holds in both rounds: without rights the install failed, and with them the replacement is
    // still waiting in the script.
    EXPECT_EQ(versionOfBundleAt(running), "version 1");
  }
}

}  // namespace
