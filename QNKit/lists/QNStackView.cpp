/*
 * Keeps an ordered list of sections, turns changes to it into single layout passes, and pins
 * floating cells while the enclosing clip view scrolls. Changes raise an update counter and lower
 * it again; the end that brings it back to zero runs the pass and then the callbacks. The
 * platform's layout records the rects of sections with floating cells, and the scroll callback
 * compares these with the clip view's top, so layout has to run before cells are pinned. The stack
 * must be owned by a shared_ptr, since it hands itself to sections, constraints and the observer.
 */
#include "QNKit/lists/QNStackView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ui/LayoutGuide.h"
#include "platform/ui/Window.h"

using platform::LayoutAttribute;
using platform::LayoutConstraint;
using platform::LayoutItem;
using platform::LayoutRelation;
using platform::Rect;

namespace {

template <class List, class Item>
bool contains(const List& list, const Item& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

QNStackView::QNStackView() = default;

// No shared owner is left at this point, so nothing called here may use shared_from_this;
// stopObservingClipView works from the token alone.
QNStackView::~QNStackView() { stopObservingClipView(); }

// The change runs at a raised level, so updates it opens itself, or one already open around it,
// share one pass.
template <class Change>
void QNStackView::update(Change&& change) {
  beginUpdates();
  change();
  endUpdatesWithCompletionHandler(nullptr);
}

// --- Updates ------------------------------------------------------------------

void QNStackView::beginUpdates() { ++updateLevel_; }

void QNStackView::endUpdatesWithCompletionHandler(CompletionHandler handler) {
  // Returning before the decrement keeps the unsigned counter from wrapping; the handler is
  // dropped, not saved for a later end.
  if (updateLevel_ == 0) return;  // an end without a begin
  // Stored for nested ends too: with two begins, the handlers of both ends wait until the second
  // end reaches 0.
  if (handler) completionHandlers_.push_back(std::move(handler));
  if (--updateLevel_ != 0) return;
  // A callback may release the last outside reference to the stack; this one keeps it alive until
  // the loop is done.
  auto keepAlive = shared_from_this();
  performViewLayout();
  for (const auto& section : sections_) {
    const auto& background = section->sectionBackgroundView();
    // The test counts cells, not visible ones: a visible section whose cells are all hidden keeps
    // its background here. Clearing the pointer as well lets the creator supply a new view later.
    if ((section->cells().empty() || !section->visible()) && background &&
        background->superview()) {
      background->removeFromSuperview();
      section->setSectionBackgroundView(nullptr);
    }
  }
  if (allowFloatingCells_ && window()) {
    // layout() refills the rects that layoutFloatingCells reads, so pending layout is forced
    // first.
    layoutSubtreeIfNeeded();
    layoutFloatingCells();
  }
  // Taken off the list first, so that a callback may run an update itself.
  std::vector<CompletionHandler> handlers;
  handlers.swap(completionHandlers_);
  for (const auto& callback : handlers) callback();
}

// --- Sections and cells -------------------------------------------------------

void QNStackView::appendSection(const std::shared_ptr<QNStackViewSection>& section) {
  insertSection(section, sections_.size());
}

void QNStackView::insertSection(const std::shared_ptr<QNStackViewSection>& section,
                                std::size_t index) {
  // An index equal to the size appends. A refused call returns before update and so costs no pass.
  if (!section || index > sections_.size()) return;
  update([&] {
    section->setStackView(std::static_pointer_cast<QNStackView>(shared_from_this()));
    sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(index), section);
  });
}

void QNStackView::removeSection(const std::shared_ptr<QNStackViewSection>& section) {
  // Besides sparing a pass, this leaves a section that belongs to another stack attached to it.
  if (!contains(sections_, section)) return;
  update([&] {
    section->setStackView(nullptr);
    std::erase(sections_, section);
  });
}

void QNStackView::setSections(Sections sections) {
  update([&] {
    // Sections found in both lists are not detached; those that drop out lose their stack.
    for (const auto& old : sections_) {
      if (!contains(sections, old)) old->setStackView(nullptr);
    }
    // Nulls must go before the loop below dereferences the entries. With the check in
    // insertSection this keeps null out of sections_, which the other loops rely on.
    std::erase(sections, nullptr);
    for (const auto& section : sections) {
      section->setStackView(std::static_pointer_cast<QNStackView>(shared_from_this()));
    }
    sections_ = std::move(sections);
  });
}

void QNStackView::appendCell(const std::shared_ptr<QNStackViewCell>& cell,
                             const std::shared_ptr<QNStackViewSection>& section) {
  // Cells live in the section's own list, so the four cell calls only forward; with a null section
  // they do nothing.
  if (section) section->appendCell(cell);
}

void QNStackView::insertCell(const std::shared_ptr<QNStackViewCell>& cell,
                             const std::shared_ptr<QNStackViewSection>& section,
                             std::size_t index) {
  if (section) section->insertCell(cell, index);
}

void QNStackView::removeCellAtIndex(std::size_t index,
                                    const std::shared_ptr<QNStackViewSection>& section) {
  if (section) section->removeCellAtIndex(index);
}

void QNStackView::removeCell(const std::shared_ptr<QNStackViewCell>& cell,
                             const std::shared_ptr<QNStackViewSection>& section) {
  if (section) section->removeCell(cell);
}

std::shared_ptr<QNStackViewSection> QNStackView::sectionWithIdentifier(
    const std::optional<std::string>& identifier) const {
  // Two empty optionals compare equal, so without this check a missing identifier could match a
  // section that has none.
  if (!identifier) return nullptr;
  for (const auto& section : sections_) {
    if (section->identifier() == identifier) return section;
  }
  return nullptr;
}

std::shared_ptr<QNStackViewCell> QNStackView::cellWithRepresentedObject(
    const platform::Object* object) const {
  for (const auto& section : sections_) {
    if (auto cell = section->cellForRepresentedObjectIdenticalTo(object)) return cell;
  }
  return nullptr;
}

std::shared_ptr<QNStackViewCell> QNStackView::cellWithIdentifier(
    const std::optional<std::string>& identifier) const {
  for (const auto& section : sections_) {
    if (auto cell = section->cellWithIdentifier(identifier)) return cell;
  }
  return nullptr;
}

QNStackView::Cells QNStackView::stackedCells() const {
  Cells stacked;
  for (const auto& section : sections_) {
    if (!section->visible()) continue;
    const auto& cells = section->cells();
    const bool anyVisible =
        std::any_of(cells.begin(), cells.end(), [](const auto& c) { return c->visible(); });
    // With autoHideIfEmpty, a section whose cells are all hidden loses its header and footer too.
    // Otherwise a visible header, three cells with one hidden, and a visible footer yield 1 + 2 +
    // 1 = 4 entries.
    if (!anyVisible && section->autoHideIfEmpty()) continue;
    if (const auto& header = section->headerView(); header && header->visible()) {
      stacked.push_back(header);
    }
    for (const auto& cell : cells) {
      if (cell->visible()) stacked.push_back(cell);
    }
    if (const auto& footer = section->footerView(); footer && footer->visible()) {
      stacked.push_back(footer);
    }
  }
  return stacked;
}

void QNStackView::setSectionBackgroundViewLayout(std::uint64_t layout) {
  update([&] { sectionBackgroundViewLayout_ = layout; });
}

// --- Floating cells ---------------------------------------------------------

void QNStackView::layout() {
  View::layout();
  floatingCellsByFrameRect_.clear();
  for (const auto& section : sections_) {
    Rect frame;
    Cells floating;
    auto add = [&](const std::shared_ptr<QNStackViewCell>& cell) {
      // Only cells the stack shows have a place; hidden ones keep stale frames.
      if (!cell || !cell->superview()) return;
      // A pinned cell's own frame follows the scroll position, so its guide stands in for it;
      // otherwise the section's rect would move with the pin. Other frames are converted because a
      // cell may sit inside a section background.
      const Rect cellFrame = cell->placeholderGuide()
                                 ? cell->placeholderGuide()->frame()
                                 : cell->superview()->convertRectToView(cell->frame(), this);
      frame = platform::rectUnion(frame, cellFrame);
      if (cell->cellPosition() != 0) floating.push_back(cell);
    };
    add(section->headerView());
    for (const auto& cell : section->cells()) add(cell);
    add(section->footerView());
    if (!floating.empty()) floatingCellsByFrameRect_.emplace_back(frame, std::move(floating));
  }
}

Rect QNStackView::visibleClipBoundsRect() const {
  View* parent = superview();
  if (!parent) return {};
  Rect r = parent->bounds();
  platform::EdgeInsets in;
  if (auto* clip = dynamic_cast<platform::ClipView*>(parent)) in = clip->contentInsets();
  // Example: bounds 400 high at y -20 with a top inset of 20 and no bottom inset give a rect at y
  // 0, 380 high.
  r.origin.x += in.left;
  r.origin.y += in.top;
  r.size.width -= in.left + in.right;
  r.size.height -= in.top + in.bottom;
  return r;
}

void QNStackView::layoutFloatingCells() {
  if (!dynamic_cast<platform::ClipView*>(superview())) return;
  const double vy = visibleClipBoundsRect().origin.y;
  const double stackHeight = bounds().size.height;
  auto self =
      std::static_pointer_cast<LayoutItem>(std::static_pointer_cast<View>(shared_from_this()));
  for (const auto& [r, cells] : floatingCellsByFrameRect_) {
    // The section's top, measured down from the stack's top.
    const double t = stackHeight - (r.origin.y + r.size.height);
    // Example: in a stack 500 high, a section rect at y 300 and 100 high gives t = 100, so it
    // counts for vy from 100 to 199. With 30 points of floating cells, vy 150 pins them at 150; at
    // vy 185 they would reach 215, past the end at 200, so pos becomes 200 - 30 + 1 = 171.
    if (t <= vy && vy <= t + r.size.height - 1) {
      double height = 0;
      for (const auto& cell : cells) height += cell->bounds().size.height;
      // The section's end pushes the group up.
      double pos = vy + height > t + r.size.height ? t + r.size.height - height + 1 : vy;
      for (const auto& cell : cells) {
        // The list dates from the last layout(), so a cell may have left its superview since.
        if (!cell->superview()) continue;
        if (cell->isFloating() && cell->topPositionConstraint()) {
          // While a cell stays pinned only the constant changes, so scrolling creates no
          // constraint per step.
          cell->topPositionConstraint()->setConstant(pos);
        } else {
          cell->setTopPositionConstraint(LayoutConstraint::constraintWithItem(
              cell, LayoutAttribute::Top, LayoutRelation::Equal, self, LayoutAttribute::Top, 1,
              pos));
          cell->setIsFloating(true);
        }
        pos += cell->bounds().size.height;
      }
    } else {
      for (const auto& cell : cells) {
        // Cells already released are skipped, so scrolling outside the section does not rebuild
        // their constraints.
        if (!cell->isFloating() || !cell->placeholderGuide()) continue;
        cell->setTopPositionConstraint(LayoutConstraint::constraintWithItem(
            cell, LayoutAttribute::Top, LayoutRelation::Equal, cell->placeholderGuide(),
            LayoutAttribute::Top, 1, 0));
        cell->setIsFloating(false);
      }
    }
  }
}

// A zero token means nothing is registered, so repeated calls do no harm. The observer goes before
// the reference that keeps the observed clip view alive.
void QNStackView::stopObservingClipView() {
  if (clipViewObservation_) {
    platform::NotificationCenter::defaultCenter().removeObserver(clipViewObservation_);
    clipViewObservation_ = 0;
  }
  observedClipView_.reset();
}

void QNStackView::viewDidMoveToSuperview() {
  View::viewDidMoveToSuperview();
  // Without this, scrolling the former clip view would go on moving the cells.
  stopObservingClipView();
  auto* clip = dynamic_cast<platform::ClipView*>(superview());
  // The flag is read at the moment of the move, so turning it on later starts no observation until
  // the view moves again.
  if (!allowFloatingCells_ || !clip) return;
  observedClipView_ = std::static_pointer_cast<platform::ClipView>(clip->shared_from_this());
  observedClipView_->setPostsBoundsChangedNotifications(true);
  // Held weakly, so that the registration does not keep the stack alive.
  std::weak_ptr<View> weakSelf = std::static_pointer_cast<View>(shared_from_this());
  clipViewObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kViewBoundsDidChangeNotification, observedClipView_.get(),
      [weakSelf](const platform::Notification&) {
        if (auto self = std::static_pointer_cast<QNStackView>(weakSelf.lock())) {
          self->layoutFloatingCells();
        }
      },
      this);
}

void QNStackView::sortSubviewsByPosition() {
  // Views that are not cells first, then cells by position, so floating
  // cells draw on top.
  auto rank = [](const View& view) -> std::uint64_t {
    // Example: a plain view ranks 0, a cell at position 0 ranks 1 and one at position 2 ranks 3.
    auto* cell = dynamic_cast<const QNStackViewCell*>(&view);
    return cell ? cell->cellPosition() + 1 : 0;
  };
  const auto& views = subviews();
  // Checked first, so that subviews already in order are left untouched.
  const bool sorted = std::is_sorted(views.begin(), views.end(), [&](const auto& a, const auto& b) {
    return rank(*a) < rank(*b);
  });
  if (!sorted) sortSubviews([&](const View& a, const View& b) { return rank(a) < rank(b); });
}
