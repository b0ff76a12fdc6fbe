/*
 * Turns the available tasks into category records and tiles, and the tile selection into the task
 * to push. Data runs one way: a content setter calls refreshContent(), which rebuilds the records
 * and calls refreshItems(), which picks the tiles and announces them through setItems(). The
 * category table reads its rows from the same records, and a new row selection runs refreshItems()
 * again. The items controller's selection comes back by observation and switches the Next button.
 * Content may be set before the nib is loaded, since loading it refreshes the tiles. The task must
 * be owned by a shared pointer before a controller is set or the nib loads.
 */
#include "QNKit/wizard/QNWizardTaskSelectorTask.h"

#include <algorithm>
#include <utility>

#include "QNKit/controls/QNKitStrings.h"
#include "QNKit/wizard/QNWizard.h"
#include "QNKit/wizard/QNWizardTaskSelectorTaskNib.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/StringCase.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/AnimationContext.h"

const char kQNWizardTaskSelectorParentCategoryUIDKey[] = "parentCategoryUID";
const char kQNWizardTaskSelectorCategoryUIDKey[] = "categoryUID";
const char kQNWizardTaskSelectorTasksKey[] = "tasks";
const char kQNWizardTaskSelectorCategoryNameKey[] = "categoryName";
const char kQNWizardTaskSelectorTaskKey[] = "wizardTaskSelectorTask";

namespace {

using platform::Value;

constexpr const char* kSelectorStepIdentifier = "1";
constexpr const char* kSelectorItemsKey = "items";
constexpr const char* kSelectorStringTable = "QNWizard";
constexpr double kSelectorGroupRowHeight = 28;
constexpr double kSelectorRowHeight = 14;
constexpr platform::Size kSelectorMinimumTileSize{168, 168};
constexpr platform::Size kSelectorMaximumTileSize{208, 208};
// Tells the items controller's selection apart from other registrations.
const int kSelectorSelectionContext = 0;

bool selectorByDisplayName(const std::shared_ptr<QNWizardTask>& a,
                           const std::shared_ptr<QNWizardTask>& b) {
  return platform::caseInsensitiveCompare(a->displayName(), b->displayName()) < 0;
}

std::string selectorParentOf(const std::string& identifier) {
  // Without a dot find() gives npos and the whole identifier is returned: "a.b.c" gives "a", and
  // "a" gives "a". A top-level category is thus its own parent, which is what selectorIsGroup()
  // tests.
  return identifier.substr(0, identifier.find('.'));
}

std::string selectorRecordString(const QNWizardTaskSelectorTask::CategoryRecord& record,
                                 const char* key) {
  return (*record)[key].asString();
}

// The record's category is its own group.
bool selectorIsGroup(const QNWizardTaskSelectorTask::CategoryRecord& record) {
  return selectorRecordString(record, kQNWizardTaskSelectorCategoryUIDKey) ==
         selectorRecordString(record, kQNWizardTaskSelectorParentCategoryUIDKey);
}

}  // namespace

// --- Life cycle ------------------------------------------------------------------------

std::shared_ptr<QNWizardTaskSelectorTask> QNWizardTaskSelectorTask::init() {
  return std::make_shared<QNWizardTaskSelectorTask>();
}

QNWizardTaskSelectorTask::QNWizardTaskSelectorTask()
    : title_(QNKitLocalizedString("Choose a task:", kSelectorStringTable)) {
  setStepIdentifiers({Value(kSelectorStepIdentifier)});
}

// A session's end may have run cleanup() before; a second run finds null pointers and empty
// containers and does nothing more.
QNWizardTaskSelectorTask::~QNWizardTaskSelectorTask() { cleanup(); }

void QNWizardTaskSelectorTask::cleanup() {
  // The collection view holds the task without owning it, so the link has to go before the task
  // does.
  if (itemCollectionView_) {
    itemCollectionView_->setAssociatedObject(kQNWizardTaskSelectorTaskKey, Value(),
                                             platform::AssociationPolicy::Assign);
  }
  title_.clear();
  availableWizardTasks_.clear();
  sortedCategoryDicts_.clear();
  categoryDictsByCategoryUID_.clear();
  categoryDisplayNameMappingDict_.clear();
  if (categoryTableView_) {
    // The table may live on in a view tree after the outlet is dropped, so it is detached from
    // this task first.
    categoryTableView_->setDataSource(nullptr);
    categoryTableView_->setDelegate(nullptr);
  }
  // Has to come before the task is gone, as it ends the observation of the selection. Passing null
  // also keeps self() from being called, which could not work from the destructor.
  setItemsController(nullptr);
  categoryScrollView_.reset();
  categoryTableView_.reset();
  itemScrollView_.reset();
  itemCollectionView_.reset();
  itemCollectionViewItem_.reset();
  itemCollectionViewItemView_.reset();
  items_.clear();
  limitToCategoryUIDs_.reset();
  limitToTaskUIDPrefixes_.reset();
  // Lets the next loadUI() load the nib again and connect new views.
  nibLoaded_ = false;
}

// --- Settings ----------------------------------------------------------------------------

void QNWizardTaskSelectorTask::setAvailableWizardTasks(Tasks tasks) {
  availableWizardTasks_ = std::move(tasks);
  refreshContent();
}

void QNWizardTaskSelectorTask::setCategoryDisplayNameMappingDict(
    std::map<std::string, std::string> names) {
  // The records hold copies of these names, so they are rebuilt for a new name to show.
  categoryDisplayNameMappingDict_ = std::move(names);
  refreshContent();
}

void QNWizardTaskSelectorTask::setLimitToTaskUIDPrefixes(
    std::optional<std::vector<std::string>> prefixes) {
  limitToTaskUIDPrefixes_ = std::move(prefixes);
  refreshContent();
}

void QNWizardTaskSelectorTask::setLimitToCategoryUIDs(
    std::optional<std::vector<std::string>> identifiers) {
  limitToCategoryUIDs_ = std::move(identifiers);
  refreshContent();
}

void QNWizardTaskSelectorTask::setItems(Tasks items) {
  // The scope opens before the assignment and lasts until after it, so that observers of "items"
  // are told of the change.
  platform::KeyValueChangeScope scope(*this, kSelectorItemsKey);
  items_ = std::move(items);
}

void QNWizardTaskSelectorTask::setItemsController(
    const std::shared_ptr<platform::ArrayController>& controller) {
  // A controller that is already gone needs no removal. The observer is removed with the same key
  // path and context it was added with.
  if (auto old = itemsController_.lock()) {
    platform::KeyValueObserving::removeObserver(*old, this, platform::kSelectionIndexesKey,
                                                &kSelectorSelectionContext);
    old->unbindContentArray();
  }
  // Stored before observing starts: the initial option sends a notification at once, and
  // updateNextButtonState() then reads the controller from here.
  itemsController_ = controller;
  if (controller) {
    platform::KeyValueObserving::addObserver(controller, self(), platform::kSelectionIndexesKey,
                                             platform::kKeyValueObservingOptionInitial,
                                             &kSelectorSelectionContext);
  }
}

// --- Content -----------------------------------------------------------------------------

QNWizardTaskSelectorTask::Tasks QNWizardTaskSelectorTask::filteredTasks() const {
  // A limit that isn't set lets all tasks through; when both are set a task must meet both.
  // Categories must match exactly, so the limit "a" drops a task of category "a.b", while the task
  // prefix "a.b" also keeps "a.bc". An empty list in either limit keeps nothing.
  Tasks kept;
  if (!limitToCategoryUIDs_ && !limitToTaskUIDPrefixes_) {
    kept = availableWizardTasks_;
  } else {
    for (const auto& task : availableWizardTasks_) {
      if (limitToCategoryUIDs_ &&
          std::find(limitToCategoryUIDs_->begin(), limitToCategoryUIDs_->end(),
                    task->taskCategoryUniqueIdentifier()) == limitToCategoryUIDs_->end()) {
        continue;
      }
      if (limitToTaskUIDPrefixes_ &&
          std::none_of(limitToTaskUIDPrefixes_->begin(), limitToTaskUIDPrefixes_->end(),
                       [&task](const std::string& prefix) {
                         return task->taskUniqueIdentifier().starts_with(prefix);
                       })) {
        continue;
      }
      kept.push_back(task);
    }
  }
  // Stable, so tasks whose names differ in case alone keep the order in which they were supplied.
  std::stable_sort(kept.begin(), kept.end(), selectorByDisplayName);
  return kept;
}

QNWizardTaskSelectorTask::CategoryRecord QNWizardTaskSelectorTask::categoryRecordForIdentifier(
    const std::string& identifier) {
  // Finds the record or makes it. The map and the sorted list share one record object, so tasks
  // set later through the list are seen through the map too.
  if (auto found = categoryDictsByCategoryUID_.find(identifier);
      found != categoryDictsByCategoryUID_.end()) {
    return found->second;
  }
  auto record = std::make_shared<Value>(Value::dictionary(
      {{kQNWizardTaskSelectorParentCategoryUIDKey, Value(selectorParentOf(identifier))},
       {kQNWizardTaskSelectorCategoryUIDKey, Value(identifier)},
       {kQNWizardTaskSelectorTasksKey, Value(platform::Array{})}}));
  // A category without a mapped name gets no "categoryName" entry at all.
  if (auto name = categoryDisplayNameMappingDict_.find(identifier);
      name != categoryDisplayNameMappingDict_.end()) {
    record->set(kQNWizardTaskSelectorCategoryNameKey, Value(name->second));
  }
  categoryDictsByCategoryUID_.emplace(identifier, record);
  // Appended in order of first use; refreshContent() sorts the list once all records exist.
  sortedCategoryDicts_.push_back(record);
  return record;
}

QNWizardTaskSelectorTask::Tasks QNWizardTaskSelectorTask::tasksOfCategory(
    const CategoryRecord& record) {
  Tasks tasks;
  // A null record gives no tasks, and entries that aren't wizard tasks are left out.
  if (!record) return tasks;
  for (const Value& task : (*record)[kQNWizardTaskSelectorTasksKey].asArray()) {
    if (auto wizardTask = task.asObject<QNWizardTask>()) tasks.push_back(wizardTask);
  }
  return tasks;
}

void QNWizardTaskSelectorTask::refreshContent() {
  // Both containers are emptied together, or a lookup would find an old record that is no longer a
  // row.
  sortedCategoryDicts_.clear();
  categoryDictsByCategoryUID_.clear();
  // The tasks of each category as they come, sorted once at the end.
  std::map<const Value*, Tasks> tasksByRecord;
  for (const auto& task : filteredTasks()) {
    const std::string& identifier = task->taskCategoryUniqueIdentifier();
    if (identifier.empty()) {
      platform::log(platform::format("%s: task %@ not added because of missing category UID",
                                     "-[QNWizardTaskSelectorTask refreshContent]",
                                     task->description()));
      continue;
    }
    auto record = categoryRecordForIdentifier(identifier);
    tasksByRecord[record.get()].push_back(task);
    // The task is also listed under its top-level category, whose record is made here if need be,
    // so that a subcategory has a group row above it. A task of "a.b.c" goes to "a.b.c" and "a",
    // but not to "a.b"; a task of "a" is added once.
    const std::string parent = selectorParentOf(identifier);
    if (parent != identifier) {
      tasksByRecord[categoryRecordForIdentifier(parent).get()].push_back(task);
    }
  }
  // Sorts by parent, then puts the group before its subcategories, then goes by display name.
  // Records for "b", "a.x" and "a" come out as "a", "a.x", "b", so the rows of a group follow its
  // heading.
  std::stable_sort(sortedCategoryDicts_.begin(), sortedCategoryDicts_.end(),
                   [](const CategoryRecord& a, const CategoryRecord& b) {
                     const int parents = platform::caseInsensitiveCompare(
                         selectorRecordString(a, kQNWizardTaskSelectorParentCategoryUIDKey),
                         selectorRecordString(b, kQNWizardTaskSelectorParentCategoryUIDKey));
                     if (parents != 0) return parents < 0;
                     if (selectorIsGroup(a) != selectorIsGroup(b)) return selectorIsGroup(a);
                     return platform::caseInsensitiveCompare(
                                selectorRecordString(a, kQNWizardTaskSelectorCategoryNameKey),
                                selectorRecordString(b, kQNWizardTaskSelectorCategoryNameKey)) < 0;
                   });
  for (const auto& record : sortedCategoryDicts_) {
    Tasks& tasks = tasksByRecord[record.get()];
    std::stable_sort(tasks.begin(), tasks.end(), selectorByDisplayName);
    platform::Array values;
    values.reserve(tasks.size());
    // Stored as plain objects; tasksOfCategory() casts them back.
    for (const auto& task : tasks) values.emplace_back(std::static_pointer_cast<Object>(task));
    record->set(kQNWizardTaskSelectorTasksKey, Value(std::move(values)));
  }
  // The table reloads first, because refreshItems() uses its selected row as an index into the new
  // records.
  if (categoryTableView_) categoryTableView_->reloadData();
  refreshItems();
}

void QNWizardTaskSelectorTask::refreshItems() {
  // Without the category list the table's selection has no say.
  if (!showCategoryList_) {
    setItems(filteredTasks());
    return;
  }
  if (!categoryTableView_) return;
  const std::int64_t row = categoryTableView_->selectedRow();
  // With no row selected, or a row past the records, the tiles stay as they are. A group row is a
  // valid choice and shows the tasks of its subcategories too.
  if (row < 0 || row >= static_cast<std::int64_t>(sortedCategoryDicts_.size())) return;
  setItems(tasksOfCategory(sortedCategoryDicts_[static_cast<std::size_t>(row)]));
}

// --- Nib ---------------------------------------------------------------------------------

bool QNWizardTaskSelectorTask::loadUI() {
  // Both the content and the side view hook call this, in whichever order the wizard asks; the
  // flag makes them share one set of views.
  if (nibLoaded_) return true;
  auto bundle = platform::Bundle::frameworkBundle("QNKit");
  if (!bundle) bundle = platform::Bundle::mainBundle();
  if (!bundle) return false;
  // Registered before loading, so that loadNib() can find the nib by name in this bundle.
  QNWizardTaskSelectorTaskNib::registerDefaultNib(*bundle);
  // The flag stays false on failure, so the next request for a view tries again.
  if (!loadNib("QNWizardTaskSelectorTask", bundle, std::nullopt)) return false;
  nibLoaded_ = true;
  nibDidLoad();
  return true;
}

void QNWizardTaskSelectorTask::nibDidLoad() {
  // A duration of 0 keeps the tile sizes and the first tiles from being animated into place.
  platform::AnimationContext::runAnimationGroup(
      [this](platform::AnimationContext& context) {
        context.setDuration(0);
        if (itemCollectionView_) {
          itemCollectionView_->setMinItemSize(kSelectorMinimumTileSize);
          itemCollectionView_->setMaxItemSize(kSelectorMaximumTileSize);
        }
        // Brings in content that was set before the views existed.
        refreshItems();
      },
      nullptr);
  if (itemCollectionView_) {
    // Assigned, not retained: the task owns the collection view, and an owning link back would
    // keep both alive. The tile's mouseDown() looks the task up under this key.
    itemCollectionView_->setAssociatedObject(kQNWizardTaskSelectorTaskKey,
                                             Value(shared_from_this()),
                                             platform::AssociationPolicy::Assign);
  }
}

// --- Wizard hooks ------------------------------------------------------------------------

std::shared_ptr<platform::View> QNWizardTaskSelectorTask::sessionContentViewForStepIdentifier(
    const Session&, const platform::Value&) {
  // A failed load isn't reported here; the outlet is then returned as it is, null if it was never
  // connected.
  loadUI();
  return itemScrollView_;
}

std::shared_ptr<platform::View> QNWizardTaskSelectorTask::sessionSideViewForStepIdentifier(
    const Session&, const platform::Value&) {
  loadUI();
  return showCategoryList_ ? categoryScrollView_ : nullptr;
}

std::optional<std::string> QNWizardTaskSelectorTask::sessionTitleForStepIdentifier(
    const Session&, const platform::Value&) {
  return title_;
}

bool QNWizardTaskSelectorTask::sessionHandleNextClick(const Session& session) {
  auto controller = itemsController();
  if (!controller || controller->selectionIndexes().count() == 0 || !session) return false;
  // With several tiles selected the last index counts. It is applied to items_ directly, so the
  // controller has to present the tasks in the order of items_; one that sorted or filtered them
  // would make Next push a different task.
  const std::uint64_t index = controller->selectionIndexes().indexes().back();
  // Guards against a selection that is out of date with a shorter list of tiles.
  if (index >= items_.size()) return false;
  auto wizard = session->wizard();
  if (!wizard) return false;
  wizard->pushTask(items_[index], kQNWizardTransitionPushFromRight);
  return true;
}

void QNWizardTaskSelectorTask::sessionWillChangeFromStepToStep(const Session& session,
                                                               const platform::Value& from,
                                                               const platform::Value& to) {
  // The base class goes first, so that the settings below have the last word.
  QNWizardTask::sessionWillChangeFromStepToStep(session, from, to);
  if (!session) return;
  // A task chosen here ends the wizard after its last step ("Finish").
  session->setReturnBehaviour(kQNWizardReturnBehaviourEndWizard);
  // Step "1" is the only one here, yet the wizard goes on with the chosen task, hence "Next".
  session->setNextButtonLabel(kQNWizardButtonLabelNext);
}

void QNWizardTaskSelectorTask::sessionDidEnd(const Session& session) {
  // Stops observing the selection before the base class handles the end.
  cleanup();
  QNWizardTask::sessionDidEnd(session);
}

void QNWizardTaskSelectorTask::doubleClickOnRepresentedObject(
    const std::shared_ptr<platform::Object>&) {
  // The clicked object isn't used: Next goes by the controller's selection, as in
  // sessionHandleNextClick().
  auto session = activeSession();
  auto wizard = session ? session->wizard() : nullptr;
  if (wizard) wizard->nextPressed(nullptr);
}

void QNWizardTaskSelectorTask::updateNextButtonState() {
  auto session = activeSession();
  auto controller = itemsController();
  // The initial notification can arrive while no session is active; the button is then left alone.
  if (!session || !controller) return;
  session->setNextButtonState(controller->selectionIndexes().count() > 0
                                  ? kQNWizardButtonStateEnabled
                                  : kQNWizardButtonStateDisabled);
}

void QNWizardTaskSelectorTask::observeValueForKeyPath(const std::string&,
                                                      const std::shared_ptr<Object>&,
                                                      const platform::KeyValueChange& change,
                                                      const void* context) {
  // A prior notification comes before the change, when the selection still has its old count.
  if (context != &kSelectorSelectionContext || change.notificationIsPrior) return;
  updateNextButtonState();
}

// --- Category table ----------------------------------------------------------------------

bool QNWizardTaskSelectorTask::respondsToTableViewDataSourceOperation(
    platform::TableViewDataSourceOperation operation) const {
  // An operation has to be named here as well as overridden for the table to be told of it; the
  // same goes for the delegate operations below.
  return operation == platform::TableViewDataSourceOperation::NumberOfRows ||
         operation == platform::TableViewDataSourceOperation::ObjectValue;
}

std::int64_t QNWizardTaskSelectorTask::numberOfRowsInTableView(platform::TableView&) {
  return static_cast<std::int64_t>(sortedCategoryDicts_.size());
}

platform::Value QNWizardTaskSelectorTask::tableViewObjectValueForTableColumnRow(
    platform::TableView&, platform::TableColumn*, std::int64_t row) {
  // Rows index sortedCategoryDicts_ here and in the delegate methods, so the table must be
  // reloaded whenever that list is rebuilt.
  if (row < 0 || row >= static_cast<std::int64_t>(sortedCategoryDicts_.size())) return {};
  return (
      *sortedCategoryDicts_[static_cast<std::size_t>(row)])[kQNWizardTaskSelectorCategoryNameKey];
}

bool QNWizardTaskSelectorTask::respondsToTableViewDelegateOperation(
    platform::TableViewDelegateOperation operation) const {
  return operation == platform::TableViewDelegateOperation::IsGroupRow ||
         operation == platform::TableViewDelegateOperation::HeightOfRow ||
         operation == platform::TableViewDelegateOperation::SelectionDidChange;
}

bool QNWizardTaskSelectorTask::tableViewIsGroupRow(platform::TableView&, std::int64_t row) {
  if (row < 0 || row >= static_cast<std::int64_t>(sortedCategoryDicts_.size())) return false;
  return selectorIsGroup(sortedCategoryDicts_[static_cast<std::size_t>(row)]);
}

double QNWizardTaskSelectorTask::tableViewHeightOfRow(platform::TableView& tableView,
                                                      std::int64_t row) {
  // A row out of range isn't a group and gets the lower height, 14 rather than 28.
  return tableViewIsGroupRow(tableView, row) ? kSelectorGroupRowHeight : kSelectorRowHeight;
}

// Selecting a category replaces the tiles with its tasks; clearing the selection leaves them.
void QNWizardTaskSelectorTask::tableViewSelectionDidChange(platform::TableView&) { refreshItems(); }
