// The looks of the selector view other than the title-bar segments: each
// style rendered with one item selected, one plain and one pressed against
// its reference, and the drawing of the states the pictures show least
// (type, image opacity, borders) as recorded operations.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/controls/QNSelectorView.h"
#include "platform/graphics/BezierPath.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/ReferenceImage.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Window.h"

namespace qn_selector_view_drawing_test {

using platform::DrawingOp;
using platform::DrawingOpKind;
using platform::makeRect;
using platform::Rect;

std::shared_ptr<platform::Image> dotImage(double side = 16) {
  return QNImageTools::imageWithSize({side, side}, 1, [](const Rect& r) {
    platform::Color::blackColor()->setFill();
    platform::BezierPath::oval(platform::insetRect(r, 1, 1))->fill();
  });
}

// A selector in a key window with three items: the first selected, the
// second plain, the third held down by the mouse (unless `press` is off).
class SelectorStatesFixture : public ::testing::Test {
 protected:
  void show(int style, Rect frame, double spacing = 8, bool press = true) {
    window = platform::Window::make(makeRect(100, 100, 500, 200));
    window->makeKeyAndOrderFront();
    driver = std::make_unique<platform::testing::EventDriver>(window);
    view = QNSelectorView::initWithFrame(frame);
    view->setStyle(style);
    if (style == 4 || style == 5) view->setElementSpacing(spacing);
    window->contentView()->addSubview(view);
    // The spotlight's image area is 40 narrower than its item, and the item
    // no wider than the widest picture.
    const auto image = dotImage(style == 1 ? 96 : 16);
    for (const char* name : {"Updates", "News", "More"}) {
      auto item = QNSelectorItem::itemWithIdentifier(name, image, name);
      if (style == 2 || style == 6) item->setSubLabel(std::string("about ") + name);
      items.push_back(item);
    }
    view->setItems(items);
    layOut();
    if (!press) return;
    const Rect pressed = view->itemPlacements().at(2).itemRect;
    driver->press(view.get(), {platform::midX(pressed), platform::midY(pressed)});
    driver->dispatch();
    ASSERT_EQ(view->highlightedOffset(), 2);
    layOut();
  }
  void layOut() {
    view->layer()->layoutIfNeeded();
    platform::testing::runMainFor(0.5);  // cross-fades end
  }
  // What the item's own layer draws, as recorded operations.
  std::vector<DrawingOp> itemOps(std::size_t index, DrawingOpKind kind) {
    const auto& layer = items.at(index)->itemLayer();
    platform::testing::DrawingCanvas canvas(layer->bounds().size);
    view->qnsvDrawLayer(*layer, canvas.context());
    return canvas.opsOfKind(kind);
  }

  std::shared_ptr<platform::Window> window;
  std::unique_ptr<platform::testing::EventDriver> driver;
  std::shared_ptr<QNSelectorView> view;
  QNSelectorView::Items items;
};

struct StyleLook {
  const char* reference;
  int style;
  Rect frame;
  double spacing;
};

class SelectorStyleLookTest : public SelectorStatesFixture,
                              public ::testing::WithParamInterface<StyleLook> {};

TEST_P(SelectorStyleLookTest, MatchesItsReference) {
  const StyleLook& look = GetParam();
  show(look.style, look.frame, look.spacing);
  if (look.style == 0) {
    view->setBorderColor(platform::Color::calibratedWhite(0.3, 1));
    view->setBorderSides(15);
    for (const auto& item : items) view->redrawItem(*item);
    layOut();
  }
  const auto rendering = view->renderToBitmap(1);
  EXPECT_TRUE(platform::testing::matchesReferenceImage(*rendering, look.reference, {24, 0.002}));
}

INSTANTIATE_TEST_SUITE_P(
    Styles, SelectorStyleLookTest,
    ::testing::Values(StyleLook{"selector-view-tabs", 0, makeRect(20, 20, 300, 60), 8},
                      StyleLook{"selector-view-spotlight", 1, makeRect(20, 20, 400, 150), 8},
                      StyleLook{"selector-view-tiles", 2, makeRect(20, 20, 360, 120), 8},
                      StyleLook{"selector-view-buttons", 4, makeRect(20, 20, 400, 100), 8},
                      StyleLook{"selector-view-joined-buttons", 4, makeRect(20, 20, 400, 100), -1},
                      StyleLook{"selector-view-plain-buttons", 5, makeRect(20, 20, 400, 100), 8},
                      StyleLook{"selector-view-large-tiles", 6, makeRect(20, 20, 360, 120), 8}),
    [](const ::testing::TestParamInfo<StyleLook>& info) {
      std::string name;
      for (const char* c = info.param.reference + 14; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

// The large tiles set their labels in the regular weight at 18 points and
// their sub-labels one step lighter at 14.
TEST_F(SelectorStatesFixture, LargeTilesSetTheirTypeInItsWeights) {
  show(6, makeRect(20, 20, 360, 120));
  const auto texts = itemOps(1, DrawingOpKind::Text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "News");
  EXPECT_EQ(texts[0].fontSize, 18);
  EXPECT_EQ(texts[0].fontWeight, platform::kFontWeightRegular);
  EXPECT_EQ(texts[1].text, "about News");
  EXPECT_EQ(texts[1].fontSize, 14);
  EXPECT_EQ(texts[1].fontWeight, -0.4);
}

// Tiles: a picture is at full strength when its item is pressed, or
// selected while nothing is pressed; every other one at half.
TEST_F(SelectorStatesFixture, TilesDimThePicturesOfItemsNotLit) {
  const auto alphas = [this] {
    std::vector<double> found;
    for (std::size_t k = 0; k < 3; ++k) {
      const auto images = itemOps(k, DrawingOpKind::Image);
      found.push_back(images.size() == 1 ? images[0].alpha : -1);
    }
    return found;
  };
  show(2, makeRect(20, 20, 360, 120), 8, false);
  EXPECT_EQ(alphas(), (std::vector<double>{1, 0.5, 0.5}));
  const Rect pressed = view->itemPlacements().at(2).itemRect;
  driver->press(view.get(), {platform::midX(pressed), platform::midY(pressed)});
  driver->dispatch();
  EXPECT_EQ(alphas(), (std::vector<double>{0.5, 0.5, 1}));
}

}  // namespace qn_selector_view_drawing_test
