/*
 * The static operations that can be overridden look for the controller's overrides through of()
 * and call the virtual version when they find them. The base virtual versions and the plain route
 * both end in storedOrNewItem or storeInsets, so every controller has the same storage: two
 * associations on the controller itself. The base versions must keep using these helpers, because
 * a call back to the static operation would reach the virtual version again without end.
 */
#include "QNKit/navigation/QNNavigationViewControllerItem.h"

#include "QNKit/Kernel/QNRuntime.h"
#include "QNKit/navigation/QNNavigationViewController.h"

namespace {

// One key object per association, shared by all controllers.
constexpr char kItemKey[] = "QNNavigationControllerItem";
constexpr char kInsetsKey[] = "QNNavigationControllerContentInsets";

// The insets boxed for the association.
class InsetsBox : public platform::Object {
 public:
  // An association holds an object and insets are a plain value, hence the box. A change stores a
  // new box, since the contents are const.
  explicit InsetsBox(const platform::EdgeInsets& insets) : insets(insets) {}
  const platform::EdgeInsets insets;
};

}  // namespace

void QNNavigationViewControllerItem::setNavigationContentInsets(
    const platform::EdgeInsets& insets) {
  storeInsets(controller(), insets);
}

std::shared_ptr<QNNavigationItem> QNNavigationViewControllerItem::navigationControllerItem() {
  return storedOrNewItem(controller());
}

platform::ViewController& QNNavigationViewControllerItem::controller() {
  // A cast between two bases of one object: the deriving class must also be a
  // platform::ViewController, otherwise the reference cast throws std::bad_cast.
  return dynamic_cast<platform::ViewController&>(*this);
}

std::shared_ptr<QNNavigationItem> QNNavigationViewControllerItem::storedOrNewItem(
    platform::ViewController& controller) {
  auto item =
      QNRuntime::getAssociatedObjectForKey(controller, kItemKey).asObject<QNNavigationItem>();
  if (item) return item;
  item = std::make_shared<QNNavigationItem>();
  item->setTitle(controller.title());
  QNRuntime::setRetainedAssociatedObject(controller, item, kItemKey);
  return item;
}

void QNNavigationViewControllerItem::storeInsets(platform::ViewController& controller,
                                                 const platform::EdgeInsets& insets) {
  QNRuntime::setRetainedAssociatedObject(controller, std::make_shared<InsetsBox>(insets),
                                         kInsetsKey);
}

std::shared_ptr<QNNavigationItem> QNNavigationViewControllerItem::navigationControllerItem(
    platform::ViewController& controller) {
  if (auto* hooks = of(&controller)) return hooks->navigationControllerItem();
  return storedOrNewItem(controller);
}

void QNNavigationViewControllerItem::setNavigationControllerItem(
    platform::ViewController& controller, std::shared_ptr<QNNavigationItem> item) {
  QNRuntime::setRetainedAssociatedObject(controller, std::move(item), kItemKey);
}

std::shared_ptr<QNNavigationViewController>
QNNavigationViewControllerItem::navigationViewController(platform::ViewController& controller) {
  // shared_from_this needs a controller that a shared_ptr already owns, so this cannot be called
  // from the controller's constructor.
  auto current = std::dynamic_pointer_cast<platform::ViewController>(controller.shared_from_this());
  while (current) {
    if (auto navigation = std::dynamic_pointer_cast<QNNavigationViewController>(current)) {
      return navigation;
    }
    current = current->parentViewController();
  }
  return nullptr;
}

bool QNNavigationViewControllerItem::navigationContentInsetsSupported(
    platform::ViewController& controller) {
  auto* hooks = of(&controller);
  return hooks && hooks->navigationContentInsetsSupported();
}

platform::EdgeInsets QNNavigationViewControllerItem::navigationContentInsets(
    const platform::ViewController& controller) {
  // Reads what storeInsets wrote, for controllers with overrides too; an override of the setter
  // that skips the base version leaves the old value here.
  auto box = QNRuntime::getAssociatedObjectForKey(controller, kInsetsKey).asObject<InsetsBox>();
  return box ? box->insets : platform::EdgeInsets{};
}

void QNNavigationViewControllerItem::setNavigationContentInsets(
    platform::ViewController& controller, const platform::EdgeInsets& insets) {
  // One branch or the other runs, so an override decides when the value is stored. Storing here
  // first would replace the old insets, which the override may still have to read.
  if (auto* hooks = of(&controller)) {
    hooks->setNavigationContentInsets(insets);
  } else {
    storeInsets(controller, insets);
  }
}

void QNNavigationViewControllerItem::viewWillUnveil(platform::ViewController& controller) {
  if (auto* hooks = of(&controller)) hooks->viewWillUnveil();
}

void QNNavigationViewControllerItem::viewDidUnveil(platform::ViewController& controller) {
  if (auto* hooks = of(&controller)) hooks->viewDidUnveil();
}

void QNNavigationViewControllerItem::viewWillVeil(platform::ViewController& controller) {
  if (auto* hooks = of(&controller)) hooks->viewWillVeil();
}

void QNNavigationViewControllerItem::viewDidVeil(platform::ViewController& controller) {
  if (auto* hooks = of(&controller)) hooks->viewDidVeil();
}
