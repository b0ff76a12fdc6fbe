// A scroll view for use inside another scrolling view: a wheel event that
// would move it only along axes whose scrollers are hidden goes on to the
// next responder, so the outer view scrolls. Main thread only.
#pragma once

#include "QNKit/QNKitExport.h"
#include "platform/ui/ScrollView.h"

class QN_KIT_EXPORT QNEmbeddedScrollView : public platform::ScrollView {
 public:
  using ScrollView::ScrollView;
  void scrollWheel(const platform::UIEvent& event) override;
};
