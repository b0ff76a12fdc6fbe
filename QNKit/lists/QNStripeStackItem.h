// One stripe of a stripe stack: a content view, optionally under a title
// band, ending in a one-point divider line at the bottom. Its `visible` flag
// is observed (key-value observing, key "visible") by the stack that shows
// it; setting it is what makes the stack recompose. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/theme/QNThemeUIState.h"
#include "platform/core/Class.h"
#include "platform/ui/View.h"

class QNStripeStackView;

class QN_KIT_EXPORT QNStripeStackItem : public platform::View {
 public:
  using CalculateVisibilityBlock =
      std::function<bool(QNStripeStackView* stackView, QNStripeStackItem& item)>;

  QNStripeStackItem();
  ~QNStripeStackItem() override;
  // A title band shows exactly when a title is given.
  static std::shared_ptr<QNStripeStackItem> initWithTitle(std::optional<std::string> title,
                                                          std::optional<std::string> identifier,
                                                          std::shared_ptr<platform::View> view,
                                                          bool visible,
                                                          CalculateVisibilityBlock block);
  static const std::shared_ptr<platform::Class>& runtimeClass();

  const std::shared_ptr<platform::View>& view() const { return view_; }
  // Takes the view's size as the minimum and its height (at any width) as
  // the maximum; adds no subview and does not recompose.
  void setView(std::shared_ptr<platform::View> view);
  // A notice view's height for its text at that width, else the minimum height.
  double minimumHeightForWidth(double width) const;
  // Runs the visibility rule, if any, and sets `visible` when its answer differs.
  void recalculateVisibilityForStackView(QNStripeStackView* stackView);

  // The painters drawRect uses; subclasses may draw their own backgrounds.
  virtual void drawSectionHeaderBackgroundInRect(const platform::Rect& rect, QNThemeUIState state);
  virtual void drawSectionBodyBackgroundInRect(const platform::Rect& rect, QNThemeUIState state);

  // Plain accessors: none redraws or recomposes by itself (`visible`
  // announces its change to observers).
  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  const std::optional<std::string>& itemIdentifier() const { return itemIdentifier_; }
  void setItemIdentifier(std::optional<std::string> id) { itemIdentifier_ = std::move(id); }
  bool showTitle() const { return showTitle_; }
  void setShowTitle(bool show) { showTitle_ = show; }
  platform::Size minimumSize() const { return minimumSize_; }
  void setMinimumSize(platform::Size size) { minimumSize_ = size; }
  platform::Size maximumSize() const { return maximumSize_; }
  void setMaximumSize(platform::Size size) { maximumSize_ = size; }
  bool visible() const { return visible_; }
  void setVisible(bool visible);
  const CalculateVisibilityBlock& calculateVisibilityBlock() const { return visibilityBlock_; }
  void setCalculateVisibilityBlock(CalculateVisibilityBlock block) {
    visibilityBlock_ = std::move(block);
  }
  bool isLastItem() const { return isLastItem_; }
  void setIsLastItem(bool last) { isLastItem_ = last; }

  void drawRect(const platform::Rect& dirtyRect) override;

 private:
  bool showTitle_ = false;
  std::optional<std::string> title_;
  std::optional<std::string> itemIdentifier_;
  std::shared_ptr<platform::View> view_;
  platform::Size minimumSize_;
  platform::Size maximumSize_;
  bool visible_ = false;
  CalculateVisibilityBlock visibilityBlock_;
  bool isLastItem_ = false;
};
