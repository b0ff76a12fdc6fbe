// The sidebar against a model of its item tree that shares nothing with the
// view: the test keeps its own lists, open states and sizes, and lays the
// rows out from them by the sidebar's rules (sizes along the bar, one
// spacing between rows and between a group and its first child, none at
// the very start, children right below their group, centred across the
// bar). Long seeded runs of random changes (leaves and whole groups
// inserted by index and relative to a sibling, removed, moved by index and
// relative, inside groups and at the root, several edits of one list in one
// change, among them a removal followed by an insert or a move by index,
// groups opened and closed, badges, clicks) go through the queue,
// in both orientations, with and without a leading margin and in every
// highlight style; some are overlapped by direct applies (a selection, a
// theme, a key-window change, a new scale) while they animate. After each
// settles, the drawn frames, the tool tips, the accessibility entries, the
// highlight, the length and what a press hits must be what the model says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "QNKit/sidebar/QNSideBarBadge.h"
#include "QNKit/sidebar/QNSideBarView.h"
#include "tests/QNKit/sidebar/QNSideBarTestSupport.h"

// A namespace of its own: the test programs build their sources together.
namespace qn_sidebar_model_test {
namespace {

using namespace qn_sidebar_test;
using platform::Rect;
using ItemPtr = QNSideBarItem::ItemPtr;

std::string describe(const Rect& r) {
  std::ostringstream text;
  text << "(" << r.origin.x << " " << r.origin.y << " " << r.size.width << " " << r.size.height
       << ")";
  return text.str();
}

// The tree as the test made it: nothing here is read from the view.
struct Model {
  struct Node {
    double width = 0, height = 0;
    bool group = false;  // made with a children list of its own
    bool expanded = false;
    std::vector<ItemPtr> children;
  };
  std::map<const QNSideBarItem*, Node> nodes;
  std::vector<ItemPtr> roots;
  ItemPtr selected;

  // The list of the tree that holds the item, and the item that owns that
  // list (null for the root list); none when the item is not in the tree.
  std::vector<ItemPtr>* listOf(const ItemPtr& item, ItemPtr* owner = nullptr) {
    std::function<std::vector<ItemPtr>*(std::vector<ItemPtr>&, const ItemPtr&)> find =
        [&](std::vector<ItemPtr>& list, const ItemPtr& holder) -> std::vector<ItemPtr>* {
      for (const auto& entry : list) {
        if (entry == item) {
          if (owner) *owner = holder;
          return &list;
        }
      }
      for (const auto& entry : list) {
        if (auto* found = find(nodes.at(entry.get()).children, entry)) return found;
      }
      return nullptr;
    };
    return find(roots, nullptr);
  }
  std::vector<ItemPtr>& listOwnedBy(const ItemPtr& owner) {
    return owner ? nodes.at(owner.get()).children : roots;
  }
  bool inTree(const ItemPtr& item) { return listOf(item) != nullptr; }
  ItemPtr topOf(ItemPtr item) {
    for (;;) {
      ItemPtr owner;
      if (!listOf(item, &owner) || !owner) return item;
      item = owner;
    }
  }
  bool selectable(const ItemPtr& item) const { return !nodes.at(item.get()).group; }
};

// Where the model puts one row.
struct Row {
  ItemPtr item;
  Rect rect;
  Rect row;
};

struct Settings {
  bool vertical = true;
  double leadingMargin = 0;
  double spacing = 10;
  double trailingMargin = 10;
  double across = 100;  // the bounds across the bar
};

// Rows in the sidebar's walk order (children before their group), and the
// length of the content along the bar.
struct Layout {
  std::vector<Row> rows;
  double length = 0;
};

// An item's extent along the bar with all the children of its own list,
// each with its own shown children: what the rounded highlight covers.
double extentWithChildren(const Model& model, const ItemPtr& item, bool includeChildren,
                          const Settings& s) {
  const auto& node = model.nodes.at(item.get());
  double extent = s.vertical ? node.height : node.width;
  if (!includeChildren || !node.group) return extent;
  for (const auto& child : node.children) {
    extent += s.spacing + extentWithChildren(model, child, model.nodes.at(child.get()).expanded, s);
  }
  return extent;
}

Layout layOut(const Model& model, const Settings& s) {
  Layout layout;
  std::function<void(const std::vector<ItemPtr>&, double&)> place = [&](const auto& list,
                                                                        double& cursor) {
    for (const auto& item : list) {
      const auto& node = model.nodes.at(item.get());
      if (cursor != 0) cursor += s.spacing;
      const double along = s.vertical ? node.height : node.width;
      const double acrossSize = s.vertical ? node.width : node.height;
      const double centred = std::floor((s.across - acrossSize) * 0.5);
      Row row{item, {}, {}};
      if (s.vertical) {
        row.rect = platform::makeRect(centred, cursor, node.width, node.height);
        row.row = platform::makeRect(0, cursor, s.across, node.height);
      } else {
        row.rect = platform::makeRect(cursor, centred, node.width, node.height);
        row.row = platform::makeRect(cursor, 0, node.width, s.across);
      }
      double end = cursor + along;
      if (node.group && node.expanded) place(node.children, end);
      layout.rows.push_back(row);
      cursor = end;
    }
  };
  double cursor = s.leadingMargin;
  place(model.roots, cursor);
  layout.length = cursor + s.trailingMargin;
  return layout;
}

// Seed, orientation, leading margin, highlight style.
using Param = std::tuple<unsigned, bool, double, QNSideBarHighlightStyle>;

class QNSideBarModelTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    const auto& [seed, vertical, margin, style] = GetParam();
    random.seed(seed);
    settings.vertical = vertical;
    settings.leadingMargin = margin;
    settings.across = vertical ? 100 : 80;
    host = std::make_unique<SideBarWindow>(vertical ? 100 : 2000, vertical ? 2000 : 80);
    view = host->view;
    view->setOrientation(vertical ? QNSideBarOrientationVertical : QNSideBarOrientationHorizontal);
    view->setLeadingMargin(margin);
    view->setHighlightStyle(style);
    view->setDelegate(delegate);
    other = platform::Window::make(platform::makeRect(600, 100, 50, 50));
    for (int i = 0; i < 6; ++i) model.roots.push_back(newLeaf());
    for (int i = 0; i < 3; ++i) {
      // The first holds a group of its own.
      auto g = newGroup(2, i == 0 ? newGroup(2) : nullptr);
      model.nodes[g.get()].expanded = i != 1;
      g->setExpanded(i != 1);
      model.roots.insert(model.roots.begin() + 2 * i + 1, g);
    }
    view->setRootItems(model.roots);
    view->reloadData();
    settleFully();
  }

  void TearDown() override { view->setDelegate(nullptr); }

  ItemPtr newLeaf() {
    static const double kSides[] = {20, 24, 32, 40};
    const std::string title = "i" + std::to_string(next++);
    const double width = kSides[random() % 4], height = kSides[random() % 4];
    auto leaf = QNSideBarItem::itemWithImage(squareImage(), title, QNSideBarItemTypeNormal,
                                             QNSideBarItemStyleTemplate, {width, height});
    model.nodes[leaf.get()] = {width, height, false, false, {}};
    return leaf;
  }

  // A group with its own children; its list is fetched at once, as a shown
  // group's would be, so that the view keeps the edits made to it.
  ItemPtr newGroup(int childCount, const ItemPtr& nested = nullptr) {
    auto g =
        QNSideBarItem::itemWithImage(squareImage(), "g" + std::to_string(next++),
                                     QNSideBarItemTypeNormal, QNSideBarItemStyleTemplate, {32, 32});
    QNSideBarItems children;
    for (int i = 0; i < childCount; ++i) children.push_back(newLeaf());
    if (nested) children.push_back(nested);
    g->setChildren(children);
    model.nodes[g.get()] = {32, 32, true, false, children};
    view->childrenOfItem(g);
    return g;
  }

  std::size_t pick(std::size_t count) { return count == 0 ? 0 : random() % count; }

  // Every item in the tree, shown or not.
  std::vector<ItemPtr> allInTree() {
    std::vector<ItemPtr> all;
    std::function<void(const std::vector<ItemPtr>&)> walk = [&](const auto& list) {
      for (const auto& item : list) {
        all.push_back(item);
        walk(model.nodes.at(item.get()).children);
      }
    };
    walk(model.roots);
    return all;
  }
  std::vector<ItemPtr> groupsInTree() {
    std::vector<ItemPtr> groups;
    for (const auto& item : allInTree()) {
      if (model.nodes.at(item.get()).group) groups.push_back(item);
    }
    return groups;
  }
  // A list of the tree: the root's, or a group's (null: the root).
  ItemPtr someOwner() {
    const auto groups = groupsInTree();
    if (groups.empty() || random() % 3 == 0) return nullptr;
    return groups[pick(groups.size())];
  }

  // --- Changes, recorded on the view and done to the model alike ---

  void insertAt(const ItemPtr& owner, std::vector<ItemPtr> items, std::uint64_t index) {
    auto& list = model.listOwnedBy(owner);
    for (const auto& item : items) item->setParentItem(owner);
    if (index <= list.size())
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), items.begin(), items.end());
    view->insertItems(items, index, owner);
  }
  void insertRelative(const ItemPtr& owner, std::vector<ItemPtr> items, std::int64_t offset,
                      const ItemPtr& to) {
    auto& list = model.listOwnedBy(owner);
    for (const auto& item : items) item->setParentItem(owner);
    const auto count = static_cast<std::int64_t>(list.size());
    std::int64_t index;
    if (to) {
      const auto it = std::find(list.begin(), list.end(), to);
      index =
          it == list.end() ? 0 : std::clamp<std::int64_t>((it - list.begin()) + offset, 0, count);
    } else {
      index = offset < 0 ? std::max<std::int64_t>(0, count + offset + 1) : std::min(offset, count);
    }
    list.insert(list.begin() + index, items.begin(), items.end());
    view->insertItems(items, offset, to, owner, 0);
  }
  void remove(const ItemPtr& owner, const std::vector<ItemPtr>& items) {
    auto& list = model.listOwnedBy(owner);
    std::erase_if(list, [&](const ItemPtr& i) {
      return std::find(items.begin(), items.end(), i) != items.end();
    });
    view->removeItems(items, owner);
  }
  void moveTo(const ItemPtr& item, std::uint64_t index) {
    auto* list = model.listOf(item);
    auto it = std::find(list->begin(), list->end(), item);
    list->erase(it);
    list->insert(
        list->begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(index, list->size())),
        item);
    view->moveItem(item, index);
  }
  void moveRelative(const ItemPtr& item, std::int64_t offset, const ItemPtr& to) {
    auto* list = model.listOf(item);
    list->erase(std::find(list->begin(), list->end(), item));
    const auto count = static_cast<std::int64_t>(list->size());
    std::int64_t index;
    if (to) {
      const auto it = std::find(list->begin(), list->end(), to);
      index =
          it == list->end() ? 0 : std::clamp<std::int64_t>((it - list->begin()) + offset, 0, count);
    } else {
      index = offset < 0 ? std::max<std::int64_t>(0, count + offset + 1) : std::min(offset, count);
    }
    list->insert(list->begin() + index, item);
    view->moveItem(item, offset, to, 0);
  }

  // The opening rules of a click or expandItem in the exclusive reveal
  // mode: the item opens and its open siblings close.
  void openExclusively(const ItemPtr& item) {
    auto* list = model.listOf(item);
    for (const auto& sibling : *list) {
      if (sibling != item) model.nodes.at(sibling.get()).expanded = false;
    }
    model.nodes.at(item.get()).expanded = true;
  }

  // One random edit of the tree, recorded (inside beginUpdates or not).
  std::string randomEdit() {
    const auto all = allInTree();
    switch (random() % 9) {
      case 0: {
        const ItemPtr owner = someOwner();
        const auto size = model.listOwnedBy(owner).size();
        // Now and then beyond the end: logged, nothing is inserted.
        const std::uint64_t index = random() % 8 == 0 ? size + 1 : pick(size + 1);
        insertAt(owner, {newLeaf()}, index);
        return "insert at " + std::to_string(index);
      }
      case 1: {
        const ItemPtr owner = someOwner();
        const auto& list = model.listOwnedBy(owner);
        const ItemPtr to = list.empty() || random() % 3 == 0 ? nullptr : list[pick(list.size())];
        const std::int64_t offset = static_cast<std::int64_t>(random() % 5) - 2;
        insertRelative(owner, {newLeaf(), newLeaf()}, offset, to);
        return "insert relative " + std::to_string(offset);
      }
      case 2: {
        const ItemPtr owner = someOwner();
        auto g = newGroup(static_cast<int>(random() % 4));
        const bool open = random() % 2 == 0;
        g->setExpanded(open);
        model.nodes[g.get()].expanded = open;
        insertAt(owner, {g}, pick(model.listOwnedBy(owner).size() + 1));
        return "insert group";
      }
      case 3:
      case 4: {
        if (all.empty()) return "nothing";
        const ItemPtr victim = all[pick(all.size())];
        ItemPtr owner;
        model.listOf(victim, &owner);
        std::vector<ItemPtr> items{victim};
        const auto& list = model.listOwnedBy(owner);
        if (random() % 3 == 0) items.push_back(list[pick(list.size())]);
        remove(owner, items);
        return "remove " + victim->title();
      }
      case 5:
      case 6: {
        if (all.empty()) return "nothing";
        const ItemPtr moved = all[pick(all.size())];
        const auto size = model.listOf(moved)->size();
        const std::uint64_t index = pick(size);
        moveTo(moved, index);
        return "move " + moved->title() + " to " + std::to_string(index);
      }
      case 7: {
        if (all.empty()) return "nothing";
        const ItemPtr moved = all[pick(all.size())];
        const auto* list = model.listOf(moved);
        const ItemPtr to = random() % 4 == 0 ? nullptr : (*list)[pick(list->size())];
        if (to == moved) return "nothing";
        const std::int64_t offset = static_cast<std::int64_t>(random() % 5) - 2;
        moveRelative(moved, offset, to);
        return "move relative " + moved->title();
      }
      default: {
        if (all.empty()) return "nothing";
        const ItemPtr target = all[pick(all.size())];
        view->addBadges(
            {QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount, next)}, target);
        return "badge on " + target->title();
      }
    }
  }

  // One change that removes from a list and then inserts into it or moves
  // inside it by index: the indices count the list without what went.
  std::string removeThenPlaceByIndex() {
    const ItemPtr owner = random() % 2 == 0 ? nullptr : someOwner();
    const auto& list = model.listOwnedBy(owner);
    if (list.size() < 2) return randomEdit();
    // Not the last: a row after it moves up.
    const ItemPtr victim = list[pick(list.size() - 1)];
    view->beginUpdates();
    remove(owner, {victim});
    std::string what = "remove " + victim->title();
    const auto& rest = model.listOwnedBy(owner);
    if (random() % 2 == 0) {
      const std::uint64_t index = pick(rest.size() + 1);
      insertAt(owner, {newLeaf()}, index);
      what += ", insert at " + std::to_string(index);
    } else {
      const ItemPtr moved = rest[pick(rest.size())];
      const std::uint64_t index = pick(rest.size());
      moveTo(moved, index);
      what += ", move " + moved->title() + " to " + std::to_string(index);
    }
    view->endUpdates();
    return what;
  }

  // A press and a release on a shown row, and what the opening rules do.
  std::string click(const Row& row) {
    const ItemPtr& item = row.item;
    auto& node = model.nodes.at(item.get());
    if (!node.expanded) {
      const bool wasCollapsedGroup = node.group;
      openExclusively(item);
      if (wasCollapsedGroup) {
        for (const auto& child : node.children) {
          if (model.selectable(child)) {
            model.selected = child;
            break;
          }
        }
      } else {
        model.selected = item;
      }
    } else if (model.selectable(item)) {
      model.selected = item;
    }
    const platform::Point at = center(row.rect);
    view->_handleUserInputEventWithPosition(at, true);
    view->_handleUserInputEventWithPosition(at, false);
    return "click " + item->title();
  }

  static platform::Point center(const Rect& r) {
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
  }

  // A direct apply that may overlap the change under way.
  std::string directApply(const Layout& shown) {
    switch (random() % 4) {
      case 0: {
        std::vector<ItemPtr> leaves;
        for (const auto& row : shown.rows) {
          if (model.selectable(row.item)) leaves.push_back(row.item);
        }
        if (leaves.empty()) return "no selection";
        model.selected = leaves[pick(leaves.size())];
        view->eventSelectItem(model.selected);
        return "select " + model.selected->title();
      }
      case 1:
        view->setColorTheme(random() % 2 ? QNSideBarView::darkTheme()
                                         : QNSideBarView::defaultTheme());
        return "theme";
      case 2:
        (host->window->isKeyWindow() ? other : host->window)->makeKeyWindow();
        return "key window";
      default:
        view->_adjustContentsScale();
        return "scale";
    }
  }

  // One step: an edit, a group of edits, an open or close, or a click; some
  // overlapped by a direct apply partway through their animation.
  std::string randomStep() {
    const Layout shown = layOut(model, settings);
    std::string what;
    switch (random() % 8) {
      case 0: {
        // Several edits of one change: removals followed by inserts and
        // moves by index in the same lists.
        view->beginUpdates();
        const int count = 2 + static_cast<int>(random() % 3);
        for (int i = 0; i < count; ++i) what += randomEdit() + ", ";
        view->endUpdates();
        break;
      }
      case 1: {
        const auto groups = groupsInTree();
        if (groups.empty()) return "nothing";
        const ItemPtr g = groups[pick(groups.size())];
        if (model.nodes.at(g.get()).expanded) {
          model.nodes.at(g.get()).expanded = false;
          view->collapseItem(g, false);
          what = "close " + g->title();
        } else {
          openExclusively(g);
          view->expandItem(g, false);
          what = "open " + g->title();
        }
        break;
      }
      case 2:
        if (shown.rows.empty()) return "nothing";
        what = click(shown.rows[pick(shown.rows.size())]);
        break;
      case 3:
        what = removeThenPlaceByIndex();
        break;
      default:
        what = randomEdit();
        break;
    }
    if (random() % 3 == 0) {
      static const double kPauses[] = {0, 0.05, 0.1, 0.15, 0.25};
      platform::testing::runMainFor(kPauses[random() % 5]);
      what += " + " + directApply(shown);
    }
    return what;
  }

  // --- What the view shows against the model ---

  // Lets the queue run dry, then the direct applies end (a change's
  // animation lasts 0.2 s).
  void settleFully() {
    for (int i = 0; i < 40 && (view->changesQueueBusy() || view->changesQueueCount() > 0); ++i)
      platform::testing::runMainFor(0.25);
    platform::testing::runMainFor(0.25);
    ASSERT_FALSE(view->changesQueueBusy());
    ASSERT_EQ(view->changesQueueCount(), 0u);
  }

  void expectShowsModel(const std::string& context) {
    SCOPED_TRACE(context);
    const Layout expected = layOut(model, settings);
    const auto tips = view->toolTipRects();
    const auto& entries = view->accessibilityChildren();
    const double height = view->bounds().size.height;
    ASSERT_EQ(tips.size(), expected.rows.size());
    ASSERT_EQ(entries.size(), expected.rows.size());
    std::size_t highlightLayers = 0;
    for (const auto& layer : view->layer()->sublayers()) {
      if (layer == view->highlightedBackgroundLayer()) ++highlightLayers;
    }
    ASSERT_EQ(view->layer()->sublayers().size(), expected.rows.size() + highlightLayers);
    for (std::size_t i = 0; i < expected.rows.size(); ++i) {
      const Row& row = expected.rows[i];
      SCOPED_TRACE(row.item->title());
      ASSERT_EQ(row.item->backgroundLayer()->superlayer(), view->layer().get());
      ASSERT_EQ(describe(row.item->backgroundLayer()->frame()), describe(row.row));
      ASSERT_EQ(describe(shownRect(*row.item)), describe(row.rect));
      ASSERT_EQ(row.item->backgroundLayer()->opacity(), 1);
      ASSERT_EQ(tips[i].text, row.item->title());
      ASSERT_EQ(describe(tips[i].rect), describe(row.rect));
      ASSERT_EQ(entries[i], row.item->accessibilityObject());
      ASSERT_EQ(describe(entries[i]->accessibilityFrameInParentSpace()),
                describe(platform::makeRect(row.rect.origin.x,
                                            height - row.rect.origin.y - row.rect.size.height,
                                            row.rect.size.width, row.rect.size.height)));
      ASSERT_EQ(entries[i]->isAccessibilitySelected(), row.item == model.selected);
    }
    const Rect frame = view->frame();
    ASSERT_EQ(settings.vertical ? frame.size.height : frame.size.width, expected.length);
    expectHighlight(expected);
  }

  void expectHighlight(const Layout& expected) {
    const auto style = std::get<3>(GetParam());
    if (!model.selected || !model.inTree(model.selected) || (style != 1 && style != 3)) return;
    const ItemPtr marked = style == 1 ? model.topOf(model.selected) : model.selected;
    const auto row = std::find_if(expected.rows.begin(), expected.rows.end(),
                                  [&](const Row& r) { return r.item == marked; });
    if (row == expected.rows.end()) return;
    Rect want;
    if (style == 1) {
      const double extent = extentWithChildren(model, marked, true, settings);
      const auto& node = model.nodes.at(marked.get());
      want = platform::makeRect(row->rect.origin.x, row->rect.origin.y,
                                settings.vertical ? node.width : extent,
                                settings.vertical ? extent : node.height);
      want = platform::insetRect(want, -5, -5);
    } else if (settings.vertical) {
      want = platform::makeRect(row->row.origin.x + row->row.size.width - 2, row->row.origin.y, 2,
                                row->row.size.height);
    } else {
      want = platform::makeRect(row->row.origin.x, row->row.origin.y + row->row.size.height - 2,
                                row->row.size.width, 2);
    }
    ASSERT_EQ(describe(view->highlightedBackgroundLayer()->frame()), describe(want));
  }

  // A press on a row highlights that row's item; one in the spacing after
  // it, none.
  void expectPressesHit(const std::string& context) {
    SCOPED_TRACE(context);
    const Layout expected = layOut(model, settings);
    if (expected.rows.empty()) return;
    const Row& row = expected.rows[pick(expected.rows.size())];
    view->_handleUserInputEventWithPosition(center(row.rect), true);
    settleFully();
    ASSERT_EQ(view->highlightedItem(), row.item) << "pressed at " << describe(row.rect);
    const Rect& r = row.rect;
    const platform::Point gap =
        settings.vertical ? platform::Point{r.origin.x + 1, r.origin.y + r.size.height + 5}
                          : platform::Point{r.origin.x + r.size.width + 5, r.origin.y + 1};
    view->_handleUserInputEventWithPosition(gap, true);
    settleFully();
    ASSERT_EQ(view->highlightedItem(), nullptr) << "pressed between rows";
  }

  void run(int steps) {
    expectShowsModel("start");
    std::string history;
    for (int step = 0; step < steps; ++step) {
      const std::string what = randomStep();
      history += std::to_string(step) + ": " + what + "\n";
      settleFully();
      ASSERT_NO_FATAL_FAILURE(expectShowsModel(history));
      if (step % 5 == 0) {
        ASSERT_NO_FATAL_FAILURE(expectPressesHit(history));
      }
    }
  }

  std::mt19937 random;
  Settings settings;
  Model model;
  int next = 0;
  std::unique_ptr<SideBarWindow> host;
  std::shared_ptr<QNSideBarView> view;
  std::shared_ptr<platform::Window> other;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_P(QNSideBarModelTest, EveryChangeLeavesTheRowsWhereTheModelPutsThem) { run(50); }

// Every highlight style in both orientations, with and without a leading
// margin, each on a seed of its own.
INSTANTIATE_TEST_SUITE_P(Runs, QNSideBarModelTest,
                         ::testing::Values(Param{1u, true, 0.0, 0}, Param{2u, false, 5.0, 0},
                                           Param{3u, true, 5.0, 1}, Param{4u, false, 0.0, 1},
                                           Param{5u, true, 0.0, 2}, Param{6u, false, 5.0, 2},
                                           Param{7u, true, 5.0, 3}, Param{8u, false, 0.0, 3}));

}  // namespace
}  // namespace qn_sidebar_model_test
