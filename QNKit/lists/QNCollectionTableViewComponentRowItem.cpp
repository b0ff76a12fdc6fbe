/*
 * Lays out a list of components in one row and passes events between them and the row's owner.
 * Changes of the list end in layoutComponents, which matches the content view's subviews to the
 * list and rebuilds the constraints. Appearance changes go out to the components' event handlers,
 * while field actions and text changes come in and reach the single action handler. setRowHeight
 * only stores its value, so it takes effect at the next layout.
 */
#include "QNKit/lists/QNCollectionTableViewComponentRowItem.h"

#include <algorithm>
#include <utility>

#include "QNKit/lists/QNCollectionTableViewColors.h"
#include "platform/graphics/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

const char* const kQNCollectionTableViewComponentRowItemIdentifier = "QNCTVComponentRowItem";

using Component = QNCollectionTableViewComponent;

QNCollectionTableViewComponentRowItem::QNCollectionTableViewComponentRowItem() {
  setupComponentRowItem();
}

void QNCollectionTableViewComponentRowItem::loadView() {
  QNCollectionTableViewRowItem::loadView();
  // The disclosure arrow's colour depends on whether the row view is hovered.
  setIsTrackingHovering(true);
}

void QNCollectionTableViewComponentRowItem::loadContentViews() { loadComponents(); }

void QNCollectionTableViewComponentRowItem::viewWillAppear() {
  QNCollectionTableViewRowItem::viewWillAppear();
  // Gives the components their colours before the row is seen; the disclosure arrow draws nothing
  // until it has received this event.
  updateRowAppearance();
}

void QNCollectionTableViewComponentRowItem::updateRowAppearance() {
  QNCollectionTableViewRowItem::updateRowAppearance();
  sendComponentEvent(kQNCollectionTableViewComponentEventAppearanceChanged);
}

void QNCollectionTableViewComponentRowItem::setFormat(unsigned format) {
  if (format == format_) return;
  format_ = format;
  // Any other format leaves the present components and row height as they are; switching from a
  // ready-made format to a custom one does not clear the row.
  if (format != kQNCollectionTableViewComponentRowItemFormatImageText &&
      format != kQNCollectionTableViewComponentRowItemFormatImageTextDisclosure) {
    return;
  }
  auto label =
      Component::textFieldComponentWithText("", platform::ControlSize::Regular,
                                            QNCollectionTableViewColors::labelColor(), false)
          ->withIdentifier(kQNCollectionTableViewComponentTextFieldIdentifier)
          ->withItemPropertyName("textField");
  auto image = Component::imageViewComponentWithImage(nullptr, false)
                   ->withIdentifier(kQNCollectionTableViewComponentImageViewIdentifier)
                   ->withItemPropertyName("imageView")
                   ->withSize({32, 32});
  // List order is the order from left to right within a group, so the image stands before the
  // label. The item property names make layoutComponents also store both views as the row's text
  // field and image view.
  std::vector<ComponentPtr> components = {image, label};
  if (format == kQNCollectionTableViewComponentRowItemFormatImageTextDisclosure) {
    components.push_back(Component::disclosureIndicatorComponent());
  }
  // Must be set before setComponents, which lays out at once and reads the height there.
  rowHeight_ = 48;
  setComponents(std::move(components));
}

// The list must hold no null pointers, since the layout dereferences each entry. The identifier
// index is dropped and built again at the next lookup.
void QNCollectionTableViewComponentRowItem::setComponents(std::vector<ComponentPtr> components) {
  components_ = std::move(components);
  componentsByIdentifier_.reset();
  layoutComponents();
}

void QNCollectionTableViewComponentRowItem::addComponent(ComponentPtr component) {
  if (!component) return;
  components_.push_back(std::move(component));
  componentsByIdentifier_.reset();
  layoutComponents();
}

void QNCollectionTableViewComponentRowItem::removeComponent(const ComponentPtr& component) {
  // Compares pointers and removes every occurrence. The row is laid out again even if nothing
  // matched.
  std::erase(components_, component);
  componentsByIdentifier_.reset();
  layoutComponents();
}

// The index is built at the first lookup after a list change. emplace keeps an existing entry, so
// of two components with the same identifier the earlier one is found. An identifier changed later
// goes unnoticed until the list changes.
QNCollectionTableViewComponentRowItem::ComponentPtr
QNCollectionTableViewComponentRowItem::componentForIdentifier(const std::string& identifier) {
  if (identifier.empty()) return nullptr;
  if (!componentsByIdentifier_) {
    componentsByIdentifier_.emplace();
    for (const ComponentPtr& component : components_) {
      if (!component->identifier().empty()) {
        componentsByIdentifier_->emplace(component->identifier(), component);
      }
    }
  }
  auto found = componentsByIdentifier_->find(identifier);
  return found == componentsByIdentifier_->end() ? nullptr : found->second;
}

// The platform sets the view at the component's key path; the row item has
// two such properties.
void QNCollectionTableViewComponentRowItem::setItemProperty(
    const std::string& name, const std::shared_ptr<platform::View>& view) {
  // A view of another type turns into null in the cast, and that null is what gets stored.
  if (name == "textField") setTextField(std::dynamic_pointer_cast<platform::TextField>(view));
  if (name == "imageView") setImageView(std::dynamic_pointer_cast<platform::ImageView>(view));
}

void QNCollectionTableViewComponentRowItem::layoutComponents() {
  // Asking for the view loads it, which is what should bring the content view into being; without
  // one there is nothing to lay out.
  if (!contentView()) view();
  auto content = contentView();
  if (!content) return;
  std::vector<std::shared_ptr<platform::View>> views;
  for (const ComponentPtr& component : components_) {
    if (!component->view()) continue;
    views.push_back(component->view());
    if (!component->itemPropertyName().empty()) {
      setItemProperty(component->itemPropertyName(), component->view());
    }
  }
  // The old constraints are released before any view leaves, and the list is emptied so that it
  // holds only the constraints of this pass.
  platform::LayoutConstraint::deactivateConstraints(contentConstraints_);
  contentConstraints_.clear();
  // The content view belongs entirely to the components: any subview that is not one of theirs is
  // taken out. The loop walks a copy because removing changes the original list.
  for (auto subviews = content->subviews(); const auto& subview : subviews) {
    if (std::find(views.begin(), views.end(), subview) == views.end())
      subview->removeFromSuperview();
  }
  for (const auto& shown : views) {
    // Views already in place stay there, so a relayout does not detach a field that remains in the
    // list.
    if (shown->superview() != content.get()) content->addSubview(shown);
  }

  auto& constraints = contentConstraints_;
  const Component* firstLeft = nullptr;
  const Component* lastLeft = nullptr;
  const Component* firstRight = nullptr;
  const Component* lastRight = nullptr;
  for (const ComponentPtr& component : components_) {
    const auto& shown = component->view();
    if (!shown) continue;
    constraints.push_back(shown->centerYAnchor().constraintEqualToAnchor(content->centerYAnchor()));
    if (auto own = component->layoutConstraintsForRowItem(*this)) {
      constraints.insert(constraints.end(), own->begin(), own->end());
    }
    // These point at the bookkeeping of the component's group, so the chaining code below serves
    // both the left and the right group.
    const Component** first = nullptr;
    const Component** previous = nullptr;
    if (component->alignment() == kQNCollectionTableViewComponentAlignmentLeft) {
      first = &firstLeft;
      previous = &lastLeft;
    } else if (component->alignment() == kQNCollectionTableViewComponentAlignmentRight) {
      first = &firstRight;
      previous = &lastRight;
    } else {
      continue;  // only centred vertically
    }
    if (!*first) *first = component.get();
    if (const Component* before = *previous) {
      // Neighbouring margins overlap instead of adding up: 10 beside 10 gives a gap of 10, and 20
      // beside 10 gives 20.
      const double gap = std::max(before->minimumMargin().right, component->minimumMargin().left);
      constraints.push_back(
          shown->leftAnchor().constraintEqualToAnchor(before->view()->rightAnchor(), gap));
    }
    *previous = component.get();
  }
  if (firstLeft) {
    constraints.push_back(firstLeft->view()->leftAnchor().constraintEqualToAnchor(
        content->leftAnchor(), firstLeft->minimumMargin().left));
    // The space between the groups may grow but not fall below the gap, which keeps the left group
    // from running into the right one. With no right group, the last left component is held inside
    // the content's right edge instead.
    if (firstRight) {
      const double gap =
          std::max(lastLeft->minimumMargin().right, firstRight->minimumMargin().left);
      constraints.push_back(firstRight->view()->leftAnchor().constraintGreaterThanOrEqualToAnchor(
          lastLeft->view()->rightAnchor(), gap));
    } else {
      constraints.push_back(lastLeft->view()->rightAnchor().constraintLessThanOrEqualToAnchor(
          content->rightAnchor(), -lastLeft->minimumMargin().right));
    }
  }
  if (firstRight) {
    // Fixing the last component to the right edge places the whole right group, because the others
    // are chained to it. The constant is negative since the distance runs inwards.
    constraints.push_back(lastRight->view()->rightAnchor().constraintEqualToAnchor(
        content->rightAnchor(), -lastRight->minimumMargin().right));
    if (!firstLeft) {
      constraints.push_back(lastRight->view()->leftAnchor().constraintGreaterThanOrEqualToAnchor(
          content->leftAnchor(), lastRight->minimumMargin().left));
    }
  }
  if (rowHeight_ != 0) {
    constraints.push_back(content->heightAnchor().constraintEqualToConstant(rowHeight_));
  }
  std::erase(constraints, nullptr);
  platform::LayoutConstraint::activateConstraints(constraints);
}

void QNCollectionTableViewComponentRowItem::sendComponentEvent(unsigned code) {
  // A handler may change the list: walk a copy.
  const auto components = components_;
  // The copied pointers also keep a component alive while its own handler removes it. Components
  // added by a handler miss this event.
  for (const ComponentPtr& component : components) {
    if (const auto& handler = component->eventHandler()) handler(*this, *component, code);
  }
}

void QNCollectionTableViewComponentRowItem::handleAction(
    const std::shared_ptr<platform::Object>& sender) {
  if (actionHandler_) actionHandler_(*this, sender);
}

void QNCollectionTableViewComponentRowItem::controlTextDidChange(
    const platform::Notification& notification) {
  // The sender is the notification's object, the field itself, so the action handler is called in
  // the same form as for an action.
  if (actionHandler_) actionHandler_(*this, notification.object);
}

bool QNCollectionTableViewComponentRowItem::controlTextViewDoCommandBySelector(
    platform::Control& control, platform::FieldEditor&, const std::string& command) {
  if (command != "insertNewline:" && command != "insertTab:") return false;
  // Giving up the first responder is what ends the editing. A control without a window has nothing
  // to end, but the command still counts as handled.
  if (auto window = control.window()) window->makeFirstResponder(nullptr);
  return true;
}
