// The text-field cell of source lists: from left to right an optional image,
// a group of small elements (QNSourceObjectCellElement), the title (the
// cell's own string, editable in place), an optional byline of small grey
// text under it, and a group of elements at the right edge. The cell works
// out the rects of these parts from its frame each time it draws, hit-tests,
// tracks or installs tracking areas (nothing but a scaled image is cached),
// draws them for the row's state (selected, window inactive, mouse over the
// row or an element, element pressed), tracks presses on its image and on
// clickable elements and reports clicks to an element's action or to its
// delegate, and gives its view the tracking areas that make hover-only
// elements come and go. Coordinates are the view's; the source views are
// flipped.
//
// Main thread only. Setting a property never redraws; the cell's owner does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/sourcelist/QNSourceObjectCellDelegate.h"
#include "QNKit/sourcelist/QNSourceObjectCellElement.h"
#include "platform/core/Value.h"
#include "platform/graphics/Image.h"
#include "platform/ui/TextFieldCell.h"

// Tracking-area user-info keys: the element's index in `elements` (-1 for
// the area over the whole cell), the table row and column of the cell (-1
// for a full-width cell).
QN_KIT_EXPORT extern const char* const kSourceObjectCellElementOffsetKey;
QN_KIT_EXPORT extern const char* const kSourceObjectCellRowKey;
QN_KIT_EXPORT extern const char* const kSourceObjectCellColumnKey;

class QN_KIT_EXPORT QNSourceObjectCell : public platform::TextFieldCell {
 public:
  using ElementList = std::vector<std::shared_ptr<QNSourceObjectCellElement>>;
  // Element, its rect, its state, its index in `elements`, stop flag.
  using ElementVisitor =
      std::function<void(QNSourceObjectCellElement& element, const platform::Rect& rect,
                         QNSourceObjectCellState state, std::int64_t index, bool* stop)>;

  // The rects of a cell's parts (Algorithm of the layout below).
  struct Frames {
    platform::Rect text, byline, image, leftGroup, rightGroup;
    double rightLeadingWidth = 0, rightTrailingWidth = 0;
    double maximumLeftElementWidth = 0, maximumRightElementWidth = 0;
  };

  explicit QNSourceObjectCell(std::string text = {});
  // A copy shares the image, byline, attributes and element objects.
  std::shared_ptr<platform::Object> copy() const override;

  // The byline attributes every new cell starts with: the mini system font
  // in calibrated white 0.4, truncating at the tail.
  static platform::Value defaultBylineTextAttributes();
  static void setDefaultBylineTextAttributes(platform::Value attributes);

  const std::shared_ptr<platform::Image>& leftImage() const { return leftImage_; }
  // Takes the image's size and drops the scaled copy.
  void setLeftImage(std::shared_ptr<platform::Image> image);
  platform::Size imageSize() const { return imageSize_; }
  double maxImageWidth() const { return maxImageWidth_; }
  void setMaxImageWidth(double width) { maxImageWidth_ = width; }
  double maxImageWidthHeightFactor() const { return maxImageWidthHeightFactor_; }
  void setMaxImageWidthHeightFactor(double factor) { maxImageWidthHeightFactor_ = factor; }
  double imageSpacing() const { return imageSpacing_; }
  void setImageSpacing(double spacing) { imageSpacing_ = spacing; }
  bool imageFillsRect() const { return imageFillsRect_; }
  void setImageFillsRect(bool fills) { imageFillsRect_ = fills; }
  bool imageOccupiesMaxWidth() const { return imageOccupiesMaxWidth_; }
  void setImageOccupiesMaxWidth(bool occupies) { imageOccupiesMaxWidth_ = occupies; }
  bool verticallyCenterText() const { return verticallyCenterText_; }
  void setVerticallyCenterText(bool center) { verticallyCenterText_ = center; }
  bool cellViewBasedState() const { return cellViewBasedState_; }
  void setCellViewBasedState(bool viewBased) { cellViewBasedState_ = viewBased; }
  bool ignoreInvisibleElements() const { return ignoreInvisibleElements_; }
  void setIgnoreInvisibleElements(bool ignore) { ignoreInvisibleElements_ = ignore; }
  bool ignoreSelectionState() const { return ignoreSelectionState_; }
  void setIgnoreSelectionState(bool ignore) { ignoreSelectionState_ = ignore; }
  bool titleIsEditable() const { return titleIsEditable_; }
  void setTitleIsEditable(bool editable) { titleIsEditable_ = editable; }
  const std::string& byline() const { return byline_; }
  void setByline(std::string byline) { byline_ = std::move(byline); }
  const platform::Value& bylineTextAttributes() const { return bylineTextAttributes_; }
  void setBylineTextAttributes(platform::Value attributes) {
    bylineTextAttributes_ = std::move(attributes);
  }
  const ElementList& elements() const { return elements_; }
  void setElements(ElementList elements) { elements_ = std::move(elements); }
  double elementsVerticalSpacing() const { return elementsVerticalSpacing_; }
  void setElementsVerticalSpacing(double spacing) { elementsVerticalSpacing_ = spacing; }
  double elementsBadgeVerticalPadding() const { return elementsBadgeVerticalPadding_; }
  double elementsBadgeFixedHeight() const { return elementsBadgeFixedHeight_; }
  double partsHorizontalSpacing() const { return partsHorizontalSpacing_; }
  void setPartsHorizontalSpacing(double spacing) { partsHorizontalSpacing_ = spacing; }
  // The rect of the image or element being pressed; zero otherwise.
  platform::Rect clickedRect() const { return clickedRect_; }
  // How many elements the last draw showed hovered.
  std::int32_t enteredMouseTrackingRects() const { return enteredMouseTrackingRects_; }
  const std::shared_ptr<platform::Image>& cachedImage() const { return cachedImage_; }
  std::shared_ptr<QNSourceObjectCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QNSourceObjectCellDelegate>& delegate) {
    delegate_ = delegate;
  }

  // Geometry and state.
  Frames _computeFramesFromCellFrame(const platform::Rect& cellFrame, platform::View& view);
  QNSourceObjectCellState _cellStateForFrame(const platform::Rect& cellFrame, platform::View& view);
  bool cellViewIsHighlighted(platform::View& view, bool* viewBased) const;
  bool _useElement(const QNSourceObjectCellElement& element, QNSourceObjectCellState state) const;
  // The largest width each element may take so that all of them with their
  // spacings fit in `available`; never infinite, NaN or negative.
  double _computeMaximumElementWidthForElementWidths(const std::vector<double>& widths,
                                                     double available) const;
  void enumerateElementsWithFrame(const platform::Rect& cellFrame, platform::View& view,
                                  const ElementVisitor& visitor);

  void drawWithFrame(const platform::Rect& cellFrame, platform::View& controlView) override;
  platform::CellHitResult hitTestForEvent(const platform::UIEvent& event,
                                          const platform::Rect& cellFrame,
                                          platform::View& controlView) override;
  bool trackMouse(const platform::UIEvent& event, const platform::Rect& cellFrame,
                  platform::View& controlView, bool untilMouseUp) override;
  // The field editor covers exactly the title's rect.
  void editWithFrame(const platform::Rect& frame, platform::View& controlView,
                     platform::FieldEditor& editor,
                     const std::shared_ptr<platform::Object>& delegate,
                     const platform::UIEvent* event) override;
  void selectWithFrame(const platform::Rect& frame, platform::View& controlView,
                       platform::FieldEditor& editor,
                       const std::shared_ptr<platform::Object>& delegate, std::int64_t start,
                       std::int64_t length) override;

  // Adds the view's tracking areas for this cell: one over the whole cell
  // when an element's visibility follows the mouse, one over each element
  // that hears hovering; `baseUserInfo` is a dictionary value the areas'
  // user info extends.
  void addTrackingAreasForSourceView(platform::View& view, const platform::Rect& cellFrame,
                                     platform::Point mouse, const platform::Value& baseUserInfo);

 private:
  bool isInvisible(const QNSourceObjectCellElement& element, QNSourceObjectCellState state) const;
  // Places and visits the elements in a layout made for the frame.
  void enumerateElements(const Frames& frames, QNSourceObjectCellState state,
                         const platform::Rect& cellFrame, platform::View& view,
                         const ElementVisitor& visitor);
  // The title's size, measured again only when its text or attributes change.
  platform::Size titleSize();
  bool hasTitle() const { return !stringValue().empty(); }
  void drawLeftImage(const platform::Rect& imageRect, platform::View& view);

  std::shared_ptr<platform::Image> leftImage_;
  platform::Size imageSize_;
  double maxImageWidth_ = 0;
  double maxImageWidthHeightFactor_ = 1.0;
  double imageSpacing_ = 2;
  double rightSpacing_ = 0;
  bool imageFillsRect_ = false;
  bool imageOccupiesMaxWidth_ = true;
  bool verticallyCenterText_ = false;
  bool cellViewBasedState_ = false;
  bool ignoreInvisibleElements_ = true;
  bool ignoreSelectionState_ = false;
  bool titleIsEditable_ = true;
  std::shared_ptr<platform::Image> cachedImage_;
  platform::Size cachedImageSize_;
  std::string byline_;
  platform::Value bylineTextAttributes_;
  ElementList elements_;
  double elementsVerticalSpacing_ = 2;
  double elementsBadgeVerticalPadding_ = 3;
  double elementsBadgeFixedHeight_ = 14;
  double partsHorizontalSpacing_ = 8;
  platform::Rect clickedRect_;
  std::int32_t enteredMouseTrackingRects_ = 0;
  std::weak_ptr<QNSourceObjectCellDelegate> delegate_;
  std::string measuredTitle_;
  platform::Value measuredTitleAttributes_;
  platform::Size measuredTitleSize_;
};
