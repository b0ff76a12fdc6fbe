// Test support for installing: application bundles written as ZIP archives
// (an Info.plist with identifier and version, an executable that names its
// version), a catalog with a local and a remote repository whose cache and
// Applications folder lie in the test's state root, and remote items that
// name such an archive with its digest; an installer of the tests that
// announces the flags it is given, and a stand-in for the helper application
// that records the scripts it is handed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/Catalog/QNCatalogHelperAccess.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogItemInstaller.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/NSCategories/QNDataTransforms.h"
#include "QNKit/NSCategories/QNURLTransforms.h"
#include "platform/core/ClassBuilder.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/TestArchives.h"
#include "tests/QNKit/Catalog/CatalogFixtures.h"
#include "tests/QNKit/Catalog/CatalogScriptFixtures.h"

namespace installtest {

namespace fs = std::filesystem;
using platform::testing::TestArchiveEntry;

inline std::string infoPlist(const std::string& identifier, const std::string& version) {
  const platform::Data bytes = catalogfixtures::plistBytes(
      platform::Value::dictionary({{"CFBundleIdentifier", identifier},
                                   {"CFBundleShortVersionString", version},
                                   {"CFBundleVersion", version},
                                   {"CFBundleExecutable", "App"}}));
  return std::string(bytes.begin(), bytes.end());
}

// "<name>.app" with its Info.plist and an executable whose text is the version.
inline std::vector<TestArchiveEntry> appEntries(const std::string& name,
                                                const std::string& identifier,
                                                const std::string& version) {
  const std::string app = name + ".app/";
  return {TestArchiveEntry::directory(app), TestArchiveEntry::directory(app + "Contents/"),
          TestArchiveEntry::directory(app + "Contents/MacOS/"),
          TestArchiveEntry::file(app + "Contents/Info.plist", infoPlist(identifier, version)),
          TestArchiveEntry::file(app + "Contents/MacOS/App", "version " + version, 0755)};
}

// Writes the bundle itself (not archived) at `path`.
inline void writeAppBundle(const fs::path& path, const std::string& identifier,
                           const std::string& version) {
  catalogtest::writeFile(path / "Contents/Info.plist", infoPlist(identifier, version));
  catalogtest::writeFile(path / "Contents/MacOS/App", "version " + version);
}

inline std::string versionOfBundleAt(const fs::path& path) {
  return catalogtest::readFile(path / "Contents/MacOS/App");
}

inline std::string md5Of(const fs::path& file) {
  return QNTransforms::md5Digest(platform::URL::fileURLWithPath(file.string())).value_or("");
}

// The file and process operations of recorded steps (progress and setting
// steps left out).
inline std::vector<std::int64_t> fileOperations(const platform::Array& steps) {
  std::vector<std::int64_t> operations;
  for (const platform::Value& step : steps) {
    const std::int64_t operation = step["operation"].integerValue();
    if (operation <= kQNCatalogScriptOperationExecuteAppleScript) operations.push_back(operation);
  }
  return operations;
}

// A catalog with a local repository (ready) and a remote one, the app
// installer registered, and the Applications folder in the state root.
struct InstallSetup {
  std::shared_ptr<QNCatalog> catalog = QNCatalog::catalog();
  std::shared_ptr<QNCatalogRepository> local =
      QNCatalogRepository::initLocalRepositoryAddCurrentApplication(false,
                                                                    "quenlark.repository.local");
  std::shared_ptr<QNCatalogRepository> remote = catalogfixtures::remoteRepository();
  fs::path applications = catalogfixtures::catalogRoot() / "Applications";

  InstallSetup() {
    catalog->addRepository(local);
    catalog->addRepository(remote);
    catalog->autoregisterItemInstallerClasses();
    platform::Workspace::setApplicationRoots({applications});
  }

  // The remote item of an archive served (or placed) as `archiveName`;
  // `url` is where it downloads from.
  std::shared_ptr<QNCatalogItem> remoteItem(
      const std::string& identifier, const std::string& version, const std::string& url,
      const std::string& installerID = "com.quenlark.installer.app") {
    auto item = catalogfixtures::itemIn(
        remote, platform::Value::dictionary({{"type", "item"},
                                             {"identifier", identifier},
                                             {"name", identifier},
                                             {"version", version},
                                             {"url", url},
                                             {"installerID", installerID}}));
    remote->addItem(item);
    catalog->reloadRepositoriesItems();
    return item;
  }

  // Writes the archive of "<name>.app" into the item's cache file and gives
  // the item its digest and size; the archive's path.
  fs::path cacheArchive(const std::shared_ptr<QNCatalogItem>& item, const std::string& name,
                        const std::string& identifier, const std::string& version) {
    const fs::path archive = item->itemLocalCopyLocation()->path();
    fs::create_directories(archive.parent_path());
    EXPECT_TRUE(platform::testing::writeTestArchive(
        archive, platform::testing::TestArchiveFormat::Zip, appEntries(name, identifier, version)));
    item->setMd5Digest(md5Of(archive));
    item->setSize(static_cast<std::int64_t>(fs::file_size(archive)));
    return archive;
  }

  // Makes a bundle of version 1 with the identifier the running application.
  fs::path runAs(const std::string& identifier) {
    const fs::path running = catalogtest::scratch() / "Run" / "Tarnwell.app";
    writeAppBundle(running, identifier, "1");
    platform::Bundle::setMainBundlePath(running);
    return running;
  }

  // Writes a bundle of version 1 at `path` and puts its local item in the
  // local repository.
  std::shared_ptr<QNCatalogItem> installedLocally(const fs::path& path,
                                                  const std::string& identifier) {
    writeAppBundle(path, identifier, "1");
    auto item = QNCatalogItem::localItemForBundle(platform::Bundle::bundleWithPath(path));
    local->addItem(item);
    catalog->reloadRepositoriesItems();
    return item;
  }
};

using platform::Array;
using platform::Error;
using platform::Value;

inline constexpr char kTestInstallerID[] = "com.quenlark.installer.graphtest";

// The installs in the order they ran, by item identifier.
struct InstallLog {
  std::mutex mutex;
  std::vector<std::string> identifiers;

  static InstallLog& shared() {
    static InstallLog log;
    return log;
  }
  void add(const std::string& identifier) {
    std::lock_guard lock(mutex);
    identifiers.push_back(identifier);
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(identifiers, {});
  }
};

// Announces the flags of its options' "flags"; with "script" hands back a
// one-step post-install script and leaves the item uninstalled (as a
// self-update does), else marks it installed.
class GraphTestInstaller : public QNCatalogItemInstaller {
 public:
  static const std::shared_ptr<platform::Class>& runtimeClass() {
    static const std::shared_ptr<platform::Class> cls = [] {
      auto registered = platform::ClassBuilder<GraphTestInstaller>(
                            "GraphTestInstaller", QNCatalogItemInstaller::runtimeClass())
                            .commit();
      declareInstallerClass(
          {registered, kTestInstallerID, [] { return std::make_shared<GraphTestInstaller>(); }});
      return registered;
    }();
    return cls;
  }
  std::string identifier() const override { return kTestInstallerID; }
  void evaluate() override {
    setInstallerFlags(static_cast<std::int32_t>(options()["flags"].integerValue()));
  }
  std::optional<Error> installWithPostInstallScript(Array* script, std::int32_t* flags) override {
    InstallLog::shared().add(item()->identifier().value_or(""));
    *flags = installerFlags();
    if (options()["script"].boolValue()) {
      *script = Array{Value::dictionary(
          {{"operation", static_cast<std::int64_t>(kQNCatalogScriptOperationTouch)},
           {"URL", item()->identifier().value_or("")}})};
    } else {
      item()->setInstalled(true);
    }
    return std::nullopt;
  }
};

// What the helper application was sent with command 1.
struct HelperRecord {
  std::vector<Array> sent;
  bool accept = true;

  QNCatalogHelperAccess::AsyncScriptSender sender() {
    return [this](const Array& steps, std::optional<Error>*) {
      sent.push_back(steps);
      return accept;
    };
  }
};

}  // namespace installtest
