/*
 * Makes a new scroll view on each call and configures it before returning it; the caller installs
 * the content and document views.
 */
#include "QNKit/navigation/QNScrollViewTools.h"

std::shared_ptr<platform::ScrollView> QNScrollViewTools::verticalScrollView() {
  auto scrollView = std::make_shared<platform::ScrollView>();
  scrollView->setTranslatesAutoresizingMaskIntoConstraints(false);
  scrollView->setAutomaticallyAdjustsContentInsets(false);
  scrollView->setHasHorizontalScroller(false);
  scrollView->setHasVerticalScroller(true);
  scrollView->setAutohidesScrollers(true);
  return scrollView;
}
