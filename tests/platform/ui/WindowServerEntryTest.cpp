// A window's own entry in the window server's list: made when it is first
// ordered front, kept current with its frame, level, title and visibility,
// on the Space it came on screen on (or on every Space), gone with it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <optional>

#include "UITestSupport.h"
#include "platform/host/Spaces.h"
#include "platform/host/WindowList.h"
#include "platform/ui/Window.h"

namespace platform::testing {
namespace {

std::optional<WindowInfo> entryOf(const Window& window) {
  return WindowList::windowInfo(static_cast<std::uint32_t>(window.windowNumber()));
}

bool onScreenList(const Window& window) {
  for (const WindowInfo& info : WindowList::copyWindowInfo(WindowListOption::OnScreenOnly))
    if (info.windowNumber == window.windowNumber()) return true;
  return false;
}

using WindowServerEntryTest = UITest;

TEST_F(WindowServerEntryTest, TheEntryFollowsTheWindow) {
  // Screen coordinates (bottom-left origin) on a 1440x900 display.
  auto window = Window::make({{100, 600}, {300, 200}});
  EXPECT_FALSE(entryOf(*window)) << "not before it is ordered front";
  window->setTitle("Notes");
  window->setLevel(3);
  window->orderFront();
  auto entry = entryOf(*window);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->ownerProcessIdentifier, ::getpid());
  EXPECT_EQ(entry->name, "Notes");
  EXPECT_EQ(entry->layer, 3);
  EXPECT_EQ(entry->bounds, (Rect{{100, 100}, {300, 200}})) << "global, top-left origin";
  EXPECT_TRUE(entry->onScreen);
  EXPECT_TRUE(window->isOnActiveSpace());

  window->setFrame({{50, 500}, {400, 250}});
  window->setLevel(5);
  entry = entryOf(*window);
  EXPECT_EQ(entry->bounds, (Rect{{50, 150}, {400, 250}}));
  EXPECT_EQ(entry->layer, 5);

  window->orderOut();
  EXPECT_TRUE(entryOf(*window)) << "kept while the window exists";
  EXPECT_FALSE(onScreenList(*window));
  EXPECT_FALSE(window->isOnActiveSpace());
  const auto number = static_cast<std::uint32_t>(window->windowNumber());
  window.reset();
  EXPECT_FALSE(WindowList::windowInfo(number));
}

TEST_F(WindowServerEntryTest, AWindowStaysOnItsSpaceUnlessItJoinsAll) {
  auto onFirst = Window::make({{0, 0}, {100, 100}});
  auto everywhere = Window::make({{200, 0}, {100, 100}});
  everywhere->setCollectionBehavior(kWindowCollectionBehaviorCanJoinAllSpaces);
  onFirst->orderFront();
  everywhere->orderFront();
  ASSERT_TRUE(Spaces::switchToNextSpace());
  EXPECT_FALSE(onScreenList(*onFirst));
  EXPECT_FALSE(onFirst->isOnActiveSpace());
  EXPECT_TRUE(onScreenList(*everywhere));
  // Ordered front again while shown, it stays on its Space.
  onFirst->orderFront();
  EXPECT_FALSE(onFirst->isOnActiveSpace());
  // Ordered out and in, it comes on the current one.
  onFirst->orderOut();
  onFirst->orderFront();
  EXPECT_TRUE(onFirst->isOnActiveSpace());
  ASSERT_TRUE(Spaces::switchToPreviousSpace());
  EXPECT_FALSE(onFirst->isOnActiveSpace());
  EXPECT_TRUE(everywhere->isOnActiveSpace());
}

TEST_F(WindowServerEntryTest, OrderingFrontPutsTheEntryInFrontOfItsLayer) {
  auto back = Window::make({{0, 0}, {100, 100}});
  auto front = Window::make({{0, 0}, {100, 100}});
  back->orderFront();
  front->orderFront();
  const std::uint32_t foreign = WindowList::addWindow({42, "Mail", "Inbox", 0, {}, std::nullopt});
  auto numbers = [] {
    std::vector<std::int64_t> out;
    for (const WindowInfo& info : WindowList::copyWindowInfo(WindowListOption::All))
      out.push_back(info.windowNumber);
    return out;
  };
  EXPECT_EQ(numbers(),
            (std::vector<std::int64_t>{foreign, front->windowNumber(), back->windowNumber()}));
  back->orderFront();
  EXPECT_EQ(numbers(),
            (std::vector<std::int64_t>{back->windowNumber(), foreign, front->windowNumber()}));
  EXPECT_NE(foreign, back->windowNumber()) << "one count for every window";
  EXPECT_NE(foreign, front->windowNumber());
}

}  // namespace
}  // namespace platform::testing
