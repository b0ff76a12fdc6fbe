// Shows one child view controller at a time out of a stack, under a
// navigation bar, and moves between children with the transition view's
// animated transitions. The bar's height reaches the children as navigation
// content insets (a child that does not take them sits in a wrapper below
// the bar); children hear their veil hooks around each transition; the
// transition view is kept within the incoming child's preferred sizes plus
// the bar; clicks and keys are swallowed while an animated transition runs.
// Escape, the bar's back button and the window's close button are answered
// for the child on top (make the controller the window's delegate for the
// last and for sheet placement).
//
// Direct operations start their transition at once; their event callback
// hears the transition's phases 1-7 after the controller's own work for
// each. Queued operations (any thread) run one direct operation at a time
// on a serial job queue on the main thread. A queued job ends after its
// transition's last phase, so queued transitions never overlap, and it
// ends at once when there is nothing to do (no controller, no view, a
// target not on the stack, a pop at the root, the target already on top):
// one no-op never stops later navigation. Main thread, except the queued
// operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "QNFoundation/AsyncSequentialQueue/QNAsyncSequentialQueue.h"
#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNContainerView.h"
#include "QNKit/controls/QNTransitionView.h"
#include "QNKit/navigation/QNNavigationBar.h"
#include "QNKit/navigation/QNNavigationViewControllerItem.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WindowDelegate.h"

class QN_KIT_EXPORT QNNavigationViewController : public platform::ViewController,
                                                 public QNNavigationViewControllerItem,
                                                 public QNNavigationBarDelegate,
                                                 public platform::WindowDelegate {
 public:
  using EventBlock = std::function<void(QNNavigationViewController& controller, unsigned phase)>;
  using Completion = std::function<void(QNNavigationViewController& controller)>;
  using Controller = std::shared_ptr<platform::ViewController>;

  static constexpr std::uint64_t kDefaultPushAnimation = QNTransitionView::kPush;
  static constexpr std::uint64_t kDefaultPopAnimation = QNTransitionView::kPop;

  static std::shared_ptr<QNNavigationViewController> init();
  QNNavigationViewController();
  ~QNNavigationViewController() override;

  const std::shared_ptr<QNContainerView>& rootView() const { return rootView_; }
  const std::shared_ptr<QNNavigationBar>& navigationBar() const { return navigationBar_; }
  const std::shared_ptr<QNTransitionView>& transitionView() const { return transitionView_; }
  const std::vector<Controller>& navigationStack() const { return navigationStack_; }
  const Controller& topViewController() const { return topViewController_; }
  Controller rootViewController() const;
  Controller previousViewController() const;
  // The incoming child while a transition runs.
  Controller transitioningToViewController() const { return transitioningTo_.lock(); }
  bool transitionIsRunning() const { return transitionIsRunning_; }

  bool navigationBarHidden() const { return navigationBarHidden_; }
  void setNavigationBarHidden(bool hidden);
  std::uint64_t pushAnimation() const { return pushAnimation_; }
  void setPushAnimation(std::uint64_t code) { pushAnimation_ = code; }
  std::uint64_t popAnimation() const { return popAnimation_; }
  void setPopAnimation(std::uint64_t code) { popAnimation_ = code; }
  platform::EdgeInsets currentContentInsets() const { return currentContentInsets_.get(); }
  void setCurrentContentInsets(const platform::EdgeInsets& insets) {
    currentContentInsets_.set(insets);
  }
  QNNavigationItem::WindowShouldCloseHandler windowShouldCloseHandler() const {
    return windowShouldClose_.get();
  }
  void setWindowShouldCloseHandler(QNNavigationItem::WindowShouldCloseHandler handler) {
    windowShouldClose_.set(std::move(handler));
  }
  QNNavigationItem::KeyCommandHandler keyCommandHandler() const { return keyCommand_.get(); }
  void setKeyCommandHandler(QNNavigationItem::KeyCommandHandler handler) {
    keyCommand_.set(std::move(handler));
  }
  // The nesting count of event blocking.
  std::int64_t eventBlockingCounter() const { return eventBlockingCounter_; }

  // --- Direct operations (main thread) ---
  void pushViewController(const Controller& controller, std::uint64_t animation,
                          EventBlock eventBlock, Completion completion);
  void popToViewController(const Controller& controller, std::uint64_t animation,
                           EventBlock eventBlock, Completion completion);
  void popViewControllerWithAnimation(std::uint64_t animation, EventBlock eventBlock,
                                      Completion completion);
  void popToRootViewControllerWithAnimation(std::uint64_t animation, EventBlock eventBlock,
                                            Completion completion);

  // --- Queued operations (any thread) ---
  void pushViewController(const Controller& controller, bool animated);
  void popToViewController(const Controller& controller, bool animated);
  void popViewControllerAnimated(bool animated);
  void popToRootViewControllerAnimated(bool animated);

  // --- Responder, bar delegate, window delegate ---
  bool acceptsFirstResponder() const override { return true; }
  void cancelOperation(const std::shared_ptr<platform::Object>& sender) override;
  bool navigationBarShouldAllowBackButtonPress(QNNavigationBar& bar) override;
  bool respondsToWindowOperation(platform::WindowDelegateOperation operation) const override;
  bool windowShouldClose(platform::Window& window) override;
  platform::Rect willPositionSheet(platform::Window& window, platform::Window& sheet,
                                   const platform::Rect& proposed) override;

 protected:
  void loadView() override;

 private:
  // What a direct operation does when it ends without a transition.
  enum class Outcome { kTransition, kCompletedAtOnce, kNothing };

  std::shared_ptr<QNNavigationViewController> sharedSelf();
  Outcome push(const Controller& controller, std::uint64_t animation, EventBlock eventBlock,
               Completion completion);
  Outcome popTo(const Controller& controller, std::uint64_t animation, EventBlock eventBlock,
                Completion completion);
  // A child that skips the inset animations gets the insets of the bar
  // with its item before the bar changes.
  void presetSkippedContentInsets(platform::ViewController& controller, QNNavigationItem& item);
  void exchangeTo(const Controller& incoming, std::uint64_t animation, EventBlock eventBlock,
                  Completion completion);
  void handlePhase(const Controller& outgoing, const Controller& incoming, unsigned phase);
  // Runs a queued operation: `operation` answers what the direct operation
  // did and is handed the job's end, called after phase 7 of a transition.
  void enqueue(std::function<Outcome(QNNavigationViewController& self, EventBlock done)> operation);
  std::uint64_t topPopAnimation() const;
  bool handleKeyCommand(std::string_view command, const std::shared_ptr<platform::Object>& sender);

  void updateConstraints();
  void beginContentInsetTracking();
  void endContentInsetTracking();
  void applyNavigationContentInsets(const platform::EdgeInsets& insets);
  void startBlockingEvents();
  void stopBlockingEvents();

  std::shared_ptr<QNContainerView> rootView_;
  std::shared_ptr<QNNavigationBar> navigationBar_;
  std::shared_ptr<QNTransitionView> transitionView_;
  Controller topViewController_;
  std::weak_ptr<platform::ViewController> transitioningTo_;
  std::vector<Controller> navigationStack_;
  bool navigationBarHidden_ = false;
  bool tracksContentInsets_ = false;
  bool transitionIsRunning_ = false;
  std::uint64_t pushAnimation_ = kDefaultPushAnimation;
  std::uint64_t popAnimation_ = kDefaultPopAnimation;
  std::shared_ptr<platform::LayoutConstraint> transitionViewTopConstraint_;
  platform::LayoutConstraints constraints_;
  QNAtomicProperty<platform::EdgeInsets> currentContentInsets_;
  std::int64_t eventBlockingCounter_ = 0;
  std::uint64_t eventBlockingMonitor_ = 0;  // the application-local monitor's token
  QNAtomicProperty<QNNavigationItem::WindowShouldCloseHandler> windowShouldClose_;
  QNAtomicProperty<QNNavigationItem::KeyCommandHandler> keyCommand_;
  std::shared_ptr<QNAsyncSequentialQueue> asyncQueue_;
};
