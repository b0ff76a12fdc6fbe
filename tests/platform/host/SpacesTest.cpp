/*
 * Exercises one ordered list of Spaces with a single current position: desktops come first,
 * full-screen Spaces after them, and moves stop at both ends. There is no fixture, so the tests
 * work directly on the static state of Spaces and expect to start with three desktops, the first
 * one current. Where a test changes the list, it compares Space IDs, because an index can come to
 * mean another Space while an ID stays with its own.
 */
#include "platform/host/Spaces.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

std::vector<std::uint64_t> spaceIDs() {
  std::vector<std::uint64_t> ids;
  for (const Space& space : Spaces::spaces()) ids.push_back(space.spaceID);
  return ids;
}

TEST(SpacesTest, DefaultDesktopHasThreeDesktopsWithTheFirstCurrent) {
  const auto spaces = Spaces::spaces();
  ASSERT_EQ(spaces.size(), 3u);
  for (const Space& space : spaces) EXPECT_EQ(space.kind, Space::Kind::Desktop);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 0u);
  EXPECT_EQ(Spaces::currentSpace(), spaces[0]);
}

TEST(SpacesTest, SwitchesLeftAndRightWithoutWrappingAround) {
  const auto ids = spaceIDs();
  EXPECT_FALSE(Spaces::switchToPreviousSpace());
  EXPECT_TRUE(Spaces::switchToNextSpace());
  EXPECT_TRUE(Spaces::switchToNextSpace());
  EXPECT_FALSE(Spaces::switchToNextSpace());
  EXPECT_EQ(Spaces::currentSpaceIndex(), 2u);
  EXPECT_TRUE(Spaces::switchToPreviousSpace());
  EXPECT_EQ(Spaces::currentSpaceIndex(), 1u);
  // Of the five moves, the two refused at the ends leave no record, so three pairs remain, each
  // holding the ID left and the ID reached.
  EXPECT_EQ(Spaces::recordedSwitchesForTesting(),
            (std::vector<SpaceSwitch>{{ids[0], ids[1]}, {ids[1], ids[2]}, {ids[2], ids[1]}}));
  Spaces::clearRecordedSwitchesForTesting();
  EXPECT_TRUE(Spaces::recordedSwitchesForTesting().empty());
}

TEST(SpacesTest, FullScreenSpacesFollowTheDesktops) {
  const std::uint64_t first = Spaces::addFullScreenSpace(42);
  // The full-screen Space sat at index 3, behind three desktops. The fourth desktop goes in before
  // it and pushes it to index 4.
  ASSERT_TRUE(Spaces::setDesktopCount(4));
  const auto spaces = Spaces::spaces();
  ASSERT_EQ(spaces.size(), 5u);
  EXPECT_EQ(spaces[3].kind, Space::Kind::Desktop);
  EXPECT_EQ(spaces[4], (Space{first, Space::Kind::FullScreen, 42}));
  EXPECT_TRUE(Spaces::switchToSpaceAtIndex(4));
  EXPECT_FALSE(Spaces::switchToNextSpace());
  EXPECT_FALSE(Spaces::switchToSpaceAtIndex(5));
  EXPECT_EQ(Spaces::currentSpace().ownerProcessIdentifier, 42);
}

TEST(SpacesTest, RemovingTheCurrentFullScreenSpaceMakesItsLeftNeighbourCurrent) {
  const std::uint64_t first = Spaces::addFullScreenSpace(42);
  const std::uint64_t second = Spaces::addFullScreenSpace(43);
  // Desktops hold indices 0 to 2, so the Space of process 42 is at 3 and that of 43 at 4.
  ASSERT_TRUE(Spaces::switchToSpaceAtIndex(4));
  EXPECT_FALSE(Spaces::removeFullScreenSpace(spaceIDs()[0]));  // a desktop
  EXPECT_TRUE(Spaces::removeFullScreenSpace(second));
  EXPECT_FALSE(Spaces::removeFullScreenSpace(second));
  EXPECT_EQ(Spaces::currentSpace().spaceID, first);
  // Removing a Space to the left keeps the same Space current.
  const std::uint64_t third = Spaces::addFullScreenSpace(44);
  ASSERT_TRUE(Spaces::switchToSpaceAtIndex(4));
  EXPECT_TRUE(Spaces::removeFullScreenSpace(first));
  EXPECT_EQ(Spaces::currentSpace().spaceID, third);
}

TEST(SpacesTest, ChangingTheDesktopCountKeepsASurvivingCurrentSpace) {
  const auto ids = spaceIDs();
  EXPECT_FALSE(Spaces::setDesktopCount(0));
  ASSERT_TRUE(Spaces::switchToSpaceAtIndex(1));
  ASSERT_TRUE(Spaces::setDesktopCount(5));
  EXPECT_EQ(Spaces::currentSpace().spaceID, ids[1]);
  ASSERT_TRUE(Spaces::switchToSpaceAtIndex(4));
  // Drops the records of the two switches above, so the last check sees only what shrinking does:
  // the current position falls from 4 to 1, the last surviving desktop, and no switch is recorded.
  Spaces::clearRecordedSwitchesForTesting();
  ASSERT_TRUE(Spaces::setDesktopCount(2));
  EXPECT_EQ(Spaces::currentSpaceIndex(), 1u);
  EXPECT_EQ(spaceIDs(), (std::vector<std::uint64_t>{ids[0], ids[1]}));
  EXPECT_TRUE(Spaces::recordedSwitchesForTesting().empty());
}

TEST(SpacesTest, ResetRestoresTheDefaultDesktop) {
  Spaces::addFullScreenSpace(42);
  Spaces::switchToNextSpace();
  Spaces::resetForTesting();
  EXPECT_EQ(Spaces::spaces().size(), 3u);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 0u);
  EXPECT_TRUE(Spaces::recordedSwitchesForTesting().empty());
}

}  // namespace
}  // namespace platform
