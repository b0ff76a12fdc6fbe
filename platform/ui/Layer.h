// Layers: the tree of rectangles that views draw through and that animate.
//
// Geometry: `bounds` (its own coordinates, y up), `position` (where the
// anchor point sits in the superlayer's bounds), `anchorPoint` (0...1 of the
// bounds), `transform` about the anchor point and `sublayerTransform`
// applied to the sublayers; `frame` is derived from them. Appearance:
// opacity, hidden, background and border colours, border width, corner
// radius, masks to bounds, a mask layer, contents (an image or a bitmap)
// with its scale, and a shadow (colour, offset, radius, opacity).
//
// Every property is a value under its key in the layer's own key-value
// storage, read with a default when unset; keys a layer does not know are
// stored too (dynamic properties). A change of a key looks up an action
// (the delegate, then the `actions` dictionary, then the class default: an
// implicit basic animation for the animatable keys) unless the transaction
// disables actions; the action runs after the change.
//
// Animations added under a key are copies; the presentation copy
// (`presentationLayer`) shows the model values with the running animations
// applied at the current media time (the clock's awake time). Animations end
// on the main queue at their end time; a stop removed early says so.
//
// A layer may name a position settler: an owner that places many layers and
// may leave some a move behind (a long list shifting along out of sight).
// It is told before the layer's position is read or written and before a
// presentation copy copies the storage, so every reader sees the place the
// owner meant; it is held weakly and not asked again while it answers.
//
// Content is drawn on demand (`setNeedsDisplay`, then `display` when the
// layer is next shown or a transaction commits); layout likewise
// (`setNeedsLayout`, `layoutSublayers`). Layers are main-thread objects.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/LayerDelegate.h"
#include "platform/ui/Transform3D.h"

namespace platform {

class Animation;
class Class;
class GraphicsContext;
class TransactionGroup;

// Autoresizing of a sublayer when its superlayer's bounds change size.
enum LayerAutoresizingMask : unsigned {
  kLayerNotSizable = 0,
  kLayerMinXMargin = 1,
  kLayerWidthSizable = 2,
  kLayerMaxXMargin = 4,
  kLayerMinYMargin = 8,
  kLayerHeightSizable = 16,
  kLayerMaxYMargin = 32,
};

// Edges drawn antialiased (stored only: drawing always antialiases).
inline constexpr unsigned kLayerAllEdges = 15;

// The keys of the actions run when a layer enters or leaves a tree, and
// when a layer's sublayers change.
inline constexpr std::string_view kLayerOnOrderInKey = "onOrderIn";
inline constexpr std::string_view kLayerOnOrderOutKey = "onOrderOut";
inline constexpr std::string_view kLayerSublayersKey = "sublayers";

// How the contents fill the bounds: stretched (the default), scaled to fit
// keeping their aspect and centred, or centred at their own size.
inline constexpr std::string_view kLayerGravityResize = "resize";
inline constexpr std::string_view kLayerGravityResizeAspect = "resizeAspect";
inline constexpr std::string_view kLayerGravityCenter = "center";

class Layer;

// Brings a layer's position up to date before anyone reads or writes it.
class LayerPositionSettler {
 public:
  virtual ~LayerPositionSettler() = default;
  virtual void settleLayerPosition(Layer& layer) = 0;
};

class Layer : public Object {
 public:
  static std::shared_ptr<Layer> layer();
  Layer();
  ~Layer() override;

  static const std::shared_ptr<Class>& runtimeClass();

  // Key-value storage. A key path may reach into a point, size or rect
  // ("position.x", "bounds.size.width").
  Value valueForKey(std::string_view key) const;
  void setValueForKey(std::string_view key, const Value& value);
  Value valueForKeyPath(std::string_view keyPath) const;
  void setValueForKeyPath(std::string_view keyPath, const Value& value);
  // What a key answers while unset; the class's answer (subclasses add theirs).
  virtual Value defaultValueForKey(std::string_view key) const;
  // Whether a change of the key redraws the layer.
  virtual bool needsDisplayForKey(std::string_view key) const;
  // Whether the key has an implicit animation by default.
  virtual bool isAnimatableKey(std::string_view key) const;

  // Geometry.
  Rect bounds() const;
  void setBounds(const Rect& bounds);
  Point position() const;
  void setPosition(Point position);
  double zPosition() const;
  void setZPosition(double z);
  Point anchorPoint() const;
  void setAnchorPoint(Point anchor);
  Transform3D transform() const;
  void setTransform(const Transform3D& transform);
  Transform3D sublayerTransform() const;
  void setSublayerTransform(const Transform3D& transform);
  // The bounding box of the bounds in the superlayer's coordinates (with the
  // transform); setting it sets the bounds size and the position.
  Rect frame() const;
  void setFrame(const Rect& frame);
  unsigned autoresizingMask() const;
  void setAutoresizingMask(unsigned mask);

  // Appearance.
  bool isHidden() const;
  void setHidden(bool hidden);
  double opacity() const;
  void setOpacity(double opacity);
  bool masksToBounds() const;
  void setMasksToBounds(bool masks);
  std::shared_ptr<Color> backgroundColor() const;
  void setBackgroundColor(std::shared_ptr<const Color> color);
  std::shared_ptr<Color> borderColor() const;
  void setBorderColor(std::shared_ptr<const Color> color);
  double borderWidth() const;
  void setBorderWidth(double width);
  double cornerRadius() const;
  void setCornerRadius(double radius);
  unsigned edgeAntialiasingMask() const;
  void setEdgeAntialiasingMask(unsigned mask);
  std::shared_ptr<Layer> mask() const;
  void setMask(std::shared_ptr<Layer> mask);
  // An Image or a BitmapImageRep object, drawn to fill the bounds.
  Value contents() const;
  void setContents(Value contents);
  double contentsScale() const;
  void setContentsScale(double scale);
  std::string contentsGravity() const;
  void setContentsGravity(std::string_view gravity);
  // Off by default. On: the sublayers (and their trees) are placed with y
  // growing down from the top of the bounds; contents stay upright.
  bool isGeometryFlipped() const;
  void setGeometryFlipped(bool flipped);
  bool needsDisplayOnBoundsChange() const;
  void setNeedsDisplayOnBoundsChange(bool flag);
  std::string name() const;
  void setName(std::string name);

  // Shadow; defaults black, offset (0, -3), radius 3, opacity 0.
  std::shared_ptr<Color> shadowColor() const;
  void setShadowColor(std::shared_ptr<const Color> color);
  Size shadowOffset() const;
  void setShadowOffset(Size offset);
  double shadowRadius() const;
  void setShadowRadius(double radius);
  double shadowOpacity() const;
  void setShadowOpacity(double opacity);

  // The tree. A superlayer owns its sublayers; a layer refuses to contain
  // its ancestor.
  Layer* superlayer() const { return superlayer_; }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  void setSublayers(std::vector<std::shared_ptr<Layer>> sublayers);
  void addSublayer(const std::shared_ptr<Layer>& layer);
  void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
  void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
  void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
  void replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& replacement);
  void removeFromSuperlayer();
  bool isDescendantOf(const Layer& layer) const;

  // Listeners.
  std::shared_ptr<LayerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<LayerDelegate>& delegate) { delegate_ = delegate; }
  const std::shared_ptr<LayoutManager>& layoutManager() const { return layoutManager_; }
  void setLayoutManager(std::shared_ptr<LayoutManager> manager);
  // Key → action object, or the null marker for "no action".
  Value actions() const;
  void setActions(Value actions);

  // Told before the position is read or written (frame included) and before
  // a presentation copy is made; not copied into presentation copies.
  std::shared_ptr<LayerPositionSettler> positionSettler() const { return positionSettler_.lock(); }
  void setPositionSettler(const std::shared_ptr<LayerPositionSettler>& settler) {
    positionSettler_ = settler;
  }

  // Actions: the delegate's answer (when it answers), the `actions` entry,
  // then defaultActionForKey. Null when there is none, or when the null
  // marker stopped the look-up.
  virtual std::shared_ptr<LayerAction> actionForKey(std::string_view key);
  // An implicit basic animation for the animatable keys (the transaction's
  // duration and timing function), none for other keys.
  virtual std::shared_ptr<LayerAction> defaultActionForKey(std::string_view key);

  // Animations.
  void addAnimation(const std::shared_ptr<Animation>& animation, std::string key);
  std::shared_ptr<Animation> animationForKey(std::string_view key) const;
  std::vector<std::string> animationKeys() const;
  void removeAnimationForKey(std::string_view key);
  void removeAllAnimations();
  bool hasAnimations() const { return !animations_.empty(); }

  // A copy of the layer with the running animations applied now (sharing
  // contents and listeners; no superlayer or sublayers). The layer itself
  // when called on a presentation copy.
  std::shared_ptr<Layer> presentationLayer() const;
  // The layer a presentation copy was made from (itself for a model layer).
  std::shared_ptr<Layer> modelLayer() const;
  bool isPresentationLayer() const { return presentation_; }

  // Drawing.
  bool needsDisplay() const { return needsDisplay_; }
  void setNeedsDisplay();
  void displayIfNeeded();
  // The delegate's displayLayer when it answers it; otherwise draws with
  // drawInContext into a bitmap of the bounds at the contents scale and
  // makes that the contents.
  virtual void display();
  // The delegate's drawLayer when it answers it; nothing otherwise.
  virtual void drawInContext(GraphicsContext& context);

  // Layout.
  bool needsLayout() const { return needsLayout_; }
  // Also tells the layout manager (invalidateLayoutOfLayer) when it answers.
  void setNeedsLayout();
  // Lays out this layer when it needs it, then its sublayers.
  void layoutIfNeeded();
  // The layout manager's layoutSublayersOfLayer when it answers it, else the
  // delegate's.
  virtual void layoutSublayers();
  // The layout manager's preferred size when it answers, else the bounds size.
  virtual Size preferredFrameSize();

  // Points and rects between layers of one tree (null: this layer's root's
  // superlayer space).
  Point convertPointFromLayer(Point point, const Layer* layer) const;
  Point convertPointToLayer(Point point, const Layer* layer) const;
  Rect convertRectToLayer(const Rect& rect, const Layer* layer) const;
  // The deepest visible layer under the point (in the superlayer's
  // coordinates).
  Layer* hitTest(Point point);
  bool containsPoint(Point point) const;

  // The layer's delegate and its sublayers' delegates that answer yes take
  // the window's backing scale as their contents scale; the layer itself
  // always does.
  void inheritContentsScaleFromWindow(double scale, Window* window);

  // Renders the layer and its sublayers in the layer's own coordinates (the
  // context's user space is its bounds, y up): with the model values (as
  // set, without animations), or as it shows now (with the animations).
  // `drawContent` runs where the contents go, before the sublayers: a
  // layer-backed view draws itself there.
  using ContentDrawer = std::function<void(GraphicsContext&)>;
  void renderInContext(GraphicsContext& context);
  void renderPresentationInContext(GraphicsContext& context,
                                   const ContentDrawer& drawContent = nullptr);
  // The layer's frame as a bitmap at `scale` pixels per point, as it shows now.
  std::shared_ptr<BitmapImageRep> renderToBitmap(double scale = 1);

  // The transform from this layer's coordinates to its superlayer's (with
  // the superlayer's sublayer transform).
  AffineTransform transformToSuperlayer() const;
  // The same without the superlayer's sublayer transform.
  AffineTransform placementInSuperlayer() const;

 protected:
  // Copies what a presentation copy needs of `layer` (the storage, contents
  // and listeners). Subclasses copy their own state and call the base.
  virtual void initWithLayer(const Layer& layer);
  // A new layer of the same class, for presentation copies.
  virtual std::shared_ptr<Layer> makeLayerOfSameClass() const;
  // Draws what the layer class draws itself over its contents (shapes, text),
  // in the layer's bounds space.
  virtual void drawOwnContent(GraphicsContext& context) { (void)context; }

 private:
  struct AnimationEntry {
    std::string key;
    std::shared_ptr<Animation> animation;
    // The transactions and animation groups that wait for it.
    std::vector<std::shared_ptr<TransactionGroup>> waiting;
  };

  const Value* storedValue(std::string_view key) const;
  // Stores without actions or side effects.
  void storeValue(std::string_view key, const Value& value);
  void didChangeValueForKey(std::string_view key, const Value& old);
  // Tells the position settler, unless it is being told already.
  void settlePosition() const;
  void runOrderAction(std::string_view key);
  void adoptSublayer(const std::shared_ptr<Layer>& layer);
  // Takes the layer out of its superlayer's lists before it leaves it.
  void leaveSuperlayerLists();
  void resizeSublayersWithOldSize(Size oldSize);
  void resizeWithOldSuperlayerSize(Size oldSize);
  // Lists `sublayer` (and each ancestor up to one already listed) with its
  // superlayer as holding a layer that needs layout.
  void listSublayerNeedingLayout(Layer* sublayer);
  void finishAnimation(const std::shared_ptr<Animation>& animation);
  void stopAnimationEntry(AnimationEntry entry, bool finished);
  // Draws the layer placed in its superlayer's coordinates.
  void render(GraphicsContext& context, bool presentation);
  // Draws `look` (this layer, or its presentation copy) in the layer's own
  // coordinates, with this layer's sublayers.
  void renderBody(GraphicsContext& context, Layer& look, bool presentation,
                  const ContentDrawer& drawContent);

  std::map<std::string, Value, std::less<>> values_;
  Layer* superlayer_ = nullptr;  // the superlayer owns its sublayers
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::weak_ptr<LayerDelegate> delegate_;
  std::shared_ptr<LayoutManager> layoutManager_;
  std::weak_ptr<LayerPositionSettler> positionSettler_;
  // Set while the settler runs: its own reads and writes pass straight through.
  mutable bool settlingPosition_ = false;
  std::vector<AnimationEntry> animations_;
  bool needsDisplay_ = false;
  bool needsLayout_ = false;
  // The sublayers that need layout or hold one that does, at any depth, in
  // the order they asked: a pass visits these, not every sublayer. A layer
  // listed here has `listedForLayout_` set; a listed layer's superlayer is
  // listed in turn, up to the root, except while a pass runs over them.
  std::vector<Layer*> sublayersNeedingLayout_;
  bool listedForLayout_ = false;
  // The sublayers whose autoresizing mask is not empty, which a resize
  // moves; `autoresizes_` says whether this layer's mask is not empty.
  std::vector<Layer*> autoresizingSublayers_;
  bool autoresizes_ = false;
  // Presentation copies: the model they show.
  std::weak_ptr<const Layer> model_;
  bool presentation_ = false;
};

}  // namespace platform
