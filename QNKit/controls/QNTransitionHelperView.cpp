/*
 * Implements the wrapper that carries one content view through a transition: its shadow, its fill,
 * and the removal of the constraints recorded on it. The transition view records what it installs,
 * and the wrapper takes those lists off again before new ones go in. Fill and opacity both follow
 * the superview's background colour if that is a transition view.
 */
#include "QNKit/controls/QNTransitionHelperView.h"

#include "QNKit/NSCategories/QNLayerTools.h"
#include "QNKit/controls/QNTransitionView.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Layer.h"

QNTransitionHelperView::QNTransitionHelperView() : View(platform::makeRect(0, 0, 32, 32)) {
  setTranslatesAutoresizingMaskIntoConstraints(false);
  // The layer has to be requested before the shadow is set, because setShadow passes it on only
  // when a layer exists.
  setWantsLayer(true);
  setShadow(std::make_shared<platform::Shadow>(platform::Color::calibratedWhite(0, 0.5), 15,
                                               platform::Size{0, 0}));
}

void QNTransitionHelperView::setShadow(std::shared_ptr<platform::Shadow> shadow) {
  shadow_ = std::move(shadow);
  if (layer()) QNLayerTools::setShadowFromNSShadow(*layer(), shadow_.get());
}

void QNTransitionHelperView::removeConstraintsWithTransitionView(QNTransitionView* transitionView) {
  auto outer = transitionViewConstraints();
  // Each list must be removed from the view it was added to: the outer one from the transition
  // view, the inner one from the wrapper.
  if (!outer.empty() && transitionView) transitionView->removeConstraints(outer);
  auto inner = helperViewConstraints();
  if (!inner.empty()) removeConstraints(inner);
  setTransitionViewConstraints({});
  setHelperViewConstraints({});
}

void QNTransitionHelperView::drawRect(const platform::Rect& dirtyRect) {
  auto* transitionView = dynamic_cast<QNTransitionView*>(superview());
  std::shared_ptr<const platform::Color> fill =
      transitionView ? transitionView->backgroundColor() : platform::Color::windowBackgroundColor();
  if (!fill) return;
  auto context = platform::GraphicsContext::currentContext();
  if (!context) return;
  context->setFillColor(*fill);
  context->fillRect(dirtyRect);
}

bool QNTransitionHelperView::isOpaque() const {
  auto* transitionView = dynamic_cast<const QNTransitionView*>(superview());
  if (!transitionView) return true;
  auto color = transitionView->backgroundColor();
  // A missing or translucent colour means not opaque, so that what lies behind still gets drawn.
  return color && color->alphaComponent() == 1;
}
