// The stripe stack: a vertical column of stripes (QNStripeStackItem), the
// flipped document view of a scroll view. Whenever its items, an item's
// visibility or the scroll view's frame change, it composes them top to
// bottom: each visible item gets its minimum height for the width, spare
// height up to the scroll view's content height goes to the earliest items
// that may grow, and what is left to a filler (a notice view) under the
// last item. Moves are animated, items fade in and out, and dropped items
// fade before they leave.
//
// Callers make the scroll view and stack with scrollViewAndStripeStackView,
// set fillEmptySpaceWithFillerView if needed, set the items and put the
// scroll view into a window. The stack's frame is observable (key "frame"),
// so callers can size their window to the composed height.
//
// Main thread only; a `visible` change made on another thread only queues
// the composition onto the main queue.
#pragma once

#include <memory>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/lists/QNStripeStackItem.h"
#include "QNKit/lists/QNStripeStackNoticeView.h"
#include "platform/core/Class.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

class QN_KIT_EXPORT QNStripeStackView : public platform::View, public platform::KeyValueObserver {
 public:
  using Items = std::vector<std::shared_ptr<QNStripeStackItem>>;

  explicit QNStripeStackView(platform::Rect frame = {});
  ~QNStripeStackView() override;
  static const std::shared_ptr<platform::Class>& runtimeClass();

  // A stack of (0, 0, frame size) as the document view of a scroll view of
  // `frame` with an autohiding vertical scroller that draws the window
  // background; the stack goes to `stackView` when given.
  static std::shared_ptr<platform::ScrollView> scrollViewAndStripeStackView(
      std::shared_ptr<QNStripeStackView>* stackView, platform::Rect frame);

  const Items& items() const { return items_; }
  // Stops observing the current items, keeps them until the next
  // composition (to fade out the dropped ones), observes the new ones and
  // composes at once.
  void setItems(Items items);
  void composeItems();

  // Every composition sets the title band's height to 30 and the title's
  // inset to 10 again; the setters store only.
  double titleHeight() const { return titleHeight_; }
  void setTitleHeight(double height) { titleHeight_ = height; }
  double titleIndent() const { return titleIndent_; }
  void setTitleIndent(double indent) { titleIndent_ = indent; }
  // The title text's attributes for every item (bold, truncated at the tail,
  // near black, when the first composition finds none).
  const platform::Value& textAttributes() const { return textAttributes_; }
  void setTextAttributes(platform::Value attributes) { textAttributes_ = std::move(attributes); }
  bool fillEmptySpaceWithFillerView() const { return fillEmptySpace_; }
  void setFillEmptySpaceWithFillerView(bool fill) { fillEmptySpace_ = fill; }
  // Made by the first composition.
  const std::shared_ptr<QNStripeStackNoticeView>& fillerView() const { return fillerView_; }

  void setFrame(const platform::Rect& frame) override;
  bool isFlipped() const override { return true; }
  void drawRect(const platform::Rect& dirtyRect) override;
  void viewDidMoveToSuperview() override;
  void observeValueForKeyPath(const std::string& keyPath,
                              const std::shared_ptr<platform::Object>& object,
                              const platform::KeyValueChange& change, const void* context) override;

 private:
  struct Measure {
    double contentWidth = 0;
    double contentHeight = 0;
    double sum = 0;
  };
  std::shared_ptr<platform::KeyValueObserver> selfAsObserver();
  void observe(const Items& items, bool on);
  Measure measure(const platform::ScrollView& scrollView, bool verticalScroller) const;
  void fadeOutDroppedItems();
  // Answers the spare height the items left.
  double layOutItems(const Items& adopted, double width, double spare);
  void stopFollowingFrameChanges();

  Items items_;
  Items oldItems_;
  double titleHeight_ = 30;
  double titleIndent_ = 10;
  platform::Value textAttributes_;
  bool noCompose_ = false;
  bool isViewResize_ = false;
  platform::NotificationCenter::ObserverToken frameObserver_ = 0;
  const void* currentScrollView_ = nullptr;  // only compared, never followed
  bool fillEmptySpace_ = true;
  std::shared_ptr<QNStripeStackNoticeView> fillerView_;
};
