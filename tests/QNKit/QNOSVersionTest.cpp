/*
 * Tests how the host's version is reported, as a three-field record and as one compact number, and
 * how versions are compared. The answer comes from process info or, when that is switched off,
 * from a legacy selector service. Both forms are cached once obtained, so a test has to configure
 * the simulated host before its first query.
 */
#include "QNKit/Kernel/QNOSVersion.h"

#include <gtest/gtest.h>

#include "platform/host/HostConfiguration.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using platform::HostConfiguration;
using platform::OSVersion;

// Pairs a host version with the compact number expected for it.
struct CompactCase {
  OSVersion version;
  std::uint32_t compact;
};

class QNGestaltOSXVersionTable : public ::testing::TestWithParam<CompactCase> {};

// The major version supplies the upper two hex digits, and minor and patch are OR-ed in below. For
// 10.12.6 that is 0x1000 | 0xC0 | 0x6 = 0x10C6. With a minor of 16 the shifted value is 0x100, so
// 10.16.0 and 11.0.0 give the same 0x1100.
TEST_P(QNGestaltOSXVersionTable, CombinesTheFieldsWithOr) {
  HostConfiguration::setOsVersion(GetParam().version);
  EXPECT_EQ(QNGestaltOSXVersion(), GetParam().compact);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, QNGestaltOSXVersionTable,
    ::testing::Values(CompactCase{{10, 12, 6}, 0x10C6}, CompactCase{{10, 13, 0}, 0x10D0},
                      CompactCase{{10, 14, 6}, 0x10E6}, CompactCase{{11, 2, 3}, 0x1123},
                      CompactCase{{11, 0, 1}, 0x1101},
                      // A minor of 16 spills into the major field.
                      CompactCase{{10, 16, 0}, 0x1100}, CompactCase{{11, 0, 0}, 0x1100}));

TEST(QNOSVersion, DefaultHostIsMojaveLatest) {
  const QNOperatingSystemVersion version = QNGetOSVersion();
  EXPECT_EQ(version.majorVersion, 10);
  EXPECT_EQ(version.minorVersion, 14);
  EXPECT_EQ(version.patchVersion, 6);
  EXPECT_EQ(QNGestaltOSXVersion(), 0x10E6u);
}

TEST(QNOSVersion, SierraRecordAndComparisons) {
  HostConfiguration::setOsVersion({10, 12, 6});
  const QNOperatingSystemVersion version = QNGetOSVersion();
  EXPECT_EQ(version.majorVersion, 10);
  EXPECT_EQ(version.minorVersion, 12);
  EXPECT_EQ(version.patchVersion, 6);
  // This check needs all three fields to match, so 10.12.5 fails on a 10.12.6 host.
  EXPECT_TRUE(QNRunsOSVersion(10, 12, 6));
  EXPECT_FALSE(QNRunsOSVersion(10, 12, 5));
  EXPECT_TRUE(QNRunsAtLeastOSVersion(10, 12, 0));
  EXPECT_TRUE(QNRunsAtLeastOSVersion(10, 12, 6));
  EXPECT_FALSE(QNRunsAtLeastOSVersion(10, 12, 7));
  EXPECT_FALSE(QNRunsAtLeastOSVersion(10, 13, 0));
  // Fields are compared from major down. A lower major settles the matter, however large the other
  // two are.
  EXPECT_TRUE(QNRunsAtLeastOSVersion(9, 99, 99));
}

// 11.0.1 gives 0x1101, which also exceeds the thresholds when compared as a signed number.
TEST(QNOSVersion, BigSurCompactNumberIsNewerThanTheThresholds) {
  HostConfiguration::setOsVersion({11, 0, 1});
  const auto compact = static_cast<std::int32_t>(QNGestaltOSXVersion());
  EXPECT_GT(compact, 0x10A0);
  EXPECT_GT(compact, 0x10C0);
}

TEST(QNOSVersion, ValuesAreCachedAfterTheFirstCall) {
  HostConfiguration::setOsVersion({10, 12, 6});
  EXPECT_EQ(QNGestaltOSXVersion(), 0x10C6u);
  EXPECT_EQ(QNGetOSVersion().minorVersion, 12);
  // The host changes after both forms have been read, and neither one follows it.
  HostConfiguration::setOsVersion({10, 15, 1});
  EXPECT_EQ(QNGestaltOSXVersion(), 0x10C6u);
  EXPECT_EQ(QNGetOSVersion().minorVersion, 12);
}

TEST(QNOSVersion, HostResetForgetsTheCaches) {
  HostConfiguration::setOsVersion({10, 12, 6});
  EXPECT_EQ(QNGestaltOSXVersion(), 0x10C6u);
  // The reset drops the cached number and also puts the host back to its default version, 10.14.6.
  platform::testing::resetSimulatedHost();
  EXPECT_EQ(QNGestaltOSXVersion(), 0x10E6u);
  EXPECT_EQ(QNGetOSVersion().minorVersion, 14);
}

TEST(QNOSVersion, WithoutProcessInfoTheLegacyServiceAnswers) {
  HostConfiguration::setProcessInfoAnswersOSVersion(false);
  HostConfiguration::setOsVersion({10, 9, 5});
  EXPECT_EQ(QNGestaltOSXVersion(), 0x1095u);
  const QNOperatingSystemVersion version = QNGetOSVersion();
  EXPECT_EQ(version.majorVersion, 10);
  EXPECT_EQ(version.minorVersion, 9);
  EXPECT_EQ(version.patchVersion, 5);
}

// With process info off, the number from the "sysv" selector is returned without being rebuilt
// from separate fields.
TEST(QNOSVersion, LegacyCompactAnswerIsTakenAsIs) {
  HostConfiguration::setProcessInfoAnswersOSVersion(false);
  HostConfiguration::setGestaltResponse(platform::fourCharCode("sysv"), 0x1068);
  EXPECT_EQ(QNGestaltOSXVersion(), 0x1068u);
}

// When the service fails, the number and all three fields read as zero. That zero is not kept as
// an answer, so once the selectors respond the next call picks up 0x1075 and minor version 7.
TEST(QNOSVersion, FailingLegacyServiceLeavesTheCacheEmptyAndIsAskedAgain) {
  HostConfiguration::setProcessInfoAnswersOSVersion(false);
  HostConfiguration::setGestaltResponse(platform::fourCharCode("sysv"), std::nullopt);
  HostConfiguration::setGestaltResponse(platform::fourCharCode("sys2"), std::nullopt);
  EXPECT_EQ(QNGestaltOSXVersion(), 0u);
  const QNOperatingSystemVersion none = QNGetOSVersion();
  EXPECT_EQ(none.majorVersion, 0);
  EXPECT_EQ(none.minorVersion, 0);
  EXPECT_EQ(none.patchVersion, 0);

  HostConfiguration::setGestaltResponse(platform::fourCharCode("sysv"), 0x1075);
  HostConfiguration::setGestaltResponse(platform::fourCharCode("sys2"), 7);
  EXPECT_EQ(QNGestaltOSXVersion(), 0x1075u);
  EXPECT_EQ(QNGetOSVersion().minorVersion, 7);
}

}  // namespace
