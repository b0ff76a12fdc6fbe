/*
 * Keeps the links between a controller, its view and its child controllers in step. A view points
 * back to its controller without owning it, so setView and the destructor clear that pointer, but
 * only while it still names this controller.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <limits>

namespace platform {

ViewController::~ViewController() {
  if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
}

const std::shared_ptr<View>& ViewController::view() {
  // loadView has to call setView; if it does not, the result is null and the next call tries
  // again.
  if (!view_) loadView();
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  if (view_ && view_ != view && view_->viewController() == this) view_->setViewController(nullptr);
  view_ = std::move(view);
  if (view_) view_->setViewController(this);
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this) return;
  if (child->parentViewController().get() == this) return;
  child->removeFromParentViewController();
  children_.push_back(child);
  // shared_from_this requires that a shared_ptr already owns this controller.
  child->parent_ = std::static_pointer_cast<ViewController>(shared_from_this());
}

void ViewController::removeFromParentViewController() {
  auto parent = parent_.lock();
  parent_.reset();
  if (!parent) return;
  // Keeps this controller alive while it leaves the list that owns it.
  auto self = shared_from_this();
  std::erase_if(parent->children_, [this](const auto& child) { return child.get() == this; });
}

// Reads view_ directly, so asking for the size does not load the view.
Size ViewController::preferredMinimumSize() { return view_ ? view_->fittingSize() : Size{}; }

Size ViewController::preferredMaximumSize() {
  constexpr double kNoLimit = std::numeric_limits<double>::max();
  return {kNoLimit, kNoLimit};
}

}  // namespace platform
