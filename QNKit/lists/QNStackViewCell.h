// A row of a stack view (QNStackView.h): one of ten fixed arrangements of an
// image, a text, a detail text and an accessory view inside a content view,
// laid out with auto layout. Around the content it draws a background colour
// or gradient with optional rounded corners and per-side borders. It can
// track hovering and clicks (reported through callbacks), and it can carry a
// control whose action goes to the cell's action callback ("handleAction").
//
// Arrangements (`type`):
//   0 nothing (the caller's own subviews), 1 text, 2 text over detail,
//   3 text and detail side by side, 4 text with the accessory over its right
//   end, 5 image and text, 6 image and text over detail, 7 image, text and
//   detail side by side, 8 the accessory alone, 9 a message: text, detail
//   and accessory in a column with the image at the right.
//
// The arrangement is rebuilt in the constraints update, for which the cell
// marks itself when made and when its accessory changes; spacing, margin and
// inset values take effect at the next update. The cell is not flipped.
// Top and bottom in insets and borders are the visual top and bottom.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNContainerView.h"
#include "platform/core/Class.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/LayoutGuide.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

class QNStackViewCellStyle;
class QNStackViewSection;

// Marks the cell's own tracking area in its user information.
QN_KIT_EXPORT extern const char* const kQNStackViewCellTrackingAreaKey;

class QN_KIT_EXPORT QNStackViewCell : public platform::View {
 public:
  using ColorPtr = std::shared_ptr<const platform::Color>;
  using GradientPtr = std::shared_ptr<const platform::Gradient>;
  using CellCallback = std::function<void(QNStackViewCell& cell)>;
  // (cell, owner, sender): the owner is null when none is set or it is gone.
  using ActionHandler =
      std::function<void(QNStackViewCell& cell, const std::shared_ptr<platform::Object>& owner,
                         const std::shared_ptr<platform::Object>& sender)>;

  // The initial values, without type-specific views; the content view
  // joins the cell in make() or at the cell's first use.
  QNStackViewCell();
  ~QNStackViewCell() override;
  static std::shared_ptr<QNStackViewCell> make();
  // A cell of the arrangement `type` with its views (see the list above).
  static std::shared_ptr<QNStackViewCell> initWithCellType(std::uint64_t type);
  static const std::shared_ptr<platform::Class>& runtimeClass();

  // --- Ready-made cells (QNStackViewCellFactory.cpp) ------------------------
  static std::shared_ptr<QNStackViewCell> imageAndTextCell();
  static std::shared_ptr<QNStackViewCell> imageWithTextAndDetailCell();
  // Type 6 with an image, a text and a detail; 5 with an image otherwise;
  // 2 with a detail and no image; else 1.
  static std::shared_ptr<QNStackViewCell> cellWithImage(
      std::shared_ptr<platform::Image> image, std::optional<std::string> text,
      std::optional<std::string> detail, std::shared_ptr<platform::View> accessoryView,
      bool flexibleWidth);
  // Sets what is given; a string for a view the type lacks is dropped. With
  // `flexibleWidth` the texts hug horizontally at 490 only.
  static std::shared_ptr<QNStackViewCell> cellWithImage(
      std::shared_ptr<platform::Image> image, std::optional<std::string> text,
      std::optional<std::string> detail, std::shared_ptr<platform::View> accessoryView,
      std::uint64_t type, bool flexibleWidth);
  static std::shared_ptr<QNStackViewCell> cellWithSingleView(std::shared_ptr<platform::View> view);
  // The control becomes the accessory and sends its action to the cell.
  static std::shared_ptr<QNStackViewCell> controlCellWithIdentifier(
      std::string identifier, const std::shared_ptr<platform::Object>& owner,
      std::shared_ptr<platform::Image> image, std::optional<std::string> text,
      std::optional<std::string> detail, std::shared_ptr<platform::Control> control,
      ActionHandler actionHandler);
  // The same in the message arrangement (9).
  static std::shared_ptr<QNStackViewCell> messageCellWithIdentifier(
      std::string identifier, const std::shared_ptr<platform::Object>& owner,
      std::shared_ptr<platform::Image> image, std::optional<std::string> text,
      std::optional<std::string> detail, std::shared_ptr<platform::Control> control,
      ActionHandler actionHandler);
  // A floating (position 1) one-line header; the style is not used.
  static std::shared_ptr<QNStackViewCell> headerCellWithText(
      std::string text, const std::shared_ptr<QNStackViewCellStyle>& style);

  // Styles (QNStackViewCellStyle.h): every field of the style through the
  // setters, unset ones included, then its applier. Null does nothing.
  void applyStyle(const std::shared_ptr<QNStackViewCellStyle>& style);
  QNStackViewCell& withStyle(const std::shared_ptr<QNStackViewCellStyle>& style);

  // --- Identity and place ----------------------------------------------------
  const std::optional<std::string>& cellIdentifier() const { return cellIdentifier_; }
  void setCellIdentifier(std::optional<std::string> identifier) {
    cellIdentifier_ = std::move(identifier);
  }
  std::uint64_t type() const { return type_; }
  void setType(std::uint64_t type) { type_ = type; }
  // 0: in the flow; otherwise the cell floats over the cells of lower position.
  std::uint64_t cellPosition() const { return cellPosition_; }
  void setCellPosition(std::uint64_t position) { cellPosition_ = position; }
  std::shared_ptr<QNStackViewSection> section() const { return section_.lock(); }
  void setSection(const std::shared_ptr<QNStackViewSection>& section) { section_ = section; }
  // Shown by the stack; a change is made inside an update of the stack.
  bool visible() const { return visible_; }
  void setVisible(bool visible);

  // --- Floating (set by the stack) -------------------------------------------
  const std::shared_ptr<platform::LayoutGuide>& placeholderGuide() const {
    return placeholderGuide_;
  }
  void setPlaceholderGuide(std::shared_ptr<platform::LayoutGuide> guide) {
    placeholderGuide_ = std::move(guide);
  }
  const std::shared_ptr<platform::LayoutConstraint>& topPositionConstraint() const {
    return topPositionConstraint_;
  }
  // Deactivates the previous constraint and activates the new one.
  void setTopPositionConstraint(std::shared_ptr<platform::LayoutConstraint> constraint);
  bool isFloating() const { return isFloating_; }
  void setIsFloating(bool floating) { isFloating_ = floating; }

  // --- Views ------------------------------------------------------------------
  const std::shared_ptr<platform::View>& contentView() const { return contentView_; }
  const std::shared_ptr<platform::TextField>& textField() const { return textField_; }
  void setTextField(std::shared_ptr<platform::TextField> field) { textField_ = std::move(field); }
  const std::shared_ptr<platform::TextField>& secondaryTextField() const {
    return secondaryTextField_;
  }
  void setSecondaryTextField(std::shared_ptr<platform::TextField> field) {
    secondaryTextField_ = std::move(field);
  }
  const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
  void setImageView(std::shared_ptr<platform::ImageView> view) { imageView_ = std::move(view); }
  const std::shared_ptr<platform::View>& accessoryView() const { return accessoryView_; }
  // Into the content view (a different previous one leaves it); marks the
  // cell for a constraints update.
  void setAccessoryView(std::shared_ptr<platform::View> view);

  // --- Appearance -----------------------------------------------------------
  const ColorPtr& cellBackgroundColor() const { return cellBackgroundColor_; }
  void setCellBackgroundColor(ColorPtr color);
  const ColorPtr& cellHoverBackgroundColor() const { return cellHoverBackgroundColor_; }
  void setCellHoverBackgroundColor(ColorPtr color) { cellHoverBackgroundColor_ = std::move(color); }
  const ColorPtr& cellClickBackgroundColor() const { return cellClickBackgroundColor_; }
  void setCellClickBackgroundColor(ColorPtr color) { cellClickBackgroundColor_ = std::move(color); }
  const GradientPtr& cellBackgroundGradient() const { return cellBackgroundGradient_; }
  void setCellBackgroundGradient(GradientPtr gradient);
  const QNCornerRadius& cellCornerRadius() const { return cellCornerRadius_; }
  void setCellCornerRadius(const QNCornerRadius& radius) { cellCornerRadius_ = radius; }
  const ColorPtr& cellBorderColor() const { return cellBorderColor_; }
  void setCellBorderColor(ColorPtr color);
  // The fields' fonts (null without the field).
  std::shared_ptr<platform::Font> cellTextFont() const;
  void setCellTextFont(std::shared_ptr<platform::Font> font);
  std::shared_ptr<platform::Font> cellSecondaryTextFont() const;
  void setCellSecondaryTextFont(std::shared_ptr<platform::Font> font);
  // The stored colour, or the field's when none is stored.
  ColorPtr cellTextColor() const;
  void setCellTextColor(ColorPtr color);
  ColorPtr cellSecondaryTextColor() const;
  void setCellSecondaryTextColor(ColorPtr color);
  const ColorPtr& cellTextClickedColor() const { return cellTextClickedColor_; }
  void setCellTextClickedColor(ColorPtr color) { cellTextClickedColor_ = std::move(color); }
  const ColorPtr& cellSecondaryTextClickedColor() const { return cellSecondaryTextClickedColor_; }
  void setCellSecondaryTextClickedColor(ColorPtr color) {
    cellSecondaryTextClickedColor_ = std::move(color);
  }

  // Between the bounds and the background and content view; marks layout.
  const platform::EdgeInsets& cellContentInsets() const { return cellContentInsets_; }
  void setCellContentInsets(const platform::EdgeInsets& insets);
  // The margins inside the content view.
  const platform::EdgeInsets& cellContentInnerInsets() const { return cellContentInnerInsets_; }
  void setCellContentInnerInsets(const platform::EdgeInsets& insets) {
    cellContentInnerInsets_ = insets;
  }
  // Border widths per side, also added to the content view's insets; marks layout.
  const platform::EdgeInsets& cellBorders() const { return cellBorders_; }
  void setCellBorders(const platform::EdgeInsets& borders);
  const platform::EdgeInsets& cellBorderInsets() const { return cellBorderInsets_; }
  void setCellBorderInsets(const platform::EdgeInsets& insets) { cellBorderInsets_ = insets; }

  double imageTextSpacing() const { return imageTextSpacing_; }
  void setImageTextSpacing(double spacing) { imageTextSpacing_ = spacing; }
  double textSecondaryTextMargin() const { return textSecondaryTextMargin_; }
  void setTextSecondaryTextMargin(double margin) { textSecondaryTextMargin_ = margin; }
  double textAccessoryViewMargin() const { return textAccessoryViewMargin_; }
  void setTextAccessoryViewMargin(double margin) { textAccessoryViewMargin_ = margin; }
  double secondaryTextAccessoryViewMargin() const { return secondaryTextAccessoryViewMargin_; }
  void setSecondaryTextAccessoryViewMargin(double margin) {
    secondaryTextAccessoryViewMargin_ = margin;
  }
  double minimumVerticalTextMargin() const { return minimumVerticalTextMargin_; }
  void setMinimumVerticalTextMargin(double margin) { minimumVerticalTextMargin_ = margin; }

  // --- Hover, clicks and actions ------------------------------------------
  bool clickable() const { return clickable_; }
  void setClickable(bool clickable) { clickable_ = clickable; }
  bool clicked() const { return clicked_; }
  // Colours the texts for the pressed state, calls the click callback, redraws.
  void setClicked(bool clicked);
  bool hovered() const { return hovered_; }
  // Redraws and calls the hover callback.
  void setHovered(bool hovered);
  const CellCallback& hoverAction() const { return hoverAction_; }
  // Rebuilds the tracking; none also clears `hovered`.
  void setHoverAction(CellCallback action);
  const CellCallback& clickAction() const { return clickAction_; }
  void setClickAction(CellCallback action) { clickAction_ = std::move(action); }
  const std::shared_ptr<platform::Object>& representedObject() const { return representedObject_; }
  void setRepresentedObject(std::shared_ptr<platform::Object> object) {
    representedObject_ = std::move(object);
  }
  std::shared_ptr<platform::Object> owner() const { return owner_.lock(); }
  void setOwner(const std::shared_ptr<platform::Object>& owner) { owner_ = owner; }
  const ActionHandler& actionHandler() const { return actionHandler_; }
  void setActionHandler(ActionHandler handler) { actionHandler_ = std::move(handler); }
  // Calls the action callback (cell, owner, sender) when set.
  void handleAction(const std::shared_ptr<platform::Object>& sender);

  // --- Layout and drawing -------------------------------------------------
  // The arrangement's constraints for the current views and metrics.
  void addConstraintsToArray(platform::LayoutConstraints& constraints);
  const platform::LayoutConstraints& managedConstraints() const { return managedConstraints_; }
  void updateConstraints() override;
  void drawRect(const platform::Rect& dirtyRect) override;
  void updateTrackingAreas() override;
  void mouseEntered(const platform::UIEvent& event) override;
  void mouseExited(const platform::UIEvent& event) override;
  void mouseDown(const platform::UIEvent& event) override;
  void mouseDragged(const platform::UIEvent& event) override;
  void mouseUp(const platform::UIEvent& event) override;

 private:
  void attachContentView();
  void makeViewsForType();
  std::shared_ptr<platform::TextField> makeLabel(bool detail);
  bool eventInBounds(const platform::UIEvent& event) const;
  void applyTextColors();

  std::optional<std::string> cellIdentifier_;
  std::uint64_t type_ = 0;
  std::uint64_t cellPosition_ = 0;
  std::shared_ptr<platform::LayoutGuide> placeholderGuide_;
  std::shared_ptr<platform::LayoutConstraint> topPositionConstraint_;
  bool isFloating_ = false;
  platform::LayoutConstraints managedConstraints_;
  std::weak_ptr<QNStackViewSection> section_;  // the section owns its cells
  std::shared_ptr<platform::View> contentView_;
  std::shared_ptr<platform::TextField> textField_;
  std::shared_ptr<platform::TextField> secondaryTextField_;
  std::shared_ptr<platform::ImageView> imageView_;
  ColorPtr cellBackgroundColor_;
  ColorPtr cellHoverBackgroundColor_;
  ColorPtr cellClickBackgroundColor_;
  GradientPtr cellBackgroundGradient_;
  QNCornerRadius cellCornerRadius_;
  ColorPtr cellBorderColor_;
  ColorPtr cellTextColor_;
  ColorPtr cellSecondaryTextColor_;
  ColorPtr cellTextClickedColor_;
  ColorPtr cellSecondaryTextClickedColor_;
  platform::EdgeInsets cellContentInsets_;
  platform::EdgeInsets cellContentInnerInsets_{10, 10, 10, 10};
  platform::EdgeInsets cellBorders_;
  platform::EdgeInsets cellBorderInsets_;
  double imageTextSpacing_ = 0;
  double textSecondaryTextMargin_ = 2;
  double textAccessoryViewMargin_ = 10;
  double secondaryTextAccessoryViewMargin_ = 4;
  double minimumVerticalTextMargin_ = 0;
  std::shared_ptr<platform::View> accessoryView_;
  bool visible_ = true;
  bool clickable_ = false;
  bool clicked_ = false;
  bool mouseDownInCell_ = false;
  bool mouseMovedEnabledInWindow_ = false;
  bool hovered_ = false;
  CellCallback hoverAction_;
  CellCallback clickAction_;
  std::shared_ptr<platform::Object> representedObject_;
  std::weak_ptr<platform::Object> owner_;
  ActionHandler actionHandler_;
};
