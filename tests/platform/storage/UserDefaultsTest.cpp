/*
 * Exercises user defaults together with the preference domains and property list files beneath
 * them. A read goes through the arguments, the application's domain, the global domain and the
 * registered defaults in that order, while a write lands in the application's domain and its file.
 * Several tests simulate a later launch by resetting the in-memory state and asking for the
 * standard defaults again, so that values have to come from disk. Others change a domain from
 * outside the defaults object and check that its readers and observers notice.
 */
#include "platform/storage/UserDefaults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/core/KeyValueObserving.h"
#include "platform/core/StateRoot.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/PropertyList.h"
#include "tests/platform/storage/KeyValueRecorder.h"

namespace platform {
namespace {

std::filesystem::path prefs() { return StateRoot::preferencesDirectory(); }
// The test program has no bundle identifier: its defaults go by its name.
std::string ownDomain() { return program_invocation_short_name; }

// Climbs the search order from the bottom: the same key is set in a higher-ranking place at each
// step, and the answer must change each time.
TEST(UserDefaults, SearchOrderIsArgumentsApplicationGlobalRegistration) {
  auto defaults = UserDefaults::standardUserDefaults();
  EXPECT_EQ(defaults->applicationIdentifier(), ownDomain());
  defaults->registerDefaults(Value::dictionary({{Value("K"), Value("registered")}}));
  EXPECT_EQ(defaults->objectForKey("K"), Value("registered"));
  PreferenceDomains::setValueForKey("K", Value("global"), kGlobalDomain);
  EXPECT_EQ(defaults->objectForKey("K"), Value("global"));
  defaults->setObject(Value("application"), "K");
  EXPECT_EQ(defaults->objectForKey("K"), Value("application"));
  // The first element is the program's path. "-K" takes the word after it as its value, while
  // "-Lonely" comes last with nothing to take and so defines no key.
  defaults->setArguments({"/bin/tarnwell", "-K", "argument", "--other", "-Lonely"});
  EXPECT_EQ(defaults->objectForKey("K"), Value("argument"));
  EXPECT_TRUE(defaults->objectForKey("Lonely").isNone());
  // Removing from the application domain uncovers the next domain.
  defaults->setArguments({});
  // The arguments were emptied first, as their value would otherwise still hide the result of this
  // removal.
  defaults->removeObjectForKey("K");
  EXPECT_EQ(defaults->objectForKey("K"), Value("global"));
}

TEST(UserDefaults, StandardDefaultsGoByTheMainBundlesIdentifier) {
  struct Case {
    const char* identifier;  // null: no identifier in the bundle
    std::string domain;
  };
  // The last two identifiers are present in the bundle but unusable as domain names, so they must
  // end in the same fallback as having none.
  const Case cases[] = {{"com.example.Demo", "com.example.Demo"},
                        {nullptr, ownDomain()},
                        {"../escape", ownDomain()},
                        {".hidden", ownDomain()}};
  // Numbers the bundles Demo1.app to Demo4.app, so no case meets the Info.plist of an earlier one.
  int count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier ? c.identifier : "(none)");
    const auto app = prefs().parent_path() / ("Demo" + std::to_string(++count) + ".app");
    std::filesystem::create_directories(app / "Contents");
    Value info = Value::dictionary({{Value("CFBundleName"), Value("Demo")}});
    if (c.identifier) info.set("CFBundleIdentifier", c.identifier);
    ASSERT_TRUE(PropertyList::writeFile(info, app / "Contents" / "Info.plist",
                                        PropertyListFormat::Xml, nullptr));
    // The bundle has to be in place before the standard defaults are made anew, since their
    // identifier is expected to come from it.
    Bundle::setMainBundlePath(app);
    UserDefaults::resetForTesting();
    auto defaults = UserDefaults::standardUserDefaults();
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->applicationIdentifier(), c.domain);
  }
  // The main bundle is process-wide state, so the override is taken back here.
  Bundle::setMainBundlePath(std::nullopt);
}

TEST(UserDefaults, TypedReadersConvertLikeThePlatform) {
  auto d = UserDefaults::standardUserDefaults();
  // Arguments arrive as text, so these reads depend on conversion: "YES" gives true, "12" gives 12
  // and "abc", which is no number, gives 0.
  d->setArguments({"-Flag", "YES", "-Count", "12", "-Word", "abc"});
  EXPECT_TRUE(d->boolForKey("Flag"));
  EXPECT_EQ(d->integerForKey("Count"), 12);
  EXPECT_EQ(d->integerForKey("Word"), 0);
  EXPECT_FALSE(d->boolForKey("Missing"));
  d->setDouble(2.5, "Real");
  // The fraction is cut off for an integer read, 2.5 to 2, but kept in the string form. A list, in
  // contrast, converts to neither: no string, and 0 as an integer.
  EXPECT_EQ(d->integerForKey("Real"), 2);
  EXPECT_EQ(d->stringForKey("Real"), "2.5");
  d->setObject(Value::array({Value(1)}), "List");
  EXPECT_TRUE(d->arrayForKey("List").isArray());
  EXPECT_TRUE(d->dictionaryForKey("List").isNone());
  EXPECT_FALSE(d->stringForKey("List"));
  EXPECT_EQ(d->integerForKey("List"), 0);
}

TEST(UserDefaults, PersistsOneBinaryFilePerDomain) {
  auto d = UserDefaults::standardUserDefaults();
  d->setBool(true, "NavigatorEnabled");
  d->setInteger(3, "Runs");
  ASSERT_TRUE(d->synchronize());
  auto file = prefs() / (ownDomain() + ".plist");
  PropertyListFormat format{};
  auto stored = PropertyList::readFile(file, nullptr, &format);
  ASSERT_TRUE(stored);
  EXPECT_EQ(format, PropertyListFormat::Binary);
  // The kind matters as well as the value: a boolean must not come back from the file as the
  // integer 1.
  EXPECT_TRUE((*stored)[Value("NavigatorEnabled")].isBool());
  EXPECT_EQ((*stored)[Value("Runs")], Value(3));

  // A later launch reads them back.
  UserDefaults::resetForTesting();
  // Both resets are needed for a true second launch: with the domains still in memory, the reads
  // below could succeed without touching the file.
  PreferenceDomains::resetForTesting();
  auto again = UserDefaults::standardUserDefaults();
  EXPECT_TRUE(again->boolForKey("NavigatorEnabled"));
  EXPECT_EQ(again->integerForKey("Runs"), 3);

  PreferenceDomains::setValueForKey("Dark", Value(true), kGlobalDomain);
  EXPECT_TRUE(std::filesystem::exists(prefs() / ".GlobalPreferences.plist"));
}

TEST(UserDefaults, NonPropertyListValuesAreRefused) {
  auto d = UserDefaults::standardUserDefaults();
  d->setObject(Value("kept"), "K");
  // A null has no property list form, even nested in an array. The refused write must leave the
  // earlier value alone instead of clearing it.
  d->setObject(Value::array({Value::null()}), "K");
  EXPECT_EQ(d->objectForKey("K"), Value("kept"));
}

// Ill-formed text would make the domain's file unreadable, losing every other
// key: it is refused before anything is stored or written.
TEST(UserDefaults, IllFormedTextNeverReachesTheDomainFile) {
  auto d = UserDefaults::standardUserDefaults();
  d->setObject(Value("kept"), "K");
  // The byte 0xC3 opens a two-byte UTF-8 sequence that never ends here. The next line hides a byte
  // that UTF-8 never uses in the key of a nested dictionary, so checking only top-level strings
  // would not be enough.
  d->setObject(Value(std::string("caf\xc3")), "Bad");
  d->setObject(Value::dictionary({{Value(std::string("\xff")), Value(1)}}), "BadKey");
  // An embedded NUL is well-formed text and must survive the round trip. The explicit length of 11
  // takes in the NUL in the middle and the literal's closing one; without a length the string
  // would end after "nul".
  d->setObject(Value(std::string("nul\0inside", 11)), "Nul");
  EXPECT_TRUE(d->objectForKey("Bad").isNone());
  EXPECT_TRUE(d->objectForKey("BadKey").isNone());
  UserDefaults::resetForTesting();
  PreferenceDomains::resetForTesting();
  auto again = UserDefaults::standardUserDefaults();
  EXPECT_EQ(again->objectForKey("K"), Value("kept"));
  EXPECT_EQ(again->objectForKey("Nul"), Value(std::string("nul\0inside", 11)));
}

TEST(UserDefaults, OtherApplicationsAndTheCurrentHost) {
  auto other = UserDefaults::create("com.example.Other");
  ASSERT_TRUE(other);
  other->setObject(Value(7), "Value");
  auto d = UserDefaults::standardUserDefaults();
  EXPECT_TRUE(d->objectForKey("Value").isNone());
  EXPECT_EQ(d->persistentDomainForName("com.example.Other")[Value("Value")], Value(7));
  EXPECT_EQ(PreferenceDomains::valueForKey("Value", "com.example.Other"), Value(7));

  // Setting a persistent domain replaces it whole: "A" comes in and the earlier "Value" is gone,
  // and the defaults object made before sees both effects.
  d->setPersistentDomain(Value::dictionary({{Value("A"), Value("b")}}), "com.example.Other");
  EXPECT_EQ(other->objectForKey("A"), Value("b"));
  EXPECT_TRUE(other->objectForKey("Value").isNone());
  d->removePersistentDomainForName("com.example.Other");
  EXPECT_TRUE(d->persistentDomainForName("com.example.Other").isNone());
  EXPECT_FALSE(std::filesystem::exists(prefs() / "com.example.Other.plist"));

  // The host identifier becomes part of the file name, as in ByHost/<domain>.HOST-1.plist, so it
  // is set before the write.
  PreferenceDomains::setCurrentHostIdentifier("HOST-1");
  ASSERT_TRUE(PreferenceDomains::setValueForKey("MetricsRandomSystemID", Value("id"), ownDomain(),
                                                PreferencesHost::Current));
  EXPECT_TRUE(std::filesystem::exists(prefs() / "ByHost" / (ownDomain() + ".HOST-1.plist")));
  // A value stored for the current host stays out of the ordinary search and is found only by
  // asking for that host.
  EXPECT_TRUE(d->objectForKey("MetricsRandomSystemID").isNone());
  EXPECT_EQ(PreferenceDomains::valueForKey("MetricsRandomSystemID", ownDomain(),
                                           PreferencesHost::Current),
            Value("id"));
}

// Covers an empty name, path separators, a parent folder and leading dots. Each entry point has to
// refuse on its own, since callers can reach any of them directly.
TEST(UserDefaults, DomainNamesCannotLeaveThePreferencesFolder) {
  for (const char* name : {"", "../escape", "a/b", ".hidden", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(PreferenceDomains::isValidDomainName(name));
    EXPECT_FALSE(PreferenceDomains::setValueForKey("K", Value(1), name));
    EXPECT_TRUE(PreferenceDomains::domain(name).isNone());
    EXPECT_FALSE(UserDefaults::create(name));
  }
  // This is where "../escape" would have landed, one level above the preferences folder.
  EXPECT_FALSE(
      std::filesystem::exists(StateRoot::preferencesDirectory().parent_path() / "escape.plist"));
}

TEST(UserDefaults, SynchronizeReadsChangesOfOtherProcesses) {
  auto d = UserDefaults::standardUserDefaults();
  d->setInteger(1, "Counter");
  std::vector<std::pair<Value, Value>> seen;
  d->addObserver("Counter", [&](const std::string&, const Value& o, const Value& n) {
    seen.push_back({o, n});
  });
  // Another process replaces the file (a different size, so the change shows).
  ASSERT_TRUE(PropertyList::writeFile(
      Value::dictionary({{Value("Counter"), Value(20000)}, {Value("New"), Value(1)}}),
      prefs() / (ownDomain() + ".plist"), PropertyListFormat::Binary, nullptr));
  // The file was replaced without going through the domains, so synchronizing has to load it,
  // compare it with the values held and report the difference to the observer, here 1 to 20000.
  d->synchronize();
  EXPECT_EQ(d->integerForKey("Counter"), 20000);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, Value(1));
  EXPECT_EQ(seen[0].second, Value(20000));
}

TEST(UserDefaults, DamagedDomainFileReadsAsEmpty) {
  std::filesystem::create_directories(prefs());
  std::ofstream(prefs() / (ownDomain() + ".plist")) << "garbage";
  auto d = UserDefaults::standardUserDefaults();
  EXPECT_TRUE(d->objectForKey("Anything").isNone());
  // Writing over the damaged file must yield a readable one again, which the read after the reset
  // confirms.
  d->setBool(true, "Fresh");
  PreferenceDomains::resetForTesting();
  EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey("Fresh"));
}

TEST(UserDefaults, ObserversHearChangesFromEveryPath) {
  auto d = UserDefaults::standardUserDefaults();
  std::vector<std::string> log;
  auto token = d->addObserver("Key", [&](const std::string& key, const Value& o, const Value& n) {
    log.push_back(key + ":" + o.description() + "->" + n.description());
  });
  d->setObject(Value(1), "Key");
  d->setObject(Value(1), "Key");  // unchanged: no call
  // Observation follows the key in its domain, not the object written through: a second defaults
  // object and a direct domain write are both heard.
  UserDefaults::create(ownDomain())->setObject(Value(2), "Key");
  PreferenceDomains::setValueForKey("Key", Value(3), ownDomain());
  d->setObject(Value(9), "Other");
  d->registerDefaults(Value::dictionary({{Value("Key"), Value(0)}}));  // shadowed: no call
  // The registered 0 that was hidden by 3 now shows, so the observer hears 3 to 0 and not a change
  // to nothing.
  d->removeObjectForKey("Key");
  d->removeObserver(token);
  // Comes after the observer is removed, so it must leave no fifth entry in the log.
  d->setObject(Value(5), "Key");
  EXPECT_EQ(log, (std::vector<std::string>{"Key:(null)->1", "Key:1->2", "Key:2->3", "Key:3->0"}));
}

using Recorder = storage_testing::KeyValueRecorder;

TEST(UserDefaults, KeysAreKeyValueObservable) {
  auto d = UserDefaults::standardUserDefaults();
  auto recorder = std::make_shared<Recorder>();
  KeyValueObserving::addObserver(
      d, recorder, "Volume", kKeyValueObservingOptionNew | kKeyValueObservingOptionOld, nullptr);
  d->setInteger(4, "Volume");
  // Key-value observers must hear a write made beneath the defaults object too, with the 4 set
  // through it as the old value.
  PreferenceDomains::setValueForKey("Volume", Value(5), ownDomain());
  ASSERT_EQ(recorder->changes.size(), 2u);
  EXPECT_TRUE(recorder->changes[0].oldValue->isNone());
  EXPECT_EQ(*recorder->changes[0].newValue, Value(4));
  EXPECT_EQ(*recorder->changes[1].oldValue, Value(4));
  EXPECT_EQ(*recorder->changes[1].newValue, Value(5));
  KeyValueObserving::removeObserver(*d, recorder.get(), "Volume");
}

TEST(UserDefaults, StandardIdentifierIsConfigurable) {
  // Comes before the standard defaults are first requested in this test, so they are made under
  // the chosen name, which also names the file checked below.
  UserDefaults::setStandardApplicationIdentifier("com.example.Suite");
  EXPECT_EQ(UserDefaults::standardUserDefaults()->applicationIdentifier(), "com.example.Suite");
  UserDefaults::standardUserDefaults()->setBool(true, "X");
  EXPECT_TRUE(std::filesystem::exists(prefs() / "com.example.Suite.plist"));
}

}  // namespace
}  // namespace platform
