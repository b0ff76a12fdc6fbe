/*
 * Checks MD5 and SHA-1 digests computed in one call, fed piece by piece, and read from a file.
 * Known answers anchor the one-call path, and the file tests then compare against that path
 * instead of carrying expected values of their own. Their fixture writes a patterned file under
 * the test state root and keeps the same bytes in memory. Failures are checked by error domain and
 * code: POSIX codes for trouble with the file, the transform domain for an unknown type.
 */
#include "platform/security/Digest.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/security/SecurityError.h"
#include "platform/testing/TestEnvironment.h"

namespace platform {
namespace {

// Writes two lowercase digits per byte, high half first, so 0x0a gives "0a"; expected strings must
// be lowercase too, as they are compared exactly.
std::string hex(const Data& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (auto byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// The span borrows the string's storage. A temporary such as text.substr(start, 7) is fine only
// because the span is used up within the same expression.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Vector {
  std::string_view type;
  std::string input;
  std::string expected;
};

// RFC 1321's test suite and FIPS 180's examples.
const Vector kVectors[] = {
    {kDigestMD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {kDigestMD5, "a", "0cc175b9c0f1b6a831c399e269772661"},
    {kDigestMD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {kDigestMD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {kDigestMD5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {kDigestSHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {kDigestSHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {kDigestSHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {kDigestSHA1, std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

TEST(DigestTest, StandardVectors) {
  for (const auto& vector : kVectors) {
    Error error;
    auto digest = Digest::ofBytes(vector.type, bytesOf(vector.input), &error);
    ASSERT_TRUE(digest) << vector.type << " " << error.description();
    EXPECT_EQ(hex(*digest), vector.expected)
        << vector.type << " of " << vector.input.size() << " bytes";
  }
}

TEST(DigestTest, PiecewiseInputMatchesOneShot) {
  const std::string text = "The quick brown fox jumps over the lazy dog";
  auto digest = Digest::create(kDigestSHA1, nullptr);
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->length(), 20u);
  // The text has 43 bytes, so this makes six pieces of 7 and a last one of 1 byte, where substr
  // stops at the end of the text.
  for (std::size_t start = 0; start < text.size(); start += 7) {
    ASSERT_TRUE(digest->update(bytesOf(text.substr(start, 7)), nullptr));
  }
  auto result = digest->finish(nullptr);
  ASSERT_TRUE(result);
  EXPECT_EQ(hex(*result), "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12");
  // A finished digest takes no more input and gives no second answer.
  Error error;
  EXPECT_FALSE(digest->update(bytesOf(text), &error));
  EXPECT_FALSE(digest->finish(nullptr));
}

TEST(DigestTest, UnknownTypeIsAnError) {
  // A digest that is not offered, a lowercase spelling and an empty name get the same code: the
  // lookup must neither ignore case nor fall back to a default.
  for (std::string_view type : {"SHA256", "md5", ""}) {
    Error error;
    EXPECT_FALSE(Digest::create(type, &error)) << type;
    EXPECT_EQ(error.domain(), kSecurityTransformErrorDomain);
    EXPECT_EQ(error.code(), kSecurityTransformErrorInvalidAlgorithm);
  }
}

// content_ holds the bytes of the last file written, so compare against it before calling
// writeFile again.
class DigestFileTest : public ::testing::Test {
 protected:
  std::string writeFile(const std::string& name, std::size_t size) {
    const auto path = testing::currentStateRoot() / name;
    // The name may include a folder, as "sub/file" does; without this the stream would fail to
    // open and no file would appear.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    content_.resize(size);
    // The i / 977 term keeps chunks from being alike. With i * 131 alone the bytes repeat every
    // 256, so a chunk read twice or out of order would go unnoticed; with it, byte 0 is 0 and byte
    // 262144 is 268 & 0xff = 12.
    for (std::size_t i = 0; i < size; ++i)
      content_[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
    out.write(content_.data(), static_cast<std::streamsize>(size));
    return path.string();
  }
  std::string content_;
};

TEST_F(DigestFileTest, FileDigestEqualsDigestOfItsBytesAcrossChunkSizes) {
  // Sizes around the read chunk (256 KiB) and a few chunks long.
  for (std::size_t size : {0ul, 1ul, 262143ul, 262144ul, 262145ul, 1048579ul}) {
    const auto path = writeFile("digest-" + std::to_string(size), size);
    for (auto type : {kDigestMD5, kDigestSHA1}) {
      Error error;
      // The largest size, 1048579, is four chunks of 262144 and 3 bytes more, so both a full and a
      // short last read are covered.
      auto fromFile = Digest::ofFile(type, path, &error);
      ASSERT_TRUE(fromFile) << error.description();
      EXPECT_EQ(*fromFile, *Digest::ofBytes(type, bytesOf(content_), nullptr))
          << type << " " << size;
    }
  }
}

TEST_F(DigestFileTest, MissingFileAndFolderArePosixErrors) {
  const std::string missing = (testing::currentStateRoot() / "no-such-file").string();
  Error error;
  EXPECT_FALSE(Digest::ofFile(kDigestMD5, missing, &error));
  EXPECT_EQ(error.domain(), kPOSIXErrorDomain);
  EXPECT_EQ(error.code(), ENOENT);
  EXPECT_EQ(error.userInfo()[Value(kFilePathErrorKey)].asString(), missing);

  // The file is written only to bring its folder into being; the folder's path is what gets
  // digested.
  const auto folder = std::filesystem::path(writeFile("sub/file", 3)).parent_path().string();
  EXPECT_FALSE(Digest::ofFile(kDigestSHA1, folder, &error));
  EXPECT_EQ(error.domain(), kPOSIXErrorDomain);
  EXPECT_EQ(error.code(), EISDIR);
}

TEST_F(DigestFileTest, PipesAndDevicesAreRefusedWithoutReading) {
  // A pipe nobody writes to would block a plain open and read for ever;
  // /dev/zero would never end.
  const std::string fifo = (testing::currentStateRoot() / "digest-fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    Error error;
    EXPECT_FALSE(Digest::ofFile(kDigestSHA1, path, &error)) << path;
    EXPECT_EQ(error.domain(), kPOSIXErrorDomain) << path;
    // A folder gives EISDIR but these give EINVAL, so the two kinds of refusal must stay apart.
    EXPECT_EQ(error.code(), EINVAL) << path;
  }
}

}  // namespace
}  // namespace platform
