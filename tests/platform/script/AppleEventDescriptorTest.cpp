/*
 * Builds descriptors from typed values, text and raw bytes, then checks what comes back when they
 * are coerced, read through a typed accessor or printed. Two small helpers place bytes under a
 * chosen type code, so tests can also build data of the wrong length. Table-driven cases hold a
 * descriptor beside its expected value, where an empty optional means the coercion must answer
 * null. Long dates also depend on the time zone of Clock, which one test changes and puts back.
 * The last tests cover lists, records and the conversion of plain values into descriptors.
 */
#include "platform/script/AppleEventDescriptor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/runtime/Clock.h"
#include "platform/script/LongDateTime.h"

namespace platform {
namespace {

using Ptr = AppleEventDescriptor::Ptr;

// The value's memory is copied as it lies, so the data has the byte order of the machine and
// exactly sizeof(T) bytes. T must therefore be named at the call: the literal 7 alone would give
// four bytes, while a 'shor' needs std::int16_t.
template <typename T>
Ptr raw(DescType type, T value) {
  Data bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return AppleEventDescriptor::descriptorWithDescriptorType(type, bytes);
}

// The length comes from the view. A plain literal ends at its first NUL, so data with embedded
// NULs must be passed as a string_view with an explicit length, as the "abc\0def" case does with
// 7.
Ptr bytes(DescType type, std::string_view text) {
  return AppleEventDescriptor::descriptorWithDescriptorType(type, Data(text.begin(), text.end()));
}

TEST(AppleEventDescriptorTest, FourCharacterCodes) {
  // The first character lands in the highest byte: 'p' 0x70, 's' 0x73, 'n' 0x6E and the space
  // 0x20. The trailing space is part of the code, and the way back to a string keeps it.
  EXPECT_EQ(descType("psn "), 0x70736E20u);
  EXPECT_EQ(descTypeString(kDescTypeLongDateTime), "ldt ");
  EXPECT_EQ(descTypeString(descType("utxt")), "utxt");
}

// Each case is read two ways, by coercion to Unicode text and by stringValue(), and both must
// agree on whether there is text at all. Malformed text is still text: a Pascal string that claims
// 9 bytes but holds 2 reads as those 2.
TEST(AppleEventDescriptorTest, TextOfEveryKindReadsAsUnicodeText) {
  // Styled text is a record holding its text under 'ktxt'.
  Ptr styled = AppleEventDescriptor::descriptorWithDescriptorType(kDescTypeStyledText, {});
  // Keyed items can be set on a descriptor made directly with the styled type and no data; it need
  // not come from recordDescriptor().
  styled->setDescriptorForKeyword(*bytes(kDescTypeText, "styled"), kDescKeyText);
  Ptr styledUnicode =
      AppleEventDescriptor::descriptorWithDescriptorType(kDescTypeStyledUnicodeText, {});
  styledUnicode->setDescriptorForKeyword(*AppleEventDescriptor::descriptorWithString("wide"),
                                         kDescTypeUnicodeText);
  // Left without a text item on purpose. Such a descriptor must answer no text at all, which
  // differs from an empty string.
  Ptr styledText = AppleEventDescriptor::descriptorWithDescriptorType(kDescTypeStyledText, {});
  struct Case {
    const char* name;
    Ptr descriptor;
    std::optional<std::string> text;
  } cases[] = {
      {"utxt", AppleEventDescriptor::descriptorWithString("grüße 😀"), "grüße 😀"},
      {"utf8", bytes(kDescTypeUTF8Text, "grüße"), "grüße"},
      {"TEXT", bytes(kDescTypeText, "plain"), "plain"},
      {"cstr stops at NUL", bytes(kDescTypeCString, std::string_view("abc\0def", 7)), "abc"},
      {"pstr length byte",
       bytes(kDescTypePString,
             "\x03"
             "abcdef"),
       "abc"},
      {"pstr length beyond data",
       bytes(kDescTypePString,
             "\x09"
             "ab"),
       "ab"},
      {"ut16 big-endian BOM", bytes(kDescTypeUTF16Text, std::string_view("\xFE\xFF\x00h\x00i", 6)),
       "hi"},
      {"ut16 little-endian BOM",
       bytes(kDescTypeUTF16Text, std::string_view("\xFF\xFEh\x00i\x00", 6)), "hi"},
      {"ut16 without BOM is big-endian",
       bytes(kDescTypeUTF16Text, std::string_view("\x00o\x00k", 4)), "ok"},
      {"integer", AppleEventDescriptor::descriptorWithInt32(-42), "-42"},
      {"real", AppleEventDescriptor::descriptorWithDouble(2.5), "2.5"},
      {"whole real", AppleEventDescriptor::descriptorWithDouble(3), "3.0"},
      {"true", AppleEventDescriptor::descriptorWithDescriptorType(kDescTypeTrue, {}), "true"},
      {"styled text", styled, "styled"},
      {"styled unicode text", styledUnicode, "wide"},
      {"styled text without text", styledText, std::nullopt},
      {"list", AppleEventDescriptor::listDescriptor(), std::nullopt},
      {"psn", AppleEventDescriptor::descriptorWithProcessSerialNumber({0, 5}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto coerced = c.descriptor->coerceToDescriptorType(kDescTypeUnicodeText);
    EXPECT_EQ(coerced != nullptr, c.text.has_value());
    EXPECT_EQ(c.descriptor->stringValue(), c.text);
    if (coerced) {
      EXPECT_EQ(coerced->descriptorType(), kDescTypeUnicodeText);
    }
  }
}

// A coercion succeeds when the number fits 32 bits and loses nothing, with fixed-point as the
// exception, since it rounds. 0x00028000 is 163840, and 163840 / 65536 = 2.5 becomes 3, while the
// double 12.5 is refused. Dates are refused even when their count is as small as 5.
TEST(AppleEventDescriptorTest, IntegerCoercions) {
  struct Case {
    const char* name;
    Ptr descriptor;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"long", AppleEventDescriptor::descriptorWithInt32(7), 7},
      {"shor", raw<std::int16_t>(kDescTypeSInt16, -3), -3},
      {"comp in range", raw<std::int64_t>(kDescTypeSInt64, 1 << 20), 1 << 20},
      {"comp out of range", raw<std::int64_t>(kDescTypeSInt64, std::int64_t{1} << 40),
       std::nullopt},
      {"fixd rounds", raw<std::int32_t>(kDescTypeFixed, 0x00028000), 3},  // 2.5
      {"fixd negative", raw<std::int32_t>(kDescTypeFixed, -0x00010000), -1},
      {"whole doub", AppleEventDescriptor::descriptorWithDouble(12.0), 12},
      {"fractional doub", AppleEventDescriptor::descriptorWithDouble(12.5), std::nullopt},
      {"true", AppleEventDescriptor::descriptorWithDescriptorType(kDescTypeTrue, {}), 1},
      {"bool false", AppleEventDescriptor::descriptorWithBoolean(false), 0},
      {"numeric text", AppleEventDescriptor::descriptorWithString(" 314 "), 314},
      {"other text", AppleEventDescriptor::descriptorWithString("3x"), std::nullopt},
      {"ldt", raw<std::int64_t>(kDescTypeLongDateTime, 5), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto coerced = c.descriptor->coerceToDescriptorType(kDescTypeSInt32);
    // This has to be an assertion that leaves the test: if a descriptor came back where none is
    // expected, the code below would dereference an empty optional.
    ASSERT_EQ(coerced != nullptr, c.value.has_value());
    if (coerced) {
      EXPECT_EQ(coerced->descriptorType(), kDescTypeSInt32);
      EXPECT_EQ(coerced->int32Value(), *c.value);
    }
  }
}

// The typed accessors have no way to report failure, so data of the wrong length reads as zero or
// false. Two bytes under a four-byte integer type give 0, not a number made from the bytes
// present.
TEST(AppleEventDescriptorTest, ScalarsWithDataOfTheWrongSizeReadAsZero) {
  EXPECT_EQ(bytes(kDescTypeSInt32, "ab")->int32Value(), 0);
  EXPECT_EQ(bytes(kDescTypeFloat64, "abcd")->doubleValue(), 0.0);
  EXPECT_FALSE(bytes(kDescTypeBoolean, "")->booleanValue());
  // Text has no fixed size, so zero bytes are a valid empty string here and not a missing value.
  EXPECT_EQ(bytes(kDescTypeUnicodeText, "")->stringValue(), "");
}

TEST(AppleEventDescriptorTest, RealAndBooleanCoercions) {
  EXPECT_DOUBLE_EQ(AppleEventDescriptor::descriptorWithInt32(4)->doubleValue(), 4.0);
  EXPECT_DOUBLE_EQ(raw<float>(kDescTypeFloat32, 1.5f)->doubleValue(), 1.5);
  EXPECT_DOUBLE_EQ(AppleEventDescriptor::descriptorWithString("2.25")->doubleValue(), 2.25);
  // The coercion shows the failure as null. A caller that must tell unreadable text from a real
  // zero should coerce first and check the pointer.
  EXPECT_EQ(
      AppleEventDescriptor::descriptorWithString("nope")->coerceToDescriptorType(kDescTypeFloat64),
      nullptr);

  EXPECT_TRUE(AppleEventDescriptor::descriptorWithString("TRUE")->booleanValue());
  EXPECT_TRUE(AppleEventDescriptor::descriptorWithInt32(1)->booleanValue());
  // Integers do not follow the C rule that nonzero is true: 1 converts, but 2 has no boolean form
  // and answers null.
  EXPECT_EQ(AppleEventDescriptor::descriptorWithInt32(2)->coerceToDescriptorType(kDescTypeBoolean),
            nullptr);
  // The false type carries its value in the type code and has no data. Coercing it to the general
  // boolean type has to produce the byte, a single 0.
  auto b = AppleEventDescriptor::descriptorWithDescriptorType(kDescTypeFalse, {})
               ->coerceToDescriptorType(kDescTypeBoolean);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->data(), Data{0});
}

TEST(AppleEventDescriptorTest, ProcessSerialNumbers) {
  auto psn = AppleEventDescriptor::descriptorWithProcessSerialNumber({1, 0x2345});
  EXPECT_EQ(psn->descriptorType(), kDescTypeProcessSerialNumber);
  // The size is asserted first because the memcpy below reads eight bytes whatever the descriptor
  // holds.
  ASSERT_EQ(psn->data().size(), 8u);
  ProcessSerialNumber stored;
  std::memcpy(&stored, psn->data().data(), 8);
  EXPECT_EQ(stored, (ProcessSerialNumber{1, 0x2345}));
  EXPECT_EQ(psn->processSerialNumberValue(), (ProcessSerialNumber{1, 0x2345}));
  // Only 'psn ' coerces to 'psn ', as a copy.
  auto copy = psn->coerceToDescriptorType(kDescTypeProcessSerialNumber);
  ASSERT_TRUE(copy);
  // Coercing to the type a descriptor already has still yields a new object, so callers can't use
  // pointer equality to see that nothing was converted.
  EXPECT_NE(copy.get(), psn.get());
  EXPECT_TRUE(copy->isEqualToDescriptor(*psn));
  EXPECT_EQ(AppleEventDescriptor::descriptorWithInt32(5)->coerceToDescriptorType(
                kDescTypeProcessSerialNumber),
            nullptr);
  // Five bytes can't fill the two 32-bit halves, so the accessor answers an empty optional instead
  // of a partly filled number.
  EXPECT_EQ(bytes(kDescTypeProcessSerialNumber, "short")->processSerialNumberValue(), std::nullopt);
  // The description prints both halves in decimal: 0x2345 is 9029.
  EXPECT_EQ(psn->description(), "<AppleEventDescriptor: 'psn '({1, 9029})>");
}

// Long dates count whole seconds from 1904, absolute times count from 2001. In UTC the two differ
// by a constant, so the arithmetic can be checked here without any zone offset.
TEST(AppleEventDescriptorTest, LongDatesInUniversalTime) {
  // The virtual clock of every test runs in UTC.
  EXPECT_EQ(absoluteTimeFromLongDateTime(kLongDateTimeAtReferenceDate), 0.0);
  // From 1904 to 2001 are 97 years with 25 leap days: 97 * 365 + 25 = 35430 days, and 35430 *
  // 86400 = 3061152000 seconds.
  EXPECT_EQ(absoluteTimeFromLongDateTime(0), -3061152000.0);  // 1904-01-01
  EXPECT_EQ(longDateTimeFromAbsoluteTime(90.75), kLongDateTimeAtReferenceDate + 90);
  EXPECT_EQ(longDateTimeFromAbsoluteTime(-0.5), kLongDateTimeAtReferenceDate - 1);  // rounds down
  // Infinity and NaN have no whole number of seconds, and the largest long date below has no
  // absolute time either. Both directions answer an empty optional instead of a clamped value.
  EXPECT_EQ(longDateTimeFromAbsoluteTime(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(longDateTimeFromAbsoluteTime(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(absoluteTimeFromLongDateTime(std::numeric_limits<LongDateTime>::max()), std::nullopt);

  auto date = AppleEventDescriptor::descriptorWithDate(Date{794134800.0});
  ASSERT_TRUE(date);
  EXPECT_EQ(date->descriptorType(), kDescTypeLongDateTime);
  ASSERT_EQ(date->data().size(), 8u);
  LongDateTime stored;
  std::memcpy(&stored, date->data().data(), 8);
  // The sum is 3855286800, more than a signed 32-bit integer can hold, so the full eight bytes
  // matter.
  EXPECT_EQ(stored, 794134800 + kLongDateTimeAtReferenceDate);
  EXPECT_EQ(date->dateValue(), Date{794134800.0});
  // A date beyond the range of a long date gives no descriptor at all, so the result of
  // descriptorWithDate must be checked before use.
  EXPECT_EQ(AppleEventDescriptor::descriptorWithDate(Date{1e300}), nullptr);
}

// A long date holds wall-clock time without naming a zone. Converting it needs the zone of Clock
// and the offset in force on that day, not the offset of today.
TEST(AppleEventDescriptorTest, LongDatesAreLocalTime) {
  Clock::setTimeZone("Europe/Berlin");
  // 2001-07-01 12:00 in Berlin (summer time, UTC+2) is 10:00 UTC.
  const double utcTen = 181 * 86400.0 + 10 * 3600.0;
  // January to June 2001 have 181 days, so this is noon on the wall clock. It lies 7200 seconds
  // above the UTC count, which is the summer offset of two hours.
  const LongDateTime localNoon = kLongDateTimeAtReferenceDate + 181 * 86400 + 12 * 3600;
  EXPECT_EQ(longDateTimeFromAbsoluteTime(utcTen), localNoon);
  EXPECT_EQ(absoluteTimeFromLongDateTime(localNoon), utcTen);
  // Winter: UTC+1.
  EXPECT_EQ(absoluteTimeFromLongDateTime(kLongDateTimeAtReferenceDate), -3600.0);
  auto date = AppleEventDescriptor::descriptorWithDate(Date{utcTen});
  ASSERT_TRUE(date);
  EXPECT_EQ(date->dateValue(), Date{utcTen});
  Clock::setTimeZone("UTC");
}

TEST(AppleEventDescriptorTest, LongDateNeedsEightBytes) {
  // Seven bytes are one too few, and the accessor answers no date rather than padding the rest.
  EXPECT_EQ(bytes(kDescTypeLongDateTime, "1234567")->dateValue(), std::nullopt);
  // Extra bytes after the first eight are ignored.
  Data data(12, 0);
  LongDateTime ldt = kLongDateTimeAtReferenceDate + 60;
  std::memcpy(data.data(), &ldt, 8);
  EXPECT_EQ(
      AppleEventDescriptor::descriptorWithDescriptorType(kDescTypeLongDateTime, data)->dateValue(),
      Date{60});
}

TEST(AppleEventDescriptorTest, ListsAndRecordsCountFromOneAndCopyWhatTheyHold) {
  auto list = AppleEventDescriptor::listDescriptor();
  auto item = AppleEventDescriptor::descriptorWithInt32(1);
  // Index 0 appends when inserting. The list grows from {1} to {1, 3}, and inserting 2 at index 2
  // then pushes the 3 back instead of replacing it, giving {1, 2, 3}.
  list->insertDescriptor(*item, 0);
  list->insertDescriptor(*AppleEventDescriptor::descriptorWithInt32(3), 0);
  list->insertDescriptor(*AppleEventDescriptor::descriptorWithInt32(2), 2);
  ASSERT_EQ(list->numberOfItems(), 3u);
  EXPECT_EQ(list->descriptorAtIndex(1)->int32Value(), 1);
  EXPECT_EQ(list->descriptorAtIndex(2)->int32Value(), 2);
  EXPECT_EQ(list->descriptorAtIndex(3)->int32Value(), 3);
  // Reading has no such meaning for 0: it is out of range just like 4, one past the end, and both
  // answer null.
  EXPECT_EQ(list->descriptorAtIndex(0), nullptr);
  EXPECT_EQ(list->descriptorAtIndex(4), nullptr);
  EXPECT_NE(list->descriptorAtIndex(1).get(), item.get());

  auto record = AppleEventDescriptor::recordDescriptor();
  record->setDescriptorForKeyword(*AppleEventDescriptor::descriptorWithString("a"),
                                  descType("pnam"));
  // Setting a keyword that is already present replaces its value, so the record keeps one item and
  // "b" wins.
  record->setDescriptorForKeyword(*AppleEventDescriptor::descriptorWithString("b"),
                                  descType("pnam"));
  ASSERT_EQ(record->numberOfItems(), 1u);
  EXPECT_EQ(record->keywordForDescriptorAtIndex(1), descType("pnam"));
  EXPECT_EQ(record->descriptorForKeyword(descType("pnam"))->stringValue(), "b");

  // Scalars hold no items.
  item->insertDescriptor(*list, 0);
  // Inserting into a scalar is ignored without an error, and the integer stays usable: the next
  // step wraps it as a list of one.
  EXPECT_EQ(item->numberOfItems(), 0u);

  auto single = item->coerceToDescriptorType(kDescTypeList);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->numberOfItems(), 1u);
  EXPECT_EQ(list->description(), "<AppleEventDescriptor: [ 'long'(1), 'long'(2), 'long'(3) ]>");
}

TEST(AppleEventDescriptorTest, PlainValuesBecomeDescriptors) {
  // Names chosen by the user have no four-character keyword. They travel as a flat list under one
  // key, alternating name and value, so two entries make four items. Here "items" comes before
  // "name", although the dictionary was written the other way round.
  auto record = AppleEventDescriptor::descriptorWithValue(
      Value::dictionary({{Value("name"), Value("x")},
                         {Value("items"), Value::array({Value(1), Value(true), Value(2.5)})}}));
  ASSERT_TRUE(record);
  ASSERT_TRUE(record->isRecord());
  auto fields = record->descriptorForKeyword(kDescKeyUserRecordFields);
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->numberOfItems(), 4u);
  EXPECT_EQ(fields->descriptorAtIndex(1)->stringValue(), "items");
  auto items = fields->descriptorAtIndex(2);
  ASSERT_EQ(items->numberOfItems(), 3u);
  EXPECT_EQ(items->descriptorAtIndex(1)->descriptorType(), kDescTypeSInt32);
  EXPECT_EQ(items->descriptorAtIndex(2)->descriptorType(), kDescTypeTrue);
  EXPECT_EQ(items->descriptorAtIndex(3)->descriptorType(), kDescTypeFloat64);
  EXPECT_EQ(fields->descriptorAtIndex(3)->stringValue(), "name");

  // 2^40 doesn't fit a 32-bit integer, so the number becomes a double. 2^63 below takes the same
  // way, and as powers of two both are held exactly.
  EXPECT_EQ(
      AppleEventDescriptor::descriptorWithValue(Value(std::int64_t{1} << 40))->descriptorType(),
      kDescTypeFloat64);
  EXPECT_EQ(
      AppleEventDescriptor::descriptorWithValue(Value(std::uint64_t{1} << 63))->descriptorType(),
      kDescTypeFloat64);
  EXPECT_EQ(AppleEventDescriptor::descriptorWithValue(Value(-5))->int32Value(), -5);
  EXPECT_EQ(AppleEventDescriptor::descriptorWithValue(Value(Date{3}))->dateValue(), Date{3});
  EXPECT_EQ(AppleEventDescriptor::descriptorWithValue(Value(ProcessSerialNumber{0, 9}))
                ->processSerialNumberValue(),
            (ProcessSerialNumber{0, 9}));
  // An explicit null is a value with its own descriptor type. An empty Value, tested below, is no
  // value and gives a null pointer.
  EXPECT_EQ(AppleEventDescriptor::descriptorWithValue(Value::null())->descriptorType(),
            kDescTypeNull);
  auto psn = AppleEventDescriptor::descriptorWithProcessSerialNumber({0, 3});
  EXPECT_TRUE(AppleEventDescriptor::descriptorWithValue(Value(psn))->isEqualToDescriptor(*psn));

  EXPECT_EQ(AppleEventDescriptor::descriptorWithValue(Value()), nullptr);
  EXPECT_EQ(AppleEventDescriptor::descriptorWithValue(Value(Data{1, 2})), nullptr);
  // One element without a descriptor form makes the whole array fail; it is neither skipped nor
  // replaced. A dictionary whose key is a number fails in the same way.
  EXPECT_EQ(AppleEventDescriptor::descriptorWithValue(Value::array({Value(1), Value(Data{1})})),
            nullptr);
  EXPECT_EQ(AppleEventDescriptor::descriptorWithValue(Value::dictionary({{Value(1), Value(2)}})),
            nullptr);
}

}  // namespace
}  // namespace platform
