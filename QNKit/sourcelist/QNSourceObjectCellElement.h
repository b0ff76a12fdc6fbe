// One small part of a source-list cell: a count badge, a badge or button
// shown only under the mouse, a plain or tinted icon with text, a push
// button, a pop-up or pull-down menu button. The cell decides where each
// element goes (left or right group, leading or trailing, visible or not);
// the element measures itself, draws itself for an element state, picks
// its colours and, as a menu button, runs its menu through the cell's
// delegate. It never holds its cell: every operation is handed the cell and
// the view it draws in.
//
// Main thread only. Setting a property does not redraw; the cell's owner does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/sourcelist/QNSourceObjectCellDelegate.h"
#include "platform/core/Value.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/UIEvent.h"

enum QNSourceObjectCellElementType : std::int32_t {
  QNSourceObjectCellElementTypeBadge = 0,
  QNSourceObjectCellElementTypeHoverBadge = 1,
  QNSourceObjectCellElementTypePlain = 2,
  QNSourceObjectCellElementTypeTinted = 3,
  QNSourceObjectCellElementTypeButton = 4,
  QNSourceObjectCellElementTypeHoverButton = 5,
  QNSourceObjectCellElementTypeBorderlessButton = 6,
};

// Visibility bits: when the element is invisible.
inline constexpr std::int32_t QNSourceObjectCellElementVisibilityOnHover = 1;  // mouse outside
inline constexpr std::int32_t QNSourceObjectCellElementVisibilityHiddenOnHover = 2;  // inside
inline constexpr std::int32_t QNSourceObjectCellElementVisibilityHidden = 4;         // always

// Event-handler mask bits.
inline constexpr std::int32_t QNSourceObjectCellElementEventHover = 1;
inline constexpr std::int32_t QNSourceObjectCellElementEventClick = 2;

// Button types with a menu.
inline constexpr std::int32_t QNSourceObjectCellElementButtonPopUp = 2;
inline constexpr std::int32_t QNSourceObjectCellElementButtonPullDown = 3;

// The side and alignment values the cell reads (others mean the opposite).
inline constexpr std::int32_t QNSourceObjectCellElementSideLeft = 1;
inline constexpr std::int32_t QNSourceObjectCellElementAlignmentLeading = 1;
inline constexpr std::int32_t QNSourceObjectCellElementImageSideRight = 2;

class QN_KIT_EXPORT QNSourceObjectCellElement : public platform::Object {
 public:
  using ColorPtr = std::shared_ptr<const platform::Color>;
  // Called on a click; true means handled (the cell's delegate is not told).
  using ElementAction = std::function<bool(
      QNSourceObjectCell& cell, QNSourceObjectCellElement& element, platform::View& view)>;

  // The hover bit joins the mask when the visibility depends on the mouse
  // or the type is a hover badge, a button or a hover button.
  QNSourceObjectCellElement(std::int32_t type, std::int32_t side, std::int32_t alignment,
                            std::int32_t visibility, std::shared_ptr<platform::Image> image,
                            std::string text);
  static std::shared_ptr<QNSourceObjectCellElement> elementWithType(
      std::int32_t type, std::int32_t side, std::int32_t alignment, std::int32_t visibility,
      std::shared_ptr<platform::Image> image, std::string text);

  // The bold small system font in white, wrapping by characters; made once.
  static const platform::Value& defaultBadgeTextAttributes();

  std::int32_t alignment() const { return alignment_; }
  void setAlignment(std::int32_t alignment) { alignment_ = alignment; }
  std::int32_t side() const { return side_; }
  void setSide(std::int32_t side) { side_ = side; }
  std::int32_t imageSide() const { return imageSide_; }
  void setImageSide(std::int32_t imageSide) { imageSide_ = imageSide; }
  std::int32_t type() const { return type_; }
  void setType(std::int32_t type) { type_ = type; }
  std::int32_t buttonType() const { return buttonType_; }
  void setButtonType(std::int32_t buttonType) { buttonType_ = buttonType; }
  std::int32_t visibility() const { return visibility_; }
  void setVisibility(std::int32_t visibility) { visibility_ = visibility; }
  std::int32_t eventHandlerMask() const { return eventHandlerMask_; }
  void setEventHandlerMask(std::int32_t mask) { eventHandlerMask_ = mask; }
  const ElementAction& elementAction() const { return elementAction_; }
  void setElementAction(ElementAction action) { elementAction_ = std::move(action); }
  // None until the first sizing or drawing sets the class default.
  const platform::Value& textAttributes() const { return textAttributes_; }
  void setTextAttributes(platform::Value attributes) { textAttributes_ = std::move(attributes); }
  const std::shared_ptr<platform::Image>& image() const { return image_; }
  void setImage(std::shared_ptr<platform::Image> image) { image_ = std::move(image); }
  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  const ColorPtr& unselectedTextColor() const { return unselectedTextColor_; }
  void setUnselectedTextColor(ColorPtr color) { unselectedTextColor_ = std::move(color); }
  double imageTextSpacing() const { return imageTextSpacing_; }
  void setImageTextSpacing(double spacing) { imageTextSpacing_ = spacing; }
  double imageSpacing() const { return imageSpacing_; }
  double dropDownArrowWidth() const { return dropDownArrowWidth_; }
  double popupArrowWidth() const { return popupArrowWidth_; }

  // The element's size in a cell frame: content plus the type's room,
  // badge-rule types at least the badge height and at most the frame less
  // the vertical spacing, rounded up.
  platform::Size sizeForCellFrame(const platform::Rect& cellFrame, double verticalSpacing,
                                  double verticalPadding, double badgeFixedHeight,
                                  QNSourceObjectCell& cell, platform::View& view);
  void drawInRect(const platform::Rect& rect, QNSourceObjectCellState state,
                  const platform::Rect& cellFrame, QNSourceObjectCell& cell, platform::View& view);
  void drawArrowsInRect(const platform::Rect& rect, QNSourceObjectCellState state,
                        const platform::Rect& cellFrame, QNSourceObjectCell& cell,
                        platform::View& view);
  ColorPtr badgeBackgroundColorForState(QNSourceObjectCellState state, QNSourceObjectCell& cell,
                                        platform::View& view) const;
  ColorPtr badgeForegroundColorForState(QNSourceObjectCellState state, QNSourceObjectCell& cell,
                                        platform::View& view) const;

  // The cell's tracking of a clickable element. A menu button runs its menu
  // in begin and answers false, so the cell ends without a click.
  bool beginTrackingInRect(const platform::Rect& rect, const platform::UIEvent& event,
                           platform::Point point, bool inside, QNSourceObjectCell& cell,
                           platform::View& view);
  bool continueTrackingInRect(const platform::Rect& rect, const platform::UIEvent& event,
                              platform::Point point, bool inside, QNSourceObjectCell& cell,
                              platform::View& view);
  void endTrackingInRect(const platform::Rect& rect, const platform::UIEvent& event,
                         platform::Point point, bool inside, QNSourceObjectCell& cell,
                         platform::View& view);
  // The links to the cell's delegate for menus.
  std::shared_ptr<platform::Menu> menuForElementInCell(QNSourceObjectCell& cell,
                                                       std::int64_t* indexOfSelectedItem);
  void menu(const std::shared_ptr<platform::Menu>& menu, QNSourceObjectCell& cell,
            const std::shared_ptr<platform::MenuItem>& item, bool chosen);

 private:
  bool hasMenu() const;
  bool isHovered(QNSourceObjectCellState state) const {
    return (state & QNSourceObjectCellStateElementHovered) != 0;
  }
  // The box an icon is fitted into for an element of height h.
  platform::Size iconBox(double height) const;
  void ensureTextAttributes();
  // The text's size with the attributes, measured again only when either changes.
  platform::Size textSize();

  std::int32_t alignment_;
  std::int32_t side_;
  std::int32_t imageSide_ = 0;
  std::int32_t type_;
  std::int32_t buttonType_ = 0;
  std::int32_t visibility_;
  std::int32_t eventHandlerMask_ = 0;
  ElementAction elementAction_;
  platform::Value textAttributes_;
  std::shared_ptr<platform::Image> image_;
  std::string text_;
  ColorPtr unselectedTextColor_;
  double imageTextSpacing_ = 5;
  double imageSpacing_ = 2;
  double dropDownArrowWidth_ = 7;
  double popupArrowWidth_ = 5;
  std::string measuredText_;
  platform::Value measuredAttributes_;
  platform::Size measuredSize_;
};
