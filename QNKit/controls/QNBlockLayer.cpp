/*
 * Passes a layer's action look-up, display, drawing and layout to stored callbacks, and falls back
 * to the base layer where a callback is empty. The block value lives in the layer's key-value
 * storage under one key, which is also marked as needing display, so a change leads to a redraw
 * and the default action callback can animate it. Each override copies its callback to a local
 * before the call, so a callback may replace or clear itself while it runs. Copies made through
 * initWithLayer share the callbacks and so draw like their source.
 */
#include "QNKit/controls/QNBlockLayer.h"

#include "platform/core/ClassBuilder.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Animation.h"

namespace {

// The accessors, the redraw test, the default value and the animation's key path must agree on
// this string; otherwise a change would be stored under one key and watched under another.
constexpr std::string_view kQNBlockLayerValueKey = "blockValue";

}  // namespace

// Called for its side effect: the function's static is built and committed on the first call, so
// the class is set up by the time a layer exists.
QNBlockLayer::QNBlockLayer() { runtimeClass(); }

const std::shared_ptr<platform::Class>& QNBlockLayer::runtimeClass() {
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNBlockLayer>("QNBlockLayer", platform::Layer::runtimeClass())
          .commit();
  return cls;
}

std::shared_ptr<QNBlockLayer> QNBlockLayer::layerWithActionForKeyBlock(
    ActionForKeyBlock actionForKeyBlock, DisplayBlock displayBlock,
    DrawInContextBlock drawInContextBlock, const std::shared_ptr<platform::Object>& owner) {
  auto layer = std::make_shared<QNBlockLayer>();
  layer->initWithActionForKeyBlock(std::move(actionForKeyBlock), std::move(displayBlock),
                                   std::move(drawInContextBlock), owner);
  return layer;
}

std::shared_ptr<QNBlockLayer> QNBlockLayer::layerWithDrawInContextBlock(
    DrawInContextBlock drawInContextBlock, const std::shared_ptr<platform::Object>& owner) {
  auto layer = std::make_shared<QNBlockLayer>();
  layer->initWithDrawInContextBlock(std::move(drawInContextBlock), owner);
  return layer;
}

std::shared_ptr<QNBlockLayer> QNBlockLayer::layerWithDrawnNSGraphicsContextBlock(
    DrawInNSGraphicsContextBlock block, const std::shared_ptr<platform::Object>& owner) {
  auto layer = std::make_shared<QNBlockLayer>();
  layer->initWithDrawInNSGraphicsContextBlock(std::move(block), owner);
  return layer;
}

// Leaves the layout callback, the other draw callback and the flip flag as they are, so a second
// call on a layer in use does not reset it fully.
void QNBlockLayer::initWithActionForKeyBlock(ActionForKeyBlock actionForKeyBlock,
                                             DisplayBlock displayBlock,
                                             DrawInContextBlock drawInContextBlock,
                                             const std::shared_ptr<platform::Object>& owner) {
  setActionForKeyBlock(std::move(actionForKeyBlock));
  setDisplayBlock(std::move(displayBlock));
  setDrawInContextBlock(std::move(drawInContextBlock));
  setOwner(owner);
}

void QNBlockLayer::initWithDrawInContextBlock(DrawInContextBlock drawInContextBlock,
                                              const std::shared_ptr<platform::Object>& owner) {
  initWithActionForKeyBlock(nullptr, nullptr, std::move(drawInContextBlock), owner);
}

void QNBlockLayer::initWithDrawInNSGraphicsContextBlock(
    DrawInNSGraphicsContextBlock block, const std::shared_ptr<platform::Object>& owner) {
  // The null draw callback matters: drawInContext tries that one first, so one left from earlier
  // would hide the block set next.
  initWithActionForKeyBlock(nullptr, nullptr, nullptr, owner);
  setDrawInNSGraphicsContextBlock(std::move(block));
}

QNBlockLayer::ActionForKeyBlock QNBlockLayer::defaultActionForBasicAnimationOfBlockValue() {
  return defaultActionForBasicAnimationOfBlockValueWithTimingFunction(
      platform::MediaTimingFunction::functionWithName(platform::kMediaTimingFunctionEaseInEaseOut));
}

QNBlockLayer::ActionForKeyBlock
QNBlockLayer::defaultActionForBasicAnimationOfBlockValueWithTimingFunction(
    std::shared_ptr<platform::MediaTimingFunction> timingFunction) {
  // The closure keeps the timing function alive and shares that one object among all the
  // animations it makes.
  return [timingFunction](QNBlockLayer& layer, std::string_view key,
                          bool& callSuper) -> std::shared_ptr<platform::LayerAction> {
    if (key != kQNBlockLayerValueKey) {
      callSuper = true;
      return nullptr;
    }
    // From the value on screen, so that a change during a running animation
    // goes on from where it stands.
    auto animation =
        platform::BasicAnimation::animationWithKeyPath(std::string(kQNBlockLayerValueKey));
    animation->setTimingFunction(timingFunction);
    // Only the start is given, no end value. If the screen shows 0.3 when blockValue is set to 1,
    // the animation starts at 0.3.
    animation->setFromValue(layer.presentationLayer()->valueForKey(kQNBlockLayerValueKey));
    return animation;
  };
}

// Reads the storage of the layer it is called on, so a draw callback should ask the layer passed
// to it, not a captured one, for the value to draw.
double QNBlockLayer::blockValue() const { return valueForKey(kQNBlockLayerValueKey).doubleValue(); }

void QNBlockLayer::setBlockValue(double value) { setValueForKey(kQNBlockLayerValueKey, value); }

std::shared_ptr<platform::LayerAction> QNBlockLayer::actionForKey(std::string_view key) {
  if (auto block = actionForKeyBlock_) {
    // Starts false, so a callback has to opt in to the base look-up. An action returned with the
    // flag set is dropped.
    bool callSuper = false;
    auto action = block(*this, key, callSuper);
    // Nothing without callSuper means no animation.
    if (!callSuper) return action;
  }
  return Layer::actionForKey(key);
}

void QNBlockLayer::display() {
  if (auto block = displayBlock_) {
    block(*this);
    return;
  }
  Layer::display();
}

// At most one drawer runs: the plain draw callback wins over the graphics-context one, and the
// base draws only when both are empty.
void QNBlockLayer::drawInContext(platform::GraphicsContext& context) {
  if (auto block = drawInContextBlock_) {
    block(*this, context);
    return;
  }
  if (auto block = drawInNSGraphicsContextBlock_) {
    auto shared = std::dynamic_pointer_cast<platform::GraphicsContext>(context.shared_from_this());
    // Leaves before any state is saved, so there is nothing to restore on this path.
    if (!shared) return;
    // The context becomes the current one for the call, with the flippedness
    // asked for; both come back afterwards.
    platform::GraphicsContext::saveCurrentGraphicsState();
    // The saves nest: the outer one keeps which context is current, this one the state of the
    // context itself. The flip is set after it so that the restore undoes it, and the restores run
    // in reverse order.
    context.saveGraphicsState();
    context.setFlipped(flipGraphicsContext_);
    platform::GraphicsContext::setCurrentContext(shared);
    block(*this, context, context);
    context.restoreGraphicsState();
    platform::GraphicsContext::restoreCurrentGraphicsState();
    return;
  }
  Layer::drawInContext(context);
}

void QNBlockLayer::layoutSublayers() {
  if (auto block = layoutSublayersBlock_) {
    block(*this);
    return;
  }
  Layer::layoutSublayers();
}

bool QNBlockLayer::needsDisplayForKey(std::string_view key) const {
  // Without the first test a new block value would be stored while the layer went on showing the
  // old drawing.
  return key == kQNBlockLayerValueKey || Layer::needsDisplayForKey(key);
}

platform::Value QNBlockLayer::defaultValueForKey(std::string_view key) const {
  if (key == kQNBlockLayerValueKey) return 0.0;
  return Layer::defaultValueForKey(key);
}

// The base part is copied first. A source of another class then leaves the callbacks empty, so the
// copy behaves like a plain layer. The owner stays a weak reference in the copy too. A new member
// that drawing or layout depends on has to be added here, or presentation copies would go without
// it.
void QNBlockLayer::initWithLayer(const platform::Layer& layer) {
  Layer::initWithLayer(layer);
  const auto* source = dynamic_cast<const QNBlockLayer*>(&layer);
  if (!source) return;
  owner_ = source->owner_;
  ownerInfo_.set(source->ownerInfo());
  actionForKeyBlock_ = source->actionForKeyBlock_;
  displayBlock_ = source->displayBlock_;
  drawInContextBlock_ = source->drawInContextBlock_;
  drawInNSGraphicsContextBlock_ = source->drawInNSGraphicsContextBlock_;
  layoutSublayersBlock_ = source->layoutSublayersBlock_;
  flipGraphicsContext_ = source->flipGraphicsContext_;
}

std::shared_ptr<platform::Layer> QNBlockLayer::makeLayerOfSameClass() const {
  // The copy has to be a QNBlockLayer for the initWithLayer above to be the one that fills it.
  return std::make_shared<QNBlockLayer>();
}
