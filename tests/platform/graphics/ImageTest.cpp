#include "platform/graphics/Image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ImageEffects.h"
#include "platform/testing/DrawingTestSupport.h"

namespace platform::testing {
namespace {

std::shared_ptr<BitmapImageRep> twoColourBitmap() {
  // Top row red, bottom row blue, half transparent on the right.
  auto rep = BitmapImageRep::make(2, 2);
  rep->setColorAt(0, 0, {1, 0, 0, 1});
  rep->setColorAt(1, 0, {1, 0, 0, 0.5});
  rep->setColorAt(0, 1, {0, 0, 1, 1});
  rep->setColorAt(1, 1, {0, 0, 1, 0.5});
  return rep;
}

TEST(ImageTest, PngRoundTripKeepsPixels) {
  auto rep = twoColourBitmap();
  auto png = rep->representationUsingType(BitmapFileType::PNG);
  ASSERT_TRUE(png.has_value());
  auto decoded = BitmapImageRep::imageRepWithData(*png);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(pixelOf(*decoded, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixelOf(*decoded, 1, 1)[3], 128);
}

TEST(ImageTest, JpegRoundTripIsCloseAndOpaque) {
  auto rep = BitmapImageRep::make(16, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) rep->setColorAt(x, y, {0.2, 0.6, 0.8, 1});
  }
  auto jpeg = rep->representationUsingType(BitmapFileType::JPEG,
                                           Value::dictionary({{kImageCompressionFactor, 0.95}}));
  ASSERT_TRUE(jpeg.has_value());
  auto decoded = BitmapImageRep::imageRepWithData(*jpeg);
  ASSERT_NE(decoded, nullptr);
  auto pixel = pixelOf(*decoded, 8, 8);
  EXPECT_NEAR(pixel[0], 51, 3);
  EXPECT_NEAR(pixel[1], 153, 3);
  EXPECT_NEAR(pixel[2], 204, 3);
  EXPECT_EQ(pixel[3], 255);
  EXPECT_FALSE(rep->representationUsingType(BitmapFileType::TIFF).has_value());
}

TEST(ImageTest, DamagedOrHugeDataGivesNothing) {
  auto png = *twoColourBitmap()->representationUsingType(BitmapFileType::PNG);
  Data cut(png.begin(), png.begin() + 40);
  EXPECT_EQ(BitmapImageRep::imageRepWithData(cut), nullptr);
  Data huge = png;
  huge[16] = 0x7f;  // a width of about two billion in the header
  EXPECT_EQ(BitmapImageRep::imageRepWithData(huge), nullptr);
  Data jpegStart = {0xff, 0xd8, 0xff, 0xe0, 0, 0};
  EXPECT_EQ(BitmapImageRep::imageRepWithData(jpegStart), nullptr);
  EXPECT_EQ(BitmapImageRep::imageRepWithData(Data{'G', 'I', 'F'}), nullptr);
  EXPECT_EQ(BitmapImageRep::make(0, 5), nullptr);
}

// A bitmap of one opaque colour, encoded as `type`.
Data encodedSquare(int w, int h, BitmapFileType type) {
  auto rep = BitmapImageRep::make(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) rep->setColorAt(x, y, {0.2, 0.6, 0.8, 1});
  }
  return *rep->representationUsingType(type);
}

std::uint32_t crc32Of(const Data& data, std::size_t from, std::size_t count) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = from; i < from + count; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putBigEndian(Data& data, std::size_t at, std::uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) {
    data[at + static_cast<std::size_t>(k)] =
        static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - k)));
  }
}

// A small PNG whose header (with a valid checksum) claims w x h.
Data pngClaiming(std::uint32_t w, std::uint32_t h) {
  Data png = encodedSquare(2, 2, BitmapFileType::PNG);
  putBigEndian(png, 16, w, 4);
  putBigEndian(png, 20, h, 4);
  putBigEndian(png, 29, crc32Of(png, 12, 17), 4);  // over "IHDR" and its 13 bytes
  return png;
}

// A small JPEG whose frame header claims w x h.
Data jpegClaiming(std::uint32_t w, std::uint32_t h) {
  Data jpeg = encodedSquare(8, 8, BitmapFileType::JPEG);
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)) {
      putBigEndian(jpeg, i + 5, h, 2);
      putBigEndian(jpeg, i + 7, w, 2);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

TEST(ImageTest, SmallFilesClaimingHugePicturesAreRefusedBeforeDecoding) {
  struct HugeCase {
    const char* name;
    Data data;
  };
  const HugeCase cases[] = {{"JPEG", jpegClaiming(16384, 16384)},
                            {"PNG", pngClaiming(16384, 16384)}};
  for (const HugeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.data.size(), 1024u);
    Error error;
    EXPECT_EQ(BitmapImageRep::imageRepWithData(c.data, &error), nullptr);
    EXPECT_EQ(error.domain(), kImageDecodingErrorDomain);
    EXPECT_EQ(error.code(), kImageDecodingErrorTooLarge);
    EXPECT_NE(error.localizedDescription().find("16384 x 16384"), std::string::npos)
        << error.localizedDescription();
  }
  // Each side alone is within bounds; the area is what is refused.
  EXPECT_LE(16384, BitmapImageRep::kMaximumSide);
}

TEST(ImageTest, ThePixelCountBoundIsASetting) {
  EXPECT_EQ(BitmapImageRep::maximumDecodedPixels(), std::uint64_t{64} * 1024 * 1024);
  BitmapImageRep::setMaximumDecodedPixels(64 * 64);
  for (BitmapFileType type : {BitmapFileType::PNG, BitmapFileType::JPEG}) {
    SCOPED_TRACE(static_cast<int>(type));
    EXPECT_NE(BitmapImageRep::imageRepWithData(encodedSquare(64, 64, type)), nullptr);
    EXPECT_NE(BitmapImageRep::imageRepWithData(encodedSquare(128, 32, type)), nullptr);
    Error error;
    EXPECT_EQ(BitmapImageRep::imageRepWithData(encodedSquare(65, 64, type), &error), nullptr);
    EXPECT_EQ(error.code(), kImageDecodingErrorTooLarge);
  }
  // A header just within the default bound passes the check (and then
  // fails as the damaged data it is, not as too large).
  BitmapImageRep::setMaximumDecodedPixels(0);
  EXPECT_EQ(BitmapImageRep::maximumDecodedPixels(), BitmapImageRep::kDefaultMaximumDecodedPixels);
  Error error;
  EXPECT_EQ(BitmapImageRep::imageRepWithData(pngClaiming(8192, 8193), &error), nullptr);
  EXPECT_EQ(error.code(), kImageDecodingErrorTooLarge);
  Error damaged;
  EXPECT_EQ(BitmapImageRep::imageRepWithData(Data{'G', 'I', 'F', '8'}, &damaged), nullptr);
  EXPECT_EQ(damaged.code(), kImageDecodingErrorUnreadable);
}

// Few bytes declaring a picture just within the area bound: a file that ends
// early (or whose data a marker ends early) is damaged, not decoded to its full size from nothing,
// and one whose whole-image buffers would pass the decoder's memory bound is too large, before that
// memory is taken. A whole file of the same kind still decodes.
TEST(ImageTest, TheDecodersWorkIsBoundedAsWellAsTheArea) {
  const std::filesystem::path folder = std::filesystem::path(TARNWELL_TEST_DATA_DIR) / "images";
  const auto load = [&](const char* name) {
    std::ifstream in(folder / name, std::ios::binary);
    return Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::pair<const char*, ImageDecodingErrorCode> refused[] = {
      {"truncated-arithmetic-4112x15361.jpg", kImageDecodingErrorUnreadable},
      {"truncated-progressive-arithmetic-4112x15361.jpg", kImageDecodingErrorTooLarge},
      // Its data ends in a marker, not at the end of the file.
      {"marker-in-arithmetic-data-4112x15361.jpg", kImageDecodingErrorUnreadable},
  };
  for (const auto& [name, code] : refused) {
    SCOPED_TRACE(name);
    const Data data = load(name);
    ASSERT_FALSE(data.empty());
    ASSERT_LT(data.size(), 512u);
    Error error;
    EXPECT_EQ(BitmapImageRep::imageRepWithData(data, &error), nullptr);
    EXPECT_EQ(error.code(), code) << error.localizedDescription();
  }
  const auto whole = BitmapImageRep::imageRepWithData(load("progressive-arithmetic-64x64.jpg"));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->pixelsWide(), 64);
  // A baseline file cut short is damaged as well.
  auto rep = BitmapImageRep::make(64, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) rep->setColorAt(x, y, {x / 64.0, y / 64.0, 0.5, 1});
  }
  const Data jpeg = *rep->representationUsingType(BitmapFileType::JPEG);
  ASSERT_NE(BitmapImageRep::imageRepWithData(jpeg), nullptr);
  Error cut;
  EXPECT_EQ(BitmapImageRep::imageRepWithData(Data(jpeg.begin(), jpeg.end() - 200), &cut), nullptr);
  EXPECT_EQ(cut.code(), kImageDecodingErrorUnreadable);
}

// When the pixels cannot be allocated the decoder stops with an error
// instead of writing through the failed surface.
TEST(ImageTest, AFailedPixelAllocationIsReportedNotWrittenThrough) {
  const Data jpeg = encodedSquare(8, 8, BitmapFileType::JPEG);
  const Data opaquePng = encodedSquare(8, 8, BitmapFileType::PNG);  // decoded, then converted
  BitmapImageRep::setSurfaceAllocationFailsForTesting(true);
  for (const Data* data : {&jpeg, &opaquePng}) {
    Error error;
    EXPECT_EQ(BitmapImageRep::imageRepWithData(*data, &error), nullptr);
    EXPECT_EQ(error.code(), kImageDecodingErrorNoMemory);
  }
  EXPECT_EQ(BitmapImageRep::make(4, 4), nullptr);
  BitmapImageRep::setSurfaceAllocationFailsForTesting(false);
  EXPECT_NE(BitmapImageRep::imageRepWithData(jpeg), nullptr);
  EXPECT_NE(BitmapImageRep::imageRepWithData(opaquePng), nullptr);
}

TEST(ImageTest, DrawsUprightUnflippedAndUpsideDownFlippedUnlessAsked) {
  auto image = Image::imageWithBitmap(twoColourBitmap());
  for (bool respectFlipped : {false, true}) {
    DrawingCanvas canvas({2, 2}, 1, true);
    image->drawInRect(makeRect(0, 0, 2, 2), {}, CompositingOperation::Copy, 1, respectFlipped);
    // Flipped canvas row 0 is the top: red when upright.
    int red = canvas.pixelAt({0.5, 0.5})[0];
    EXPECT_EQ(red == 255, respectFlipped);
  }
  DrawingCanvas plain({2, 2});
  image->drawInRect(makeRect(0, 0, 2, 2), {}, CompositingOperation::Copy, 1);
  EXPECT_EQ(plain.pixelAt({0.5, 1.5})[0], 255);  // red on top, y up
}

TEST(ImageTest, BestRepresentationMatchesTheScale) {
  auto image = std::make_shared<Image>(Size{10, 10});
  auto small = BitmapImageRep::make(10, 10);
  small->setSize({10, 10});
  auto large = BitmapImageRep::make(20, 20);
  large->setSize({10, 10});
  image->addRepresentation(large);
  image->addRepresentation(small);
  EXPECT_EQ(image->bestRepresentationForScale(1), small);
  EXPECT_EQ(image->bestRepresentationForScale(2), large);
  EXPECT_EQ(image->bestRepresentationForScale(3), large);
}

TEST(ImageTest, CapInsetsKeepTheCorners) {
  auto rep = BitmapImageRep::make(3, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) rep->setColorAt(x, y, {0, 0, 1, 1});
  }
  rep->setColorAt(1, 1, {1, 0, 0, 1});  // the stretchable middle
  auto image = Image::imageWithBitmap(rep);
  image->setCapInsets({1, 1, 1, 1});
  DrawingCanvas canvas({30, 30});
  image->drawInRect(makeRect(0, 0, 30, 30));
  EXPECT_EQ(canvas.pixelAt({15, 15})[0], 255);
  EXPECT_EQ(canvas.pixelAt({0.5, 0.5})[2], 255);
  EXPECT_EQ(canvas.pixelAt({1.5, 15})[0], 255);  // only one point of edge
}

TEST(ImageTest, LockFocusDrawsIntoTheImage) {
  auto image = std::make_shared<Image>(Size{4, 4});
  ASSERT_TRUE(image->lockFocus());
  GraphicsContext::currentContext()->setFillColor(*Color::rgb(0, 1, 0));
  GraphicsContext::currentContext()->fillRect(makeRect(0, 0, 4, 2));
  image->unlockFocus();
  EXPECT_EQ(GraphicsContext::currentContext(), nullptr);
  auto rep = image->representations().at(0);
  EXPECT_EQ(pixelOf(*rep, 0, 3)[1], 255);  // bottom half, y up
  EXPECT_EQ(pixelOf(*rep, 0, 0)[3], 0);
}

TEST(ImageTest, TonalEffectIsGreyAndKeepsAlpha) {
  auto toned = tonalEffect(*twoColourBitmap());
  auto red = pixelOf(*toned, 0, 0);
  EXPECT_EQ(red[0], red[1]);
  EXPECT_EQ(red[1], red[2]);
  EXPECT_EQ(pixelOf(*toned, 1, 1)[3], 128);
  // Brighter colours stay brighter.
  EXPECT_LT(pixelOf(*toned, 0, 1)[0], red[0]);
}

TEST(ImageTest, NamedImagesComeFromTheResolverAndRegistration) {
  auto image = Image::imageWithBitmap(twoColourBitmap());
  image->setName("TestDot");
  EXPECT_EQ(Image::imageNamed("TestDot"), image);
  image->setName("");
  EXPECT_EQ(Image::imageNamed("TestDot"), nullptr);
}

}  // namespace
}  // namespace platform::testing
