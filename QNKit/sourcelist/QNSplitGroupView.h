// A split view whose divider thickness can be set (-1: the platform's) and
// whose dividers take the theme's light-dark divider colour. The action
// view is an outlet for the interface that places it; the class itself
// does not use it.
//
// Main thread only.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/ui/SplitView.h"

namespace platform {
class KeyedUnarchiver;
}
class QN_KIT_EXPORT QNSplitGroupView : public platform::SplitView {
 public:
  explicit QNSplitGroupView(platform::Rect frame = {});
  // From a window's archive: the record's frame (platform/ui/ViewCoding.h),
  // then the same set-up as one made in code; null when it is malformed.
  static std::shared_ptr<QNSplitGroupView> initWithCoder(platform::KeyedUnarchiver& coder);
  // Registers "QNSplitGroupView", a kind of "NSView", with the archive class registry.
  // Once; later calls do nothing.
  static void registerArchiveClass();

  const std::shared_ptr<platform::View>& actionView() const { return actionView_; }
  void setActionView(std::shared_ptr<platform::View> view) { actionView_ = std::move(view); }

  double splitDividerThickness() const { return splitDividerThickness_; }
  // Lays the subviews out again.
  void setSplitDividerThickness(double thickness);

  double dividerThickness() const override;
  std::shared_ptr<const platform::Color> dividerColor() const override;

 private:
  std::shared_ptr<platform::View> actionView_;
  double splitDividerThickness_ = -1;
};
