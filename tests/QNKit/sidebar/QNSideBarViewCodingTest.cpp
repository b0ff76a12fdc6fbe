// A sidebar view read from a window's archive: the frame of its record,
// then the same set-up as one made in code.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QNKit/sidebar/QNSideBarView.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/storage/Coding.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "tests/QNKit/sidebar/QNSideBarTestSupport.h"

namespace qn_sidebar_test {
namespace {

using platform::makeRect;

// Encodes itself under the class name QNSideBarView with a frame string as its single key, so the
// unarchiver builds a real view from it. Because the frame is plain text, a test can also archive
// one that does not parse.
class SideBarRecord : public platform::Object, public platform::Coding {
 public:
  explicit SideBarRecord(std::string frame) : frame_(std::move(frame)) {}
  std::string archiveClassName() const override { return "QNSideBarView"; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override {
    coder.encodeObject(platform::Value(frame_), "NSFrame");
  }

 private:
  std::string frame_;
};

std::shared_ptr<QNSideBarView> unarchivedSideBar(const std::string& frame) {
  // Registered before decoding, so that the class name in the archive can be resolved to the view.
  QNSideBarView::registerArchiveClass();
  const auto data = platform::KeyedArchiver::archivedData(
      platform::Value(std::make_shared<SideBarRecord>(frame)), nullptr);
  if (!data) return nullptr;
  const auto decoded =
      platform::KeyedUnarchiver::unarchivedObject(*data, {"QNSideBarView"}, nullptr);
  // A failure to archive or to decode comes back as null, which is what the malformed-frame test
  // checks for.
  return decoded ? decoded->asObject<QNSideBarView>() : nullptr;
}

TEST(QNSideBarViewCodingTest, AnArchivedSideBarIsSetUpAsOneMadeInCode) {
  auto view = unarchivedSideBar("{{20, 20}, {100, 400}}");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->frame(), makeRect(20, 20, 100, 400));
  EXPECT_EQ(view->itemSpacing(), 10);
  EXPECT_EQ(view->trailingMargin(), 10);
  EXPECT_EQ(view->imageLabelSpacing(), 10);
  EXPECT_EQ(view->highlightFlatSize(), 2);
  EXPECT_TRUE(view->automaticBadgeComputation());
  ASSERT_TRUE(view->colorTheme());
  const auto inCode = QNSideBarView::initWithFrame({});
  EXPECT_TRUE(
      view->themeColorForElement(2, 0, true)->isEqual(*inCode->themeColorForElement(2, 0, true)));
  // The list must exist yet be empty; the ASSERT stops the test before a null one is dereferenced.
  ASSERT_TRUE(view->rootItems());
  EXPECT_TRUE(view->rootItems()->empty());
  ASSERT_TRUE(view->layer());
  EXPECT_TRUE(view->layer()->isGeometryFlipped());
  ASSERT_TRUE(view->highlightedBackgroundLayer());
  EXPECT_TRUE(view->highlightedBackgroundLayer()->isHidden());

  // It lays out and watches its window like any other.
  auto window = platform::Window::make(makeRect(100, 100, 140, 440));
  // The window's 140 by 440 is the view's 100 by 400 plus 20 on each side.
  window->contentView()->addSubview(view);
  auto a = item("a");
  view->setRootItems(QNSideBarItems{a});
  view->reloadData();
  settle();
  // The 32-wide item is centred across the 100-wide view: (100 - 32) / 2 = 34.
  EXPECT_EQ(shownRect(*a), makeRect(34, 0, 32, 32));
  window->makeKeyAndOrderFront();
  settle();
  EXPECT_EQ(view->isInKeyWindow(), QNSideBarView::KeyWindowState::Yes);
}

TEST(QNSideBarViewCodingTest, AMalformedFrameMakesNoSideBar) {
  // The size has one number where two are needed.
  EXPECT_FALSE(unarchivedSideBar("{{20, 20}, {100}}"));
  // This one has all four numbers, but 1e300 is far beyond the range of a float, about 3.4e38.
  EXPECT_FALSE(unarchivedSideBar("{{20, 20}, {1e300, 400}}"));
}

}  // namespace
}  // namespace qn_sidebar_test
