/*
 * Keeps an ordered list of stack cells plus a header and a footer cell, and keeps each one's link
 * back to the section in step. Cell changes pass through update, which brackets them with the
 * stack's begin and end calls; header and footer changes do not. The section must be owned by a
 * shared_ptr before it takes a cell, since the cell is handed a shared pointer to it. Null cells
 * never enter the list, so the lookups dereference its entries unchecked.
 */
#include "QNKit/lists/QNStackViewSection.h"

#include <algorithm>
#include <utility>

#include "QNKit/lists/QNStackView.h"
#include "QNKit/lists/QNStackViewController.h"

std::shared_ptr<QNStackViewSection> QNStackViewSection::sectionWithIdentifier(
    std::optional<std::string> identifier) {
  auto section = std::make_shared<QNStackViewSection>();
  section->identifier_ = std::move(identifier);
  return section;
}

std::shared_ptr<QNStackViewSection> QNStackViewSection::sectionWithStackView(
    const std::shared_ptr<QNStackView>& stackView, std::optional<std::string> identifier) {
  auto section = sectionWithIdentifier(std::move(identifier));
  section->stackView_ = stackView;
  return section;
}

std::shared_ptr<QNStackViewSection> QNStackViewSection::sectionWithStackViewController(
    QNStackViewController& controller, std::optional<std::string> identifier) {
  return sectionWithStackView(controller.stackView(), std::move(identifier));
}

std::shared_ptr<QNStackViewSection> QNStackViewSection::self() {
  return std::static_pointer_cast<QNStackViewSection>(shared_from_this());
}

template <class Change>
void QNStackViewSection::update(Change&& change) {
  // Locked once and held to the end, so beginUpdates and endUpdatesWithCompletionHandler reach the
  // same stack even if the change drops or replaces stackView_.
  auto stack = stackView_.lock();
  if (stack) stack->beginUpdates();
  change();
  if (stack) stack->endUpdatesWithCompletionHandler(nullptr);
}

void QNStackViewSection::appendCell(const std::shared_ptr<QNStackViewCell>& cell) {
  insertCell(cell, cells_.size());
}

void QNStackViewSection::insertCell(const std::shared_ptr<QNStackViewCell>& cell,
                                    std::size_t index) {
  // An index equal to the count is valid and appends: with 3 cells, 3 is accepted and 4 is
  // ignored.
  if (!cell || index > cells_.size()) return;
  update([&] {
    cell->setSection(self());
    cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(index), cell);
  });
}

void QNStackViewSection::removeCellAtIndex(std::size_t index) {
  if (index >= cells_.size()) return;
  update([&] {
    // Done before the erase, which may release the last reference to the cell.
    cells_[index]->setSection(nullptr);
    cells_.erase(cells_.begin() + static_cast<std::ptrdiff_t>(index));
  });
}

void QNStackViewSection::removeCell(const std::shared_ptr<QNStackViewCell>& cell) {
  auto it = std::find(cells_.begin(), cells_.end(), cell);
  if (it == cells_.end()) return;
  removeCellAtIndex(static_cast<std::size_t>(it - cells_.begin()));
}

void QNStackViewSection::setCells(std::vector<std::shared_ptr<QNStackViewCell>> cells) {
  update([&] {
    auto contains = [](const auto& list, const auto& cell) {
      return std::find(list.begin(), list.end(), cell) != list.end();
    };
    // Both loops compare with the old list, so they have to run before the move. From [A, B] to
    // [B, null, C], A loses its section, B is left alone, C gains this one, and [B, C] is stored.
    for (const auto& old : cells_) {
      if (!contains(cells, old)) old->setSection(nullptr);
    }
    for (const auto& cell : cells) {
      if (cell && !contains(cells_, cell)) cell->setSection(self());
    }
    std::erase(cells, nullptr);
    cells_ = std::move(cells);
  });
}

std::shared_ptr<QNStackViewCell> QNStackViewSection::cellWithIdentifier(
    const std::optional<std::string>& identifier) const {
  if (!identifier) return nullptr;
  for (const auto& cell : cells_) {
    if (cell->cellIdentifier() == identifier) return cell;
  }
  return nullptr;
}

std::shared_ptr<QNStackViewCell> QNStackViewSection::cellForRepresentedObjectIdenticalTo(
    const platform::Object* object) const {
  if (!object) return nullptr;
  for (const auto& cell : cells_) {
    if (cell->representedObject().get() == object) return cell;
  }
  return nullptr;
}

void QNStackViewSection::setHeaderView(std::shared_ptr<QNStackViewCell> cell) {
  // The old cell is let go first, so setting the same cell again ends with its section in place.
  if (headerView_) headerView_->setSection(nullptr);
  headerView_ = std::move(cell);
  if (headerView_) headerView_->setSection(self());
}

void QNStackViewSection::setFooterView(std::shared_ptr<QNStackViewCell> cell) {
  if (footerView_) footerView_->setSection(nullptr);
  footerView_ = std::move(cell);
  if (footerView_) footerView_->setSection(self());
}

void QNStackViewSection::setVisible(bool visible) {
  if (visible == visible_) return;
  update([&] { visible_ = visible; });
}
