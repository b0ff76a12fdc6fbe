/*
 * Shows a popover in which the user picks the message categories to follow and turns automatic
 * update checks on or off. The interface is built in code and registered as a nib, so loading it
 * fills in the views of the object that owns it. Table rows follow the controller's category list,
 * and each check box reads and writes the controller's subscriptions, while the automatic-check
 * box goes to the user defaults. The popover keeps its owner alive through the view controller's
 * represented object, and closing it breaks that tie.
 */
#include "QNKit/Catalog/QNCatalogUpdateControllerPrefs.h"

#include <algorithm>
#include <string>

#include "QNKit/Kernel/QNBlockAction.h"
#include "QNKit/controls/QNKitStrings.h"
#include "platform/core/KeyValueCoding.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/NibRegistry.h"
#include "platform/storage/UserDefaultsController.h"
#include "platform/ui/ButtonCell.h"
#include "platform/ui/TextField.h"

// Serves both as the nib name and as the table name given to QNKitLocalizedString, so changing it
// affects the loading and the texts.
const char* const kQNCatalogUpdateControllerPrefsNibName = "QNCatalogUpdateControllerPrefs";

namespace {

using platform::Rect;
using platform::Value;

constexpr const char* kChoiceColumnIdentifier = "choice";
constexpr const char* kNameColumnIdentifier = "name";

std::string prefsString(std::string_view key) {
  return QNKitLocalizedString(key, kQNCatalogUpdateControllerPrefsNibName);
}

std::shared_ptr<platform::Bundle> prefsBundle() {
  return platform::Bundle::frameworkBundle("QNKit");
}

// Builds the key path under which the defaults controller exposes a preference: a key "k" becomes
// "values.k".
std::string valuesKeyPath(std::string_view key) { return "values." + std::string(key); }

// The popover's content: a heading, the categories table with a check box
// and a name column, and the automatic-check box under it.
std::optional<std::vector<std::shared_ptr<platform::Object>>> buildPrefsInterface(
    const platform::NibRegistry::LoadContext& context) {
  // An owner of another type makes the build fail, and init then returns null.
  auto owner = std::dynamic_pointer_cast<QNCatalogUpdateControllerPrefs>(context.owner);
  if (!owner) return std::nullopt;
  // Vertical positions count from the bottom edge: the check box covers 20 to 38, the table 60 to
  // 132 and the heading 140 to 157 of the 170 available. The column widths, 24 and 224, add up to
  // the table's 248.
  auto view = std::make_shared<platform::View>(Rect{{0, 0}, {280, 170}});

  auto heading = std::make_shared<platform::TextField>(Rect{{14, 140}, {252, 17}});
  heading->setEditable(false);
  heading->setSelectable(false);
  heading->setBezeled(false);
  heading->setBordered(false);
  heading->setDrawsBackground(false);
  heading->setStringValue(prefsString("Show news about:"));
  view->addSubview(heading);

  auto table = std::make_shared<platform::TableView>(Rect{{16, 60}, {248, 72}});
  auto choice = std::make_shared<platform::TableColumn>(kChoiceColumnIdentifier);
  choice->setWidth(24);
  auto checkBox = std::make_shared<platform::ButtonCell>();
  checkBox->setButtonType(platform::ButtonType::Switch);
  choice->setDataCell(checkBox);
  auto name = std::make_shared<platform::TableColumn>(kNameColumnIdentifier);
  name->setWidth(224);
  // Only the check box column accepts edits; tableViewSetObjectValueForTableColumnRow ignores
  // other columns as well.
  name->setEditable(false);
  table->addTableColumn(choice);
  table->addTableColumn(name);
  view->addSubview(table);

  auto autoCheck = std::make_shared<platform::Button>(
      Rect{{14, 20}, {252, 18}}, prefsString("Check for updates automatically"));
  autoCheck->setButtonType(platform::ButtonType::Switch);
  // The owner holds the button, so an action holding the owner strongly could keep both alive for
  // good.
  std::weak_ptr<QNCatalogUpdateControllerPrefs> weakOwner = owner;
  QNBlockAction::assignBlockAction(
      [weakOwner](QNBlockAction&, const std::shared_ptr<platform::Object>& sender) {
        if (auto prefs = weakOwner.lock()) prefs->takeAutoCheck(sender);
      },
      autoCheck);
  view->addSubview(autoCheck);

  owner->setPopoverView(view);
  owner->setCategoriesTable(table);
  owner->setCategoriesChoiceColumn(choice);
  owner->setCategoriesNameColumn(name);
  owner->setAutoCheckButton(autoCheck);
  // Connected last, because the data source tells columns apart by comparing them with the ones
  // stored on the owner just above.
  table->setDataSource(owner);
  return std::vector<std::shared_ptr<platform::Object>>{view};
}

}  // namespace

QNCatalogUpdateControllerPrefs::~QNCatalogUpdateControllerPrefs() = default;

// Can be called repeatedly: a nib already registered under this name is left as it is, and without
// the bundle nothing is registered.
void QNCatalogUpdateControllerPrefs::registerDefaultNib() {
  auto bundle = prefsBundle();
  if (!bundle || platform::NibRegistry::hasNib(*bundle, kQNCatalogUpdateControllerPrefsNibName)) {
    return;
  }
  platform::NibRegistry::registerNib(*bundle, kQNCatalogUpdateControllerPrefsNibName,
                                     &buildPrefsInterface);
}

std::shared_ptr<platform::Popover>
QNCatalogUpdateControllerPrefs::prefsInPopoverForUpdateController(
    const std::shared_ptr<QNCatalogUpdateController>& updateController) {
  // The local pointer is not what keeps the object alive after this returns; popover() ties it to
  // the popover. A null result means the interface could not be loaded.
  auto prefs = init();
  if (!prefs) return nullptr;
  prefs->setUpdateController(updateController);
  return prefs->popover();
}

std::shared_ptr<QNCatalogUpdateControllerPrefs> QNCatalogUpdateControllerPrefs::init() {
  registerDefaultNib();
  auto prefs = std::make_shared<QNCatalogUpdateControllerPrefs>();
  // The new object is passed as the owner, so buildPrefsInterface has set its views and columns by
  // the time this returns true.
  if (!platform::NibRegistry::loadNibNamed(prefsBundle(), kQNCatalogUpdateControllerPrefsNibName,
                                           prefs, &prefs->nibTrackingObject_)) {
    return nullptr;
  }
  if (prefs->autoCheckButton_) {
    // The preference is read once, when the interface loads. Changes in the other direction are
    // written by takeAutoCheck.
    const bool on = platform::UserDefaultsController::sharedUserDefaultsController()
                        ->valueForPrefsKey(kQNCatalogUpdateControllerPrefsAutocheckForUpdatesKey)
                        .boolValue();
    prefs->autoCheckButton_->setState(on ? platform::kControlStateValueOn
                                         : platform::kControlStateValueOff);
  }
  return prefs;
}

std::shared_ptr<platform::Popover> QNCatalogUpdateControllerPrefs::popover() {
  // The same popover is returned until it closes; popoverDidClose clears it, and a later call
  // builds a new one around the same view.
  if (popover_) return popover_;
  // Needs an object already owned by a shared pointer, which init provides.
  auto self = std::static_pointer_cast<QNCatalogUpdateControllerPrefs>(shared_from_this());
  popoverViewController_ = std::make_shared<platform::ViewController>(popoverView_);
  // Holds this object while the popover exists: until popoverDidClose.
  popoverViewController_->setRepresentedObject(self);
  popover_ = std::make_shared<platform::Popover>();
  popover_->setBehavior(platform::PopoverBehavior::Transient);
  popover_->setContentViewController(popoverViewController_);
  // The delegate connection brings popoverDidClose, which releases the reference set above.
  popover_->setDelegate(self);
  return popover_;
}

// ----- Categories table -----

bool QNCatalogUpdateControllerPrefs::respondsToTableViewDataSourceOperation(
    platform::TableViewDataSourceOperation) const {
  return true;
}

std::int64_t QNCatalogUpdateControllerPrefs::numberOfRowsInTableView(platform::TableView&) {
  // Rows are indexes into messageCategories, and the two methods below look them up in the same
  // list.
  return static_cast<std::int64_t>(QNCatalogUpdateController::messageCategories().size());
}

Value QNCatalogUpdateControllerPrefs::tableViewObjectValueForTableColumnRow(
    platform::TableView&, platform::TableColumn* column, std::int64_t row) {
  const platform::Array categories = QNCatalogUpdateController::messageCategories();
  // An out-of-range row or a missing column gives an empty value instead of reading past the
  // array.
  if (row < 0 || row >= static_cast<std::int64_t>(categories.size()) || !column) return {};
  const Value& category = categories[static_cast<std::size_t>(row)];
  if (column == categoriesNameColumn_.get()) return category[kQNCatalogMessageLocalizedNameKey];
  if (column != categoriesChoiceColumn_.get()) return {};
  auto controller = updateController();
  // Without a controller the box is shown unchecked, while names still appear because they come
  // from the static category list.
  if (!controller) return Value(false);
  const std::string identifier = category[kQNCatalogMessageCategoryKey].asString();
  const auto subscribed = controller->subscribedMessageCategories();
  return Value(std::find(subscribed.begin(), subscribed.end(), identifier) != subscribed.end());
}

void QNCatalogUpdateControllerPrefs::tableViewSetObjectValueForTableColumnRow(
    platform::TableView&, const Value& value, platform::TableColumn* column, std::int64_t row) {
  const platform::Array categories = QNCatalogUpdateController::messageCategories();
  auto controller = updateController();
  // Edits are dropped when there is no controller, when the column is not the check box column or
  // when the row is outside the list.
  if (!controller || !column || column != categoriesChoiceColumn_.get() || row < 0 ||
      row >= static_cast<std::int64_t>(categories.size())) {
    return;
  }
  const std::string identifier =
      categories[static_cast<std::size_t>(row)][kQNCatalogMessageCategoryKey].asString();
  // Kept in the order the categories were subscribed in.
  std::vector<std::string> subscribed = controller->subscribedMessageCategories();
  const bool present =
      std::find(subscribed.begin(), subscribed.end(), identifier) != subscribed.end();
  // Unchecking removes the identifier, and checking appends it only if it is missing. With a and b
  // subscribed, checking c gives a, b, c; unchecking a then gives b, c; checking b again changes
  // nothing. The list goes back to the controller in each case.
  if (!value.boolValue()) {
    std::erase(subscribed, identifier);
  } else if (!present) {
    subscribed.push_back(identifier);
  }
  controller->setSubscribedMessageCategories(std::move(subscribed));
}

void QNCatalogUpdateControllerPrefs::takeAutoCheck(
    const std::shared_ptr<platform::Object>& sender) {
  auto button = std::dynamic_pointer_cast<platform::Button>(sender);
  if (!button) return;
  auto defaultsController = platform::UserDefaultsController::sharedUserDefaultsController();
  // Stores the button's state under the preference that init reads, so the box shows the same
  // choice the next time the interface is loaded.
  platform::setValueForKeyPath(*defaultsController,
                               valuesKeyPath(kQNCatalogUpdateControllerPrefsAutocheckForUpdatesKey),
                               Value(button->state() == platform::kControlStateValueOn));
}

// ----- Popover -----

bool QNCatalogUpdateControllerPrefs::respondsToPopoverOperation(
    platform::PopoverDelegateOperation operation) const {
  // Only the close notification is asked for, as it is the one this object acts on.
  return operation == platform::PopoverDelegateOperation::DidClose;
}

void QNCatalogUpdateControllerPrefs::popoverDidClose(platform::Popover&) {
  // Taken first because clearing the represented object may drop the last other reference; without
  // it the lines below could touch members of a destroyed object.
  auto self = shared_from_this();
  if (popoverViewController_) popoverViewController_->setRepresentedObject(nullptr);
  popoverViewController_.reset();
  popover_.reset();
  // Goes away after the current event, as an autoreleased object would.
  platform::DispatchQueue::main()->async([self] {});
}
