/*
 * Tests how a bundle on disk is opened and identified, how it picks localized strings and
 * resources, how strings tables are parsed and how nib builders are run. The fixture writes a
 * small application tree under the test's state root and makes it the main bundle, and the tests
 * then reach it through Bundle::mainBundle(). Switching the host locale in mid-test changes what
 * the same bundle object returns. The parser tests need no bundle: they hand bytes straight to
 * parseStringsFile and check the table or the error.
 */
#include "platform/storage/Bundle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/host/HostConfiguration.h"
#include "platform/storage/NibRegistry.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/StorageErrors.h"
#include "platform/storage/StringsFile.h"
#include "platform/storage/UserDefaults.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/TestEnvironment.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of its statement, so the whole text is in the file
// before the caller goes on. Binary mode keeps the bytes as given.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

Data stringsFileBytes(const std::string& s) { return Data(s.begin(), s.end()); }

// A small application bundle in the test's state root.
class BundleTest : public ::testing::Test {
 protected:
  // Must stay declared before resources, whose initializer reads it.
  fs::path app = testing::currentStateRoot() / "Demo.app";
  fs::path resources = app / "Contents" / "Resources";

  void SetUp() override {
    PropertyList::writeFile(
        Value::dictionary({{Value("CFBundleIdentifier"), Value("com.example.Demo")},
                           {Value("CFBundleVersion"), Value("412")},
                           {Value("CFBundleShortVersionString"), Value("2.1")},
                           {Value("CFBundleDevelopmentRegion"), Value("en")}}),
        app / "Contents" / "Info.plist", PropertyListFormat::Xml, nullptr);
    // The tables overlap on purpose: "Hello" is in both languages, "OnlyEnglish" is missing from
    // German, and "Title" exists just in the German Panel table. Each lookup result therefore
    // shows which table answered.
    writeText(resources / "en.lproj" / "Localizable.strings",
              "/* greeting */\n\"Hello\" = \"Hello\";\n\"OnlyEnglish\" = \"English only\";\n");
    writeText(resources / "de.lproj" / "Localizable.strings",
              "\"Hello\" = \"Hallo\"; // informal\n");
    writeText(resources / "de.lproj" / "Panel.strings", "\"Title\" = \"Einstellungen\";");
    writeText(resources / "image.png", "png");
    writeText(resources / "de.lproj" / "image.png", "png-de");
    Bundle::setMainBundlePath(app);
  }
};

TEST_F(BundleTest, InfoDictionaryAndIdentity) {
  auto bundle = Bundle::mainBundle();
  EXPECT_EQ(bundle, Bundle::bundleWithPath(app));
  EXPECT_EQ(bundle->bundleIdentifier(), "com.example.Demo");
  EXPECT_EQ(bundle->bundleVersion(), "412");
  EXPECT_EQ(bundle->shortVersionString(), "2.1");
  EXPECT_EQ(bundle->objectForInfoDictionaryKey("Missing"), Value());
  // The expected order is alphabetical, although SetUp writes en.lproj first.
  EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"de", "en"}));
  EXPECT_FALSE(Bundle::bundleWithPath(app / "nothing-here"));
  // The standard defaults follow the main bundle's identifier.
  EXPECT_EQ(UserDefaults::standardApplicationIdentifier(), "com.example.Demo");
}

TEST_F(BundleTest, LocalizedStringsFollowTheHostLanguage) {
  auto bundle = Bundle::mainBundle();
  EXPECT_EQ(bundle->localizedStringForKey("Hello", "", ""), "Hello");
  HostConfiguration::setLocaleIdentifier("de_DE");
  // The order runs from the full locale to its language, then the development region "en" from
  // Info.plist, then Base. "de_DE" is listed even though the bundle has no de_DE.lproj.
  EXPECT_EQ(bundle->searchedLocalizations(),
            (std::vector<std::string>{"de_DE", "de", "en", "Base"}));
  EXPECT_EQ(bundle->localizedStringForKey("Hello", "", ""), "Hallo");
  EXPECT_EQ(bundle->localizedStringForKey("OnlyEnglish", "", ""), "English only");  // falls back
  EXPECT_EQ(bundle->localizedStringForKey("Title", "Preferences", "Panel"), "Einstellungen");
  // A key that is not found gives the caller's default, and when that is empty, the key itself.
  EXPECT_EQ(bundle->localizedStringForKey("Missing", "Default", "Panel"), "Default");
  EXPECT_EQ(bundle->localizedStringForKey("Missing", "", "Panel"), "Missing");
  EXPECT_EQ(bundle->localizedStringForKey("Title", "x", "../Panel"), "x");
}

TEST_F(BundleTest, ResourcesAreFoundLocalisedFirst) {
  auto bundle = Bundle::mainBundle();
  // en.lproj holds no image, so the search ends at the unlocalized file until the locale is
  // German.
  EXPECT_EQ(bundle->pathForResource("image", "png"), resources / "image.png");
  HostConfiguration::setLocaleIdentifier("de_DE");
  EXPECT_EQ(bundle->pathForResource("image", "png"), resources / "de.lproj" / "image.png");
  EXPECT_EQ(bundle->pathForResource("image.png", ""), resources / "de.lproj" / "image.png");
  // With two empty trailing arguments the plain file is expected, although the host language is
  // still German.
  EXPECT_EQ(bundle->pathForResource("image", "png", "", ""), resources / "image.png");
  EXPECT_FALSE(bundle->pathForResource("missing", "png"));
  // Contents/Info.plist does exist one level above Resources, so this holds because the lookup
  // refuses to leave the folder, not because the file is absent.
  EXPECT_FALSE(bundle->pathForResource("../Info", "plist"));
}

TEST_F(BundleTest, FrameworkBundleLayoutAndOverride) {
  fs::path framework = testing::currentStateRoot() / "QNKit.framework";
  // A framework keeps Resources directly below its top, without Contents, and its Info.plist lies
  // inside Resources. The binary format is read here as well.
  PropertyList::writeFile(
      Value::dictionary({{Value("CFBundleIdentifier"), Value("com.quenlark.QNKit")}}),
      framework / "Resources" / "Info.plist", PropertyListFormat::Binary, nullptr);
  writeText(framework / "Resources" / "en.lproj" / "QNAppDefaultDisplayPopUpButton.strings",
            "\"a\" = \"b\";");
  Bundle::setFrameworkBundlePath("QNKit", framework);
  auto bundle = Bundle::frameworkBundle("QNKit");
  EXPECT_EQ(bundle->bundleIdentifier(), "com.quenlark.QNKit");
  EXPECT_EQ(bundle->localizedStringForKey("a", "", "QNAppDefaultDisplayPopUpButton"), "b");
  // Inside the main bundle when no path is set.
  Bundle::setFrameworkBundlePath("QNKit", std::nullopt);
  fs::path embedded = app / "Contents" / "Frameworks" / "QNKit.framework";
  // An empty folder is enough for the framework to be found; it has no Info.plist.
  fs::create_directories(embedded);
  EXPECT_EQ(Bundle::frameworkBundle("QNKit")->bundlePath(), fs::weakly_canonical(embedded));
}

TEST(StringsFile, ParsesEntriesCommentsAndEscapes) {
  // Doubled backslashes reach the parser as single ones, so it sees the escapes \n, \t and \U and
  // decodes them itself. The key "a" appears twice to fix which entry is kept.
  auto table = parseStringsFile(stringsFileBytes("// line comment\n"
                                                 "/* block\n comment */ \"a\" = \"1\";\n"
                                                 "\"quote\\\"d\" = \"line\\nbreak\\ttab\\\\\";\n"
                                                 "bare_key = \"bare\";\n"
                                                 "\"uni\" = \"\\U00e9\\UD83D\\UDE00\";\n"
                                                 "\"a\" = \"last wins\";"),
                                nullptr);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->at("a"), "last wins");
  EXPECT_EQ(table->at("quote\"d"), "line\nbreak\ttab\\");
  EXPECT_EQ(table->at("bare_key"), "bare");
  // The table holds UTF-8. \U00e9 becomes C3 A9, and the surrogate pair D83D DE00 joins into the
  // one code point U+1F600, which is F0 9F 98 80.
  EXPECT_EQ(table->at("uni"), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(StringsFile, ReadsUtf16WithByteOrderMark) {
  std::u16string text = u"\"k\" = \"v\u00fc\";";
  // FF FE marks little-endian UTF-16, so the loop must append the low byte first: U+00FC goes in
  // as FC 00 and comes back as C3 BC.
  Data bytes{0xFF, 0xFE};
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  auto table = parseStringsFile(bytes, nullptr);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->at("k"), "v\xC3\xBC");
}

TEST(StringsFile, MalformedTablesNameTheLine) {
  for (const char* text : {"\"a\" = \"b\"", "\"a\" \"b\";", "\"a\" = \"b", "/* open",
                           "\"a\" = \"\\U12\";", "= \"b\";"}) {
    SCOPED_TRACE(text);
    Error error;
    EXPECT_FALSE(parseStringsFile(stringsFileBytes(text), &error));
    EXPECT_EQ(error.code(), kPropertyListReadCorruptError);
    EXPECT_NE(error.localizedDescription().find("line 1"), std::string::npos);
  }
}

TEST_F(BundleTest, DamagedTableLeavesTextsAndLogs) {
  writeText(resources / "en.lproj" / "Broken.strings", "\"a\" = ");
  // The capture has to exist before the lookup, which is what reads the damaged table and logs its
  // name.
  testing::LogCapture log;
  EXPECT_EQ(Bundle::mainBundle()->localizedStringForKey("a", "fallback", "Broken"), "fallback");
  EXPECT_TRUE(log.contains("Broken.strings"));
}

TEST_F(BundleTest, NibBuildersMakeTopLevelObjectsAndConnectTheOwner) {
  struct Owner : Object {
    std::shared_ptr<Object> outlet;
  };
  auto bundle = Bundle::mainBundle();
  NibRegistry::registerNib(*bundle, "Panel",
                           [](const NibRegistry::LoadContext& context)
                               -> std::optional<std::vector<std::shared_ptr<Object>>> {
                             auto view = std::make_shared<Object>();
                             // For an owner of another type the cast gives null and the connection
                             // is skipped. Here the outlet and the returned vector share one
                             // object, which the test compares later.
                             if (auto owner = std::dynamic_pointer_cast<Owner>(context.owner))
                               owner->outlet = view;
                             return std::vector<std::shared_ptr<Object>>{view};
                           });
  NibRegistry::registerNib(
      *bundle, "Failing",
      [](const NibRegistry::LoadContext&) -> std::optional<std::vector<std::shared_ptr<Object>>> {
        // An empty optional is how a builder reports failure; loadNibNamed then returns false.
        return std::nullopt;
      });

  auto owner = std::make_shared<Owner>();
  std::vector<std::shared_ptr<Object>> objects;
  ASSERT_TRUE(NibRegistry::loadNibNamed(bundle, "Panel", owner, &objects));
  // An assertion rather than an expectation, since objects[0] is read next.
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(owner->outlet, objects[0]);
  EXPECT_FALSE(NibRegistry::loadNibNamed(bundle, "Failing", owner, &objects));
  EXPECT_FALSE(NibRegistry::loadNibNamed(bundle, "Missing", owner, nullptr));
  // Nibs belong to their bundle.
  auto other = Bundle::bundleWithPath(resources);
  EXPECT_FALSE(NibRegistry::hasNib(*other, "Panel"));
  EXPECT_FALSE(NibRegistry::loadNibNamed(other, "Panel", owner, nullptr));
}

}  // namespace
}  // namespace platform
