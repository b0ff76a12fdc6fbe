// Text-field cells that show a short label on a coloured plate at the
// field's left end and move the text to the right of it: a light grey plate
// for a regular field, red for an error, green for a confirmation.
//
// Cells can align their plates through a class-wide synchronised layout:
// every cell labelled between the outermost begin and end gets the width of
// the widest label. Plain and secure cells share that layout, so the fields
// of one form align together. Main thread only, as the shared state is not
// locked.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/Gradient.h"
#include "platform/ui/SecureTextFieldCell.h"
#include "platform/ui/TextFieldCell.h"
#include "platform/ui/View.h"

// What the synchronised layout needs of a labelled cell, plain or secure.
class QN_KIT_EXPORT QNLabelledTextFieldCell {
 public:
  virtual ~QNLabelledTextFieldCell() = default;
  virtual const std::optional<std::string>& label() const = 0;
  virtual double minimumWidthForLabel(std::string_view label) const = 0;
  virtual void setLabelIndent(double indent) = 0;
};

// The shared layout state: open passes, the widest label width of the
// current pass, and the cells labelled in it (owned; null outside a pass).
QN_KIT_EXPORT extern std::int64_t sQNTextFieldCellSynchronizedLayoutCount;
QN_KIT_EXPORT extern double sQNTextFieldCellSynchronizedLayoutMaxLabelWidth;
QN_KIT_EXPORT extern std::vector<std::shared_ptr<QNLabelledTextFieldCell>>*
    sQNTextFieldCellSynchronizedLayoutCells;

namespace QNTextFieldCellLayout {
// Opens a pass (passes nest).
QN_KIT_EXPORT void beginLabelSynchronizedLayout();
// Adds the cell to the open pass (nothing outside one); a cell labelled
// twice is listed twice.
QN_KIT_EXPORT void addCellToLabelSynchronizedLayout(
    const std::shared_ptr<QNLabelledTextFieldCell>& cell);
// Closes one level; the outermost gives every listed cell the widest width.
QN_KIT_EXPORT void endLabelSynchronizedLayout();
// The plates: one colour from end to end.
QN_KIT_EXPORT std::shared_ptr<platform::Gradient> labelBackgroundGradientRegular();
QN_KIT_EXPORT std::shared_ptr<platform::Gradient> labelBackgroundGradientError();
QN_KIT_EXPORT std::shared_ptr<platform::Gradient> labelBackgroundGradientConfirmation();
// Small black label text, truncated at the tail, right-aligned.
QN_KIT_EXPORT platform::Value defaultLabelStyleAttributes();
}  // namespace QNTextFieldCellLayout

// The labelled cell over a platform text-field cell class.
template <class Base>
class QNLabelledCell : public Base, public QNLabelledTextFieldCell {
 public:
  explicit QNLabelledCell(std::string text = {})
      : Base(std::move(text)),
        labelGradient_(QNTextFieldCellLayout::labelBackgroundGradientRegular()),
        labelStyleAttributes_(QNTextFieldCellLayout::defaultLabelStyleAttributes()) {}

  static void beginLabelSynchronizedLayout() {
    QNTextFieldCellLayout::beginLabelSynchronizedLayout();
  }
  static void endLabelSynchronizedLayout() { QNTextFieldCellLayout::endLabelSynchronizedLayout(); }

  const std::optional<std::string>& label() const override { return label_; }
  // Joins the open synchronised layout, if any, and redraws.
  void setLabel(std::optional<std::string> label) {
    label_ = std::move(label);
    QNTextFieldCellLayout::addCellToLabelSynchronizedLayout(
        std::dynamic_pointer_cast<QNLabelledTextFieldCell>(this->shared_from_this()));
    redrawControlView();
  }
  double labelIndent() const { return labelIndent_; }
  void setLabelIndent(double indent) override {
    labelIndent_ = indent;
    redrawControlView();
  }
  const std::shared_ptr<const platform::Gradient>& labelGradient() const { return labelGradient_; }
  void setLabelGradient(std::shared_ptr<const platform::Gradient> gradient) {
    labelGradient_ = std::move(gradient);
    redrawControlView();
  }
  const platform::Value& labelStyleAttributes() const { return labelStyleAttributes_; }
  void setLabelStyleAttributes(platform::Value attributes) {
    labelStyleAttributes_ = std::move(attributes);
    redrawControlView();
  }

  // The label's width with the label attributes plus 2.5 paddings (floored).
  double minimumWidthForLabel(std::string_view label) const override;

  // The plate and the label, then the text right of the plate.
  void drawInteriorWithFrame(const platform::Rect& cellFrame, platform::View& controlView) override;
  // The field editor covers only the text area.
  void editWithFrame(const platform::Rect& frame, platform::View& controlView,
                     platform::FieldEditor& editor,
                     const std::shared_ptr<platform::Object>& delegate,
                     const platform::UIEvent* event) override {
    Base::editWithFrame(textFrame(frame), controlView, editor, delegate, event);
  }
  void selectWithFrame(const platform::Rect& frame, platform::View& controlView,
                       platform::FieldEditor& editor,
                       const std::shared_ptr<platform::Object>& delegate, std::int64_t start,
                       std::int64_t length) override {
    Base::selectWithFrame(textFrame(frame), controlView, editor, delegate, start, length);
  }

 private:
  platform::Rect textFrame(const platform::Rect& frame) const {
    return {{frame.origin.x + labelIndent_, frame.origin.y},
            {frame.size.width - labelIndent_, frame.size.height}};
  }
  void redrawControlView() {
    if (auto* view = this->controlView()) view->setNeedsDisplay(true);
  }

  double labelHPadding_ = 7.0;
  std::optional<std::string> label_;
  std::shared_ptr<const platform::Gradient> labelGradient_;
  double labelIndent_ = 0;
  platform::Value labelStyleAttributes_;
};

extern template class QN_KIT_EXPORT QNLabelledCell<platform::TextFieldCell>;
extern template class QN_KIT_EXPORT QNLabelledCell<platform::SecureTextFieldCell>;

using QNTextFieldCell = QNLabelledCell<platform::TextFieldCell>;
using QNSecureTextFieldCell = QNLabelledCell<platform::SecureTextFieldCell>;
