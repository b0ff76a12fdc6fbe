// Changes applied one by one through the queue must leave the sidebar as a
// rebuild from the same data does: after each of many random changes
// (inserts, removals, moves, badge changes, groups opened and closed) the
// shown layers, their drawings, badges, tool tips and accessibility
// elements are compared with those of a reload of the resulting tree. A
// second run applies changes (selections too) in a row between the
// comparisons, so that each change starts from the places and drawings the
// previous ones left, not from a rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "QNKit/sidebar/QNSideBarBadge.h"
#include "QNKit/sidebar/QNSideBarView.h"
#include "tests/QNKit/sidebar/QNSideBarTestSupport.h"

namespace qn_sidebar_test {
namespace {

using platform::Rect;

std::string describe(const Rect& r) {
  char text[96];
  std::snprintf(text, sizeof text, "(%g %g %g %g)", r.origin.x, r.origin.y, r.size.width,
                r.size.height);
  return text;
}

// The drawing a layer shows, by identity: items and badges keep their
// drawings in caches, so a rebuild shows the very same images.
std::string contentsOf(const platform::Layer& layer) {
  const auto image = layer.contents().asObject<platform::Image>();
  return std::to_string(reinterpret_cast<std::uintptr_t>(image.get()));
}

// One line per shown item (layers, drawings and badges), per tool tip and
// per accessibility element, plus the number of the root layer's sublayers.
std::vector<std::string> snapshot(QNSideBarView& view) {
  std::vector<std::string> lines;
  std::function<void(const QNSideBarItem::ItemPtr&)> walk =
      [&](const QNSideBarItem::ItemPtr& parent) {
        const auto children = view.childrenOfItem(parent);
        if (!children) return;
        for (const auto& item : *children) {
          std::string line = item->title() + " bg" + describe(item->backgroundLayer()->frame()) +
                             " content" + describe(item->layer()->frame()) + " opacity " +
                             std::to_string(item->backgroundLayer()->opacity()) + " drawn " +
                             contentsOf(*item->layer());
          for (const auto& badge : item->backgroundLayer()->sublayers()) {
            if (badge == item->layer()) continue;
            line += " badge" + describe(badge->frame()) + "@" + std::to_string(badge->opacity()) +
                    " drawn " + contentsOf(*badge);
          }
          lines.push_back(std::move(line));
          if (item->hasChildren() && item->expanded()) walk(item);
        }
      };
  walk(nullptr);
  // Tool tips have no order of their own (the one under the pointer shows):
  // a change moves the tips it touches and adds new ones at the end.
  std::vector<std::string> tips;
  for (const auto& tip : view.toolTipRects())
    tips.push_back("tip " + tip.text + describe(tip.rect));
  std::sort(tips.begin(), tips.end());
  lines.insert(lines.end(), tips.begin(), tips.end());
  for (const auto& element : view.accessibilityChildren()) {
    lines.push_back("ax " + element->accessibilityLabel() + " " + element->accessibilityRole() +
                    describe(element->accessibilityFrameInParentSpace()) +
                    (element->isAccessibilitySelected() ? " selected" : "") +
                    (element->accessibilityParent().get() == &view ? "" : " elsewhere"));
  }
  lines.push_back("root sublayers " + std::to_string(view.layer()->sublayers().size()));
  lines.push_back("frame " + describe(view.frame()));
  return lines;
}

// The seed of the random changes, the height of the window (a short one
// leaves most rows out of sight, where they move without animating) and
// the orientation.
class QNSideBarChangesAgreementTest
    : public ::testing::TestWithParam<std::tuple<unsigned, double, QNSideBarOrientation>> {
 protected:
  // Items of three sizes, two of them not square: a length taken across
  // the bar instead of along it shows.
  QNSideBarItem::ItemPtr newItem() {
    static constexpr platform::Size kSizes[] = {{32, 32}, {24, 40}, {40, 20}};
    const int n = next++;
    return QNSideBarItem::itemWithImage(squareImage(), "n" + std::to_string(n), 0, 0,
                                        kSizes[n % 3]);
  }

  // The items shown at the top level and in open groups.
  std::vector<std::pair<QNSideBarItem::ItemPtr, QNSideBarItem::ItemPtr>> shownLeaves() {
    std::vector<std::pair<QNSideBarItem::ItemPtr, QNSideBarItem::ItemPtr>> leaves;
    const auto roots = view->childrenOfItem(nullptr).value_or(QNSideBarItems{});
    for (const auto& root : roots) {
      if (!root->hasChildren()) {
        leaves.emplace_back(nullptr, root);
      } else if (root->expanded()) {
        const auto children = view->childrenOfItem(root).value_or(QNSideBarItems{});
        for (const auto& child : children) leaves.emplace_back(root, child);
      }
    }
    return leaves;
  }

  // One random change, queued (or a selection, applied at once, when
  // `selections`); answers what it was.
  std::string queueRandomChange(bool selections = false) {
    const auto roots = *view->childrenOfItem(nullptr);
    const auto leaves = shownLeaves();
    auto pick = [&](std::size_t count) {
      return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    const auto& [parent, leaf] = leaves[pick(leaves.size())];
    switch (pick(selections ? 8 : 7)) {
      case 0: {
        const auto& into = parent && pick(2) ? parent : nullptr;
        const auto siblings = *view->childrenOfItem(into);
        view->insertItems({newItem()}, pick(siblings.size() + 1), into);
        return "insert";
      }
      case 1:
        if (leaves.size() < 4) return "none";
        view->removeItems({leaf}, parent);
        return "remove " + leaf->title();
      case 2:
        view->moveItem(roots[pick(roots.size())], std::uint64_t{pick(roots.size())});
        return "move";
      case 3:
        view->addBadges({QNSideBarBadge::badgeWithTypeIdentifier(
                            kQNSideBarBadgeTypeItemCount, static_cast<std::int64_t>(pick(120)))},
                        leaf);
        return "add badge to " + leaf->title();
      case 4: {
        if (!leaf->badges() || leaf->badges()->empty()) return "none";
        const auto badge = leaf->badges()->front();
        badge->setCount(static_cast<std::int64_t>(pick(120)));
        view->updateBadges({badge}, leaf);
        return "update badge of " + leaf->title();
      }
      case 5:
        view->removeAllBadgesWithTypeIdentifier(std::string(kQNSideBarBadgeTypeItemCount), leaf);
        return "remove badges of " + leaf->title();
      case 7:
        view->eventSelectItem(leaf);
        return "select " + leaf->title();
      default: {
        const auto& g = pick(2) ? groupA : groupB;
        if (g->expanded()) {
          view->collapseItem(g, false);
        } else {
          view->expandItem(g, false);
        }
        return "toggle " + g->title();
      }
    }
  }

  // The two groups and six items, highlighted around the selection.
  void showStartingTree() {
    view->setOrientation(std::get<2>(GetParam()));
    view->setHighlightStyle(1);
    QNSideBarItems roots{groupA, groupB};
    for (int i = 0; i < 6; ++i) roots.push_back(newItem());
    view->setRootItems(roots);
    view->reloadData();
    settle();
  }

  // Rebuilds the view from the tree its changes produced.
  void reloadFromResultingTree() {
    for (const auto& g : {groupA, groupB}) {
      if (view->hasCachedChildrenForTesting(g)) g->setChildren(view->childrenOfItem(g));
    }
    view->setRootItems(view->childrenOfItem(nullptr));
    view->reloadData();
    settle();
  }

  SideBarWindow host{100, std::get<1>(GetParam())};
  std::shared_ptr<QNSideBarView>& view = host.view;
  std::mt19937 random{std::get<0>(GetParam())};
  int next = 0;
  QNSideBarItem::ItemPtr groupA = group("A", {item("a1"), item("a2"), item("a3")});
  QNSideBarItem::ItemPtr groupB = group("B", {item("b1"), item("b2")});
};

TEST_P(QNSideBarChangesAgreementTest, EveryChangeLeavesWhatARebuildShows) {
  showStartingTree();
  view->expandItem(groupA, false);
  settle();
  for (int step = 0; step < 30; ++step) {
    const std::string change = queueRandomChange();
    settle();
    const auto applied = snapshot(*view);
    reloadFromResultingTree();
    ASSERT_EQ(applied, snapshot(*view)) << "after change " << step << ": " << change;
  }
}

TEST_P(QNSideBarChangesAgreementTest, ChangesInARowLeaveWhatARebuildShows) {
  showStartingTree();
  std::string changes;
  for (int step = 0; step < 30; ++step) {
    changes += " " + queueRandomChange(true) + ";";
    settle();
    if (step % 6 != 5) continue;
    const auto applied = snapshot(*view);
    reloadFromResultingTree();
    ASSERT_EQ(applied, snapshot(*view)) << "after changes" << changes;
    changes.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, QNSideBarChangesAgreementTest,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u),
                                            ::testing::Values(2000.0, 120.0),
                                            ::testing::Values(QNSideBarOrientationVertical,
                                                              QNSideBarOrientationHorizontal)));

}  // namespace
}  // namespace qn_sidebar_test
