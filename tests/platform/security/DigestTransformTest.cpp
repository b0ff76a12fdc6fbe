/*
 * Takes the digest transform through create, setInput and execute, and compares its output with
 * the one-call digest of the same bytes; a bad length, a missing input and an input of the wrong
 * type are told apart by error code.
 */
#include "platform/security/DigestTransform.h"

#include <gtest/gtest.h>

#include "platform/security/Digest.h"
#include "platform/security/SecurityError.h"

namespace platform {
namespace {

TEST(DigestTransformTest, DataInRawDigestOut) {
  auto transform = DigestTransform::create(kDigestMD5, 0, nullptr);
  ASSERT_TRUE(transform);
  ASSERT_TRUE(transform->setInput(Value(Data{'a', 'b', 'c'}), nullptr));
  const Value output = transform->execute(nullptr);
  ASSERT_TRUE(output.isData());
  EXPECT_EQ(output.asData(), *Digest::ofBytes(kDigestMD5, Data{'a', 'b', 'c'}, nullptr));
}

TEST(DigestTransformTest, LengthMustBeZeroOrTheTypesOwn) {
  EXPECT_TRUE(DigestTransform::create(kDigestMD5, 128, nullptr));
  EXPECT_TRUE(DigestTransform::create(kDigestSHA1, 160, nullptr));
  // Lengths count bits: SHA-1 gives 20 bytes, so 160 is accepted above while 20 is refused here.
  for (int length : {16, 20, 256, -1}) {
    Error error;
    EXPECT_FALSE(DigestTransform::create(kDigestSHA1, length, &error)) << length;
    EXPECT_EQ(error.code(), kSecurityTransformErrorInvalidAlgorithm);
  }
}

TEST(DigestTransformTest, InputMustBeDataAndBeSetBeforeExecuting) {
  auto transform = DigestTransform::create(kDigestSHA1, 0, nullptr);
  Error error;
  EXPECT_FALSE(transform->execute(&error));
  EXPECT_EQ(error.code(), kSecurityTransformErrorNotInitialized);
  // A string is not taken as its bytes; the caller has to wrap them in Data.
  EXPECT_FALSE(transform->setInput(Value("abc"), &error));
  EXPECT_EQ(error.code(), kSecurityTransformErrorInvalidInput);
}

}  // namespace
}  // namespace platform
