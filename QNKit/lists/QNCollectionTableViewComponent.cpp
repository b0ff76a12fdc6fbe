/*
 * Builds the views that make up one row and wraps each in a component carrying its alignment,
 * margins, size and event handlers. The factories configure a view first and then hand it to
 * componentOfType, directly or through a sibling overload. A row item afterwards asks the
 * component for its own constraints and calls its event handler with a code. Where a field has to
 * report back to its row item, the callbacks capture the item weakly and do nothing once it is
 * gone.
 */
#include "QNKit/lists/QNCollectionTableViewComponent.h"

#include <utility>

#include "QNKit/Kernel/QNBlockAction.h"
#include "QNKit/NSCategories/QNArrowPaths.h"
#include "QNKit/controls/QNContainerView.h"
#include "QNKit/controls/QNGrowingTextField.h"
#include "QNKit/lists/QNCollectionTableViewComponentRowItem.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"

// The first two are attached by the row item's ready-made formats through withIdentifier, the
// third by the disclosure factory itself. componentForIdentifier finds a component by them.
const char* const kQNCollectionTableViewComponentTextFieldIdentifier = "textField";
const char* const kQNCollectionTableViewComponentImageViewIdentifier = "imageView";
const char* const kQNCollectionTableViewComponentDisclosureIndicatorIdentifier =
    "disclosureIndicator";

using Component = QNCollectionTableViewComponent;
using Orientation = platform::LayoutConstraintOrientation;

namespace {

// Hugging resists growing beyond the content size, compression resistance resists shrinking below
// it. In each pair the vertical value comes first.
void setPriorities(platform::View& view, platform::LayoutPriority huggingVertical,
                   platform::LayoutPriority huggingHorizontal,
                   platform::LayoutPriority resistanceVertical,
                   platform::LayoutPriority resistanceHorizontal) {
  view.setContentHuggingPriority(huggingVertical, Orientation::Vertical);
  view.setContentHuggingPriority(huggingHorizontal, Orientation::Horizontal);
  view.setContentCompressionResistancePriority(resistanceVertical, Orientation::Vertical);
  view.setContentCompressionResistancePriority(resistanceHorizontal, Orientation::Horizontal);
}

// Turns a plain text field into static text: no frame, no background, no editing or selection. A
// null font leaves the field's own font in place, while the colour is passed on even when null.
void prepareLabel(platform::TextField& label, const std::string& text,
                  std::shared_ptr<platform::Font> font,
                  std::shared_ptr<const platform::Color> color) {
  // The row positions its views with constraints; a translated autoresizing mask would add
  // constraints of its own that compete with them.
  label.setTranslatesAutoresizingMaskIntoConstraints(false);
  label.setBezeled(false);
  label.setBordered(false);
  label.setEditable(false);
  label.setSelectable(false);
  label.cell()->setUsesSingleLineMode(true);
  label.setStringValue(text);
  if (font) label.setFont(std::move(font));
  label.setTextColor(std::move(color));
  label.setBackgroundColor(nullptr);
  label.setDrawsBackground(false);
}

}  // namespace

// Sets neither margins nor size, so a new component keeps the margin of 10 on each side and a zero
// size, which means no size constraints. It is made with make_shared because the chainable setters
// call shared_from_this.
Component::ComponentPtr Component::componentOfType(unsigned type, std::string identifier,
                                                   unsigned alignment,
                                                   std::shared_ptr<platform::View> view) {
  auto component = std::make_shared<Component>();
  component->type_ = type;
  component->identifier_ = std::move(identifier);
  component->alignment_ = alignment;
  component->view_ = std::move(view);
  return component;
}

Component::ComponentPtr Component::textFieldComponentWithText(
    const std::string& text, std::shared_ptr<platform::Font> font,
    std::shared_ptr<const platform::Color> color, bool allowsVibrancy) {
  std::shared_ptr<platform::TextField> label = allowsVibrancy
                                                   ? std::make_shared<platform::TextField>()
                                                   : std::make_shared<QNTextFieldWithoutVibrancy>();
  prepareLabel(*label, text, std::move(font), std::move(color));
  // At 1000 the label may not become taller than its text. The horizontal 750 is below required,
  // so the label can still be stretched sideways if other constraints demand it.
  label->setContentHuggingPriority(1000, Orientation::Vertical);
  label->setContentHuggingPriority(750, Orientation::Horizontal);
  return componentOfType(kQNCollectionTableViewComponentTypeLabel, "",
                         kQNCollectionTableViewComponentAlignmentLeft, label);
}

// Derives the system font that belongs to the control size and leaves the rest to the font
// overload.
Component::ComponentPtr Component::textFieldComponentWithText(
    const std::string& text, platform::ControlSize controlSize,
    std::shared_ptr<const platform::Color> color, bool allowsVibrancy) {
  auto font =
      platform::Font::systemFontOfSize(platform::Font::systemFontSizeForControlSize(controlSize));
  return textFieldComponentWithText(text, std::move(font), std::move(color), allowsVibrancy);
}

Component::ComponentPtr Component::editableTextFieldComponentWithText(
    const std::string& text, std::shared_ptr<platform::Font> font,
    std::shared_ptr<const platform::Color> color, std::string viewIdentifier,
    const std::shared_ptr<platform::Object>& target, std::string action) {
  auto field = QNGrowingTextField::horizontallyGrowingTextField();
  field->setStringValue(text);
  if (font) field->setFont(std::move(font));
  field->setTextColor(std::move(color));
  field->setIdentifier(std::move(viewIdentifier));
  // Required hugging keeps the field from becoming wider or higher than its content asks for. The
  // horizontal resistance of 490 is what gives way when the row is too narrow: the field is
  // squeezed before a required constraint breaks. The vertical resistance is read back and set
  // unchanged.
  setPriorities(*field, 1000, 1000,
                field->contentCompressionResistancePriorityForOrientation(Orientation::Vertical),
                490);
  field->setBackgroundColor(nullptr);
  field->setDrawsBackground(false);
  field->setTarget(target);
  field->setAction(std::move(action));
  return componentOfType(kQNCollectionTableViewComponentTypeEditableTextField, "",
                         kQNCollectionTableViewComponentAlignmentLeft, field);
}

// Builds the field through the other overload with no target and an empty action, then wires it to
// the row item. Three paths lead there: the action through a block object, Return and Tab through
// the delegate, and text changes through a notification observer.
Component::ComponentPtr Component::editableTextFieldComponentWithText(
    const std::string& text, std::shared_ptr<platform::Font> font,
    std::shared_ptr<const platform::Color> color, std::string viewIdentifier,
    const std::shared_ptr<QNCollectionTableViewComponentRowItem>& rowItem) {
  auto component = editableTextFieldComponentWithText(text, std::move(font), std::move(color),
                                                      std::move(viewIdentifier), nullptr, "");
  auto field = component->view();
  // The row item is held weakly: its own components must not keep it.
  std::weak_ptr<QNCollectionTableViewComponentRowItem> weak = rowItem;
  QNBlockAction::runtimeClass();  // the action is sent to it by name
  auto action = std::make_shared<QNBlockAction>();
  action->setActionBlock([weak](QNBlockAction&, const std::shared_ptr<platform::Object>& sender) {
    if (auto item = weak.lock()) item->handleAction(sender);
  });
  if (auto control = std::dynamic_pointer_cast<platform::Control>(field)) {
    control->setTarget(action);
    control->setAction("performActionBlock");
  }
  // The row item takes Return and Tab (held weakly by the field).
  if (auto textField = std::dynamic_pointer_cast<platform::TextField>(field)) {
    textField->setDelegate(rowItem);
  }
  // The component owns the block object, so the field's target lives as long as the component
  // does.
  component->actionTarget_ = std::move(action);
  // Passing the field as the observed object limits this to its own changes; other text fields
  // post the same notification.
  component->textObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kControlTextDidChangeNotification, field.get(),
      [weak](const platform::Notification& notification) {
        if (auto item = weak.lock()) item->controlTextDidChange(notification);
      });
  return component;
}

// The tinted flag only selects the type recorded in the component; the image view is set up the
// same way for both. A null image gives an empty view that can be filled later.
Component::ComponentPtr Component::imageViewComponentWithImage(
    std::shared_ptr<platform::Image> image, bool tinted) {
  auto view = std::make_shared<platform::ImageView>();
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  setPriorities(*view, 1000, 1000, 1000, 1000);
  if (image) view->setImage(std::move(image));
  return componentOfType(tinted ? kQNCollectionTableViewComponentTypeTintedImage
                                : kQNCollectionTableViewComponentTypeImage,
                         "", kQNCollectionTableViewComponentAlignmentLeft, view);
}

Component::ComponentPtr Component::disclosureIndicatorComponent() {
  auto arrow = std::make_shared<QNContainerView>();
  arrow->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The arrow is stroked in the view's border colour, which is read at each drawing. Until an
  // appearance event has set that colour, nothing is drawn.
  arrow->setDrawRectBlock([](QNContainerView& view, const platform::Rect&) {
    auto path = QNArrowPaths::arrowBezierPathOfType(1, 2.0, 0.5, view.bounds());
    if (!path || !view.borderColor()) return;
    view.borderColor()->setStroke();
    path->stroke();
  });
  auto component = componentOfType(kQNCollectionTableViewComponentTypeDisclosureIndicator,
                                   kQNCollectionTableViewComponentDisclosureIndicatorIdentifier,
                                   kQNCollectionTableViewComponentAlignmentRight, arrow);
  component->setSize({32, 32});
  // Recolours the arrow from the row's selection, hover and highlight state. 60% white is mixed
  // into the foreground colour, so black, for instance, becomes a grey of 0.6. The redraw request
  // then makes the draw block pick up the new colour.
  component->addEventHandler(
      [](QNCollectionTableViewComponentRowItem& item, Component& shown, unsigned code) {
        if (code != kQNCollectionTableViewComponentEventAppearanceChanged) return;
        auto* view = dynamic_cast<QNContainerView*>(shown.view().get());
        if (!view) return;
        auto color = item.foregroundColorForSelected(item.isSelected(), item.rowView()->isHovered(),
                                                     item.highlightState());
        view->setBorderColor(color->blendedColorWithFraction(0.6, *platform::Color::whiteColor()));
        view->setNeedsDisplay(true);
      });
  return component;
}

Component::~QNCollectionTableViewComponent() {
  // A token of 0 means that no observer was added, as for components not built for a row item.
  if (textObserver_) platform::NotificationCenter::defaultCenter().removeObserver(textObserver_);
}

// This and the other chainable setters change the component itself and return it, not a copy. The
// component must already be owned by a shared_ptr, or shared_from_this throws.
Component::ComponentPtr Component::withSize(platform::Size size) {
  size_ = size;
  return shared_from_this();
}

Component::ComponentPtr Component::withAlignment(unsigned alignment) {
  alignment_ = alignment;
  return shared_from_this();
}

Component::ComponentPtr Component::withIdentifier(std::string identifier) {
  identifier_ = std::move(identifier);
  return shared_from_this();
}

Component::ComponentPtr Component::withItemPropertyName(std::string name) {
  itemPropertyName_ = std::move(name);
  return shared_from_this();
}

std::optional<platform::LayoutConstraints> Component::layoutConstraintsForRowItem(
    const QNCollectionTableViewComponentRowItem& rowItem) const {
  if (!view_) return std::nullopt;
  platform::LayoutConstraints constraints;
  // One nonzero dimension is enough to pin both, so give both: {32, 0} would also fix the height
  // at 0.
  if (size_.width != 0 || size_.height != 0) {
    constraints.push_back(view_->widthAnchor().constraintEqualToConstant(size_.width));
    constraints.push_back(view_->heightAnchor().constraintEqualToConstant(size_.height));
  }
  // Without a fixed row height the components decide how high the content must be. A centred view
  // 32 high with margins of 10 forces at least 52. With a fixed height these limits are left out.
  if (rowItem.rowHeight() == 0) {
    if (auto content = rowItem.contentView()) {
      constraints.push_back(view_->topAnchor().constraintGreaterThanOrEqualToAnchor(
          content->topAnchor(), minimumMargin_.top));
      constraints.push_back(view_->bottomAnchor().constraintLessThanOrEqualToAnchor(
          content->bottomAnchor(), -minimumMargin_.bottom));
    }
  }
  if (constraints.empty()) return std::nullopt;
  return constraints;
}

void Component::addEventHandler(EventHandler handler) {
  if (!handler) return;
  if (!eventHandler_) {
    eventHandler_ = std::move(handler);
    return;
  }
  // The previous handler is moved into the new one, so handlers nest: after adding a, b and c, the
  // call runs (a, b) and then c. Each one receives the same code.
  eventHandler_ = [first = std::move(eventHandler_), then = std::move(handler)](
                      QNCollectionTableViewComponentRowItem& item, Component& component,
                      unsigned code) {
    first(item, component, code);
    then(item, component, code);
  };
}
