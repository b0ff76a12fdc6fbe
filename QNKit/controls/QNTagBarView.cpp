/*
 * Builds self-drawn toggle buttons and keeps their states in step with one current item. addItem
 * points each button's action at the bar; a click arrives by method name through the runtime class
 * and reaches tagClicked, which settles the buttons and then sends the bar's own action. items_
 * holds the tags in display order, and updateConstraints chains their buttons from that list.
 */
#include "QNKit/controls/QNTagBarView.h"

#include <algorithm>
#include <utility>

#include "QNKit/NSCategories/QNStringDrawingTools.h"
#include "QNKit/NSCategories/QNViewLayoutTools.h"
#include "platform/core/ClassBuilder.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/Application.h"
#include "platform/ui/LayoutAnchor.h"

namespace {

constexpr double kTagSpacing = 10;
constexpr double kTagCornerRadius = 3;
// Used both to register the method and as the buttons' action; the two must match for a click to
// arrive.
constexpr const char* kTagClickedAction = "tagClicked";

}  // namespace

std::shared_ptr<QNTagBarItem> QNTagBarItem::itemWithIdentifier(std::string identifier,
                                                               std::string label) {
  auto item = std::make_shared<QNTagBarItem>();
  item->setIdentifier(identifier);
  item->setLabel(label);
  auto button = QNViewLayoutTools::newForAutoLayout<QNBlockButtonView>();
  button->setControlSize(platform::ControlSize::Small);
  button->setButtonType(platform::ButtonType::Toggle);
  // The block captures nothing, so the button does not hold the item that owns it and no ownership
  // cycle forms.
  button->setDrawRectBlock(
      [](QNBlockButtonView& view, const platform::Rect&, QNThemeUIState) { drawTag(view); });
  button->setHoverAction([](QNBlockButtonView& view) { view.setNeedsDisplay(true); });
  button->setTitle(std::move(label));
  button->setIdentifier(std::move(identifier));
  item->setButton(std::move(button));
  return item;
}

void QNTagBarItem::drawTag(QNBlockButtonView& button) {
  std::shared_ptr<const platform::Color> text = platform::Color::blackColor();
  std::shared_ptr<const platform::Color> fill;
  if (button.state() == platform::kControlStateValueOn) {
    fill = platform::Color::selectedMenuItemColor();
    text = platform::Color::whiteColor();
  }
  // The order of the tests ranks the looks: pressed replaces on, and hover applies only when
  // neither has set a fill, so a hovered current tag keeps its selected colour.
  if (button.cell()->isHighlighted()) {
    fill = platform::Color::selectedMenuItemColor()->shadowWithLevel(0.5);
    text = platform::Color::whiteColor();
  }
  if (!fill && button.isHovered()) {
    fill = platform::Color::selectedTextBackgroundColor();
    text = platform::Color::whiteColor();
  }
  if (fill) {
    fill->setFill();
    platform::BezierPath::roundedRect(button.bounds(), kTagCornerRadius, kTagCornerRadius)->fill();
  }
  const platform::Value attributes = platform::Value::dictionary(
      {{platform::Value(platform::kForegroundColorAttributeName),
        platform::Value(std::const_pointer_cast<platform::Color>(text))},
       {platform::Value(platform::kFontAttributeName), platform::Value(button.font())}});
  QNStringDrawingTools::drawInRect(button.title(), button.bounds(), attributes, true, true);
}

QNTagBarView::QNTagBarView(platform::Rect frame) : View(frame) { runtimeClass(); }

const std::shared_ptr<platform::Class>& QNTagBarView::runtimeClass() {
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNTagBarView>("QNTagBarView", platform::Class::root())
          .method(kTagClickedAction, "v@:@",
                  [](QNTagBarView& self, const std::vector<platform::Value>& arguments) {
                    self.tagClicked(arguments.empty() ? nullptr : arguments[0].asObject());
                    return platform::Value();
                  })
          .commit();
  return cls;
}

void QNTagBarView::addItem(const std::shared_ptr<QNTagBarItem>& item) {
  if (!item) return;
  items_.push_back(item);
  if (const auto& button = item->button()) {
    button->setAction(kTagClickedAction);
    // Needs the bar to be owned by a shared pointer already, so tags cannot be added in its
    // constructor.
    button->setTarget(shared_from_this());
    addSubview(button);
  }
  setNeedsUpdateConstraints(true);
  // Comes after push_back, because setCurrentItem switches only the buttons of listed items.
  if (!currentItem_) setCurrentItem(item);
}

void QNTagBarView::removeItem(const std::shared_ptr<QNTagBarItem>& item) {
  std::erase(items_, item);
}

void QNTagBarView::setCurrentItem(std::shared_ptr<QNTagBarItem> item) {
  // An item that is not in the list is stored all the same, and every listed button goes off.
  currentItem_ = std::move(item);
  for (const auto& each : items_) {
    if (!each->button()) continue;
    const platform::ControlStateValue state =
        each == currentItem_ ? platform::kControlStateValueOn : platform::kControlStateValueOff;
    if (each->button()->state() != state) each->button()->setState(state);
  }
}

void QNTagBarView::tagClicked(const std::shared_ptr<platform::Object>& sender) {
  std::shared_ptr<QNTagBarItem> clicked;
  for (const auto& item : items_) {
    // The first test keeps a null sender, as from a call without arguments, from matching an item
    // that has no button.
    if (item->button() && item->button() == sender) {
      clicked = item;
    } else if (item->button()) {
      item->button()->setState(platform::kControlStateValueOff);
    }
  }
  // A toggle button flips itself on a click, so clicking the current tag has just turned it off;
  // setCurrentItem sees the difference and turns it on again. It runs before the action, so the
  // target already finds the new current item.
  setCurrentItem(std::move(clicked));
  if (!action_.empty()) {
    platform::Application::sharedApplication()->sendAction(action_, target(), shared_from_this());
  }
}

void QNTagBarView::updateConstraints() {
  View::updateConstraints();
  // The old set must go first, or it would hold the buttons to their former neighbours alongside
  // the new one.
  platform::LayoutConstraint::deactivateConstraints(constraints_);
  constraints_.clear();
  // The edge the next button hangs on. Buttons 40 and 50 wide start at 0 and 50, and the last edge
  // makes the bar 100 wide. An item without a button adds no gap, and with no buttons at all the
  // bar's width becomes 0.
  platform::LayoutXAxisAnchor anchor = leftAnchor();
  bool first = true;
  for (const auto& item : items_) {
    const auto& button = item->button();
    if (!button) continue;
    constraints_.push_back(
        button->leftAnchor().constraintEqualToAnchor(anchor, first ? 0 : kTagSpacing));
    constraints_.push_back(button->topAnchor().constraintEqualToAnchor(topAnchor()));
    constraints_.push_back(button->bottomAnchor().constraintEqualToAnchor(bottomAnchor()));
    anchor = button->rightAnchor();
    first = false;
  }
  constraints_.push_back(anchor.constraintEqualToAnchor(rightAnchor()));
  platform::LayoutConstraint::activateConstraints(constraints_);
}
