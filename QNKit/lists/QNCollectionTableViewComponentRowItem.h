// QNCollectionTableViewComponentRowItem: a row assembled from components in
// one horizontal line: a left group laid out from the content's left edge
// and a right group flush right, each component centred vertically and kept
// its minimum margin from its neighbours. Ready-made formats give an image
// and a label (1), or an image, a label and a disclosure arrow (2). The
// action handler hears its controls' actions and text changes. Main thread
// only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/lists/QNCollectionTableViewComponent.h"
#include "QNKit/lists/QNCollectionTableViewRowItem.h"
#include "platform/core/Object.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/Control.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TextField.h"

QN_KIT_EXPORT extern const char* const kQNCollectionTableViewComponentRowItemIdentifier;

enum : unsigned {
  kQNCollectionTableViewComponentRowItemFormatCustom = 0,
  kQNCollectionTableViewComponentRowItemFormatImageText = 1,
  kQNCollectionTableViewComponentRowItemFormatImageTextDisclosure = 2,
};

// The delegate of its editable fields: Return and Tab end the editing there.
class QN_KIT_EXPORT QNCollectionTableViewComponentRowItem
    : public QNCollectionTableViewRowItem,
      public platform::ControlTextEditingDelegate {
 public:
  using ComponentPtr = std::shared_ptr<QNCollectionTableViewComponent>;
  using ActionHandler = std::function<void(QNCollectionTableViewComponentRowItem& rowItem,
                                           const std::shared_ptr<platform::Object>& sender)>;

  QNCollectionTableViewComponentRowItem();

  // "QNCTVComponentRowItem".
  static const char* itemIdentifier() { return kQNCollectionTableViewComponentRowItemIdentifier; }
  const char* identifierOfItem() const override { return itemIdentifier(); }

  // Formats 1 and 2 build their components (rows 48 high); others are only
  // stored. Acts only on a change.
  unsigned format() const { return format_; }
  void setFormat(unsigned format);
  const std::string& customFormatIdentifier() const { return customFormatIdentifier_; }
  void setCustomFormatIdentifier(std::string identifier) {
    customFormatIdentifier_ = std::move(identifier);
  }

  // Every change of the list lays the components out again.
  const std::vector<ComponentPtr>& components() const { return components_; }
  void setComponents(std::vector<ComponentPtr> components);
  void addComponent(ComponentPtr component);
  void removeComponent(const ComponentPtr& component);
  ComponentPtr componentForIdentifier(const std::string& identifier);
  void layoutComponents();
  const platform::LayoutConstraints& contentConstraints() const { return contentConstraints_; }

  // Each component's event handler, in list order.
  void sendComponentEvent(unsigned code);

  const ActionHandler& actionHandler() const { return actionHandler_; }
  void setActionHandler(ActionHandler handler) { actionHandler_ = std::move(handler); }
  void handleAction(const std::shared_ptr<platform::Object>& sender);
  void controlTextDidChange(const platform::Notification& notification);
  // Return and Tab end the editing and are consumed (so Return sends no
  // action); other commands are not.
  bool controlTextViewDoCommandBySelector(platform::Control& control,
                                          platform::FieldEditor& textView,
                                          const std::string& command) override;

  // A fixed content height; 0 lets the row size itself.
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height) { rowHeight_ = height; }

  void updateRowAppearance() override;
  void viewWillAppear() override;

 protected:
  void loadView() override;
  void loadContentViews() override;
  // Hooks: set-up after construction, and the components of a custom row
  // (called when the content views load). Empty here.
  virtual void setupComponentRowItem() {}
  virtual void loadComponents() {}

 private:
  void setItemProperty(const std::string& name, const std::shared_ptr<platform::View>& view);

  unsigned format_ = kQNCollectionTableViewComponentRowItemFormatCustom;
  std::string customFormatIdentifier_;
  std::vector<ComponentPtr> components_;
  std::optional<std::map<std::string, ComponentPtr>> componentsByIdentifier_;
  platform::LayoutConstraints contentConstraints_;
  ActionHandler actionHandler_;
  double rowHeight_ = 0;
};
