// A ready-made sidebar of two parts sharing one selection: a scrolling
// sidebar for the main items and a fixed sidebar after it, stacked along the
// orientation (given when the view is made; set-up reads it once).
//
// Constraints: the scroll view starts at the near edge and is at least the
// view's thickness (plus the top sidebar's margins) long, the bottom
// sidebar follows it and reaches the far edge, both span the cross axis,
// and the two sidebars are equally thick. They are made by the first
// constraint update only.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "QNKit/QNKitExport.h"
#include "QNKit/sidebar/QNSideBarGroup.h"
#include "QNKit/sidebar/QNSideBarView.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace platform {
class KeyedUnarchiver;
}

class QN_KIT_EXPORT QNSideBarGroupView : public platform::View {
 public:
  explicit QNSideBarGroupView(platform::Rect frame = {},
                              QNSideBarOrientation orientation = QNSideBarOrientationVertical);
  static std::shared_ptr<QNSideBarGroupView> initWithFrame(platform::Rect frame);
  static std::shared_ptr<QNSideBarGroupView> initWithOrientation(QNSideBarOrientation orientation);
  // From a window's archive: the record's frame (platform/ui/ViewCoding.h),
  // then the same set-up as initWithFrame (vertical); null when it is malformed.
  static std::shared_ptr<QNSideBarGroupView> initWithCoder(platform::KeyedUnarchiver& coder);
  // Registers "QNSideBarGroupView", a kind of "NSView", with the archive class registry.
  // Once; later calls do nothing.
  static void registerArchiveClass();

  QNSideBarOrientation orientation() const { return orientation_; }
  // Stores only: the sidebars and constraints keep the orientation of set-up.
  void setOrientation(QNSideBarOrientation orientation) { orientation_ = orientation; }
  // Plain accessors: setting one does not rebuild the arrangement.
  const std::shared_ptr<QNSideBarGroup>& group() const { return group_; }
  void setGroup(std::shared_ptr<QNSideBarGroup> group) { group_ = std::move(group); }
  const std::shared_ptr<platform::ScrollView>& topScrollView() const { return topScrollView_; }
  void setTopScrollView(std::shared_ptr<platform::ScrollView> view) {
    topScrollView_ = std::move(view);
  }
  const std::shared_ptr<QNSideBarView>& topView() const { return topView_; }
  void setTopView(std::shared_ptr<QNSideBarView> view) { topView_ = std::move(view); }
  const std::shared_ptr<QNSideBarView>& bottomView() const { return bottomView_; }
  void setBottomView(std::shared_ptr<QNSideBarView> view) { bottomView_ = std::move(view); }
  const platform::LayoutConstraints& allConstraints() const { return allConstraints_; }

  void updateConstraints() override;

 private:
  // Runs once the view is held by a shared pointer (the group needs one).
  void setUp();

  QNSideBarOrientation orientation_ = QNSideBarOrientationVertical;
  std::shared_ptr<QNSideBarGroup> group_;
  std::shared_ptr<platform::ScrollView> topScrollView_;
  std::shared_ptr<QNSideBarView> topView_;
  std::shared_ptr<QNSideBarView> bottomView_;
  platform::LayoutConstraints allConstraints_;
};
