// The stack view's layout pass: which cells show where, in which container,
// with which borders, and the constraints that stack them.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "QNKit/lists/QNStackView.h"
#include "platform/ui/LayoutGuide.h"

using platform::LayoutAttribute;
using platform::LayoutConstraint;
using platform::LayoutItem;
using platform::LayoutRelation;

namespace {

using ItemPtr = std::shared_ptr<LayoutItem>;

// The metrics of the pass, in points.
struct Metrics {
  double insetTop, insetBottom, insetLeft, insetRight, sectionSpacing, cellSpacing;
};

}  // namespace

// One pass over the stacked cells, in order: build it, call run once, then collect the result with
// takeConstraints. Cells, backgrounds and guides are changed directly on the way, while the
// stacking constraints are gathered for the caller to install. Placement depends on what came
// before, so the pass remembers the last member cell, its background and whether the previous cell
// was a member.
class QNStackView::LayoutPass {
 public:
  explicit LayoutPass(QNStackView& stack)
      : stack_(stack),
        self_(std::static_pointer_cast<View>(stack.shared_from_this())),
        layout_(stack.sectionBackgroundViewLayout_) {
    const platform::EdgeInsets& s = stack.sectionInsets_;
    const platform::EdgeInsets& c = stack.contentInsets_;
    // Section insets count at the outer edges and again between sections, whereas content insets
    // count at the edges alone. With section insets of 5 above and below and a section spacing of
    // 20, neighbouring sections stand 30 apart.
    m_ = {s.top + c.top,
          s.bottom + c.bottom,
          s.left + c.left,
          s.right + c.right,
          s.top + s.bottom + stack.sectionSpacing_,
          stack.cellSpacing_};
  }

  void run(const Cells& stacked) {
    // Cells that were inside a background are moved back to the stack by placeCell, since their
    // superview no longer matches.
    if (layout_ == 0) dropBackgrounds();
    for (std::size_t i = 0; i < stacked.size(); ++i) {
      placeCell(stacked[i], i == 0 ? nullptr : stacked[i - 1]);
    }
    if (!stacked.empty()) finish(stacked.back());
  }

  platform::LayoutConstraints takeConstraints() { return std::move(constraints_); }

 private:
  // "first.attribute = second.attribute + constant".
  void equal(const ItemPtr& first, LayoutAttribute a, const ItemPtr& second, LayoutAttribute b,
             double constant = 0) {
    if (auto c = LayoutConstraint::constraintWithItem(first, a, LayoutRelation::Equal, second, b, 1,
                                                      constant)) {
      constraints_.push_back(std::move(c));
    }
  }
  // "V:[above]-(spacing)-[below]".
  void stackBelow(const ItemPtr& below, const ItemPtr& above, double spacing) {
    equal(below, LayoutAttribute::Top, above, LayoutAttribute::Bottom, spacing);
  }
  // "H:|-(insetLeft)-[item]-(insetRight)-|".
  void pinSides(const ItemPtr& item) {
    equal(item, LayoutAttribute::Left, self_, LayoutAttribute::Left, m_.insetLeft);
    // The stack comes first here so that a positive inset points inwards: its right edge lies
    // insetRight beyond the item's.
    equal(self_, LayoutAttribute::Right, item, LayoutAttribute::Right, m_.insetRight);
  }

  // False until the cell has a guide, so prepareFloating must run before cellView is asked for the
  // item to stack.
  bool floats(const QNStackViewCell& cell) const {
    return stack_.allowFloatingCells_ && cell.cellPosition() != 0 && cell.placeholderGuide();
  }
  // The cell, or the guide that holds its place while it may float.
  ItemPtr cellView(const std::shared_ptr<QNStackViewCell>& cell) const {
    if (floats(*cell)) return cell->placeholderGuide();
    return cell;
  }

  void dropBackgrounds() {
    for (const auto& section : stack_.sections_) {
      const auto& background = section->sectionBackgroundView();
      if (background && background->superview() == &stack_) {
        background->removeFromSuperview();
        // Forgetting the background makes membership ask the creator again if the stack returns to
        // layout 1 or 2.
        section->setSectionBackgroundView(nullptr);
      }
    }
  }

  // Whether the cell lies on (layout 2) or in (layout 1) its section's
  // background. A section the creator gives no background to is stacked as
  // in layout 0.
  bool membership(const QNStackViewCell& cell, QNStackViewSection& section) {
    if (layout_ != 1 && layout_ != 2) return false;
    if (&cell == section.headerView().get() && !stack_.enclosesHeader_) return false;
    if (&cell == section.footerView().get() && !stack_.enclosesFooter_) return false;
    // A background is created once and then kept by the section. If the creator answers null, it
    // is asked again for the section's next eligible cell.
    if (!section.sectionBackgroundView() && stack_.sectionBackgroundViewCreator_) {
      // Copied so that the function stays alive if the call replaces the stack's creator.
      auto creator = stack_.sectionBackgroundViewCreator_;
      if (auto background = creator(stack_, section)) {
        section.setSectionBackgroundView(background);
        const auto& subviews = stack_.subviews();
        if (subviews.empty()) {
          stack_.addSubview(background);
        } else {
          // Put below the first subview, so the background lies behind the cells already there.
          stack_.addSubview(background, /*below=*/true, subviews.front().get());
        }
      }
    }
    return section.sectionBackgroundView() != nullptr;
  }

  void applyBorders(QNStackViewCell& cell, const std::shared_ptr<QNStackViewCell>& previous) {
    if (!stack_.isInsertingBorders_ || !stack_.borderColor_) return;
    if (!cell.cellBorderColor()) cell.setCellBorderColor(stack_.borderColor_);
    // A cell with a bottom border keeps all its borders; otherwise the four sides are replaced by
    // a single bottom line of 1.
    if (cell.cellBorders().bottom == 0) cell.setCellBorders({0, 0, 1, 0});
    // The last cell of a section keeps no separator.
    if (previous && previous->section() != cell.section() &&
        !stack_.isInsertingTerminatingBorder_) {
      clearBorders(*previous);
    }
  }
  static void clearBorders(QNStackViewCell& cell) {
    // With colour and widths both cleared, a later applyBorders can give the separator back once
    // the cell no longer ends its section.
    cell.setCellBorderColor(nullptr);
    cell.setCellBorders({});
  }

  void dropPlaceholder(QNStackViewCell& cell) {
    if (const auto& guide = cell.placeholderGuide()) {
      if (View* owner = guide->owningView()) owner->removeLayoutGuide(guide);
      cell.setPlaceholderGuide(nullptr);
    }
    cell.setIsFloating(false);
  }

  void prepareFloating(const std::shared_ptr<QNStackViewCell>& cell) {
    if (!stack_.allowFloatingCells_ || cell->cellPosition() == 0) return;
    // The guide outlasts a pass. Its constraints are therefore activated here and kept out of
    // constraints_, which is removed and rebuilt each time.
    if (cell->placeholderGuide()) return;
    auto guide = std::make_shared<platform::LayoutGuide>();
    stack_.addLayoutGuide(guide);
    cell->setPlaceholderGuide(guide);
    // The guide takes its height from the cell, while the cell takes its width and sides from the
    // guide. The stacking can thus position the guide and keep a slot of the right size while the
    // cell floats.
    for (auto& c : {
             LayoutConstraint::constraintWithItem(guide, LayoutAttribute::Height,
                                                  LayoutRelation::Equal, cell,
                                                  LayoutAttribute::Height, 1, 0),
             LayoutConstraint::constraintWithItem(cell, LayoutAttribute::Width,
                                                  LayoutRelation::Equal, guide,
                                                  LayoutAttribute::Width, 1, 0),
             LayoutConstraint::constraintWithItem(cell, LayoutAttribute::Left,
                                                  LayoutRelation::Equal, guide,
                                                  LayoutAttribute::Left, 1, 0),
             LayoutConstraint::constraintWithItem(cell, LayoutAttribute::Right,
                                                  LayoutRelation::Equal, guide,
                                                  LayoutAttribute::Right, 1, 0),
         }) {
      if (c) c->setActive(true);
    }
    // Handed to the cell apart from the four above, because it is the link between the cell's
    // vertical place and its slot.
    cell->setTopPositionConstraint(LayoutConstraint::constraintWithItem(
        cell, LayoutAttribute::Top, LayoutRelation::Equal, guide, LayoutAttribute::Top, 1, 0));
    cell->setIsFloating(false);
  }

  void placeCell(const std::shared_ptr<QNStackViewCell>& cell,
                 const std::shared_ptr<QNStackViewCell>& previous) {
    auto section = cell->section();
    const bool member = section && membership(*cell, *section);
    const auto background = member ? section->sectionBackgroundView() : nullptr;
    // In layout 1 a member lives inside its background; in layout 2 the background is a sibling
    // behind it, so the cell stays in the stack.
    View* container = (layout_ == 1 && member) ? background.get() : &stack_;
    // This also covers a new cell, which has no superview yet.
    if (cell->superview() != container) {
      // Moving drops the constraints that tie the cell to its old place
      // guide, so it gets a new one.
      dropPlaceholder(*cell);
      container->addSubview(cell);
    }
    applyBorders(*cell, previous);
    prepareFloating(cell);
    // Layouts above 2 still get subviews, borders and guides, but no stacking constraints.
    if (layout_ > 2) return;
    if (layout_ == 1 && member) {
      placeMemberInBackground(cell, previous, *section, background);
    } else {
      stackCell(cell, previous);
      if (layout_ == 2 && member) pinBackgroundAround(cell, *section, background);
    }
    // Updated last, because the placing methods above read it as a fact about the previous cell.
    previousWasMember_ = member;
  }

  // Layouts 0 and 2, and cells outside a background in layout 1.
  void stackCell(const std::shared_ptr<QNStackViewCell>& cell,
                 const std::shared_ptr<QNStackViewCell>& previous) {
    const ItemPtr view = cellView(cell);
    if (!previous) {
      equal(view, LayoutAttribute::Top, self_, LayoutAttribute::Top, m_.insetTop);
    } else {
      const bool sameSection = previous->section() == cell->section();
      // After a background in layout 1 the background is what stands above.
      const ItemPtr above =
          (layout_ == 1 && previousWasMember_) ? previousBackground_ : cellView(previous);
      double spacing = m_.sectionSpacing;
      // With a cell spacing of 4 and a section spacing of 30, the cell under a header gets 0, the
      // next one 4, and the first of another section 30. In layout 1 a footer outside the
      // background also sits directly against it.
      if (sameSection) {
        const bool afterHeader =
            previous == cell->section()->headerView() || (layout_ == 1 && previousWasMember_);
        spacing = afterHeader ? 0 : m_.cellSpacing;
      }
      stackBelow(view, above, spacing);
    }
    pinSides(view);
  }

  // Layout 2: the background's top and sides follow its first member, its
  // bottom the last one.
  void pinBackgroundAround(const std::shared_ptr<QNStackViewCell>& cell,
                           QNStackViewSection& section,
                           const std::shared_ptr<platform::View>& background) {
    // For members 1 to 3 in one section and 4 to 5 in the next, cell 1 fixes the first
    // background's top and sides, cell 4 closes it at cell 3, and finish closes the second at cell
    // 5.
    if (!lastMember_ || lastMember_->section().get() != &section) {
      closeLastBackground();
      const ItemPtr view = cellView(cell);
      for (auto a : {LayoutAttribute::Left, LayoutAttribute::Right, LayoutAttribute::Top}) {
        equal(background, a, view, a);
      }
    }
    lastMember_ = cell;
    lastMemberBackground_ = background;
  }

  // The previous section's background ends with its last member.
  void closeLastBackground() {
    if (!lastMember_ || !lastMemberBackground_) return;
    // Uses the place guide where there is one, so the background does not stretch after a floating
    // cell.
    equal(lastMemberBackground_, LayoutAttribute::Bottom, cellView(lastMember_),
          LayoutAttribute::Bottom);
  }

  // Layout 1: the background stands in the stacking; its members stack
  // inside it.
  void placeMemberInBackground(const std::shared_ptr<QNStackViewCell>& cell,
                               const std::shared_ptr<QNStackViewCell>& previous,
                               QNStackViewSection& section,
                               const std::shared_ptr<platform::View>& background) {
    const ItemPtr view = cellView(cell);
    const bool firstMember = !lastMember_ || lastMemberBackground_ != background;
    if (firstMember) {
      // The background goes at the stack's top, directly under its own header when that lies
      // outside, or a section spacing below whatever ended the section before.
      if (!previous) {
        equal(background, LayoutAttribute::Top, self_, LayoutAttribute::Top,
              std::trunc(m_.insetTop));
      } else if (!previousWasMember_) {
        const double spacing = previous->section().get() == &section ? 0 : m_.sectionSpacing;
        stackBelow(background, cellView(previous), spacing);
      } else {
        stackBelow(background, previousBackground_, m_.sectionSpacing);
      }
      // Closes the earlier background while lastMember_ still names its last cell. This works even
      // when a footer outside the background came in between.
      if (lastMember_ && lastMemberBackground_) {
        equal(cellView(lastMember_), LayoutAttribute::Bottom, lastMemberBackground_,
              LayoutAttribute::Bottom);
      }
      equal(view, LayoutAttribute::Top, background, LayoutAttribute::Top);
      // Backgrounds use truncated insets, so 12.5 becomes 12, while stackCell keeps the fraction.
      equal(background, LayoutAttribute::Left, self_, LayoutAttribute::Left,
            std::trunc(m_.insetLeft));
      equal(self_, LayoutAttribute::Right, background, LayoutAttribute::Right,
            std::trunc(m_.insetRight));
    } else {
      const bool afterHeader = lastMember_ == section.headerView();
      stackBelow(view, cellView(lastMember_), afterHeader ? 0 : m_.cellSpacing);
    }
    // Tying the cell itself is enough for a floating one too, since prepareFloating links its
    // sides to the guide's.
    equal(cell, LayoutAttribute::Left, background, LayoutAttribute::Left);
    equal(cell, LayoutAttribute::Right, background, LayoutAttribute::Right);
    lastMember_ = cell;
    lastMemberBackground_ = background;
    previousBackground_ = background;
  }

  void finish(const std::shared_ptr<QNStackViewCell>& last) {
    // The last cell has no follower to make applyBorders clear its separator, so that is done
    // here.
    if (stack_.isInsertingBorders_ && stack_.borderColor_ &&
        !stack_.isInsertingTerminatingBorder_) {
      clearBorders(*last);
    }
    if (layout_ > 2) return;
    const bool lastIsMember = layout_ == 1 && previousWasMember_;
    // Needed even if the last cell is not a member, because the last background still has no
    // bottom.
    if (layout_ == 1 && lastMember_ && lastMemberBackground_) {
      equal(cellView(lastMember_), LayoutAttribute::Bottom, lastMemberBackground_,
            LayoutAttribute::Bottom);
    } else if (layout_ == 2) {
      closeLastBackground();
    }
    // Ties the stack's bottom to whatever stands lowest, which lets the contents determine its
    // height.
    if (lastIsMember) {
      equal(self_, LayoutAttribute::Bottom, lastMemberBackground_, LayoutAttribute::Bottom,
            std::trunc(m_.insetBottom));
    } else {
      equal(self_, LayoutAttribute::Bottom, cellView(last), LayoutAttribute::Bottom,
            m_.insetBottom);
    }
  }

  QNStackView& stack_;
  const ItemPtr self_;
  // Read once at the start, so a creator that changes the stack's layout cannot mix two layouts in
  // one pass.
  const std::uint64_t layout_;
  Metrics m_{};
  platform::LayoutConstraints constraints_;
  // The last member cell seen and its background.
  std::shared_ptr<QNStackViewCell> lastMember_;
  std::shared_ptr<platform::View> lastMemberBackground_;
  // Layout 1: whether the previous cell was a member, and its background.
  bool previousWasMember_ = false;
  std::shared_ptr<platform::View> previousBackground_;
};

void QNStackView::performViewLayout() {
  // Keeps the stack alive if a callback during the pass releases the last outside reference.
  auto keepAlive = shared_from_this();
  const Cells stacked = stackedCells();
  // Cells that left since the last pass are also taken off the floating lists and lose their
  // guides, so one that returns starts afresh.
  for (const auto& cell : lastStackedCells_) {
    if (std::find(stacked.begin(), stacked.end(), cell) != stacked.end()) continue;
    for (auto& [frame, cells] : floatingCellsByFrameRect_) std::erase(cells, cell);
    cell->removeFromSuperview();
    if (const auto& guide = cell->placeholderGuide()) {
      if (View* owner = guide->owningView()) owner->removeLayoutGuide(guide);
      cell->setPlaceholderGuide(nullptr);
    }
    cell->setIsFloating(false);
  }
  // The old constraints go before any cell moves; left in place, they would compete with the new
  // ones.
  removeConstraints(lastConstraints_);
  lastConstraints_.clear();

  LayoutPass pass(*this);
  pass.run(stacked);
  lastConstraints_ = pass.takeConstraints();
  // Installed together after the run, when the cells and backgrounds they name are all under the
  // stack.
  addConstraints(lastConstraints_);
  lastStackedCells_ = stacked;

  // Follows the pass because that may have added cells and backgrounds to the subviews.
  sortSubviewsByPosition();
  setNeedsLayout(true);
}
