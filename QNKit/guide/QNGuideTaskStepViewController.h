// The view controller the step factory builds (QNGuideTaskStepViewController-
// Factory.h): its view holds the step's title and description labels, image
// view and accessory view, which it names weakly so that the step can update
// them later. A view the step had no content for is null. Main thread.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

class QN_KIT_EXPORT QNGuideTaskStepViewController : public platform::ViewController {
 public:
  std::shared_ptr<platform::TextField> titleLabel() const { return titleLabel_.lock(); }
  void setTitleLabel(const std::shared_ptr<platform::TextField>& label) { titleLabel_ = label; }
  std::shared_ptr<platform::TextField> descriptionLabel() const { return descriptionLabel_.lock(); }
  void setDescriptionLabel(const std::shared_ptr<platform::TextField>& label) {
    descriptionLabel_ = label;
  }
  std::shared_ptr<platform::ImageView> imageView() const { return imageView_.lock(); }
  void setImageView(const std::shared_ptr<platform::ImageView>& view) { imageView_ = view; }
  std::shared_ptr<platform::View> accessoryView() const { return accessoryView_.lock(); }
  void setAccessoryView(const std::shared_ptr<platform::View>& view) { accessoryView_ = view; }

  std::string className() const override { return "QNGuideTaskStepViewController"; }

 private:
  std::weak_ptr<platform::TextField> titleLabel_;
  std::weak_ptr<platform::TextField> descriptionLabel_;
  std::weak_ptr<platform::ImageView> imageView_;
  std::weak_ptr<platform::View> accessoryView_;
};
