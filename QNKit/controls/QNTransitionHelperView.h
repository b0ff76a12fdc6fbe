// The wrapper a transition view puts around each content view: layer-backed,
// with a soft shadow while it moves, filled with the transition view's
// background colour, and keeping the constraints it installed (in the
// transition view and in itself) so that they can be taken away together.
#pragma once

#include <memory>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "platform/graphics/Shadow.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

class QNTransitionView;

class QN_KIT_EXPORT QNTransitionHelperView : public platform::View {
 public:
  // At (0, 0), 32 x 32, without autoresizing constraints, layer-backed, with
  // the moving shadow (black at half alpha, blur 15, no offset).
  QNTransitionHelperView();

  // Removes the recorded constraints from the transition view and from the
  // wrapper, and forgets them.
  void removeConstraintsWithTransitionView(QNTransitionView* transitionView);

  platform::LayoutConstraints transitionViewConstraints() const {
    return transitionViewConstraints_.get();
  }
  void setTransitionViewConstraints(platform::LayoutConstraints constraints) {
    transitionViewConstraints_.set(std::move(constraints));
  }
  platform::LayoutConstraints helperViewConstraints() const { return helperViewConstraints_.get(); }
  void setHelperViewConstraints(platform::LayoutConstraints constraints) {
    helperViewConstraints_.set(std::move(constraints));
  }
  bool mouseDownAllowedToMoveWindow() const { return mouseDownAllowedToMoveWindow_; }
  void setMouseDownAllowedToMoveWindow(bool allowed) { mouseDownAllowedToMoveWindow_ = allowed; }

  // The shadow drawn under the wrapper's layer; none takes it off.
  const std::shared_ptr<platform::Shadow>& shadow() const { return shadow_; }
  void setShadow(std::shared_ptr<platform::Shadow> shadow);

  void drawRect(const platform::Rect& dirtyRect) override;
  bool isOpaque() const override;
  bool mouseDownCanMoveWindow() const override { return mouseDownAllowedToMoveWindow_; }
  void viewDidMoveToSuperview() override { setWantsLayer(true); }

 private:
  QNAtomicProperty<platform::LayoutConstraints> transitionViewConstraints_;
  QNAtomicProperty<platform::LayoutConstraints> helperViewConstraints_;
  bool mouseDownAllowedToMoveWindow_ = false;
  std::shared_ptr<platform::Shadow> shadow_;
};
