// Shared by the stack view tests: a host that lays a cell or a stack out at
// a width, rects measured from the top, and fixed-size accessory views.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "QNKit/lists/QNStackViewCell.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

namespace stackview_testing {

// "{x, y, w, h}" for failure messages.
inline std::string describe(const platform::Rect& r) {
  char text[96];
  std::snprintf(text, sizeof text, "{%g, %g, %g, %g}", r.origin.x, r.origin.y, r.size.width,
                r.size.height);
  return text;
}

// A view of a fixed size that does not translate its mask; a negative
// width leaves the width free.
inline std::shared_ptr<platform::View> fixedView(double width, double height) {
  auto view = std::make_shared<platform::View>();
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  using A = platform::LayoutAttribute;
  auto dimension = [&](A attribute, double value) {
    platform::LayoutConstraint::constraintWithItem(view, attribute, platform::LayoutRelation::Equal,
                                                   nullptr, A::NotAnAttribute, 1, value)
        ->setActive(true);
  };
  if (width >= 0) dimension(A::Width, width);
  dimension(A::Height, height);
  return view;
}

// The view's rect in `ancestor`, with y measured down from its top.
inline platform::Rect topDownRect(const platform::View& view, const platform::View& ancestor) {
  platform::Rect r = view.superview()->convertRectToView(view.frame(), &ancestor);
  if (!ancestor.isFlipped()) {
    r.origin.y = ancestor.bounds().size.height - (r.origin.y + r.size.height);
  }
  return r;
}

// Lays `view` out in a host of the width, pinned at the top and the sides;
// its height comes from its own constraints.
class LayoutHost {
 public:
  explicit LayoutHost(const std::shared_ptr<platform::View>& view, double width = 300,
                      double height = 400)
      : host_(std::make_shared<platform::View>(platform::makeRect(0, 0, width, height))) {
    host_->setFlipped(true);
    host_->addSubview(view);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    using A = platform::LayoutAttribute;
    for (A a : {A::Left, A::Right, A::Top}) {
      platform::LayoutConstraint::constraintWithItem(view, a, platform::LayoutRelation::Equal,
                                                     host_, a, 1, 0)
          ->setActive(true);
    }
  }
  void layout() { host_->layoutSubtreeIfNeeded(); }
  const std::shared_ptr<platform::View>& host() const { return host_; }

 private:
  std::shared_ptr<platform::View> host_;
};

}  // namespace stackview_testing
