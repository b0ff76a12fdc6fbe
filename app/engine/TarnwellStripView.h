// The Navigator strip: the whole content of the Navigator panel at a screen
// edge. A push button with two parts: the arrow part next to the edge (a
// rounded tab with a chevron pointing at the edge) whose click sends the
// button's action, and a row of application items that slides out of it
// when the right action toggles it. The strip lays the items out, resizes its
// panel with a bouncing animation when the row shows or hides, fades removed
// items out, offers a close button on an item the pointer rests on, and
// draws the arrow part.
//
// Geometry, with h the bounds' height: the arrow is A = floor(h / 2) wide
// and each item h wide, so the strip with n items is A + n·h wide.
//
// Side 1 sits at the left screen edge (arrow left, items to its right),
// side 2 at the right; any other side lays out and draws nothing. Main
// thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"

namespace platform {
class Timer;
}  // namespace platform

class TarnwellStripItemView;

class TarnwellStripView : public platform::Button {
 public:
  using Items = std::vector<std::shared_ptr<TarnwellStripItemView>>;
  // No removal running.
  static constexpr std::uint64_t kNoRemovedItemIndex = std::numeric_limits<std::int64_t>::max();

  static double shadowSize() { return 5; }
  static std::shared_ptr<TarnwellStripView> initWithFrame(platform::Rect frame);
  explicit TarnwellStripView(platform::Rect frame = {});
  ~TarnwellStripView() override;
  static const std::shared_ptr<platform::Class>& runtimeClass();

  int side() const { return side_; }
  void setSide(int side) { side_ = side; }
  // The list is adopted, not copied; removeItem changes it in place.
  const std::shared_ptr<Items>& items() const { return items_; }
  void setItems(std::shared_ptr<Items> items);
  void addItems(const Items& items, std::size_t index) {}
  // Fades the item out and closes the gap; nothing for an item not listed.
  void removeItem(const std::shared_ptr<TarnwellStripItemView>& item);
  bool itemsVisible() const { return itemsVisible_; }
  // Resizes the window to show or hide the row, overshooting by 15 points:
  // 0.4 s for a change, 0.2 s otherwise.
  void setItemsVisible(bool visible);
  double totalArrowWidth() const;
  double totalWidthForItems() const;
  double horizontalHiddenSize() const { return horizontalHiddenSize_; }
  double stripShadowSize() const { return shadowSize_; }

  // The right button's action and its receiver (not retained).
  void setRightTarget(const std::shared_ptr<platform::Object>& target) { rightTarget_ = target; }
  void setRightAction(std::string action) { rightAction_ = std::move(action); }
  const std::string& rightAction() const { return rightAction_; }

  const std::shared_ptr<TarnwellStripItemView>& hoveredItem() const { return hoveredItem_; }
  void setHoveredItem(std::shared_ptr<TarnwellStripItemView> item) {
    hoveredItem_ = std::move(item);
  }
  const std::shared_ptr<platform::Timer>& hoverTimer() const { return hoverTimer_; }
  // Invalidates the previous timer and schedules this one (common modes).
  void setHoverTimer(std::shared_ptr<platform::Timer> timer);
  void displayCloseButtonOnItem(const std::shared_ptr<TarnwellStripItemView>& item);
  void closeButtonHit();
  const std::shared_ptr<platform::View>& itemsContainerView() const { return itemsContainerView_; }
  const std::shared_ptr<platform::Button>& closeButtonView() const { return closeButtonView_; }
  std::uint64_t lastRemovedItemIndex() const { return lastRemovedItemIndex_; }

  void updateItemsLayoutWithAnimation(bool animate);

  void rightMouseDown(const platform::UIEvent& event) override;
  void rightMouseUp(const platform::UIEvent& event) override;
  void drawRect(const platform::Rect& dirtyRect) override;

  std::string className() const override { return "TarnwellStripView"; }

 private:
  void observeItem(const std::shared_ptr<TarnwellStripItemView>& item);
  void stopObservingItem(TarnwellStripItemView& item);
  void itemHoverChanged(const std::shared_ptr<TarnwellStripItemView>& item);
  void sendRightAction();
  void removeCloseButton();

  int side_ = 0;
  std::shared_ptr<Items> items_;
  double horizontalHiddenSize_ = 20;
  double shadowSize_ = 5;
  double rightMouseDownTimeStamp_ = 0;
  std::string rightAction_;
  std::weak_ptr<platform::Object> rightTarget_;
  std::shared_ptr<platform::View> itemsContainerView_;
  std::uint64_t lastRemovedItemIndex_ = kNoRemovedItemIndex;
  std::shared_ptr<TarnwellStripItemView> hoveredItem_;
  std::shared_ptr<platform::Timer> hoverTimer_;
  double lastCloseButtonPressTimestamp_ = 0;
  std::shared_ptr<platform::Button> closeButtonView_;
  bool itemsVisible_ = false;
};
