// QNCollectionTableViewAccessoryContainerView: the supplementary view data
// sources hand out for accessories. It holds a content view inside its
// insets and reports its preferred size; shown as an item accessory it
// draws a callout whose arrow points up at its item, and re-measures its
// accessory (after the current layout pass) when the content's frame
// changes. Clicks inside it go no further. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNContainerView.h"
#include "QNKit/lists/QNCollectionTableView.h"
#include "QNKit/lists/QNCollectionTableViewAccessory.h"
#include "platform/collection/CollectionView.h"
#include "platform/collection/CollectionViewItem.h"
#include "platform/collection/IndexPath.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/LayoutConstraint.h"

class QN_KIT_EXPORT QNCollectionTableViewAccessoryContainerView
    : public QNContainerView,
      public platform::CollectionViewElement,
      public QNCollectionTableViewTemplateElement {
 public:
  using AccessoryPtr = std::shared_ptr<QNCollectionTableViewAccessory>;

  explicit QNCollectionTableViewAccessoryContainerView(platform::Rect frame = {});
  ~QNCollectionTableViewAccessoryContainerView() override;

  // A container (of a subclass) with its content view: the views of the
  // tree are shared, so the content is added once the container is.
  template <typename Container = QNCollectionTableViewAccessoryContainerView>
  static std::shared_ptr<Container> make(platform::Rect frame = {}) {
    auto container = std::make_shared<Container>(frame);
    container->commonInit();
    return container;
  }

  const std::shared_ptr<platform::View>& contentView() const { return contentView_; }
  void setContentView(std::shared_ptr<platform::View> view);
  // A new record makes the old one measure again next time.
  const AccessoryPtr& accessory() const { return accessory_; }
  void setAccessory(AccessoryPtr accessory);
  const std::optional<platform::IndexPath>& accessoryIndexPath() const {
    return accessoryIndexPath_;
  }
  bool isItemAccessory() const { return isItemAccessory_; }
  // With autoconfigure, becoming an item accessory leaves room for the arrow.
  void setIsItemAccessory(bool isItemAccessory);
  bool isTemplate() const { return isTemplate_; }
  void setIsTemplate(bool isTemplate) override { isTemplate_ = isTemplate; }
  bool autoconfigure() const { return autoconfigure_; }
  void setAutoconfigure(bool autoconfigure) { autoconfigure_ = autoconfigure; }
  const platform::EdgeInsets& contentInsets() const { return contentInsets_; }
  void setContentInsets(const platform::EdgeInsets& insets);
  double arrowWidth() const { return arrowWidth_; }
  void setArrowWidth(double width) { arrowWidth_ = width; }
  double arrowHeight() const { return arrowHeight_; }
  void setArrowHeight(double height) { arrowHeight_ = height; }
  bool animateArrow() const { return animateArrow_; }
  void setAnimateArrow(bool animate) { animateArrow_ = animate; }
  // −1: no progress known (the arrow shows at full height).
  double animationProgress() const { return animationProgress_; }
  void setAnimationProgress(double progress) { animationProgress_ = progress; }

  // The content's fitting size plus the insets.
  platform::Size preferredAccessorySize();
  // The nearest collection view among the superviews.
  platform::CollectionView* parentCollectionView() const;

  void applyLayoutAttributes(const platform::CollectionViewLayoutAttributes& attributes) override;
  View& elementView() override { return *this; }
  void drawRect(const platform::Rect& dirtyRect) override;
  // Swallowed, so the collection view behind does not react; a press on
  // the content view reaches these through the responder chain.
  void mouseDown(const platform::UIEvent&) override {}
  void mouseMoved(const platform::UIEvent&) override {}
  void mouseDragged(const platform::UIEvent&) override {}
  void mouseUp(const platform::UIEvent&) override {}

  const std::shared_ptr<platform::LayoutConstraint>& contentTopConstraint() const {
    return contentTop_;
  }
  const std::shared_ptr<platform::LayoutConstraint>& contentLeftConstraint() const {
    return contentLeft_;
  }
  const std::shared_ptr<platform::LayoutConstraint>& contentRightConstraint() const {
    return contentRight_;
  }

 private:
  void commonInit();
  void installContentConstraints();
  void contentFrameDidChange();
  void stopObservingContent();

  std::shared_ptr<platform::View> contentView_;
  AccessoryPtr accessory_;
  std::optional<platform::IndexPath> accessoryIndexPath_;
  bool isItemAccessory_ = false;
  bool isTemplate_ = false;
  bool autoconfigure_ = true;
  platform::EdgeInsets contentInsets_;
  double arrowWidth_ = 40;
  double arrowHeight_ = 10;
  bool animateArrow_ = false;
  double animationProgress_ = -1;
  std::shared_ptr<platform::LayoutConstraint> contentTop_;
  std::shared_ptr<platform::LayoutConstraint> contentLeft_;
  std::shared_ptr<platform::LayoutConstraint> contentRight_;
  // Required, left and right: content wider than the container's room (a
  // long label) would run past its edges, as the placing constraints above
  // are weak.
  std::shared_ptr<platform::LayoutConstraint> contentWithinLeft_;
  std::shared_ptr<platform::LayoutConstraint> contentWithinRight_;
  platform::NotificationCenter::ObserverToken frameObserver_ = 0;
  double observedHeight_ = 0;
  double observedWidth_ = 0;
};
