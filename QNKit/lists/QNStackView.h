// A view that stacks cells (QNStackViewCell) vertically in sections
// (QNStackViewSection), each with an optional header and footer cell; cells
// and sections can be hidden. Changes are made between beginUpdates and
// endUpdatesWithCompletionHandler, which nest: the outermost end runs one
// layout pass that rebuilds the stack's constraints, then the completion
// callbacks in the order given.
//
// Section backgrounds (sectionBackgroundViewLayout): 0 none; 1 each
// background contains its section's cells and is stacked in their place;
// 2 each background lies behind its section's cells, pinned around them;
// 3 and above: cells are added without constraints. A section without a
// background gets one from the creator callback; where it gets none, its
// cells are stacked as in layout 0.
//
// Cells with a non-zero position float: while their section scrolls under
// the top edge of the enclosing clip view they stay pinned there (pushed up
// by the section's end); a layout guide holds their place in the flow.
// Optionally the stack gives cells one-point separator borders.
//
// The stack is not flipped. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/lists/QNStackViewCell.h"
#include "QNKit/lists/QNStackViewSection.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

class QN_KIT_EXPORT QNStackView : public platform::View {
 public:
  using CompletionHandler = std::function<void()>;
  using SectionBackgroundViewCreator = std::function<std::shared_ptr<platform::View>(
      QNStackView& stackView, QNStackViewSection& section)>;
  using Sections = std::vector<std::shared_ptr<QNStackViewSection>>;
  using Cells = std::vector<std::shared_ptr<QNStackViewCell>>;

  QNStackView();
  ~QNStackView() override;

  // --- Updates --------------------------------------------------------------
  void beginUpdates();
  // Pairs with an earlier beginUpdates. The outermost end lays out, drops
  // the backgrounds of empty or hidden sections, places floating cells and
  // then calls every collected callback in order. The callbacks are taken
  // off the list before they run, so a callback may open and end an update
  // of its own (which lays out and calls its own callbacks at its end).
  void endUpdatesWithCompletionHandler(CompletionHandler handler);
  std::uint64_t updateLevel() const { return updateLevel_; }

  // --- Sections and cells (each in one update) ----------------------------
  const Sections& sections() const { return sections_; }
  void appendSection(const std::shared_ptr<QNStackViewSection>& section);
  void insertSection(const std::shared_ptr<QNStackViewSection>& section, std::size_t index);
  void removeSection(const std::shared_ptr<QNStackViewSection>& section);
  void setSections(Sections sections);
  void appendCell(const std::shared_ptr<QNStackViewCell>& cell,
                  const std::shared_ptr<QNStackViewSection>& section);
  void insertCell(const std::shared_ptr<QNStackViewCell>& cell,
                  const std::shared_ptr<QNStackViewSection>& section, std::size_t index);
  void removeCellAtIndex(std::size_t index, const std::shared_ptr<QNStackViewSection>& section);
  void removeCell(const std::shared_ptr<QNStackViewCell>& cell,
                  const std::shared_ptr<QNStackViewSection>& section);

  std::shared_ptr<QNStackViewSection> sectionWithIdentifier(
      const std::optional<std::string>& identifier) const;
  std::shared_ptr<QNStackViewCell> cellWithRepresentedObject(const platform::Object* object) const;
  std::shared_ptr<QNStackViewCell> cellWithIdentifier(
      const std::optional<std::string>& identifier) const;

  // The cells the next pass shows: per visible section that shows (it has
  // a visible cell, or does not hide when empty) its visible header, its
  // visible cells and its visible footer.
  Cells stackedCells() const;
  // The cells the last pass showed.
  const Cells& lastStackedCells() const { return lastStackedCells_; }
  const platform::LayoutConstraints& lastConstraints() const { return lastConstraints_; }

  // --- Layout ---------------------------------------------------------------
  // The pass; run by the outermost end of an update.
  virtual void performViewLayout();
  // The platform's pass, then the sections' floating bookkeeping.
  void layout() override;
  // Pins or releases the floating cells for the clip view's scroll position.
  void layoutFloatingCells();
  // The superview's bounds less its content insets.
  platform::Rect visibleClipBoundsRect() const;
  void viewDidMoveToSuperview() override;

  // --- Settings (they show at the next update) -----------------------------
  const std::shared_ptr<const platform::Color>& borderColor() const { return borderColor_; }
  void setBorderColor(std::shared_ptr<const platform::Color> color) {
    borderColor_ = std::move(color);
  }
  bool isInsertingBorders() const { return isInsertingBorders_; }
  void setIsInsertingBorders(bool inserting) { isInsertingBorders_ = inserting; }
  bool isInsertingTerminatingBorder() const { return isInsertingTerminatingBorder_; }
  void setIsInsertingTerminatingBorder(bool inserting) {
    isInsertingTerminatingBorder_ = inserting;
  }
  std::uint64_t sectionBackgroundViewLayout() const { return sectionBackgroundViewLayout_; }
  // Inside one update.
  void setSectionBackgroundViewLayout(std::uint64_t layout);
  bool sectionBackgroundViewsEncloseHeader() const { return enclosesHeader_; }
  void setSectionBackgroundViewsEncloseHeader(bool encloses) { enclosesHeader_ = encloses; }
  bool sectionBackgroundViewsEncloseFooter() const { return enclosesFooter_; }
  void setSectionBackgroundViewsEncloseFooter(bool encloses) { enclosesFooter_ = encloses; }
  const SectionBackgroundViewCreator& sectionBackgroundViewCreator() const {
    return sectionBackgroundViewCreator_;
  }
  void setSectionBackgroundViewCreator(SectionBackgroundViewCreator creator) {
    sectionBackgroundViewCreator_ = std::move(creator);
  }
  const platform::EdgeInsets& contentInsets() const { return contentInsets_; }
  void setContentInsets(const platform::EdgeInsets& insets) { contentInsets_ = insets; }
  const platform::EdgeInsets& sectionInsets() const { return sectionInsets_; }
  void setSectionInsets(const platform::EdgeInsets& insets) { sectionInsets_ = insets; }
  double sectionSpacing() const { return sectionSpacing_; }
  void setSectionSpacing(double spacing) { sectionSpacing_ = spacing; }
  double cellSpacing() const { return cellSpacing_; }
  void setCellSpacing(double spacing) { cellSpacing_ = spacing; }
  bool allowFloatingCells() const { return allowFloatingCells_; }
  void setAllowFloatingCells(bool allow) { allowFloatingCells_ = allow; }
  const std::shared_ptr<platform::ClipView>& observedClipView() const { return observedClipView_; }

  // A section's frame (in the stack) and its floating cells, per section
  // that has some, as the last platform pass left them.
  const std::vector<std::pair<platform::Rect, Cells>>& floatingCellsByFrameRect() const {
    return floatingCellsByFrameRect_;
  }

 private:
  class LayoutPass;
  // Runs the change inside one update.
  template <class Change>
  void update(Change&& change);
  void stopObservingClipView();
  void sortSubviewsByPosition();

  Sections sections_;
  Cells lastStackedCells_;
  platform::LayoutConstraints lastConstraints_;
  std::uint64_t updateLevel_ = 0;
  std::vector<CompletionHandler> completionHandlers_;
  std::shared_ptr<const platform::Color> borderColor_;
  bool isInsertingBorders_ = false;
  bool isInsertingTerminatingBorder_ = false;
  std::uint64_t sectionBackgroundViewLayout_ = 0;
  bool enclosesHeader_ = false;
  bool enclosesFooter_ = false;
  SectionBackgroundViewCreator sectionBackgroundViewCreator_;
  platform::EdgeInsets contentInsets_;
  platform::EdgeInsets sectionInsets_;
  double sectionSpacing_ = 0;
  double cellSpacing_ = 0;
  bool allowFloatingCells_ = false;
  std::shared_ptr<platform::ClipView> observedClipView_;
  platform::NotificationCenter::ObserverToken clipViewObservation_ = 0;
  std::vector<std::pair<platform::Rect, Cells>> floatingCellsByFrameRect_;
};
