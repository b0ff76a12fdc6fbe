/*
 * Keeps an ordered list of items, works out which of them are enabled, and turns a choice into an
 * action sent through the application. A positioned pop-up runs from popUpMenuPositioningItem
 * through popUpAndTrack, which opens and validates the menu and obtains an item, to chooseItem,
 * which validates again before sending. Each menu guards its own fields with mutex_, while the
 * opened menus, pop-up records, queued choices and tracker are shared by the process under
 * openedMutex(). Items, validators and the tracker are called with both locks released, because
 * they may call back into the menu.
 */
#include "platform/ui/Menu.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "platform/core/Messaging.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/Recording.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// A function-local static is built on first use, so the menu code does not depend on the order in
// which globals are initialised.
std::mutex& openedMutex() {
  static std::mutex mutex;
  return mutex;
}

// Entries are shared pointers, so a recorded menu stays alive at least as long as its entry.
RecordLog<std::shared_ptr<Menu>>& opened() {
  static NoDestructor<RecordLog<std::shared_ptr<Menu>>> menus;
  return *menus;
}

// Choices for the next pop-ups; guarded by openedMutex().
std::deque<std::int64_t>& queuedChoices() {
  static NoDestructor<std::deque<std::int64_t>> choices;
  return *choices;
}

// Empty until setPopUpTracker is called; popUpAndTrack then has only the queued choices to go by.
// Guarded by openedMutex().
Menu::PopUpTracker& popUpTracker() {
  static NoDestructor<Menu::PopUpTracker> tracker;
  return *tracker;
}

RecordLog<Menu::PopUpRecord>& popUps() {
  static NoDestructor<RecordLog<Menu::PopUpRecord>> records;
  return *records;
}

}  // namespace

Menu::Menu(std::string title) : title_(std::move(title)) {}

std::string Menu::title() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return title_;
}

void Menu::setTitle(std::string title) {
  std::lock_guard<std::mutex> lock(mutex_);
  title_ = std::move(title);
}

// Answers a copy, so callers can walk the items without the lock while the menu changes.
std::vector<std::shared_ptr<MenuItem>> Menu::items() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_;
}

std::size_t Menu::numberOfItems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.size();
}

std::shared_ptr<MenuItem> Menu::itemAtIndex(std::size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index < items_.size() ? items_[index] : nullptr;
}

// Compares pointers, so two items with the same title are still distinct. A null item gives -1,
// since insertItem never stores one.
std::int64_t Menu::indexOfItem(const std::shared_ptr<MenuItem>& item) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = std::find(items_.begin(), items_.end(), item);
  return found == items_.end() ? -1 : static_cast<std::int64_t>(found - items_.begin());
}

// The first match in menu order wins. The loop walks a copy because title() takes the item's own
// lock.
std::shared_ptr<MenuItem> Menu::itemWithTitle(std::string_view title) const {
  for (const auto& item : items()) {
    if (item->title() == title) return item;
  }
  return nullptr;
}

std::shared_ptr<MenuItem> Menu::itemWithTag(std::int64_t tag) const {
  for (const auto& item : items()) {
    if (item->tag() == tag) return item;
  }
  return nullptr;
}

void Menu::addItem(const std::shared_ptr<MenuItem>& item) {
  // The cast gives the largest size_t, which insertItem clamps to the end of the list.
  insertItem(item, static_cast<std::size_t>(-1));
}

void Menu::insertItem(const std::shared_ptr<MenuItem>& item, std::size_t index) {
  if (!item) return;
  std::shared_ptr<Menu> owner = item->menu();
  // An item already here keeps its position; inserting it again does not move it.
  if (owner.get() == this) return;
  // Runs before this menu's lock is taken, so the locks of the two menus are not held together.
  if (owner) owner->removeItem(item);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With three items, index 9 becomes 3 and the item goes last; index 0 puts it first.
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())),
                  item);
  }
  // Left until the lock is released: setMenu takes the item's lock and then, through setSupermenu,
  // the lock of its submenu.
  item->setMenu(std::static_pointer_cast<Menu>(weak_from_this().lock()));
}

std::shared_ptr<MenuItem> Menu::addItemWithTitle(std::string title, std::string action,
                                                 std::string keyEquivalent) {
  auto item =
      std::make_shared<MenuItem>(std::move(title), std::move(action), std::move(keyEquivalent));
  addItem(item);
  return item;
}

void Menu::removeItem(const std::shared_ptr<MenuItem>& item) {
  if (!item) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find(items_.begin(), items_.end(), item);
    // Returns before detach, so an item that belongs to another menu keeps its link to that menu.
    if (found == items_.end()) return;
    items_.erase(found);
  }
  detach(item);
}

// Past the end itemAtIndex answers null, which removeItem ignores.
void Menu::removeItemAtIndex(std::size_t index) { removeItem(itemAtIndex(index)); }

void Menu::removeAllItems() {
  std::vector<std::shared_ptr<MenuItem>> removed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap empties the list in one step under the lock; the items are then unlinked from the
    // local copy.
    removed.swap(items_);
  }
  for (const auto& item : removed) detach(item);
}

// Clearing the item's menu also clears the supermenu of its submenu, which setMenu passes on.
void Menu::detach(const std::shared_ptr<MenuItem>& item) { item->setMenu(nullptr); }

// The index is looked up first and the lock is free again before the post, so an observer can call
// back into the menu.
void Menu::itemChanged(const std::shared_ptr<MenuItem>& item) {
  const std::int64_t index = indexOfItem(item);
  if (index < 0) return;
  NotificationCenter::defaultCenter().post(kMenuDidChangeItemNotification, weak_from_this().lock(),
                                           Value::dictionary({{kMenuItemIndexKey, index}}));
}

std::shared_ptr<Menu> Menu::supermenu() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return supermenu_.lock();
}

void Menu::setSupermenu(const std::shared_ptr<Menu>& supermenu) {
  std::lock_guard<std::mutex> lock(mutex_);
  supermenu_ = supermenu;
}

bool Menu::autoenablesItems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return autoenablesItems_;
}

void Menu::setAutoenablesItems(bool autoenables) {
  std::lock_guard<std::mutex> lock(mutex_);
  autoenablesItems_ = autoenables;
}

// The first check that applies settles the answer: an item with both a submenu and an action is
// enabled without looking for a receiver. A receiver that does not answer "validateMenuItem"
// counts as consent.
bool Menu::validate(const MenuItem& item) const {
  if (item.isSeparatorItem()) return false;
  if (item.hasSubmenu()) return true;
  std::string action = item.action();
  if (action.empty()) return false;
  std::shared_ptr<Object> receiver =
      Application::sharedApplication()->targetForAction(action, item.target());
  if (!receiver) return false;
  if (!respondsToSelector(*receiver, "validateMenuItem")) return true;
  auto sender = std::const_pointer_cast<Object>(item.weak_from_this().lock());
  return sendMessage(*receiver, "validateMenuItem", {Value(sender)}).boolValue();
}

void Menu::update() {
  // With automatic enabling off, states set by hand through setEnabled are left as they are.
  if (!autoenablesItems()) return;
  // Validators run outside the lock: they may read or change the menu.
  for (const auto& item : items()) item->setEnabled(validate(*item));
}

bool Menu::chooseItem(const std::shared_ptr<MenuItem>& item) {
  if (!item || indexOfItem(item) < 0) return false;
  // Refreshes the enabled states first, so the test below goes by the present receiver and not by
  // the state when the menu was opened.
  update();
  // Separators are tested on their own because setEnabled can turn one on while automatic enabling
  // is off.
  if (!item->isEnabled() || item->isSeparatorItem()) return false;
  std::string action = item->action();
  if (action.empty()) return false;
  return Application::sharedApplication()->sendAction(action, item->target(), item);
}

bool Menu::chooseItemAtIndex(std::size_t index) { return chooseItem(itemAtIndex(index)); }

void Menu::open() {
  // Comes before openedMutex() is taken: a validator that itself opens a menu would otherwise
  // block on that mutex.
  update();
  auto self = std::static_pointer_cast<Menu>(weak_from_this().lock());
  if (!self) return;  // a menu not held by a shared pointer cannot be recorded
  std::lock_guard<std::mutex> lock(openedMutex());
  opened().add(std::move(self));
}

bool Menu::popUpMenuPositioningItem(const std::shared_ptr<MenuItem>& positioningItem,
                                    Point location, View* view) {
  // Recorded before tracking starts, so a pop-up that is dismissed is recorded too.
  if (auto self = std::static_pointer_cast<Menu>(weak_from_this().lock())) {
    std::lock_guard<std::mutex> lock(openedMutex());
    popUps().add({self, positioningItem, location, view});
  }
  std::optional<Rect> anchor;
  if (view && view->window()) {
    const Point inWindow = view->convertPointToView(location, nullptr);
    // The point travels as a rectangle of zero size. Without a view in a window the anchor stays
    // unset.
    anchor = view->window()->convertRectToScreen({inWindow, {0, 0}});
  }
  auto chosen = popUpAndTrack(anchor);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the action is sent, so its receiver can already read highlightedItem(). A
    // dismissed pop-up resets it to null.
    highlightedItem_ = chosen;
  }
  if (!chosen) return false;
  // The result is not passed on: true means that an item was picked, even if the second validation
  // in chooseItem turns it down.
  chooseItem(chosen);
  return true;
}

std::shared_ptr<MenuItem> Menu::highlightedItem() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return highlightedItem_;
}

std::vector<Menu::PopUpRecord> Menu::popUpsForTesting() {
  std::lock_guard<std::mutex> lock(openedMutex());
  return popUps().entries();
}

std::vector<std::shared_ptr<Menu>> Menu::openedMenusForTesting() {
  std::lock_guard<std::mutex> lock(openedMutex());
  return opened().entries();
}

// Empties both logs and the queue but leaves the tracker installed.
void Menu::resetForTesting() {
  std::vector<std::shared_ptr<Menu>> old;  // released after the lock
  std::vector<PopUpRecord> oldPopUps;
  std::lock_guard<std::mutex> lock(openedMutex());
  old = opened().take();
  oldPopUps = popUps().take();
  queuedChoices().clear();
}

// Choices are used in the order queued, one for each pop-up; a -1 uses up its turn as well.
void Menu::queueChoiceForTesting(std::int64_t index) {
  std::lock_guard<std::mutex> lock(openedMutex());
  queuedChoices().push_back(index);
}

void Menu::setPopUpTracker(PopUpTracker tracker) {
  std::lock_guard<std::mutex> lock(openedMutex());
  popUpTracker() = std::move(tracker);
}

std::shared_ptr<MenuItem> Menu::popUpAndTrack(std::optional<Rect> anchor) {
  // Opening validates the items, so the tracker shows current states and the final test on the
  // choice has them to go by.
  open();
  std::int64_t choice = -1;
  PopUpTracker tracker;
  {
    std::lock_guard<std::mutex> lock(openedMutex());
    // A queued choice goes before the tracker, which then stays empty here. With 2 and -1 queued,
    // the first pop-up answers the item at index 2, the second is dismissed and the third goes to
    // the tracker.
    if (!queuedChoices().empty()) {
      choice = queuedChoices().front();
      queuedChoices().pop_front();
    } else {
      tracker = popUpTracker();
    }
  }
  std::shared_ptr<MenuItem> item;
  if (tracker) {
    // Turns the run loop until the person has picked, without the lock.
    item = tracker(*this, anchor);
    // A tracker may answer an item that is not, or no longer, in this menu; that counts as
    // dismissed.
    if (item && indexOfItem(item) < 0) return nullptr;
  } else if (choice >= 0) {
    item = itemAtIndex(static_cast<std::size_t>(choice));
  }
  // Holds for both sources. A queued index past the end arrives here as null.
  if (!item || item->isSeparatorItem() || !item->isEnabled()) return nullptr;
  return item;
}

}  // namespace platform
