// A preference pane showing a view controller (optionally as the root of a
// navigation view controller): the controller's view is the page, the
// pane's show and hide hooks become the controller's appear and disappear
// calls, and the pane's save, free and window events go to its listener
// first (the view controller itself when it adopts the listener interface).
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/prefs/QNPrefsPane.h"
#include "platform/ui/ViewController.h"

class QNPrefsViewControllerPane;

enum class QNPrefsViewControllerPaneDelegateOperation {
  SaveChanges,
  FreeUIResources,
  PrefsWindowDidOpen,
  PrefsWindowShouldClose,
  PrefsWindowWillClose,
  PrefsWindowDidClose,
};

// Every operation is optional: the pane calls only those the listener
// says it answers.
class QNPrefsViewControllerPaneDelegate {
 public:
  virtual ~QNPrefsViewControllerPaneDelegate() = default;
  virtual bool respondsToPrefsPaneOperation(
      QNPrefsViewControllerPaneDelegateOperation /*operation*/) const {
    return false;
  }
  virtual void viewControllerPrefsPaneSaveChanges(QNPrefsViewControllerPane& /*pane*/) {}
  virtual void viewControllerPrefsPaneFreeUIResources(QNPrefsViewControllerPane& /*pane*/) {}
  virtual void viewControllerPrefsPanePrefsWindowDidOpen(QNPrefsViewControllerPane& /*pane*/,
                                                         QNPrefs& /*prefs*/) {}
  virtual bool viewControllerPrefsPanePrefsWindowShouldClose(QNPrefsViewControllerPane& /*pane*/,
                                                             QNPrefs& /*prefs*/) {
    return true;
  }
  virtual void viewControllerPrefsPanePrefsWindowWillClose(QNPrefsViewControllerPane& /*pane*/,
                                                           QNPrefs& /*prefs*/) {}
  virtual void viewControllerPrefsPanePrefsWindowDidClose(QNPrefsViewControllerPane& /*pane*/,
                                                          QNPrefs& /*prefs*/) {}
};

class QN_KIT_EXPORT QNPrefsViewControllerPane : public QNPrefsPane {
 public:
  using Controller = std::shared_ptr<platform::ViewController>;

  // Without a name, the controller's navigation item title names the pane.
  // The bundle holds the image and the string table.
  static std::shared_ptr<QNPrefsViewControllerPane> initWithViewController(
      const Controller& viewController, std::string identifier, std::optional<std::string> name,
      const BundlePtr& bundle, std::optional<std::string> imageName,
      std::optional<std::string> tableName);
  // The root controller pushed (not animated) on a new navigation view
  // controller with that bar style, titled with the name when it has no
  // title; the navigation controller is the pane's controller.
  static std::shared_ptr<QNPrefsViewControllerPane>
  initWithNavigationViewControllerRootViewController(const Controller& rootViewController,
                                                     std::int64_t navigationBarStyle,
                                                     std::string identifier, std::string name,
                                                     const BundlePtr& bundle,
                                                     std::optional<std::string> imageName,
                                                     std::optional<std::string> tableName);

  // The page is the controller's view.
  void loadPaneView() override;
  void willShowPaneInPrefs(QNPrefs& prefs) override;
  void didShowPaneInPrefs(QNPrefs& prefs) override;
  void willHidePaneInPrefs(QNPrefs& prefs) override;
  void didHidePaneInPrefs(QNPrefs& prefs) override;
  void saveChanges() override;
  void freeUIResources() override;
  void prefsWindowDidOpen(QNPrefs& prefs) override;
  bool prefsWindowShouldClose(QNPrefs& prefs) override;
  void prefsWindowWillClose(QNPrefs& prefs) override;
  void prefsWindowDidClose(QNPrefs& prefs) override;

  const Controller& viewController() const { return viewController_; }
  // Not retained.
  std::shared_ptr<QNPrefsViewControllerPaneDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QNPrefsViewControllerPaneDelegate>& delegate) {
    delegate_ = delegate;
  }

  std::string className() const override { return "QNPrefsViewControllerPane"; }

 private:
  // The listener when it answers the operation.
  std::shared_ptr<QNPrefsViewControllerPaneDelegate> delegateFor(
      QNPrefsViewControllerPaneDelegateOperation operation) const;

  Controller viewController_;
  std::weak_ptr<QNPrefsViewControllerPaneDelegate> delegate_;
};
