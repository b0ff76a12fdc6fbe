// The guided tour: eight illustrated steps shown in a wizard (welcome with
// its animated logo, the Gesture Puck with a live puck made from the user's
// puck actions, moving left and right, the right click, the top and bottom
// dead zones, the mouse wheel, the status menu, thanks). The step views come
// from the nib "GuidedTourWizardTask" of the main bundle. Reaching the
// thanks step stops the tour from opening at launch; ending the tour counts
// the usage metric "app.guidedtour".
#pragma once

#include <memory>

#include "QNKit/wizard/QNWizardTask.h"
#include "app/engine/TarnwellPuckView.h"
#include "platform/core/Class.h"
#include "platform/runtime/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

// The step views a "GuidedTourWizardTask" nib connects.
struct GuidedTourOutlets {
  std::shared_ptr<platform::View> welcomeStepView;
  std::shared_ptr<platform::ImageView> welcomeStepBackgroundView;
  std::shared_ptr<platform::ImageView> welcomeStepLogoView;
  std::shared_ptr<platform::View> moveLeftRightStepView;
  std::shared_ptr<platform::ImageView> moveLeftRightStepUserBackgroundView;
  std::shared_ptr<platform::ImageView> moveLeftRightStepOverlayView;
  std::shared_ptr<platform::ImageView> rightClickStepView;
  std::shared_ptr<platform::View> topBottomDeadZonesStepView;
  std::shared_ptr<platform::ImageView> topBottomDeadZonesStepUserBackgroundView;
  std::shared_ptr<platform::ImageView> topBottomDeadZonesStepOverlayView;
  std::shared_ptr<platform::ImageView> topBottomDeadZonesStepZonesOverlayView;
  std::shared_ptr<platform::View> mouseWheelStepView;
  std::shared_ptr<platform::ImageView> mouseWheelStepImageView;
  std::shared_ptr<platform::View> gesturePuckStepView;
  std::shared_ptr<platform::ImageView> gesturePuckStepUserBackgroundView;
  std::shared_ptr<TarnwellPuckView> gesturePuckStepPuckView;
  std::shared_ptr<platform::ImageView> gesturePuckStepOverlayView;
  std::shared_ptr<platform::View> tarnwellMenuStepView;
  std::shared_ptr<platform::ImageView> tarnwellMenuStepUserBackgroundView;
  std::shared_ptr<platform::ImageView> tarnwellMenuStepOverlayView;
  std::shared_ptr<platform::View> thanksStepView;
  std::shared_ptr<platform::ImageView> thanksStepImageView;
};

class GuidedTourWizardTask : public QNWizardTask {
 public:
  // The step identifiers: the numbers 0 to 7.
  enum Step : int {
    kWelcome = 0,
    kGesturePuck = 1,
    kMoveLeftRight = 2,
    kRightClick = 3,
    kDeadZones = 4,
    kMouseWheel = 5,
    kMenu = 6,
    kThanks = 7,
  };

  static const std::shared_ptr<platform::Class>& runtimeClass();
  static std::shared_ptr<GuidedTourWizardTask> make();

  // Whether the application opened the tour by itself at launch; such a
  // tour counts as "auto" however it ends.
  bool openedAutomatically() const { return openedAutomatically_; }
  void setOpenedAutomatically(bool automatically) { openedAutomatically_ = automatically; }
  bool puckShowAnimationDone() const { return puckShowAnimationDone_; }

  // The nib connects the step views; the task does not own them (the nib's
  // objects live until the session ends).
  void connectOutlets(GuidedTourOutlets outlets) { outlets_ = std::move(outlets); }
  const GuidedTourOutlets& outlets() const { return outlets_; }

  void sessionDidStart(const Session& session) override;
  void sessionDidEnd(const Session& session) override;
  platform::Value sessionNextStepIdentifierFromStepIdentifier(const Session& session,
                                                              const platform::Value& step) override;
  void sessionWillChangeFromStepToStep(const Session& session, const platform::Value& from,
                                       const platform::Value& to) override;
  void sessionDidChangeFromStepToStep(const Session& session, const platform::Value& from,
                                      const platform::Value& to) override;

  // The thanks page's buttons: the maker's pages in the default browser.
  void followTwitter(const std::shared_ptr<platform::Object>& sender);
  void followFacebook(const std::shared_ptr<platform::Object>& sender);
  void subscribeBlog(const std::shared_ptr<platform::Object>& sender);

  std::string className() const override { return "GuidedTourWizardTask"; }

 private:
  void enterWelcome(const Session& session, bool firstDisplay);
  void enterGesturePuck(const Session& session);
  void animateWelcome(const Session& session);
  void showPuckSoon();
  void fadeInDeadZonesSoon();
  std::shared_ptr<platform::Image> desktopPicture(const Session& session) const;
  std::shared_ptr<platform::Image> userBackground(const Session& session) const;

  bool puckShowAnimationDone_ = false;
  bool openedAutomatically_ = false;
  GuidedTourOutlets outlets_;
};
