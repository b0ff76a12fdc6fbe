// View controllers: an object that owns a view. Only the little that
// containers need: the view, set or made on first use by loadView, and the
// represented object, which the controller retains.
#pragma once

#include <memory>

#include "platform/core/Object.h"
#include "platform/ui/View.h"

namespace platform {

class ViewController : public Object {
 public:
  ViewController() = default;
  explicit ViewController(std::shared_ptr<View> view) : view_(std::move(view)) {}

  // The view; loadView runs first when there is none yet.
  const std::shared_ptr<View>& view();
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }
  bool isViewLoaded() const { return view_ != nullptr; }
  const std::shared_ptr<Object>& representedObject() const { return representedObject_; }
  void setRepresentedObject(std::shared_ptr<Object> object) {
    representedObject_ = std::move(object);
  }

 protected:
  // Makes the view; none by default.
  virtual void loadView() {}

 private:
  std::shared_ptr<View> view_;
  std::shared_ptr<Object> representedObject_;
};

}  // namespace platform
