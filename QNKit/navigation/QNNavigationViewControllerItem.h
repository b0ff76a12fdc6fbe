// What every view controller has for living in a navigation stack or a tab
// view controller: a navigation item (made on first request with the
// controller's title at that time), navigation content insets (how much of
// its view a floating bar covers: the top is the bar's height), the walk up
// the parents to the enclosing navigation controller, and four veil hooks
// that containers call just before and after they show (unveil) or hide
// (veil) the controller's view.
//
// Every controller answers through the static operations here. A
// controller that wants to override one derives from this interface: the
// static operations then call its virtual ones, whose base versions are the
// plain behaviour (an override that applies insets calls the base version
// to store them). Item and insets are kept as associated objects of the
// controller, so a plain controller has them too. Main thread.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "QNKit/navigation/QNNavigationItem.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ViewController.h"

class QNNavigationViewController;

class QN_KIT_EXPORT QNNavigationViewControllerItem {
 public:
  virtual ~QNNavigationViewControllerItem() = default;

  // Empty unless overridden.
  virtual void viewWillUnveil() {}
  virtual void viewDidUnveil() {}
  virtual void viewWillVeil() {}
  virtual void viewDidVeil() {}
  // No, unless the controller lays its content out below the insets itself.
  virtual bool navigationContentInsetsSupported() const { return false; }
  // Stores the insets; nothing else.
  virtual void setNavigationContentInsets(const platform::EdgeInsets& insets);
  // The stored item, or a new one titled like the controller.
  virtual std::shared_ptr<QNNavigationItem> navigationControllerItem();

  // The controller's overrides, when it has any.
  static QNNavigationViewControllerItem* of(platform::ViewController* controller) {
    return dynamic_cast<QNNavigationViewControllerItem*>(controller);
  }

  // --- The operations of any controller ---
  static std::shared_ptr<QNNavigationItem> navigationControllerItem(
      platform::ViewController& controller);
  // Replaces the item; null removes it, so the next read makes a fresh one.
  static void setNavigationControllerItem(platform::ViewController& controller,
                                          std::shared_ptr<QNNavigationItem> item);
  // The receiver or the nearest parent that is a navigation controller.
  static std::shared_ptr<QNNavigationViewController> navigationViewController(
      platform::ViewController& controller);
  static bool navigationContentInsetsSupported(platform::ViewController& controller);
  // All zero until insets are set.
  static platform::EdgeInsets navigationContentInsets(const platform::ViewController& controller);
  static void setNavigationContentInsets(platform::ViewController& controller,
                                         const platform::EdgeInsets& insets);
  static void viewWillUnveil(platform::ViewController& controller);
  static void viewDidUnveil(platform::ViewController& controller);
  static void viewWillVeil(platform::ViewController& controller);
  static void viewDidVeil(platform::ViewController& controller);

 protected:
  // The controller this interface is part of.
  platform::ViewController& controller();

 private:
  static std::shared_ptr<QNNavigationItem> storedOrNewItem(platform::ViewController& controller);
  static void storeInsets(platform::ViewController& controller, const platform::EdgeInsets& insets);
};
