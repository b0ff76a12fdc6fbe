/*
 * Draws a tile from its selection and represented object, and turns a double click into a call on
 * the selector task. The setters store their value and ask for a redraw; drawRect() then works out
 * layout, text and colours afresh from the bounds. Key changes of the window ask for a redraw too,
 * as the selection colours depend on a UI state.
 */
#include "QNKit/wizard/QNWizardTaskSelectorItemView.h"

#include <algorithm>
#include <string>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/NSCategories/QNWindowStateTracking.h"
#include "QNKit/theme/QNTheme.h"
#include "QNKit/wizard/QNWizardTask.h"
#include "QNKit/wizard/QNWizardTaskSelectorTask.h"
#include "platform/collection/PrototypeCollectionView.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/SystemImages.h"
#include "platform/ui/UIEvent.h"

namespace {

using platform::Rect;

constexpr unsigned kTileNameOptions = platform::kStringDrawingUsesLineFragmentOrigin |
                                      platform::kStringDrawingUsesFontLeading |
                                      platform::kStringDrawingTruncatesLastVisibleLine;
constexpr double kTileNameHeight = 28;

platform::Value tileNameAttributes(bool selected) {
  platform::Value attributes = QNTheme::sharedTheme()->textAttributesWithControlSize(
      platform::ControlSize::Small, false,
      selected ? platform::Color::whiteColor() : platform::Color::blackColor(), nullptr,
      platform::LineBreakMode::WordWrapping);
  // Copied before its alignment changes, so that the style object the theme handed out stays as it
  // was.
  auto paragraph =
      attributes[platform::kParagraphStyleAttributeName].asObject<platform::ParagraphStyle>();
  auto centred =
      paragraph ? paragraph->mutableCopy() : std::make_shared<platform::ParagraphStyle>();
  centred->setAlignment(platform::TextAlignment::Center);
  attributes.set(platform::kParagraphStyleAttributeName, platform::Value(centred));
  return attributes;
}

}  // namespace

QNWizardTaskSelectorItemView::QNWizardTaskSelectorItemView(platform::Rect frame) : View(frame) {}

QNWizardTaskSelectorItemView::~QNWizardTaskSelectorItemView() {
  // Undoes the registration, which exists only if the view has been moved to a window.
  if (tracksWindowState_) QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*this, false);
}

void QNWizardTaskSelectorItemView::viewDidMoveToWindow() {
  View::viewDidMoveToWindow();
  // Registered once the view has an owner to reach; until it is in a window
  // no key change concerns it.
  if (!tracksWindowState_) {
    QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*this, true);
    // Stays true when the view leaves or changes its window, so it registers once in its life.
    tracksWindowState_ = true;
  }
}

void QNWizardTaskSelectorItemView::setSelected(bool selected) {
  selected_ = selected;
  setNeedsDisplay(true);
}

void QNWizardTaskSelectorItemView::setRepresentedObject(std::shared_ptr<platform::Object> object) {
  representedObject_ = std::move(object);
  setNeedsDisplay(true);
}

void QNWizardTaskSelectorItemView::drawRect(const platform::Rect&) {
  const platform::Size size = bounds().size;
  const double W = size.width, H = size.height;
  // Null for an object of another class too: the tile then shows the fallback image and no name.
  auto task = std::dynamic_pointer_cast<QNWizardTask>(representedObject_);
  const std::string name = task ? task->displayName() : std::string();
  const platform::Value attributes = tileNameAttributes(selected_);
  // With y growing downwards, a 168 by 168 tile has its box at (10, 10), 148 by 115, the image
  // area at (20, 20), 128 by 95, and the label at (17, 130), 134 by 28, which is 5 below the box.
  const Rect box{{10, 10}, {W - 20, H - 53}};
  const Rect imageRect = platform::insetRect(box, 10, 10);
  const Rect label{{17, H - 38}, {W - 34, kTileNameHeight}};
  const platform::Size nameSize =
      platform::StringDrawing::boundingRectWithSize(name, label.size, kTileNameOptions, attributes)
          .size;
  const auto& theme = QNTheme::sharedTheme();

  if (selected_) {
    // The box takes the superview's UI state, the pill further down the tile's own.
    const QNThemeUIState outer =
        superview() ? QNViewTools::themeUIState(*superview()) : QNThemeUIStateInactive;
    auto selection = platform::BezierPath::roundedRect(box, 5, 5);
    theme->itemSelectionBackgroundColorForUIState(outer)->setFill();
    selection->fill();
    theme->itemSelectionBorderColorForUIState(outer)->setStroke();
    selection->setLineWidth(2);
    selection->stroke();
    // The pill is 7 wider than the text on either side: in a 168 wide tile a name 60 wide starts
    // at 54 and its pill spans 47 to 121. An empty name would leave a pill 14 wide.
    if (!name.empty()) {
      const Rect pill{
          {label.origin.x + (label.size.width - nameSize.width) / 2 - 7, label.origin.y},
          {nameSize.width + 14, nameSize.height}};
      theme->itemSelectionBorderColorForUIState(QNViewTools::themeUIState(*this))->setFill();
      platform::BezierPath::roundedRect(pill, 7, 7)->fill();
    }
  }

  auto image = task ? task->displayImage() : nullptr;
  if (!image) image = platform::systemImageNamed("NSAdvanced");
  if (image) {
    QNImageTools::drawFitIntoRect(*image, imageRect, true, true, true,
                                  platform::CompositingOperation::SourceOver, 1.0f, true);
  }

  const double w = std::min(nameSize.width, label.size.width);
  platform::StringDrawing::drawWithRect(
      name, {{label.origin.x + (label.size.width - w) / 2, label.origin.y}, {w, kTileNameHeight}},
      kTileNameOptions, attributes);
}

void QNWizardTaskSelectorItemView::mouseDown(const platform::UIEvent& event) {
  if (event.clickCount() == 2) {
    // The nearest collection view ends the search even when it has no selector attached, and the
    // base class then doesn't get the event.
    for (platform::View* view = superview(); view; view = view->superview()) {
      auto* collection = dynamic_cast<platform::PrototypeCollectionView*>(view);
      if (!collection) continue;
      auto selector = collection->associatedObject(kQNWizardTaskSelectorTaskKey)
                          .asObject<QNWizardTaskSelectorTask>();
      if (selector) selector->doubleClickOnRepresentedObject(representedObject_);
      return;
    }
  }
  View::mouseDown(event);
}
