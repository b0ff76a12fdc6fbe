// The standard host of a guide: its view stacks an inner navigation view
// controller, on which the guide pushes and pops its step views, above a
// panel with the Cancel, Back and Proceed buttons. It is the guide's
// interface delegate (made so at once): it supplies the inner navigation
// controller and the buttons, and when the guide ends it pops itself from
// the navigation controller that hosts it. Escape neither pops a step nor
// the guide; closing the window while the guide sits above another
// controller cancels the guide instead. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNContainerView.h"
#include "QNKit/guide/QNGuide.h"
#include "QNKit/guide/QNGuideInterfaceDelegate.h"
#include "QNKit/navigation/QNNavigationViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

class QN_KIT_EXPORT QNGuideViewController : public platform::ViewController,
                                            public QNGuideInterfaceDelegate {
 public:
  static std::shared_ptr<QNGuideViewController> guideViewControllerWithGuide(
      const std::shared_ptr<QNGuide>& guide);
  QNGuideViewController() = default;

  std::shared_ptr<QNGuide> guide() const { return guide_; }
  std::shared_ptr<QNNavigationViewController> guideNavigationViewController() const {
    return guideNavigationViewController_;
  }
  std::shared_ptr<platform::Button> cancelButton() const { return cancelButton_; }
  std::shared_ptr<platform::Button> backButton() const { return backButton_; }
  std::shared_ptr<platform::Button> proceedButton() const { return proceedButton_; }
  std::shared_ptr<QNContainerView> buttonPanelView() const { return buttonPanel_; }

  // --- Interface delegate ---
  void guideDidEndWithReason(QNGuide& guide, QNGuideEndReason reason) override;
  std::shared_ptr<QNNavigationViewController> navigationViewControllerForGuide(
      QNGuide& guide) override;
  bool respondsToGuideOperation(Operation operation) const override;
  std::shared_ptr<platform::Button> guideButton(QNGuide& guide, QNGuideButton kind) override;

  std::string className() const override { return "QNGuideViewController"; }

 protected:
  // The button panel, the inner navigation controller and the first step
  // of the current task (not animated).
  void loadView() override;

 private:
  void initWithGuide(const std::shared_ptr<QNGuide>& guide);

  std::shared_ptr<QNGuide> guide_;
  std::shared_ptr<QNNavigationViewController> guideNavigationViewController_;
  std::shared_ptr<platform::Button> cancelButton_;
  std::shared_ptr<platform::Button> backButton_;
  std::shared_ptr<platform::Button> proceedButton_;
  std::shared_ptr<QNContainerView> buttonPanel_;
};
