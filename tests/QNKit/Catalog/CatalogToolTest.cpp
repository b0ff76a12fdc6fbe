// The catalog a person makes with `catalog-tool` (the program this build
// made), served from a folder, refreshed and downloaded from by the catalog
// once the tool's certificate setting is in the application's defaults.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/NSCategories/QNDataTransforms.h"
#include "platform/ipc/Task.h"
#include "platform/security/Certificate.h"
#include "platform/security/StaticCode.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/UserDefaults.h"
#include "platform/testing/LocalHTTPServer.h"
#include "platform/testing/TestArchives.h"
#include "platform/testing/TestTimeLimit.h"
#include "tests/QNKit/Catalog/CatalogFixtures.h"
#include "tests/QNKit/Catalog/CatalogHelperFixture.h"
#include "tests/QNKit/TestCodeSigning.h"

namespace {

namespace fs = std::filesystem;
using catalogfixtures::catalogRoot;
using platform::Value;
using platform::testing::LocalHTTPServer;

// Reads in binary, so the bytes come back unchanged for comparison with a payload. A file that
// cannot be opened gives an empty string, just as an empty file does.
std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the tool; its exit status and what it printed.
std::pair<int, std::string> runTool(const std::string& arguments) {
  // popen hands the line to a shell. That is why callers can quote an argument, as in 'Test
  // Maker', or append 2>&1, and why a path given here must hold no spaces or shell characters.
  // Without 2>&1 the pipe carries standard output alone.
  const std::string command = std::string(TARNWELL_CATALOG_TOOL) + " " + arguments;
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char chunk[4096];
  // Reads until the tool closes its end. Closing the pipe earlier would lose output and could end
  // a tool that is still writing. Each chunk is appended with its count, so null bytes survive.
  for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    output.append(chunk, count);
  // pclose returns a wait status, not the exit code, so it has to be unpacked: a tool that exits
  // with 2 gives 2. A command ended by a signal gives -1, which matches none of the statuses the
  // tests expect.
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Serves every file below the folder at its relative path, as a static server would.
void serveFolder(LocalHTTPServer& server, const fs::path& folder) {
  // The bodies are read during this call, so a file written to the folder later is not served
  // until the folder is served again. For example, site/items/Tool-2.0.zip is served at
  // /items/Tool-2.0.zip.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      server.serveBody("/" + fs::relative(entry.path(), folder).string(), contentsOf(entry.path()));
  }
}

// Signs a list of `items` with the identity in `work` (key.pem,
// certificate.pem) as the list "catalogs/<listName>" of the site folder
// `work`/site, and serves the site; the tool's exit status.
int publishCatalog(const fs::path& work, const platform::Array& items, const std::string& listName,
                   LocalHTTPServer& server) {
  // The unsigned list lies beside the site folder, not in it, so serveFolder publishes the signed
  // list without the plain one.
  const fs::path site = work / "site";
  const fs::path plain = work / "list.plist";
  platform::PropertyList::writeFile(
      Value::dictionary(
          {{"items", Value(items)}, {"metaData", Value::dictionary({{"serial", 1}})}}),
      plain, platform::PropertyListFormat::Xml, nullptr);
  // The signed list goes below the site folder, so its place there becomes its address: a listName
  // of "a.plist" is served at /catalogs/a.plist.
  const fs::path list = site / "catalogs" / listName;
  fs::create_directories(list.parent_path());
  // The site folder is where the tool looks for the items' files, and the server's root is the
  // base for their relative addresses: "items/Tool-2.0.zip" ends up as that path on this server.
  // The server must therefore be running, with its address known, before the list is signed.
  const int status =
      runTool("sign --key " + (work / "key.pem").string() + " --certificate " +
              (work / "certificate.pem").string() + " --items " + site.string() + " --base-url " +
              server.url("/") + " " + plain.string() + " " + list.string())
          .first;
  // Must follow the signing, or the signed list would not be among the files served. It runs even
  // when the tool failed, so callers have to check the returned status.
  serveFolder(server, site);
  return status;
}

// An item with every key the application needs to show and install it,
// `entries` put over the defaults.
Value completeItem(std::initializer_list<std::pair<const char*, Value>> entries) {
  // The url is relative, so a caller needs a matching file in the site folder and a base URL for
  // the tool. Digest and size are left out on purpose of the defaults: signing has to supply them.
  Value item = Value::dictionary({{"type", "item"},
                                  {"category", "updates"},
                                  {"identifier", "com.example.item"},
                                  {"name", "Item"},
                                  {"version", "2"},
                                  {"date", platform::Date{8.1e8}},
                                  {"installerID", "com.quenlark.installer.app"},
                                  {"url", "items/Item.zip"}});
  // Setting a key replaces its default and leaves the others alone: an entry {"version", "2.0"}
  // turns "2" into "2.0" and keeps the name "Item".
  for (const auto& [key, value] : entries) item.set(key, value);
  return item;
}

// Collects the outcome of one refresh. The completion block captures this object by pointer, so
// the object must stay alive, and in place, until the block has run.
struct Refresh {
  std::optional<platform::Error> error;
  std::atomic<bool> done{false};
  QNCatalog::UpdateCompletion completion() {
    return [this](QNCatalog&, const QNCatalog::Jobs&, const std::optional<platform::Error>& first,
                  bool) {
      // The error is stored before the flag is raised. A waiter that sees done as true can then
      // read error without a lock, even if the block ran on another thread.
      error = first;
      done = true;
    };
  }
};

// Runs one refresh to its end and returns its first error, or nothing on success. It pumps the
// main loop while it waits instead of blocking, so work queued for the main thread can go on.
std::optional<platform::Error> refresh(QNCatalog& catalog) {
  Refresh refresh;
  catalog.updateRepositoriesWithCompletionBlock(refresh.completion());
  EXPECT_TRUE(platform::testing::runMainUntilCondition([&] { return refresh.done.load(); }));
  // The completion block alone does not show that the catalog is idle. Waiting for busy to clear
  // as well keeps leftover jobs from overlapping the caller's checks or a second refresh.
  EXPECT_TRUE(platform::testing::runMainUntilCondition([&] { return !catalog.busy(); }));
  return refresh.error;
}

// Refreshes the same catalog twice against the same signed list, first without and then with the
// maker's certificate in the defaults. The certificate is the one thing that changes in between,
// so it alone accounts for the different outcomes.
TEST(CatalogTool, MakesACatalogTheApplicationRefreshesAndDownloadsFrom) {
  const fs::path work = catalogRoot() / "maker";
  const fs::path site = work / "site";
  fs::create_directories(site / "items");
  std::string payload;
  // 251 is a prime, so the bytes run through all values from 0 to 250 before they repeat: 0, 7, 14
  // and so on, with 36 * 7 % 251 giving 1. Null bytes and line ends are among them, so a step that
  // treats the payload as text would show up in the digest or the final comparison.
  for (int i = 0; i < 70000; ++i) payload += static_cast<char>(i * 7 % 251);
  // The temporary stream closes at the end of this statement, so the whole payload is on disk
  // before the tool reads it.
  std::ofstream(site / "items/Tool-2.0.zip", std::ios::binary) << payload;
  const std::string key = (work / "key.pem").string();
  const std::string certificate = (work / "certificate.pem").string();

  ASSERT_EQ(runTool("make-identity --key " + key + " --certificate " + certificate +
                    " --name 'Test Maker'")
                .first,
            0);
  // The private key must be readable and writable by its owner alone, mode 0600. The mask drops
  // the special mode bits, so just the nine permission bits are compared.
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  LocalHTTPServer server;
  ASSERT_EQ(publishCatalog(work,
                           {completeItem({{"identifier", "com.example.tool"},
                                          {"version", "2.0"},
                                          {"url", "items/Tool-2.0.zip"}})},
                           "com.quenlark.tarnwell.plist", server),
            0);

  // The application pointed at the server, still without the certificate.
  auto defaults = platform::UserDefaults::standardUserDefaults();
  // The address is stored without a trailing slash; the repository adds "/catalogs/" and the
  // list's name itself.
  defaults->setObject(Value(server.url("")), kQNCatalogServerURLKey);
  const auto url =
      QNCatalogRepository::remoteRepositoryURLForBundleIdentifier("com.quenlark.Tarnwell");
  ASSERT_TRUE(url);
  // The bundle identifier is lower-cased in the address: "Tarnwell" is looked up as "tarnwell".
  // The list was published under the lower-case name for this reason.
  EXPECT_EQ(url->absoluteString(), server.url("/catalogs/com.quenlark.tarnwell.plist"));
  auto catalog = QNCatalog::catalog();
  auto remote = catalogfixtures::remoteRepository(
      QNCatalogRepository::remoteRepositoryIdentifierForBundleIdentifier("com.quenlark.Tarnwell"),
      url->absoluteString());
  catalog->addRepository(remote);
  std::optional<platform::Error> error = refresh(*catalog);
  ASSERT_TRUE(error);
  // The list was fetched, but with no certificate set its signature cannot be accepted. The
  // refresh has to report that and must not leave unverified items in the repository.
  EXPECT_EQ(error->code(), kQNCatalogErrorSignature);
  EXPECT_TRUE(remote->items().empty());

  // The setting as the tool prints it, merged into the defaults.
  const auto [status, printed] = runTool("certificate " + certificate);
  ASSERT_EQ(status, 0);
  const auto setting = platform::PropertyList::read(catalogfixtures::bytesOf(printed), nullptr);
  ASSERT_TRUE(setting);
  // Only the defaults change here; the catalog and its repository stay as they are. The next
  // refresh therefore has to pick up the new setting without either being made again.
  defaults->setObject((*setting)[kQNCatalogRepositoryCertificateKey],
                      kQNCatalogRepositoryCertificateKey);
  error = refresh(*catalog);
  ASSERT_FALSE(error) << error->description();
  ASSERT_EQ(remote->items().size(), 1u);
  const auto item = remote->items()[0];
  // The item handed to the tool had no digest or size, so the values compared here come from the
  // signing step, which took them from the file in the site folder.
  EXPECT_EQ(item->md5Digest(), QNTransforms::md5Digest(catalogfixtures::bytesOf(payload)));
  EXPECT_EQ(item->size(), static_cast<std::int64_t>(payload.size()));
  // The list held the relative "items/Tool-2.0.zip"; the item now has the full address made from
  // the base URL.
  EXPECT_EQ(item->itemLocation()->absoluteString(), server.url("/items/Tool-2.0.zip"));

  platform::OperationQueue queue;
  auto download = item->downloadJob();
  catalogfixtures::JobRun run(*download);
  // Runs the download to its end before anything is checked, since the error, the integrity check
  // and the local copy below all depend on the finished job.
  ASSERT_TRUE(run.runOn(queue, download));
  EXPECT_FALSE(download->error());
  EXPECT_TRUE(item->downloadPassesIntegrityCheck(std::nullopt));
  EXPECT_EQ(contentsOf(item->itemLocalCopyLocation()->path()), payload);
}

// The item's url is absolute and the site folder is empty, so the tool has no file from which to
// take a digest and size. It must refuse the list and not sign an item that could not be checked
// after its download.
TEST(CatalogTool, RefusesAnItemWithoutItsFileAndNamesIt) {
  const fs::path work = catalogRoot() / "maker";
  fs::create_directories(work / "site");
  const std::string key = (work / "key.pem").string();
  const std::string certificate = (work / "certificate.pem").string();
  ASSERT_EQ(runTool("make-identity --key " + key + " --certificate " + certificate).first, 0);
  platform::PropertyList::writeFile(
      Value::dictionary({{"items", Value(platform::Array{completeItem(
                                       {{"identifier", "com.example.missing"},
                                        {"url", "https://example.com/Missing.zip"}})})}}),
      work / "list.plist", platform::PropertyListFormat::Xml, nullptr);
  const fs::path output = work / "signed.plist";
  // The message is wanted here as well as the status, so standard error is joined to the output
  // that runTool reads.
  const std::string sign = "sign --key " + key + " --certificate " + certificate + " --items " +
                           (work / "site").string() + " " + (work / "list.plist").string() + " " +
                           output.string() + " 2>&1";
  const auto [status, printed] = runTool(sign);
  EXPECT_EQ(status, 1);
  EXPECT_NE(printed.find("com.example.missing"), std::string::npos) << printed;
  EXPECT_FALSE(fs::exists(output));
  // A wrong command line gives 2, apart from the 1 of a refused list, so a script can tell the two
  // failures from each other.
  EXPECT_EQ(runTool("sign " + key).first, 2);  // usage
}

// `sign-app` signs an application and the bundle inside it with the maker's
// key, the inner one first: each checks against the maker's certificate, and
// the outer seal holds every entry of the inner one, its signature included.
TEST(CatalogTool, SignAppSealsTheApplicationAndTheBundleInsideIt) {
  const fs::path work = catalogRoot() / "maker";
  const std::string key = (work / "key.pem").string();
  const std::string certificate = (work / "certificate.pem").string();
  fs::create_directories(work);
  ASSERT_EQ(runTool("make-identity --key " + key + " --certificate " + certificate).first, 0);
  // Writes the least that makes a bundle: an Info.plist naming identifier and executable, and the
  // program itself. The identifier is part of the program's text, so the outer and inner bundles
  // have different contents.
  const auto makeBundle = [](const fs::path& bundle, const std::string& identifier) {
    fs::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/MacOS/Program") << "program of " << identifier;
    std::ofstream(bundle / "Contents/Info.plist")
        << "<plist><dict><key>CFBundleIdentifier</key><string>" << identifier
        << "</string><key>CFBundleExecutable</key><string>Program</string></dict></plist>";
  };
  const fs::path app = work / "Maker.app";
  // The inner bundle lies deep in a framework's resources, not directly in the application, so the
  // tool has to search the tree to find it.
  const fs::path inner = app / "Contents/Frameworks/Kit.framework/Resources/Helper.app";
  makeBundle(app, "com.example.maker");
  makeBundle(inner, "com.example.maker.helper");
  // A plain file next to the inner bundle gives the outer seal an ordinary resource to cover in
  // the same folder.
  std::ofstream(app / "Contents/Frameworks/Kit.framework/Resources/strings") << "words";
  ASSERT_EQ(
      runTool("sign-app --key " + key + " --certificate " + certificate + " " + app.string()).first,
      0);

  const auto pem = contentsOf(certificate);
  const auto maker = platform::Certificate::importPEM(pem, nullptr);
  ASSERT_TRUE(maker);
  // Gives 0 when the bundle can be opened as signed code and meets the requirement, otherwise the
  // code of the error from whichever step failed. The requirement names both the identifier and
  // the fingerprint of the maker's certificate, so a valid signature by another key would not
  // pass.
  const auto status = [&](const fs::path& bundle, const std::string& identifier) {
    platform::Error error;
    const auto code = platform::StaticCode::createWithPath(bundle.string(), &error);
    const platform::CodeRequirement requirement{identifier, maker->fingerprintSHA256()};
    return code && code->checkValidity(&requirement, &error) ? 0 : error.code();
  };
  EXPECT_EQ(status(app, "com.example.maker"), 0);
  EXPECT_EQ(status(inner, "com.example.maker.helper"), 0);
  // Appends to the inner program after both bundles have passed. Its own seal breaks, and so does
  // the outer one, because that covers the inner bundle's files too. An outer seal that left out
  // nested code would still pass here.
  std::ofstream(inner / "Contents/MacOS/Program", std::ios::app) << "changed";
  EXPECT_EQ(status(app, "com.example.maker"), platform::kCodeSignatureFailed);
  EXPECT_EQ(status(inner, "com.example.maker.helper"), platform::kCodeSignatureFailed);
}

// An item the application would drop from its page, or could not install,
// is refused with what it lacks named; the output is not written.
TEST(CatalogTool, RefusesAnItemTheApplicationCannotShowAndNamesTheMissingKey) {
  const fs::path work = catalogRoot() / "maker";
  fs::create_directories(work / "site/items");
  // The item's file is present, so a refusal below comes from the item's keys and not from a
  // missing file.
  std::ofstream(work / "site/items/Item.zip") << "zip";
  const std::string key = (work / "key.pem").string();
  const std::string certificate = (work / "certificate.pem").string();
  ASSERT_EQ(runTool("make-identity --key " + key + " --certificate " + certificate).first, 0);
  struct Case {
    std::string without;  // the key taken out, or "type" replaced
    Value type;
    std::string named;
  };
  // The first five rows remove one key and set "type" to the value it already has. The "type" row
  // removes it, and its null value keeps it from being put back. The last row removes nothing and
  // sets an unknown type; there the message must name the value, not the key.
  const std::vector<Case> cases = {
      {"date", Value("item"), "\"date\""},
      {"name", Value("item"), "\"name\""},
      {"version", Value("item"), "\"version\""},
      {"installerID", Value("item"), "\"installerID\""},
      {"url", Value("item"), "\"url\""},
      {"type", Value(), "\"type\""},
      {"", Value("application"), "\"application\""},
  };
  for (const Case& c : cases) {
    Value item = completeItem({});
    // An empty name means that nothing is removed. The removal comes before the type is set, so a
    // row with both would end up with the type from the table.
    if (!c.without.empty()) item.remove(Value(c.without));
    if (!c.type.isNull()) item.set("type", c.type);
    platform::PropertyList::writeFile(Value::dictionary({{"items", Value(platform::Array{item})}}),
                                      work / "list.plist", platform::PropertyListFormat::Xml,
                                      nullptr);
    const fs::path output = work / "signed.plist";
    const auto [status, printed] =
        runTool("sign --key " + key + " --certificate " + certificate + " --items " +
                (work / "site").string() + " --base-url http://127.0.0.1/ " +
                (work / "list.plist").string() + " " + output.string() + " 2>&1");
    EXPECT_EQ(status, 1) << c.named;
    EXPECT_NE(printed.find(c.named), std::string::npos) << printed;
    EXPECT_NE(printed.find("com.example.item"), std::string::npos) << printed;
    // All rows share one output path. A row that wrongly wrote the file would make the rows after
    // it fail here as well, so the first failure is the one to look at.
    EXPECT_FALSE(fs::exists(output)) << c.named;
  }
  // Complete, and a message without a file: signed.
  platform::PropertyList::writeFile(
      Value::dictionary({{"items", Value(platform::Array{
                                       completeItem({}),
                                       Value::dictionary({{"type", "message"},
                                                          {"identifier", "com.example.news"},
                                                          {"name", "News"},
                                                          {"version", "1"},
                                                          {"date", platform::Date{8.1e8}}})})}}),
      work / "list.plist", platform::PropertyListFormat::Xml, nullptr);
  // The unchanged item passes, which shows that each refusal above came from its one change. The
  // message has neither url nor installerID, so those keys are asked for by type and not of each
  // entry. The output path is still free at this point because no refused list was written.
  const auto [status, printed] =
      runTool("sign --key " + key + " --certificate " + certificate + " --items " +
              (work / "site").string() + " --base-url http://127.0.0.1/ " +
              (work / "list.plist").string() + " " + (work / "signed.plist").string() + " 2>&1");
  EXPECT_EQ(status, 0) << printed;
}

// A self-updating application, end to end: this build's test application,
// installed as version 1 in an Applications folder and signed like the
// catalog helper, checks a catalog made with the tool, downloads version 2,
// checks and extracts it, answers the relaunch prompt and quits; the catalog
// helper application waits for it to end, replaces the bundle and starts the
// new version, which reports itself.
class SelfUpdate : public catalogtest::CatalogHelperFixture {
 protected:
  // One identifier ties the parts together: both versions' Info.plist, the catalog item, the name
  // of the published list and the signature of version 1. It is all lower case, so it serves
  // unchanged as the list's file name.
  static constexpr char kIdentifier[] = "com.example.selfupdate";

  // Starts from the extra entries and puts the fixed keys over them, so an extra entry cannot
  // change the identifier, version or executable. Version 1 uses the extras for its catalog
  // settings; version 2 passes none.
  static std::string bundleInfo(const std::string& version, const platform::Value& extra) {
    platform::Dictionary info = extra.asDictionary();
    info[Value("CFBundleIdentifier")] = Value(kIdentifier);
    info[Value("CFBundleShortVersionString")] = Value(version);
    info[Value("CFBundleVersion")] = Value(version);
    info[Value("CFBundleExecutable")] = Value("SelfUpdate");
    const platform::Data bytes = catalogfixtures::plistBytes(Value(std::move(info)));
    return std::string(bytes.begin(), bytes.end());
  }
  // A report that does not exist yet gives no lines, so the test can poll before anything has been
  // written.
  static std::vector<std::string> reportLines(const fs::path& report) {
    std::vector<std::string> lines;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(SelfUpdate, TheApplicationInstallsItsNewVersionQuitsAndTheNewVersionStarts) {
  const fs::path work = catalogRoot() / "self-update";
  const fs::path site = work / "site";
  const fs::path applications = work / "Applications";
  const fs::path app = applications / "SelfUpdate.app";
  fs::create_directories(site / "items");
  const std::string key = (work / "key.pem").string();
  const std::string certificate = (work / "certificate.pem").string();
  ASSERT_EQ(runTool("make-identity --key " + key + " --certificate " + certificate).first, 0);

  // Version 2: a bundle whose program only reports itself.
  using platform::testing::TestArchiveEntry;
  // The program finds the report from its own path: from SelfUpdate.app/Contents/MacOS, three
  // steps up lead through Contents and SelfUpdate.app to the Applications folder. The report lies
  // outside the bundle and so survives its replacement. Mode 0755 lets the extracted script be
  // started, and the archive has no Frameworks folder, which the last check relies on.
  ASSERT_TRUE(platform::testing::writeTestArchive(
      site / "items/SelfUpdate-2.zip", platform::testing::TestArchiveFormat::Zip,
      {TestArchiveEntry::directory("SelfUpdate.app/"),
       TestArchiveEntry::directory("SelfUpdate.app/Contents/"),
       TestArchiveEntry::directory("SelfUpdate.app/Contents/MacOS/"),
       TestArchiveEntry::file("SelfUpdate.app/Contents/Info.plist",
                              bundleInfo("2", platform::Value::dictionary({}))),
       TestArchiveEntry::file(
           "SelfUpdate.app/Contents/MacOS/SelfUpdate",
           "#!/bin/sh\necho 'started 2' >> \"$(dirname \"$0\")/../../../report.txt\"\n", 0755)}));
  LocalHTTPServer server;
  ASSERT_EQ(publishCatalog(work,
                           {completeItem({{"identifier", kIdentifier},
                                          {"name", "SelfUpdate"},
                                          {"version", "2"},
                                          {"url", "items/SelfUpdate-2.zip"}})},
                           std::string(kIdentifier) + ".plist", server),
            0);
  // Version 1 needs the maker's certificate to accept the list. It is taken from the tool's
  // printed setting, as a person would take it.
  const auto [status, printed] = runTool("certificate " + certificate);
  ASSERT_EQ(status, 0);
  const auto setting = platform::PropertyList::read(catalogfixtures::bytesOf(printed), nullptr);
  ASSERT_TRUE(setting);

  // Version 1: this build's test application, with the framework holding
  // the catalog helper, signed like the helper.
  fs::create_directories(app / "Contents/MacOS");
  fs::create_directories(app / "Contents/Frameworks");
  fs::copy_file(TARNWELL_SELF_UPDATING_APP, app / "Contents/MacOS/SelfUpdate");
  // Links the framework that holds the built helper instead of copying it. Two levels above the
  // helper application is taken as the framework's folder, so this line depends on the helper's
  // place in it.
  fs::create_directory_symlink(helperApplication().parent_path().parent_path(),
                               app / "Contents/Frameworks/QNKit.framework");
  // Version 1 is started without arguments, so it gets the server's address and the certificate
  // through its Info.plist. The file has to be complete before the signing below, since a later
  // change would break the signature.
  std::ofstream(app / "Contents/Info.plist") << bundleInfo(
      "1", Value::dictionary(
               {{"TestCatalogServerURL", server.url("")},
                {"TestCatalogCertificate", (*setting)[kQNCatalogRepositoryCertificateKey]}}));
  platform::Error error;
  // Two identities are in play: the maker's signs the catalog list, while the tests' signer, also
  // used for the helper, signs the application. Swapping them would break the match between
  // application and helper.
  ASSERT_TRUE(platform::CodeSigner::sign(app.string(), kIdentifier, "SelfUpdate",
                                         qnkittest::testSigner().identity(), &error))
      << error.description();

  const std::optional<pid_t> pid =
      platform::Task::launch(app / "Contents/MacOS/SelfUpdate", {}, -1, &error);
  ASSERT_TRUE(pid) << error.description();
  // Waits for version 1 itself to end, as the helper does not touch the bundle before that. Reason
  // and status are checked apart, so a crash is not mistaken for a normal quit.
  const platform::TaskTermination ended = platform::Task::waitUntilExit(*pid);
  EXPECT_EQ(ended.reason, platform::TaskTerminationReason::Exit);
  EXPECT_EQ(ended.status, 0) << "version 1 quit for the relaunch";

  // The helper replaces the bundle once version 1 has ended, then starts
  // version 2: a real process of its own, so the test waits for its line.
  const fs::path report = applications / "report.txt";
  const auto deadline = platform::testing::outcomeWaitDeadline();
  // Four lines make up the full sequence. If the deadline passes first, the loop simply ends and
  // the comparison below shows how far the update came.
  while (reportLines(report).size() < 4 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The order matters as much as the lines: "started 2" must come last, after version 1 has
  // announced its relaunch.
  EXPECT_EQ(reportLines(report),
            (std::vector<std::string>{"started 1", "installing 2", "relaunching", "started 2"}));
  EXPECT_EQ(platform::Bundle::bundleWithPath(app)->infoDictionary()["CFBundleShortVersionString"],
            Value("2"));
  // Version 1 had this folder and version 2 does not. If it were still there, the new files would
  // have been laid over the old bundle instead of taking its place.
  EXPECT_FALSE(fs::exists(app / "Contents/Frameworks")) << "the whole bundle was replaced";
}

}  // namespace
