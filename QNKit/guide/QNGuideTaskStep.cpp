/*
 * Holds the content, button settings and view controller of one step in a guide, and links it to
 * that guide through its task. The guide is looked up on each use, so a step without a task still
 * stores what it is given but notifies nobody. Button setters store a value and then report to the
 * guide; body setters store a value and update a view controller that already exists. Events come
 * in through handleEvent, which runs the handler and then the activation hooks, and triggerAction
 * sends an action the other way, to the guide.
 */
#include "QNKit/guide/QNGuideTaskStep.h"

#include <utility>
#include <vector>

#include "QNKit/guide/QNGuide.h"
#include "QNKit/guide/QNGuideTask.h"
#include "QNKit/guide/QNGuideTaskStepViewController.h"
#include "QNKit/guide/QNGuideTaskStepViewControllerFactory.h"
#include "platform/core/ClassBuilder.h"
#include "platform/graphics/AttributedString.h"

namespace {

// Used both as the registered method name and as the selector in the event that triggerAction
// sends, so the two stay equal.
constexpr const char* kTriggerAction = "triggerAction";

}  // namespace

const std::shared_ptr<platform::Class>& QNGuideTaskStep::runtimeClass() {
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNGuideTaskStep>("QNGuideTaskStep", platform::Class::root())
          .method(kTriggerAction, "v@:@",
                  [](QNGuideTaskStep& self, const std::vector<platform::Value>& arguments) {
                    // A call without arguments passes a null sender.
                    self.triggerAction(arguments.empty() ? nullptr : arguments[0].asObject());
                    return platform::Value();
                  })
          .commit();
  return cls;
}

// Registers the class, so that triggerAction can be called by name on any step.
QNGuideTaskStep::QNGuideTaskStep() { runtimeClass(); }

std::shared_ptr<QNGuideTaskStep> QNGuideTaskStep::guideStepOfType(
    QNGuideTaskStepType type, bool localized, std::optional<std::string> title,
    std::optional<std::string> description, std::shared_ptr<platform::Image> image) {
  auto step = std::make_shared<QNGuideTaskStep>();
  // The new step has no view controller yet, so the body setters below only store their values.
  // The buttons keep their defaults.
  step->setType(type);
  step->setBodyTextsLocalized(localized);
  step->setBodyTitle(std::move(title));
  step->setBodyDescription(std::move(description));
  step->setBodyImage(std::move(image));
  return step;
}

// Runs while the members still exist, but the last shared owner is gone, so no shared pointer to
// the step can be made at this point.
QNGuideTaskStep::~QNGuideTaskStep() { QNGuideSendDeallocEvent(*this, eventHandler_); }

std::shared_ptr<QNGuide> QNGuideTaskStep::guide() const {
  // The task is held weakly: null comes back when there is no task or it has ended.
  auto task = task_.lock();
  return task ? task->guide() : nullptr;
}

std::shared_ptr<platform::ViewController> QNGuideTaskStep::viewController() {
  // The controller is made on first use and then kept. A custom step never asks the factory, so it
  // returns null until a controller is set.
  if (viewController_ || type_ == kQNGuideTaskStepTypeCustom) return viewController_;
  auto guide = this->guide();
  auto factory = guide ? guide->viewControllerFactory() : nullptr;
  // Without a guide or a factory nothing is kept, and the next call tries again.
  if (factory) {
    viewController_ = factory->viewControllerForStep(
        std::static_pointer_cast<QNGuideTaskStep>(shared_from_this()));
  }
  return viewController_;
}

// --- Buttons ----------------------------------------------------------------------

QNGuideButtonLabel QNGuideTaskStep::buttonLabel(QNGuideButton kind) const {
  // A kind beyond the proceed button reads the cancel button's entry, which keeps the index within
  // the array.
  return buttons_[kind <= kQNGuideButtonProceed ? kind : kQNGuideButtonCancel].label;
}

const std::optional<std::string>& QNGuideTaskStep::buttonCustomLabel(QNGuideButton kind) const {
  // The result refers to the stored label, so it lasts no longer than the step and changes with
  // the setter.
  return buttons_[kind <= kQNGuideButtonProceed ? kind : kQNGuideButtonCancel].customLabel;
}

QNGuideButtonAvailability QNGuideTaskStep::buttonAvailability(QNGuideButton kind) const {
  return buttons_[kind <= kQNGuideButtonProceed ? kind : kQNGuideButtonCancel].availability;
}

void QNGuideTaskStep::buttonUpdated(QNGuideButton kind) {
  // The guide receives only the kind, not the new value, so setters must store before they call
  // this. Setting an equal value is reported as well.
  if (auto guide = this->guide()) {
    guide->stepUpdatedButton(std::static_pointer_cast<QNGuideTaskStep>(shared_from_this()), kind);
  }
}

void QNGuideTaskStep::setCancelButtonLabel(QNGuideButtonLabel label) {
  buttons_[kQNGuideButtonCancel].label = label;
  buttonUpdated(kQNGuideButtonCancel);
}

void QNGuideTaskStep::setCancelButtonCustomLabel(std::optional<std::string> label) {
  buttons_[kQNGuideButtonCancel].customLabel = std::move(label);
  buttonUpdated(kQNGuideButtonCancel);
}

void QNGuideTaskStep::setCancelButtonAvailability(QNGuideButtonAvailability availability) {
  buttons_[kQNGuideButtonCancel].availability = availability;
  buttonUpdated(kQNGuideButtonCancel);
}

void QNGuideTaskStep::setBackButtonLabel(QNGuideButtonLabel label) {
  buttons_[kQNGuideButtonBack].label = label;
  buttonUpdated(kQNGuideButtonBack);
}

void QNGuideTaskStep::setBackButtonCustomLabel(std::optional<std::string> label) {
  buttons_[kQNGuideButtonBack].customLabel = std::move(label);
  buttonUpdated(kQNGuideButtonBack);
}

void QNGuideTaskStep::setBackButtonAvailability(QNGuideButtonAvailability availability) {
  buttons_[kQNGuideButtonBack].availability = availability;
  buttonUpdated(kQNGuideButtonBack);
}

void QNGuideTaskStep::setProceedButtonLabel(QNGuideButtonLabel label) {
  buttons_[kQNGuideButtonProceed].label = label;
  buttonUpdated(kQNGuideButtonProceed);
}

void QNGuideTaskStep::setProceedButtonCustomLabel(std::optional<std::string> label) {
  buttons_[kQNGuideButtonProceed].customLabel = std::move(label);
  buttonUpdated(kQNGuideButtonProceed);
}

void QNGuideTaskStep::setProceedButtonAvailability(QNGuideButtonAvailability availability) {
  buttons_[kQNGuideButtonProceed].availability = availability;
  buttonUpdated(kQNGuideButtonProceed);
}

// --- Body -------------------------------------------------------------------------

void QNGuideTaskStep::setBodyTitle(std::optional<std::string> title) {
  bodyTitle_ = std::move(title);
  refreshBodyText(true);
}

void QNGuideTaskStep::setBodyDescription(std::optional<std::string> description) {
  bodyDescription_ = std::move(description);
  refreshBodyText(false);
}

void QNGuideTaskStep::refreshBodyText(bool title) {
  // Reads the field and not viewController(), so setting a text never creates a controller. A
  // controller of another class is left alone.
  auto controller = std::dynamic_pointer_cast<QNGuideTaskStepViewController>(viewController_);
  if (!controller || type_ == kQNGuideTaskStepTypeCustom) return;
  auto guide = this->guide();
  auto factory = guide ? guide->viewControllerFactory() : nullptr;
  if (!factory) return;
  auto label = title ? controller->titleLabel() : controller->descriptionLabel();
  if (!label) return;
  const auto& text = title ? bodyTitle_ : bodyDescription_;
  // The styling depends on the step's type and comes from the guide's factory; without one the
  // label stays unchanged. A missing text is shown as an empty string.
  const platform::Value attributes = title ? factory->titleTextAttributesForType(type_)
                                           : factory->descriptionTextAttributesForType(type_);
  label->setAttributedStringValue(platform::AttributedString(text.value_or(""), attributes));
}

void QNGuideTaskStep::setBodyImage(std::shared_ptr<platform::Image> image) {
  bodyImage_ = std::move(image);
  // Unlike the texts, the image needs neither guide nor factory and is also updated for custom
  // steps, if their controller is of this class.
  auto controller = std::dynamic_pointer_cast<QNGuideTaskStepViewController>(viewController_);
  if (!controller) return;
  if (auto imageView = controller->imageView()) imageView->setImage(bodyImage_);
}

// --- Events -----------------------------------------------------------------------

bool QNGuideTaskStep::handleEvent(QNGuideEvent& event) {
  // A copy: the handler may replace itself.
  const QNGuideEventHandler handler = eventHandler_;
  // The handler runs before the hooks. Its result is only returned: an event it has handled still
  // reaches them.
  const bool handled = handler && handler(*this, event);
  const bool leaving = event.fromStep().get() == this;
  const bool arriving = event.toStep().get() == this;
  if (event.type() == kQNGuideEventTypeStepWillChange) {
    // If the event names this step as both source and target, both hooks run, resigning first.
    if (leaving) stepWillResignActive();
    if (arriving) stepWillBecomeActive();
  } else if (event.type() == kQNGuideEventTypeStepDidChange) {
    if (leaving) stepDidResignActive();
    if (arriving) stepDidBecomeActive();
  }
  return handled;
}

void QNGuideTaskStep::triggerAction(const std::shared_ptr<platform::Object>& sender) {
  auto guide = this->guide();
  // An action goes nowhere unless the step belongs to a guide. The event is handed to the guide,
  // not to this step's own handleEvent.
  if (!guide) return;
  auto event = QNGuideEvent::eventForActionSelector(kTriggerAction, shared_from_this(), sender);
  guide->handleEvent(*event);
}
