// One step of a guide task: what the step view shows (a view controller of
// its own for type 0, else the body texts, image and accessory view that the
// guide's factory lays out in one of seven arrangements), how the guide's
// Cancel, Back and Proceed buttons look while it is shown, whether Back may
// return to it, and its event handler. Changing a button field updates the
// shown buttons at once; changing a body text or image updates a view that
// was already built. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/guide/QNGuideEvent.h"
#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

class QNGuide;
class QNGuideTask;

using QNGuideTaskStepType = std::uint64_t;
inline constexpr QNGuideTaskStepType kQNGuideTaskStepTypeCustom = 0;

// Button kinds.
using QNGuideButton = std::uint64_t;
inline constexpr QNGuideButton kQNGuideButtonCancel = 0;
inline constexpr QNGuideButton kQNGuideButtonBack = 1;
inline constexpr QNGuideButton kQNGuideButtonProceed = 2;
// Button availabilities.
using QNGuideButtonAvailability = std::uint64_t;
inline constexpr QNGuideButtonAvailability kQNGuideButtonAvailable = 0;
inline constexpr QNGuideButtonAvailability kQNGuideButtonDisabled = 1;  // shown
inline constexpr QNGuideButtonAvailability kQNGuideButtonHidden = 2;
// Button label codes.
using QNGuideButtonLabel = std::uint64_t;
inline constexpr QNGuideButtonLabel kQNGuideButtonLabelProceed = 0;
inline constexpr QNGuideButtonLabel kQNGuideButtonLabelDone = 1;
inline constexpr QNGuideButtonLabel kQNGuideButtonLabelBack = 2;
inline constexpr QNGuideButtonLabel kQNGuideButtonLabelCancel = 3;

class QN_KIT_EXPORT QNGuideTaskStep : public platform::Object {
 public:
  // Answers the action "triggerAction". Actions find their method through the
  // receiver's exact class: a subclass whose views target it registers its
  // own class with this one as superclass.
  static const std::shared_ptr<platform::Class>& runtimeClass();
  static std::shared_ptr<QNGuideTaskStep> guideStepOfType(QNGuideTaskStepType type, bool localized,
                                                          std::optional<std::string> title,
                                                          std::optional<std::string> description,
                                                          std::shared_ptr<platform::Image> image);
  QNGuideTaskStep();
  ~QNGuideTaskStep() override;

  // Set by QNGuideTask::addStep; not retained.
  std::shared_ptr<QNGuideTask> task() const { return task_.lock(); }
  void setTask(const std::shared_ptr<QNGuideTask>& task) { task_ = task; }
  // The guide of the step's task, when both are there.
  std::shared_ptr<QNGuide> guide() const;

  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  QNGuideTaskStepType type() const { return type_; }
  void setType(QNGuideTaskStepType type) { type_ = type; }
  bool cantBeReturnedTo() const { return cantBeReturnedTo_; }
  void setCantBeReturnedTo(bool value) { cantBeReturnedTo_ = value; }

  // Types 1-7 build theirs through the guide's factory on first use and
  // keep it; type 0 answers what was set.
  virtual std::shared_ptr<platform::ViewController> viewController();
  void setViewController(std::shared_ptr<platform::ViewController> controller) {
    viewController_ = std::move(controller);
  }

  // The button fields; each setter updates the shown button.
  QNGuideButtonLabel cancelButtonLabel() const { return buttons_[kQNGuideButtonCancel].label; }
  void setCancelButtonLabel(QNGuideButtonLabel label);
  const std::optional<std::string>& cancelButtonCustomLabel() const {
    return buttons_[kQNGuideButtonCancel].customLabel;
  }
  void setCancelButtonCustomLabel(std::optional<std::string> label);
  QNGuideButtonAvailability cancelButtonAvailability() const {
    return buttons_[kQNGuideButtonCancel].availability;
  }
  void setCancelButtonAvailability(QNGuideButtonAvailability availability);
  QNGuideButtonLabel backButtonLabel() const { return buttons_[kQNGuideButtonBack].label; }
  void setBackButtonLabel(QNGuideButtonLabel label);
  const std::optional<std::string>& backButtonCustomLabel() const {
    return buttons_[kQNGuideButtonBack].customLabel;
  }
  void setBackButtonCustomLabel(std::optional<std::string> label);
  QNGuideButtonAvailability backButtonAvailability() const {
    return buttons_[kQNGuideButtonBack].availability;
  }
  void setBackButtonAvailability(QNGuideButtonAvailability availability);
  QNGuideButtonLabel proceedButtonLabel() const { return buttons_[kQNGuideButtonProceed].label; }
  void setProceedButtonLabel(QNGuideButtonLabel label);
  const std::optional<std::string>& proceedButtonCustomLabel() const {
    return buttons_[kQNGuideButtonProceed].customLabel;
  }
  void setProceedButtonCustomLabel(std::optional<std::string> label);
  QNGuideButtonAvailability proceedButtonAvailability() const {
    return buttons_[kQNGuideButtonProceed].availability;
  }
  void setProceedButtonAvailability(QNGuideButtonAvailability availability);
  // The three fields of a kind at once (kinds above 2: the defaults of Cancel).
  QNGuideButtonLabel buttonLabel(QNGuideButton kind) const;
  const std::optional<std::string>& buttonCustomLabel(QNGuideButton kind) const;
  QNGuideButtonAvailability buttonAvailability(QNGuideButton kind) const;

  // Body of a factory-built view. Setting a text or the image refreshes a
  // view that exists (texts go in as given, without a table look-up).
  const std::optional<std::string>& bodyTitle() const { return bodyTitle_; }
  void setBodyTitle(std::optional<std::string> title);
  const std::optional<std::string>& bodyDescription() const { return bodyDescription_; }
  void setBodyDescription(std::optional<std::string> description);
  const std::shared_ptr<platform::Image>& bodyImage() const { return bodyImage_; }
  void setBodyImage(std::shared_ptr<platform::Image> image);
  // False: the factory looks the texts up in its string table.
  bool bodyTextsLocalized() const { return bodyTextsLocalized_; }
  void setBodyTextsLocalized(bool localized) { bodyTextsLocalized_ = localized; }
  std::shared_ptr<platform::View> accessoryView() const { return accessoryView_.get(); }
  void setAccessoryView(std::shared_ptr<platform::View> view) {
    accessoryView_.set(std::move(view));
  }

  QNGuideEventHandler eventHandler() const { return eventHandler_; }
  void setEventHandler(QNGuideEventHandler handler) { eventHandler_ = std::move(handler); }

  // The handler's answer (false without one); then the step's own hooks for
  // a step change it takes part in.
  virtual bool handleEvent(QNGuideEvent& event);
  // An action for step views: sends a type-10 event ("triggerAction", this
  // step, the sender) through the guide.
  void triggerAction(const std::shared_ptr<platform::Object>& sender);

  // Hooks for subclasses; empty here.
  virtual void stepWillBecomeActive() {}
  virtual void stepDidBecomeActive() {}
  virtual void stepWillResignActive() {}
  virtual void stepDidResignActive() {}

  std::string className() const override { return "QNGuideTaskStep"; }

 private:
  struct ButtonFields {
    QNGuideButtonLabel label;
    std::optional<std::string> customLabel;
    QNGuideButtonAvailability availability = kQNGuideButtonAvailable;
  };
  void buttonUpdated(QNGuideButton kind);
  void refreshBodyText(bool title);

  std::weak_ptr<QNGuideTask> task_;
  std::string identifier_;
  QNGuideTaskStepType type_ = kQNGuideTaskStepTypeCustom;
  bool cantBeReturnedTo_ = false;
  std::shared_ptr<platform::ViewController> viewController_;
  // Indexed by button kind.
  ButtonFields buttons_[3] = {{kQNGuideButtonLabelCancel, {}, kQNGuideButtonAvailable},
                              {kQNGuideButtonLabelBack, {}, kQNGuideButtonAvailable},
                              {kQNGuideButtonLabelProceed, {}, kQNGuideButtonAvailable}};
  std::optional<std::string> bodyTitle_;
  std::optional<std::string> bodyDescription_;
  std::shared_ptr<platform::Image> bodyImage_;
  bool bodyTextsLocalized_ = false;
  QNAtomicProperty<std::shared_ptr<platform::View>> accessoryView_;
  QNGuideEventHandler eventHandler_;
};
