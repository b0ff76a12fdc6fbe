// The thick-title window: the toolbar that holds the embedded view on
// current systems, and the title area and re-centred buttons before 10.10.
#include <gtest/gtest.h>

#include "QNKit/controls/QNThickTitleWindow.h"
#include "platform/host/HostConfiguration.h"
#include "platform/ui/Button.h"

namespace {

using platform::makeRect;

// The closable bit matters to the second test, which needs a standard close button to measure.
constexpr platform::WindowStyleMask kThickTitleTestMask = platform::kWindowStyleMaskTitled |
                                                          platform::kWindowStyleMaskClosable |
                                                          platform::kWindowStyleMaskMiniaturizable;

// Keeps the items in toolbar order, so one comparison checks their number, their kind and their
// places.
std::vector<std::string> identifiersOf(const platform::Toolbar& toolbar) {
  std::vector<std::string> ids;
  for (const auto& item : toolbar.items()) ids.push_back(item->itemIdentifier());
  return ids;
}

TEST(QNThickTitleWindowTest, TheToolbarHoldsTheEmbeddedViewBetweenFlexibleSpaces) {
  auto window =
      QNThickTitleWindow::makeWithContentRect(makeRect(100, 100, 500, 300), kThickTitleTestMask);
  auto toolbar = window->toolbar();
  ASSERT_TRUE(toolbar);
  EXPECT_EQ(toolbar->identifier(), "com.quenlark.thickitem");
  EXPECT_EQ(toolbar->displayMode(), platform::ToolbarDisplayMode::IconOnly);
  EXPECT_EQ(window->titleVisibility(), platform::WindowTitleVisibility::Hidden);
  const std::string flexible = platform::kToolbarFlexibleSpaceItemIdentifier;

  // Without an embedded view the toolbar keeps just the two spaces and no empty item between them.
  window->setEmbeddedView(nullptr);
  EXPECT_EQ(identifiersOf(*toolbar), (std::vector<std::string>{flexible, flexible}));

  auto selector = std::make_shared<platform::View>(makeRect(0, 0, 220, 30));
  window->setEmbeddedView(selector);
  // Asserted and not just expected, because the item at index 1 is read next.
  ASSERT_EQ(identifiersOf(*toolbar),
            (std::vector<std::string>{flexible, "com.quenlark.thickitem", flexible}));
  const auto& item = toolbar->items()[1];
  EXPECT_EQ(item->view(), selector);
  // Minimum and maximum are both taken from the view's frame size, which fixes the item at 220 x
  // 30.
  EXPECT_EQ(item->minSize(), (platform::Size{220, 30}));
  EXPECT_EQ(item->maxSize(), (platform::Size{220, 30}));
  EXPECT_GT(window->titleBarHeight(), 0);
}

TEST(QNThickTitleWindowTest, BeforeTenTenTheViewSitsInTheTitleArea) {
  // The version is set before the window is made, so that its construction already takes the older
  // path.
  platform::HostConfiguration::setOsVersion({10, 9, 5});
  auto window =
      QNThickTitleWindow::makeWithContentRect(makeRect(100, 100, 500, 300), kThickTitleTestMask);
  ASSERT_TRUE(window->toolbar());
  // A toolbar still exists on the older path, but it has no items; the view goes elsewhere.
  EXPECT_TRUE(window->toolbar()->items().empty());
  auto close = window->standardWindowButton(platform::WindowButtonKind::Close);
  ASSERT_TRUE(close);
  const double t = window->titleBarHeight();
  // Centres the button in the title bar, rounded down to a whole point: a bar of 39 and a button
  // of 16 give floor(11.5) = 11. The offset counts up from the top of the content view.
  const double offset = std::floor((t - close->frame().size.height) / 2);
  EXPECT_EQ(close->frame().origin.y, window->contentView()->frame().size.height + offset);

  auto selector = std::make_shared<platform::View>(makeRect(0, 0, 200, 10));
  window->setEmbeddedView(selector);
  // The view becomes a sibling of the content view, which places it outside the content area.
  EXPECT_EQ(selector->superview(), window->contentView()->superview());
  // Centred on the full window width and rounded down; a frame 500 wide gives (500 - 200) / 2 =
  // 150.
  EXPECT_EQ(selector->frame().origin.x, std::floor((window->frame().size.width - 200) / 2));
  EXPECT_EQ(selector->autoresizingMask(), 13u);
}

}  // namespace
