/*
 * Answers whether the application's path is among the session login items, and changes the list to
 * switch that on or off. While observing, a change of the list runs through the callback into
 * _checkForUpdates(), which looks the path up again and announces the answer only if it differs
 * from the stored one. Switching touches the list alone; the stored answer follows when the change
 * comes back. The path should be set before observing starts, as the first answer is computed
 * there.
 */
#include "QNKit/system/QNLoginItem.h"

#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/runtime/RunLoop.h"
#include "platform/storage/Bundle.h"

const std::shared_ptr<platform::Class>& QNLoginItem::runtimeClass() {
  using L = QNLoginItem;
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<L>("QNLoginItem", platform::Class::root())
          .property("applicationPath", "T@\"NSString\",&", &L::applicationPath,
                    &L::setApplicationPath)
          .property(
              "launchAtLogin", "TB,N",
              // Looking the answer up does not change the item.
              [](const L& item) { return const_cast<L&>(item).launchAtLogin(); },
              &L::setLaunchAtLogin, false)
          .commit();
  return cls;
}

std::shared_ptr<QNLoginItem> QNLoginItem::init() {
  // Registers the class before its first instance exists.
  runtimeClass();
  std::shared_ptr<QNLoginItem> item(new QNLoginItem);
  item->loginItems_ = platform::LoginItemsList::createSessionLoginItems();
  return item;
}

std::shared_ptr<QNLoginItem> QNLoginItem::initWithCurrentApplication() {
  auto item = init();
  if (auto bundle = platform::Bundle::mainBundle())
    item->setApplicationPath(bundle->bundlePath().string());
  // Comes after the path is set, because starting computes the first answer from it.
  item->startObserving();
  return item;
}

std::shared_ptr<QNLoginItem> QNLoginItem::loginItemWithCurrentApplication() {
  return initWithCurrentApplication();
}

QNLoginItem::~QNLoginItem() {
  // Only reached when not observing: an observing item holds itself.
  if (observerToken_ && loginItems_) loginItems_->removeObserver(observerToken_);
}

std::string QNLoginItem::applicationPath() const {
  std::lock_guard lock(applicationPathMutex_);
  return applicationPath_;
}

void QNLoginItem::setApplicationPath(std::string path) {
  std::lock_guard lock(applicationPathMutex_);
  applicationPath_ = std::move(path);
}

// The result tells whether an entry was found, so it is true even when the entries found were just
// removed. Paths must be equal character for character.
bool QNLoginItem::_launchAtLogin(bool remove) {
  if (!loginItems_) return false;
  // The loop walks a snapshot, so removing entries from the list does not upset it.
  const auto snapshot = loginItems_->copySnapshot();
  if (!snapshot) return false;
  const std::string path = applicationPath();
  bool found = false;
  for (const auto& entry : *snapshot) {
    const auto target = platform::LoginItemsList::resolve(entry);
    if (!target || target->string() != path) continue;  // gone targets are passed over
    found = true;
    if (!remove) break;
    loginItems_->remove(entry);
  }
  return found;
}

bool QNLoginItem::launchAtLogin() {
  return isObserving_ ? lastKnownLaunchAtLogin_ : _launchAtLogin(false);
}

void QNLoginItem::setLaunchAtLogin(bool launch) {
  if (!launch) {
    _launchAtLogin(true);
    return;
  }
  // An entry already present is left alone, so switching on twice does not add a second one.
  if (_launchAtLogin(false) || !loginItems_) return;
  loginItems_->insertItemAtEnd(applicationPath());  // a failure shows as NO at the next check
}

void QNLoginItem::_checkForUpdates() {
  const bool answer = _launchAtLogin(false);
  if (answer == lastKnownLaunchAtLogin_) return;
  // Opened before the stored answer changes and closed after it, so that observers are told around
  // the change.
  platform::KeyValueChangeScope scope(*this, "launchAtLogin");
  lastKnownLaunchAtLogin_ = answer;
}

void QNLoginItem::startObserving() {
  if (isObserving_ || !loginItems_) return;
  retainedSelf_ = std::static_pointer_cast<QNLoginItem>(shared_from_this());
  isObserving_ = true;
  std::weak_ptr<QNLoginItem> weak = retainedSelf_;
  // Held weakly because the list keeps this callback; a strong pointer would make the list keep
  // itself alive.
  std::weak_ptr<platform::LoginItemsList> list = loginItems_;
  observerToken_ = loginItems_->addObserver(platform::RunLoop::currentShared(),
                                            platform::kRunLoopCommonModes, [weak, list] {
                                              auto self = weak.lock();
                                              auto items = list.lock();
                                              if (self && items)
                                                QNLoginItemsListChangedCallback(*items, self.get());
                                            });
  // The stored answer starts as false, so an application already in the list is announced as a
  // change here.
  _checkForUpdates();
}

void QNLoginItem::stopObserving() {
  if (!isObserving_) return;
  loginItems_->removeObserver(observerToken_);
  observerToken_ = 0;
  isObserving_ = false;
  // The item's own reference may be the last one. Moved to a local, it is let go only on return,
  // after the members have been written.
  auto keepUntilReturn = std::move(retainedSelf_);
}

void QNLoginItemsListChangedCallback(platform::LoginItemsList&, void* context) {
  if (context) static_cast<QNLoginItem*>(context)->_checkForUpdates();
}
