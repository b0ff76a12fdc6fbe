/*
 * Checks digests of files named by URL against digests of the same bytes held in memory. A file
 * that cannot be read gives no digest and a POSIX error, whereas a URL that is not a file gives no
 * digest and no error. The result, not the error, therefore tells whether a digest was made.
 */
#include "QNKit/NSCategories/QNURLTransforms.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "QNKit/NSCategories/QNDataTransforms.h"
#include "platform/security/Digest.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using platform::Data;
using platform::URL;

TEST(QNURLTransforms, FileDigestIsTheDigestOfItsContents) {
  // A name that needs escaping in the URL.
  const auto path = platform::testing::currentStateRoot() / "down load #1.zip";
  // The pattern repeats after 251 bytes, which divides no power of two, so blocks of such a size
  // that are skipped or swapped would change the digest.
  Data contents(300000);
  for (std::size_t i = 0; i < contents.size(); ++i)
    contents[i] = static_cast<std::uint8_t>(i % 251);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is read.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(contents.data()),
             static_cast<std::streamsize>(contents.size()));
  const URL url = URL::fileURLWithPath(path.string());

  EXPECT_EQ(QNTransforms::md5Digest(url), QNTransforms::md5Digest(contents));
  EXPECT_EQ(QNTransforms::sha1Digest(url), QNTransforms::sha1Digest(contents));
  EXPECT_EQ(QNTransforms::md5DigestData(url), QNTransforms::md5DigestData(contents));
  EXPECT_EQ(QNTransforms::sha1DigestData(url), QNTransforms::sha1DigestData(contents));
  // A stale error must be cleared on success.
  std::optional<platform::Error> error = platform::Error("Sentinel", 1);
  EXPECT_TRUE(QNTransforms::computeDigestOfType(url, platform::kDigestSHA1, &error));
  EXPECT_FALSE(error);
}

TEST(QNURLTransforms, UnreadableOrNonFileURLsHaveNoDigest) {
  const URL missing =
      URL::fileURLWithPath((platform::testing::currentStateRoot() / "missing.zip").string());
  std::optional<platform::Error> error;
  EXPECT_FALSE(QNTransforms::computeDigestOfType(missing, platform::kDigestMD5, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), platform::kPOSIXErrorDomain);
  EXPECT_EQ(error->code(), ENOENT);
  EXPECT_FALSE(QNTransforms::md5Digest(missing));
  EXPECT_FALSE(QNTransforms::sha1DigestData(missing));

  const URL web = *URL::fromString("https://example.com/list.plist");
  // Set beforehand so the final check proves that the call reset it, not that it was left alone.
  error = platform::Error("Sentinel", 1);
  EXPECT_FALSE(QNTransforms::computeDigestOfType(web, platform::kDigestMD5, &error));
  EXPECT_FALSE(error);
}

}  // namespace
