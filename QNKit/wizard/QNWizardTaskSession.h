// One run of a wizard task inside a wizard: the step now shown, the three
// buttons' states and labels (observable: the wizard restyles a button as
// soon as one of its fields changes), the session it was pushed over, what
// Next does on the last step of a session pushed over this one, and the
// button state saved per step.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/wizard/QNWizardTransition.h"
#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

class QNWizard;
class QNWizardTask;

// QNWizardButtonState.
using QNWizardButtonState = std::int32_t;
inline constexpr QNWizardButtonState kQNWizardButtonStateEnabled = 0;
inline constexpr QNWizardButtonState kQNWizardButtonStateDisabled = 1;  // still shown
inline constexpr QNWizardButtonState kQNWizardButtonStateHidden = 2;

// QNWizardButtonLabel.
using QNWizardButtonLabel = std::int32_t;
inline constexpr QNWizardButtonLabel kQNWizardButtonLabelFromNib = 0;
inline constexpr QNWizardButtonLabel kQNWizardButtonLabelNext = 1;
inline constexpr QNWizardButtonLabel kQNWizardButtonLabelFinish = 2;
inline constexpr QNWizardButtonLabel kQNWizardButtonLabelPrevious = 3;
inline constexpr QNWizardButtonLabel kQNWizardButtonLabelCancel = 4;

// returnBehaviour: what Next on the last step of a session pushed over this
// one does.
inline constexpr std::int32_t kQNWizardReturnBehaviourReturn = 0;
inline constexpr std::int32_t kQNWizardReturnBehaviourEndWizard = 1;

class QN_KIT_EXPORT QNWizardTaskSession : public platform::Object {
 public:
  static const std::shared_ptr<platform::Class>& runtimeClass();
  static std::shared_ptr<QNWizardTaskSession> make();

  std::shared_ptr<QNWizard> wizard() const { return wizard_.lock(); }
  void setWizard(const std::shared_ptr<QNWizard>& wizard) { wizard_ = wizard; }
  const std::shared_ptr<QNWizardTask>& task() const { return task_; }
  void setTask(std::shared_ptr<QNWizardTask> task) { task_ = std::move(task); }
  // The task's own data for this run; the wizard never touches it.
  const platform::Value& userData() const { return userData_; }
  void setUserData(platform::Value data) { userData_ = std::move(data); }
  const platform::Value& currentStepIdentifier() const { return currentStepIdentifier_; }
  void setCurrentStepIdentifier(platform::Value step) { currentStepIdentifier_ = std::move(step); }

  // The seven button fields; each setter announces its change.
  const std::optional<std::string>& nextButtonCustomLabel() const { return nextButtonCustomLabel_; }
  void setNextButtonCustomLabel(std::optional<std::string> label);
  QNWizardButtonLabel nextButtonLabel() const { return nextButtonLabel_; }
  void setNextButtonLabel(QNWizardButtonLabel label);
  QNWizardButtonState nextButtonState() const { return nextButtonState_; }
  void setNextButtonState(QNWizardButtonState state);
  const std::optional<std::string>& previousButtonCustomLabel() const {
    return previousButtonCustomLabel_;
  }
  void setPreviousButtonCustomLabel(std::optional<std::string> label);
  QNWizardButtonState previousButtonState() const { return previousButtonState_; }
  void setPreviousButtonState(QNWizardButtonState state);
  const std::optional<std::string>& cancelButtonCustomLabel() const {
    return cancelButtonCustomLabel_;
  }
  void setCancelButtonCustomLabel(std::optional<std::string> label);
  QNWizardButtonState cancelButtonState() const { return cancelButtonState_; }
  void setCancelButtonState(QNWizardButtonState state);

  const std::shared_ptr<QNWizardTaskSession>& previousSession() const { return previousSession_; }
  void setPreviousSession(std::shared_ptr<QNWizardTaskSession> session) {
    previousSession_ = std::move(session);
  }
  std::int32_t returnBehaviour() const { return returnBehaviour_; }
  void setReturnBehaviour(std::int32_t behaviour) { returnBehaviour_ = behaviour; }
  bool autoRestoresState() const { return autoRestoresState_; }
  void setAutoRestoresState(bool restores) { autoRestoresState_ = restores; }
  QNWizardTransition taskPushTransition() const { return taskPushTransition_; }
  void setTaskPushTransition(QNWizardTransition transition) { taskPushTransition_ = transition; }

  // Stores the seven button fields under the step (nil: nothing), replacing
  // an earlier record.
  void saveStateForStepIdentifier(const platform::Value& step);
  // Sets the seven fields from the step's record, if there is one (a custom
  // label missing from it becomes none), and forgets the record.
  void restoreStateForStepIdentifier(const platform::Value& step);

  std::string className() const override { return "QNWizardTaskSession"; }

 private:
  template <typename T>
  void setButtonField(T& field, T value, std::string_view key);

  std::weak_ptr<QNWizard> wizard_;
  std::shared_ptr<QNWizardTask> task_;
  platform::Value userData_;
  platform::Value currentStepIdentifier_;
  std::optional<std::string> nextButtonCustomLabel_;
  QNWizardButtonLabel nextButtonLabel_ = kQNWizardButtonLabelFromNib;
  QNWizardButtonState nextButtonState_ = kQNWizardButtonStateEnabled;
  std::optional<std::string> previousButtonCustomLabel_;
  QNWizardButtonState previousButtonState_ = kQNWizardButtonStateEnabled;
  std::optional<std::string> cancelButtonCustomLabel_;
  QNWizardButtonState cancelButtonState_ = kQNWizardButtonStateEnabled;
  std::shared_ptr<QNWizardTaskSession> previousSession_;
  std::int32_t returnBehaviour_ = kQNWizardReturnBehaviourReturn;
  bool autoRestoresState_ = true;
  platform::Value savedStateByStepIdentifierDict_;  // nil until the first save
  QNWizardTransition taskPushTransition_ = kQNWizardTransitionNone;
};
