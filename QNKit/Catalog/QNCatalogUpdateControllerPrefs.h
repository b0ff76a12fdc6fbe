// The update preferences popover: the news-message categories of an update
// controller, each with a check box, written back as the controller's
// subscribed categories, and the automatic-check setting, kept in the user
// defaults the controller observes.
//
// Show it with
//   auto popover = QNCatalogUpdateControllerPrefs::prefsInPopoverForUpdateController(controller);
//   if (popover) popover->showRelativeToRect(button->bounds(), button, platform::RectEdge::MaxY);
// The object keeps itself alive while its popover is shown (through the
// popover's view controller) and goes away after the popover closes. Each
// request makes a new object and popover. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "QNKit/Catalog/QNCatalogUpdateController.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/ui/Button.h"
#include "platform/ui/Popover.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

// The nib's name in the framework's bundle, and its string table.
QN_KIT_EXPORT extern const char* const kQNCatalogUpdateControllerPrefsNibName;

class QN_KIT_EXPORT QNCatalogUpdateControllerPrefs : public platform::Object,
                                                     public platform::TableViewDataSource,
                                                     public platform::PopoverDelegate {
 public:
  QNCatalogUpdateControllerPrefs() = default;
  ~QNCatalogUpdateControllerPrefs() override;

  // The popover of a new object for the controller; null when the object
  // cannot be made (its nib is missing).
  static std::shared_ptr<platform::Popover> prefsInPopoverForUpdateController(
      const std::shared_ptr<QNCatalogUpdateController>& updateController);
  // Loads the nib with the object as its owner; null when that fails.
  static std::shared_ptr<QNCatalogUpdateControllerPrefs> init();
  // Made on the first call: transient, with the popover view as content.
  std::shared_ptr<platform::Popover> popover();

  // Not owned.
  std::shared_ptr<QNCatalogUpdateController> updateController() const {
    return updateController_.lock();
  }
  void setUpdateController(const std::shared_ptr<QNCatalogUpdateController>& controller) {
    updateController_ = controller;
  }

  // Outlets, set by the nib.
  const std::shared_ptr<platform::View>& popoverView() const { return popoverView_; }
  void setPopoverView(std::shared_ptr<platform::View> view) { popoverView_ = std::move(view); }
  const std::shared_ptr<platform::TableView>& categoriesTable() const { return categoriesTable_; }
  void setCategoriesTable(std::shared_ptr<platform::TableView> table) {
    categoriesTable_ = std::move(table);
  }
  const std::shared_ptr<platform::TableColumn>& categoriesChoiceColumn() const {
    return categoriesChoiceColumn_;
  }
  void setCategoriesChoiceColumn(std::shared_ptr<platform::TableColumn> column) {
    categoriesChoiceColumn_ = std::move(column);
  }
  const std::shared_ptr<platform::TableColumn>& categoriesNameColumn() const {
    return categoriesNameColumn_;
  }
  void setCategoriesNameColumn(std::shared_ptr<platform::TableColumn> column) {
    categoriesNameColumn_ = std::move(column);
  }
  const std::shared_ptr<platform::Button>& autoCheckButton() const { return autoCheckButton_; }
  void setAutoCheckButton(std::shared_ptr<platform::Button> button) {
    autoCheckButton_ = std::move(button);
  }

  // Table data source: one row per message category.
  bool respondsToTableViewDataSourceOperation(
      platform::TableViewDataSourceOperation operation) const override;
  std::int64_t numberOfRowsInTableView(platform::TableView& tableView) override;
  platform::Value tableViewObjectValueForTableColumnRow(platform::TableView& tableView,
                                                        platform::TableColumn* column,
                                                        std::int64_t row) override;
  void tableViewSetObjectValueForTableColumnRow(platform::TableView& tableView,
                                                const platform::Value& value,
                                                platform::TableColumn* column,
                                                std::int64_t row) override;

  // The automatic-check box was clicked: its state goes to the defaults.
  void takeAutoCheck(const std::shared_ptr<platform::Object>& sender);

  bool respondsToPopoverOperation(platform::PopoverDelegateOperation operation) const override;
  void popoverDidClose(platform::Popover& popover) override;

 private:
  static void registerDefaultNib();

  std::shared_ptr<platform::TableView> categoriesTable_;
  std::shared_ptr<platform::TableColumn> categoriesChoiceColumn_;
  std::shared_ptr<platform::TableColumn> categoriesNameColumn_;
  std::weak_ptr<QNCatalogUpdateController> updateController_;
  std::vector<std::shared_ptr<platform::Object>> nibTrackingObject_;
  std::shared_ptr<platform::Popover> popover_;
  std::shared_ptr<platform::View> popoverView_;
  std::shared_ptr<platform::ViewController> popoverViewController_;
  std::shared_ptr<platform::Button> autoCheckButton_;
};
