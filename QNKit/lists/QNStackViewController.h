// The scroll-view controller whose document view is a stack view, with four
// cell styles for its subclasses to set and use. With section backgrounds
// behind their cells (layout 2) the stack is kept at least as tall as the
// visible area less the navigation insets, so backgrounds can fill short
// content. Main thread only.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "QNKit/lists/QNStackView.h"
#include "QNKit/lists/QNStackViewCellStyle.h"
#include "QNKit/navigation/QNScrollViewController.h"
#include "platform/ui/LayoutConstraint.h"

class QN_KIT_EXPORT QNStackViewController : public QNScrollViewController {
 public:
  QNStackViewController() = default;

  // The stack view (made with the view).
  const std::shared_ptr<QNStackView>& stackView() const { return stackView_; }
  void setStackView(std::shared_ptr<QNStackView> stackView) { stackView_ = std::move(stackView); }

  // Yes exactly when the stack's backgrounds lie behind its cells.
  virtual bool enableFullHeightContent() const;
  // The scroll-view controller's behaviour, then the full-height minimum
  // follows the insets.
  void setNavigationContentInsets(const platform::EdgeInsets& insets) override;
  const std::shared_ptr<platform::LayoutConstraint>& fullHeightConstraint() const {
    return fullHeightConstraintGreater_;
  }

  // Null until a subclass sets them.
  const std::shared_ptr<QNStackViewCellStyle>& stackCellStyle() const { return cellStyle_; }
  void setStackCellStyle(std::shared_ptr<QNStackViewCellStyle> style) {
    cellStyle_ = std::move(style);
  }
  const std::shared_ptr<QNStackViewCellStyle>& stackCellMessageStyle() const {
    return messageStyle_;
  }
  void setStackCellMessageStyle(std::shared_ptr<QNStackViewCellStyle> style) {
    messageStyle_ = std::move(style);
  }
  const std::shared_ptr<QNStackViewCellStyle>& stackCellHeaderStyle() const { return headerStyle_; }
  void setStackCellHeaderStyle(std::shared_ptr<QNStackViewCellStyle> style) {
    headerStyle_ = std::move(style);
  }
  const std::shared_ptr<QNStackViewCellStyle>& stackCellFooterStyle() const { return footerStyle_; }
  void setStackCellFooterStyle(std::shared_ptr<QNStackViewCellStyle> style) {
    footerStyle_ = std::move(style);
  }

 protected:
  void loadDocumentView() override;
  // For subclasses: set the stack up before it becomes the document view.
  virtual void configureStackView() {}

 private:
  std::shared_ptr<QNStackView> stackView_;
  std::shared_ptr<QNStackViewCellStyle> cellStyle_;
  std::shared_ptr<QNStackViewCellStyle> messageStyle_;
  std::shared_ptr<QNStackViewCellStyle> headerStyle_;
  std::shared_ptr<QNStackViewCellStyle> footerStyle_;
  std::shared_ptr<platform::LayoutConstraint> fullHeightConstraintGreater_;
};
