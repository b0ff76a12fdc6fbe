// A section of a stack view (QNStackView.h): its cells in display order, an
// optional header and footer cell, an optional background view, and
// whether it shows (also: hidden while none of its cells is visible). Every
// change of its cells is made inside one update of its stack, so the stack
// lays itself out once per change. The section knows its stack, and each
// cell its section, without owning them. Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/lists/QNStackViewCell.h"
#include "platform/core/Object.h"
#include "platform/ui/View.h"

class QNStackView;
class QNStackViewController;

class QN_KIT_EXPORT QNStackViewSection : public platform::Object {
 public:
  QNStackViewSection() = default;
  // Without a stack; the stack sets itself when the section joins it.
  static std::shared_ptr<QNStackViewSection> sectionWithIdentifier(
      std::optional<std::string> identifier);
  static std::shared_ptr<QNStackViewSection> sectionWithStackView(
      const std::shared_ptr<QNStackView>& stackView, std::optional<std::string> identifier);
  // With the controller's stack view.
  static std::shared_ptr<QNStackViewSection> sectionWithStackViewController(
      QNStackViewController& controller, std::optional<std::string> identifier);

  // Each in one update of the stack. Indexes outside the list change nothing.
  void appendCell(const std::shared_ptr<QNStackViewCell>& cell);
  void insertCell(const std::shared_ptr<QNStackViewCell>& cell, std::size_t index);
  void removeCellAtIndex(std::size_t index);
  void removeCell(const std::shared_ptr<QNStackViewCell>& cell);
  // Cells that leave lose their section, new ones get it.
  void setCells(std::vector<std::shared_ptr<QNStackViewCell>> cells);
  const std::vector<std::shared_ptr<QNStackViewCell>>& cells() const { return cells_; }

  // The first cell with an equal identifier (none for none).
  std::shared_ptr<QNStackViewCell> cellWithIdentifier(
      const std::optional<std::string>& identifier) const;
  // The first cell whose represented object is that very object.
  std::shared_ptr<QNStackViewCell> cellForRepresentedObjectIdenticalTo(
      const platform::Object* object) const;

  // Neither starts an update: the change shows at the next one.
  const std::shared_ptr<QNStackViewCell>& headerView() const { return headerView_; }
  void setHeaderView(std::shared_ptr<QNStackViewCell> cell);
  const std::shared_ptr<QNStackViewCell>& footerView() const { return footerView_; }
  void setFooterView(std::shared_ptr<QNStackViewCell> cell);

  bool visible() const { return visible_; }
  // Inside one update of the stack.
  void setVisible(bool visible);

  // Plain accessors.
  std::shared_ptr<QNStackView> stackView() const { return stackView_.lock(); }
  void setStackView(const std::shared_ptr<QNStackView>& stackView) { stackView_ = stackView; }
  const std::optional<std::string>& identifier() const { return identifier_; }
  void setIdentifier(std::optional<std::string> identifier) { identifier_ = std::move(identifier); }
  const std::shared_ptr<platform::View>& sectionBackgroundView() const {
    return sectionBackgroundView_;
  }
  void setSectionBackgroundView(std::shared_ptr<platform::View> view) {
    sectionBackgroundView_ = std::move(view);
  }
  bool autoHideIfEmpty() const { return autoHideIfEmpty_; }
  void setAutoHideIfEmpty(bool autoHide) { autoHideIfEmpty_ = autoHide; }

 private:
  // Runs the change inside one update of the stack (directly without one).
  template <class Change>
  void update(Change&& change);
  std::shared_ptr<QNStackViewSection> self();

  std::weak_ptr<QNStackView> stackView_;  // the stack owns its sections
  std::optional<std::string> identifier_;
  std::vector<std::shared_ptr<QNStackViewCell>> cells_;
  std::shared_ptr<platform::View> sectionBackgroundView_;
  std::shared_ptr<QNStackViewCell> headerView_;
  std::shared_ptr<QNStackViewCell> footerView_;
  bool autoHideIfEmpty_ = false;
  bool visible_ = true;
};
