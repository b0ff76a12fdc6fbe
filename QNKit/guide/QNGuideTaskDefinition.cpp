/*
 * Fills in a definition and leaves the rest to two stored callbacks, one for the image and one for
 * the task, each handed the definition itself.
 */
#include "QNKit/guide/QNGuideTaskDefinition.h"

#include "QNKit/guide/QNGuideTask.h"

std::shared_ptr<QNGuideTaskDefinition> QNGuideTaskDefinition::guideTaskDefinitionWithCategoryID(
    std::string categoryIdentifier, std::string taskIdentifier,
    std::shared_ptr<platform::Image> displayImage, std::string name, std::string description,
    std::string title) {
  // No loader, creator or metadata is set here; until setTaskCreator is called,
  // createTaskWithUserInfo gives null.
  auto definition = std::make_shared<QNGuideTaskDefinition>();
  definition->taskCategoryIdentifier_ = std::move(categoryIdentifier);
  definition->taskIdentifier_ = std::move(taskIdentifier);
  definition->displayImage_ = std::move(displayImage);
  definition->displayName_ = std::move(name);
  definition->displayDescription_ = std::move(description);
  definition->displayTitle_ = std::move(title);
  return definition;
}

std::shared_ptr<platform::Image> QNGuideTaskDefinition::displayImage() {
  // A stored image wins, so a loader set afterwards is not asked until setDisplayImage clears the
  // image with null.
  if (!displayImage_ && displayImageLoader_) displayImage_ = displayImageLoader_(*this);
  return displayImage_;
}

std::shared_ptr<QNGuideTask> QNGuideTaskDefinition::createTaskWithUserInfo(
    const platform::Value& userInfo, const std::shared_ptr<platform::Object>& representedObject) {
  if (!taskCreator_) return nullptr;
  return taskCreator_(*this, userInfo, representedObject);
}
