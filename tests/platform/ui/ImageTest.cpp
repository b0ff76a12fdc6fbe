/*
 * Checks how an image is found by name in the main bundle and how its size is read. Each test gets
 * a fresh application directory, set as the main bundle before any lookup and unset again
 * afterwards, since that path is shared state. Files are written there first, then asked for by
 * name without their extension.
 */
#include "platform/graphics/Image.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "UITestSupport.h"
#include "platform/storage/Bundle.h"
#include "platform/testing/TestEnvironment.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

class ImageTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    app = currentStateRoot() / "Test.app";
    resources = app / "Contents" / "Resources";
    fs::create_directories(resources);
    Bundle::setMainBundlePath(app);
  }
  void TearDown() override {
    Bundle::setMainBundlePath(std::nullopt);
    UITest::TearDown();
  }

  // Our placeholder artwork: only the PNG header matters to the image.
  void writePng(const char* name, unsigned width, unsigned height) {
    std::array<unsigned char, 24> header = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                            0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (int i = 0; i < 4; ++i) {
      // Width and height go in big-endian, most significant byte first: a width of 300 becomes 0,
      // 0, 1, 44 at offsets 16 to 19.
      header[16 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
      header[20 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    std::ofstream(resources / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(header.data()), header.size());
  }

  fs::path app;
  fs::path resources;
};

TEST_F(ImageTest, NamedImageComesFromTheResources) {
  writePng("TarnwellTitleBarLogo.png", 20, 18);
  auto image = Image::imageNamed("TarnwellTitleBarLogo");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->name(), "TarnwellTitleBarLogo");
  EXPECT_EQ(image->size(), (Size{20, 18}));
  EXPECT_EQ(Image::imageNamed("TarnwellTitleBarLogo"), image);  // cached
}

TEST_F(ImageTest, AbsentOrUnsafeNamesAnswerNone) {
  EXPECT_EQ(Image::imageNamed("TarnwellTitleBarLogoSelected"), nullptr);
  EXPECT_EQ(Image::imageNamed(""), nullptr);
  // This file really exists, one level above the resources, so the null answer comes from refusing
  // the name and not from a missing file.
  writePng("../Outside.png", 1, 1);
  EXPECT_EQ(Image::imageNamed("../Outside"), nullptr);
}

TEST_F(ImageTest, NotAPngHasNoSize) {
  std::ofstream(resources / "Broken.png") << "not an image";
  auto image = Image::imageNamed("Broken");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), (Size{}));
}

}  // namespace
}  // namespace platform::testing
