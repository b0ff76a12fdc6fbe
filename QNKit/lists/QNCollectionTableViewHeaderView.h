// QNCollectionTableViewHeaderView: a collection table's section header: a
// bold title and an optional accessory view at the right end, on a light
// visual-effect background (with an optional cover over it), inside the
// border widths. Subclasses add views and constraints through three hooks;
// the hooks run from commonInit, which make() calls once the header is
// constructed. Main thread only.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNContainerView.h"
#include "platform/collection/CollectionViewItem.h"
#include "platform/graphics/Image.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/LayoutGuide.h"
#include "platform/ui/TextField.h"
#include "platform/ui/VisualEffectView.h"

class QN_KIT_EXPORT QNCollectionTableViewHeaderView : public QNContainerView,
                                                      public platform::CollectionViewElement {
 public:
  explicit QNCollectionTableViewHeaderView(platform::Rect frame = {});

  // A header (of a subclass) with its set-up done.
  template <typename Header = QNCollectionTableViewHeaderView>
  static std::shared_ptr<Header> make(platform::Rect frame = {}) {
    auto header = std::make_shared<Header>(frame);
    header->commonInit();
    return header;
  }

  const std::shared_ptr<platform::TextField>& titleTextField() const { return titleTextField_; }
  const std::shared_ptr<platform::View>& accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<platform::View> view);
  bool visualEffectEnabled() const { return visualEffectEnabled_; }
  void setVisualEffectEnabled(bool enabled);
  bool visualEffectCoverEnabled() const { return visualEffectCoverEnabled_; }
  void setVisualEffectCoverEnabled(bool enabled);
  const std::shared_ptr<platform::VisualEffectView>& visualEffectView() const {
    return visualEffectView_;
  }
  const std::shared_ptr<QNContainerView>& visualEffectCoverView() const {
    return visualEffectCoverView_;
  }
  // The area inside the border widths.
  const std::shared_ptr<platform::LayoutGuide>& containerGuide() const { return containerGuide_; }
  // Only left and right count: the title's and the accessory's distance
  // from the guide's edges.
  const platform::EdgeInsets& contentInsets() const { return contentInsets_; }
  void setContentInsets(const platform::EdgeInsets& insets);
  // Hides the container's: the guide follows the widths.
  void setBorderWidth(const platform::EdgeInsets& width);
  const platform::LayoutConstraints& headerViewConstraints() const { return headerConstraints_; }

  void updateConstraints() override;
  View& elementView() override { return *this; }

 protected:
  // The shared set-up; make() runs it.
  void commonInit();
  // Hooks, empty here: extra views made once, views added after the views
  // were rearranged (to the effect view or the header), and constraints
  // added to the header's own.
  virtual void createViews() {}
  virtual void addViewsToView(platform::View& parent) {}
  virtual void addConstraintsWithParentView(platform::View& parent,
                                            platform::LayoutConstraints& constraints) {}

 private:
  void rebuildConstraints();
  platform::View& contentParent();

  std::shared_ptr<platform::TextField> titleTextField_;
  std::shared_ptr<platform::View> accessoryView_;
  bool visualEffectEnabled_ = false;
  bool visualEffectCoverEnabled_ = false;
  std::shared_ptr<platform::VisualEffectView> visualEffectView_;
  std::shared_ptr<QNContainerView> visualEffectCoverView_;
  std::shared_ptr<platform::LayoutGuide> containerGuide_;
  platform::EdgeInsets contentInsets_{0, 10, 0, 10};
  platform::LayoutConstraints headerConstraints_;
};
