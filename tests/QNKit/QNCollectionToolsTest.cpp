/*
 * Checks small helpers over dynamically typed values: dictionary and array edits, array
 * differences, URL queries, translocated application paths and boxed process numbers. Most tests
 * build their input, call a static helper and compare the whole result, often telling "none" apart
 * from an empty collection. The dictionary helpers change the caller's dictionary in place, so
 * later expectations in those tests depend on the calls before them. The translocation tests
 * instead set state of the platform layer that outlives a single call.
 */
#include <gtest/gtest.h>

#include "QNKit/NSCategories/NSValue_PSN.h"
#include "QNKit/NSCategories/QNArrayDiff.h"
#include "QNKit/NSCategories/QNDictionaryTools.h"
#include "QNKit/NSCategories/QNMutableDictionaryTools.h"
#include "QNKit/NSCategories/QNTranslocationTools.h"
#include "QNKit/NSCategories/QNURLTools.h"
#include "platform/core/IndexSet.h"
#include "platform/host/AppTranslocation.h"
#include "platform/host/HostConfiguration.h"

namespace {

using platform::Array;
using platform::Dictionary;
using platform::IndexSet;
using platform::Value;

// Has no fields and no equality of its own, so two instances differ only in being separate
// objects.
class Thing : public platform::Object {};

// A value that is not text, such as the number under k4, is passed over.
TEST(QNDictionaryTools, KeysOfPrefixedTexts) {
  const Dictionary entries{{Value("k1"), Value("app.one")},
                           {Value("k2"), Value("other")},
                           {Value("k3"), Value("app.one")},
                           {Value("k4"), Value(5)}};
  // "app.one" is held under two keys and occurs twice: both keys twice.
  EXPECT_EQ(QNDictionaryTools::allKeysForStringObjectsHavingPrefix(entries, "app."),
            (Array{Value("k1"), Value("k3"), Value("k1"), Value("k3")}));
  EXPECT_TRUE(QNDictionaryTools::allKeysForStringObjectsHavingPrefix(entries, "zzz").empty());
}

// The result of an add or a removal tells whether the array changed. The first add makes the array
// under a key that had none; the second is refused because that very object is already held, while
// the twin, alike in everything but identity, is accepted.
TEST(QNMutableDictionaryTools, ArraysUnderKeysUseIdentity) {
  Dictionary entries;
  auto thing = std::make_shared<Thing>();
  auto twin = std::make_shared<Thing>();
  EXPECT_TRUE(QNMutableDictionaryTools::addObjectToArray(entries, Value(thing), Value("list")));
  EXPECT_FALSE(QNMutableDictionaryTools::addObjectToArray(entries, Value(thing), Value("list")));
  EXPECT_TRUE(QNMutableDictionaryTools::addObjectToArray(entries, Value(twin), Value("list")));
  EXPECT_EQ(entries[Value("list")].count(), 2u);
  EXPECT_TRUE(QNMutableDictionaryTools::containsObjectInArray(entries, Value(twin), Value("list")));

  EXPECT_TRUE(
      QNMutableDictionaryTools::removeObjectFromArray(entries, Value(thing), Value("list")));
  EXPECT_FALSE(
      QNMutableDictionaryTools::removeObjectFromArray(entries, Value(thing), Value("list")));
  EXPECT_FALSE(
      QNMutableDictionaryTools::containsObjectInArray(entries, Value(thing), Value("list")));
  EXPECT_TRUE(QNMutableDictionaryTools::removeObjectFromArray(entries, Value(twin), Value("list")));
  // An emptied array stays under its key.
  ASSERT_TRUE(entries.contains(Value("list")));
  EXPECT_TRUE(entries[Value("list")].isArray());
  EXPECT_EQ(entries[Value("list")].count(), 0u);

  // A key without an array answers false.
  EXPECT_FALSE(
      QNMutableDictionaryTools::removeObjectFromArray(entries, Value(twin), Value("missing")));
  EXPECT_FALSE(
      QNMutableDictionaryTools::containsObjectInArray(entries, Value(twin), Value("missing")));
}

// An entry that is not an array makes the add fail; it is neither replaced by a new array nor
// wrapped in one.
TEST(QNMutableDictionaryTools, NonArrayEntryIsLeftAlone) {
  Dictionary entries{{Value("k"), Value("text")}};
  EXPECT_FALSE(QNMutableDictionaryTools::addObjectToArray(entries, Value(1), Value("k")));
  EXPECT_EQ(entries[Value("k")], Value("text"));
}

// The maker runs only when the key is absent, and what it makes is stored: "have" needs no call,
// the first "new" needs one and the second finds the stored text, so the count ends at 1.
TEST(QNMutableDictionaryTools, ObjectsMadeOnDemand) {
  Dictionary entries{{Value("have"), Value(1)}};
  int calls = 0;
  auto make = [&](const Value& key) {
    ++calls;
    return Value(key.asString() + "!");
  };
  EXPECT_EQ(QNMutableDictionaryTools::objectForKey(entries, Value("have"), make), Value(1));
  EXPECT_EQ(QNMutableDictionaryTools::objectForKey(entries, Value("new"), make), Value("new!"));
  EXPECT_EQ(QNMutableDictionaryTools::objectForKey(entries, Value("new"), make), Value("new!"));
  EXPECT_EQ(calls, 1);
  // A maker that answers none leaves no entry behind, and a null maker is accepted and gives none
  // for an absent key.
  EXPECT_TRUE(QNMutableDictionaryTools::objectForKey(entries, Value("none"), [](const Value&) {
                return Value();
              }).isNone());
  EXPECT_FALSE(entries.contains(Value("none")));
  EXPECT_TRUE(QNMutableDictionaryTools::objectForKey(entries, Value("none"), nullptr).isNone());
}

// Removals are indexes into the old list and insertions indexes into the new one; neither is
// shifted to allow for the other.
struct DiffCase {
  std::string from, to;
  std::vector<std::uint64_t> removals, insertions;
};

Array letters(const std::string& text) {
  Array items;
  for (char c : text) items.push_back(Value(std::string(1, c)));
  return items;
}

// When the entry is no index set, 999 stands in, an index no case expects. A case that expects an
// empty set then fails instead of passing by accident.
std::vector<std::uint64_t> indexesOf(const Value& entry) {
  auto set = entry.asObject<IndexSet>();
  return set ? set->indexes() : std::vector<std::uint64_t>{999};
}

class QNArrayDiffTable : public ::testing::TestWithParam<DiffCase> {};

// A moved item counts as a removal and an insertion. From "abc" to "bac", b and c are kept, and a
// is removed at 0 of the old list and inserted at 1 of the new.
TEST_P(QNArrayDiffTable, GreedyRemovalsAndInsertions) {
  const DiffCase& c = GetParam();
  const Value diff = QNArrayDiff::diffFromArray(
      letters(c.from), letters(c.to), [](const Value& a, const Value& b) { return a == b; });
  EXPECT_EQ(indexesOf(diff[Value(kQNArrayDiffRemovalIndices)]), c.removals);
  EXPECT_EQ(indexesOf(diff[Value(kQNArrayDiffInsertionIndices)]), c.insertions);
}

// In "abcd" to "xbd", b and d are kept: a and c go from 0 and 2 of the old list, and x comes in at
// 0 of the new.
INSTANTIATE_TEST_SUITE_P(
    Lists, QNArrayDiffTable,
    ::testing::Values(DiffCase{"ab", "", {0, 1}, {}}, DiffCase{"", "xy", {}, {0, 1}},
                      DiffCase{"abc", "ac", {1}, {}}, DiffCase{"ab", "ba", {0}, {1}},
                      DiffCase{"abc", "bac", {0}, {1}}, DiffCase{"abc", "abc", {}, {}},
                      DiffCase{"abc", "xyz", {0, 1, 2}, {0, 1, 2}},
                      DiffCase{"abcd", "xbd", {0, 2}, {0}},
                      DiffCase{"aab", "ab", {1}, {}},  // the first a matches; the second is skipped
                      DiffCase{"abc", "a", {1, 2}, {}}));

// With an object callback the result holds plain arrays instead of index sets. Only d is kept
// here, so 0 to 2 of "abcd" are removed and x, at 1 of "dx", is inserted; the callback receives
// the index, not the item.
TEST(QNArrayDiff, ObjectCallbackMakesOneObjectPerIndex) {
  const Value diff = QNArrayDiff::diffToArray(
      letters("abcd"), letters("dx"), [](const Value& a, const Value& b) { return a == b; },
      [](std::uint64_t index) { return Value("#" + std::to_string(index)); });
  EXPECT_EQ(diff[Value("removalIndices")], Value::array({Value("#0"), Value("#1"), Value("#2")}));
  EXPECT_EQ(diff[Value("insertionIndices")], Value::array({Value("#1")}));
}

// Pairs are split before values are decoded, so the "%26" in b becomes part of its value and
// separates nothing. A piece must have exactly one "=": c has none and d has two, so both are
// dropped.
TEST(QNURLTools, QueryParameters) {
  const auto url = platform::URL::fromString("qncatalog://open?a=1&b=x+y%26z&c&d=1=2");
  ASSERT_TRUE(url);
  EXPECT_EQ(QNURLTools::queryParametersDictionary(*url),
            Value::dictionary({{Value("a"), Value("1")}, {Value("b"), Value("x y&z")}}));
  // An empty query and an absent one both give none, not an empty dictionary.
  EXPECT_TRUE(
      QNURLTools::queryParametersDictionary(*platform::URL::fromString("http://h/p?")).isNone());
  EXPECT_TRUE(
      QNURLTools::queryParametersDictionary(*platform::URL::fromString("http://h/p")).isNone());
}

TEST(QNURLTools, ParameterParsingRules) {
  using platform::StringEncoding;
  EXPECT_TRUE(
      QNURLTools::parseParameterString(std::nullopt, "&", "=", StringEncoding::UTF8).isNone());
  EXPECT_TRUE(QNURLTools::parseParameterString("", "&", "=", StringEncoding::UTF8).isNone());
  // When no piece is a usable pair the result is none, as for empty text.
  EXPECT_TRUE(QNURLTools::parseParameterString("c&d=1=2", "&", "=", StringEncoding::UTF8).isNone());
  // A later pair replaces an earlier one; keys are not decoded.
  EXPECT_EQ(QNURLTools::parseParameterString("k%20=1;k%20=2", ";", "=", StringEncoding::UTF8),
            Value::dictionary({{Value("k%20"), Value("2")}}));
  // Values that do not decode in the encoding are skipped.
  EXPECT_EQ(
      QNURLTools::parseParameterString("a=%C3%A9&b=%E9&c=%zz", "&", "=", StringEncoding::UTF8),
      Value::dictionary({{Value("a"), Value("\xC3\xA9")}}));
  // The byte E9 alone is not valid UTF-8 but is a whole letter in Latin-1, so the same text is
  // kept here, converted to the two UTF-8 bytes C3 A9.
  EXPECT_EQ(QNURLTools::parseParameterString("b=%E9", "&", "=", StringEncoding::ISOLatin1),
            Value::dictionary({{Value("b"), Value("\xC3\xA9")}}));
}

// Spaces and non-ASCII bytes are escaped in both path and query, while the "?" keeps its role as
// separator. Reading the path back undoes the escapes.
TEST(QNURLTools, URLFromUnescapedText) {
  const auto url = QNURLTools::URLFromUnescapedString("https://example.org/a b/\xC3\xA9?q=1 2");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->absoluteString(), "https://example.org/a%20b/%C3%A9?q=1%202");
  EXPECT_EQ(url->path(), "/a b/\xC3\xA9");
  EXPECT_FALSE(QNURLTools::URLFromUnescapedString(""));
  EXPECT_FALSE(QNURLTools::URLFromUnescapedString("50%off"));  // a stray "%" stays and is no escape
}

// The look-up function is set to null, which would give no URL if it were asked, so getting the
// receiver back shows that it was not.
TEST(QNTranslocationTools, OlderSystemsAnswerTheReceiver) {
  platform::HostConfiguration::setAppKitVersionNumber(1404);
  platform::AppTranslocation::setOriginalURLFunctionForTesting(nullptr);
  const auto app = platform::URL::fileURLWithPath("/Applications/Tarnwell.app");
  EXPECT_EQ(QNTranslocationTools::URLWithoutAppTranslocation(app), app);
}

TEST(QNTranslocationTools, NewerSystemsAskTheLookUp) {
  const auto app =
      platform::URL::fileURLWithPath("/private/var/folders/x/AppTranslocation/Tarnwell.app");
  EXPECT_EQ(QNTranslocationTools::URLWithoutAppTranslocation(app),
            app);  // this host never translocates

  const auto original = platform::URL::fileURLWithPath("/Users/me/Downloads/Tarnwell.app");
  // The function captures a local by reference, so it must not stay installed once this test ends;
  // the reset to null below takes it out.
  platform::AppTranslocation::setOriginalURLFunctionForTesting(
      [&](const platform::URL&) { return original; });
  EXPECT_EQ(QNTranslocationTools::URLWithoutAppTranslocation(app), original);

  platform::AppTranslocation::setOriginalURLFunctionForTesting(nullptr);
  // A look-up that cannot answer gives no URL; the translocated one is not handed back in its
  // place.
  EXPECT_EQ(QNTranslocationTools::URLWithoutAppTranslocation(app), std::nullopt);
}

TEST(NSValue_PSN, BoxedAndReadBack) {
  const Value boxed = NSValue_PSN::valueWithPSN({0, 12345});
  const platform::ProcessSerialNumber psn = NSValue_PSN::psnValue(boxed);
  EXPECT_EQ(psn.highLongOfPSN, 0u);
  EXPECT_EQ(psn.lowLongOfPSN, 12345u);
  EXPECT_EQ(NSValue_PSN::objCType(boxed), "{ProcessSerialNumber=II}");
  // A value that is not a boxed process number has an empty type string.
  EXPECT_EQ(NSValue_PSN::objCType(Value(1)), "");
  // Boxed numbers work as dictionary keys.
  Dictionary byProcess{{boxed, Value("app")}};
  // The key here is a second box with the same two numbers, so the look-up goes by content and not
  // by which box was stored.
  EXPECT_EQ(byProcess[NSValue_PSN::valueWithPSN({0, 12345})], Value("app"));
}

}  // namespace
