// A catalogue entry from which guide tasks are made: category and task
// identifiers, what a task selector shows of it (image, name, description,
// title), free metadata, an image loader asked while no image is stored, and
// the task creator that alone decides what a new task holds. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/graphics/Image.h"

class QNGuideTask;

class QN_KIT_EXPORT QNGuideTaskDefinition : public platform::Object {
 public:
  using TaskCreator = std::function<std::shared_ptr<QNGuideTask>(
      QNGuideTaskDefinition& definition, const platform::Value& userInfo,
      const std::shared_ptr<platform::Object>& representedObject)>;
  using ImageLoader =
      std::function<std::shared_ptr<platform::Image>(QNGuideTaskDefinition& definition)>;

  static std::shared_ptr<QNGuideTaskDefinition> guideTaskDefinitionWithCategoryID(
      std::string categoryIdentifier, std::string taskIdentifier,
      std::shared_ptr<platform::Image> displayImage, std::string name, std::string description,
      std::string title);

  const std::string& taskCategoryIdentifier() const { return taskCategoryIdentifier_; }
  void setTaskCategoryIdentifier(std::string identifier) {
    taskCategoryIdentifier_ = std::move(identifier);
  }
  const std::string& taskIdentifier() const { return taskIdentifier_; }
  void setTaskIdentifier(std::string identifier) { taskIdentifier_ = std::move(identifier); }
  // The stored image, else the loader's answer (stored when not null, so a
  // null answer asks the loader again next time).
  std::shared_ptr<platform::Image> displayImage();
  void setDisplayImage(std::shared_ptr<platform::Image> image) { displayImage_ = std::move(image); }
  const std::string& displayName() const { return displayName_; }
  void setDisplayName(std::string name) { displayName_ = std::move(name); }
  const std::string& displayDescription() const { return displayDescription_; }
  void setDisplayDescription(std::string text) { displayDescription_ = std::move(text); }
  const std::string& displayTitle() const { return displayTitle_; }
  void setDisplayTitle(std::string title) { displayTitle_ = std::move(title); }
  const platform::Value& metaData() const { return metaData_; }
  void setMetaData(platform::Value data) { metaData_ = std::move(data); }
  const ImageLoader& displayImageLoader() const { return displayImageLoader_; }
  void setDisplayImageLoader(ImageLoader loader) { displayImageLoader_ = std::move(loader); }
  const TaskCreator& taskCreator() const { return taskCreator_; }
  void setTaskCreator(TaskCreator creator) { taskCreator_ = std::move(creator); }

  // The creator's task, or null without a creator.
  std::shared_ptr<QNGuideTask> createTaskWithUserInfo(
      const platform::Value& userInfo, const std::shared_ptr<platform::Object>& representedObject);

  std::string className() const override { return "QNGuideTaskDefinition"; }

 private:
  std::string taskCategoryIdentifier_;
  std::string taskIdentifier_;
  std::shared_ptr<platform::Image> displayImage_;
  std::string displayName_;
  std::string displayDescription_;
  std::string displayTitle_;
  platform::Value metaData_;
  ImageLoader displayImageLoader_;
  TaskCreator taskCreator_;
};
