/*
 * Keeps a tree of layers whose properties live in one key-value store, and turns changes to them
 * into animations, redraws and layout. Typed setters such as setBounds go through setValueForKey,
 * which looks up an action, stores the value, marks display or layout, and runs the action last.
 * Superlayers own their sublayers; the way back up and the lists of sublayers to lay out or resize
 * are raw pointers, so a change to the tree must keep them in step. Presentation copies take
 * values straight into their store, without actions or transactions.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/core/AutoReset.h"
#include "platform/core/ClassBuilder.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/host/ScreenChanges.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Transaction.h"

namespace platform {

namespace {

// The keys whose changes animate implicitly.
constexpr std::array<std::string_view, 16> kAnimatableLayerKeys{
    "anchorPoint",  "backgroundColor",   "borderColor",  "borderWidth",
    "bounds",       "contents",          "cornerRadius", "opacity",
    "position",     "shadowColor",       "shadowOffset", "shadowOpacity",
    "shadowRadius", "sublayerTransform", "transform",    "zPosition",
};

// One component of a point, size or rect value; nil for other values.
Value structComponent(const Value& value, std::string_view name) {
  switch (value.kind()) {
    case Value::Kind::Point:
      if (name == "x") return value.asPoint().x;
      if (name == "y") return value.asPoint().y;
      break;
    case Value::Kind::Size:
      if (name == "width") return value.asSize().width;
      if (name == "height") return value.asSize().height;
      break;
    // A rect gives only its two structs, so "bounds.size.width" takes two steps: the size of the
    // rect, then the width of that size.
    case Value::Kind::Rect:
      if (name == "origin") return value.asRect().origin;
      if (name == "size") return value.asRect().size;
      break;
    default:
      break;
  }
  return {};
}

// `value` with one component replaced; unchanged when it has no such component.
Value withStructComponent(const Value& value, std::string_view name, const Value& component) {
  switch (value.kind()) {
    case Value::Kind::Point: {
      Point p = value.asPoint();
      if (name == "x") p.x = component.doubleValue();
      if (name == "y") p.y = component.doubleValue();
      return p;
    }
    case Value::Kind::Size: {
      Size s = value.asSize();
      if (name == "width") s.width = component.doubleValue();
      if (name == "height") s.height = component.doubleValue();
      return s;
    }
    case Value::Kind::Rect: {
      Rect r = value.asRect();
      if (name == "origin") r.origin = component.asPoint();
      if (name == "size") r.size = component.asSize();
      return r;
    }
    default:
      return value;
  }
}

// The parts are views into keyPath and last only as long as its characters. There is at least one
// part, even for an empty path, so callers may read parts[0] unchecked.
std::vector<std::string_view> splitKeyPath(std::string_view keyPath) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = keyPath.find('.', start);
    parts.push_back(keyPath.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Structs are values, so a nested change rebuilds each level on the way back. Setting
// "bounds.size.width" to 50 starts at index 1 with the bounds rect, goes down to its size and then
// its width, gets 50 at the end of the parts, puts that into the size and the size into the rect.
Value replacedAlongPath(const Value& base, const std::vector<std::string_view>& parts,
                        std::size_t index, const Value& value) {
  if (index == parts.size()) return value;
  Value inner = structComponent(base, parts[index]);
  return withStructComponent(base, parts[index], replacedAlongPath(inner, parts, index + 1, value));
}

// New size of a span whose flexible parts share `delta`, each by its size (or
// equally when all are zero). Answers the changes of (leading, size).
std::pair<double, double> distributeAutoresize(double leading, double size, double trailing,
                                               bool leadingFlexible, bool sizeFlexible,
                                               bool trailingFlexible, double delta) {
  // With parts of 10, 80 and 10 and a delta of 20, all flexible, the total is 100 and the answer
  // is (2, 16); the trailing part takes the other 2 unsaid. If only the size is flexible it gets
  // all 20.
  double parts[] = {leading, size, trailing};
  bool flexible[] = {leadingFlexible, sizeFlexible, trailingFlexible};
  double total = 0;
  int count = 0;
  for (int i = 0; i < 3; ++i) {
    if (!flexible[i]) continue;
    // A margin is negative when the sublayer sticks out of its superlayer. It counts as zero, or
    // it would shrink the total and turn its own share the wrong way.
    total += std::max(parts[i], 0.0);
    ++count;
  }
  if (count == 0) return {0, 0};
  auto share = [&](int i) {
    if (!flexible[i]) return 0.0;
    // The equal split avoids a division by zero; two flexible parts of size zero get half of delta
    // each.
    return total > 0 ? delta * std::max(parts[i], 0.0) / total : delta / count;
  };
  return {share(0), share(1)};
}

}  // namespace

std::shared_ptr<Layer> Layer::layer() { return std::make_shared<Layer>(); }

Layer::Layer() { runtimeClass(); }

Layer::~Layer() {
  // Sublayers held elsewhere outlive this layer, so their raw back pointer is cleared. The listed
  // flag goes too: left set, it would keep listSublayerNeedingLayout from listing the sublayer
  // under its next superlayer.
  for (const auto& sublayer : sublayers_) {
    sublayer->superlayer_ = nullptr;
    sublayer->listedForLayout_ = false;
  }
  // Animations that never ended: their delegates and waiting groups hear of
  // it on the main queue, not inside the destructor.
  for (auto& entry : animations_) {
    // The block carries the animation and the waiting groups but not the layer, which is gone when
    // the block runs.
    DispatchQueue::main()->async([animation = entry.animation, waiting = std::move(entry.waiting)] {
      if (const auto& delegate = animation->delegate()) {
        delegate->animationDidStop(*animation, false);
      }
      for (const auto& group : waiting) group->release();
    });
  }
}

const std::shared_ptr<Class>& Layer::runtimeClass() {
  // Every key is a key of the layer's storage, as the platform's layers are
  // key-value compliant for any key.
  static const std::shared_ptr<Class> cls =
      ClassBuilder<Layer>("Layer", Class::root())
          .undefinedKeys(
              [](const Object& object, std::string_view key) -> std::optional<Value> {
                const auto* layer = dynamic_cast<const Layer*>(&object);
                if (!layer) return std::nullopt;
                return layer->valueForKey(key);
              },
              [](Object& object, std::string_view key, const Value& value) {
                auto* layer = dynamic_cast<Layer*>(&object);
                if (!layer) return false;
                // Takes the same path as the typed setters, so a change made by key runs actions
                // and marks layout too.
                layer->setValueForKey(key, value);
                return true;
              })
          .commit();
  return cls;
}

// Key-value storage.

void Layer::settlePosition() const {
  // Calls the settler, if it still lives, before the position is read or copied. The flag stops a
  // recursion: a settler that reads or sets the position comes back here through storedValue and
  // would call itself without end. The method is const because plain reads set it off.
  if (settlingPosition_) return;
  auto settler = positionSettler_.lock();
  if (!settler) return;
  const AutoReset<bool> settling(settlingPosition_, true);
  settler->settleLayerPosition(const_cast<Layer&>(*this));
}

// The result points into values_, so do not hold it across a write. Null means that nothing is
// stored for the key and its default applies.
const Value* Layer::storedValue(std::string_view key) const {
  // Every write reads the old value first (setValueForKey), so the settler
  // hears of writes here too.
  if (key == "position") settlePosition();
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

// The bare write: no action, no transaction, no note to the screen. Callers that need those go
// through setValueForKey.
void Layer::storeValue(std::string_view key, const Value& value) {
  if (key == "autoresizingMask") {
    // autoresizes_ tells whether the mask lets anything flex, and the superlayer lists just such
    // sublayers. The list is touched only when the flag flips, so going from one flexible mask to
    // another does not list the layer twice. Without a superlayer only the flag is set, and
    // adoptSublayer lists the layer later.
    const bool autoresizes = !value.isNone() && value.unsignedIntegerValue() != kLayerNotSizable;
    if (autoresizes != autoresizes_ && superlayer_) {
      if (autoresizes) {
        superlayer_->autoresizingSublayers_.push_back(this);
      } else {
        std::erase(superlayer_->autoresizingSublayers_, this);
      }
    }
    autoresizes_ = autoresizes;
  }
  // Storing nil drops the key, so the next read gives the default again: opacity set to nil reads
  // as 1.
  if (value.isNone()) {
    if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
    return;
  }
  if (auto it = values_.find(key); it != values_.end()) {
    it->second = value;
  } else {
    values_.emplace(std::string(key), value);
  }
}

Value Layer::valueForKey(std::string_view key) const {
  // The frame is worked out from the bounds, position, anchor point and transform and is not
  // looked up in values_.
  if (key == "frame") return frame();
  if (const Value* value = storedValue(key)) return *value;
  return defaultValueForKey(key);
}

void Layer::setValueForKey(std::string_view key, const Value& value) {
  // setFrame comes back here with "position" and perhaps "bounds", so a frame change runs the
  // actions of those keys and not one of its own.
  if (key == "frame") {
    setFrame(value.asRect());
    return;
  }
  // A presentation copy shows one moment. Its values go in without the action, layout and sublayer
  // resizing that a change to the model brings.
  if (presentation_) {
    storeValue(key, value);
    if (needsDisplayForKey(key)) needsDisplay_ = true;
    return;
  }
  // The action lookup below reads the transaction's settings, so one has to be open first.
  Transaction::ensureOpen();
  std::shared_ptr<LayerAction> action;
  Value previous;
  if (!Transaction::disableActions()) {
    action = actionForKey(key);
    // The action starts from what is on screen. If opacity is being animated from 0 to 1 and shows
    // 0.5, a new change starts at 0.5 and not at the model's 1, which would make the layer jump.
    // This has to be read before the new value is stored.
    if (action)
      previous = hasAnimations() ? presentationLayer()->valueForKey(key) : valueForKey(key);
  }
  // The model's old value, which can differ from previous while an animation runs. The size
  // comparison in didChangeValueForKey needs this one.
  Value old = valueForKey(key);
  storeValue(key, value);
  // Storing an equal value does not note a screen change, though the steps below still run.
  if (!(old == value)) ScreenChanges::note();
  didChangeValueForKey(key, old);
  if (action) action->runActionForKey(key, *this, previous);
}

Value Layer::valueForKeyPath(std::string_view keyPath) const {
  auto parts = splitKeyPath(keyPath);
  Value value = valueForKey(parts[0]);
  // "position.x" reads the point and then its x. A part that does not fit gives nil, and the parts
  // after it stay nil.
  for (std::size_t i = 1; i < parts.size(); ++i) value = structComponent(value, parts[i]);
  return value;
}

void Layer::setValueForKeyPath(std::string_view keyPath, const Value& value) {
  auto parts = splitKeyPath(keyPath);
  if (parts.size() == 1) {
    setValueForKey(keyPath, value);
    return;
  }
  // The whole struct is written under the first key, so actions and change handling see "bounds"
  // and not "bounds.size.width". "frame.origin" works as well, by way of setFrame.
  setValueForKey(parts[0], replacedAlongPath(valueForKey(parts[0]), parts, 1, value));
}

// What a key reads as while nothing is stored for it. Keys not named here, such as
// backgroundColor, contents and mask, read as nil.
Value Layer::defaultValueForKey(std::string_view key) const {
  if (key == "anchorPoint") return Point{0.5, 0.5};
  if (key == "transform" || key == "sublayerTransform") return transformValue({});
  if (key == "opacity" || key == "contentsScale") return 1.0;
  if (key == "borderColor" || key == "shadowColor") return Value(Color::blackColor());
  if (key == "shadowOffset") return Size{0, -3};
  if (key == "shadowRadius") return 3.0;
  if (key == "edgeAntialiasingMask") return kLayerAllEdges;
  if (key == "bounds") return Rect{};
  if (key == "position") return Point{};
  if (key == "zPosition" || key == "borderWidth" || key == "cornerRadius" ||
      key == "shadowOpacity") {
    return 0.0;
  }
  if (key == "contentsGravity") return Value(kLayerGravityResize);
  if (key == "hidden" || key == "masksToBounds" || key == "needsDisplayOnBoundsChange" ||
      key == "geometryFlipped") {
    return false;
  }
  if (key == "autoresizingMask") return 0u;
  return {};
}

// display makes its bitmap at contentsScale, so a new scale puts the drawn contents out of date.
bool Layer::needsDisplayForKey(std::string_view key) const { return key == "contentsScale"; }

// Other keys, such as hidden, get no default animation, but the delegate or the actions dictionary
// can still supply an action for them.
bool Layer::isAnimatableKey(std::string_view key) const {
  return std::find(kAnimatableLayerKeys.begin(), kAnimatableLayerKeys.end(), key) !=
         kAnimatableLayerKeys.end();
}

// Called after the store, so bounds() is already the new rect and old is the one before it.
void Layer::didChangeValueForKey(std::string_view key, const Value& old) {
  if (needsDisplayForKey(key)) setNeedsDisplay();
  if (key == "bounds") {
    Size oldSize = old.asRect().size;
    // Only the size counts: moving the bounds origin neither asks for layout nor resizes
    // sublayers.
    if (bounds().size != oldSize) {
      if (needsDisplayOnBoundsChange()) setNeedsDisplay();
      setNeedsLayout();
      resizeSublayersWithOldSize(oldSize);
    }
  }
}

// Typed accessors.

Rect Layer::bounds() const { return valueForKey("bounds").asRect(); }
void Layer::setBounds(const Rect& bounds) { setValueForKey("bounds", bounds); }
Point Layer::position() const { return valueForKey("position").asPoint(); }
void Layer::setPosition(Point position) { setValueForKey("position", position); }
double Layer::zPosition() const { return valueForKey("zPosition").doubleValue(); }
void Layer::setZPosition(double z) { setValueForKey("zPosition", z); }
Point Layer::anchorPoint() const { return valueForKey("anchorPoint").asPoint(); }
void Layer::setAnchorPoint(Point anchor) { setValueForKey("anchorPoint", anchor); }
Transform3D Layer::transform() const { return transformFromValue(valueForKey("transform")); }
void Layer::setTransform(const Transform3D& t) { setValueForKey("transform", transformValue(t)); }
Transform3D Layer::sublayerTransform() const {
  return transformFromValue(valueForKey("sublayerTransform"));
}
void Layer::setSublayerTransform(const Transform3D& t) {
  setValueForKey("sublayerTransform", transformValue(t));
}
unsigned Layer::autoresizingMask() const {
  return static_cast<unsigned>(valueForKey("autoresizingMask").unsignedIntegerValue());
}
void Layer::setAutoresizingMask(unsigned mask) { setValueForKey("autoresizingMask", mask); }

// Moves the anchor to the origin, applies the transform about it, then moves the anchor to the
// position. With bounds (0, 0, 100, 50), the default anchor, no transform and position (200, 100),
// the corner (0, 0) goes to (-50, -25) and then to (150, 75), the origin of the frame.
AffineTransform Layer::placementInSuperlayer() const {
  Rect b = bounds();
  Point anchor = anchorPoint();
  return AffineTransform::translation(-b.origin.x - anchor.x * b.size.width,
                                      -b.origin.y - anchor.y * b.size.height)
      .concatenating(transform().affine())
      .concatenating(AffineTransform::translation(position().x, position().y));
}

Rect Layer::frame() const {
  // The superlayer's sublayer transform is its own, not part of the frame.
  return transformRect(placementInSuperlayer(), bounds());
}

// For an untransformed layer this undoes frame(): (10, 20, 100, 50) with the default anchor gives
// the position (60, 45) and a bounds size of 100x50.
void Layer::setFrame(const Rect& frame) {
  Rect b = bounds();
  Point anchor = anchorPoint();
  // With a transform other than the identity the frame cannot be set
  // exactly; as the platform, the bounds take the size and the position
  // moves the anchor to its place in the frame.
  setPosition({frame.origin.x + anchor.x * frame.size.width,
               frame.origin.y + anchor.y * frame.size.height});
  // The bounds keep their own origin. A plain move skips this write, so it runs no bounds action.
  if (b.size != frame.size) setBounds(Rect{b.origin, frame.size});
}

bool Layer::isHidden() const { return valueForKey("hidden").boolValue(); }
void Layer::setHidden(bool hidden) { setValueForKey("hidden", hidden); }
double Layer::opacity() const { return valueForKey("opacity").doubleValue(); }
void Layer::setOpacity(double opacity) { setValueForKey("opacity", opacity); }
bool Layer::masksToBounds() const { return valueForKey("masksToBounds").boolValue(); }
void Layer::setMasksToBounds(bool masks) { setValueForKey("masksToBounds", masks); }
std::shared_ptr<Color> Layer::backgroundColor() const {
  return valueForKey("backgroundColor").asObject<Color>();
}
void Layer::setBackgroundColor(std::shared_ptr<const Color> color) {
  setValueForKey("backgroundColor", Value(std::move(color)));
}
std::shared_ptr<Color> Layer::borderColor() const {
  return valueForKey("borderColor").asObject<Color>();
}
void Layer::setBorderColor(std::shared_ptr<const Color> color) {
  setValueForKey("borderColor", Value(std::move(color)));
}
double Layer::borderWidth() const { return valueForKey("borderWidth").doubleValue(); }
void Layer::setBorderWidth(double width) { setValueForKey("borderWidth", width); }
double Layer::cornerRadius() const { return valueForKey("cornerRadius").doubleValue(); }
void Layer::setCornerRadius(double radius) { setValueForKey("cornerRadius", radius); }
unsigned Layer::edgeAntialiasingMask() const {
  return static_cast<unsigned>(valueForKey("edgeAntialiasingMask").unsignedIntegerValue());
}
void Layer::setEdgeAntialiasingMask(unsigned mask) { setValueForKey("edgeAntialiasingMask", mask); }
std::shared_ptr<Layer> Layer::mask() const { return valueForKey("mask").asObject<Layer>(); }
void Layer::setMask(std::shared_ptr<Layer> mask) {
  // A mask belongs to one layer and to no tree.
  if (mask && mask.get() == this) return;
  if (mask) mask->removeFromSuperlayer();
  setValueForKey("mask", Value(std::move(mask)));
}
Value Layer::contents() const { return valueForKey("contents"); }
void Layer::setContents(Value contents) { setValueForKey("contents", contents); }
double Layer::contentsScale() const { return valueForKey("contentsScale").doubleValue(); }
// A scale of zero or less is ignored and the old one stays, as display needs a usable scale for
// its bitmap.
void Layer::setContentsScale(double scale) {
  if (scale > 0) setValueForKey("contentsScale", scale);
}
std::string Layer::contentsGravity() const { return valueForKey("contentsGravity").asString(); }
void Layer::setContentsGravity(std::string_view gravity) {
  setValueForKey("contentsGravity", Value(gravity));
}
bool Layer::isGeometryFlipped() const { return valueForKey("geometryFlipped").boolValue(); }
void Layer::setGeometryFlipped(bool flipped) { setValueForKey("geometryFlipped", flipped); }
bool Layer::needsDisplayOnBoundsChange() const {
  return valueForKey("needsDisplayOnBoundsChange").boolValue();
}
void Layer::setNeedsDisplayOnBoundsChange(bool flag) {
  setValueForKey("needsDisplayOnBoundsChange", flag);
}
std::string Layer::name() const { return valueForKey("name").asString(); }
void Layer::setName(std::string name) { setValueForKey("name", Value(std::move(name))); }

std::shared_ptr<Color> Layer::shadowColor() const {
  return valueForKey("shadowColor").asObject<Color>();
}
void Layer::setShadowColor(std::shared_ptr<const Color> color) {
  setValueForKey("shadowColor", Value(std::move(color)));
}
Size Layer::shadowOffset() const { return valueForKey("shadowOffset").asSize(); }
void Layer::setShadowOffset(Size offset) { setValueForKey("shadowOffset", offset); }
double Layer::shadowRadius() const { return valueForKey("shadowRadius").doubleValue(); }
void Layer::setShadowRadius(double radius) { setValueForKey("shadowRadius", radius); }
double Layer::shadowOpacity() const { return valueForKey("shadowOpacity").doubleValue(); }
void Layer::setShadowOpacity(double opacity) { setValueForKey("shadowOpacity", opacity); }

// The tree.

void Layer::adoptSublayer(const std::shared_ptr<Layer>& layer) {
  // Completes an insertion: the layer is in sublayers_ by now, and this sets its back pointer and
  // puts it on the lists it belongs to.
  layer->superlayer_ = this;
  if (layer->autoresizes_) autoresizingSublayers_.push_back(layer.get());
  setNeedsLayout();
  // The layer or something below it may have asked for layout while it had no superlayer to tell.
  // Listing it now lets a pass from the root reach it.
  if (layer->needsLayout_ || !layer->sublayersNeedingLayout_.empty())
    listSublayerNeedingLayout(layer.get());
}

// Has to run while superlayer_ still names the old superlayer; otherwise its lists would keep a
// raw pointer to a layer that may die. needsLayout_ stays set, so adoptSublayer can list the layer
// again elsewhere.
void Layer::leaveSuperlayerLists() {
  if (!superlayer_) return;
  if (listedForLayout_) std::erase(superlayer_->sublayersNeedingLayout_, this);
  listedForLayout_ = false;
  if (autoresizes_) std::erase(superlayer_->autoresizingSublayers_, this);
}

// Marks the way from the root down to the sublayer. In root > a > b > c, a request from c lists c
// in b, b in a and a in root. A later one from a sibling of c lists just that sibling in b and
// stops, since b is already listed.
void Layer::listSublayerNeedingLayout(Layer* sublayer) {
  for (Layer *l = this, *s = sublayer; l && !s->listedForLayout_; s = l, l = l->superlayer_) {
    s->listedForLayout_ = true;
    l->sublayersNeedingLayout_.push_back(s);
  }
}

void Layer::runOrderAction(std::string_view key) {
  if (presentation_ || Transaction::disableActions()) return;
  if (auto action = actionForKey(key)) action->runActionForKey(key, *this, {});
}

void Layer::setSublayers(std::vector<std::shared_ptr<Layer>> sublayers) {
  // Goes over a copy, because each removal erases from sublayers_.
  for (const auto& old : std::vector<std::shared_ptr<Layer>>(sublayers_))
    old->removeFromSuperlayer();
  // A layer in both the old and the new list has left and now comes back, so its order-out and
  // order-in actions both run.
  for (const auto& layer : sublayers) addSublayer(layer);
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
  insertSublayer(layer, sublayers_.size());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
  // Refuses null, the layer itself, one of its own superlayers (which would close a loop in the
  // tree) and any change to a presentation copy.
  if (!layer || layer.get() == this || isDescendantOf(*layer) || presentation_) return;
  Transaction::ensureOpen();
  auto keep = layer;
  // A move within one superlayer does without removeFromSuperlayer, so no order-out action runs.
  if (layer->superlayer_ == this) {
    layer->leaveSuperlayerLists();
    std::erase(sublayers_, layer);
    layer->superlayer_ = nullptr;
  } else {
    layer->removeFromSuperlayer();
  }
  // Limited after the removal, which may have shortened the list: moving one of three sublayers to
  // index 3 puts it at index 2, the new end.
  index = std::min(index, sublayers_.size());
  ScreenChanges::note();
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
  adoptSublayer(layer);
  // Actions come last, when the tree and its lists agree again, as an action may change the tree
  // itself.
  runOrderAction(kLayerSublayersKey);
  layer->runOrderAction(kLayerOnOrderInKey);
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [sibling](const auto& l) { return l.get() == sibling; });
  // Index 0 is the back of the stack, and an unknown sibling puts the layer there.
  insertSublayer(layer,
                 it == sublayers_.end() ? 0 : static_cast<std::size_t>(it - sublayers_.begin()));
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [sibling](const auto& l) { return l.get() == sibling; });
  // An unknown sibling puts the layer in front of all the others.
  insertSublayer(layer, it == sublayers_.end()
                            ? sublayers_.size()
                            : static_cast<std::size_t>(it - sublayers_.begin()) + 1);
}

void Layer::replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& replacement) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [old](const auto& l) { return l.get() == old; });
  if (it == sublayers_.end() || !replacement) return;
  // Taken before the removal, which leaves the iterator unusable; the replacement then goes into
  // the gap.
  auto index = static_cast<std::size_t>(it - sublayers_.begin());
  (*it)->removeFromSuperlayer();
  insertSublayer(replacement, index);
}

void Layer::removeFromSuperlayer() {
  Layer* parent = superlayer_;
  if (!parent) return;
  Transaction::ensureOpen();
  // Keep the layer alive while it leaves its superlayer's list.
  auto self = std::static_pointer_cast<Layer>(shared_from_this());
  ScreenChanges::note();
  // Run while the layer is still in the tree, so the action can see its superlayer.
  runOrderAction(kLayerOnOrderOutKey);
  leaveSuperlayerLists();
  std::erase(parent->sublayers_, self);
  superlayer_ = nullptr;
  parent->setNeedsLayout();
  parent->runOrderAction(kLayerSublayersKey);
}

// A layer counts as a descendant of itself.
bool Layer::isDescendantOf(const Layer& layer) const {
  for (const Layer* l = this; l; l = l->superlayer_) {
    if (l == &layer) return true;
  }
  return false;
}

void Layer::setLayoutManager(std::shared_ptr<LayoutManager> manager) {
  layoutManager_ = std::move(manager);
  setNeedsLayout();
}

Value Layer::actions() const { return valueForKey("actions"); }
// Stored bare, so setting the actions does not itself look for an action.
void Layer::setActions(Value actions) { storeValue("actions", actions); }

// Actions.

std::shared_ptr<LayerAction> Layer::actionForKey(std::string_view key) {
  // Asks the delegate, then the actions dictionary, then the default. Nil means no answer and
  // passes the question on; null ends the search with no action. A null under "position" in the
  // dictionary therefore makes moves immediate.
  Value found;
  if (auto delegate = this->delegate();
      delegate &&
      delegate->respondsToLayerOperation(LayerDelegateOperation::ActionForLayerForKey)) {
    found = delegate->actionForLayer(*this, key);
  }
  if (found.isNone()) found = actions()[Value(std::string(key))];
  if (found.isNull()) return nullptr;
  if (found.isNone()) return defaultActionForKey(key);
  // An object that is no LayerAction casts to null and counts as no action.
  return std::dynamic_pointer_cast<LayerAction>(found.asObject());
}

std::shared_ptr<LayerAction> Layer::defaultActionForKey(std::string_view key) {
  // A transaction of no duration changes at once.
  if (!isAnimatableKey(key) || Transaction::animationDuration() <= 0) return nullptr;
  // Made without a start value: setValueForKey hands the previous value to runActionForKey.
  auto animation = BasicAnimation::animationWithKeyPath(std::string(key));
  animation->setDuration(Transaction::animationDuration());
  animation->setTimingFunction(Transaction::animationTimingFunction());
  return animation;
}

// Animations.

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, std::string key) {
  if (!animation || presentation_) return;
  // The layer keeps a copy of its own, so later changes to the caller's object do not reach it.
  // The start and finish blocks find the entry by this copy's address.
  auto copy = animation->copyAnimation();
  // The transaction fills in what the animation leaves open.
  if (copy->duration() <= 0 && Transaction::animationDuration() > 0) {
    copy->setDuration(Transaction::animationDuration());
  }
  if (!copy->timingFunction()) copy->setTimingFunction(Transaction::animationTimingFunction());
  TimeInterval now = Clock::awakeTime();
  // A begin time of zero or less means now; a later one delays the start.
  if (copy->beginTime() <= 0) copy->setBeginTime(now);
  // A named animation replaces the one under the same name. Those without a name replace nothing
  // and run side by side.
  if (!key.empty()) removeAnimationForKey(key);
  // The groups retained here must be released once, by stopAnimationEntry or the destructor,
  // however the animation ends.
  animations_.push_back(AnimationEntry{key, copy, Transaction::retainOpenGroups()});

  // The queued blocks hold the layer weakly, so a long animation does not keep a dropped layer
  // alive.
  std::weak_ptr<Layer> weak = std::static_pointer_cast<Layer>(shared_from_this());
  auto start = [weak, copy] {
    auto layer = weak.lock();
    if (!layer || !copy->delegate()) return;
    // The animation may have been removed or replaced before this runs, and then no start is told.
    bool attached = std::any_of(layer->animations_.begin(), layer->animations_.end(),
                                [&](const AnimationEntry& e) { return e.animation == copy; });
    if (attached) copy->delegate()->animationDidStart(*copy);
  };
  // Starts and stops are told in the order they happen.
  if (copy->beginTime() > now) {
    DispatchQueue::main()->after(copy->beginTime() - now, start);
  } else {
    DispatchQueue::main()->async(start);
  }
  TimeInterval end = copy->beginTime() + copy->activeDuration();
  ScreenChanges::noteAnimatingUntil(end);
  // An animation without a finite end gets no finish block and stays until it is removed.
  if (std::isfinite(end)) {
    // The begin time may lie in the past: begun at 5 for 2 seconds and added at 10, it ended at 7,
    // and the wait of -3 becomes 0.
    DispatchQueue::main()->after(std::max(0.0, end - now), [weak, copy] {
      if (auto layer = weak.lock()) layer->finishAnimation(copy);
    });
  }
}

void Layer::finishAnimation(const std::shared_ptr<Animation>& animation) {
  auto it = std::find_if(animations_.begin(), animations_.end(),
                         [&](const AnimationEntry& e) { return e.animation == animation; });
  // Already removed: its stop has been queued, and going on would release its groups a second
  // time.
  if (it == animations_.end()) return;
  ScreenChanges::note();
  AnimationEntry entry;
  if (animation->isRemovedOnCompletion()) {
    entry = std::move(*it);
    animations_.erase(it);
  } else {
    // Kept (and shown by its fill mode); nobody waits for it any more.
    entry = AnimationEntry{it->key, it->animation, std::move(it->waiting)};
    // The kept entry must hold no groups, or its later removal would release them again.
    it->waiting.clear();
  }
  // Told after animations_ is settled, so a delegate that adds or removes animations here does not
  // disturb the iterator.
  stopAnimationEntry(std::move(entry), true);
}

// The delegate hears before the groups are released. Taken by value, the entry keeps the animation
// alive through both, though the layer may have dropped it.
void Layer::stopAnimationEntry(AnimationEntry entry, bool finished) {
  if (const auto& delegate = entry.animation->delegate()) {
    delegate->animationDidStop(*entry.animation, finished);
  }
  for (const auto& group : entry.waiting) group->release();
}

std::shared_ptr<Animation> Layer::animationForKey(std::string_view key) const {
  for (const auto& entry : animations_) {
    // An empty key finds nothing, although entries without a name hold one.
    if (!key.empty() && entry.key == key) return entry.animation;
  }
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& entry : animations_) {
    if (!entry.key.empty()) keys.push_back(entry.key);
  }
  return keys;
}

void Layer::removeAnimationForKey(std::string_view key) {
  auto it = std::find_if(animations_.begin(), animations_.end(),
                         [key](const AnimationEntry& e) { return e.key == key; });
  if (it == animations_.end()) return;
  ScreenChanges::note();
  AnimationEntry entry = std::move(*it);
  animations_.erase(it);
  // Told on the main queue, after the caller's change, as the platform does.
  auto self = std::static_pointer_cast<Layer>(shared_from_this());
  // The block holds the layer, so the stop is told even if the caller lets go of it meanwhile.
  DispatchQueue::main()->async([self, entry = std::move(entry)]() mutable {
    self->stopAnimationEntry(std::move(entry), false);
  });
}

void Layer::removeAllAnimations() {
  if (!animations_.empty()) ScreenChanges::note();
  // Taken from the front one by one, so the stops are queued in the order the animations were
  // added.
  while (!animations_.empty()) {
    AnimationEntry entry = std::move(animations_.front());
    animations_.erase(animations_.begin());
    auto self = std::static_pointer_cast<Layer>(shared_from_this());
    DispatchQueue::main()->async([self, entry = std::move(entry)]() mutable {
      self->stopAnimationEntry(std::move(entry), false);
    });
  }
}

// Presentation.

std::shared_ptr<Layer> Layer::makeLayerOfSameClass() const { return std::make_shared<Layer>(); }

void Layer::initWithLayer(const Layer& layer) {
  // Copying values_ goes past storedValue, so the position has to be settled by hand first.
  layer.settlePosition();
  values_ = layer.values_;
  autoresizes_ = layer.autoresizes_;
  delegate_ = layer.delegate_;
  layoutManager_ = layer.layoutManager_;
}

std::shared_ptr<Layer> Layer::presentationLayer() const {
  // A presentation copy is its own presentation.
  if (presentation_) {
    return std::const_pointer_cast<Layer>(
        std::static_pointer_cast<const Layer>(shared_from_this()));
  }
  auto copy = makeLayerOfSameClass();
  // Set before anything is written to the copy, so those writes take the short way through
  // setValueForKey and start no actions.
  copy->presentation_ = true;
  copy->initWithLayer(*this);
  copy->model_ = std::static_pointer_cast<const Layer>(shared_from_this());
  TimeInterval now = Clock::awakeTime();
  // Starts from the model's values and applies the animations in the order they were added, a
  // later one on top of an earlier one. The time passed is negative for an animation that has yet
  // to begin.
  for (const auto& entry : animations_) {
    entry.animation->applyAt(now - entry.animation->beginTime(), *copy);
  }
  return copy;
}

std::shared_ptr<Layer> Layer::modelLayer() const {
  // The model is held weakly; a copy whose model is gone answers with itself, as an ordinary layer
  // does.
  if (auto model = model_.lock()) return std::const_pointer_cast<Layer>(model);
  return std::const_pointer_cast<Layer>(std::static_pointer_cast<const Layer>(shared_from_this()));
}

// Drawing and layout.

void Layer::setNeedsDisplay() {
  // A second request before the next display has nothing to add.
  if (needsDisplay_) return;
  needsDisplay_ = true;
  if (!presentation_) ScreenChanges::note();
  // shared_from_this needs a shared_ptr that already owns the layer, so this must not be reached
  // from a constructor.
  if (!presentation_)
    Transaction::noteLayerNeedsUpdate(std::static_pointer_cast<Layer>(shared_from_this()));
}

void Layer::displayIfNeeded() {
  if (!needsDisplay_) return;
  // Cleared before drawing, so a request made while drawing is kept for another pass.
  needsDisplay_ = false;
  display();
}

void Layer::display() {
  if (auto delegate = this->delegate();
      delegate && delegate->respondsToLayerOperation(LayerDelegateOperation::DisplayLayer)) {
    delegate->displayLayer(*this);
    return;
  }
  Rect b = bounds();
  if (isEmptyRect(b)) {
    // Stored bare: "contents" is an animatable key, and setValueForKey could start an animation
    // for each redraw.
    storeValue("contents", {});
    return;
  }
  auto context = GraphicsContext::bitmapContext(b.size, contentsScale(), false);
  if (!context) return;
  // Drawing uses the coordinates of the bounds: with a bounds origin of (10, 20), the point (10,
  // 20) lands on the bitmap's origin.
  context->translateCTM(-b.origin.x, -b.origin.y);
  drawInContext(*context);
  context->flush();
  storeValue("contents", Value(context->bitmap()));
}

void Layer::drawInContext(GraphicsContext& context) {
  if (auto delegate = this->delegate();
      delegate && delegate->respondsToLayerOperation(LayerDelegateOperation::DrawLayerInContext)) {
    delegate->drawLayer(*this, context);
  }
}

void Layer::setNeedsLayout() {
  if (presentation_) return;
  // The manager hears of each request, also when the layer is already marked. The local pointer
  // holds it should the call replace the layer's manager.
  if (auto manager = layoutManager_;
      manager &&
      manager->respondsToLayoutManagerOperation(LayoutManagerOperation::InvalidateLayoutOfLayer)) {
    manager->invalidateLayoutOfLayer(*this);
  }
  if (needsLayout_) return;
  needsLayout_ = true;
  // Superlayers are only listed as the way down to this layer; they are not marked for layout
  // themselves.
  if (superlayer_) superlayer_->listSublayerNeedingLayout(this);
  Transaction::noteLayerNeedsUpdate(std::static_pointer_cast<Layer>(shared_from_this()));
}

void Layer::layoutIfNeeded() {
  // Only the branches listed as holding a layer needing layout: a pass
  // costs what changed, not the size of the tree.
  if (!needsLayout_ && sublayersNeedingLayout_.empty()) return;
  if (needsLayout_) {
    // Cleared first, so a layer that asks again during its own layout is laid out in a later pass.
    needsLayout_ = false;
    layoutSublayers();
  }
  // What asks while these are laid out waits for the next pass. Held, as a
  // layout may remove them.
  std::vector<std::shared_ptr<Layer>> pending;
  // Sublayers that layoutSublayers has just marked are on the list by now and are laid out in this
  // same pass.
  pending.reserve(sublayersNeedingLayout_.size());
  for (Layer* sublayer : sublayersNeedingLayout_) {
    // With the flag left set, a new request from the sublayer during this pass would not be
    // listed.
    sublayer->listedForLayout_ = false;
    pending.push_back(std::static_pointer_cast<Layer>(sublayer->shared_from_this()));
  }
  sublayersNeedingLayout_.clear();
  for (const auto& sublayer : pending) {
    // An earlier layout in this loop may have moved the sublayer; its new superlayer lists it if
    // it still needs layout.
    if (sublayer->superlayer_ == this) sublayer->layoutIfNeeded();
  }
}

void Layer::layoutSublayers() {
  // The layout manager goes first; the delegate is asked only when no manager takes the operation.
  if (auto manager = layoutManager_;
      manager &&
      manager->respondsToLayoutManagerOperation(LayoutManagerOperation::LayoutSublayersOfLayer)) {
    manager->layoutSublayersOfLayer(*this);
    return;
  }
  if (auto delegate = this->delegate();
      delegate &&
      delegate->respondsToLayerOperation(LayerDelegateOperation::LayoutSublayersOfLayer)) {
    delegate->layoutSublayersOfLayer(*this);
  }
}

Size Layer::preferredFrameSize() {
  if (auto manager = layoutManager_; manager && manager->respondsToLayoutManagerOperation(
                                                    LayoutManagerOperation::PreferredSizeOfLayer)) {
    return manager->preferredSizeOfLayer(this);
  }
  return bounds().size;
}

void Layer::resizeSublayersWithOldSize(Size oldSize) {
  // Only sublayers with a mask move: a resize of a superlayer of many plain
  // sublayers costs nothing per sublayer. Held, as a resize may run
  // actions that change the tree.
  if (autoresizingSublayers_.empty()) return;
  std::vector<std::shared_ptr<Layer>> resizing;
  resizing.reserve(autoresizingSublayers_.size());
  for (Layer* sublayer : autoresizingSublayers_)
    resizing.push_back(std::static_pointer_cast<Layer>(sublayer->shared_from_this()));
  for (const auto& sublayer : resizing) {
    // Asked again, as an earlier resize in this loop may have moved the sublayer or cleared its
    // mask.
    if (sublayer->superlayer_ == this && sublayer->autoresizes_)
      sublayer->resizeWithOldSuperlayerSize(oldSize);
  }
}

void Layer::resizeWithOldSuperlayerSize(Size oldSize) {
  if (!superlayer_) return;
  unsigned mask = autoresizingMask();
  Rect super = superlayer_->bounds();
  Rect f = frame();
  // The superlayer has its new size by now, so the old far margin comes from oldSize. At x 10 and
  // 80 wide in a superlayer that grew from 100 to 120, the margins were 10 and 10; with only the
  // width sizable the delta of 20 makes it 100 wide.
  double left = f.origin.x - super.origin.x, bottom = f.origin.y - super.origin.y;
  auto [dx, dw] = distributeAutoresize(left, f.size.width, oldSize.width - left - f.size.width,
                                       mask & kLayerMinXMargin, mask & kLayerWidthSizable,
                                       mask & kLayerMaxXMargin, super.size.width - oldSize.width);
  auto [dy, dh] = distributeAutoresize(
      bottom, f.size.height, oldSize.height - bottom - f.size.height, mask & kLayerMinYMargin,
      mask & kLayerHeightSizable, mask & kLayerMaxYMargin, super.size.height - oldSize.height);
  // If the size changes, didChangeValueForKey resizes this layer's own sublayers in turn, and so
  // on down the tree.
  setFrame(makeRect(f.origin.x + dx, f.origin.y + dy, f.size.width + dw, f.size.height + dh));
}

// Geometry between layers.

AffineTransform Layer::transformToSuperlayer() const {
  AffineTransform t = placementInSuperlayer();
  if (superlayer_) {
    Transform3D sublayer = superlayer_->sublayerTransform();
    // The sublayer transform works about the superlayer's anchor point, hence the moves there and
    // back. In bounds (0, 0, 200, 100) with the default anchor that point is (100, 50): doubling
    // leaves it in place and takes (110, 50) to (120, 50).
    if (!sublayer.isIdentity()) {
      Rect sb = superlayer_->bounds();
      Point sa = superlayer_->anchorPoint();
      double ax = sb.origin.x + sa.x * sb.size.width, ay = sb.origin.y + sa.y * sb.size.height;
      t = t.concatenating(AffineTransform::translation(-ax, -ay))
              .concatenating(sublayer.affine())
              .concatenating(AffineTransform::translation(ax, ay));
    }
  }
  return t;
}

namespace {

// Includes the root's own placement, so the result is in the space around the topmost layer. Both
// sides of a conversion within one tree pass through that space.
AffineTransform layerTransformToRoot(const Layer* layer) {
  AffineTransform t;
  for (const Layer* l = layer; l; l = l->superlayer())
    t = t.concatenating(l->transformToSuperlayer());
  return t;
}

}  // namespace

Point Layer::convertPointFromLayer(Point point, const Layer* layer) const {
  // Without a layer the point is taken to be in the space around the root already.
  Point inRoot = layer ? layerTransformToRoot(layer).apply(point) : point;
  // A transform without an inverse, such as a scale of zero, is replaced by the identity, which
  // leaves the point in root coordinates.
  return layerTransformToRoot(this).inverted().value_or(AffineTransform{}).apply(inRoot);
}

Point Layer::convertPointToLayer(Point point, const Layer* layer) const {
  Point inRoot = layerTransformToRoot(this).apply(point);
  return layer ? layerTransformToRoot(layer).inverted().value_or(AffineTransform{}).apply(inRoot)
               : inRoot;
}

Rect Layer::convertRectToLayer(const Rect& rect, const Layer* layer) const {
  AffineTransform fromRoot =
      layer ? layerTransformToRoot(layer).inverted().value_or(AffineTransform{})
            : AffineTransform{};
  return transformRect(layerTransformToRoot(this).concatenating(fromRoot), rect);
}

bool Layer::containsPoint(Point point) const { return pointInRect(point, bounds()); }

Layer* Layer::hitTest(Point point) {
  if (isHidden()) return nullptr;
  // The point comes in the superlayer's coordinates; each level turns it into its own before
  // asking its sublayers.
  Point local = transformToSuperlayer().inverted().value_or(AffineTransform{}).apply(point);
  bool inside = containsPoint(local);
  // A sublayer may stick out and be hit where this layer is not, unless the layer clips to its
  // bounds.
  if (!inside && masksToBounds()) return nullptr;
  // Later sublayers lie in front, so the search starts at the end.
  for (auto it = sublayers_.rbegin(); it != sublayers_.rend(); ++it) {
    if (Layer* hit = (*it)->hitTest(local)) return hit;
  }
  return inside ? this : nullptr;
}

namespace {

// Each layer below the top is asked through its own delegate.
void inheritContentsScaleInSublayers(Layer& layer, double scale, Window* window) {
  // Goes over a copy, since a delegate asked here may change the sublayers.
  for (const auto& sublayer : std::vector<std::shared_ptr<Layer>>(layer.sublayers())) {
    auto delegate = sublayer->delegate();
    if (delegate &&
        delegate->respondsToLayerOperation(LayerDelegateOperation::ShouldInheritContentsScale) &&
        delegate->layerShouldInheritContentsScale(*sublayer, scale, window) &&
        sublayer->contentsScale() != scale) {
      sublayer->setContentsScale(scale);
    }
    // Goes on below a layer that declined, as its sublayers answer for themselves.
    inheritContentsScaleInSublayers(*sublayer, scale, window);
  }
}

}  // namespace

void Layer::inheritContentsScaleFromWindow(double scale, Window* window) {
  // The top layer takes the scale without its delegate being asked. An equal scale is not set
  // again, which would ask for a needless redraw.
  if (contentsScale() != scale) setContentsScale(scale);
  inheritContentsScaleInSublayers(*this, scale, window);
}

}  // namespace platform
