/*
 * Checks a layer whose drawing, layout, display and actions are supplied as callbacks, along with
 * the delegate and layout manager that work the same way and the helpers for plain layers. A
 * change to a layer looks up an action, which may start an animation; the presentation copy then
 * carries the value on screen, and the callbacks are called with that copy when it is drawn. The
 * tests record these calls in local lists and counters. Many first set the frame with actions
 * disabled, so that their own changes are the ones observed.
 */
#include "QNKit/controls/QNBlockLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QNKit/NSCategories/QNLayerTools.h"
#include "QNKit/controls/QNBlockLayerDelegate.h"
#include "QNKit/controls/QNBlockLayerLayoutManager.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Transaction.h"

namespace {

using platform::GraphicsContext;
using platform::Layer;
using platform::Transaction;
using platform::Value;

// Opens a layer's presentation machinery to the tests.
class ExposedBlockLayer : public QNBlockLayer {
 public:
  using QNBlockLayer::initWithLayer;
};

// Gives the layer an area to draw in. Disabling actions for the transaction keeps the frame change
// from starting implicit animations that a later check would find. The same layer is returned, so
// the call can wrap its creation.
std::shared_ptr<QNBlockLayer> sizedBlockLayer(std::shared_ptr<QNBlockLayer> layer) {
  Transaction::begin();
  Transaction::setDisableActions(true);
  layer->setFrame(platform::makeRect(0, 0, 20, 10));
  Transaction::commit();
  return layer;
}

TEST(QNBlockLayerTest, GraphicsContextCallbackDrawsWithTheContextCurrentAndFlippedAsAsked) {
  auto owner = std::make_shared<platform::Object>();
  auto outer = GraphicsContext::bitmapContext({1, 1});
  // An outer context is made current first, so the test can see that drawing puts it back
  // afterwards and that flipping affects the layer's context and not this one.
  GraphicsContext::setCurrentContext(outer);
  std::vector<std::string> seen;
  auto layer = sizedBlockLayer(QNBlockLayer::layerWithDrawnNSGraphicsContextBlock(
      [&](QNBlockLayer& l, GraphicsContext& graphics, GraphicsContext& context) {
        EXPECT_EQ(&graphics, &context);
        EXPECT_EQ(GraphicsContext::currentContext().get(), &context);
        EXPECT_EQ(l.owner(), owner);
        seen.push_back(context.isFlipped() ? "flipped" : "upright");
      },
      owner));
  layer->setNeedsDisplay();
  layer->displayIfNeeded();
  layer->setFlipGraphicsContext(true);
  layer->setNeedsDisplay();
  layer->displayIfNeeded();
  EXPECT_EQ(seen, (std::vector<std::string>{"upright", "flipped"}));
  EXPECT_EQ(GraphicsContext::currentContext(), outer);
  EXPECT_FALSE(outer->isFlipped());
  // With a draw-in-context callback too, only that one draws.
  layer->setDrawInContextBlock([&](QNBlockLayer&, GraphicsContext&) { seen.push_back("cg"); });
  layer->setNeedsDisplay();
  layer->displayIfNeeded();
  EXPECT_EQ(seen.back(), "cg");
  EXPECT_EQ(seen.size(), 3u);
  // The current context outlives the test unless it is cleared, and later tests would then start
  // with it.
  GraphicsContext::setCurrentContext(nullptr);
}

TEST(QNBlockLayerTest, DefaultActionAnimatesTheBlockValueFromWhereItShows) {
  auto layer = sizedBlockLayer(std::make_shared<QNBlockLayer>());
  // Set after the layer has been sized, so the callback is in place for the block value and was
  // not there for the frame.
  layer->setActionForKeyBlock(QNBlockLayer::defaultActionForBasicAnimationOfBlockValue());
  std::vector<double> drawn;
  layer->setDrawInContextBlock(
      [&drawn](QNBlockLayer& l, GraphicsContext&) { drawn.push_back(l.blockValue()); });
  Transaction::begin();
  // One second makes the half-way point easy to reach: the model holds 1 as soon as the value is
  // set, while the presentation copy travels from 0 to 1.
  Transaction::setAnimationDuration(1);
  layer->setBlockValue(1);
  Transaction::commit();
  EXPECT_EQ(layer->blockValue(), 1);
  EXPECT_EQ(drawn, (std::vector<double>{1}));  // the model redraws when the change commits
  auto running = layer->animationForKey("blockValue");
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->timingFunction()->name(), platform::kMediaTimingFunctionEaseInEaseOut);
  platform::testing::runMainFor(0.5);
  // The ease-in-ease-out curve is symmetrical, so half the time gives half the way, 0.5, as a
  // linear one would.
  EXPECT_NEAR(layer->presentationLayer()->valueForKey("blockValue").doubleValue(), 0.5, 1e-6);
  // The picture shows the presentation copy, drawn with its own value.
  drawn.clear();
  layer->renderToBitmap(1);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_NEAR(drawn[0], 0.5, 1e-6);
  // Reversed half-way: it starts from the value on screen.
  Transaction::begin();
  Transaction::setAnimationDuration(1);
  layer->setBlockValue(0);
  Transaction::commit();
  // Read without pumping the run loop, so this is the start of the new animation. Starting from
  // the model's value would show a jump to 1 here.
  EXPECT_NEAR(layer->presentationLayer()->valueForKey("blockValue").doubleValue(), 0.5, 1e-6);
  // Other keys get the layer's own implicit animations.
  layer->setOpacity(0.5);
  EXPECT_NE(layer->animationForKey("opacity"), nullptr);
}

TEST(QNBlockLayerTest, AnActionCallbackAnsweringNothingSwitchesTheAnimationOff) {
  auto layer = sizedBlockLayer(std::make_shared<QNBlockLayer>());
  std::vector<std::string> asked;
  // A null answer is final: the layer does not fall back on its implicit animation. The callback
  // is installed after the sizing, so the list holds one entry for each of the two changes below
  // and none for the frame.
  layer->setActionForKeyBlock([&asked](QNBlockLayer&, std::string_view key,
                                       bool&) -> std::shared_ptr<platform::LayerAction> {
    asked.emplace_back(key);
    return nullptr;
  });
  layer->setOpacity(0.5);
  layer->setPosition({3, 4});
  EXPECT_FALSE(layer->hasAnimations());
  EXPECT_EQ(asked, (std::vector<std::string>{"opacity", "position"}));
}

TEST(QNBlockLayerTest, PresentationCopiesKeepTheCallbacksOnlyOfBlockLayers) {
  auto owner = std::make_shared<platform::Object>();
  auto info = std::make_shared<platform::Object>();
  int layouts = 0;
  auto model = QNBlockLayer::layerWithDrawInContextBlock(nullptr, owner);
  model->setOwnerInfo(info);
  model->setFlipGraphicsContext(true);
  model->setLayoutSublayersBlock([&layouts](QNBlockLayer&) { ++layouts; });
  model->setDisplayBlock([](QNBlockLayer&) {});
  Transaction::begin();
  Transaction::setDisableActions(true);
  model->setBlockValue(0.25);
  Transaction::commit();
  // Filled by hand through the exposed initialiser, so that each copied property can be checked
  // without waiting for the layer to make a presentation copy.
  auto copy = std::make_shared<ExposedBlockLayer>();
  copy->initWithLayer(*model);
  EXPECT_EQ(copy->owner(), owner);
  EXPECT_EQ(copy->ownerInfo(), info);
  EXPECT_EQ(copy->blockValue(), 0.25);
  EXPECT_TRUE(copy->flipGraphicsContext());
  EXPECT_TRUE(copy->displayBlock());
  // Called on the copy, yet it raises the counter that the model's callback captured by reference,
  // which shows that the callback itself was carried over.
  copy->layoutSublayers();
  EXPECT_EQ(layouts, 1);
  EXPECT_NE(std::dynamic_pointer_cast<QNBlockLayer>(model->presentationLayer()), nullptr);

  auto plain = Layer::layer();
  auto fromPlain = std::make_shared<ExposedBlockLayer>();
  // A source that is no block layer has no owner or callbacks to hand on, so the copy keeps the
  // empty defaults and must not fail.
  fromPlain->initWithLayer(*plain);
  EXPECT_EQ(fromPlain->owner(), nullptr);
  EXPECT_EQ(fromPlain->ownerInfo(), nullptr);
  EXPECT_EQ(fromPlain->blockValue(), 0);
  EXPECT_FALSE(fromPlain->flipGraphicsContext());
  EXPECT_FALSE(fromPlain->layoutSublayersBlock());
}

TEST(QNBlockLayerTest, DelegateAnswersOnlyWhatItHasCallbacksFor) {
  auto owner = std::make_shared<platform::Object>();
  auto delegate = std::make_shared<QNBlockLayerDelegate>();
  std::vector<std::string> calls;
  // Only the drawing callback is given. The delegate reports an operation as supported according
  // to the callbacks it has, except for the contents scale, which it answers without one.
  delegate->initWithOwner(owner, nullptr, nullptr,
                          [&](QNBlockLayerDelegate&, const std::shared_ptr<platform::Object>& o,
                              Layer&, GraphicsContext&) {
                            EXPECT_EQ(o, owner);
                            calls.push_back("draw");
                          });
  using Op = platform::LayerDelegateOperation;
  EXPECT_FALSE(delegate->respondsToLayerOperation(Op::DisplayLayer));
  EXPECT_FALSE(delegate->respondsToLayerOperation(Op::ActionForLayerForKey));
  EXPECT_TRUE(delegate->respondsToLayerOperation(Op::DrawLayerInContext));
  EXPECT_TRUE(delegate->respondsToLayerOperation(Op::ShouldInheritContentsScale));
  auto layer = sizedBlockLayer(std::make_shared<QNBlockLayer>());
  layer->setDelegate(delegate);
  layer->setNeedsDisplay();
  layer->displayIfNeeded();
  EXPECT_EQ(calls, (std::vector<std::string>{"draw"}));
  // The layer's own implicit animation stays without an action callback.
  layer->setOpacity(0.5);
  // Kept for a comparison further down, where the same object must still be there after another
  // change of opacity.
  auto implicit = layer->animationForKey("opacity");
  EXPECT_NE(implicit, nullptr);
  // Called without their callbacks, the two answers log and do nothing.
  platform::testing::LogCapture log;
  // An empty value means no answer, which lets the layer go on to its own action. It differs from
  // the null value returned by the callback set later, which ends the search with no action.
  EXPECT_TRUE(delegate->actionForLayer(*layer, "opacity").isNone());
  delegate->displayLayer(*layer);
  EXPECT_TRUE(log.contains(
      "Warning: -[QNBlockLayerDelegate actionForLayer:forKey:] called although "
      "actionForLayerForKeyBlock is NULL and respondsToSelector returns NO - set a breakpoint to "
      "debug"));
  EXPECT_TRUE(log.contains(
      "Warning: -[QNBlockLayerDelegate displayLayer:] called although displayLayerBlock is NULL "
      "and respondsToSelector returns NO - set a breakpoint to debug"));
  // A display callback takes over from drawing; an action callback answers.
  delegate->setDisplayLayerBlock([&](QNBlockLayerDelegate&,
                                     const std::shared_ptr<platform::Object>&,
                                     Layer&) { calls.push_back("display"); });
  delegate->setActionForLayerForKeyBlock([](QNBlockLayerDelegate&,
                                            const std::shared_ptr<platform::Object>&, Layer&,
                                            std::string_view) { return Value::null(); });
  layer->setNeedsDisplay();
  layer->displayIfNeeded();
  // The drawing callback is still set, so the single entry for it shows that the display callback
  // replaces it and is not called in addition.
  EXPECT_EQ(calls, (std::vector<std::string>{"draw", "display"}));
  layer->setOpacity(1);
  // The null answer stops a new animation from replacing the old one under this key, while the
  // model value changes all the same.
  EXPECT_EQ(layer->animationForKey("opacity"), implicit);  // no new animation
  EXPECT_TRUE(layer->valueForKey("opacity") == Value(1.0));
}

TEST(QNBlockLayerTest, LayoutManagerIsAskedOnlyForWhatItAnswers) {
  auto owner = std::make_shared<platform::Object>();
  int layouts = 0, sizes = 0;
  auto manager = QNBlockLayerLayoutManager::blockLayoutManagerWithOwner(
      owner, [&layouts](QNBlockLayerLayoutManager&, const std::shared_ptr<platform::Object>&,
                        Layer&) { ++layouts; });
  auto layer = sizedBlockLayer(std::make_shared<QNBlockLayer>());
  layer->setLayoutManager(manager);
  layer->layoutIfNeeded();
  EXPECT_EQ(layouts, 1);
  // Without a size callback the layer falls back on its own size, and asking the manager directly
  // gives the same result. No layer at all gives a zero size.
  EXPECT_EQ(layer->preferredFrameSize(), (platform::Size{20, 10}));
  EXPECT_EQ(manager->preferredSizeOfLayer(layer.get()), (platform::Size{20, 10}));
  EXPECT_EQ(manager->preferredSizeOfLayer(nullptr), (platform::Size{}));
  manager->setPreferredSizeOfLayerBlock(
      [&sizes](QNBlockLayerLayoutManager&, const std::shared_ptr<platform::Object>&, Layer&) {
        ++sizes;
        return platform::Size{5, 6};
      });
  EXPECT_EQ(layer->preferredFrameSize(), (platform::Size{5, 6}));
  // The earlier questions came before the callback was set, so just one call is counted.
  EXPECT_EQ(sizes, 1);
}

TEST(QNBlockLayerTest, LayerToolsSetActionsShadowsAndQuietValues) {
  auto layer = Layer::layer();
  QNLayerTools::setAction(*layer, {}, "opacity");
  EXPECT_TRUE(layer->actions().isNone());
  QNLayerTools::setAction(*layer, Value::null(), "");
  EXPECT_TRUE(layer->actions().isNone());
  QNLayerTools::setAction(*layer, Value::null(), "sublayers");
  EXPECT_EQ(layer->actions(), Value::dictionary({{"sublayers", Value::null()}}));
  // The actions are a copy: a dictionary read before stays as it was.
  Value before = layer->actions();
  QNLayerTools::setAction(*layer, {}, "sublayers");
  // Taking out the last entry leaves an empty dictionary, not the absent one the layer began with.
  EXPECT_EQ(layer->actions(), Value(platform::Dictionary{}));
  EXPECT_EQ(before.count(), 1u);

  // A quiet change: no animation, and the looked-up action is kept for the key.
  QNLayerTools::setValue(*layer, 0.5, "opacity");
  EXPECT_EQ(layer->opacity(), 0.5);
  EXPECT_FALSE(layer->hasAnimations());
  // The helper avoids the animation while the value is set, then leaves the action it found under
  // the key, so later changes of opacity can still animate.
  EXPECT_NE(layer->actions()["opacity"].asObject<platform::BasicAnimation>(), nullptr);
  // A key without an action has none again afterwards.
  QNLayerTools::setValue(*layer, 3.0, "drawingParameter");
  EXPECT_EQ(layer->valueForKey("drawingParameter"), Value(3.0));
  // The one entry is that for opacity: the one for sublayers was removed above and the custom key
  // has added none.
  EXPECT_EQ(layer->actions().count(), 1u);

  platform::Shadow shadow(platform::Color::rgb(1, 0, 0), 7, {2, -2});
  QNLayerTools::setShadowFromNSShadow(*layer, &shadow);
  EXPECT_EQ(layer->shadowRadius(), 7);
  EXPECT_EQ(layer->shadowOffset(), (platform::Size{2, -2}));
  EXPECT_EQ(layer->shadowOpacity(), 1);
  // A null shadow does more than hide the old one: colour, offset and radius return to a layer's
  // defaults as well, so nothing of the red shadow remains.
  QNLayerTools::setShadowFromNSShadow(*layer, nullptr);
  EXPECT_EQ(layer->shadowColor(), platform::Color::blackColor());
  EXPECT_EQ(layer->shadowOffset(), (platform::Size{0, -3}));
  EXPECT_EQ(layer->shadowRadius(), 3);
  EXPECT_EQ(layer->shadowOpacity(), 0);

  auto follower = Layer::layer();
  follower->setDelegate(QNLayerTools::autoContentsScaleDelegate());
  EXPECT_EQ(QNLayerTools::autoContentsScaleDelegate(), QNLayerTools::autoContentsScaleDelegate());
  layer->addSublayer(follower);
  // The scale is given to the parent, and the sublayer takes it over because its shared delegate
  // agrees to inherit. No window is needed for this.
  layer->inheritContentsScaleFromWindow(2, nullptr);
  EXPECT_EQ(follower->contentsScale(), 2);
}

}  // namespace
