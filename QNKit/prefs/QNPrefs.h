// A ready-made preferences window controller: it builds a window for a list
// of panes (QNPrefsPane.h), lets the user pick a pane through one of four
// presentations, and shows the pane pages in a transition view whose
// animation follows the direction of the move (push towards later panes,
// pop towards earlier ones).
//
// Presentations: 0 a toolbar item per pane (icon and label); 1 one toolbar
// item ("SelectorItemIdentifier") holding a QNSelectorView with an item per
// pane; 2 a dark sidebar on the left (panes at sidebar position 0 in the
// upper list, 1 in the lower list under a divider); 3 one toolbar item
// holding a segmented control with a segment per pane.
//
// Switches are serialised on the transition view's block queue: a switch
// runs its whole transition before the next one starts, and the window is
// shown by the completion of the first switch. A pane's did-show hook, its
// becoming current and the caller's completion run once, when the
// transition has finished, in every presentation.
//
// The window closes 0.01 s after its close button is clicked; closing
// frees every pane's page and keeps the current pane, so the window opens
// on it again. The current pane saves its changes when the application
// terminates, also while the window is closed. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNSelectorView.h"
#include "QNKit/controls/QNTransitionView.h"
#include "QNKit/prefs/QNPrefsPane.h"
#include "QNKit/sidebar/QNSideBarGroupView.h"
#include "QNKit/sidebar/QNSideBarView.h"
#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ToolbarItem.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowDelegate.h"

using QNPrefsPresentationMode = std::int32_t;
inline constexpr QNPrefsPresentationMode QNPrefsPresentationModeToolbarItems = 0;
inline constexpr QNPrefsPresentationMode QNPrefsPresentationModeSelectorView = 1;
inline constexpr QNPrefsPresentationMode QNPrefsPresentationModeSideBar = 2;
inline constexpr QNPrefsPresentationMode QNPrefsPresentationModeSegmentedControl = 3;

// The single toolbar item of presentations 1 and 3.
QN_KIT_EXPORT extern const char* const kQNPrefsSelectorItemIdentifier;  // "SelectorItemIdentifier"

class QN_KIT_EXPORT QNPrefs : public platform::Object,
                              public QNSideBarViewDelegate,
                              public platform::ToolbarDelegate,
                              public platform::WindowDelegate {
 public:
  using PanePtr = std::shared_ptr<QNPrefsPane>;
  using Panes = std::vector<PanePtr>;
  using Completion = std::function<void()>;
  // Answers the transition kind (QNTransitionView::Kind) of one switch.
  using PaneTransitionHandler = std::function<unsigned(QNPrefs& prefs, const PanePtr& oldPane,
                                                       const PanePtr& newPane, unsigned proposed)>;

  // The action of toolbar items, the selector view and the segmented control.
  static constexpr const char* kPaneSelectedAction = "paneSelected";
  // The window's content size when it is made, and the switch animation's length.
  static constexpr platform::Size kInitialContentSize{320, 240};
  static constexpr double kTransitionDuration = 0.3;
  // How long after the close button the window closes.
  static constexpr double kCloseDelay = 0.01;

  static const std::shared_ptr<platform::Class>& runtimeClass();
  // Presentation 1; observes the application's will-terminate notification.
  static std::shared_ptr<QNPrefs> init();
  QNPrefs();
  ~QNPrefs() override;

  // Every pane's prefs becomes this controller. None of the three updates an
  // open window's toolbar or sidebar.
  void setPanes(Panes panes);
  // Appends a pane not yet listed (compared by identity).
  void addPane(const PanePtr& pane);
  // Removes the pane when listed; it keeps its prefs link.
  void removePane(const PanePtr& pane);
  PanePtr paneWithIdentifier(const std::string& identifier) const;

  // Brings an open window forward; otherwise makes the window for the
  // presentation and queues a switch (not animated) to the current pane, or
  // the first, whose completion centres and shows the window. Without panes
  // the window is made but never shown.
  void showWindow();
  // The current pane saves; the window, its bars and views go and every pane
  // frees its page. The current pane stays current.
  void closeWindow();

  // Queues a switch; nothing without a window. Switching to the current pane
  // does nothing (no save, no hooks, no completion), nor does switching to none.
  void switchToPane(const PanePtr& pane, bool animated, Completion completion);
  // From a toolbar item (its identifier), the selector view (its selected
  // identifier) or the segmented control (the pane at the selected segment):
  // an animated switch to that pane.
  void paneSelected(const std::shared_ptr<platform::Object>& sender);

  // --- Toolbar ---
  void addToolbarToWindow(const std::shared_ptr<platform::Window>& window);
  // ["SelectorItemIdentifier"] in presentations 1 and 3, else the panes'
  // identifiers in order.
  std::vector<std::string> paneIdentifiers() const;
  std::shared_ptr<QNSelectorView> newSelectorView();
  std::shared_ptr<platform::SegmentedControl> newSegmentedControl();
  bool respondsToToolbarOperation(platform::ToolbarDelegateOperation operation) const override;
  std::vector<std::string> toolbarAllowedItemIdentifiers(platform::Toolbar& toolbar) override;
  // A flexible space, the pane identifiers, a flexible space.
  std::vector<std::string> toolbarDefaultItemIdentifiers(platform::Toolbar& toolbar) override;
  std::vector<std::string> toolbarSelectableItemIdentifiers(platform::Toolbar& toolbar) override;
  // Items to be inserted are made once and kept; others (for a palette) are new.
  std::shared_ptr<platform::ToolbarItem> toolbarItemForItemIdentifier(
      platform::Toolbar& toolbar, const std::string& itemIdentifier,
      bool willBeInsertedIntoToolbar) override;

  // --- Sidebar (presentation 2) ---
  void setupSideBars();
  void addSideBarViewToWindow(const std::shared_ptr<platform::Window>& window);
  void selectItemForPaneInSideBar(const PanePtr& pane);
  // Switches, animated, to the item's pane.
  void sideBarItemSelected(QNSideBarView& view, const QNSideBarItem::ItemPtr& item) override;
  // Does nothing.
  void sideBarClickOnItem(QNSideBarView& view, const QNSideBarItem::ItemPtr& item,
                          const platform::Rect& itemFrame, platform::Point mousePosition) override;

  // --- Window listener: the close button closes 0.01 s later ---
  bool respondsToWindowOperation(platform::WindowDelegateOperation operation) const override;
  bool windowShouldClose(platform::Window& window) override;

  // --- Properties ---
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  const std::shared_ptr<platform::Window>& window() const { return window_; }
  const std::shared_ptr<platform::View>& paneContainerView() const { return paneContainerView_; }
  const std::shared_ptr<platform::Toolbar>& toolbar() const { return toolbar_; }
  const Panes& panes() const { return panes_; }
  const PanePtr& currentPane() const { return currentPane_; }
  void setCurrentPane(PanePtr pane) { currentPane_ = std::move(pane); }
  QNPrefsPresentationMode presentationMode() const { return presentationMode_; }
  void setPresentationMode(QNPrefsPresentationMode mode) { presentationMode_ = mode; }
  const std::shared_ptr<QNSelectorView>& selectorView() const { return selectorView_; }
  const std::shared_ptr<platform::SegmentedControl>& segmentedControl() const {
    return segmentedControl_;
  }
  const std::shared_ptr<platform::ToolbarItem>& tabToolbarItem() const { return tabToolbarItem_; }
  const std::shared_ptr<platform::View>& sideBarBackgroundView() const {
    return sideBarBackgroundView_;
  }
  const std::shared_ptr<QNSideBarGroupView>& sideBarView() const { return sideBarView_; }
  const std::shared_ptr<QNTransitionView>& paneTransitionView() const {
    return paneTransitionView_;
  }
  const platform::LayoutConstraints& sideBarConstraints() const { return sideBarConstraints_; }
  const PaneTransitionHandler& paneTransitionHandler() const { return paneTransitionHandler_; }
  void setPaneTransitionHandler(PaneTransitionHandler handler) {
    paneTransitionHandler_ = std::move(handler);
  }
  bool mouseDownInPaneTransitionViewAllowedToMoveWindow() const {
    return mouseDownInPaneTransitionViewAllowedToMoveWindow_;
  }
  void setMouseDownInPaneTransitionViewAllowedToMoveWindow(bool allowed) {
    mouseDownInPaneTransitionViewAllowedToMoveWindow_ = allowed;
  }

  std::string className() const override { return "QNPrefs"; }

 private:
  // The frame selectors are made with before they size themselves, and
  // QNSelectorViewStyle 3, the compact title-bar look.
  static constexpr platform::Rect kSelectorFrame{{0, 0}, {50, 29}};
  static constexpr int kSelectorViewStyle = 3;
  // OS X 10.10: the window's title gives way to the toolbar, and the
  // sidebar's background becomes a visual-effect view.
  static constexpr std::uint32_t kYosemiteVersion = 0x10A0;

  std::shared_ptr<QNPrefs> self() { return std::static_pointer_cast<QNPrefs>(shared_from_this()); }
  bool usesToolbar() const;
  bool usesSingleSelectorItem() const;
  // The steps of one switch, run from the transition view's queue; `done`
  // lets the queue go on.
  void performSwitch(const PanePtr& pane, bool animated, const Completion& completion,
                     const std::function<void()>& done);
  unsigned proposedAnimation(const PanePtr& oldPane, const PanePtr& newPane) const;
  void bringSelectorInLine(const PanePtr& pane);
  std::size_t indexOfPane(const PanePtr& pane) const;
  void finishSwitch(const PanePtr& oldPane, const PanePtr& newPane, const Completion& completion);
  void makeSideBarConstraints(platform::View& contentView);
  // The sidebar items point back at their panes; the link is cut when the
  // pane leaves this controller, so neither keeps the other alive.
  static void detachSideBarItem(QNPrefsPane& pane);

  std::string identifier_;
  std::shared_ptr<platform::Window> window_;
  std::shared_ptr<platform::View> paneContainerView_;
  std::shared_ptr<platform::Toolbar> toolbar_;
  Panes panes_;
  PanePtr currentPane_;
  QNPrefsPresentationMode presentationMode_ = QNPrefsPresentationModeSelectorView;
  std::shared_ptr<QNSelectorView> selectorView_;
  std::shared_ptr<platform::SegmentedControl> segmentedControl_;
  std::shared_ptr<platform::ToolbarItem> tabToolbarItem_;
  std::shared_ptr<platform::View> sideBarBackgroundView_;
  std::shared_ptr<QNSideBarGroupView> sideBarView_;
  std::shared_ptr<QNTransitionView> paneTransitionView_;
  platform::LayoutConstraints sideBarConstraints_;
  PaneTransitionHandler paneTransitionHandler_;
  bool mouseDownInPaneTransitionViewAllowedToMoveWindow_ = false;
};
