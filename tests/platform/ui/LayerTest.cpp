#include "platform/ui/Layer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "platform/core/KeyValueCoding.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/TextLayer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::testing {
namespace {

using Pixel = std::array<int, 4>;

constexpr Pixel kClearPixel{0, 0, 0, 0};
constexpr Pixel kRedPixel{255, 0, 0, 255};
constexpr Pixel kBluePixel{0, 0, 255, 255};
constexpr Pixel kWhitePixel{255, 255, 255, 255};

// A delegate that answers the operations it is given and records each call.
class RecordingLayerDelegate : public Object, public LayerDelegate {
 public:
  bool respondsToLayerOperation(LayerDelegateOperation operation) const override {
    return operations.count(operation) != 0;
  }
  Value actionForLayer(Layer&, std::string_view key) override {
    calls.push_back("action " + std::string(key));
    return {};
  }
  void displayLayer(Layer&) override { calls.push_back("display"); }
  void drawLayer(Layer& layer, GraphicsContext& context) override {
    calls.push_back("draw");
    // The top half red: the context's user space is the bounds, y up.
    Rect b = layer.bounds();
    context.setFillColor(*Color::rgb(1, 0, 0));
    context.fillRect(makeRect(b.origin.x, midY(b), b.size.width, b.size.height / 2));
  }
  void layoutSublayersOfLayer(Layer&) override { calls.push_back("delegate layout"); }
  bool layerShouldInheritContentsScale(Layer&, double, Window*) override { return true; }

  std::set<LayerDelegateOperation> operations;
  std::vector<std::string> calls;
};

class RecordingLayoutManager : public LayoutManager {
 public:
  bool respondsToLayoutManagerOperation(LayoutManagerOperation operation) const override {
    return operations.count(operation) != 0;
  }
  void layoutSublayersOfLayer(Layer&) override { calls.push_back("layout"); }
  void invalidateLayoutOfLayer(Layer&) override { calls.push_back("invalidate"); }
  Size preferredSizeOfLayer(Layer*) override { return {7, 8}; }

  std::set<LayoutManagerOperation> operations;
  std::vector<std::string> calls;
};

class LayerTest : public UITest {
 protected:
  // A layer of the frame, changed without animation.
  static std::shared_ptr<Layer> placedLayer(const Rect& frame,
                                            std::shared_ptr<Layer> layer = Layer::layer()) {
    Transaction::begin();
    Transaction::setDisableActions(true);
    layer->setFrame(frame);
    Transaction::commit();
    return layer;
  }
};

TEST_F(LayerTest, StorageAnswersDefaultsDynamicKeysAndStructKeyPaths) {
  auto layer = Layer::layer();
  EXPECT_EQ(layer->anchorPoint(), (Point{0.5, 0.5}));
  EXPECT_EQ(layer->opacity(), 1);
  EXPECT_EQ(layer->contentsScale(), 1);
  EXPECT_EQ(layer->shadowColor(), Color::blackColor());
  EXPECT_EQ(layer->shadowOffset(), (Size{0, -3}));
  EXPECT_EQ(layer->shadowRadius(), 3);
  EXPECT_EQ(layer->shadowOpacity(), 0);
  EXPECT_TRUE(layer->transform().isIdentity());
  EXPECT_EQ(layer->edgeAntialiasingMask(), kLayerAllEdges);
  EXPECT_TRUE(layer->valueForKey("blockValue").isNone());

  Transaction::begin();
  Transaction::setDisableActions(true);
  layer->setValueForKey("blockValue", 0.5);
  layer->setFrame(makeRect(10, 20, 100, 50));
  layer->setValueForKeyPath("position.x", 100.0);
  layer->setValueForKeyPath("bounds.size.width", 40.0);
  Transaction::commit();
  EXPECT_EQ(layer->valueForKey("blockValue"), Value(0.5));
  EXPECT_EQ(layer->position(), (Point{100, 45}));
  EXPECT_EQ(layer->valueForKeyPath("bounds.size"), Value(Size{40, 50}));
  EXPECT_EQ(layer->frame(), makeRect(80, 20, 40, 50));
  // The frame is the box of the transformed bounds.
  Transaction::begin();
  Transaction::setDisableActions(true);
  layer->setTransform(Transform3D::scale(2, 1));
  Transaction::commit();
  EXPECT_EQ(layer->frame(), makeRect(60, 20, 80, 50));
  // Key-value coding reaches every key of a layer, subclasses too.
  auto shape = ShapeLayer::layer();
  EXPECT_TRUE(setValueForKeyPath(*shape, "lineWidth", 3.0));
  EXPECT_EQ(shape->lineWidth(), 3);
  EXPECT_EQ(valueForKey(*shape, "fillColor").asObject<Color>(), Color::blackColor());
  shape->setFillColor(nullptr);
  EXPECT_EQ(shape->fillColor(), nullptr);
}

TEST_F(LayerTest, TheTreeKeepsOrderAndAsksForOrderActions) {
  auto root = Layer::layer(), a = Layer::layer(), b = Layer::layer(), c = Layer::layer();
  auto delegate = std::make_shared<RecordingLayerDelegate>();
  delegate->operations = {LayerDelegateOperation::ActionForLayerForKey};
  root->setDelegate(delegate);
  b->setDelegate(delegate);
  root->addSublayer(a);
  root->insertSublayerBelow(b, a.get());
  root->insertSublayerAbove(c, a.get());
  EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{b, a, c}));
  root->replaceSublayer(a.get(), a);  // the same layer: stays in its place
  EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{b, a, c}));
  c->addSublayer(root);  // a cycle: refused
  EXPECT_EQ(root->superlayer(), nullptr);
  b->removeFromSuperlayer();
  EXPECT_EQ(b->superlayer(), nullptr);
  EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{a, c}));
  EXPECT_EQ(delegate->calls,
            (std::vector<std::string>{"action sublayers", "action sublayers", "action onOrderIn",
                                      "action sublayers", "action sublayers", "action sublayers",
                                      "action onOrderOut", "action sublayers"}));
}

TEST_F(LayerTest, DisplayDrawsThroughTheDelegateWhenTheTransactionCommits) {
  auto layer = placedLayer(makeRect(0, 0, 20, 10));
  auto delegate = std::make_shared<RecordingLayerDelegate>();
  delegate->operations = {LayerDelegateOperation::DrawLayerInContext};
  layer->setDelegate(delegate);
  layer->setContentsScale(2);
  layer->setNeedsDisplay();
  EXPECT_TRUE(delegate->calls.empty());
  drainMainQueue();  // the implicit transaction commits
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"draw"}));
  auto contents = layer->contents().asObject<BitmapImageRep>();
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(contents->pixelsWide(), 40);
  // Row 0 is the top, where the delegate drew.
  EXPECT_EQ(pixelOf(*contents, 5, 2), kRedPixel);
  EXPECT_EQ(pixelOf(*contents, 5, 17), kClearPixel);
  // A delegate that displays replaces the drawing.
  delegate->operations.insert(LayerDelegateOperation::DisplayLayer);
  layer->setNeedsDisplay();
  layer->displayIfNeeded();
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"draw", "display"}));
  // Bounds changes redraw only when asked to.
  layer->setBounds(makeRect(0, 0, 30, 10));
  EXPECT_FALSE(layer->needsDisplay());
  layer->setNeedsDisplayOnBoundsChange(true);
  layer->setBounds(makeRect(0, 0, 40, 10));
  EXPECT_TRUE(layer->needsDisplay());
}

TEST_F(LayerTest, LayoutRunsThroughTheManagerOrTheDelegate) {
  auto layer = Layer::layer();
  auto manager = std::make_shared<RecordingLayoutManager>();
  manager->operations = {LayoutManagerOperation::LayoutSublayersOfLayer,
                         LayoutManagerOperation::InvalidateLayoutOfLayer};
  auto delegate = std::make_shared<RecordingLayerDelegate>();
  delegate->operations = {LayerDelegateOperation::LayoutSublayersOfLayer};
  layer->setDelegate(delegate);
  layer->setLayoutManager(manager);
  EXPECT_EQ(manager->calls, (std::vector<std::string>{"invalidate"}));
  layer->addSublayer(Layer::layer());  // a second mark in the same transaction
  drainMainQueue();
  EXPECT_EQ(manager->calls, (std::vector<std::string>{"invalidate", "invalidate", "layout"}));
  EXPECT_TRUE(delegate->calls.empty());
  // Asked only for what it answers; the bounds' size otherwise.
  placedLayer(makeRect(0, 0, 3, 4), layer);
  EXPECT_EQ(layer->preferredFrameSize(), (Size{3, 4}));
  manager->operations.insert(LayoutManagerOperation::PreferredSizeOfLayer);
  EXPECT_EQ(layer->preferredFrameSize(), (Size{7, 8}));
  // Without a manager that lays out, the delegate does.
  layer->setLayoutManager(nullptr);
  drainMainQueue();
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"delegate layout"}));
}

// A pass from the root reaches every layer that needs layout, at any depth,
// including one that asked before it joined the tree, and skips the rest.
TEST_F(LayerTest, ALayoutPassReachesEveryLayerThatNeedsItAndNoOther) {
  auto managed = [](const std::shared_ptr<Layer>& layer) {
    auto manager = std::make_shared<RecordingLayoutManager>();
    manager->operations = {LayoutManagerOperation::LayoutSublayersOfLayer};
    layer->setLayoutManager(manager);
    return manager;
  };
  auto root = Layer::layer();
  auto middle = Layer::layer();
  auto deep = Layer::layer();
  auto sibling = Layer::layer();
  root->addSublayer(middle);
  root->addSublayer(sibling);
  middle->addSublayer(deep);
  auto rootManager = managed(root);
  auto deepManager = managed(deep);
  auto siblingManager = managed(sibling);
  drainMainQueue();
  rootManager->calls.clear();
  deepManager->calls.clear();
  siblingManager->calls.clear();
  deep->setNeedsLayout();
  root->layoutIfNeeded();
  EXPECT_EQ(deepManager->calls, (std::vector<std::string>{"layout"}));
  EXPECT_TRUE(rootManager->calls.empty());
  EXPECT_TRUE(siblingManager->calls.empty());

  // Marked while out of the tree, then put back under another parent.
  Transaction::begin();
  deep->removeFromSuperlayer();
  deep->setNeedsLayout();
  sibling->addSublayer(deep);
  Transaction::commit();
  drainMainQueue();
  EXPECT_EQ(deepManager->calls, (std::vector<std::string>{"layout", "layout"}));
  EXPECT_EQ(siblingManager->calls, (std::vector<std::string>{"layout"}));
  EXPECT_FALSE(deep->needsLayout());
}

// A layout manager that counts its passes and runs `onLayout` in each.
class CountingLayoutManager : public LayoutManager {
 public:
  bool respondsToLayoutManagerOperation(LayoutManagerOperation operation) const override {
    return operation == LayoutManagerOperation::LayoutSublayersOfLayer;
  }
  void layoutSublayersOfLayer(Layer&) override {
    ++passes;
    if (onLayout) onLayout();
  }
  int passes = 0;
  std::function<void()> onLayout;
};

std::shared_ptr<CountingLayoutManager> countLayouts(Layer& layer) {
  auto manager = std::make_shared<CountingLayoutManager>();
  layer.setLayoutManager(manager);
  layer.layoutIfNeeded();
  manager->passes = 0;
  return manager;
}

// Layers that asked for layout are reached wherever they went since, and
// those asking during a pass are laid out in it or in the next.
TEST_F(LayerTest, ALayerAskingForLayoutIsReachedWhereverItGoes) {
  struct Case {
    const char* name;
    // Starts with `layer` under `parent` under `root`, all laid out; moves
    // things about and answers the root to lay out.
    std::function<std::shared_ptr<Layer>(std::shared_ptr<Layer>& root,
                                         std::shared_ptr<Layer>& parent,
                                         const std::shared_ptr<Layer>& layer)>
        move;
    // The layer's passes after one pass from the root, then after another:
    // what asks during a pass after its branch was passed waits for the next.
    int afterOne, afterTwo;
  };
  const Case cases[] = {
      {"asked in its place",
       [](auto& root, auto&, const auto& layer) {
         layer->setNeedsLayout();
         return root;
       },
       1, 1},
      {"asked, then moved under another root",
       [](auto& root, auto&, const auto& layer) {
         layer->setNeedsLayout();
         auto other = Layer::layer();
         other->addSublayer(layer);
         root->layoutIfNeeded();  // no longer its root's
         return other;
       },
       1, 1},
      {"asked, then its parent gone",
       [](auto&, auto& parent, const auto& layer) {
         layer->setNeedsLayout();
         parent->removeFromSuperlayer();
         parent.reset();  // the layer leaves the tree with it
         auto other = Layer::layer();
         other->addSublayer(layer);
         return other;
       },
       1, 1},
      {"asked, then put in front of its siblings",
       [](auto& root, auto& parent, const auto& layer) {
         parent->addSublayer(Layer::layer());
         root->layoutIfNeeded();
         layer->setNeedsLayout();
         parent->addSublayer(layer);
         return root;
       },
       1, 1},
      {"asked for by its parent's layout",
       [](auto& root, auto& parent, const auto& layer) {
         auto manager = countLayouts(*parent);
         manager->onLayout = [layer] { layer->setNeedsLayout(); };
         parent->setNeedsLayout();
         return root;
       },
       1, 1},
      {"asked for by a sibling's layout",
       [](auto& root, auto& parent, const auto& layer) {
         auto sibling = Layer::layer();
         parent->addSublayer(sibling);
         auto manager = countLayouts(*sibling);
         root->layoutIfNeeded();
         manager->onLayout = [layer] { layer->setNeedsLayout(); };
         sibling->setNeedsLayout();
         return root;
       },
       0, 1},
  };
  for (const auto& c : cases) {
    auto root = Layer::layer(), parent = Layer::layer(), layer = Layer::layer();
    root->addSublayer(parent);
    parent->addSublayer(layer);
    auto manager = countLayouts(*layer);
    root->layoutIfNeeded();
    auto top = c.move(root, parent, layer);
    top->layoutIfNeeded();
    EXPECT_EQ(manager->passes, c.afterOne) << c.name;
    top->layoutIfNeeded();
    EXPECT_EQ(manager->passes, c.afterTwo) << c.name;
    EXPECT_FALSE(layer->needsLayout()) << c.name;
  }
}

TEST_F(LayerTest, OnlySublayersWithAMaskFollowTheirSuperlayersResize) {
  struct Case {
    const char* name;
    unsigned maskBefore;  // given before it joins `super`
    std::function<void(Layer& super, Layer& other, const std::shared_ptr<Layer>& sub)> arrange;
    bool follows;       // moves when `super` grows
    bool followsOther;  // moves when `other` grows
  };
  const Case cases[] = {
      {"mask set before joining", kLayerMinXMargin, [](Layer&, Layer&, const auto&) {}, true,
       false},
      {"mask set after joining", 0,
       [](Layer&, Layer&, const auto& sub) { sub->setAutoresizingMask(kLayerMinXMargin); }, true,
       false},
      {"mask cleared", kLayerMinXMargin,
       [](Layer&, Layer&, const auto& sub) { sub->setAutoresizingMask(0); }, false, false},
      {"moved to another superlayer", kLayerMinXMargin,
       [](Layer&, Layer& other, const auto& sub) { other.addSublayer(sub); }, false, true},
      {"removed and masked again", kLayerMinXMargin,
       [](Layer&, Layer&, const auto& sub) {
         sub->removeFromSuperlayer();
         sub->setAutoresizingMask(kLayerMaxXMargin);
       },
       false, false},
  };
  for (const auto& c : cases) {
    auto super = placedLayer(makeRect(0, 0, 100, 100));
    auto other = placedLayer(makeRect(0, 0, 100, 100));
    auto sub = placedLayer(makeRect(10, 10, 20, 30));
    if (c.maskBefore) sub->setAutoresizingMask(c.maskBefore);
    super->addSublayer(sub);
    c.arrange(*super, *other, sub);
    Transaction::begin();
    Transaction::setDisableActions(true);
    super->setBounds(makeRect(0, 0, 200, 100));
    EXPECT_EQ(sub->frame().origin.x, c.follows ? 110 : 10) << c.name;
    other->setBounds(makeRect(0, 0, 150, 100));
    EXPECT_EQ(sub->frame().origin.x, c.followsOther ? 60 : c.follows ? 110 : 10) << c.name;
    Transaction::commit();
  }
}

// A superlayer keeps no trace of a sublayer that asked for layout or had a
// mask, once it left and is gone (the sanitizer sees any).
TEST_F(LayerTest, ASublayerThatLeftAndWentLeavesNothingBehind) {
  auto super = placedLayer(makeRect(0, 0, 100, 100));
  super->layoutIfNeeded();
  {
    auto sub = placedLayer(makeRect(10, 10, 20, 30));
    sub->setAutoresizingMask(kLayerWidthSizable);
    super->addSublayer(sub);
    sub->setNeedsLayout();
    sub->removeFromSuperlayer();
  }
  Transaction::begin();
  Transaction::setDisableActions(true);
  super->setBounds(makeRect(0, 0, 200, 100));
  Transaction::commit();
  super->layoutIfNeeded();
  EXPECT_TRUE(super->sublayers().empty());
  EXPECT_FALSE(super->needsLayout());
}

TEST_F(LayerTest, AutoresizingFollowsTheSuperlayersSize) {
  struct Case {
    unsigned mask;
    Rect expected;  // after the superlayer grows from 100 x 100 to 200 x 150
  };
  const Case cases[] = {
      {kLayerWidthSizable | kLayerHeightSizable, makeRect(10, 10, 120, 80)},
      {kLayerMinXMargin | kLayerMinYMargin, makeRect(110, 60, 20, 30)},
      {kLayerMaxXMargin, makeRect(10, 10, 20, 30)},
      // Both margins share the change by their sizes (10 and 70).
      {kLayerMinXMargin | kLayerMaxXMargin, makeRect(22.5, 10, 20, 30)},
  };
  for (const auto& c : cases) {
    auto super = placedLayer(makeRect(0, 0, 100, 100));
    auto sub = placedLayer(makeRect(10, 10, 20, 30));
    sub->setAutoresizingMask(c.mask);
    super->addSublayer(sub);
    Transaction::begin();
    Transaction::setDisableActions(true);
    super->setBounds(makeRect(0, 0, 200, 150));
    Transaction::commit();
    EXPECT_EQ(sub->frame(), c.expected) << "mask " << c.mask;
  }
}

TEST_F(LayerTest, HitTestingAndConversionFollowTransforms) {
  auto root = placedLayer(makeRect(0, 0, 100, 100));
  auto child = placedLayer(makeRect(10, 10, 20, 20));
  root->addSublayer(child);
  EXPECT_EQ(child->convertPointToLayer({0, 0}, root.get()), (Point{10, 10}));
  EXPECT_EQ(root->hitTest({15, 15}), child.get());
  EXPECT_EQ(root->hitTest({50, 50}), root.get());
  // The root's sublayer transform doubles its sublayers about its centre.
  Transaction::begin();
  Transaction::setDisableActions(true);
  root->setSublayerTransform(Transform3D::scale(2, 2));
  Transaction::commit();
  EXPECT_EQ(child->convertPointToLayer({0, 0}, root.get()), (Point{-30, -30}));
  EXPECT_EQ(root->hitTest({5, 5}), child.get());
  child->setHidden(true);
  EXPECT_EQ(root->hitTest({5, 5}), root.get());
}

TEST_F(LayerTest, RenderingDrawsTheLayerTreeAsItShows) {
  Transaction::begin();
  Transaction::setDisableActions(true);
  auto root = placedLayer(makeRect(0, 0, 60, 40));
  root->setBackgroundColor(Color::whiteColor());
  root->setBorderColor(Color::rgb(0, 0, 1));
  root->setBorderWidth(2);
  root->setCornerRadius(8);
  root->setMasksToBounds(true);
  // Red at the bottom left, half-way out of the root: clipped there.
  auto red = placedLayer(makeRect(-10, 5, 30, 10));
  red->setBackgroundColor(Color::rgb(1, 0, 0));
  // Two overlapping squares: z position puts the first on top.
  auto front = placedLayer(makeRect(30, 20, 10, 10));
  front->setBackgroundColor(Color::rgb(0, 0, 1));
  front->setZPosition(1);
  auto back = placedLayer(makeRect(35, 20, 10, 10));
  back->setBackgroundColor(Color::rgb(0, 1, 0));
  auto faded = placedLayer(makeRect(5, 25, 10, 10));
  faded->setBackgroundColor(Color::blackColor());
  faded->setOpacity(0.5);
  auto shape = ShapeLayer::layer();
  placedLayer(makeRect(45, 5, 10, 10), shape);
  auto path = BezierPath::rect(makeRect(0, 0, 10, 10));
  shape->setPath(path);
  shape->setFillColor(Color::rgb(1, 0, 0));
  for (const auto& sub : {red, front, back, faded, std::shared_ptr<Layer>(shape)}) {
    root->addSublayer(sub);
  }
  Transaction::commit();
  auto bitmap = root->renderToBitmap(1);
  ASSERT_NE(bitmap, nullptr);
  auto at = [&](int x, int y) { return pixelOf(*bitmap, x, 39 - y); };  // y up
  EXPECT_EQ(at(0, 0), kClearPixel);    // outside the rounded corner
  EXPECT_EQ(at(30, 0), kBluePixel);    // the border
  EXPECT_EQ(at(30, 10), kWhitePixel);  // background
  EXPECT_EQ(at(5, 10), kRedPixel);     // the visible part of the red layer
  EXPECT_EQ(at(37, 25), kBluePixel);   // the front square over the back one
  EXPECT_NEAR(at(8, 28)[0], 128, 2);   // half black over white
  EXPECT_EQ(at(50, 10), kRedPixel);    // the shape's fill
  // The model renders without the animation; the picture shows it.
  auto move = BasicAnimation::animationWithKeyPath("position.x");
  move->setFromValue(-25.0);
  move->setDuration(1);
  red->addAnimation(move, "move");
  auto context = GraphicsContext::bitmapContext({60, 40}, 1, false);
  root->renderInContext(*context);
  context->flush();
  EXPECT_EQ(pixelOf(*context->bitmap(), 5, 29), kRedPixel);
  bitmap = root->renderToBitmap(1);
  EXPECT_EQ(at(5, 10), kWhitePixel);  // the red layer starts out of sight
}

TEST_F(LayerTest, FlippedGeometryGravityAndStrokeRangeDraw) {
  Transaction::begin();
  Transaction::setDisableActions(true);
  auto root = placedLayer(makeRect(0, 0, 40, 40));
  root->setGeometryFlipped(true);
  // At y 0 of a flipped root: the top rows.
  auto top = placedLayer(makeRect(0, 0, 40, 4));
  top->setBackgroundColor(Color::rgb(0, 0, 1));
  // Contents of a flipped tree stay upright: red on the image's top half.
  auto picture = std::make_shared<Image>(Size{10, 10});
  picture->lockFocus();
  Color::rgb(1, 0, 0)->setFill();
  BezierPath::fillRect(makeRect(0, 5, 10, 5));
  picture->unlockFocus();
  auto centred = placedLayer(makeRect(10, 10, 20, 20));
  centred->setContents(Value(picture));
  centred->setContentsGravity(kLayerGravityCenter);
  // A line stroked only over its second half.
  auto line = ShapeLayer::layer();
  placedLayer(makeRect(0, 34, 40, 4), line);
  auto path = BezierPath::make();
  path->moveTo({0, 2});
  path->lineTo({40, 2});
  line->setPath(path);
  line->setStrokeColor(Color::rgb(0, 1, 0));
  line->setLineWidth(2);
  line->setStrokeStart(0.5);
  for (const auto& sub : {top, centred, std::shared_ptr<Layer>(line)}) root->addSublayer(sub);
  Transaction::commit();
  EXPECT_EQ(line->strokeEnd(), 1);
  auto bitmap = root->renderToBitmap(1);
  ASSERT_NE(bitmap, nullptr);
  auto at = [&](int x, int y) { return pixelOf(*bitmap, x, y); };  // y down from the top
  EXPECT_EQ(at(20, 1), kBluePixel);
  EXPECT_EQ(at(20, 12), kClearPixel);  // the 20-point layer shows the image at its own size
  EXPECT_EQ(at(20, 16), kRedPixel);    // the image's top half, upright
  EXPECT_EQ(at(20, 23), kClearPixel);
  EXPECT_EQ(at(10, 36), kClearPixel);
  EXPECT_EQ(at(30, 36)[1], 255);
  Transaction::begin();
  Transaction::setDisableActions(true);
  centred->setContentsGravity(kLayerGravityResizeAspect);
  Transaction::commit();
  bitmap = root->renderToBitmap(1);
  EXPECT_EQ(at(20, 11), kRedPixel);
  Transaction::begin();
  Transaction::setDisableActions(true);
  line->setStrokeEnd(0.5);
  Transaction::commit();
  bitmap = root->renderToBitmap(1);
  EXPECT_EQ(at(30, 36), kClearPixel);
}

TEST_F(LayerTest, MasksShadowsAndTextDraw) {
  Transaction::begin();
  Transaction::setDisableActions(true);
  auto root = placedLayer(makeRect(0, 0, 40, 40));
  root->setBackgroundColor(Color::rgb(1, 0, 0));
  auto mask = ShapeLayer::layer();
  placedLayer(makeRect(0, 0, 40, 40), mask);
  mask->setPath(BezierPath::rect(makeRect(0, 0, 20, 40)));
  root->setMask(mask);
  Transaction::commit();
  auto bitmap = root->renderToBitmap(1);
  EXPECT_EQ(pixelOf(*bitmap, 5, 20), kRedPixel);
  EXPECT_EQ(pixelOf(*bitmap, 30, 20), kClearPixel);

  Transaction::begin();
  Transaction::setDisableActions(true);
  auto holder = placedLayer(makeRect(0, 0, 60, 40));
  auto casting = placedLayer(makeRect(10, 15, 20, 20));
  casting->setBackgroundColor(Color::whiteColor());
  casting->setShadowOpacity(1);
  casting->setShadowOffset({0, -10});
  casting->setShadowRadius(0);
  auto text = TextLayer::layer();
  placedLayer(makeRect(35, 0, 25, 40), text);
  text->setString("W");
  text->setFontSize(20);
  text->setForegroundColor(Color::blackColor());
  holder->addSublayer(casting);
  holder->addSublayer(text);
  Transaction::commit();
  bitmap = holder->renderToBitmap(1);
  EXPECT_EQ(pixelOf(*bitmap, 20, 39 - 8), (Pixel{0, 0, 0, 255}));  // the shadow below
  EXPECT_EQ(pixelOf(*bitmap, 20, 39 - 25), kWhitePixel);
  int inked = 0;
  for (int x = 35; x < 60; ++x) {
    for (int y = 0; y < 40; ++y) inked += pixelOf(*bitmap, x, y)[3] > 128;
  }
  EXPECT_GT(inked, 20);
}

class FillingView : public View {
 public:
  using View::View;
  void drawRect(const Rect&) override {
    ++draws;
    // A band along the top edge in the view's own (flipped) coordinates.
    auto context = GraphicsContext::currentContext();
    context->setFillColor(*Color::rgb(0, 0, 1));
    context->fillRect(makeRect(0, 0, bounds().size.width, 4));
  }
  bool isFlipped() const override { return true; }
  int draws = 0;
};

TEST_F(LayerTest, LayerBackedViewsDrawTheirLayerAroundTheirContent) {
  auto window = Window::make(makeRect(0, 0, 60, 40));
  auto view = std::make_shared<FillingView>(makeRect(10, 10, 40, 20));
  window->contentView()->addSubview(view);
  view->setWantsLayer(true);
  view->layer()->setBackgroundColor(Color::whiteColor());
  view->layer()->setCornerRadius(5);
  view->layer()->setMasksToBounds(true);
  EXPECT_FALSE(view->layer()->hasAnimations());  // the view keeps its layer still
  window->display();
  // The window's picture is at 2x; each display makes a new one.
  auto at = [&window](double x, double y) {
    return pixelOf(*window->backingBitmap(), static_cast<int>(x * 2),
                   static_cast<int>((40 - y) * 2) - 1);
  };
  EXPECT_EQ(at(30, 28), kBluePixel);       // the flipped view's top band, at the top
  EXPECT_EQ(at(30, 15), kWhitePixel);      // the layer's background
  EXPECT_NE(at(10.2, 10.2), kWhitePixel);  // the rounded corner
  EXPECT_EQ(view->layer()->contentsScale(), 2);
  EXPECT_EQ(view->draws, 1);

  // A layer set before wantsLayer is hosted: drawn instead of drawRect.
  auto hosting = std::make_shared<FillingView>(makeRect(0, 0, 10, 10));
  auto hosted = Layer::layer();
  hosted->setBackgroundColor(Color::rgb(1, 0, 0));
  hosting->setLayer(hosted);
  hosting->setWantsLayer(true);
  EXPECT_TRUE(hosting->isLayerHosting());
  EXPECT_EQ(hosted->frame(), makeRect(0, 0, 10, 10));
  window->contentView()->addSubview(hosting);
  window->display();
  EXPECT_EQ(at(5, 5), kRedPixel);
  EXPECT_EQ(hosting->draws, 0);
}

TEST_F(LayerTest, SublayersFollowTheWindowScaleWhenTheirDelegatesSaySo) {
  auto root = Layer::layer(), follower = Layer::layer(), stayer = Layer::layer();
  auto delegate = std::make_shared<RecordingLayerDelegate>();
  delegate->operations = {LayerDelegateOperation::ShouldInheritContentsScale};
  follower->setDelegate(delegate);
  root->addSublayer(follower);
  follower->addSublayer(stayer);
  root->inheritContentsScaleFromWindow(2, nullptr);
  EXPECT_EQ(root->contentsScale(), 2);
  EXPECT_EQ(follower->contentsScale(), 2);
  EXPECT_EQ(stayer->contentsScale(), 1);
  EXPECT_TRUE(follower->needsDisplay());
}

// Owes its layer a move along x until told: then moves it and owes nothing.
class OwingSettler : public LayerPositionSettler {
 public:
  void settleLayerPosition(Layer& layer) override {
    ++calls;
    if (owed == 0) return;
    // Its own read and write of the position pass straight through.
    const Point p = layer.position();
    const double move = owed;
    owed = 0;
    Transaction::begin();
    Transaction::setDisableActions(true);
    layer.setPosition({p.x + move, p.y});
    Transaction::commit();
  }
  double owed = 0;
  int calls = 0;
};

TEST_F(LayerTest, ThePositionSettlerIsToldBeforeEveryReaderOfThePosition) {
  struct Case {
    const char* name;
    std::function<double(Layer&)> read;  // the layer's left edge as the reader sees it
  };
  const std::vector<Case> cases = {
      {"position", [](Layer& l) { return l.position().x - 5; }},
      {"frame", [](Layer& l) { return l.frame().origin.x; }},
      {"key path", [](Layer& l) { return l.valueForKeyPath("position.x").doubleValue() - 5; }},
      {"presentation copy", [](Layer& l) { return l.presentationLayer()->frame().origin.x; }},
      {"frame by key", [](Layer& l) { return l.valueForKey("frame").asRect().origin.x; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = placedLayer(makeRect(0, 0, 10, 10));
    auto settler = std::make_shared<OwingSettler>();
    layer->setPositionSettler(settler);
    settler->owed = 20;
    EXPECT_EQ(c.read(*layer), 20);
    EXPECT_EQ(settler->owed, 0);
    // Asked again at every reading, owing nothing then.
    EXPECT_EQ(c.read(*layer), 20);
  }
}

TEST_F(LayerTest, AWriteOfThePositionAndARenderingSettleFirst) {
  auto root = placedLayer(makeRect(0, 0, 40, 10));
  auto red = placedLayer(makeRect(0, 0, 10, 10));
  red->setBackgroundColor(Color::rgb(1, 0, 0));
  Transaction::begin();
  Transaction::setDisableActions(true);
  root->addSublayer(red);
  Transaction::commit();
  auto settler = std::make_shared<OwingSettler>();
  red->setPositionSettler(settler);
  settler->owed = 20;
  auto bitmap = root->renderToBitmap(1);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(pixelOf(*bitmap, 5, 5), kClearPixel);
  EXPECT_EQ(pixelOf(*bitmap, 25, 5), kRedPixel);
  // A write of part of the position keeps the rest of the settled place.
  settler->owed = 20;
  red->setValueForKeyPath("position.y", 6.0);
  EXPECT_EQ(red->position(), (Point{45, 6}));
  // A settler gone is a layer without one.
  settler.reset();
  EXPECT_EQ(red->position(), (Point{45, 6}));
  EXPECT_EQ(red->positionSettler(), nullptr);
}

}  // namespace
}  // namespace platform::testing
