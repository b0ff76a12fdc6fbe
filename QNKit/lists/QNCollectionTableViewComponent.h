// QNCollectionTableViewComponent: one view of a component row item, laid
// out in the row's single horizontal line. It has a type, an alignment (the
// left or the right group), minimum margins to its neighbours and the
// content edges, an optional fixed size and event handlers; the factories
// make labels, editable text fields, images and the disclosure arrow.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

class QNCollectionTableViewComponentRowItem;

QN_KIT_EXPORT extern const char* const kQNCollectionTableViewComponentTextFieldIdentifier;
QN_KIT_EXPORT extern const char* const kQNCollectionTableViewComponentImageViewIdentifier;
QN_KIT_EXPORT extern const char* const kQNCollectionTableViewComponentDisclosureIndicatorIdentifier;

enum : unsigned {
  kQNCollectionTableViewComponentTypeImage = 0,
  kQNCollectionTableViewComponentTypeTintedImage = 1,
  kQNCollectionTableViewComponentTypeLabel = 2,
  kQNCollectionTableViewComponentTypeEditableTextField = 3,
  kQNCollectionTableViewComponentTypeDisclosureIndicator = 4,
};

enum : unsigned {
  kQNCollectionTableViewComponentAlignmentLeft = 0,
  kQNCollectionTableViewComponentAlignmentRight = 1,
};

// The one event code the row item sends itself: its appearance changed.
inline constexpr unsigned kQNCollectionTableViewComponentEventAppearanceChanged = 0;

class QN_KIT_EXPORT QNCollectionTableViewComponent
    : public std::enable_shared_from_this<QNCollectionTableViewComponent> {
 public:
  using ComponentPtr = std::shared_ptr<QNCollectionTableViewComponent>;
  using EventHandler =
      std::function<void(QNCollectionTableViewComponentRowItem& rowItem,
                         QNCollectionTableViewComponent& component, unsigned code)>;

  static ComponentPtr componentOfType(unsigned type, std::string identifier, unsigned alignment,
                                      std::shared_ptr<platform::View> view);
  // A single-line label; without vibrancy one that never takes part in it.
  static ComponentPtr textFieldComponentWithText(const std::string& text,
                                                 std::shared_ptr<platform::Font> font,
                                                 std::shared_ptr<const platform::Color> color,
                                                 bool allowsVibrancy);
  static ComponentPtr textFieldComponentWithText(const std::string& text,
                                                 platform::ControlSize controlSize,
                                                 std::shared_ptr<const platform::Color> color,
                                                 bool allowsVibrancy);
  // A field that grows with its text and sends `action` to `target`.
  static ComponentPtr editableTextFieldComponentWithText(
      const std::string& text, std::shared_ptr<platform::Font> font,
      std::shared_ptr<const platform::Color> color, std::string viewIdentifier,
      const std::shared_ptr<platform::Object>& target, std::string action);
  // The same with the row item as target (its handleAction) and as the
  // field's delegate (text changes reach controlTextDidChange).
  static ComponentPtr editableTextFieldComponentWithText(
      const std::string& text, std::shared_ptr<platform::Font> font,
      std::shared_ptr<const platform::Color> color, std::string viewIdentifier,
      const std::shared_ptr<QNCollectionTableViewComponentRowItem>& rowItem);
  static ComponentPtr imageViewComponentWithImage(std::shared_ptr<platform::Image> image,
                                                  bool tinted);
  // A 32 × 32 arrow, flush right, coloured after the row's state.
  static ComponentPtr disclosureIndicatorComponent();

  QNCollectionTableViewComponent() = default;
  ~QNCollectionTableViewComponent();
  QNCollectionTableViewComponent(const QNCollectionTableViewComponent&) = delete;
  QNCollectionTableViewComponent& operator=(const QNCollectionTableViewComponent&) = delete;

  // Chainable setters (they answer the component).
  ComponentPtr withSize(platform::Size size);
  ComponentPtr withAlignment(unsigned alignment);
  ComponentPtr withIdentifier(std::string identifier);
  ComponentPtr withItemPropertyName(std::string name);

  // Size and vertical margin constraints; none when neither applies.
  std::optional<platform::LayoutConstraints> layoutConstraintsForRowItem(
      const QNCollectionTableViewComponentRowItem& rowItem) const;
  // A further handler runs after the ones added before it.
  void addEventHandler(EventHandler handler);

  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  const std::shared_ptr<platform::View>& view() const { return view_; }
  void setView(std::shared_ptr<platform::View> view) { view_ = std::move(view); }
  unsigned type() const { return type_; }
  void setType(unsigned type) { type_ = type; }
  unsigned alignment() const { return alignment_; }
  void setAlignment(unsigned alignment) { alignment_ = alignment; }
  const platform::EdgeInsets& minimumMargin() const { return minimumMargin_; }
  void setMinimumMargin(const platform::EdgeInsets& margin) { minimumMargin_ = margin; }
  platform::Size size() const { return size_; }
  void setSize(platform::Size size) { size_ = size; }
  const EventHandler& eventHandler() const { return eventHandler_; }
  const std::string& itemPropertyName() const { return itemPropertyName_; }
  void setItemPropertyName(std::string name) { itemPropertyName_ = std::move(name); }

 private:
  std::string identifier_;
  std::shared_ptr<platform::View> view_;
  unsigned type_ = 0;
  unsigned alignment_ = 0;
  platform::EdgeInsets minimumMargin_{10, 10, 10, 10};
  platform::Size size_;
  EventHandler eventHandler_;
  std::string itemPropertyName_;
  // The rowItem field's action target (a control does not hold its target)
  // and text-change observation, ended with the component.
  std::shared_ptr<platform::Object> actionTarget_;
  platform::NotificationCenter::ObserverToken textObserver_ = 0;
};
