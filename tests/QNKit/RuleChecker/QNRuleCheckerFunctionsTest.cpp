/*
 * Checks the answers that the default rule functions (version, sysctl, objc, application,
 * filesystem and iokit) give about a simulated host. The tests first put applications, sysctl
 * values, preferences, files or device entries in place, then build a checker and ask it through
 * computeFunction, through runCheck, or by calling a function object directly. Two tables hold
 * plain question and answer pairs, and the single tests cover cases that need their own setup. An
 * empty Value stands for no answer, which the tests keep apart from an answer of false. Host
 * settings have to come before the checker, because the version function takes its facts when it
 * is constructed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "QNKit/RuleChecker/QNRuleChecker.h"
#include "QNKit/RuleChecker/QNRuleCheckerIOKitFunction.h"
#include "QNKit/RuleChecker/QNRuleCheckerSysCtlFunction.h"
#include "QNKit/RuleChecker/QNRuleCheckerVersionFunction.h"
#include "platform/core/ClassBuilder.h"
#include "platform/host/DeviceRegistry.h"
#include "platform/host/HostConfiguration.h"
#include "platform/host/SystemControl.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using platform::Value;

// Asks the test environment again on each call instead of caching the path, so a helper works in
// the folder of the test that is running now.
std::filesystem::path root() { return platform::testing::currentStateRoot(); }

// Writes a minimal bundle, which is a folder with Contents/Info.plist, and then registers it.
// Registration comes last so that the property list is already on disk when the workspace learns
// of the application.
std::filesystem::path makeApplication(const std::filesystem::path& path, Value info) {
  std::filesystem::create_directories(path / "Contents");
  platform::PropertyList::writeFile(info, path / "Contents" / "Info.plist",
                                    platform::PropertyListFormat::Xml, nullptr);
  platform::Workspace::registerApplication(path);
  return path;
}

// Returns the full path below root(). Binary mode keeps the bytes exactly as given, which the size
// and digest checks depend on. The stream is a temporary, so it is flushed and closed at the end
// of its statement, before a caller can read the file.
std::filesystem::path writeFile(const std::string& name, const std::string& contents) {
  const std::filesystem::path path = root() / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

// A fresh default checker: the version function reads the host when made.
std::shared_ptr<QNRuleChecker> checker() {
  return QNRuleChecker::ruleCheckerWithDefaultFunctions(true);
}

// Fixture with one installed application and one host application. Their version numbers all
// differ, so a test can tell whose long or short version was returned.
class RuleFunctions : public ::testing::Test {
 protected:
  // The version numbers here are repeated as expected values in the fact table, so a change to one
  // needs a change to the other.
  void SetUp() override {
    makeApplication(root() / "Applications" / "Safari.app",
                    Value::dictionary({{"CFBundleIdentifier", "com.apple.Safari"},
                                       {"CFBundleVersion", "14607.1.40.1.4"},
                                       {"CFBundleShortVersionString", "12.1.1"}}));
    host_ = makeApplication(root() / "Host.app",
                            Value::dictionary({{"CFBundleIdentifier", "com.quenlark.host"},
                                               {"CFBundleVersion", "412"},
                                               {"CFBundleShortVersionString", "2.3"}}));
    // Makes Host.app the running application. The hostApplication facts answer from this bundle:
    // 412 for the version, 2.3 for the short version.
    platform::Bundle::setMainBundlePath(host_);
    platform::SystemControl::setString("kern.osrelease", "18.7.0");
    // The arguments are the value and its width in bytes, so hw.ncpu is a four-byte integer
    // holding 4.
    platform::SystemControl::setInteger("hw.ncpu", 4, 4);
  }

  // Kept because the path depends on the state root, so RulesUseTheFacts has to build its expected
  // text at run time.
  std::filesystem::path host_;
};

struct Fact {
  const char* expression;  // a key path or a "$" call for computeFunction
  // An empty Value here means the function has no answer, which is different from Value(false).
  Value expected;
};

// Takes the fixture and the parameter from two bases, so SetUp runs again for each row and no row
// sees changes made by another.
class RuleFunctionFacts : public RuleFunctions, public ::testing::WithParamInterface<Fact> {};

// Prints the expression on failure, since the generated test name holds just a row index.
TEST_P(RuleFunctionFacts, ComputeFunction) {
  EXPECT_EQ(checker()->computeFunction(GetParam().expression), GetParam().expected)
      << GetParam().expression;
}

// Comparisons answer true when one holds, but fall back to the version text when none does. On
// 10.14.6, greaterThan=10.12 gives true, lessThan=10.12 gives "10.14.6" and not false, and adding
// equalTo=10.14.6 turns that into true. A sysctl name without a type prefix is read as a string.
// Yes-or-no questions such as installed or exists answer false for something absent, while
// questions for a value, such as path, size or propertyValue, answer nothing. An unknown or
// missing "do" also answers nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, RuleFunctionFacts,
    ::testing::Values(
        Fact{"version.os", Value("10.14.6")}, Fact{"version.kernel", Value("18.7.0")},
        Fact{"version.com.apple.Safari", Value("14607.1.40.1.4")},
        Fact{"${version(of=application;bundleID=com.apple.Safari;useShortVersion=1)}",
             Value("12.1.1")},
        Fact{"${version(of=application;bundleID=com.apple.Safari;useShortVersion)}",
             Value("12.1.1")},
        Fact{"version.AppName.Safari", Value("14607.1.40.1.4")},
        Fact{"version.com.example.none", Value()}, Fact{"version.hostApplication", Value("412")},
        Fact{"version.hostApplicationShort", Value("2.3")},
        Fact{"version.computerIdentifier", Value("MacBookPro11,1")},
        Fact{"version.computerModel", Value("MacBookPro")},
        Fact{"version.computerVersion", Value("11,1")},
        Fact{"version.computerVersionMajor", Value("11")},
        Fact{"version.computerVersionMinor", Value("1")}, Fact{"version.computerOther", Value()},
        Fact{"${version(of=os;greaterThan=10.12)}", Value(true)},
        Fact{"${version(of=os;lessThan=10.12)}", Value("10.14.6")},
        Fact{"${version(of=os;lessThan=10.12;equalTo=10.14.6)}", Value(true)},
        Fact{"${version(of=os;greaterThan)}", Value("10.14.6")},
        Fact{"${version(of=nothing;greaterThan=1)}", Value()}, Fact{"${version(1;2)}", Value()},
        // sysctl
        Fact{"sysctl.hw.model", Value("MacBookPro11,1")},
        Fact{"sysctl.string.hw.model", Value("MacBookPro11,1")},
        Fact{"sysctl.integer.hw.ncpu", Value(4)}, Fact{"${sysctl(integer.hw.ncpu)}", Value(4)},
        Fact{"sysctl.hw", Value()}, Fact{"sysctl.integer.kern.nosuch", Value()},
        Fact{"sysctl.string.kern.osrelease", Value("18.7.0")},
        // application
        Fact{"application.installed.com.apple.Safari", Value(true)},
        Fact{"application.installed.AppName.Safari", Value(true)},
        Fact{"application.installed.com.example.none", Value(false)},
        Fact{"application.path.com.example.none", Value()}, Fact{"application.installed", Value()},
        Fact{"application.installed.", Value()},
        Fact{"application.other.com.apple.Safari", Value()},
        Fact{"application.hostApplicationBundleID", Value("com.quenlark.host")},
        Fact{"application.isBundledInPackage.com.example.none", Value(false)},
        Fact{"application.isBundledInPackage.com.apple.Safari", Value(false)},
        // objc
        Fact{"${objc(do=classExists;class=QNRuleChecker)}", Value(true)},
        Fact{"${objc(do=classExists;class=NoSuchClass)}", Value(false)},
        Fact{"${objc(do=classExists;selector=x)}", Value(false)},
        Fact{"${objc(do=classExists)}", Value()},
        Fact{"${objc(do=hasInstanceSelector;class=QNRuleChecker;selector=nothing)}", Value(false)},
        Fact{"${objc(do=hasClassSelector;class=NoSuchClass;selector=alloc)}", Value(false)},
        Fact{"${objc(do=somethingElse;class=QNRuleChecker)}", Value()},
        // filesystem
        Fact{"${filesystem(do=exists;absPath=/nonexistent)}", Value(false)},
        Fact{"${filesystem(do=exists;key=x)}", Value(false)},
        Fact{"${filesystem(absPath=/)}", Value()},
        Fact{"${filesystem(do=size;absPath=/nonexistent)}", Value()},
        Fact{"${filesystem(do=md5sum;absPath=/nonexistent)}", Value()},
        // Only regular files are digested: /dev/zero would be read for ever.
        Fact{"${filesystem(do=sha1sum;absPath=/dev/zero)}", Value()},
        Fact{"${filesystem(do=md5sum;absPath=/dev/zero)}", Value()},
        Fact{"${filesystem(do=md5sum;absPath=/tmp)}", Value()},
        Fact{"${filesystem(do=other;absPath=/)}", Value()},
        Fact{"${filesystem(do=exists;bundleID=com.apple.Safari;bundlePath=Contents/Info.plist)}",
             Value(true)},
        Fact{"${filesystem(do=exists;bundlePath=Contents/Info.plist)}", Value(true)},
        Fact{"${filesystem(do=exists;bundleID=com.example.none;bundlePath=Contents/Info.plist)}",
             Value(false)},
        Fact{"${filesystem(do=prefsExists;bundleID=com.example.none;key=Missing)}", Value(false)},
        // iokit
        Fact{"${iokit(do=exists;matchStrIOProviderClass=IOPCIDevice)}", Value(true)},
        Fact{"${iokit(do=exists;matchStrIOProviderClass=IOPCIDevice;meetStrIOClass=NoSuchClass)}",
             Value(false)},
        Fact{"${iokit(do=exists;matchStrIOProviderClass=NoSuchClass)}", Value(false)},
        Fact{"${iokit(do=propertyValue;matchStrIOProviderClass=IOUSBHostDevice;propertyName="
             "idVendor)}",
             Value(1452)},
        Fact{"${iokit(do=propertyValue;matchStrIOProviderClass=IOUSBHostDevice;propertyName="
             "nothing)}",
             Value()},
        Fact{"${iokit(do=other;matchStrIOProviderClass=IOPCIDevice)}", Value()},
        Fact{"${iokit(matchStrIOProviderClass=IOPCIDevice)}", Value()}));

// Runs whole rules, so that the results have to work as predicate operands and not just as return
// values.
TEST_F(RuleFunctions, RulesUseTheFacts) {
  auto rules = checker();
  // The function yields true, and true compares equal to 1 in a predicate.
  EXPECT_TRUE(rules->runCheck("${version(of=os;greaterThan=10.11)} == 1", nullptr));
  EXPECT_TRUE(rules->runCheck("${sysctl(string.hw.model)} BEGINSWITH 'Mac'", nullptr));
  // Key paths need no "${...}" around them; the predicate resolves them through the checker while
  // it is evaluated.
  EXPECT_TRUE(rules->runCheck(
      "sysctl.integer.hw.ncpu >= 2 AND application.installed.com.apple.Safari == YES", nullptr));
  EXPECT_TRUE(
      rules->runCheck("application.hostApplicationPath == '" + host_.string() + "'", nullptr));
  // No comparison holds, so the call yields the text "10.14.6". That differs from 1, which makes
  // the rule false without any error.
  EXPECT_FALSE(rules->runCheck("${version(of=os;lessThan=10.11)} == 1", nullptr));
  EXPECT_TRUE(
      rules->runCheck("${iokit(do=exists;matchStrIOProviderClass=IOPCIDevice)} == 1", nullptr));
}

// One comparison together with the system version it runs on.
struct OsCase {
  // Major, minor and patch number, in that order.
  platform::OSVersion os;
  const char* call;
  Value expected;
};

// Uses no application fixture, because these calls ask just for the system version.
class VersionComparisons : public ::testing::TestWithParam<OsCase> {};

// The system version is set before checker() is called; a checker made earlier would still hold
// the previous version.
TEST_P(VersionComparisons, AnyComparisonThatHoldsMakesTrue) {
  platform::HostConfiguration::setOsVersion(GetParam().os);
  EXPECT_EQ(checker()->computeFunction(GetParam().call), GetParam().expected) << GetParam().call;
}

// A trailing zero does not matter when comparing: 10.13.0 is equal to 10.13. With both
// greaterThan=10.12 and equalTo=10.12, version 10.12.0 passes by being equal and 10.12.6 by being
// greater. The text form keeps its zero, so version.os gives "10.13.0".
INSTANTIATE_TEST_SUITE_P(
    Table, VersionComparisons,
    ::testing::Values(
        OsCase{{10, 12, 6}, "${version(of=os;greaterThan=10.12)}", Value(true)},
        OsCase{{10, 11, 6}, "${version(of=os;greaterThan=10.12)}", Value("10.11.6")},
        OsCase{{10, 12, 0}, "${version(of=os;greaterThan=10.12;equalTo=10.12)}", Value(true)},
        OsCase{{10, 12, 6}, "${version(of=os;greaterThan=10.12;equalTo=10.12)}", Value(true)},
        OsCase{{10, 13, 0}, "version.os", Value("10.13.0")},
        OsCase{{10, 13, 0}, "${version(of=os;equalTo=10.13)}", Value(true)}));

// With the process information switched off, the version has to come from Gestalt. The second half
// also removes one Gestalt answer, and that one gap is enough to leave the function without a
// version.
TEST(RuleFunctionVersion, OsReleaseFromGestaltAndNilWhenItFails) {
  platform::HostConfiguration::setProcessInfoAnswersOSVersion(false);
  platform::HostConfiguration::setOsVersion({10, 9, 5});
  EXPECT_EQ(QNRuleCheckerVersionFunction().osRelease(), std::optional<std::string>("10.9.5"));
  // Drops the 10.9.5 settings. The reset also undoes the process information switch, so the next
  // line has to set it again.
  platform::testing::resetSimulatedHost();
  platform::HostConfiguration::setProcessInfoAnswersOSVersion(false);
  platform::HostConfiguration::setGestaltResponse(platform::fourCharCode("sys2"), std::nullopt);
  // Constructed after the Gestalt answer is removed, since the function reads the host in its
  // constructor.
  QNRuleCheckerVersionFunction function;
  EXPECT_EQ(function.osRelease(), std::nullopt);
  EXPECT_EQ(function.resultFor(Value("os"), false), Value());
  // When a string is asked for, a missing version is written as the text "(null)" instead of being
  // returned as nil.
  EXPECT_EQ(function.resultFor(Value("os"), true), Value("(null)"));
}

// The second argument of resultFor asks for text. It turns true into "1" and leaves a version
// string as it is.
TEST(RuleFunctionVersion, ReturnStringWritesTheResultsText) {
  QNRuleCheckerVersionFunction function;
  EXPECT_EQ(function.resultFor(Value::dictionary({{"of", "os"}, {"greaterThan", "10.1"}}), true),
            Value("1"));
  EXPECT_EQ(function.resultFor(Value("os"), true), Value("10.14.6"));
  // A null variables pointer selects inline mode, so the result is written into the rule itself:
  // the call becomes 1 and the rule reads "1 == 1".
  EXPECT_EQ(QNRuleChecker::sharedChecker()->preprocessCheckRule(
                "${version(of=os;greaterThan=10.1)} == 1", nullptr),
            "1 == 1");
}

// The model identifier is split where its digits begin: "iMac18,3" gives "iMac" and "18,3", and
// "Mac-Pro6,1,2" keeps everything after the name as "6,1,2". If the split fails, both parts are
// nil, while the full identifier is still returned. A single letter before the digits, as in
// "A1,2", does not count as a name.
TEST(RuleFunctionVersion, ModelsWithoutAVersion) {
  const struct {
    const char* model;
    Value name, version;
  } cases[] = {{"iMac18,3", Value("iMac"), Value("18,3")},
               {"Mac", Value(), Value()},
               {"1,2", Value(), Value()},
               {"A1,2", Value(), Value()},
               {"Mac-Pro6,1,2", Value("Mac-Pro"), Value("6,1,2")}};
  for (const auto& c : cases) {
    platform::DeviceRegistry::setPlatformModel(c.model);
    // A new function for each model, because an existing one would go on answering for the model
    // it was made with.
    QNRuleCheckerVersionFunction function;
    EXPECT_EQ(function.resultFor(Value("computerIdentifier"), false), Value(c.model));
    EXPECT_EQ(function.resultFor(Value("computerModel"), false), c.name) << c.model;
    EXPECT_EQ(function.resultFor(Value("computerVersion"), false), c.version) << c.model;
  }
  // An unreadable path gives nil and not an empty dictionary.
  EXPECT_EQ(QNRuleCheckerVersionFunction::plistResourceDictionaryForFile("/nonexistent"), Value());
}

// The same stored bytes are read as signed and as unsigned for each of the widths 1, 2, 4 and 8.
// One byte 0xff is -1 when signed and 255 when unsigned, so the sign has to be extended from the
// stored width.
TEST(RuleFunctionSysCtl, IntegerWidths) {
  using platform::SystemControl;
  SystemControl::setInteger("test.one", 0xff, 1);
  SystemControl::setInteger("test.two", 0xfffe, 2);
  SystemControl::setInteger("test.four", 0xfffffffd, 4);
  SystemControl::setInteger("test.eight", 0xfffffffffffffffcULL, 8);
  // Three bytes match no integer type, so the lookup gives nil even though the stored value is
  // just 1. The empty and the nine-byte entries below are refused in the same way.
  SystemControl::setInteger("test.three", 1, 3);
  SystemControl::setBytes("test.empty", {});
  SystemControl::setBytes("test.nine", platform::Data(9, 1));
  // The bytes 0xff 0xfe cannot occur in UTF-8, so the string lookup has to give nil and not broken
  // text.
  SystemControl::setBytes("test.badtext", platform::Data{0xff, 0xfe, 0});
  EXPECT_EQ(QNRuleCheckerSysCtlFunction::sysCtlIntegerValueForName("test.one", false), Value(-1));
  EXPECT_EQ(QNRuleCheckerSysCtlFunction::sysCtlIntegerValueForName("test.one", true), Value(255));
  EXPECT_EQ(QNRuleCheckerSysCtlFunction::sysCtlIntegerValueForName("test.two", false), Value(-2));
  EXPECT_EQ(QNRuleCheckerSysCtlFunction::sysCtlIntegerValueForName("test.four", false), Value(-3));
  // The expected value is 4294967293. The u suffix keeps it unsigned, in contrast to the -3
  // expected from the signed read above.
  EXPECT_EQ(QNRuleCheckerSysCtlFunction::sysCtlIntegerValueForName("test.four", true),
            Value(0xfffffffdu));
  EXPECT_EQ(QNRuleCheckerSysCtlFunction::sysCtlIntegerValueForName("test.eight", false), Value(-4));
  EXPECT_EQ(QNRuleCheckerSysCtlFunction::sysCtlIntegerValueForName("test.eight", true),
            Value(std::uint64_t{0xfffffffffffffffcULL}));
  EXPECT_EQ(QNRuleCheckerSysCtlFunction::sysCtlIntegerValueForName("test.three", false), Value());
  EXPECT_EQ(QNRuleCheckerSysCtlFunction::sysCtlIntegerValueForName("test.empty", false), Value());
  EXPECT_EQ(QNRuleCheckerSysCtlFunction::sysCtlIntegerValueForName("test.nine", false), Value());
  EXPECT_EQ(QNRuleCheckerSysCtlFunction::sysCtlStringValueForName("test.badtext"), Value());
  QNRuleCheckerSysCtlFunction function;
  // This is 2 to the power of 64 minus 4, which does not fit a signed 64-bit integer, so the text
  // has to be formed from the unsigned value.
  EXPECT_EQ(function.resultFor(Value("unsignedInteger.test.eight"), true),
            Value("18446744073709551612"));
  EXPECT_EQ(function.resultFor(Value("integer.test.eight"), true), Value("-4"));
  // A dictionary carries no sysctl name, so there is nothing to look up.
  EXPECT_EQ(function.resultFor(Value::dictionary({{"a", "b"}}), false), Value());
}

// A class with a single instance method, giving the objc function a selector whose presence is
// known.
struct Probe : platform::Object {
  // The class is built and committed once, on the first call, because it sits in a static local.
  // Later calls return the same class and do not register the name twice.
  static const std::shared_ptr<platform::Class>& runtimeClass() {
    static const std::shared_ptr<platform::Class> cls =
        platform::ClassBuilder<Probe>("RuleProbeClass", platform::Class::root())
            .method("probe", "v@:", [](Probe&, const std::vector<Value>&) { return Value(); })
            .commit();
    return cls;
  }
};

// Separates instance selectors from class selectors by asking for the same name on both sides.
TEST(RuleFunctionObjC, SelectorsOfRegisteredClasses) {
  // Called for its side effect: the lookup by name finds RuleProbeClass once it has been
  // registered.
  Probe::runtimeClass();
  auto rules = QNRuleChecker::ruleCheckerWithDefaultFunctions(true);
  EXPECT_EQ(
      rules->computeFunction("${objc(do=hasInstanceSelector;class=RuleProbeClass;selector=probe)}"),
      Value(true));
  // A missing selector makes the answer false, not nil, since the class and the question are both
  // given.
  EXPECT_EQ(rules->computeFunction("${objc(do=hasInstanceSelector;class=RuleProbeClass)}"),
            Value(false));
  // "probe" exists on instances, so the class-side question has to be false.
  EXPECT_EQ(
      rules->computeFunction("${objc(do=hasClassSelector;class=RuleProbeClass;selector=probe)}"),
      Value(false));
  EXPECT_EQ(rules->computeFunction("${objc(do=classExists;class=RuleProbeClass)}"), Value(true));
}

// Nests Inner.app in the contents of Outer.app. The fact table holds the opposite case, Safari in
// a plain Applications folder, which answers false.
TEST_F(RuleFunctions, ApplicationInsideAPackage) {
  makeApplication(root() / "Outer.app" / "Contents" / "Helpers" / "Inner.app",
                  Value::dictionary({{"CFBundleIdentifier", "com.example.inner"}}));
  EXPECT_EQ(checker()->computeFunction("application.isBundledInPackage.com.example.inner"),
            Value(true));
  EXPECT_EQ(checker()->computeFunction("application.path.com.example.inner"),
            Value((root() / "Outer.app" / "Contents" / "Helpers" / "Inner.app").string()));
}

// The file holds the three bytes "abc", so its size is 3 and the digests are the well-known ones
// for that input.
TEST_F(RuleFunctions, FileFacts) {
  const std::filesystem::path file = writeFile("data/abc.txt", "abc");
  const std::string abs = file.string();
  auto rules = checker();
  // The path is put in single quotes so that a ";" or ")" in the state root would not end the
  // parameter early.
  EXPECT_EQ(rules->computeFunction("${filesystem(do=exists;absPath='" + abs + "')}"), Value(true));
  EXPECT_EQ(rules->computeFunction("${filesystem(do=size;absPath='" + abs + "')}"), Value(3));
  EXPECT_EQ(rules->computeFunction("${filesystem(do=md5sum;absPath='" + abs + "')}"),
            Value("900150983cd24fb0d6963f7d28e17f72"));
  EXPECT_EQ(rules->computeFunction("${filesystem(do=sha1sum;absPath='" + abs + "')}"),
            Value("a9993e364706816aba3e25717850c26c9cd0d89d"));
  // 2001-01-01 00:01:40 UTC.
  const timespec times[2] = {{978307300, 0}, {978307300, 0}};
  // Sets access and modification time alike. The 2001 reference date is 978307200 in Unix time, so
  // 978307300 lies 100 seconds after it, which is the Date{100} expected next.
  ASSERT_EQ(::utimensat(AT_FDCWD, abs.c_str(), times, 0), 0);
  EXPECT_EQ(rules->computeFunction("${filesystem(do=date;absPath='" + abs + "')}"),
            Value(platform::Date{100}));
  // A folder has no size here; the answer is nil, not 0.
  EXPECT_EQ(rules->computeFunction("${filesystem(do=size;absPath='" + root().string() + "')}"),
            Value());
}

// Reads a preference from a domain other than the host's. The value comes back with its type, as
// the integer 3.
TEST_F(RuleFunctions, OtherApplicationsPreferences) {
  platform::PreferenceDomains::setValueForKey("Level", Value(3), "com.example.other");
  auto rules = checker();
  EXPECT_EQ(
      rules->computeFunction("${filesystem(do=prefsExists;bundleID=com.example.other;key=Level)}"),
      Value(true));
  EXPECT_EQ(
      rules->computeFunction("${filesystem(do=prefsValue;bundleID=com.example.other;key=Level)}"),
      Value(3));
  // Without a key there is no value to return, so prefsValue gives nil.
  EXPECT_EQ(rules->computeFunction("${filesystem(do=prefsValue;bundleID=com.example.other)}"),
            Value());
  // The key is set in com.example.other, but without a bundleID that domain is not searched.
  EXPECT_EQ(rules->computeFunction("${filesystem(do=prefsExists;key=Level)}"), Value(false));
  // A domain name that would leave the preferences folder is no domain.
  EXPECT_EQ(rules->computeFunction("${filesystem(do=prefsExists;bundleID=../x;key=Level)}"),
            Value(false));
}

// A parameter name is made of a prefix, a type and a property name: meetIntslot=5 requires the
// property "slot" to be the integer 5, and matchStrIOProviderClass matches the property
// IOProviderClass as a string.
TEST(RuleFunctionIOKit, RequiredPropertiesChooseTheService) {
  const platform::RegistryEntryID added = platform::DeviceRegistry::addEntry(
      platform::DeviceRegistry::rootEntryID(),
      {"IOPCIDevice",
       "TEST",
       "5",
       {{Value("IOClass"), Value("TestPCI")}, {Value("slot"), Value(5)}}});
  // An ID of 0 means that the entry was not added, and the checks below would then fail for the
  // wrong reason.
  ASSERT_NE(added, 0u);
  auto rules = QNRuleChecker::ruleCheckerWithDefaultFunctions(true);
  // Other entries have the same provider class, so the slot requirement is what selects the added
  // one and its IOClass.
  EXPECT_EQ(rules->computeFunction("${iokit(do=propertyValue;matchStrIOProviderClass=IOPCIDevice;"
                                   "meetIntslot=5;propertyName=IOClass)}"),
            Value("TestPCI"));
  EXPECT_EQ(rules->computeFunction(
                "${iokit(do=exists;matchStrIOProviderClass=IOPCIDevice;meetIntslot=6)}"),
            Value(false));
  // A match dictionary can do without a provider class; the slot property alone finds the entry.
  EXPECT_EQ(rules->computeFunction("${iokit(do=exists;matchIntslot=5)}"), Value(true));
  EXPECT_EQ(QNRuleCheckerIOKitFunction::firstServiceMatching(
                Value::dictionary({{"IOProviderClass", "None"}}), Value()),
            nullptr);
  // Counts the open registry handles before and after two lookups. Equal counts show that each
  // function released the handles it took.
  const std::size_t handles = platform::DeviceRegistry::handleCount();
  rules->computeFunction("${iokit(do=exists;matchStrIOProviderClass=IOPCIDevice)}");
  rules->computeFunction("version.computerModel");
  EXPECT_EQ(platform::DeviceRegistry::handleCount(), handles);
}

}  // namespace
