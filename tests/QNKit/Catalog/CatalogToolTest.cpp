// The catalog a person makes with `catalog-tool` (the program this build
// made), served from a folder, refreshed and downloaded from by the catalog
// once the tool's certificate setting is in the application's defaults.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/NSCategories/QNDataTransforms.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/UserDefaults.h"
#include "platform/testing/LocalHTTPServer.h"
#include "tests/QNKit/Catalog/CatalogFixtures.h"

namespace {

namespace fs = std::filesystem;
using catalogfixtures::catalogRoot;
using platform::Value;
using platform::testing::LocalHTTPServer;

std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the tool; its exit status and what it printed.
std::pair<int, std::string> runTool(const std::string& arguments) {
  const std::string command = std::string(TARNWELL_CATALOG_TOOL) + " " + arguments;
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char chunk[4096];
  for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    output.append(chunk, count);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Serves every file below the folder at its relative path, as a static server would.
void serveFolder(LocalHTTPServer& server, const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      server.serveBody("/" + fs::relative(entry.path(), folder).string(), contentsOf(entry.path()));
  }
}

struct Refresh {
  std::optional<platform::Error> error;
  std::atomic<bool> done{false};
  QNCatalog::UpdateCompletion completion() {
    return [this](QNCatalog&, const QNCatalog::Jobs&, const std::optional<platform::Error>& first,
                  bool) {
      error = first;
      done = true;
    };
  }
};

std::optional<platform::Error> refresh(QNCatalog& catalog) {
  Refresh refresh;
  catalog.updateRepositoriesWithCompletionBlock(refresh.completion());
  EXPECT_TRUE(platform::testing::runMainUntilCondition([&] { return refresh.done.load(); }));
  EXPECT_TRUE(platform::testing::runMainUntilCondition([&] { return !catalog.busy(); }));
  return refresh.error;
}

TEST(CatalogTool, MakesACatalogTheApplicationRefreshesAndDownloadsFrom) {
  const fs::path work = catalogRoot() / "maker";
  const fs::path site = work / "site";
  fs::create_directories(site / "items");
  std::string payload;
  for (int i = 0; i < 70000; ++i) payload += static_cast<char>(i * 7 % 251);
  std::ofstream(site / "items/Tool-2.0.zip", std::ios::binary) << payload;
  const std::string key = (work / "key.pem").string();
  const std::string certificate = (work / "certificate.pem").string();

  ASSERT_EQ(runTool("make-identity --key " + key + " --certificate " + certificate +
                    " --name 'Test Maker'")
                .first,
            0);
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  LocalHTTPServer server;
  const fs::path plain = work / "list.plist";
  platform::PropertyList::writeFile(
      Value::dictionary(
          {{"items", Value(platform::Array{Value::dictionary({{"type", "item"},
                                                              {"identifier", "com.example.tool"},
                                                              {"version", "2.0"},
                                                              {"url", "items/Tool-2.0.zip"}})})},
           {"metaData", Value::dictionary({{"serial", 1}})}}),
      plain, platform::PropertyListFormat::Xml, nullptr);
  const fs::path list = site / "catalogs/com.quenlark.tarnwell.plist";
  fs::create_directories(list.parent_path());
  ASSERT_EQ(
      runTool("sign --key " + key + " --certificate " + certificate + " --items " + site.string() +
              " --base-url " + server.url("/") + " " + plain.string() + " " + list.string())
          .first,
      0);
  serveFolder(server, site);

  // The application pointed at the server, still without the certificate.
  auto defaults = platform::UserDefaults::standardUserDefaults();
  defaults->setObject(Value(server.url("")), kQNCatalogServerURLKey);
  const auto url =
      QNCatalogRepository::remoteRepositoryURLForBundleIdentifier("com.quenlark.Tarnwell");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->absoluteString(), server.url("/catalogs/com.quenlark.tarnwell.plist"));
  auto catalog = QNCatalog::catalog();
  auto remote = catalogfixtures::remoteRepository(
      QNCatalogRepository::remoteRepositoryIdentifierForBundleIdentifier("com.quenlark.Tarnwell"),
      url->absoluteString());
  catalog->addRepository(remote);
  std::optional<platform::Error> error = refresh(*catalog);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), kQNCatalogErrorSignature);
  EXPECT_TRUE(remote->items().empty());

  // The setting as the tool prints it, merged into the defaults.
  const auto [status, printed] = runTool("certificate " + certificate);
  ASSERT_EQ(status, 0);
  const auto setting = platform::PropertyList::read(catalogfixtures::bytesOf(printed), nullptr);
  ASSERT_TRUE(setting);
  defaults->setObject((*setting)[kQNCatalogRepositoryCertificateKey],
                      kQNCatalogRepositoryCertificateKey);
  error = refresh(*catalog);
  ASSERT_FALSE(error) << error->description();
  ASSERT_EQ(remote->items().size(), 1u);
  const auto item = remote->items()[0];
  EXPECT_EQ(item->md5Digest(), QNTransforms::md5Digest(catalogfixtures::bytesOf(payload)));
  EXPECT_EQ(item->size(), static_cast<std::int64_t>(payload.size()));
  EXPECT_EQ(item->itemLocation()->absoluteString(), server.url("/items/Tool-2.0.zip"));

  platform::OperationQueue queue;
  auto download = item->downloadJob();
  catalogfixtures::JobRun run(*download);
  ASSERT_TRUE(run.runOn(queue, download));
  EXPECT_FALSE(download->error());
  EXPECT_TRUE(item->downloadPassesIntegrityCheck(std::nullopt));
  EXPECT_EQ(contentsOf(item->itemLocalCopyLocation()->path()), payload);
}

TEST(CatalogTool, RefusesAnItemWithoutItsFileAndNamesIt) {
  const fs::path work = catalogRoot() / "maker";
  fs::create_directories(work / "site");
  const std::string key = (work / "key.pem").string();
  const std::string certificate = (work / "certificate.pem").string();
  ASSERT_EQ(runTool("make-identity --key " + key + " --certificate " + certificate).first, 0);
  platform::PropertyList::writeFile(
      Value::dictionary({{"items", Value(platform::Array{Value::dictionary(
                                       {{"identifier", "com.example.missing"},
                                        {"url", "https://example.com/Missing.zip"}})})}}),
      work / "list.plist", platform::PropertyListFormat::Xml, nullptr);
  const fs::path output = work / "signed.plist";
  const std::string sign = "sign --key " + key + " --certificate " + certificate + " --items " +
                           (work / "site").string() + " " + (work / "list.plist").string() + " " +
                           output.string() + " 2>&1";
  const auto [status, printed] = runTool(sign);
  EXPECT_EQ(status, 1);
  EXPECT_NE(printed.find("com.example.missing"), std::string::npos) << printed;
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(runTool("sign " + key).first, 2);  // usage
}

}  // namespace
