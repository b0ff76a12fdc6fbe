#include "QNKit/guide/QNGuideTaskSelectorRowItem.h"

#include <map>
#include <string>

#include "QNKit/NSCategories/QNLayoutConstraintTools.h"
#include "QNKit/NSCategories/QNTextFieldTools.h"
#include "QNKit/NSCategories/QNViewLayoutTools.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TextField.h"

const char* const kQNGuideTaskSelectorRowItemIdentifier = "taskSelectorRowItem";

namespace {

using platform::LayoutConstraint;

constexpr double kTileContentInset = 5;
// How far the image box is lightened towards white.
constexpr double kTileImageBoxLightening = 0.8;

// The height of one line of a tile's title; the font is the same for every
// tile, so one measurement serves them all.
double tileTitleLineHeight(platform::TextField& label) {
  static const double height = [&label] {
    label.setStringValue("-");
    const double measured = label.intrinsicContentSize().height;
    label.setStringValue("");
    return measured;
  }();
  return height;
}

}  // namespace

const char* QNGuideTaskSelectorRowItem::itemIdentifier() {
  return kQNGuideTaskSelectorRowItemIdentifier;
}

void QNGuideTaskSelectorRowItem::loadContentViews() {
  auto content = contentView();
  imageViewContainer_ = QNViewLayoutTools::newForAutoLayout<QNContainerView>();
  imageViewContainer_->setBackgroundColor(platform::Color::white(0.9, 1));
  imageViewContainer_->setCornerRadius({5, 5, 0, 0});
  textFieldContainer_ = QNViewLayoutTools::newForAutoLayout<QNContainerView>();
  textFieldContainer_->setBackgroundColor(platform::Color::white(0.7, 1));
  textFieldContainer_->setCornerRadius({0, 0, 5, 5});
  content->addSubview(imageViewContainer_);
  content->addSubview(textFieldContainer_);

  auto label = QNTextFieldTools::labelWithText(std::string(), platform::ControlSize::Regular,
                                               platform::Color::blackColor(), false, true);
  label->setAlignment(platform::TextAlignment::Center);
  label->cell()->setWraps(true);
  label->cell()->setTruncatesLastVisibleLine(true);
  label->setContentCompressionResistancePriority(platform::kLayoutPriorityRequired,
                                                 platform::LayoutConstraintOrientation::Vertical);
  // A label made for auto layout keeps its one-line width; a tile's title
  // wraps within the tile instead of widening it past the grid's size.
  label->setContentCompressionResistancePriority(platform::kLayoutPriorityDefaultLow,
                                                 platform::LayoutConstraintOrientation::Horizontal);
  textFieldContainer_->addSubview(label);
  lineHeight_ = tileTitleLineHeight(*label);

  auto image = QNViewLayoutTools::newForAutoLayout<platform::ImageView>();
  image->setImageScaling(platform::ImageScaling::ProportionallyDown);
  imageViewContainer_->addSubview(image);
  setTextField(label);
  setImageView(image);

  const double inset = kTileContentInset;
  LayoutConstraint::activateConstraints(QNLayoutConstraintTools::constraintsForViewFillingSuperView(
      image, inset, inset, inset, inset));
  LayoutConstraint::activateConstraints(QNLayoutConstraintTools::constraintsForViewFillingSuperView(
      label, inset, inset, inset, inset));
  for (const auto& box : {imageViewContainer_, textFieldContainer_}) {
    box->centerXAnchor().constraintEqualToAnchor(content->centerXAnchor())->setActive(true);
  }
  const std::map<std::string, std::shared_ptr<platform::View>> views = {
      {"imageViewContainer", imageViewContainer_}, {"textFieldContainer", textFieldContainer_}};
  for (const char* format : {"V:|[imageViewContainer][textFieldContainer]",
                             "H:|[imageViewContainer]|", "H:|[textFieldContainer]|"}) {
    LayoutConstraint::activateConstraints(
        LayoutConstraint::constraintsWithVisualFormat(format, {}, views));
  }
  // The title box keeps one line (plus the insets) at the bottom of the tile.
  textFieldContainer_->topAnchor()
      .constraintEqualToAnchor(content->bottomAnchor(), -(lineHeight_ + 2 * inset))
      ->setActive(true);
  textFieldContainer_->bottomAnchor()
      .constraintLessThanOrEqualToAnchor(content->bottomAnchor())
      ->setActive(true);
  content->bottomAnchor().constraintEqualToAnchor(rowView()->bottomAnchor())->setActive(true);
}

// Decision: the row view keeps no fill of its own, so that the boxes'
// rounded corners show against the collection's background.
void QNGuideTaskSelectorRowItem::updateRowAppearance() {
  if (!imageViewContainer_ || !textFieldContainer_) return;
  const bool selected = isSelected();
  const bool hovered = rowView()->isHovered();
  const auto none = HighlightState::None;
  auto background = backgroundColorForSelected(selected, hovered, none);
  imageViewContainer_->setBackgroundColor(background->blendedColorWithFraction(
      kTileImageBoxLightening, *platform::Color::whiteColor()));
  textFieldContainer_->setBackgroundColor(background);
  if (auto label = textField())
    label->setTextColor(foregroundColorForSelected(selected, hovered, none));
  imageViewContainer_->setNeedsDisplay(true);
  textFieldContainer_->setNeedsDisplay(true);
}
