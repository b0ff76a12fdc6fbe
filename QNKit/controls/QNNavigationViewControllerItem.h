// The navigation notices of view controllers: a container tells a controller
// just before and after its view is shown (unveiled) or hidden (veiled).
// Controllers that want them derive from this interface and override what
// they need; a controller that does not derive from it is not told.
#pragma once

#include "platform/ui/ViewController.h"

class QNNavigationViewControllerItem {
 public:
  virtual ~QNNavigationViewControllerItem() = default;
  virtual void viewWillUnveil() {}
  virtual void viewDidUnveil() {}
  virtual void viewWillVeil() {}
  virtual void viewDidVeil() {}

  // The controller's notices, when it answers them.
  static QNNavigationViewControllerItem* of(platform::ViewController* controller) {
    return dynamic_cast<QNNavigationViewControllerItem*>(controller);
  }
};
