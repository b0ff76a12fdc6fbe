/*
 * Wraps a view controller as a preference pane. The factories store the controller and, if it
 * implements the listener interface, register it as the listener too. Show and hide hooks run the
 * base first and then the controller, while save, free and window events reach the listener
 * through delegateFor before the base. The should-close question differs: a listener that answers
 * it replaces the base.
 */
#include "QNKit/prefs/QNPrefsViewControllerPane.h"

#include <utility>

#include "QNKit/navigation/QNNavigationBar.h"
#include "QNKit/navigation/QNNavigationViewController.h"
#include "QNKit/navigation/QNNavigationViewControllerItem.h"

using Operation = QNPrefsViewControllerPaneDelegateOperation;

std::shared_ptr<QNPrefsViewControllerPane> QNPrefsViewControllerPane::initWithViewController(
    const Controller& viewController, std::string identifier, std::optional<std::string> name,
    const BundlePtr& bundle, std::optional<std::string> imageName,
    std::optional<std::string> tableName) {
  // Only a missing name falls back to the controller's title; an empty string counts as given and
  // stays.
  if (!name && viewController) {
    name = QNNavigationViewControllerItem::navigationControllerItem(*viewController)->title();
  }
  auto pane = std::make_shared<QNPrefsViewControllerPane>();
  // No nib is named, because loadPaneView takes the page from the controller.
  pane->initWithMainBundleNibName(std::nullopt, std::move(tableName), std::move(imageName),
                                  std::move(identifier), name.value_or(std::string()));
  pane->viewController_ = viewController;
  // The cast gives null when the controller does not implement the interface, leaving the pane
  // without a listener until setDelegate is called.
  pane->delegate_ = std::dynamic_pointer_cast<QNPrefsViewControllerPaneDelegate>(viewController);
  pane->setLocalizationBundle(bundle);
  pane->setImageBundle(bundle);
  return pane;
}

std::shared_ptr<QNPrefsViewControllerPane>
QNPrefsViewControllerPane::initWithNavigationViewControllerRootViewController(
    const Controller& rootViewController, std::int64_t navigationBarStyle, std::string identifier,
    std::string name, const BundlePtr& bundle, std::optional<std::string> imageName,
    std::optional<std::string> tableName) {
  auto navigation = QNNavigationViewController::init();
  // The title is set before the push, and from a copy, since the name is moved into the pane
  // further down.
  if (rootViewController && rootViewController->title().empty()) {
    rootViewController->setTitle(name);
  }
  navigation->pushViewController(rootViewController, QNTransitionView::kImmediate, nullptr,
                                 nullptr);
  if (const auto& bar = navigation->navigationBar()) bar->setStyle(navigationBarStyle);
  // The search for a listener in initWithViewController looks at the navigation controller, not at
  // the root controller.
  return initWithViewController(navigation, std::move(identifier), std::move(name), bundle,
                                std::move(imageName), std::move(tableName));
}

// Returns null when the listener is gone or does not answer the operation, so callers need one
// test. The shared pointer keeps the listener alive during the call.
std::shared_ptr<QNPrefsViewControllerPaneDelegate> QNPrefsViewControllerPane::delegateFor(
    Operation operation) const {
  auto listener = delegate_.lock();
  return listener && listener->respondsToPrefsPaneOperation(operation) ? listener : nullptr;
}

// Without a controller no view is set; the base loader is not called in either case.
void QNPrefsViewControllerPane::loadPaneView() {
  if (viewController_) setView(viewController_->view());
}

void QNPrefsViewControllerPane::willShowPaneInPrefs(QNPrefs& prefs) {
  QNPrefsPane::willShowPaneInPrefs(prefs);
  if (viewController_) viewController_->viewWillAppear();
}

void QNPrefsViewControllerPane::didShowPaneInPrefs(QNPrefs& prefs) {
  QNPrefsPane::didShowPaneInPrefs(prefs);
  if (viewController_) viewController_->viewDidAppear();
}

void QNPrefsViewControllerPane::willHidePaneInPrefs(QNPrefs& prefs) {
  QNPrefsPane::willHidePaneInPrefs(prefs);
  if (viewController_) viewController_->viewWillDisappear();
}

void QNPrefsViewControllerPane::didHidePaneInPrefs(QNPrefs& prefs) {
  QNPrefsPane::didHidePaneInPrefs(prefs);
  if (viewController_) viewController_->viewDidDisappear();
}

// The base saves in either case; the listener adds to that step and cannot cancel it.
void QNPrefsViewControllerPane::saveChanges() {
  if (auto listener = delegateFor(Operation::SaveChanges)) {
    listener->viewControllerPrefsPaneSaveChanges(*this);
  }
  QNPrefsPane::saveChanges();
}

// The listener is told before the base does its own freeing.
void QNPrefsViewControllerPane::freeUIResources() {
  if (auto listener = delegateFor(Operation::FreeUIResources)) {
    listener->viewControllerPrefsPaneFreeUIResources(*this);
  }
  QNPrefsPane::freeUIResources();
}

void QNPrefsViewControllerPane::prefsWindowDidOpen(QNPrefs& prefs) {
  if (auto listener = delegateFor(Operation::PrefsWindowDidOpen)) {
    listener->viewControllerPrefsPanePrefsWindowDidOpen(*this, prefs);
  }
  QNPrefsPane::prefsWindowDidOpen(prefs);
}

// The listener's answer is final and the base is not asked. The base decides only if there is no
// listener or it does not claim this operation.
bool QNPrefsViewControllerPane::prefsWindowShouldClose(QNPrefs& prefs) {
  if (auto listener = delegateFor(Operation::PrefsWindowShouldClose)) {
    return listener->viewControllerPrefsPanePrefsWindowShouldClose(*this, prefs);
  }
  return QNPrefsPane::prefsWindowShouldClose(prefs);
}

void QNPrefsViewControllerPane::prefsWindowWillClose(QNPrefs& prefs) {
  if (auto listener = delegateFor(Operation::PrefsWindowWillClose)) {
    listener->viewControllerPrefsPanePrefsWindowWillClose(*this, prefs);
  }
  QNPrefsPane::prefsWindowWillClose(prefs);
}

// As with opening and the will-close event, the base is called whether or not a listener answered.
void QNPrefsViewControllerPane::prefsWindowDidClose(QNPrefs& prefs) {
  if (auto listener = delegateFor(Operation::PrefsWindowDidClose)) {
    listener->viewControllerPrefsPanePrefsWindowDidClose(*this, prefs);
  }
  QNPrefsPane::prefsWindowDidClose(prefs);
}
