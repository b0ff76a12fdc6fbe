/*
 * Runs a preferences window that shows one pane at a time, chosen through toolbar items, a
 * selector view, a segmented control or a side bar. A selection reaches paneSelected, which looks
 * up the pane and calls switchToPane; that queues a block on the transition view, where
 * performSwitch loads the page and starts the transition and finishSwitch records the new current
 * pane. The window and its views are built by showWindow and dropped by closeWindow, while the
 * pane list and the current pane outlive them, so the next window opens on the same pane.
 */
#include "QNKit/prefs/QNPrefs.h"

#include <algorithm>
#include <utility>

#include <map>
#include <string>
#include <vector>

#include "platform/core/ClassBuilder.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"
#include "platform/ui/Application.h"

const char* const kQNPrefsSelectorItemIdentifier = "SelectorItemIdentifier";

namespace {

// The platform's collection behaviours: move to the active Space, and stay
// beside a full-screen window.
constexpr std::uint64_t kMoveToActiveSpace = 1 << 1;
constexpr std::uint64_t kFullScreenAuxiliary = 1 << 8;

// The window is never narrower than its toolbar's row: a page narrower than
// that is shown as wide as the row, so that the transition goes to the width
// the window keeps. A zero maximum stays unbounded.
platform::Size widenedToAtLeast(platform::Size size, double width, bool zeroIsUnbounded) {
  if (zeroIsUnbounded && size.width == 0) return size;
  // With a width of 400, 300 becomes 400 and 520 stays. A zero minimum becomes 400 as well, while
  // a zero maximum has already returned unchanged.
  size.width = std::max(size.width, width);
  return size;
}

}  // namespace

const std::shared_ptr<platform::Class>& QNPrefs::runtimeClass() {
  // Built once, on first use. It lets a control's action, sent by name, reach paneSelected with
  // the control as its one argument.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNPrefs>("QNPrefs", platform::Class::root())
          .method(kPaneSelectedAction, "v@:@",
                  [](QNPrefs& self, const std::vector<platform::Value>& arguments) {
                    // A call without arguments passes a null sender, which matches none of the
                    // casts in paneSelected and so selects nothing.
                    self.paneSelected(arguments.empty() ? nullptr : arguments[0].asObject());
                    return platform::Value();
                  })
          .commit();
  return cls;
}

// Makes sure the class is registered before an action can be sent to an instance.
QNPrefs::QNPrefs() { runtimeClass(); }

// Separate from the constructor because the observer needs a weak pointer, which exists only once
// a shared_ptr owns the object. The raw pointer passed last marks the owner under which the
// destructor removes the observer.
std::shared_ptr<QNPrefs> QNPrefs::init() {
  auto prefs = std::make_shared<QNPrefs>();
  std::weak_ptr<QNPrefs> weak = prefs;
  // The application is the only sender of this notification.
  platform::NotificationCenter::defaultCenter().addObserver(
      platform::kApplicationWillTerminateNotification, nullptr,
      [weak](const platform::Notification&) {
        auto self = weak.lock();
        // Edits are otherwise saved on a switch or a close, and quitting with the window open goes
        // through neither.
        if (self && self->currentPane_) self->currentPane_->saveChanges();
      },
      prefs.get());
  return prefs;
}

QNPrefs::~QNPrefs() {
  platform::NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  // Others may still hold the window, so it must not go on naming this object as its delegate.
  if (window_) window_->setDelegate(nullptr);
  for (const auto& pane : panes_) detachSideBarItem(*pane);
}

void QNPrefs::detachSideBarItem(QNPrefsPane& pane) {
  if (const auto& item = pane.sideBarItem()) item->setRepresentedObject({});
}

// --- Panes ---------------------------------------------------------------------

void QNPrefs::setPanes(Panes panes) {
  for (const auto& pane : panes_) {
    // Only panes that are left out of the new list are detached; those in both lists keep their
    // item's link. This has to run before the move below, while both lists are intact.
    if (std::find(panes.begin(), panes.end(), pane) == panes.end()) detachSideBarItem(*pane);
  }
  panes_ = std::move(panes);
  for (const auto& pane : panes_) pane->setPrefs(self());
}

void QNPrefs::addPane(const PanePtr& pane) {
  // Null and already listed panes are ignored. A new one goes last, and its position matters: it
  // is the pane's segment number and decides the direction of the transition.
  if (!pane || std::find(panes_.begin(), panes_.end(), pane) != panes_.end()) return;
  panes_.push_back(pane);
}

void QNPrefs::removePane(const PanePtr& pane) {
  auto it = std::find(panes_.begin(), panes_.end(), pane);
  if (it == panes_.end()) return;
  detachSideBarItem(**it);
  panes_.erase(it);
}

QNPrefs::PanePtr QNPrefs::paneWithIdentifier(const std::string& identifier) const {
  auto it = std::find_if(panes_.begin(), panes_.end(),
                         [&](const PanePtr& pane) { return pane->identifier() == identifier; });
  // If two panes share an identifier, the first in the list wins.
  return it != panes_.end() ? *it : nullptr;
}

std::size_t QNPrefs::indexOfPane(const PanePtr& pane) const {
  // A pane that isn't listed gives panes_.size(), one past the last index, so callers that use the
  // result as a position must check it first.
  return static_cast<std::size_t>(std::find(panes_.begin(), panes_.end(), pane) - panes_.begin());
}

bool QNPrefs::usesToolbar() const {
  return presentationMode_ == QNPrefsPresentationModeToolbarItems || usesSingleSelectorItem();
}

bool QNPrefs::usesSingleSelectorItem() const {
  return presentationMode_ == QNPrefsPresentationModeSelectorView ||
         presentationMode_ == QNPrefsPresentationModeSegmentedControl;
}

// --- Window --------------------------------------------------------------------

void QNPrefs::showWindow() {
  auto application = platform::Application::sharedApplication();
  if (window_) {
    // An open window is only brought forward; its pane and selector stay as they are.
    window_->makeKeyAndOrderFront();
    application->activateIgnoringOtherApps(true);
    return;
  }
  platform::WindowStyleMask style = platform::kWindowStyleMaskTitled |
                                    platform::kWindowStyleMaskClosable |
                                    platform::kWindowStyleMaskMiniaturizable;
  if (presentationMode_ == QNPrefsPresentationModeSideBar) {
    style |= platform::kWindowStyleMaskFullSizeContentView;
  }
  auto window =
      platform::Window::makeWithContentRect(platform::Rect{{0, 0}, kInitialContentSize}, style);
  // Nothing has been stored yet at this point, so a later call can try again from the start.
  if (!window) return;
  window_ = window;
  auto contentView = window->contentView();
  contentView->setWantsLayer(true);
  // Both bits are set together: 2 | 256 = 258.
  window->setCollectionBehavior(kMoveToActiveSpace | kFullScreenAuxiliary);
  window->setDelegate(self());
  paneContainerView_ = contentView;

  if (!paneTransitionView_) {
    paneTransitionView_ = QNTransitionView::transitionViewWithFrame({});
    // The view is placed by the constraints below; ones derived from its empty frame would
    // conflict with them.
    paneTransitionView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    paneTransitionView_->setMouseDownAllowedToMoveWindow(
        mouseDownInPaneTransitionViewAllowedToMoveWindow_);
  }
  contentView->addSubview(paneTransitionView_);

  if (usesToolbar()) {
    addToolbarToWindow(window);
    // The key has to match the name in the brackets of both formats. Each format ties two opposite
    // edges to the container without a gap, so the page fills the content view.
    const std::map<std::string, std::shared_ptr<platform::View>> views{
        {"paneTransitionView", paneTransitionView_}};
    contentView->addConstraints(platform::LayoutConstraint::constraintsWithVisualFormat(
        "V:|[paneTransitionView]|", {}, views));
    contentView->addConstraints(platform::LayoutConstraint::constraintsWithVisualFormat(
        "H:|[paneTransitionView]|", {}, views));
    paneTransitionView_->setAnimationDuration(kTransitionDuration);
  } else if (presentationMode_ == QNPrefsPresentationModeSideBar) {
    // The title bar of our windows has no transparent look: the hidden
    // title is all of it that applies.
    window->setTitleVisibility(platform::WindowTitleVisibility::Hidden);
    addSideBarViewToWindow(window);
    paneContainerView_ = paneTransitionView_;
  }

  // Cleared first, so that the switch to it is not skipped.
  PanePtr pane = std::move(currentPane_);
  currentPane_.reset();
  // The pane of the last window comes back, or the first one if none is remembered. Without panes
  // it stays null, and performSwitch then ends without running the completion that shows the
  // window.
  if (!pane && !panes_.empty()) pane = panes_.front();
  std::weak_ptr<platform::Window> weakWindow = window;
  // The window is centered and shown only after the page is in place. It is held weakly, so one
  // closed and released in the meantime is not brought up.
  switchToPane(pane, false, [weakWindow] {
    auto window = weakWindow.lock();
    if (!window) return;
    // Our windows appear at once: there is no document-window animation to ask for.
    window->center();
    window->makeKeyAndOrderFront();
    platform::Application::sharedApplication()->activateIgnoringOtherApps(true);
  });
}

void QNPrefs::closeWindow() {
  if (!window_) return;
  // Holds this object until the end, in case letting go of the window or its views drops the last
  // other reference.
  auto keep = self();
  // Saving comes first, while the pane still has its views.
  if (currentPane_) currentPane_->saveChanges();
  paneContainerView_.reset();
  // Taken out of the member before it closes, so a nested call to closeWindow finds no window and
  // returns.
  auto window = std::move(window_);
  window_.reset();
  // Cleared before close(), so that closing sends nothing back to this half dismantled controller.
  window->setDelegate(nullptr);
  window->close();
  toolbar_.reset();
  // The panes keep their sidebar items for the next window's sidebar: this
  // one lets go of them, so that no item is shown by two sidebars.
  if (sideBarView_) {
    for (const auto& bar : {sideBarView_->topView(), sideBarView_->bottomView()}) {
      if (bar) bar->setRootItems(std::nullopt);
    }
  }
  if (sideBarBackgroundView_) sideBarBackgroundView_->removeFromSuperview();
  sideBarBackgroundView_.reset();
  sideBarView_.reset();
  if (paneTransitionView_) paneTransitionView_->removeFromSuperview();
  // Until showWindow makes a new transition view, switchToPane returns at once and its completion
  // is not called.
  paneTransitionView_.reset();
  sideBarConstraints_.clear();
  // currentPane_ is left set, which is how showWindow finds the pane to return to. A pane whose
  // view is gone gets it loaded again by performSwitch.
  for (const auto& pane : panes_) pane->freeUIResources();
}

bool QNPrefs::respondsToWindowOperation(platform::WindowDelegateOperation operation) const {
  return operation == platform::WindowDelegateOperation::ShouldClose;
}

bool QNPrefs::windowShouldClose(platform::Window&) {
  std::weak_ptr<QNPrefs> weak = self();
  // The close is refused below and carried out by closeWindow after the delay, so the window is
  // not taken apart inside its own delegate call. If a second click sets another timer, the later
  // one finds no window and does nothing.
  auto timer = platform::Timer::create(kCloseDelay, false, [weak](const auto&) {
    if (auto prefs = weak.lock()) prefs->closeWindow();
  });
  platform::RunLoop::main().addTimer(timer, platform::kRunLoopCommonModes);
  // The common modes need not include the modal panel mode; with both, the close also goes through
  // while a modal panel runs. The timer is one-shot, so it still fires once.
  platform::RunLoop::main().addTimer(timer, platform::kModalPanelRunLoopMode);
  return false;
}

// --- Switching -----------------------------------------------------------------

void QNPrefs::switchToPane(const PanePtr& pane, bool animated, Completion completion) {
  if (!paneTransitionView_) return;
  std::weak_ptr<QNPrefs> weak = self();
  paneTransitionView_->queueBlock(
      [weak, pane, animated, completion = std::move(completion)](std::function<void()> done) {
        auto self = weak.lock();
        // done must be called on this path too, or the switches queued behind it would never run.
        if (!self) return done();
        self->performSwitch(pane, animated, completion, done);
      });
}

unsigned QNPrefs::proposedAnimation(const PanePtr& oldPane, const PanePtr& newPane) const {
  if (!oldPane || !newPane) return QNTransitionView::kImmediate;
  if (presentationMode_ == QNPrefsPresentationModeSideBar) {
    return QNTransitionView::kSlideInFromLeftKeepingShadow;
  }
  // Moving from index 0 to 2 pushes, and from 2 to 0 pops. An old pane no longer listed counts as
  // past the end, so going from it to a listed pane pops.
  return indexOfPane(newPane) > indexOfPane(oldPane) ? QNTransitionView::kPush
                                                     : QNTransitionView::kPop;
}

void QNPrefs::bringSelectorInLine(const PanePtr& pane) {
  switch (presentationMode_) {
    case QNPrefsPresentationModeToolbarItems:
      // After a click in the toolbar the selection is already right; it is set here for switches
      // that came from code, such as the one in showWindow.
      if (toolbar_ && toolbar_->selectedItemIdentifier() != pane->identifier()) {
        toolbar_->setSelectedItemIdentifier(pane->identifier());
      }
      break;
    case QNPrefsPresentationModeSelectorView:
      if (selectorView_ && selectorView_->selectedItemIdentifier() != pane->identifier()) {
        selectorView_->setSelectedItemWithIdentifier(pane->identifier(), false);
      }
      break;
    case QNPrefsPresentationModeSideBar:
      selectItemForPaneInSideBar(pane);
      break;
    case QNPrefsPresentationModeSegmentedControl: {
      const std::size_t index = indexOfPane(pane);
      // The bound also covers a pane that isn't in the list, whose index is panes_.size().
      if (segmentedControl_ && index < panes_.size() &&
          segmentedControl_->selectedSegment() != static_cast<std::int64_t>(index)) {
        segmentedControl_->setSelectedSegment(static_cast<std::int64_t>(index));
      }
      break;
    }
    default:
      break;
  }
}

void QNPrefs::performSwitch(const PanePtr& pane, bool animated, const Completion& completion,
                            const std::function<void()>& done) {
  // There is no page for "no pane": a switch to none changes nothing, and
  // the window of a controller without panes is never shown.
  if (!pane || pane == currentPane_ || !paneTransitionView_) return done();
  const PanePtr oldPane = currentPane_;
  // The old pane saves before the new one loads, so the new page can already read the saved
  // values.
  if (oldPane) oldPane->saveChanges();
  // Pages are loaded on first showing. paneViewDidLoad is called only when this load really
  // produced a view, not for a page kept from before.
  if (!pane->view()) {
    pane->loadPaneView();
    if (pane->view()) pane->paneViewDidLoad();
  }
  unsigned animation = proposedAnimation(oldPane, pane);
  bringSelectorInLine(pane);
  // The handler gets the proposed animation and its answer replaces it. The check for an
  // unanimated switch comes afterwards, so it overrides the handler as well.
  if (paneTransitionHandler_) animation = paneTransitionHandler_(*this, oldPane, pane, animation);
  if (!animated) animation = QNTransitionView::kImmediate;

  pane->willShowPaneInPrefs(*this);
  if (oldPane) oldPane->willHidePaneInPrefs(*this);

  // A pane without a page shows an empty one, so that the selector and the
  // page stay in line.
  auto view = pane->view() ? pane->view() : std::make_shared<platform::View>();
  std::weak_ptr<QNPrefs> weak = self();
  auto events = [weak, oldPane, pane](QNTransitionView&, unsigned phase) {
    auto self = weak.lock();
    if (!self) return;
    // Phases 2 and 3 go to the old pane, which is missing on the first switch of a window; 4 and 5
    // go to the new one. Other phases are not passed on.
    switch (phase) {
      case 2:
        if (oldPane) oldPane->willRemoveViewFromPrefs(*self);
        break;
      case 3:
        if (oldPane) oldPane->didRemoveViewFromPrefs(*self);
        break;
      case 4:
        pane->willAddViewToPrefs(*self);
        break;
      case 5:
        pane->didAddViewToPrefs(*self);
        break;
      default:
        break;
    }
  };
  // The queue goes on only once the transition has finished, so a switch
  // queued meanwhile starts from this one's pane.
  const double toolbarWidth = usesToolbar() && window_ ? window_->minimumContentWidth() : 0;
  // In side bar mode, or without a window, the width is 0 and the pane's own sizes go through.
  paneTransitionView_->performPush(view, widenedToAtLeast(pane->minimumSize(), toolbarWidth, false),
                                   widenedToAtLeast(pane->maximumSize(), toolbarWidth, true),
                                   animation, events, [weak, oldPane, pane, completion, done] {
                                     if (auto self = weak.lock()) {
                                       // Runs before done(), because the next queued switch
                                       // compares with currentPane_ and must see the new value.
                                       self->finishSwitch(oldPane, pane, completion);
                                     }
                                     done();
                                   });
}

void QNPrefs::finishSwitch(const PanePtr& oldPane, const PanePtr& newPane,
                           const Completion& completion) {
  // The old pane hears this while currentPane_ still names it; the new one is told after the
  // change.
  if (oldPane) oldPane->didHidePaneInPrefs(*this);
  currentPane_ = newPane;
  newPane->didShowPaneInPrefs(*this);
  // The window may have been closed while the transition ran.
  if (auto responder = newPane->firstResponderView(); responder && window_) {
    window_->makeFirstResponder(responder);
  }
  // Called last, so it already finds the new pane as the current one.
  if (completion) completion();
}

void QNPrefs::paneSelected(const std::shared_ptr<platform::Object>& sender) {
  std::string identifier;
  if (auto item = std::dynamic_pointer_cast<platform::ToolbarItem>(sender)) {
    identifier = item->itemIdentifier();
  } else if (auto selector = std::dynamic_pointer_cast<QNSelectorView>(sender)) {
    identifier = selector->selectedItemIdentifier().value_or(std::string());
  } else if (auto control = std::dynamic_pointer_cast<platform::SegmentedControl>(sender)) {
    const std::int64_t segment = control->selectedSegment();
    // No selected segment is -1, so the sign is checked before the cast to unsigned. The upper
    // bound guards against a control with more segments than there are panes.
    if (segment >= 0 && static_cast<std::size_t>(segment) < panes_.size()) {
      identifier = panes_[static_cast<std::size_t>(segment)]->identifier();
    }
  }
  // Reached with nothing for an unknown or null sender, a selector without a selection, or a
  // segment out of range.
  if (identifier.empty()) return;
  // Choosing the pane that is already shown is harmless: performSwitch sees that it is current and
  // only calls done.
  if (auto pane = paneWithIdentifier(identifier)) switchToPane(pane, true, nullptr);
}
