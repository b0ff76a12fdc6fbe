// A wizard task: the steps a wizard walks through (their identifiers, the
// views and texts each step shows, how Next and Previous move between them)
// and the default button rules. Applications subclass it and override the
// hooks the wizard calls (QNWizard.h); each run of a task inside a wizard is
// a QNWizardTaskSession.
//
// Step identifiers are any values compared by equality. Content for a step
// and a key is the step's own (stepsContent), else the default content, else
// none.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/graphics/Image.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/View.h"

class QNWizard;
class QNWizardTaskSession;

// Step-content keys.
QN_KIT_EXPORT extern const char kQNWizardTaskStepContentViewKey[];      // "contentView"
QN_KIT_EXPORT extern const char kQNWizardTaskStepSideViewKey[];         // "sideView"
QN_KIT_EXPORT extern const char kQNWizardTaskStepTitleKey[];            // "title"
QN_KIT_EXPORT extern const char kQNWizardTaskStepWindowTitleKey[];      // "windowTitle"
QN_KIT_EXPORT extern const char kQNWizardTaskStepBackgroundImageKey[];  // "backgroundImage"

class QN_KIT_EXPORT QNWizardTask : public platform::Object {
 public:
  using Session = std::shared_ptr<QNWizardTaskSession>;

  QNWizardTask() = default;
  ~QNWizardTask() override;

  const std::string& taskCategoryUniqueIdentifier() const { return taskCategoryUniqueIdentifier_; }
  void setTaskCategoryUniqueIdentifier(std::string identifier) {
    taskCategoryUniqueIdentifier_ = std::move(identifier);
  }
  const std::string& taskUniqueIdentifier() const { return taskUniqueIdentifier_; }
  void setTaskUniqueIdentifier(std::string identifier) {
    taskUniqueIdentifier_ = std::move(identifier);
  }
  const std::shared_ptr<platform::Image>& displayImage() const { return displayImage_; }
  void setDisplayImage(std::shared_ptr<platform::Image> image) { displayImage_ = std::move(image); }
  const std::string& displayName() const { return displayName_; }
  void setDisplayName(std::string name) { displayName_ = std::move(name); }
  const std::string& displayDescription() const { return displayDescription_; }
  void setDisplayDescription(std::string text) { displayDescription_ = std::move(text); }
  const std::vector<platform::Value>& stepIdentifiers() const { return stepIdentifiers_; }
  void setStepIdentifiers(std::vector<platform::Value> steps) {
    stepIdentifiers_ = std::move(steps);
  }
  // The session in which the task is now current (set and cleared by the
  // wizard); a session that goes away is forgotten.
  Session activeSession() const { return activeSession_.lock(); }
  void setActiveSession(const Session& session) { activeSession_ = session; }
  // Dictionaries: key → value, and step → (key → value).
  const platform::Value& defaultContent() const { return defaultContent_; }
  void setDefaultContent(platform::Value content) { defaultContent_ = std::move(content); }
  const platform::Value& stepsContent() const { return stepsContent_; }
  void setStepsContent(platform::Value content) { stepsContent_ = std::move(content); }

  // A new session run by `wizard`, all its other fields at their defaults.
  virtual Session newSessionForWizard(const std::shared_ptr<QNWizard>& wizard);

  // Loads the nib from the bundle (the main bundle when none) with the task
  // as owner, localised from the bundle's table when one is named, keeping
  // its top-level objects until the session ends.
  bool loadNib(std::string_view nibName, std::shared_ptr<platform::Bundle> bundle,
               const std::optional<std::string>& tableName);

  // The content for a step and a key: the step's, else the default, else nil.
  platform::Value contentForStep(const platform::Value& step, std::string_view key) const;

  // --- Hooks, called by the wizard on the main thread -------------------------
  // After a pushed session became current, before its first step is chosen.
  virtual void sessionDidStart(const Session& session);
  // When the session is popped or the wizard ends: releases the nib's objects.
  virtual void sessionDidEnd(const Session& session);
  // Button presses; true consumes the press.
  virtual bool sessionHandleNextClick(const Session& session);
  virtual bool sessionHandlePreviousClick(const Session& session);
  virtual bool sessionHandleCancelClick(const Session& session);
  // What a step shows (content look-ups by default).
  virtual std::shared_ptr<platform::View> sessionContentViewForStepIdentifier(
      const Session& session, const platform::Value& step);
  virtual std::shared_ptr<platform::View> sessionSideViewForStepIdentifier(
      const Session& session, const platform::Value& step);
  virtual std::optional<std::string> sessionTitleForStepIdentifier(const Session& session,
                                                                   const platform::Value& step);
  virtual std::optional<std::string> sessionWindowTitleForStepIdentifier(
      const Session& session, const platform::Value& step);
  virtual std::shared_ptr<platform::Image> sessionBackgroundImageForStepIdentifier(
      const Session& session, const platform::Value& step);
  // The step after `step` (nil: the first step); nil after the last one and
  // for a step that is not in the list.
  virtual platform::Value sessionNextStepIdentifierFromStepIdentifier(const Session& session,
                                                                      const platform::Value& step);
  // The step before `step`; nil for nil, the first step and unknown steps.
  virtual platform::Value sessionPreviousStepIdentifierFromStepIdentifier(
      const Session& session, const platform::Value& step);
  // The step to begin with after a push / a pop: the session's current step.
  virtual platform::Value sessionBeginWithStepAfterPushFromSession(const Session& session,
                                                                   const Session& other);
  virtual platform::Value sessionBeginWithStepAfterPopFromSession(const Session& session,
                                                                  const Session& popped);
  // Before a step is shown (`to` nil: the session is covered, popped or
  // ended): the default button rules. After it is shown: nothing.
  virtual void sessionWillChangeFromStepToStep(const Session& session, const platform::Value& from,
                                               const platform::Value& to);
  virtual void sessionDidChangeFromStepToStep(const Session& session, const platform::Value& from,
                                              const platform::Value& to);

  std::string className() const override { return "QNWizardTask"; }

 private:
  std::string taskCategoryUniqueIdentifier_;
  std::string taskUniqueIdentifier_;
  std::shared_ptr<platform::Image> displayImage_;
  std::string displayName_;
  std::string displayDescription_;
  std::vector<platform::Value> stepIdentifiers_;
  std::weak_ptr<QNWizardTaskSession> activeSession_;
  platform::Value defaultContent_;
  platform::Value stepsContent_;
  std::shared_ptr<platform::Object> nibTrackingObject_;
};
