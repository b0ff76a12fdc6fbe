// The updater page's plain picture: which text of a document shows, as
// which kind of block, and where the view draws it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalogPageDrawing.h"
#include "QNKit/Catalog/QNCatalogWebView.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Font.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/PropertyList.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/ReferenceImage.h"
#include "platform/web/DocumentTree.h"
#include "platform/web/WebPageHost.h"

namespace {

using platform::DrawingOp;
using platform::DrawingOpKind;
using QNCatalogPageDrawing::BlockKind;
using QNCatalogPageDrawing::TextBlock;

// The title, the style and script contents and the elements marked hidden must leave no text. The
// spaces and line feed inside the status must shrink to one space. Another test replaces the first
// occurrence of Older, so that word must not turn up earlier in the page.
constexpr char kPage[] =
    "<html><head><title>Not shown</title><style>p { color: red }</style></head><body>"
    "<header><h1 id='title'>Updates</h1><p id='status'>Checked   \n today.</p></header>"
    "<p hidden>Hidden paragraph</p>"
    "<ul id='list'>"
    "<li><img src='x.png'><div class='name'>Tool <span>2.0</span></div>"
    "<div class='date'>May 9</div><span hidden>secret</span>"
    "<button id='install'>Install</button><button hidden>Ignore</button></li>"
    "</ul>"
    "<h3>Older</h3>"
    "<script>var notShown = 1;</script>"
    "<footer><button id='check'>Check Now</button></footer>"
    "</body></html>";

TEST(QNCatalogPageDrawing, VisibleTextBlocksInDocumentOrder) {
  const auto tree = platform::DocumentTree::parseHTML(kPage);
  ASSERT_TRUE(tree);
  struct Expected {
    BlockKind kind;
    int headingLevel;
    std::string text;
    const char* elementId;  // buttons: the element a click goes to
  };
  // The name and date divs join into one list item text, while the button inside the same item
  // becomes a block of its own after it. The hidden Ignore button makes none.
  const std::vector<Expected> expected = {
      {BlockKind::kHeading, 1, "Updates", nullptr},
      {BlockKind::kParagraph, 0, "Checked today.", nullptr},
      {BlockKind::kListItem, 0, "Tool 2.0 May 9", nullptr},
      {BlockKind::kButton, 0, "Install", "install"},
      {BlockKind::kHeading, 3, "Older", nullptr},
      {BlockKind::kButton, 0, "Check Now", "check"},
  };
  const std::vector<TextBlock> blocks = QNCatalogPageDrawing::visibleTextBlocks(*tree->document());
  ASSERT_EQ(blocks.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(blocks[i].text, expected[i].text);
    EXPECT_EQ(blocks[i].kind, expected[i].kind);
    EXPECT_EQ(blocks[i].headingLevel, expected[i].headingLevel);
    // A button must carry the very element of this tree that its id finds; the heading, paragraph
    // and list item blocks carry none.
    if (expected[i].elementId) {
      EXPECT_EQ(blocks[i].element, tree->document()->elementById(expected[i].elementId));
    } else {
      EXPECT_FALSE(blocks[i].element);
    }
  }
}

class PageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = std::make_shared<QNCatalogWebView>(platform::makeRect(0, 0, 300, 400));
  }
  // Each call draws onto a fresh recording canvas, so the result holds the texts of one pass;
  // operations of other kinds are dropped.
  std::vector<DrawingOp> draw() {
    platform::testing::DrawingCanvas canvas({300, 400}, 1, true);
    view_->displayInContext(canvas.context());
    return canvas.opsOfKind(DrawingOpKind::Text);
  }
  // Matches the whole text, not a part of it, and gives null when nothing matches. The pointer
  // leads into the caller's vector, so that vector must outlive it.
  static const DrawingOp* find(const std::vector<DrawingOp>& texts, const std::string& text) {
    for (const DrawingOp& op : texts) {
      if (op.text == text) return &op;
    }
    return nullptr;
  }
  std::shared_ptr<QNCatalogWebView> view_;
};

TEST_F(PageViewTest, DrawsTheBlocksTopToBottomAndWrapsToTheWidth) {
  const std::string longText(40, 'w');
  // The 5 is the length of Older. Two runs of 40 letters are too wide for one line of 300, which
  // leaves the space between them as the place to wrap.
  view_->host().loadHTMLString(
      std::string(kPage).replace(std::string(kPage).find("Older"), 5, longText + " " + longText),
      std::nullopt);
  const std::vector<DrawingOp> texts = draw();
  std::vector<std::string> drawn;
  for (const DrawingOp& op : texts) {
    // List bullets are drawn as texts of their own but are no blocks, so they are left out before
    // comparing.
    if (op.text != "•") drawn.push_back(op.text);
  }
  EXPECT_EQ(drawn, (std::vector<std::string>{"Updates", "Checked today.", "Tool 2.0 May 9",
                                             "Install", longText + " " + longText, "Check Now"}));
  // Top to bottom, inside the view.
  for (std::size_t i = 1; i < texts.size(); ++i) {
    // A bullet belongs beside its item, not above it, so the strict comparison of tops skips pairs
    // that include one.
    if (texts[i].text == "•" || texts[i - 1].text == "•") continue;
    EXPECT_GT(texts[i].rect.origin.y, texts[i - 1].rect.origin.y) << texts[i].text;
  }
  for (const DrawingOp& op : texts) EXPECT_LE(platform::maxX(op.rect), 300) << op.text;

  const DrawingOp* title = find(texts, "Updates");
  const DrawingOp* status = find(texts, "Checked today.");
  ASSERT_TRUE(title && status);
  EXPECT_EQ(title->fontName, platform::Font::boldSystemFontOfSize(22)->fontName());
  EXPECT_GT(title->fontSize, status->fontSize);
  // The long heading takes two lines of the width.
  const DrawingOp* wrapped = find(texts, longText + " " + longText);
  ASSERT_TRUE(wrapped);
  // Wrapped text stays one operation, found above by its full string, so the wrap shows only in
  // the height of its rectangle.
  EXPECT_GT(wrapped->rect.size.height, 1.5 * status->rect.size.height);

  // A button is a framed label: a stroked frame around its text.
  platform::testing::DrawingCanvas canvas({300, 400}, 1, true);
  // draw() gives back texts only, so the view is drawn again on a canvas kept here, where the
  // texts and strokes of one pass can be matched.
  view_->displayInContext(canvas.context());
  const std::vector<DrawingOp> framedTexts = canvas.opsOfKind(DrawingOpKind::Text);
  const DrawingOp* install = find(framedTexts, "Install");
  ASSERT_TRUE(install);
  std::size_t frames = 0;
  for (const DrawingOp& op : canvas.opsOfKind(DrawingOpKind::Stroke)) {
    // The union equals the stroke's own rectangle just when the label lies inside it. The frame
    // around Check Now does not hold the Install label, so one frame is counted.
    if (platform::rectUnion(op.rect, install->rect) == op.rect) ++frames;
  }
  EXPECT_EQ(frames, 1u);
}

TEST_F(PageViewTest, WithoutAPageNothingButTheBackground) { EXPECT_TRUE(draw().empty()); }

TEST_F(PageViewTest, LineBreaksBreakAndButtonsShareARow) {
  // The three spans and the two br tags between them form one block, so its text holds two line
  // feeds.
  view_->host().loadHTMLString(
      "<ul><li><div><span>Tarnwell</span><br><span>1.1 · 12.9 MB</span><br>"
      "<span>Ready to install</span></div>"
      "<span><button id='install' class='primary'>Install</button>"
      "<button id='ignore'>Ignore</button></span></li></ul>"
      "<footer><button id='check'>Check for Updates</button></footer>"
      "<a id='notes' href='https://example.com/'>Release notes</a>",
      std::nullopt);
  const std::vector<DrawingOp> texts = draw();
  // Inline texts either side of a line break do not run together.
  EXPECT_TRUE(find(texts, "Tarnwell\n1.1 · 12.9 MB\nReady to install"));
  const auto install = view_->frameOfElementWithId("install");
  const auto ignore = view_->frameOfElementWithId("ignore");
  const auto notes = view_->frameOfElementWithId("notes");
  ASSERT_TRUE(install && ignore && notes);
  // Both buttons sit in one span, so they share a top edge, and the second begins strictly right
  // of the first.
  EXPECT_EQ(install->origin.y, ignore->origin.y);
  EXPECT_GT(ignore->origin.x, platform::maxX(*install));
  // A button of another container starts a row of its own.
  const auto check = view_->frameOfElementWithId("check");
  ASSERT_TRUE(check);
  EXPECT_GT(check->origin.y, platform::maxY(*install));
  EXPECT_GE(notes->origin.y, platform::maxY(*check));
  // A link is as wide as its text.
  EXPECT_LT(notes->size.width, 150);
  // An unknown id gives an empty optional, not an empty rectangle.
  EXPECT_FALSE(view_->frameOfElementWithId("no-such-element"));
}

// The section pictures the build draws into the framework's resources.
TEST(QNCatalogSectionImages, MatchTheirReferences) {
  const auto bundle = platform::Bundle::frameworkBundle("QNKit");
  ASSERT_TRUE(bundle);
  // A failed assertion leaves the whole test, so the names after a missing or unreadable picture
  // go unchecked.
  for (const char* name : {"iconUpdates", "iconNews", "iconMore"}) {
    SCOPED_TRACE(name);
    const std::optional<std::filesystem::path> path = bundle->pathForResource(name, "png");
    ASSERT_TRUE(path) << "the build draws " << name << " into QNKit.framework";
    const std::optional<platform::Data> bytes = platform::readFileBytes(*path, nullptr);
    ASSERT_TRUE(bytes);
    const auto image = platform::BitmapImageRep::imageRepWithData(*bytes);
    ASSERT_TRUE(image);
    EXPECT_TRUE(platform::testing::matchesReferenceImage(
        *image, std::string("catalog-section-") + name, {24, 0.01}));
  }
}

}  // namespace
