// A ready-made wizard task with one step ("1") that lets the user choose one
// of several tasks: the tasks appear as tiles in a collection view (the
// content view) and, optionally, their categories in a source list grouped
// by top-level category (the side view). Choosing a tile and pressing Next,
// or double-clicking it, pushes the chosen task on the wizard; the wizard
// ends when that task finishes.
//
// The tasks can be limited to category identifiers and to task-identifier
// prefixes; they are listed by display name, case-insensitively. A category
// "a.b" belongs to the group "a", which lists its own tasks and those of its
// subcategories. Next is enabled while a tile is selected.
//
// The views come from the nib "QNWizardTaskSelectorTask" of the bundle that
// holds the class (QNWizardTaskSelectorTaskNib.h), loaded when the wizard
// first asks for the step's content or side view. A session's end drops the
// tasks, the title and the limits: set them again before the next run.
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/sourcelist/QNSourceTableView.h"
#include "QNKit/wizard/QNWizardTask.h"
#include "platform/collection/PrototypeCollectionView.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDelegate.h"

// Keys of a category record, and the key under which the task is attached to
// its collection view.
QN_KIT_EXPORT extern const char kQNWizardTaskSelectorParentCategoryUIDKey[];  // "parentCategoryUID"
QN_KIT_EXPORT extern const char kQNWizardTaskSelectorCategoryUIDKey[];        // "categoryUID"
QN_KIT_EXPORT extern const char kQNWizardTaskSelectorTasksKey[];              // "tasks"
QN_KIT_EXPORT extern const char kQNWizardTaskSelectorCategoryNameKey[];       // "categoryName"
QN_KIT_EXPORT extern const char kQNWizardTaskSelectorTaskKey[];  // "wizardTaskSelectorTask"

class QN_KIT_EXPORT QNWizardTaskSelectorTask : public QNWizardTask,
                                               public platform::TableViewDataSource,
                                               public platform::TableViewDelegate,
                                               public platform::KeyValueObserver {
 public:
  using Task = std::shared_ptr<QNWizardTask>;
  using Tasks = std::vector<Task>;
  // A category record: a dictionary under the keys above, whose "tasks" is
  // an array of the tasks (objects).
  using CategoryRecord = std::shared_ptr<platform::Value>;

  // One step "1", the title "Choose a task:" (from the "QNWizard" table),
  // the category list shown.
  static std::shared_ptr<QNWizardTaskSelectorTask> init();
  QNWizardTaskSelectorTask();
  ~QNWizardTaskSelectorTask() override;

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::optional<std::vector<std::string>>& limitToCategoryUIDs() const {
    return limitToCategoryUIDs_;
  }
  void setLimitToCategoryUIDs(std::optional<std::vector<std::string>> identifiers);
  // An empty list keeps no task at all.
  const std::optional<std::vector<std::string>>& limitToTaskUIDPrefixes() const {
    return limitToTaskUIDPrefixes_;
  }
  void setLimitToTaskUIDPrefixes(std::optional<std::vector<std::string>> prefixes);
  bool showCategoryList() const { return showCategoryList_; }
  void setShowCategoryList(bool show) { showCategoryList_ = show; }
  const Tasks& availableWizardTasks() const { return availableWizardTasks_; }
  void setAvailableWizardTasks(Tasks tasks);
  const std::map<std::string, std::string>& categoryDisplayNameMappingDict() const {
    return categoryDisplayNameMappingDict_;
  }
  void setCategoryDisplayNameMappingDict(std::map<std::string, std::string> names);
  // The table's rows, sorted.
  const std::vector<CategoryRecord>& sortedCategoryDicts() const { return sortedCategoryDicts_; }
  // The tasks shown as tiles; announced to observers of "items".
  const Tasks& items() const { return items_; }
  void setItems(Tasks items);

  // Outlets (the nib connects them).
  std::shared_ptr<platform::ScrollView> categoryScrollView() const { return categoryScrollView_; }
  void setCategoryScrollView(std::shared_ptr<platform::ScrollView> view) {
    categoryScrollView_ = std::move(view);
  }
  std::shared_ptr<QNSourceTableView> categoryTableView() const { return categoryTableView_; }
  void setCategoryTableView(std::shared_ptr<QNSourceTableView> view) {
    categoryTableView_ = std::move(view);
  }
  std::shared_ptr<platform::ScrollView> itemScrollView() const { return itemScrollView_; }
  void setItemScrollView(std::shared_ptr<platform::ScrollView> view) {
    itemScrollView_ = std::move(view);
  }
  std::shared_ptr<platform::PrototypeCollectionView> itemCollectionView() const {
    return itemCollectionView_;
  }
  void setItemCollectionView(std::shared_ptr<platform::PrototypeCollectionView> view) {
    itemCollectionView_ = std::move(view);
  }
  std::shared_ptr<platform::PrototypeCollectionViewItem> itemCollectionViewItem() const {
    return itemCollectionViewItem_;
  }
  void setItemCollectionViewItem(std::shared_ptr<platform::PrototypeCollectionViewItem> item) {
    itemCollectionViewItem_ = std::move(item);
  }
  std::shared_ptr<platform::View> itemCollectionViewItemView() const {
    return itemCollectionViewItemView_;
  }
  void setItemCollectionViewItemView(std::shared_ptr<platform::View> view) {
    itemCollectionViewItemView_ = std::move(view);
  }
  // Not retained: observed for its selection (at once too) while set.
  std::shared_ptr<platform::ArrayController> itemsController() const {
    return itemsController_.lock();
  }
  void setItemsController(const std::shared_ptr<platform::ArrayController>& controller);

  // Loads the nib (once) and sets up its views; false when it cannot load.
  bool loadUI();
  // The available tasks within the limits, by display name.
  Tasks filteredTasks() const;
  // Rebuilds the categories and the tiles from the filtered tasks.
  void refreshContent();
  // The tiles: the selected category's tasks, or all filtered tasks
  // without the category list.
  void refreshItems();
  // A double click on a tile: Next, pressed from code.
  void doubleClickOnRepresentedObject(const std::shared_ptr<platform::Object>& object);
  // Lets go of everything (at a session's end and on destruction).
  void cleanup();

  // --- Wizard hooks ---
  std::shared_ptr<platform::View> sessionContentViewForStepIdentifier(
      const Session& session, const platform::Value& step) override;
  std::shared_ptr<platform::View> sessionSideViewForStepIdentifier(
      const Session& session, const platform::Value& step) override;
  std::optional<std::string> sessionTitleForStepIdentifier(const Session& session,
                                                           const platform::Value& step) override;
  bool sessionHandleNextClick(const Session& session) override;
  void sessionWillChangeFromStepToStep(const Session& session, const platform::Value& from,
                                       const platform::Value& to) override;
  void sessionDidEnd(const Session& session) override;

  // --- Category table ---
  bool respondsToTableViewDataSourceOperation(
      platform::TableViewDataSourceOperation operation) const override;
  std::int64_t numberOfRowsInTableView(platform::TableView& tableView) override;
  platform::Value tableViewObjectValueForTableColumnRow(platform::TableView& tableView,
                                                        platform::TableColumn* column,
                                                        std::int64_t row) override;
  bool respondsToTableViewDelegateOperation(
      platform::TableViewDelegateOperation operation) const override;
  bool tableViewIsGroupRow(platform::TableView& tableView, std::int64_t row) override;
  double tableViewHeightOfRow(platform::TableView& tableView, std::int64_t row) override;
  void tableViewSelectionDidChange(platform::TableView& tableView) override;

  void observeValueForKeyPath(const std::string& keyPath, const std::shared_ptr<Object>& object,
                              const platform::KeyValueChange& change, const void* context) override;

  std::string className() const override { return "QNWizardTaskSelectorTask"; }

  // The tasks of a record.
  static Tasks tasksOfCategory(const CategoryRecord& record);

 private:
  std::shared_ptr<QNWizardTaskSelectorTask> self() {
    return std::static_pointer_cast<QNWizardTaskSelectorTask>(shared_from_this());
  }
  CategoryRecord categoryRecordForIdentifier(const std::string& identifier);
  void nibDidLoad();
  void updateNextButtonState();

  std::string title_;
  std::optional<std::vector<std::string>> limitToCategoryUIDs_;
  std::optional<std::vector<std::string>> limitToTaskUIDPrefixes_;
  bool showCategoryList_ = true;
  Tasks availableWizardTasks_;
  std::vector<CategoryRecord> sortedCategoryDicts_;
  std::map<std::string, CategoryRecord> categoryDictsByCategoryUID_;
  std::map<std::string, std::string> categoryDisplayNameMappingDict_;
  std::shared_ptr<platform::ScrollView> categoryScrollView_;
  std::shared_ptr<QNSourceTableView> categoryTableView_;
  std::shared_ptr<platform::ScrollView> itemScrollView_;
  std::shared_ptr<platform::PrototypeCollectionView> itemCollectionView_;
  std::shared_ptr<platform::PrototypeCollectionViewItem> itemCollectionViewItem_;
  std::shared_ptr<platform::View> itemCollectionViewItemView_;
  std::weak_ptr<platform::ArrayController> itemsController_;
  Tasks items_;
  bool nibLoaded_ = false;
};
