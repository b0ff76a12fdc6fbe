/*
 * Implements a list cell that builds its text, detail and image views from a numeric type, insets
 * them in a content view and tracks hover and press state. Mouse and tracking events feed
 * setHovered and setClicked, which act only on a change, run the matching callback and ask for a
 * redraw; drawRect then picks the fill from the two flags. Visibility changes go through the
 * owning stack's update, so that it lays out again. The cell must have a shared owner before its
 * content view is attached, which is why creation goes through make.
 */
#include "QNKit/lists/QNStackViewCell.h"

#include <algorithm>
#include <map>
#include <utility>

#include "QNKit/NSCategories/QNTextFieldTools.h"
#include "QNKit/controls/QNHoverTracking.h"
#include "QNKit/lists/QNStackView.h"
#include "QNKit/lists/QNStackViewSection.h"
#include "platform/core/ClassBuilder.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/ui/Cell.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/Window.h"

// Marks the cell's own tracking area, so that mouseEntered and mouseExited can tell its events
// from those of other areas.
const char* const kQNStackViewCellTrackingAreaKey = "QNStackViewCellTrackingArea";

using platform::EdgeInsets;
using platform::LayoutConstraintOrientation;
using platform::Rect;

namespace {

constexpr LayoutConstraintOrientation kHorizontal = LayoutConstraintOrientation::Horizontal;
constexpr LayoutConstraintOrientation kVertical = LayoutConstraintOrientation::Vertical;

// The three tests together decide which views a type gets: 1 and 4 have the text alone, 2 and 3
// add the detail, 5 adds the image, and 6, 7 and 9 have all three. Type 0, 8 and anything above 9
// get none.
bool hasTextField(std::uint64_t type) { return (type >= 1 && type <= 7) || type == 9; }
bool hasDetailField(std::uint64_t type) {
  return type == 2 || type == 3 || type == 6 || type == 7 || type == 9;
}
bool hasImageView(std::uint64_t type) { return (type >= 5 && type <= 7) || type == 9; }

// The rect less the insets (left and bottom move the origin), sizes not below 0.
Rect insetBy(const Rect& r, const EdgeInsets& in) {
  // Example: a 100 by 40 rect at the origin with insets top 4, left 10, bottom 6 and right 5
  // becomes 85 by 30 at (10, 6).
  return {{r.origin.x + in.left, r.origin.y + in.bottom},
          {std::max(0.0, r.size.width - in.left - in.right),
           std::max(0.0, r.size.height - in.top - in.bottom)}};
}

// One rounded corner is enough to make drawRect fill a path instead of a plain rect.
bool anyCornerRounded(const QNCornerRadius& r) {
  return r.topLeft != 0 || r.topRight != 0 || r.bottomLeft != 0 || r.bottomRight != 0;
}

}  // namespace

QNStackViewCell::QNStackViewCell()
    : cellBackgroundColor_(platform::Color::whiteColor()),
      cellHoverBackgroundColor_(platform::Color::white(0.95, 1)),
      cellClickBackgroundColor_(platform::Color::alternateSelectedControlColor()),
      cellTextColor_(platform::Color::blackColor()),
      cellSecondaryTextColor_(platform::Color::secondaryLabelColor()),
      cellTextClickedColor_(platform::Color::whiteColor()),
      cellSecondaryTextClickedColor_(platform::Color::whiteColor()) {
  // Makes sure the runtime class is registered before the first cell is used; later cells find it
  // already built.
  runtimeClass();
  contentView_ = std::make_shared<platform::View>();
  contentView_->setTranslatesAutoresizingMaskIntoConstraints(false);
}

std::shared_ptr<QNStackViewCell> QNStackViewCell::make() {
  auto cell = std::make_shared<QNStackViewCell>();
  cell->attachContentView();
  return cell;
}

// Does nothing once the view is in place, so updateConstraints and setAccessoryView can call it as
// well, which covers cells that were not built through make.
void QNStackViewCell::attachContentView() {
  // Joining needs the cell's shared owner, so not in the constructor.
  if (contentView_->superview() != this) addSubview(contentView_);
}

QNStackViewCell::~QNStackViewCell() {
  // The stack ties this constraint to itself or to the placeholder guide, so it is switched off
  // before the cell goes away.
  if (topPositionConstraint_) topPositionConstraint_->setActive(false);
}

// The type has to be stored before makeViewsForType runs, because that picks the subviews by it. A
// type without views leaves the content view empty, ready for an accessory view or a subclass.
std::shared_ptr<QNStackViewCell> QNStackViewCell::initWithCellType(std::uint64_t type) {
  auto cell = make();
  cell->type_ = type;
  cell->makeViewsForType();
  cell->imageTextSpacing_ = 10;
  cell->minimumVerticalTextMargin_ = 0;
  cell->setTranslatesAutoresizingMaskIntoConstraints(false);
  cell->setNeedsUpdateConstraints(true);
  return cell;
}

const std::shared_ptr<platform::Class>& QNStackViewCell::runtimeClass() {
  // Built on the first call and shared afterwards; the language guarantees that a function's
  // static is initialized once.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNStackViewCell>("QNStackViewCell", platform::Class::root())
          .method("handleAction", "v@:@",
                  [](QNStackViewCell& self, const std::vector<platform::Value>& arguments) {
                    // A call without arguments reaches the handler with a null sender.
                    self.handleAction(arguments.empty() ? nullptr : arguments[0].asObject());
                    return platform::Value();
                  })
          .commit();
  return cls;
}

std::shared_ptr<platform::TextField> QNStackViewCell::makeLabel(bool detail) {
  const platform::ControlSize size =
      detail ? platform::ControlSize::Small : platform::ControlSize::Regular;
  ColorPtr color = detail ? ColorPtr(platform::Color::disabledControlTextColor())
                          : ColorPtr(platform::Color::blackColor());
  auto field = QNTextFieldTools::labelWithText(std::string(), size, std::move(color),
                                               /*singleLine=*/true, /*forAutoLayout=*/true);
  field->setContentHuggingPriority(600, kHorizontal);
  contentView_->addSubview(field);
  return field;
}

void QNStackViewCell::makeViewsForType() {
  if (hasTextField(type_)) {
    textField_ = makeLabel(false);
    // The message arrangement wraps its text; the others keep one line.
    textField_->cell()->setUsesSingleLineMode(type_ != 9);
    textField_->cell()->setLineBreakMode(platform::LineBreakMode::TruncatingTail);
    textField_->setContentHuggingPriority(1000, kVertical);
  }
  if (hasDetailField(type_)) {
    secondaryTextField_ = makeLabel(true);
    secondaryTextField_->cell()->setUsesSingleLineMode(false);
    // Side by side, the detail gives way to the text last.
    const bool sideBySide = type_ == 3 || type_ == 7;
    // 610 ranks above the 600 hugging set in makeLabel and 250 below it, so only in types 3 and 7
    // does keeping the detail's full width outweigh a label's hugging.
    secondaryTextField_->setContentCompressionResistancePriority(sideBySide ? 610 : 250,
                                                                 kHorizontal);
    // Required in both directions, so the detail is neither stretched nor clipped vertically but
    // takes the height its text needs.
    secondaryTextField_->setContentHuggingPriority(1000, kVertical);
    secondaryTextField_->setContentCompressionResistancePriority(1000, kVertical);
  }
  if (hasImageView(type_)) {
    imageView_ = std::make_shared<platform::ImageView>();
    imageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Above the labels' 600, so spare width goes to a label before the image is stretched.
    // Vertically the image hugs weakly and may grow with the row.
    imageView_->setContentHuggingPriority(750, kHorizontal);
    imageView_->setContentHuggingPriority(250, kVertical);
    contentView_->addSubview(imageView_);
  }
}

void QNStackViewCell::setVisible(bool visible) {
  if (visible == visible_) return;
  auto section = section_.lock();
  auto stack = section ? section->stackView() : nullptr;
  // Without a section or a stack there is nothing to lay out; the flag is simply kept for when the
  // cell is stacked.
  if (!stack) {
    visible_ = visible;
    return;
  }
  stack->beginUpdates();
  // Has to change before the end call, because the pass reads it through visible(). Inside an
  // update that is already open, the layout waits for the outermost end.
  visible_ = visible;
  stack->endUpdatesWithCompletionHandler(nullptr);
}

void QNStackViewCell::setTopPositionConstraint(
    std::shared_ptr<platform::LayoutConstraint> constraint) {
  // The old constraint goes off before the new one comes on, so two tops are not active at once
  // and cannot conflict. Null just releases the cell. The stack uses this to switch between the
  // pinned place and the guide.
  if (topPositionConstraint_) topPositionConstraint_->setActive(false);
  topPositionConstraint_ = std::move(constraint);
  if (topPositionConstraint_) topPositionConstraint_->setActive(true);
}

void QNStackViewCell::setAccessoryView(std::shared_ptr<platform::View> view) {
  attachContentView();
  // Setting the same view again neither removes nor adds it, so it keeps its place among the
  // subviews. Null removes the current one.
  if (accessoryView_ && accessoryView_ != view) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(view);
  if (accessoryView_ && accessoryView_->superview() != contentView_.get()) {
    contentView_->addSubview(accessoryView_);
  }
  setNeedsUpdateConstraints(true);
}

// --- Appearance ---------------------------------------------------------------

void QNStackViewCell::setCellBackgroundColor(ColorPtr color) {
  cellBackgroundColor_ = std::move(color);
  setNeedsDisplay(true);
}

void QNStackViewCell::setCellBackgroundGradient(GradientPtr gradient) {
  cellBackgroundGradient_ = std::move(gradient);
  setNeedsDisplay(true);
}

void QNStackViewCell::setCellBorderColor(ColorPtr color) {
  cellBorderColor_ = std::move(color);
  setNeedsDisplay(true);
}

std::shared_ptr<platform::Font> QNStackViewCell::cellTextFont() const {
  return textField_ ? textField_->font() : nullptr;
}
void QNStackViewCell::setCellTextFont(std::shared_ptr<platform::Font> font) {
  // The font is stored in the field alone, so for a type without a text field the call is dropped
  // and the getter returns null. Colours differ: the cell keeps them either way.
  if (textField_) textField_->setFont(std::move(font));
}
std::shared_ptr<platform::Font> QNStackViewCell::cellSecondaryTextFont() const {
  return secondaryTextField_ ? secondaryTextField_->font() : nullptr;
}
void QNStackViewCell::setCellSecondaryTextFont(std::shared_ptr<platform::Font> font) {
  if (secondaryTextField_) secondaryTextField_->setFont(std::move(font));
}

QNStackViewCell::ColorPtr QNStackViewCell::cellTextColor() const {
  // Reports the cell's normal colour even while a press shows the clicked one in the field; the
  // field is asked only when the cell holds none.
  if (cellTextColor_) return cellTextColor_;
  return textField_ ? textField_->textColor() : nullptr;
}
void QNStackViewCell::setCellTextColor(ColorPtr color) {
  // Copied before the move below, so that both the cell and the field hold the colour.
  cellTextColor_ = color;
  if (textField_) textField_->setTextColor(std::move(color));
}
QNStackViewCell::ColorPtr QNStackViewCell::cellSecondaryTextColor() const {
  if (cellSecondaryTextColor_) return cellSecondaryTextColor_;
  return secondaryTextField_ ? secondaryTextField_->textColor() : nullptr;
}
void QNStackViewCell::setCellSecondaryTextColor(ColorPtr color) {
  cellSecondaryTextColor_ = color;
  if (secondaryTextField_) secondaryTextField_->setTextColor(std::move(color));
}

void QNStackViewCell::setCellContentInsets(const EdgeInsets& insets) {
  cellContentInsets_ = insets;
  setNeedsLayout(true);
}

void QNStackViewCell::setCellBorders(const EdgeInsets& borders) {
  cellBorders_ = borders;
  setNeedsLayout(true);
}

// --- Hover, clicks and actions ----------------------------------------------

void QNStackViewCell::setHovered(bool hovered) {
  // Tracking updates may report the same state repeatedly; the callback should hear of real
  // changes only. The flag is set before the call, so the callback sees the new state.
  if (hovered == hovered_) return;
  hovered_ = hovered;
  setNeedsDisplay(true);
  if (hoverAction_) {
    CellCallback action = hoverAction_;  // the callback may replace itself
    action(*this);
  }
}

void QNStackViewCell::setHoverAction(CellCallback action) {
  hoverAction_ = std::move(action);
  // updateTrackingAreas decides by hoverAction_, so the new value is stored first. When it is
  // empty the area goes, and the reset below clears the hover colour without calling anything.
  updateTrackingAreas();
  if (!hoverAction_) setHovered(false);
}

void QNStackViewCell::applyTextColors() {
  if (clicked_) {
    if (textField_) {
      // A null clicked colour falls back to the normal one, so the text keeps its colour during
      // the press.
      textField_->setTextColor(cellTextClickedColor_ ? cellTextClickedColor_ : cellTextColor_);
    }
    if (secondaryTextField_) {
      secondaryTextField_->setTextColor(cellSecondaryTextClickedColor_
                                            ? cellSecondaryTextClickedColor_
                                            : cellSecondaryTextColor_);
    }
  } else {
    if (textField_) textField_->setTextColor(cellTextColor_);
    if (secondaryTextField_) secondaryTextField_->setTextColor(cellSecondaryTextColor_);
  }
}

void QNStackViewCell::setClicked(bool clicked) {
  // The callback runs on press and on release, and again each time a drag leaves or re-enters the
  // cell; it reads the flag to tell which.
  if (clicked == clicked_) return;
  clicked_ = clicked;
  applyTextColors();
  if (clickAction_) {
    CellCallback action = clickAction_;
    action(*this);
  }
  // Requested after the callback, so colours it changes are covered by the same redraw.
  setNeedsDisplay(true);
}

void QNStackViewCell::handleAction(const std::shared_ptr<platform::Object>& sender) {
  if (!actionHandler_) return;
  // The handler may remove the cell from its section and with it the last reference. The owner is
  // held weakly, so the handler gets null once it is gone.
  auto keepAlive = shared_from_this();
  ActionHandler handler = actionHandler_;  // the callback may replace itself
  handler(*this, owner_.lock(), sender);
}

void QNStackViewCell::updateTrackingAreas() {
  // Without a hover callback the cell keeps no area, so it never shows the
  // hover colour.
  if (hoverAction_) {
    // The result becomes the hover state, so the state is corrected when areas are rebuilt, not
    // just by enter and exit events.
    setHovered(QNHoverTracking::replaceTrackingArea(*this, kQNStackViewCellTrackingAreaKey));
  } else {
    QNHoverTracking::removeTrackingAreas(*this, kQNStackViewCellTrackingAreaKey);
  }
  View::updateTrackingAreas();
}

void QNStackViewCell::mouseEntered(const platform::UIEvent& event) {
  // Events from areas that others put on the view go on to the base class and leave the hover
  // state alone.
  if (QNHoverTracking::userInfoHoldsKey(event.userData(), kQNStackViewCellTrackingAreaKey)) {
    setHovered(true);
  } else {
    View::mouseEntered(event);
  }
}

void QNStackViewCell::mouseExited(const platform::UIEvent& event) {
  if (QNHoverTracking::userInfoHoldsKey(event.userData(), kQNStackViewCellTrackingAreaKey)) {
    setHovered(false);
  } else {
    View::mouseExited(event);
  }
}

bool QNStackViewCell::eventInBounds(const platform::UIEvent& event) const {
  // A null source view stands for window coordinates, which is what the event carries.
  return mouseInRect(convertPointFromView(event.locationInWindow(), nullptr), bounds());
}

void QNStackViewCell::mouseDown(const platform::UIEvent& event) {
  if (!clickable_) {
    View::mouseDown(event);
    return;
  }
  mouseDownInCell_ = true;
  if (auto win = window()) {
    // The window's setting is remembered and only switched on if it was off; mouseUp puts it back.
    mouseMovedEnabledInWindow_ = win->acceptsMouseMovedEvents();
    if (!mouseMovedEnabledInWindow_) win->setAcceptsMouseMovedEvents(true);
  }
  setClicked(true);
}

void QNStackViewCell::mouseDragged(const platform::UIEvent& event) {
  if (!clickable_) {
    View::mouseDragged(event);
    return;
  }
  // Only a press that began in this cell follows the pointer: dragging out clears the clicked look
  // and dragging back in restores it.
  if (mouseDownInCell_) setClicked(eventInBounds(event));
}

void QNStackViewCell::mouseUp(const platform::UIEvent& event) {
  if (!clickable_) {
    View::mouseUp(event);
    return;
  }
  if (!mouseDownInCell_) return;
  // The lines after the handler still use the cell, which the handler may have removed from its
  // list.
  auto keepAlive = shared_from_this();
  // Releasing outside the bounds cancels the action, though the press is still cleared below. The
  // handler runs before that, so it finds clicked_ still set, and it gets the cell itself as
  // sender.
  if (eventInBounds(event) && actionHandler_) {
    ActionHandler handler = actionHandler_;
    handler(*this, owner_.lock(), std::static_pointer_cast<platform::Object>(keepAlive));
  }
  setClicked(false);
  mouseDownInCell_ = false;
  // Asked for again here, as the handler may have taken the cell out of its window.
  if (auto win = window()) win->setAcceptsMouseMovedEvents(mouseMovedEnabledInWindow_);
}

// --- Layout and drawing -----------------------------------------------------

void QNStackViewCell::updateConstraints() {
  // The formats below pin contentView to its superview, so it has to be a subview by now.
  attachContentView();
  // Only the constraints this method made are dropped; those the stack put on the cell stay.
  // Without the removal each run would add a second set, conflicting once the insets change.
  removeConstraints(managedConstraints_);
  managedConstraints_.clear();
  addConstraintsToArray(managedConstraints_);
  const EdgeInsets& in = cellContentInsets_;
  const EdgeInsets& b = cellBorders_;
  // Borders add to the insets so that the content stays clear of them: a top inset of 8 with a 1
  // point top border puts the content 9 points down.
  const std::map<std::string, double> metrics = {{"topInset", in.top + b.top},
                                                 {"bottomInset", in.bottom + b.bottom},
                                                 {"leftInset", in.left + b.left},
                                                 {"rightInset", in.right + b.right}};
  const std::map<std::string, std::shared_ptr<platform::View>> views = {
      {"contentView", contentView_}};
  for (const char* format : {"V:|-(topInset)-[contentView]-(bottomInset)-|",
                             "H:|-(leftInset)-[contentView]-(rightInset)-|"}) {
    for (auto& c :
         platform::LayoutConstraint::constraintsWithVisualFormat(format, metrics, views)) {
      managedConstraints_.push_back(std::move(c));
    }
  }
  addConstraints(managedConstraints_);
  View::updateConstraints();
}

void QNStackViewCell::drawRect(const Rect& dirtyRect) {
  const Rect content = insetBy(bounds(), cellContentInsets_);
  // Later choices win: clicked over hovered over background. A null colour falls through, so a
  // cell that is both, with no click colour, takes the hover colour.
  ColorPtr fill = cellBackgroundColor_;
  if (hovered_ && cellHoverBackgroundColor_) fill = cellHoverBackgroundColor_;
  if (clicked_ && cellClickBackgroundColor_) fill = cellClickBackgroundColor_;
  std::shared_ptr<platform::BezierPath> shape;
  if (anyCornerRounded(cellCornerRadius_)) {
    shape = QNContainerView::bezierPathWithRoundedRect(content, cellCornerRadius_);
  }
  if (fill) {
    fill->setFill();
    if (shape) {
      // The path is filled whole, while the plain rect below is limited to the part that needs
      // drawing. An empty overlap draws nothing.
      shape->fill();
    } else if (auto part = platform::rectIntersection(dirtyRect, content);
               part && !platform::isEmptyRect(*part)) {
      platform::BezierPath::fillRect(*part);
    }
  }
  // Drawn after the fill and whatever the hover or click state, so an opaque gradient covers those
  // colours.
  if (cellBackgroundGradient_) {
    if (shape) {
      cellBackgroundGradient_->drawInBezierPath(*shape, 90);
    } else {
      cellBackgroundGradient_->drawInRect(content, 90);
    }
  }
  if (cellBorderColor_) {
    // Not flipped: the first band is the visual bottom.
    const Rect b = bounds();
    // Borders are measured from the bounds with their own insets, apart from the content insets,
    // so a separator can be shorter than the cell and still lie at its edge.
    const EdgeInsets& in = cellBorderInsets_;
    const Rect e{{b.origin.x + in.left, b.origin.y + in.bottom},
                 {b.size.width - in.left - in.right, b.size.height - in.top - in.bottom}};
    const EdgeInsets& w = cellBorders_;
    cellBorderColor_->setFill();
    // Each side is a filled band as thick as its border, and a width of 0 leaves nothing to fill.
    // Example: bounds of 200 by 40 with a left border inset of 10 and a bottom width of 1 give a
    // band at (10, 0), 190 by 1; a top width of 1 would put its band at y 39.
    platform::BezierPath::fillRect({e.origin, {e.size.width, w.bottom}});
    platform::BezierPath::fillRect(
        {{e.origin.x, e.origin.y + e.size.height - w.top}, {e.size.width, w.top}});
    platform::BezierPath::fillRect({e.origin, {w.left, e.size.height}});
    platform::BezierPath::fillRect(
        {{e.origin.x + e.size.width - w.right, e.origin.y}, {w.right, e.size.height}});
  }
}
