// View controllers: an object that owns a view, set or made on first use by
// loadView, with a title, a parent and child controllers, the sizes its
// content prefers and a represented object (retained). A controller is a
// responder: while its view is in a superview it sits in the responder
// chain between the view and the superview, so actions and key commands
// the view passes on reach it. Containers tell it when its view appears
// and disappears.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace platform {

class ViewController : public Responder {
 public:
  ViewController() = default;
  explicit ViewController(std::shared_ptr<View> view) { setView(std::move(view)); }
  ~ViewController() override;

  // The view; loadView runs first when there is none yet.
  const std::shared_ptr<View>& view();
  void setView(std::shared_ptr<View> view);
  bool isViewLoaded() const { return view_ != nullptr; }
  const std::shared_ptr<Object>& representedObject() const { return representedObject_; }
  void setRepresentedObject(std::shared_ptr<Object> object) {
    representedObject_ = std::move(object);
  }

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

  // The parent holds its children; a child knows its parent weakly.
  std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
    return children_;
  }
  // Appends the child (leaving its former parent first); adding a child
  // twice keeps one entry.
  void addChildViewController(const std::shared_ptr<ViewController>& child);
  void removeFromParentViewController();

  // The smallest and largest sizes the content can take: by default the
  // view's fitting size (zero before the view is loaded) and no limit.
  virtual Size preferredMinimumSize();
  virtual Size preferredMaximumSize();

  // What a container calls around showing and hiding the view; empty here.
  virtual void viewWillAppear() {}
  virtual void viewDidAppear() {}
  virtual void viewWillDisappear() {}
  virtual void viewDidDisappear() {}

 protected:
  // Makes the view; none by default.
  virtual void loadView() {}

 private:
  std::shared_ptr<View> view_;
  std::shared_ptr<Object> representedObject_;
  std::string title_;
  std::weak_ptr<ViewController> parent_;
  std::vector<std::shared_ptr<ViewController>> children_;
};

}  // namespace platform
