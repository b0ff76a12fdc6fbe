/*
 * Checks a list of simulated windows, its front-to-back order and which windows count as on
 * screen. A window belongs to one Space or to every Space, so switching Spaces changes what is on
 * screen while the full list stays the same. The fixture fills the list with four windows, and the
 * tests compare the window numbers that adding them returned. The last tests cover how numbers are
 * given out again after a reset.
 */
#include "platform/host/WindowList.h"

#include <gtest/gtest.h>

#include "platform/host/Spaces.h"

namespace platform {
namespace {

std::vector<std::uint32_t> numbers(WindowListOption option) {
  std::vector<std::uint32_t> result;
  for (const WindowInfo& info : WindowList::copyWindowInfo(option))
    result.push_back(info.windowNumber);
  return result;
}

// A desktop with windows on the first and second desktop, one on every
// Space and one full-screen window on its own Space.
class WindowListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto spaces = Spaces::spaces();
    // Comes after the three default desktops, so it has index 3 in the tests below. The first
    // desktop stays current.
    fullScreenSpace_ = Spaces::addFullScreenSpace(20);
    first_ =
        WindowList::addWindow({10, "Mail", "Inbox", 0, {{10, 20}, {300, 200}}, spaces[0].spaceID});
    second_ = WindowList::addWindow(
        {11, "Notes", std::nullopt, 0, {{0, 0}, {100, 100}}, spaces[1].spaceID});
    everywhere_ =
        WindowList::addWindow({12, "Dock", "Dock", 20, {{0, 850}, {1440, 50}}, std::nullopt});
    fullScreen_ =
        WindowList::addWindow({20, "Safari", "Page", 0, {{0, 0}, {1440, 900}}, fullScreenSpace_});
  }

  std::uint64_t fullScreenSpace_ = 0;
  std::uint32_t first_ = 0, second_ = 0, everywhere_ = 0, fullScreen_ = 0;
};

TEST_F(WindowListTest, AnswersEveryFieldOfAWindow) {
  EXPECT_EQ(WindowList::windowInfo(first_),
            (WindowInfo{first_, 10, "Mail", "Inbox", 0, {{10, 20}, {300, 200}}, true}));
  EXPECT_EQ(WindowList::windowInfo(second_)->name, std::nullopt);
  EXPECT_FALSE(WindowList::windowInfo(999));
}

TEST_F(WindowListTest, RunsFrontToBackByLayerThenNewestFirst) {
  // The Dock window was added third but leads because its layer is 20. The others share layer 0
  // and run from the newest to the oldest.
  EXPECT_EQ(numbers(WindowListOption::All),
            (std::vector{everywhere_, fullScreen_, second_, first_}));
}

TEST_F(WindowListTest, OnScreenFollowsTheCurrentSpace) {
  struct Case {
    std::size_t spaceIndex;
    std::vector<std::uint32_t> onScreen;
  };
  const std::vector<Case> cases = {
      {0, {everywhere_, first_}},
      {1, {everywhere_, second_}},
      {2, {everywhere_}},
      {3, {everywhere_, fullScreen_}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spaceIndex);
    ASSERT_TRUE(Spaces::switchToSpaceAtIndex(c.spaceIndex));
    EXPECT_EQ(numbers(WindowListOption::OnScreenOnly), c.onScreen);
    EXPECT_EQ(WindowList::copyWindowInfo(WindowListOption::All).size(), 4u);
  }
}

TEST_F(WindowListTest, HiddenAndRemovedWindows) {
  EXPECT_TRUE(WindowList::setWindowShown(first_, false));
  EXPECT_FALSE(WindowList::windowInfo(first_)->onScreen);
  EXPECT_EQ(numbers(WindowListOption::OnScreenOnly), (std::vector{everywhere_}));
  EXPECT_TRUE(WindowList::removeWindow(first_));
  EXPECT_FALSE(WindowList::removeWindow(first_));
  EXPECT_FALSE(WindowList::setWindowShown(first_, true));
  // Returns how many windows were removed; process 20 owns just the full-screen one.
  EXPECT_EQ(WindowList::removeWindowsOfProcess(20), 1u);
  EXPECT_EQ(numbers(WindowListOption::All), (std::vector{everywhere_, second_}));
  // Numbers are not reused.
  EXPECT_GT(WindowList::addWindow({10, "Mail", "Draft", 0, {}, std::nullopt}), fullScreen_);
}

TEST_F(WindowListTest, ResetLeavesNoWindows) {
  WindowList::resetForTesting();
  EXPECT_TRUE(WindowList::copyWindowInfo(WindowListOption::All).empty());
  // A reset also starts the numbering again at 1.
  EXPECT_EQ(WindowList::addWindow({}), 1u);
}

// A window object that outlives a reset keeps its number: no entry made
// after the reset takes it while it is reserved.
TEST_F(WindowListTest, AReservedNumberOutlivesAReset) {
  const std::uint32_t reserved = WindowList::reserveWindowNumber();
  WindowList::resetForTesting();
  // Makes one entry more than the reserved number, so the count is sure to pass it. With 5
  // reserved, the six entries get 1 to 4, then 6 and 7.
  for (std::uint32_t i = 0; i <= reserved; ++i) EXPECT_NE(WindowList::addWindow({}), reserved);
  WindowList::releaseWindowNumber(reserved);
  WindowList::resetForTesting();
  // Uses up every number below the released one, so the next entry must receive it.
  for (std::uint32_t i = 1; i < reserved; ++i) WindowList::addWindow({});
  EXPECT_EQ(WindowList::addWindow({}), reserved) << "free again once released";
}

}  // namespace
}  // namespace platform
