/*
 * Checks digests of strings, which are digests of the bytes the string has in some encoding. The
 * fixed forms use UTF-8, while the compute forms take the encoding and can fail when it cannot
 * represent the text. Expected values come from known digests or from digesting the same bytes as
 * Data.
 */
#include "QNKit/NSCategories/QNStringTransforms.h"

#include <gtest/gtest.h>

#include "QNKit/NSCategories/QNDataTransforms.h"
#include "platform/security/Digest.h"

namespace {

using platform::Data;
using platform::StringEncoding;

TEST(QNStringTransforms, FixedFormsDigestTheUTF8Bytes) {
  EXPECT_EQ(QNTransforms::md5Digest(std::string("message digest")),
            "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(QNTransforms::sha1Digest(std::string("abc")),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
  // The accented letter takes two bytes in UTF-8, so a digest taken over characters instead of
  // bytes would differ.
  const std::string accented = "caf\xC3\xA9";
  EXPECT_EQ(QNTransforms::md5DigestData(accented),
            QNTransforms::md5DigestData(Data(accented.begin(), accented.end())));
  EXPECT_EQ(QNTransforms::sha1DigestData(accented)->size(), 20u);
}

TEST(QNStringTransforms, EncodingChoosesTheBytes) {
  const std::string accented = "caf\xC3\xA9";
  // The same four characters become 4, 8 and 5 bytes. The UTF-16 form carries no byte order mark,
  // which would change the digest.
  const struct {
    StringEncoding encoding;
    Data bytes;
  } cases[] = {
      {StringEncoding::ISOLatin1, Data{'c', 'a', 'f', 0xE9}},
      {StringEncoding::UTF16BigEndian, Data{0, 'c', 0, 'a', 0, 'f', 0, 0xE9}},
      {StringEncoding::UTF8, Data{'c', 'a', 'f', 0xC3, 0xA9}},
  };
  for (const auto& c : cases) {
    std::optional<platform::Error> error;
    EXPECT_EQ(QNTransforms::computeDigestStringOfType(accented, platform::kDigestSHA1, c.encoding,
                                                      &error),
              QNTransforms::sha1Digest(c.bytes))
        << static_cast<unsigned>(c.encoding);
    EXPECT_EQ(
        QNTransforms::computeDigestDataOfType(accented, platform::kDigestMD5, c.encoding, &error),
        QNTransforms::md5DigestData(c.bytes));
    EXPECT_FALSE(error);
  }
}

TEST(QNStringTransforms, TextTheEncodingCannotHoldHasNoDigest) {
  // Starts with an error already set, to show that the call clears it. Unencodable text gives no
  // digest and no error either, so callers must test the result.
  std::optional<platform::Error> error = platform::Error("Sentinel", 1);
  EXPECT_FALSE(QNTransforms::computeDigestStringOfType("caf\xC3\xA9", platform::kDigestMD5,
                                                       StringEncoding::ASCII, &error));
  EXPECT_FALSE(error);
  // The euro sign is absent from ISO Latin 1, and a null error pointer is accepted.
  EXPECT_FALSE(QNTransforms::computeDigestDataOfType("\xE2\x82\xAC", platform::kDigestSHA1,
                                                     StringEncoding::ISOLatin1, nullptr));
  EXPECT_TRUE(QNTransforms::computeDigestDataOfType("cafe", platform::kDigestSHA1,
                                                    StringEncoding::ASCII, nullptr));
}

}  // namespace
