// The bar at the top of a navigation controller. For the top item of its
// own item list it shows a back button titled with the previous item's
// title, an optional title image and the title (centred as a group in the
// row), an optional right view at the row's right end and an optional
// adjacent view, full width, under the row; optionally also its own window
// buttons at the row's left end. Pushes and pops change all of these and
// the bar's height together, animated in one group (the steps that must
// wait for the end run in its completion). Three looks: white (0),
// vibrant (1), vibrant with a white tint and a black bottom line (2). A
// mouse-down on a bar touching its window's top drags the window.
//
// The bar reads an item's fields only while showing it. The delegate (not
// retained) may refuse pushes, pops and the back button's own pop. Main
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNContainerView.h"
#include "QNKit/controls/QNWindowButtonsView.h"
#include "QNKit/navigation/QNNavigationBarButton.h"
#include "QNKit/navigation/QNNavigationItem.h"
#include "platform/core/Class.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/LayoutGuide.h"
#include "platform/ui/TextField.h"
#include "platform/ui/VisualEffectView.h"

class QNNavigationBar;

// Every operation is optional: the defaults allow everything and listen to
// nothing.
class QN_KIT_EXPORT QNNavigationBarDelegate {
 public:
  virtual ~QNNavigationBarDelegate() = default;
  virtual bool navigationBarShouldPushItem(QNNavigationBar&, QNNavigationItem&) { return true; }
  virtual void navigationBarDidPushItem(QNNavigationBar&, QNNavigationItem&) {}
  // Asked for every item a pop would remove, lowest first; any no keeps all.
  virtual bool navigationBarShouldPopItem(QNNavigationBar&, QNNavigationItem&) { return true; }
  virtual void navigationBarDidPopItem(QNNavigationBar&, QNNavigationItem&) {}
  // No: the bar does not pop (the delegate takes care of it).
  virtual bool navigationBarShouldAllowBackButtonPress(QNNavigationBar&) { return true; }
};

class QN_KIT_EXPORT QNNavigationBar : public QNContainerView {
 public:
  using Items = std::vector<std::shared_ptr<QNNavigationItem>>;

  // The built bar, laid out for automatic layout, with no items.
  static std::shared_ptr<QNNavigationBar> init();
  QNNavigationBar();
  static const std::shared_ptr<platform::Class>& runtimeClass();

  void pushNavigationItem(const std::shared_ptr<QNNavigationItem>& item, bool animated);
  void popToNavigationItem(const std::shared_ptr<QNNavigationItem>& item, bool animated);
  void popNavigationItemAnimated(bool animated);
  // The back button's action.
  void back(const std::shared_ptr<platform::Object>& sender);

  // The bar's height with the item on top: its row (none while the item
  // hides the bar) and its adjacent view's fitting height.
  double barHeightWithItem(const QNNavigationItem* item);

  double barHeight() const { return barHeight_; }
  void setBarHeight(double height);
  platform::Size titleImageSize() const { return titleImageSize_; }
  void setTitleImageSize(platform::Size size);
  std::int64_t windowButtonsStyle() const { return windowButtonsStyle_; }
  void setWindowButtonsStyle(std::int64_t style);
  std::int64_t style() const { return style_; }
  void setStyle(std::int64_t style);
  bool drawSeperatorBetweenBarAndAjacentViews() const { return drawSeparator_; }
  void setDrawSeperatorBetweenBarAndAjacentViews(bool draw) { drawSeparator_ = draw; }
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double duration) { animationDuration_ = duration; }

  const Items& items() const { return items_; }
  std::shared_ptr<QNNavigationItem> topItem() const;
  std::shared_ptr<QNNavigationItem> backItem() const;
  const std::shared_ptr<platform::TextField>& titleLabel() const { return titleLabel_; }
  // Stores the label without installing it.
  void setTitleLabel(std::shared_ptr<platform::TextField> label) { titleLabel_ = std::move(label); }
  const std::shared_ptr<platform::VisualEffectView>& vibrantBackgroundView() const {
    return vibrantView_;
  }
  const std::shared_ptr<QNContainerView>& backgroundTintView() const { return tintView_; }
  std::shared_ptr<QNNavigationBarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QNNavigationBarDelegate>& delegate) {
    delegate_ = delegate;
  }

  // Parts of the bar, for the controller and for looking at them.
  const std::shared_ptr<QNNavigationBarButton>& backButton() const { return backButton_; }
  const std::shared_ptr<platform::ImageView>& titleImage() const { return titleImage_; }
  const std::shared_ptr<QNContainerView>& navigationBarContainer() const { return row_; }
  const std::shared_ptr<QNWindowButtonsView>& windowButtonsView() const { return windowButtons_; }
  const std::shared_ptr<platform::View>& currentAdjacentView() const { return adjacentView_; }
  double currentAdjacentViewHeight() const { return adjacentViewHeight_; }
  const std::shared_ptr<platform::View>& currentRightView() const { return rightView_; }
  const std::shared_ptr<platform::LayoutConstraint>& heightConstraint() const {
    return heightConstraint_;
  }

  void mouseDown(const platform::UIEvent& event) override;

 private:
  using Step = std::function<void()>;

  void build();
  void updateNavigationBarContainerConstraints();
  void setNavigationBarLayoutView(platform::View* view);
  void removeBackgroundViews();
  double effectiveBarContainerHeightWithItem(const QNNavigationItem* item) const;
  // Shows the new top item, coming from the one shown before.
  void updateWithItem(const std::shared_ptr<QNNavigationItem>& item,
                      const std::shared_ptr<QNNavigationItem>& from, bool animated);
  void addBackButtonSteps(std::size_t index, const QNNavigationItem& item, bool animated,
                          std::vector<Step>& animation, std::vector<Step>& settle);
  void addTitleSteps(const QNNavigationItem& item, bool animated, std::vector<Step>& animation,
                     std::vector<Step>& settle);
  void addAdjacentViewSteps(const QNNavigationItem& item, std::vector<Step>& animation,
                            std::vector<Step>& settle);
  void addRightViewSteps(const QNNavigationItem& item, std::vector<Step>& animation,
                         std::vector<Step>& settle);
  void setRowSeparator(bool shown);

  double barHeight_ = 0;
  platform::Size titleImageSize_;
  Items items_;
  std::shared_ptr<platform::View> adjacentView_;
  double adjacentViewHeight_ = 0;
  std::shared_ptr<platform::View> rightView_;
  std::shared_ptr<QNContainerView> row_;
  platform::LayoutConstraints rowConstraints_;
  platform::View* layoutView_ = nullptr;  // the bar or one of its background views
  std::shared_ptr<platform::ImageView> titleImage_;
  std::shared_ptr<platform::TextField> titleLabel_;
  std::shared_ptr<QNNavigationBarButton> backButton_;
  std::shared_ptr<platform::LayoutConstraint> imageWidthConstraint_, imageHeightConstraint_;
  std::shared_ptr<platform::LayoutConstraint> imageLabelSpacingConstraint_;
  std::shared_ptr<platform::LayoutConstraint> heightConstraint_;
  std::shared_ptr<platform::LayoutConstraint> rowHeightConstraint_;
  std::int64_t windowButtonsStyle_ = 0;
  std::shared_ptr<QNWindowButtonsView> windowButtons_;
  std::int64_t style_ = -1;
  bool drawSeparator_ = true;
  std::shared_ptr<platform::VisualEffectView> vibrantView_;
  std::shared_ptr<QNContainerView> tintView_;
  double animationDuration_ = 0.3;
  std::weak_ptr<QNNavigationBarDelegate> delegate_;
};
