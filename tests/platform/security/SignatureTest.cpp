/*
 * Checks signature verification from end to end: a generated identity signs a message, its DER
 * certificate is imported, the public key is taken from that, and a verify transform gives a
 * boolean. The parameterised tests do this through one helper, with an RSA and an EC key. They
 * keep apart a signature that does not match, which is a false result, and a check that could not
 * be carried out, which gives no boolean. The other tests cover certificate import and the errors
 * of creating and feeding the transform.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "platform/security/Certificate.h"
#include "platform/security/SecurityError.h"
#include "platform/security/VerifyTransform.h"
#include "platform/testing/SigningIdentity.h"

namespace platform {
namespace {

using testing::SigningIdentity;

const Data kMessage = {'r', 'e', 'p', 'o', 's', 'i', 't', 'o', 'r', 'y'};

// Key generation is the slow part: one identity of each kind for the suite.
class SignatureTest : public ::testing::TestWithParam<SigningIdentity::KeyKind> {
 protected:
  // other_ is RSA for both parameters: in the RSA runs it differs from identity() only in its key,
  // in the EC runs in the kind of key as well.
  static void SetUpTestSuite() {
    rsa_ = new SigningIdentity(SigningIdentity::KeyKind::RSA2048);
    ec_ = new SigningIdentity(SigningIdentity::KeyKind::ECP256);
    other_ = new SigningIdentity(SigningIdentity::KeyKind::RSA2048);
  }
  static void TearDownTestSuite() {
    delete rsa_;
    delete ec_;
    delete other_;
  }
  // Reads GetParam(), so it can be called only while a parameterised test is running, not from the
  // suite's set-up.
  static const SigningIdentity& identity() {
    return GetParam() == SigningIdentity::KeyKind::RSA2048 ? *rsa_ : *ec_;
  }

  // The outcome of checking the signature over the data against the certificate.
  static Value check(const Data& certificate, const Data& signature, const Data& data,
                     std::string_view digest = kDigestSHA1) {
    auto imported = Certificate::importDER(certificate, nullptr);
    // An empty Value, not false, marks a step that failed before the check itself; callers test
    // isBool() to tell the two apart.
    if (!imported) return {};
    auto transform =
        VerifyTransform::create(imported->copyPublicKey(nullptr), signature, nullptr, digest);
    if (!transform || !transform->setInput(Value(data), nullptr)) return {};
    return transform->execute(nullptr);
  }

  static SigningIdentity* rsa_;
  static SigningIdentity* ec_;
  static SigningIdentity* other_;
};
SigningIdentity* SignatureTest::rsa_ = nullptr;
SigningIdentity* SignatureTest::ec_ = nullptr;
SigningIdentity* SignatureTest::other_ = nullptr;

// The peer's lists are signed over SHA-1; the crypto library's defaults on
// this system must not refuse that.
TEST_P(SignatureTest, Sha1SignatureOfTheCertificatesKeyVerifies) {
  const Value outcome = check(identity().certificateData(), identity().sign(kMessage), kMessage);
  ASSERT_TRUE(outcome.isBool());
  EXPECT_TRUE(outcome.boolValue());
}

TEST_P(SignatureTest, Sha1StillVerifiesWhenTheProcessWideDefaultsRefuseIt) {
  // Someone else in the process narrows the default context to FIPS-only
  // implementations (none are loaded, so SHA-1 and MD5 stop resolving there).
  const Data signature = identity().sign(kMessage);
  // The signature is made before this, so only the verification runs under the narrowed defaults.
  ASSERT_EQ(EVP_set_default_properties(nullptr, "fips=yes"), 1);
  // Shows that the narrowing took hold; if SHA-1 still resolved here, the successful check below
  // would prove nothing.
  EVP_MD* refused = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  const Value outcome = check(identity().certificateData(), signature, kMessage);
  // The setting belongs to the whole process, so it is undone before the expectations and cannot
  // reach later tests.
  EVP_set_default_properties(nullptr, "");
  EXPECT_EQ(refused, nullptr);
  EVP_MD_free(refused);
  EXPECT_TRUE(outcome.isBool() && outcome.boolValue());
}

TEST_P(SignatureTest, SignaturesThatDoNotMatchAreAFalseResult) {
  const Data good = identity().sign(kMessage);
  Data flipped = good;
  // Changes one bit in the middle and keeps the length, so the signature cannot be turned down for
  // its size.
  flipped[flipped.size() / 2] ^= 0x01;
  Data changedMessage = kMessage;
  changedMessage.back() = '!';
  // The cases go beyond a plain mismatch: cut or empty signatures and a key of another kind may
  // make the crypto library report an error, and that too must come out as false.
  const struct {
    const char* name;
    Data certificate;
    Data signature;
    Data message;
    std::string_view digest;
  } cases[] = {
      {"another key's signature", identity().certificateData(), other_->sign(kMessage), kMessage,
       kDigestSHA1},
      {"another certificate", other_->certificateData(), good, kMessage, kDigestSHA1},
      {"changed data", identity().certificateData(), good, changedMessage, kDigestSHA1},
      {"flipped bit", identity().certificateData(), flipped, kMessage, kDigestSHA1},
      {"truncated", identity().certificateData(), Data(good.begin(), good.end() - 1), kMessage,
       kDigestSHA1},
      {"half", identity().certificateData(), Data(good.begin(), good.begin() + good.size() / 2),
       kMessage, kDigestSHA1},
      {"empty", identity().certificateData(), Data{}, kMessage, kDigestSHA1},
      {"other digest", identity().certificateData(), identity().sign(kMessage, "SHA256"), kMessage,
       kDigestSHA1},
      {"MD5 check of a SHA-1 signature", identity().certificateData(), good, kMessage, kDigestMD5},
  };
  for (const auto& c : cases) {
    const Value outcome = check(c.certificate, c.signature, c.message, c.digest);
    // Checked first because an empty Value would mean the signature was never checked, which must
    // not pass for a rejection.
    ASSERT_TRUE(outcome.isBool()) << c.name;
    EXPECT_FALSE(outcome.boolValue()) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, SignatureTest,
                         ::testing::Values(SigningIdentity::KeyKind::RSA2048,
                                           SigningIdentity::KeyKind::ECP256),
                         [](const auto& info) {
                           // The result becomes part of each test's name, so it must differ
                           // between parameters and hold only characters allowed there.
                           return info.param == SigningIdentity::KeyKind::RSA2048 ? "RSA" : "EC";
                         });

TEST(CertificateTest, PublicKeyKindAndSize) {
  SigningIdentity ec(SigningIdentity::KeyKind::ECP256);
  auto certificate = Certificate::importDER(ec.certificateData(), nullptr);
  ASSERT_TRUE(certificate);
  auto key = certificate->copyPublicKey(nullptr);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->keyType(), "EC");
  EXPECT_EQ(key->bits(), 256);
}

TEST(CertificateTest, BytesThatAreNotOneCertificateDoNotImport) {
  SigningIdentity ec(SigningIdentity::KeyKind::ECP256);
  const Data& der = ec.certificateData();
  Data trailing = der;
  // One byte after a complete certificate is enough for refusal, so the import has to account for
  // its whole input and not stop where the certificate ends.
  trailing.push_back(0);
  Data pem = {'-', '-', '-', '-', '-', 'B', 'E', 'G', 'I', 'N'};
  // 0x30 is the DER tag of a sequence, so the last entry starts plausibly: its length byte, also
  // 0x30, claims 48 bytes, which are there. The next pair claims 48 again with only 46 left.
  for (const Data& bytes :
       {Data{}, Data(der.begin(), der.end() - 1), trailing, pem, Data(64, 0x30)}) {
    Error error;
    EXPECT_FALSE(Certificate::importDER(bytes, &error)) << bytes.size();
    EXPECT_EQ(error.domain(), kSecurityTransformErrorDomain);
    EXPECT_EQ(error.code(), kSecurityTransformErrorUnknownFormat);
  }
}

TEST(VerifyTransformTest, CreationAndInputErrors) {
  Error error;
  EXPECT_FALSE(VerifyTransform::create(nullptr, Data{1}, &error));
  EXPECT_EQ(error.code(), kSecurityTransformErrorInvalidInput);

  SigningIdentity ec(SigningIdentity::KeyKind::ECP256);
  // Nothing here holds the certificate after this statement, so the key has to stay valid without
  // it.
  auto key = Certificate::importDER(ec.certificateData(), nullptr)->copyPublicKey(nullptr);
  // SHA256 is refused at creation, although a SigningIdentity can sign with it.
  EXPECT_FALSE(VerifyTransform::create(key, Data{1}, &error, "SHA256"));
  EXPECT_EQ(error.code(), kSecurityTransformErrorInvalidAlgorithm);

  // Creation does not judge the signature: a single byte is accepted, and the errors below come
  // from the order of calls and the input type.
  auto transform = VerifyTransform::create(key, Data{1}, &error);
  ASSERT_TRUE(transform);
  EXPECT_FALSE(transform->execute(&error));
  EXPECT_EQ(error.code(), kSecurityTransformErrorNotInitialized);
  EXPECT_FALSE(transform->setInput(Value(42), &error));
  EXPECT_EQ(error.code(), kSecurityTransformErrorInvalidInput);
}

}  // namespace
}  // namespace platform
