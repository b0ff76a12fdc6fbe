// The wizard: a window controller that walks the user through the steps of
// one or more tasks (QNWizardTask.h). It keeps a stack of task sessions (the
// root first), stages the current step's views into a title field, an
// optional side panel and a content panel with a sliding transition, drives
// its Next, Previous and Cancel buttons from the state the current session
// publishes (observed: a change restyles its button at once), and reports its
// end once to a completion callback with a canceled flag. It runs as a sheet
// on a parent window or as a free, centred window that can fade in and out.
//
// The window comes from a nib (QNWizardWindowNib.h) that connects the
// outlets below and the buttons' actions ("nextPressed", "previousPressed",
// "cancelPressed"). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/wizard/QNWizardBackgroundView.h"
#include "QNKit/wizard/QNWizardTask.h"
#include "QNKit/wizard/QNWizardTaskSession.h"
#include "QNKit/wizard/QNWizardTransition.h"
#include "platform/core/Class.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/Object.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Transition.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowDelegate.h"

// What a wizard window nib connects.
struct QNWizardOutlets {
  std::shared_ptr<platform::Window> wizardWindow;
  std::shared_ptr<platform::TextField> titleView1;
  std::shared_ptr<platform::TextField> titleView2;
  std::shared_ptr<QNWizardBackgroundView> backgroundView;
  std::shared_ptr<QNWizardBackgroundView> sideView;
  std::shared_ptr<QNWizardBackgroundView> contentView;
  std::shared_ptr<platform::View> contentContainerView;
  std::shared_ptr<platform::Button> nextButton;
  std::shared_ptr<platform::Button> previousButton;
  std::shared_ptr<platform::Button> cancelButton;
  std::shared_ptr<platform::View> topRow;
  std::shared_ptr<platform::View> bottomRow;
};

class QN_KIT_EXPORT QNWizard : public platform::Object,
                               public platform::KeyValueObserver,
                               public platform::WindowDelegate {
 public:
  using Session = std::shared_ptr<QNWizardTaskSession>;
  using Completion = std::function<void(const std::shared_ptr<QNWizard>& wizard, bool canceled)>;

  static const std::shared_ptr<platform::Class>& runtimeClass();
  // Defaults: nib "QNWizard" of the framework's bundle, its own table, an
  // empty stack, not running.
  static std::shared_ptr<QNWizard> init();
  // init, then the task pushed with transition 0 (nothing is staged: the
  // wizard does not run yet).
  static std::shared_ptr<QNWizard> initWithTask(const std::shared_ptr<QNWizardTask>& task,
                                                bool releaseWhenClosed);
  QNWizard();
  ~QNWizard() override;

  // Loads the window and shows the current session's step, as a sheet on
  // `parent` or, without one, as a free centred window. False, doing nothing,
  // when the window is already loaded, the wizard runs, there is no task or
  // session, or the nib does not load.
  bool runAsSheet(const std::shared_ptr<platform::Window>& parent, Completion completion);

  bool pushTask(const std::shared_ptr<QNWizardTask>& task, QNWizardTransition transition);
  bool popTaskWithTransition(QNWizardTransition transition);
  // Makes the session current and, while running, stages `step` (nil: the
  // task's first step).
  void switchToTaskSession(const Session& session, const platform::Value& step,
                           QNWizardTransition transition);
  void stageStep(const platform::Value& step, QNWizardTransition transition);
  bool jumpToStepIdentifier(const platform::Value& step, QNWizardTransition transition);

  // The buttons' actions; a null sender is a press from code, which is
  // handled whatever the button's state.
  void nextPressed(const std::shared_ptr<platform::Object>& sender);
  void previousPressed(const std::shared_ptr<platform::Object>& sender);
  void cancelPressed(const std::shared_ptr<platform::Object>& sender);

  // Ends the wizard with the canceled flag set / untouched.
  void cancelWizard();
  void endWizard();
  void endSession(const Session& session);
  void setTaskSession(const Session& session);

  // State 0 enables and shows, 1 disables, 2 hides; in 1 and 2 a non-empty
  // key equivalent is parked on the button and comes back with state 0. A
  // custom label wins over the label code (1 "Next", 2 "Finish", 3
  // "Previous", 4 "Cancel", localised; others keep the nib's title).
  void styleButton(const std::shared_ptr<platform::Button>& button, QNWizardButtonLabel label,
                   const std::optional<std::string>& customLabel, QNWizardButtonState state);
  // The image "WizardBackground" (none when missing).
  virtual std::shared_ptr<platform::Image> loadBackgroundImage();

  // The window's close button: ends the wizard (not canceled) 10 ms later.
  bool respondsToWindowOperation(platform::WindowDelegateOperation operation) const override;
  bool windowShouldClose(platform::Window& window) override;
  void wizardSheetDidEnd(const std::shared_ptr<platform::Window>& sheet, std::int64_t returnCode);

  // Outlets (nib builders connect them).
  void connectOutlets(QNWizardOutlets outlets) { outlets_ = std::move(outlets); }
  const std::shared_ptr<platform::Window>& wizardWindow() const { return outlets_.wizardWindow; }
  const std::shared_ptr<platform::TextField>& titleView() const { return titleView_; }
  const std::shared_ptr<platform::TextField>& titleView1() const { return outlets_.titleView1; }
  const std::shared_ptr<platform::TextField>& titleView2() const { return outlets_.titleView2; }
  const std::shared_ptr<QNWizardBackgroundView>& backgroundView() const {
    return outlets_.backgroundView;
  }
  const std::shared_ptr<QNWizardBackgroundView>& sideView() const { return outlets_.sideView; }
  const std::shared_ptr<QNWizardBackgroundView>& contentView() const {
    return outlets_.contentView;
  }
  const std::shared_ptr<platform::View>& contentContainerView() const {
    return outlets_.contentContainerView;
  }
  const std::shared_ptr<platform::Button>& nextButton() const { return outlets_.nextButton; }
  const std::shared_ptr<platform::Button>& previousButton() const {
    return outlets_.previousButton;
  }
  const std::shared_ptr<platform::Button>& cancelButton() const { return outlets_.cancelButton; }
  const std::shared_ptr<platform::View>& topRow() const { return outlets_.topRow; }
  const std::shared_ptr<platform::View>& bottomRow() const { return outlets_.bottomRow; }

  double cancelButtonHorizontalDiff() const { return cancelButtonHorizontalDiff_; }
  const std::shared_ptr<platform::View>& currentContentView() const { return currentContentView_; }
  const std::shared_ptr<platform::View>& currentSideView() const { return currentSideView_; }
  const std::shared_ptr<platform::Image>& backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(std::shared_ptr<platform::Image> image) {
    backgroundImage_ = std::move(image);
  }
  const std::shared_ptr<QNWizardTask>& task() const { return task_; }
  const Session& taskSession() const { return taskSession_; }

  const std::shared_ptr<platform::Bundle>& windowNibBundle() const { return windowNibBundle_; }
  void setWindowNibBundle(std::shared_ptr<platform::Bundle> bundle) {
    windowNibBundle_ = std::move(bundle);
  }
  const std::string& windowNibName() const { return windowNibName_; }
  void setWindowNibName(std::string name) { windowNibName_ = std::move(name); }
  const std::optional<std::string>& windowLocalizationTableName() const {
    return windowLocalizationTableName_;
  }
  void setWindowLocalizationTableName(std::optional<std::string> name) {
    windowLocalizationTableName_ = std::move(name);
  }
  const std::shared_ptr<platform::Bundle>& windowLocalizationTableBundle() const {
    return windowLocalizationTableBundle_;
  }
  void setWindowLocalizationTableBundle(std::shared_ptr<platform::Bundle> bundle) {
    windowLocalizationTableBundle_ = std::move(bundle);
  }
  // Stored for the caller; the wizard does not show it.
  const std::string& windowTitle() const { return windowTitle_; }
  void setWindowTitle(std::string title) { windowTitle_ = std::move(title); }
  const platform::Value& userInfo() const { return userInfo_; }
  void setUserInfo(platform::Value info) { userInfo_ = std::move(info); }
  bool releaseWhenClosed() const { return releaseWhenClosed_; }
  void setReleaseWhenClosed(bool release) { releaseWhenClosed_ = release; }
  bool animatedDisplayAndDismissal() const { return animatedDisplayAndDismissal_; }
  void setAnimatedDisplayAndDismissal(bool animated) { animatedDisplayAndDismissal_ = animated; }

  void observeValueForKeyPath(const std::string& keyPath, const std::shared_ptr<Object>& object,
                              const platform::KeyValueChange& change, const void* context) override;

  std::string className() const override { return "QNWizard"; }

  // Test-only.

  const std::shared_ptr<platform::Transition>& slideTransitionForTesting() const {
    return slideTransition_;
  }
  bool isRunningForTesting() const { return wizardRunning_; }
  std::size_t taskStackDepthForTesting() const { return taskStack_.size(); }

 private:
  std::shared_ptr<QNWizard> self() {
    return std::static_pointer_cast<QNWizard>(shared_from_this());
  }
  std::string localizedButtonLabel(QNWizardButtonLabel label) const;
  void styleNextButton();
  void stylePreviousButton();
  void styleCancelButton();
  void showFreeWindow();
  void closeFreeWindow();
  void runEndSequence();
  // Step staging, in its parts.
  void swapViewsAt(QNWizardTransition transition,
                   const std::shared_ptr<platform::TextField>& oldTitle,
                   const std::shared_ptr<platform::View>& content,
                   const std::shared_ptr<platform::View>& side);
  void moveCancelButton(const platform::Rect& frame);

  QNWizardOutlets outlets_;
  std::weak_ptr<platform::Window> sheetParentWindow_;
  std::shared_ptr<platform::TextField> titleView_;
  double cancelButtonHorizontalDiff_ = 0;
  bool cancelButtonHorizontalDiffMeasured_ = false;
  std::shared_ptr<platform::View> currentContentView_;
  std::shared_ptr<platform::View> currentSideView_;
  std::shared_ptr<platform::Image> backgroundImage_;
  bool wizardRunning_ = false;
  Completion completionBlock_;
  bool wizardCanceled_ = false;
  std::vector<Session> taskStack_;
  std::shared_ptr<QNWizardTask> task_;
  Session taskSession_;
  std::shared_ptr<platform::Bundle> windowNibBundle_;
  std::string windowNibName_ = "QNWizard";
  std::optional<std::string> windowLocalizationTableName_;
  std::shared_ptr<platform::Bundle> windowLocalizationTableBundle_;
  std::string windowTitle_;
  platform::Value userInfo_;
  std::shared_ptr<platform::Transition> slideTransition_;
  bool releaseWhenClosed_ = false;
  bool animatedDisplayAndDismissal_ = false;
  std::shared_ptr<platform::Object> nibTrackingObject_;
  // Held from the start of a run until the end when releaseWhenClosed.
  std::shared_ptr<QNWizard> selfWhileRunning_;
  bool windowLoaded_ = false;
};
