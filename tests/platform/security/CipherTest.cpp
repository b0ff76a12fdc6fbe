#include "platform/security/Cipher.h"

#include <gtest/gtest.h>

#include "platform/security/SecurityError.h"

namespace platform {
namespace {

constexpr Cipher::Key128 kKey = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

TEST(CipherTest, KnownAnswerWithAFullPaddingBlock) {
  // FIPS 197, appendix C.1; a whole block of input gets a whole block of padding.
  const Data plain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                      0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  const Data expectedFirst = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                              0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
  auto cipher = Cipher::aes128ECB(CipherOperation::Encrypt, kKey, plain, nullptr);
  ASSERT_TRUE(cipher);
  ASSERT_EQ(cipher->size(), 32u);
  EXPECT_EQ(Data(cipher->begin(), cipher->begin() + 16), expectedFirst);
}

TEST(CipherTest, RoundTripsAndPadsToWholeBlocks) {
  for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 100u}) {
    Data plain(size);
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
    auto cipher = Cipher::aes128ECB(CipherOperation::Encrypt, kKey, plain, nullptr);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->size(), (size / 16 + 1) * 16) << size;
    auto back = Cipher::aes128ECB(CipherOperation::Decrypt, kKey, *cipher, nullptr);
    ASSERT_TRUE(back) << size;
    EXPECT_EQ(*back, plain);
  }
}

TEST(CipherTest, DecipheringBadInputFails) {
  const Data plain(40, 0x5a);
  auto cipher = *Cipher::aes128ECB(CipherOperation::Encrypt, kKey, plain, nullptr);
  Cipher::Key128 otherKey = kKey;
  otherKey[15] ^= 1;
  // A wrong key almost always leaves padding that does not check; this pair is
  // fixed, so the outcome is too.
  Error error;
  EXPECT_FALSE(Cipher::aes128ECB(CipherOperation::Decrypt, otherKey, cipher, &error));
  EXPECT_EQ(error.domain(), kSecurityTransformErrorDomain);
  // Not a whole number of blocks, and nothing at all.
  EXPECT_FALSE(Cipher::aes128ECB(CipherOperation::Decrypt, kKey,
                                 Data(cipher.begin(), cipher.end() - 1), nullptr));
  EXPECT_FALSE(Cipher::aes128ECB(CipherOperation::Decrypt, kKey, Data{}, nullptr));
}

}  // namespace
}  // namespace platform
