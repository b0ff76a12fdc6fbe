// The appearance values of a stack view cell in one bundle (colours, fonts,
// insets, borders, spacings) and an optional applier that finishes the job,
// with presets for ordinary, message, header and footer cells. A cell takes
// a style in one call (QNStackViewCell::applyStyle), unset values included.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"

class QNStackViewCell;

class QN_KIT_EXPORT QNStackViewCellStyle : public platform::Object {
 public:
  using ColorPtr = std::shared_ptr<const platform::Color>;
  using StyleApplier = std::function<void(QNStackViewCellStyle& style, QNStackViewCell& cell)>;

  // Inner insets 10, text-to-detail 2, text-to-accessory 10,
  // accessory-to-detail 4; everything else unset or 0.
  QNStackViewCellStyle() = default;

  // Black text in the regular system font, the detail in the small one in
  // the disabled text colour, white background, image-to-text 10.
  static std::shared_ptr<QNStackViewCellStyle> cellStyle();
  // As cellStyle with a bold text, a regular-size detail, text-to-detail 10
  // and text-to-accessory 15.
  static std::shared_ptr<QNStackViewCellStyle> messageStyle();
  // A light grey band with a medium-weight, nearly black text and margins
  // only above and below.
  static std::shared_ptr<QNStackViewCellStyle> headerStyle();
  // The initial values only.
  static std::shared_ptr<QNStackViewCellStyle> footerStyle();

  // Plain accessors: they only store.
  const ColorPtr& cellBackgroundColor() const { return cellBackgroundColor_; }
  void setCellBackgroundColor(ColorPtr value) { cellBackgroundColor_ = std::move(value); }
  const std::shared_ptr<const platform::Gradient>& cellBackgroundGradient() const {
    return cellBackgroundGradient_;
  }
  void setCellBackgroundGradient(std::shared_ptr<const platform::Gradient> value) {
    cellBackgroundGradient_ = std::move(value);
  }
  const ColorPtr& cellBorderColor() const { return cellBorderColor_; }
  void setCellBorderColor(ColorPtr value) { cellBorderColor_ = std::move(value); }
  const platform::EdgeInsets& cellContentInsets() const { return cellContentInsets_; }
  void setCellContentInsets(const platform::EdgeInsets& value) { cellContentInsets_ = value; }
  const platform::EdgeInsets& cellBorders() const { return cellBorders_; }
  void setCellBorders(const platform::EdgeInsets& value) { cellBorders_ = value; }
  const platform::EdgeInsets& cellBorderInsets() const { return cellBorderInsets_; }
  void setCellBorderInsets(const platform::EdgeInsets& value) { cellBorderInsets_ = value; }
  const std::shared_ptr<platform::Font>& cellTextFont() const { return cellTextFont_; }
  void setCellTextFont(std::shared_ptr<platform::Font> value) { cellTextFont_ = std::move(value); }
  const std::shared_ptr<platform::Font>& cellSecondaryTextFont() const {
    return cellSecondaryTextFont_;
  }
  void setCellSecondaryTextFont(std::shared_ptr<platform::Font> value) {
    cellSecondaryTextFont_ = std::move(value);
  }
  const ColorPtr& cellTextColor() const { return cellTextColor_; }
  void setCellTextColor(ColorPtr value) { cellTextColor_ = std::move(value); }
  const ColorPtr& cellSecondaryTextColor() const { return cellSecondaryTextColor_; }
  void setCellSecondaryTextColor(ColorPtr value) { cellSecondaryTextColor_ = std::move(value); }
  double imageTextSpacing() const { return imageTextSpacing_; }
  void setImageTextSpacing(double value) { imageTextSpacing_ = value; }
  double textSecondaryTextMargin() const { return textSecondaryTextMargin_; }
  void setTextSecondaryTextMargin(double value) { textSecondaryTextMargin_ = value; }
  double textAccessoryViewMargin() const { return textAccessoryViewMargin_; }
  void setTextAccessoryViewMargin(double value) { textAccessoryViewMargin_ = value; }
  double secondaryTextAccessoryViewMargin() const { return secondaryTextAccessoryViewMargin_; }
  void setSecondaryTextAccessoryViewMargin(double value) {
    secondaryTextAccessoryViewMargin_ = value;
  }
  double minimumVerticalTextMargin() const { return minimumVerticalTextMargin_; }
  void setMinimumVerticalTextMargin(double value) { minimumVerticalTextMargin_ = value; }
  const StyleApplier& styleApplier() const { return styleApplier_; }
  void setStyleApplier(StyleApplier value) { styleApplier_ = std::move(value); }
  const platform::EdgeInsets& cellContentInnerInsets() const { return cellContentInnerInsets_; }
  void setCellContentInnerInsets(const platform::EdgeInsets& value) {
    cellContentInnerInsets_ = value;
  }

 private:
  ColorPtr cellBackgroundColor_;
  std::shared_ptr<const platform::Gradient> cellBackgroundGradient_;
  ColorPtr cellBorderColor_;
  platform::EdgeInsets cellContentInsets_;
  platform::EdgeInsets cellBorders_;
  platform::EdgeInsets cellBorderInsets_;
  std::shared_ptr<platform::Font> cellTextFont_;
  std::shared_ptr<platform::Font> cellSecondaryTextFont_;
  ColorPtr cellTextColor_;
  ColorPtr cellSecondaryTextColor_;
  double imageTextSpacing_ = 0;
  double textSecondaryTextMargin_ = 2;
  double textAccessoryViewMargin_ = 10;
  double secondaryTextAccessoryViewMargin_ = 4;
  double minimumVerticalTextMargin_ = 0;
  StyleApplier styleApplier_;
  platform::EdgeInsets cellContentInnerInsets_{10, 10, 10, 10};
};
