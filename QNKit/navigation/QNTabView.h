// A flipped view with a strip of tabs along its top and a content area
// below. The tabs' titles are centred as a group (left-aligned when they do
// not fit; a tab that does not fit is skipped, a later narrower one can
// still be placed); the selected tab is marked by an accent underline
// (style 0) or a rounded accent highlight (style 1). A mouse-up on a tab
// selects it (the delegate may refuse) and remembers its identifier as the
// preferred one, which replacing the items selects again. Unless the
// delegate switches content itself, the tab view shows the selected item's
// view in its content area and, with a parent view controller, adopts the
// items' view controllers as its children. A press on empty strip space
// can drag the window. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/navigation/QNTabViewItem.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/Value.h"
#include "platform/graphics/Font.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

class QNTabView;

// Every operation is optional; a delegate that switches content answers
// respondsToSwitchContent.
class QN_KIT_EXPORT QNTabViewDelegate {
 public:
  virtual ~QNTabViewDelegate() = default;
  virtual bool tabViewShouldSelectItem(QNTabView&, QNTabViewItem&) { return true; }
  virtual void tabViewWillDeselectItem(QNTabView&, QNTabViewItem&) {}
  virtual void tabViewWillSelectItem(QNTabView&, QNTabViewItem&) {}
  virtual bool respondsToSwitchContent() const { return false; }
  virtual void tabViewSwitchContent(QNTabView&, const std::shared_ptr<QNTabViewItem>& from,
                                    const std::shared_ptr<QNTabViewItem>& to) {}
  virtual void tabViewDidDeselectItem(QNTabView&, QNTabViewItem&) {}
  virtual void tabViewDidSelectItem(QNTabView&, QNTabViewItem&) {}
};

class QN_KIT_EXPORT QNTabView : public platform::View, public platform::KeyValueObserver {
 public:
  using Items = std::vector<std::shared_ptr<QNTabViewItem>>;
  // Called with (item, rect, index, count, selected, flag): setting the
  // flag keeps the cursor where it was.
  using ItemBlock =
      std::function<void(const std::shared_ptr<QNTabViewItem>& item, const platform::Rect& rect,
                         std::int64_t index, std::int64_t count, bool selected, bool& flag)>;

  explicit QNTabView(platform::Rect frame = {});
  ~QNTabView() override;

  void setControlSize(platform::ControlSize size);
  platform::ControlSize controlSize() const { return controlSize_; }
  const platform::Value& textAttributesForItem(const QNTabViewItem* item, bool selected) const;
  // Subclasses may size their tabs otherwise.
  virtual platform::Size sizeOfItem(const QNTabViewItem& item) const;
  platform::Rect tabRectForViewRect(const platform::Rect& rect) const;
  platform::Rect itemRectForViewRect(const platform::Rect& rect) const;
  void enumerateItemsWithBlock(const ItemBlock& block) const;

  const Items& items() const { return items_; }
  void setItems(Items items);
  std::int64_t selectedIndex() const { return selectedIndex_; }
  void setSelectedIndex(std::int64_t index);
  const std::shared_ptr<QNTabViewItem>& selectedTabViewItem() const { return selected_; }
  void setSelectedTabViewItem(const std::shared_ptr<QNTabViewItem>& item);
  bool selectTabItemWithIdentifier(const std::string& identifier);
  std::string selectedTabIdentifier() const;
  std::string preferredTabViewItemIdentifier() const { return preferredIdentifier_; }
  void setPreferredTabViewItemIdentifier(std::string identifier) {
    preferredIdentifier_ = std::move(identifier);
  }

  void setLeftAccessoryView(const std::shared_ptr<platform::View>& view);
  const std::shared_ptr<platform::View>& leftAccessoryView() const { return leftAccessory_; }
  // Nothing is shown on the right: stores nothing.
  void setRightAccessoryView(const std::shared_ptr<platform::View>&) {}
  std::shared_ptr<platform::View> rightAccessoryView() const { return nullptr; }

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height) { rowHeight_ = height; }
  double itemSpacing() const { return itemSpacing_; }
  void setItemSpacing(double spacing) { itemSpacing_ = spacing; }
  double itemPadding() const { return itemPadding_; }
  void setItemPadding(double padding) { itemPadding_ = padding; }
  double accessoryHorizontalMargin() const { return accessoryMargin_; }
  void setAccessoryHorizontalMargin(double margin) { accessoryMargin_ = margin; }
  std::uint64_t style() const { return style_; }
  void setStyle(std::uint64_t style) { style_ = style; }
  bool emptySpaceMovesWindow() const { return emptySpaceMovesWindow_; }
  void setEmptySpaceMovesWindow(bool moves) { emptySpaceMovesWindow_ = moves; }
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws) { drawsBackground_ = draws; }
  std::int64_t pressedIndex() const { return pressedIndex_; }
  std::shared_ptr<platform::ViewController> parentViewController() const {
    return parentViewController_.lock();
  }
  void setParentViewController(const std::shared_ptr<platform::ViewController>& controller) {
    parentViewController_ = controller;
  }
  std::shared_ptr<QNTabViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QNTabViewDelegate>& delegate) { delegate_ = delegate; }

  platform::Size intrinsicContentSize() const override;
  bool isFlipped() const override { return true; }
  bool isOpaque() const override { return drawsBackground_; }
  void viewDidMoveToSuperview() override;
  void viewDidMoveToWindow() override;
  void drawRect(const platform::Rect& dirtyRect) override;
  void mouseDown(const platform::UIEvent& event) override;
  void mouseDragged(const platform::UIEvent& event) override;
  void mouseUp(const platform::UIEvent& event) override;
  void observeValueForKeyPath(const std::string& keyPath,
                              const std::shared_ptr<platform::Object>& object,
                              const platform::KeyValueChange& change, const void* context) override;

 private:
  // Each tab's size, measured once per pass; `total` gets their widths
  // with the spacing between them.
  std::vector<platform::Size> itemSizes(double& total) const;
  void handleMouseEvent(const platform::UIEvent& event, bool up);
  void replaceContentView(const std::shared_ptr<platform::View>& outgoing,
                          const std::shared_ptr<platform::View>& incoming);
  void stopObserving();
  void redrawStrip();
  std::shared_ptr<platform::KeyValueObserver> sharedObserver();

  Items items_;
  double rowHeight_ = 0;
  double itemSpacing_ = 0;
  double itemPadding_ = 5;
  double accessoryMargin_ = 5;
  platform::Value itemTextAttributes_;
  platform::Value selectedItemTextAttributes_;
  std::int64_t selectedIndex_ = 0;
  std::int64_t pressedIndex_ = -1;
  std::shared_ptr<QNTabViewItem> selected_;
  std::shared_ptr<QNTabViewItem> observed_;
  // The view the observed item had when the tab view showed it.
  std::shared_ptr<platform::View> observedView_;
  std::string preferredIdentifier_;
  platform::ControlSize controlSize_ = platform::ControlSize::Regular;
  bool noCrossSetting_ = false;
  std::shared_ptr<platform::View> leftAccessory_;
  std::uint64_t style_ = 0;
  bool emptySpaceMovesWindow_ = false;
  bool drawsBackground_ = true;
  bool redrawsOnKeyChange_ = false;
  std::weak_ptr<platform::ViewController> parentViewController_;
  std::weak_ptr<QNTabViewDelegate> delegate_;
};
