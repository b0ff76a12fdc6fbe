// Changes applied one by one through the queue must leave the sidebar as a
// rebuild from the same data does: after each of many random changes
// (inserts, removals, moves, badge changes, groups opened and closed) the
// shown layers, their drawings, badges, tool tips and accessibility
// elements are compared with those of a reload of the resulting tree. A
// second run applies changes (selections too) in a row between the
// comparisons, so that each change starts from the places and drawings the
// previous ones left, not from a rebuild; there, before anything else,
// one reader at a time (layer frames, presentation copies, a rendering of
// the root layer, tool tips, accessibility, a press far down the bar) looks
// at the rows, and must see what it sees after the rebuild. A third run does the same with the
// window showing the middle of a long bar, rows out of sight on both sides; a fourth moves roots
// near and far across that middle, open groups among the rows between the two places.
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
#include "platform/graphics/BitmapImageRep.h"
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

// The items shown, in walk order of the lists (parents before children).
std::vector<QNSideBarItem::ItemPtr> shownItems(QNSideBarView& view) {
  std::vector<QNSideBarItem::ItemPtr> shown;
  std::function<void(const QNSideBarItem::ItemPtr&)> walk =
      [&](const QNSideBarItem::ItemPtr& parent) {
        const auto children = view.childrenOfItem(parent);
        if (!children) return;
        for (const auto& item : *children) {
          shown.push_back(item);
          if (item->hasChildren() && item->expanded()) walk(item);
        }
      };
  walk(nullptr);
  return shown;
}

// One line per shown item (layers, drawings and badges), per tool tip and
// per accessibility element, plus the number of the root layer's sublayers.
std::vector<std::string> snapshot(QNSideBarView& view) {
  std::vector<std::string> lines;
  for (const auto& item : shownItems(view)) {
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
  }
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

// What one reader sees first, before anything else reads the rows.
struct Reader {
  const char* name;
  std::function<std::vector<std::string>(QNSideBarView&)> read;
};

const std::vector<Reader>& readers() {
  static const std::vector<Reader> all = {
      {"layer frames",
       [](QNSideBarView& view) {
         std::vector<std::string> lines;
         for (const auto& item : shownItems(view))
           lines.push_back(item->title() + describe(item->backgroundLayer()->frame()));
         return lines;
       }},
      {"presentation copies",
       [](QNSideBarView& view) {
         std::vector<std::string> lines;
         for (const auto& item : shownItems(view))
           lines.push_back(item->title() +
                           describe(item->backgroundLayer()->presentationLayer()->frame()));
         return lines;
       }},
      {"rendering",
       [](QNSideBarView& view) {
         const auto bitmap = view.layer()->renderToBitmap(1);
         if (!bitmap) return std::vector<std::string>{"none"};
         const auto* bytes = bitmap->pixelBytes();
         const std::size_t size =
             static_cast<std::size_t>(bitmap->bytesPerRow()) * bitmap->pixelsHigh();
         return std::vector<std::string>{
             std::to_string(bitmap->pixelsWide()) + "x" + std::to_string(bitmap->pixelsHigh()),
             std::to_string(std::hash<std::string_view>()(
                 std::string_view(reinterpret_cast<const char*>(bytes), size)))};
       }},
      {"tool tips",
       [](QNSideBarView& view) {
         std::vector<std::string> tips;
         for (const auto& tip : view.toolTipRects()) tips.push_back(tip.text + describe(tip.rect));
         std::sort(tips.begin(), tips.end());
         return tips;
       }},
      {"accessibility",
       [](QNSideBarView& view) {
         std::vector<std::string> lines;
         for (const auto& element : view.accessibilityChildren())
           lines.push_back(element->accessibilityLabel() +
                           describe(element->accessibilityFrameInParentSpace()));
         return lines;
       }},
      {"press far down",
       [](QNSideBarView& view) {
         // Pressed in the middle of the last row shown (the press highlights
         // what it hits), released off every row (nothing opens or closes).
         const auto shown = shownItems(view);
         const auto& last = shown.back();
         Rect rect;
         if (!view.rectangle(&rect, last)) return std::vector<std::string>{"not shown"};
         view._handleUserInputEventWithPosition(
             {rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2}, true);
         settle();
         const auto pressed = view.highlightedItem();
         view._handleUserInputEventWithPosition({-1000, -1000}, false);
         settle();
         return std::vector<std::string>{last->title() + describe(rect),
                                         pressed ? pressed->title() : "nothing"};
       }},
  };
  return all;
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

  // The two groups and `items` items, highlighted around the selection.
  void showStartingTree(int items = 6) {
    view->setOrientation(std::get<2>(GetParam()));
    view->setHighlightStyle(1);
    QNSideBarItems roots{groupA, groupB};
    for (int i = 0; i < items; ++i) roots.push_back(newItem());
    view->setRootItems(roots);
    view->reloadData();
    settle();
  }

  // Moves the view so that the window shows the middle of the bar.
  void showTheMiddle() {
    Rect frame = view->frame();
    const Rect content = host.window->contentView()->bounds();
    if (view->orientation() == QNSideBarOrientationVertical) {
      frame.origin.y = content.size.height / 2 - frame.size.height / 2;
    } else {
      frame.origin.x = content.size.width / 2 - frame.size.width / 2;
    }
    view->setFrame(frame);
    settle();
  }

  // Applies changes in a row; every sixth, one reader, then the whole
  // snapshot, must see what the rebuild shows.
  void applyChangesInARow(bool middle) {
    std::string changes;
    for (int step = 0; step < 30; ++step) {
      if (middle && step % 6 == 4) {
        // Far ahead of the rows in sight: those behind it on both sides move.
        view->insertItems({newItem()}, 3, nullptr);
        changes += " insert at 3;";
      } else if (middle && step % 6 == 5) {
        // Behind all of them: those stand.
        view->insertItems({newItem()}, view->childrenOfItem(nullptr)->size(), nullptr);
        changes += " insert at the end;";
      } else {
        changes += " " + queueRandomChange(true) + ";";
      }
      settle();
      if (step % 6 != 5) continue;
      if (middle) showTheMiddle();
      const Reader& reader = readers()[(step / 6 + std::get<0>(GetParam())) % readers().size()];
      const auto read = reader.read(*view);
      const auto applied = snapshot(*view);
      reloadFromResultingTree();
      if (middle) showTheMiddle();
      ASSERT_EQ(read, reader.read(*view)) << reader.name << " after changes" << changes;
      ASSERT_EQ(applied, snapshot(*view)) << "after changes" << changes;
      changes.clear();
    }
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
  applyChangesInARow(false);
}

TEST_P(QNSideBarChangesAgreementTest, ChangesInARowAroundTheMiddleLeaveWhatARebuildShows) {
  showStartingTree(40);
  // No highlight: a selection is no change, and the walk need not reach it.
  view->setHighlightStyle(0);
  showTheMiddle();
  applyChangesInARow(true);
}

// A place in the root list: from its start, its middle or its end.
struct Place {
  char from;  // 's', 'm' or 'e'
  int offset;
  std::size_t in(std::size_t count) const {
    const auto base = static_cast<std::ptrdiff_t>(from == 's'   ? 0
                                                  : from == 'm' ? count / 2
                                                                : count);
    return static_cast<std::size_t>(base + offset);
  }
};

struct MoveCase {
  const char* name;
  std::vector<std::pair<Place, Place>> moves;  // root from, index to
  // 'm' a plain move; 'r' a move relative to the root at the index; 'b' a
  // move with a badge for a root between its places in the same change.
  char shape = 'm';
};

TEST_P(QNSideBarChangesAgreementTest, MovesAcrossTheMiddleLeaveWhatARebuildShows) {
  showStartingTree(40);
  view->setHighlightStyle(0);
  // Both groups open, A at 10 and B 10 from the end: long moves pass them.
  view->expandItem(groupA, false);
  view->expandItem(groupB, false);
  view->moveItem(groupA, std::uint64_t{10});
  view->moveItem(groupB, std::uint64_t{view->childrenOfItem(nullptr)->size() - 11});
  settle();
  showTheMiddle();
  // Each case starts after an insert at 3; groupA then stands at 11.
  static const MoveCase kCases[] = {
      {"short down across the sight", {{{'m', -1}, {'m', 1}}}},
      {"short up across the sight", {{{'m', 1}, {'m', -1}}}},
      {"long down past both groups", {{{'s', 2}, {'e', -3}}}},
      {"long up past both groups", {{{'e', -3}, {'s', 2}}}},
      {"from the start to the end", {{{'s', 0}, {'e', -1}}}},
      {"from the end to the start", {{{'e', -1}, {'s', 0}}}},
      {"from the middle to the start", {{{'m', 3}, {'s', 0}}}},
      {"from the start to just after a group", {{{'s', 0}, {'s', 11}}}},
      {"up over a group that ends the run", {{{'s', 12}, {'s', 1}}}},
      {"an open group down", {{{'s', 11}, {'e', -2}}}},
      {"there and back", {{{'s', 5}, {'e', -5}}, {{'e', -5}, {'s', 5}}}},
      {"relative, down and up", {{{'s', 4}, {'e', -4}}, {{'e', -6}, {'s', 6}}}, 'r'},
      {"with a badge between", {{{'s', 3}, {'e', -3}}, {{'e', -2}, {'s', 2}}}, 'b'},
  };
  std::size_t caseIndex = 0;
  for (const auto& moveCase : kCases) {
    SCOPED_TRACE(moveCase.name);
    view->insertItems({newItem()}, 3, nullptr);
    settle();
    for (const auto& [from, to] : moveCase.moves) {
      const auto roots = *view->childrenOfItem(nullptr);
      const std::size_t source = from.in(roots.size()), target = to.in(roots.size());
      view->beginUpdates();
      if (moveCase.shape == 'r') {
        view->moveItem(roots[source], std::int64_t{0}, roots[target], 0);
      } else {
        view->moveItem(roots[source], std::uint64_t{target});
      }
      if (moveCase.shape == 'b') {
        view->addBadges({QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount, 7)},
                        roots[(source + target) / 2]);
      }
      view->endUpdates();
      settle();
    }
    showTheMiddle();
    const Reader& reader = readers()[(caseIndex++ + std::get<0>(GetParam())) % readers().size()];
    const auto read = reader.read(*view);
    const auto applied = snapshot(*view);
    reloadFromResultingTree();
    showTheMiddle();
    ASSERT_EQ(read, reader.read(*view)) << reader.name;
    ASSERT_EQ(applied, snapshot(*view));
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, QNSideBarChangesAgreementTest,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u),
                                            ::testing::Values(2000.0, 120.0),
                                            ::testing::Values(QNSideBarOrientationVertical,
                                                              QNSideBarOrientationHorizontal)));

}  // namespace
}  // namespace qn_sidebar_test
