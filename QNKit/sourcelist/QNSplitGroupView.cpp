/*
 * Overrides the two values a split view asks for when it lays out and draws its dividers, the
 * thickness and the colour. Both are worked out on each request, so a changed setting, theme or
 * view state shows at the next one.
 */
#include "QNKit/sourcelist/QNSplitGroupView.h"

#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/ui/ViewCoding.h"

QNSplitGroupView::QNSplitGroupView(platform::Rect frame) : SplitView(frame) {}

std::shared_ptr<QNSplitGroupView> QNSplitGroupView::initWithCoder(
    platform::KeyedUnarchiver& coder) {
  return platform::makeViewWithCoder<QNSplitGroupView>(coder);
}

void QNSplitGroupView::registerArchiveClass() {
  platform::registerViewClassArchivingOnce<QNSplitGroupView>("QNSplitGroupView");
}

void QNSplitGroupView::setSplitDividerThickness(double thickness) {
  // Stored before the layout, which must see the new thickness when it asks for it.
  splitDividerThickness_ = thickness;
  adjustSubviews();
}

double QNSplitGroupView::dividerThickness() const {
  // Only exactly -1 selects the platform's thickness; any other number, 0 included, is returned as
  // it is.
  return splitDividerThickness_ == -1 ? SplitView::dividerThickness() : splitDividerThickness_;
}

std::shared_ptr<const platform::Color> QNSplitGroupView::dividerColor() const {
  return QNTheme::sharedTheme()->lightDarkDividerColorForUIState(QNViewTools::themeUIState(*this));
}
