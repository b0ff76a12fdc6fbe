// A view controller whose view is a vertical scroll view over a flipped clip
// view and a document view made lazily by a subclass (loadDocumentView). It
// takes navigation content insets: the scroll view's content insets follow
// them, and the content point that sat directly under the old top inset is
// scrolled to sit directly under the new one. A run of inset changes, each
// within 0.25 s of the previous (a bar whose height animates), keeps
// scrolling relative to the point captured at the first. The document view
// is pinned to the clip view's left, right and top; whoever makes it gives
// it its height. Main thread.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "QNKit/navigation/QNNavigationViewControllerItem.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

class QN_KIT_EXPORT QNScrollViewController : public platform::ViewController,
                                             public QNNavigationViewControllerItem {
 public:
  QNScrollViewController() = default;

  // Asks loadDocumentView while none is set; null when it set nothing.
  std::shared_ptr<platform::View> documentView();
  // Installed in the scroll view and pinned at once when the view exists,
  // else when it loads.
  void setDocumentView(std::shared_ptr<platform::View> view);
  std::shared_ptr<platform::ScrollView> scrollView() const { return scrollView_; }
  void setScrollView(std::shared_ptr<platform::ScrollView> scrollView) {
    scrollView_ = std::move(scrollView);
  }
  const std::shared_ptr<platform::ClipView>& clipView() const { return clipView_; }

  bool navigationContentInsetsSupported() const override { return true; }
  void setNavigationContentInsets(const platform::EdgeInsets& insets) override;

 protected:
  void loadView() override;
  // For subclasses: make the document view and hand it to setDocumentView.
  virtual void loadDocumentView() {}

 private:
  // Three constraints: left, right and top to the clip view's.
  void addDocumentViewConstraintsTo(const std::shared_ptr<platform::View>& view);

  std::shared_ptr<platform::ScrollView> scrollView_;
  std::shared_ptr<platform::ClipView> clipView_;
  std::shared_ptr<platform::View> documentView_;
  platform::Point autoScrollViewTopPoint_;
  platform::AbsoluteTime useAutoScrollViewTopPointUntil_ = 0;
};
