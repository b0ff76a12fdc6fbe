// Property lists as the formats define them: one file per case under
// tests/data/plist/cases (written by make-cases.py beside them), each with the
// value it must read as or the error it must be refused with; files written
// before our own codec; dates across the whole range in both forms; and our
// output read by another implementation.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "platform/storage/PropertyList.h"
#include "platform/storage/StorageErrors.h"
#include "platform/testing/TestEnvironment.h"

namespace platform {
namespace {

// The tests below read two folders under this one: cases/, where each file has a row in a table,
// and legacy/, with the earlier writer's files.
const std::filesystem::path kPlistDataDir = std::filesystem::path(TARNWELL_TEST_DATA_DIR) / "plist";

// One row of the table. errorPart decides which half counts: when it is null the file must read as
// expected, otherwise expected is not looked at. Build rows with readsAs and refused, which keep
// the two halves from being mixed.
struct PlistCase {
  const char* file;
  Value expected;         // the value inside the one-element array or <plist>
  const char* errorPart;  // or a part of the error's description
};

// Wraps a value in a one-element array, so that a lone number, text or date can stand inside a
// list. The checks undo it with at(0).
Value one(Value v) { return Value::array({std::move(v)}); }

PlistCase readsAs(const char* file, Value value) { return {file, std::move(value), nullptr}; }
PlistCase refused(const char* file, const char* errorPart) { return {file, Value(), errorPart}; }

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t kUint64Max = std::numeric_limits<std::uint64_t>::max();
constexpr double kDoubleMax = std::numeric_limits<double>::max();

// Reads each file of the table. A refused one must give no value, the corrupt-file code and the
// expected words; any other must match in value and then in kind.
TEST(PropertyListCases, EachFileReadsAsTheFormatDefinesIt) {
  // The text is UTF-8, and the literal is cut before its last letter on purpose: a hex escape
  // takes in every hex digit that follows, so \x9f and e written together would be one escape,
  // \x9fe, too large for a char.
  const std::string grusse =
      "gr\xc3\xbc\xc3\x9f"
      "e";
  // Dates count seconds from 2001-01-01 UTC: 1900 lies 36890 days earlier, and 36890 * 86400 =
  // 3187296000, hence the minus sign in its rows. The leap day is 306.5 days back, noon on
  // 2000-02-29. Texts holding a NUL are built with an explicit length, because a plain C string
  // would end at the NUL.
  const PlistCase cases[] = {
      refused("bin-ascii-ff.bplist", "ASCII string holds bytes that are no text"),
      readsAs("bin-ascii-utf8.bplist", one(Value("caf\xc3\xa9"))),
      refused("bin-lone-surrogate.bplist", "lone surrogate"),
      refused("bin-lone-trail-surrogate.bplist", "lone surrogate"),
      readsAs("bin-ascii-nul.bplist", one(Value(std::string("a\0b", 3)))),
      readsAs("bin-key-utf16-nul.bplist",
              Value::dictionary({{Value(std::string("k\0", 2)), Value("v")}})),
      readsAs("bin-surrogate-pair.bplist", one(Value("\xf0\x9f\x98\x80"))),
      refused("bin-set.bplist", "set"),
      refused("bin-ordered-set.bplist", "set"),
      refused("bin-null.bplist", "null or fill object"),
      refused("bin-uid.bplist", "archive reference"),
      refused("bin-non-string-key.bplist", "key is no string"),
      refused("bin-cycle.bplist", "contains itself"),
      readsAs("bin-int-128-unsigned.bplist", one(Value(kUint64Max))),
      readsAs("bin-int-128-negative.bplist", one(Value(-1))),
      refused("bin-int-128-out-of-range.bplist", "outside the 64-bit range"),
      readsAs("bin-int-8-min.bplist", one(Value(kInt64Min))),
      readsAs("bin-int-4-unsigned.bplist", one(Value(4294967295))),
      readsAs("bin-real-float32.bplist", one(Value(1.5))),
      readsAs("bin-date-1900.bplist", one(Value(Date{-3187296000.0}))),
      readsAs("bin-date-2100.bplist", one(Value(Date{3124137600.0}))),
      readsAs("bin-date-nanoseconds.bplist", one(Value(Date{1e-9}))),
      readsAs("bin-date-max.bplist", one(Value(Date{kDoubleMax}))),
      readsAs("bin-date-min.bplist", one(Value(Date{-kDoubleMax}))),
      refused("bin-date-nan.bplist", "date is not finite"),
      refused("bin-date-infinity.bplist", "date is not finite"),
      refused("bin-shared-text-expansion.bplist", "(the size limit)"),
      refused("bin-shared-values-expansion.bplist", "(the value limit)"),
      refused("bin-nested-600.bplist", "(the nesting limit)"),

      readsAs("xml-integer-leading-zero.plist", Value(123)),
      refused("xml-integer-not-integer.plist", "<integer> on line 3: 'not integer' is no integer"),
      refused("xml-integer-empty.plist", "'' is no integer"),
      readsAs("xml-integer-int64-min.plist", Value(kInt64Min)),
      refused("xml-integer-below-int64.plist", "lies outside the 64-bit range"),
      readsAs("xml-integer-uint64-max.plist", Value(kUint64Max)),
      refused("xml-integer-above-uint64.plist", "lies outside the 64-bit range"),
      readsAs("xml-integer-plus-sign.plist", Value(42)),
      readsAs("xml-integer-hex.plist", Value(31)),
      refused("xml-integer-trailing-text.plist", "'12abc' is no integer"),
      refused("xml-real-malformed.plist", "<real> on line 3: '1.5.2' is no number"),
      readsAs("xml-real-infinity.plist", Value(-std::numeric_limits<double>::infinity())),
      refused("xml-true-with-text.plist", "<true> on line 3 holds 'yes'"),
      refused("xml-data-malformed.plist", "<data> on line 3 is no base64 data"),
      refused("xml-data-bad-padding.plist", "is no base64 data"),
      refused("xml-date-malformed.plist", "is no date of the form"),
      refused("xml-date-february-30.plist", "names no time that exists"),
      refused("xml-string-with-element.plist", "<true> on line 3 stands inside <string>"),
      refused("xml-unknown-element.plist", "unknown element <float>"),
      refused("xml-key-without-value.plist", "key 'lost' in <dict> on line 3 has no value"),
      refused("xml-key-in-array.plist", "<key> on line 3 stands outside a dictionary"),
      refused("xml-value-without-key.plist", "has no key before it"),
      refused("xml-two-values.plist", "<plist> holds more than one value"),
      refused("xml-text-in-array.plist", "text 'loose' stands inside <array>"),
      readsAs("xml-no-plist-element.plist", one(Value(true))),
      readsAs("xml-uid-dictionary.plist", Value::dictionary({{Value("CF$UID"), Value(3)}})),
      readsAs("xml-carriage-return.plist", Value("a\r\nb")),
      refused("xml-entity-declaration.plist", "declares the entity 'a'"),
      refused("xml-nul-in-tag.plist", "XML error on line 1"),
      readsAs("xml-utf8-bom.plist", Value(grusse)),
      readsAs("xml-utf16le-bom.plist", Value(grusse)),
      readsAs("xml-utf16be-bom.plist", Value(grusse)),
      readsAs("xml-utf16le-no-bom.plist", Value(grusse)),
      readsAs("xml-latin1.plist", Value(grusse)),
      readsAs("xml-date-1900.plist", Value(Date{-3187296000.0})),
      readsAs("xml-date-2100.plist", Value(Date{3124137600.0})),
      readsAs("xml-date-year-1.plist", Value(Date{-63113904000.0})),
      readsAs("xml-date-year-9999.plist", Value(Date{252423993599.0})),
      readsAs("xml-date-fraction.plist", Value(Date{1e-9})),
      readsAs("xml-date-leap-day.plist", Value(Date{-26481600.0})),
  };
  // Counts what lies directly in the folder, so a file added without a row fails the test instead
  // of going unread. A stray file, such as an editor's backup, fails it as well.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kPlistDataDir / "cases")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, std::size(cases)) << "every file in cases/ has its row here";
  for (const PlistCase& c : cases) {
    SCOPED_TRACE(c.file);
    // Fresh for each row, so that words left by an earlier file cannot satisfy a later one.
    Error error;
    auto value = PropertyList::readFile(kPlistDataDir / "cases" / c.file, &error);
    if (c.errorPart) {
      // The streamed part runs only when the expectation fails, which is when there is a value to
      // describe.
      EXPECT_FALSE(value) << value->description();
      EXPECT_EQ(error.code(), kPropertyListReadCorruptError);
      // The code is the same for every refused row, so the words are what show that the file was
      // refused for the right reason.
      EXPECT_NE(error.localizedDescription().find(c.errorPart), std::string::npos)
          << error.localizedDescription();
      continue;
    }
    // Fatal, because the lines below dereference the value. It leaves the whole test, so the rows
    // after a file that fails to read are not checked in that run.
    ASSERT_TRUE(value) << error.localizedDescription();
    EXPECT_EQ(*value, c.expected);
    // Kinds survive too (equality crosses number kinds).
    const Value& inner = value->isArray() && value->count() == 1 ? value->at(0) : *value;
    // Both sides are unwrapped by the same rule; otherwise two arrays would be compared and the
    // kind of the number inside missed. Only this one level is looked at: for a dictionary row the
    // kinds of its entries are not compared.
    const Value& expected =
        c.expected.isArray() && c.expected.count() == 1 ? c.expected.at(0) : c.expected;
    EXPECT_EQ(inner.kind(), expected.kind());
  }
}

// Files the earlier writer (libplist) made stay readable, value for value.
TEST(PropertyListCases, FilesWrittenBeforeStayReadable) {
  // The unicode entry has characters of two, three and four UTF-8 bytes, the last needing a
  // surrogate pair in UTF-16. The integers include both ends of the signed range and the top of
  // the unsigned one.
  const Value expected = Value::dictionary({
      {Value("ascii"), Value("Spaces")},
      {Value("unicode"), Value("caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80")},
      {Value("empty"), Value("")},
      {Value("small"), Value(7)},
      {Value("negative"), Value(-123456789)},
      {Value("int64min"), Value(kInt64Min)},
      {Value("int64max"), Value(std::numeric_limits<std::int64_t>::max())},
      {Value("uint64max"), Value(kUint64Max)},
      {Value("real"), Value(0.1)},
      {Value("true"), Value(true)},
      {Value("false"), Value(false)},
      {Value("date"), Value(Date{599184000.25})},
      {Value("data"), Value(Data{0, 1, 2, 0xfe, 0xff})},
      {Value("array"), Value::array({Value(1), Value("two"), Value::array({})})},
      {Value("dict"), Value::dictionary({{Value("nested"), Value::dictionary({})}})},
  });
  Error error;
  auto binary = PropertyList::readFile(kPlistDataDir / "legacy" / "values.bplist", &error);
  ASSERT_TRUE(binary) << error.localizedDescription();
  EXPECT_EQ(*binary, expected);
  // Equality would let a number of another kind pass, so the kind is asked for by itself. This
  // value is beyond the signed 64-bit range.
  EXPECT_EQ((*binary)[Value("uint64max")].kind(), Value::Kind::Unsigned);
  EXPECT_TRUE((*binary)[Value("true")].isBool());
  // That writer kept whole seconds in XML.
  auto xml = PropertyList::readFile(kPlistDataDir / "legacy" / "values.xml.plist", &error);
  ASSERT_TRUE(xml) << error.localizedDescription();
  // Works on a copy in which only the date differs: the quarter second of 599184000.25 is dropped
  // and every other entry must still match.
  Value expectedXml = expected;
  expectedXml.set(Value("date"), Value(Date{599184000.0}));
  EXPECT_EQ(*xml, expectedXml);
}

// Holds no state; it only carries the format that each run gets from GetParam().
class PropertyListDates : public ::testing::TestWithParam<PropertyListFormat> {};

// Writes each date to memory and reads it back without telling the reader which format it is. The
// comparison is exact, so a form that loses even the last bit of a double fails.
TEST_P(PropertyListDates, RoundTripExactlyAcrossTheRange) {
  // The largest sizes stay just inside 64-bit seconds (about 9.22e18), since the XML form must
  // carry them too. Near 1e15 doubles lie 0.125 apart, so the quarter second there is still exact.
  // The last entry is the largest double below 1, which too few digits would round up to a whole
  // second.
  const double dates[] = {
      0.0,
      -0.5,
      1e-9,
      -1e-20,
      794134800.123456789,
      -2147483649.0,  // before the old 32-bit range (1932)
      2147483648.5,   // after it (2069)
      -63113904000.0,
      252423993599.999,
      -1e15 - 0.25,
      1e17,
      4.5e18,
      -9.2e18,
      std::nextafter(1.0, 0.0),
  };
  for (double t : dates) {
    SCOPED_TRACE(t);
    Error error;
    auto bytes = PropertyList::write(one(Value(Date{t})), GetParam(), &error);
    ASSERT_TRUE(bytes) << error.localizedDescription();
    auto back = PropertyList::read(*bytes, &error);
    ASSERT_TRUE(back) << error.localizedDescription();
    EXPECT_EQ(back->at(0).asDate().timeIntervalSinceReferenceDate, t);
  }
}

// Runs the test once for each format; in the test names /0 is XML and /1 is binary.
INSTANTIATE_TEST_SUITE_P(Both, PropertyListDates,
                         ::testing::Values(PropertyListFormat::Xml, PropertyListFormat::Binary));

TEST(PropertyListCases, DatesBeyondSixtyFourBitSecondsAreBinaryOnly) {
  // About 1.8e308 seconds: the binary form stores the double itself, while the XML form has to
  // spell out a calendar year and must refuse.
  Value list = one(Value(Date{kDoubleMax}));
  auto binary = PropertyList::write(list, PropertyListFormat::Binary, nullptr);
  ASSERT_TRUE(binary);
  EXPECT_EQ(*PropertyList::read(*binary, nullptr), list);
  Error error;
  EXPECT_FALSE(PropertyList::write(list, PropertyListFormat::Xml, &error));
  EXPECT_NE(error.localizedDescription().find("outside the years"), std::string::npos);
}

TEST(PropertyListCases, XmlCarriesCarriageReturnsAndRefusesControlCharacters) {
  // An XML parser turns a bare \r\n or \r into \n, so this text would come back as line, next and
  // end parted by \n alone unless the writer escapes the carriage returns. The tab, < and & must
  // survive as well.
  Value kept = one(Value("line\r\nnext\rend\t<&>"));
  auto bytes = PropertyList::write(kept, PropertyListFormat::Xml, nullptr);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*PropertyList::read(*bytes, nullptr), kept);
  Error error;
  // XML 1.0 has no way to write U+0007, not even as a character reference, so the writer must
  // refuse it, and the error must name the character.
  EXPECT_FALSE(PropertyList::write(one(Value("bell\x07")), PropertyListFormat::Xml, &error));
  EXPECT_NE(error.localizedDescription().find("U+0007"), std::string::npos);
}

// Another implementation reads what we write: Python's plistlib, when there.
TEST(PropertyListCases, OurOutputReadsInPythonsPlistlib) {
  // The Python expression below spells out the same dictionary; an entry changed here must be
  // changed there too. The date is 6935 days after 2001-01-01, which is 2019-12-28.
  const Value list = Value::dictionary({
      {Value("text"), Value("gr\xc3\xbc\xc3\x9f"
                            "e \xf0\x9f\x98\x80 <&>")},
      {Value("int"), Value(-7)},
      {Value("huge"), Value(kUint64Max)},
      {Value("real"), Value(0.1)},
      {Value("yes"), Value(true)},
      {Value("data"), Value(Data{0, 255})},
      {Value("date"), Value(Date{599184000.0})},
      {Value("items"), Value::array({Value("a"), Value::dictionary({})})},
  });
  // One expression, so that it can run once for each file.
  const char* check =
      "__import__('plistlib').load(open(f,'rb'))=={'text':'gr\\u00fc\\u00dfe \\U0001F600 "
      "<&>','int':-7,'huge':2**64-1,"
      "'real':0.1,'yes':True,'data':b'\\x00\\xff','date':__import__('datetime').datetime(2019,12,"
      "28),"
      "'items':['a',{}]} or sys.exit(f)";
  auto xmlPath = testing::currentStateRoot() / "for-plistlib.xml.plist";
  auto binaryPath = testing::currentStateRoot() / "for-plistlib.bplist";
  ASSERT_TRUE(PropertyList::writeFile(list, xmlPath, PropertyListFormat::Xml, nullptr));
  ASSERT_TRUE(PropertyList::writeFile(list, binaryPath, PropertyListFormat::Binary, nullptr));
  // The shell gets the program in double quotes, so the Python text inside uses single quotes
  // only. For a file that differs, sys.exit(f) prints its path and ends with status 1; the paths
  // arrive as sys.argv[1:].
  std::string command = "python3 -c \"import sys;[" + std::string(check) +
                        " for f in sys.argv[1:]]\" " + xmlPath.string() + " " +
                        binaryPath.string() + " 2>&1";
  int status = std::system(command.c_str());
  // The result is a wait status, to be unpacked before it is compared. 127 is the shell's own
  // answer for a command it cannot find, so only a missing python3 skips the test; a mismatch or a
  // Python exception goes on to fail below.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    GTEST_SKIP() << "python3 is not on this machine";
  }
  EXPECT_EQ(status, 0) << command;
}

}  // namespace
}  // namespace platform
