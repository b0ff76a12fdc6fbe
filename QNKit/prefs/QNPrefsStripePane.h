// A preference pane whose page is a scrolling stripe stack
// (QNStripeStackView.h) filled with the stripes a subclass supplies
// (stackItems). The stack takes the place of the page the pane's nib made,
// at its size, and the window takes the stack's height each time the pane
// has been shown, keeping its top edge. Main thread only.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "QNKit/lists/QNStripeStackView.h"
#include "QNKit/prefs/QNPrefsPane.h"
#include "platform/ui/ScrollView.h"

class QN_KIT_EXPORT QNPrefsStripePane : public QNPrefsPane {
 public:
  // The page's stripes; none here.
  virtual QNStripeStackView::Items stackItems() { return {}; }

  // Replaces the loaded page by a scroll view of its bounds holding the
  // stack (no filler, no vertical scroller, no vertical elasticity, sized
  // with the page), then records the sizes as the base does.
  void paneViewDidLoad() override;
  // adjustWindowSize(false).
  void didShowPaneInPrefs(QNPrefs& prefs) override;
  // Grows or shrinks the window by the difference between the stack's
  // height and the scroll view's, keeping the window's top edge; nothing
  // while the stack is in no window or fits. Animated from the main
  // operation queue when asked.
  void adjustWindowSize(bool animate);

  const std::shared_ptr<platform::ScrollView>& stackScrollView() const { return stackScrollView_; }
  const std::shared_ptr<QNStripeStackView>& stackView() const { return stackView_; }

  std::string className() const override { return "QNPrefsStripePane"; }

 private:
  std::shared_ptr<platform::ScrollView> stackScrollView_;
  std::shared_ptr<QNStripeStackView> stackView_;
};
