// A window is never narrower than its toolbar needs to show its items whole:
// the toolbar's minimum width, the window's frame widened to it, and a
// constraint-built content laid out at that width.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ToolbarItemView.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::testing {
namespace {

// Items with views of given widths, by identifier.
class WidthsDelegate : public ToolbarDelegate {
 public:
  explicit WidthsDelegate(std::map<std::string, double> widths) : widths_(std::move(widths)) {}
  bool respondsToToolbarOperation(ToolbarDelegateOperation) const override { return true; }
  std::vector<std::string> toolbarDefaultItemIdentifiers(Toolbar&) override {
    std::vector<std::string> identifiers{kToolbarFlexibleSpaceItemIdentifier};
    for (const auto& [identifier, width] : widths_) identifiers.push_back(identifier);
    identifiers.emplace_back(kToolbarFlexibleSpaceItemIdentifier);
    return identifiers;
  }
  std::shared_ptr<ToolbarItem> toolbarItemForItemIdentifier(Toolbar&, const std::string& identifier,
                                                            bool) override {
    auto item = std::make_shared<ToolbarItem>(identifier);
    // No width: an item the window draws from its label.
    if (widths_.at(identifier) == 0) {
      item->setLabel(identifier);
    } else {
      item->setView(std::make_shared<View>(makeRect(0, 0, widths_.at(identifier), 20)));
    }
    return item;
  }

 private:
  std::map<std::string, double> widths_;
};

class ToolbarWidthTest : public ::testing::Test {
 protected:
  // A titled window of content 200 × 100 with a toolbar of the given items.
  void show(std::map<std::string, double> widths) {
    delegate = std::make_shared<WidthsDelegate>(std::move(widths));
    toolbar = std::make_shared<Toolbar>("row");
    toolbar->setDelegate(delegate);
    window = Window::makeWithContentRect(makeRect(100, 100, 200, 100), kWindowStyleMaskTitled);
    window->setToolbar(toolbar);
  }
  std::shared_ptr<WidthsDelegate> delegate;
  std::shared_ptr<Toolbar> toolbar;
  std::shared_ptr<Window> window;
};

TEST_F(ToolbarWidthTest, TheMinimumIsTheFixedItemsAndBothInsets) {
  show({{"a", 150}, {"b", 120}});
  // Two flexible spaces take nothing; the fixed items and 8 at each end.
  EXPECT_EQ(toolbar->minimumWidth(), 150 + 120 + 2 * Toolbar::kInset);
  // A plain space is as wide as the inset, and an item's minimum size counts.
  toolbar->insertItemWithItemIdentifier(kToolbarSpaceItemIdentifier, 0);
  EXPECT_EQ(toolbar->minimumWidth(), 150 + 120 + 3 * Toolbar::kInset);
  toolbar->items()[0]->setMinSize({60, 0});
  EXPECT_EQ(toolbar->minimumWidth(), 60 + 150 + 120 + 2 * Toolbar::kInset);
  ASSERT_EQ(toolbar->items()[2]->itemIdentifier(), "a");
  toolbar->items()[2]->setMinSize({200, 0});
  EXPECT_EQ(toolbar->minimumWidth(), 60 + 200 + 120 + 2 * Toolbar::kInset);
}

TEST_F(ToolbarWidthTest, ADrawnItemCountsWithItsLabelAndDisplayModeOfNow) {
  show({{"Go", 0}});
  const auto& item = toolbar->items()[1];
  const auto expected = [&] {
    return ToolbarItemView::sizeForItem(*item, toolbar->displayMode()).width + 2 * Toolbar::kInset;
  };
  EXPECT_EQ(toolbar->minimumWidth(), expected());
  const double shortWidth = toolbar->minimumWidth();
  item->setLabel("A label far longer than the first");
  EXPECT_EQ(toolbar->minimumWidth(), expected());
  const double longWidth = toolbar->minimumWidth();
  EXPECT_GT(longWidth, shortWidth);
  // Icons only: the label no longer counts.
  toolbar->setDisplayMode(ToolbarDisplayMode::IconOnly);
  EXPECT_EQ(toolbar->minimumWidth(), expected());
  EXPECT_LT(toolbar->minimumWidth(), longWidth);
}

TEST_F(ToolbarWidthTest, ANarrowWindowTakesTheToolbarsWidthAndItsItemsFitTheRow) {
  show({{"a", 150}, {"b", 120}});
  const double needed = 150 + 120 + 2 * Toolbar::kInset;
  EXPECT_EQ(window->minimumContentWidth(), needed);
  EXPECT_EQ(window->frame().size.width, needed);
  EXPECT_EQ(window->frame().origin.x, 100);  // widened to the right
  // Asking for less keeps the width; more is granted.
  window->setFrame(makeRect(100, 100, 120, 200));
  EXPECT_EQ(window->frame().size.width, needed);
  window->setFrame(makeRect(100, 100, 400, 200));
  EXPECT_EQ(window->frame().size.width, 400);
  window->setFrame(makeRect(100, 100, 10, 200));
  window->layoutIfNeeded();
  for (const auto& item : toolbar->items()) {
    if (!item->view()) continue;
    const Rect inWindow = item->view()->convertRectToView(item->view()->bounds(), nullptr);
    EXPECT_GE(minX(inWindow), Toolbar::kInset) << item->itemIdentifier();
    EXPECT_LE(maxX(inWindow), window->frame().size.width - Toolbar::kInset)
        << item->itemIdentifier();
  }
  // Without the toolbar the window may be narrow again.
  toolbar->setVisible(false);
  EXPECT_EQ(window->minimumContentWidth(), 0);
  window->setFrame(makeRect(100, 100, 120, 200));
  EXPECT_EQ(window->frame().size.width, 120);
}

TEST_F(ToolbarWidthTest, ContentThatWouldSizeTheWindowNarrowerIsLaidOutAtTheToolbarsWidth) {
  show({{"a", 300}});
  // A page pinned to the content's edges that asks for 200 points, more
  // weakly than the window's floor.
  auto page = std::make_shared<View>(Rect{});
  page->setTranslatesAutoresizingMaskIntoConstraints(false);
  window->contentView()->addSubview(page);
  const std::map<std::string, std::shared_ptr<View>> views{{"page", page}};
  window->contentView()->addConstraints(
      LayoutConstraint::constraintsWithVisualFormat("H:|[page]|", {}, views));
  window->contentView()->addConstraints(
      LayoutConstraint::constraintsWithVisualFormat("V:|[page(100)]|", {}, views));
  auto narrow =
      LayoutConstraint::constraintWithItem(page, LayoutAttribute::Width, LayoutRelation::Equal,
                                           nullptr, LayoutAttribute::NotAnAttribute, 1, 200);
  narrow->setPriority(kLayoutPriorityDefaultHigh);
  page->addConstraint(narrow);
  window->layoutIfNeeded();
  const double needed = 300 + 2 * Toolbar::kInset;
  EXPECT_EQ(window->frame().size.width, needed);
  EXPECT_EQ(window->contentView()->frame().size.width, needed);
  EXPECT_EQ(page->frame().size.width, needed);
}

}  // namespace
}  // namespace platform::testing
