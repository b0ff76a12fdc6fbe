/*
 * Exercises the digest, transform, signature and AES-128 helpers of QNTransforms, partly against
 * fixed digest texts and partly by comparing one entry point with another. Results come back as
 * optionals, Values or a flag, and several calls also take an error variable that a test may fill
 * beforehand, so that an untouched, a cleared and a replaced error can be told apart. The
 * signature tests share two identities built once for their suite, and the cipher tests mostly
 * share one 16-byte key.
 */
#include "QNKit/NSCategories/QNDataTransforms.h"

#include <gtest/gtest.h>

#include <regex>

#include "QNKit/NSCategories/QNStringTransforms.h"
#include "platform/security/Digest.h"
#include "platform/security/DigestTransform.h"
#include "platform/security/SecurityError.h"
#include "platform/testing/SigningIdentity.h"

namespace {

using platform::CipherOperation;
using platform::Data;
using platform::Error;
using platform::Value;
using platform::testing::SigningIdentity;

// Copies exactly the bytes of the view, without a terminating zero; one more byte would change the
// digests and the padded sizes expected below.
Data transformBytes(std::string_view text) { return Data(text.begin(), text.end()); }

// Put into an error variable before a call. Finding this domain afterwards means that the call
// left the variable alone, and finding it empty means that the call cleared it.
const Error kSentinel("Sentinel", 99);

TEST(QNDataTransforms, DigestTextsAreLowerCaseHexOfTheStandardDigests) {
  const Data abc = transformBytes("abc");
  EXPECT_EQ(QNTransforms::md5Digest(abc), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(QNTransforms::sha1Digest(abc), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Empty input is valid and has a digest of its own; it is not treated as a failure.
  EXPECT_EQ(QNTransforms::md5Digest(Data{}), "d41d8cd98f00b204e9800998ecf8427e");
  // Every byte value, so a hex conversion that drops leading zeros or uses
  // upper case shows.
  Data all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  const auto md5 = QNTransforms::md5Digest(all);
  const auto sha1 = QNTransforms::sha1Digest(all);
  ASSERT_TRUE(md5 && sha1);
  // The expected text is not spelled out for this input, so the pattern fixes length and case: 16
  // bytes give 32 digits, 20 bytes give 40. A byte 0x0a has to come out as "0a".
  EXPECT_TRUE(std::regex_match(*md5, std::regex("[0-9a-f]{32}"))) << *md5;
  EXPECT_TRUE(std::regex_match(*sha1, std::regex("[0-9a-f]{40}"))) << *sha1;
  EXPECT_EQ(QNTransforms::md5DigestData(abc)->size(), 16u);
  EXPECT_EQ(QNTransforms::sha1DigestData(abc)->size(), 20u);
  // The general form, given the algorithm by name, has to agree with the SHA-1 shortcut, and it
  // has to accept a null error pointer.
  EXPECT_EQ(*QNTransforms::computeDigestStringOfType(all, platform::kDigestSHA1, nullptr), *sha1);
}

TEST(QNDataTransforms, DigestErrorsAreHandedBackAndSuccessClearsThem) {
  std::optional<Error> error = kSentinel;
  EXPECT_FALSE(QNTransforms::computeDigestOfType(transformBytes("x"), "SHA512", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), platform::kSecurityTransformErrorDomain);
  // The error is still set from the call above, so this pair shows that the string form fails as
  // well and does not clear the error while failing.
  EXPECT_FALSE(QNTransforms::computeDigestStringOfType(transformBytes("x"), "SHA512", &error));
  EXPECT_TRUE(error);

  // Loaded again, so that the empty error below can only come from the successful call.
  error = kSentinel;
  EXPECT_TRUE(QNTransforms::computeDigestOfType(transformBytes("x"), platform::kDigestMD5, &error));
  EXPECT_FALSE(error);
}

// A transform that fails at the step it is told to.
class FailingTransform : public platform::Transform {
 public:
  explicit FailingTransform(bool failInput) : failInput_(failInput) {}
  // Touches the error only when it fails. If performTransform went on to execute after that, the
  // domain would become "Execute" and the test would notice.
  bool setInput(const Value&, Error* error) override {
    if (failInput_) *error = Error("Input", 1);
    return !failInput_;
  }
  // Fails whenever it is reached, which with failInput false is the step after an accepted input.
  Value execute(Error* error) override {
    *error = Error("Execute", 2);
    return {};
  }

 private:
  bool failInput_;
};

TEST(QNDataTransforms, PerformTransform) {
  std::optional<Error> error = kSentinel;
  // A missing transform gives an empty result and clears the sentinel, so an empty error alone
  // does not prove that there is output.
  EXPECT_FALSE(QNTransforms::performTransform(transformBytes("abc"), nullptr, &error));
  EXPECT_FALSE(error);

  auto digest = platform::DigestTransform::create(platform::kDigestSHA1, 0, nullptr);
  const Value output = QNTransforms::performTransform(transformBytes("abc"), digest.get(), &error);
  EXPECT_EQ(output.asData(), *QNTransforms::sha1DigestData(transformBytes("abc")));
  EXPECT_FALSE(error);

  // The error is not reset between the rounds: the second has to replace the "Input" left by the
  // first with "Execute".
  for (bool failInput : {true, false}) {
    FailingTransform failing(failInput);
    EXPECT_FALSE(QNTransforms::performTransform(transformBytes("abc"), &failing, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), failInput ? "Input" : "Execute");
  }
}

// The identities are static, so all tests of the suite use the same two key pairs; the tests only
// sign with them and read their certificates.
class QNDataTransformsSignature : public ::testing::Test {
 protected:
  // The framework runs this once before the first test of the suite; until then both pointers are
  // null.
  static void SetUpTestSuite() {
    rsa_ = new SigningIdentity(SigningIdentity::KeyKind::RSA2048);
    ec_ = new SigningIdentity(SigningIdentity::KeyKind::ECP256);
  }
  static void TearDownTestSuite() {
    delete rsa_;
    delete ec_;
  }
  static SigningIdentity* rsa_;
  static SigningIdentity* ec_;
  const Data list_ = transformBytes("<plist><array><string>item</string></array></plist>");
};
SigningIdentity* QNDataTransformsSignature::rsa_ = nullptr;
SigningIdentity* QNDataTransformsSignature::ec_ = nullptr;

TEST_F(QNDataTransformsSignature, ValidSignaturesOfEitherKeyKind) {
  for (const SigningIdentity* identity : {rsa_, ec_}) {
    const Data signature = identity->sign(list_);
    std::optional<Error> error;
    // The return value tells whether the check could run, and this flag carries the verdict. It
    // starts as false, so true has to come from the call.
    bool valid = false;
    EXPECT_TRUE(QNTransforms::verifySignature(list_, &signature, &identity->certificateData(),
                                              error, valid));
    EXPECT_TRUE(valid);
    EXPECT_FALSE(error);
  }
}

TEST_F(QNDataTransformsSignature, CheckRunsButAnswersInvalid) {
  const Data good = rsa_->sign(list_);
  Data changed = list_;
  // Index 3 is the 'i' of "<plist>", and turning over bit 0x20 makes it 'I': one bit differs and
  // the length stays the same.
  changed[3] ^= 0x20;
  // Each row spoils one part of a call that would otherwise verify. The first and third mix RSA
  // with EC, and the last signs with a digest other than the default that the valid case uses.
  const struct {
    const char* name;
    Data data;
    Data signature;
    Data certificate;
  } cases[] = {
      {"wrong signature", list_, ec_->sign(list_), rsa_->certificateData()},
      {"truncated signature", list_, Data(good.begin(), good.end() - 8), rsa_->certificateData()},
      {"wrong certificate", list_, good, ec_->certificateData()},
      {"changed data", changed, good, rsa_->certificateData()},
      {"SHA-256 signature", list_, rsa_->sign(list_, "SHA256"), rsa_->certificateData()},
  };
  for (const auto& c : cases) {
    std::optional<Error> error;
    // Starts as true, the opposite of the expected verdict, so a call that forgets to write it
    // fails the test.
    bool valid = true;
    EXPECT_TRUE(QNTransforms::verifySignature(c.data, &c.signature, &c.certificate, error, valid))
        << c.name;
    EXPECT_FALSE(valid) << c.name;
  }
}

TEST_F(QNDataTransformsSignature, CheckThatCannotRunLeavesTheErrorAsItWas) {
  const Data signature = rsa_->sign(list_);
  const Data& certificate = rsa_->certificateData();
  const Data notACertificate = transformBytes("not a certificate");
  // Pointers, so that a row can leave out the signature or the certificate by passing null.
  const struct {
    const char* name;
    const Data* signature;
    const Data* certificate;
  } cases[] = {
      {"no signature", nullptr, &certificate},
      {"no certificate", &signature, nullptr},
      {"certificate that does not import", &signature, &notACertificate},
  };
  for (const auto& c : cases) {
    // Unlike the digest functions, verifySignature reports this failure by its return value alone:
    // the sentinel survives, while the flag is still forced to false.
    std::optional<Error> error = kSentinel;
    bool valid = true;
    EXPECT_FALSE(QNTransforms::verifySignature(list_, c.signature, c.certificate, error, valid))
        << c.name;
    EXPECT_FALSE(valid) << c.name;
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->domain(), "Sentinel") << c.name;
  }
}

const Data kAes128Key = transformBytes("0123456789abcdef");

TEST(QNDataTransformsCipher, PaddingAndRoundTrip) {
  // Padding adds 1 to 16 bytes, so the cipher text has (plain / 16 + 1) * 16 bytes. 15 bytes fit
  // one block with one byte of padding, while 16 bytes need a whole further block and give 32.
  const struct {
    std::size_t plain;
    std::size_t cipher;
  } sizes[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {33, 48}};
  for (const auto& s : sizes) {
    const Data plain(s.plain, 0xa5);
    const auto cipher = QNTransforms::encryptAES128With16ByteKey(plain, &kAes128Key);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->size(), s.cipher);
    EXPECT_EQ(QNTransforms::decryptAES128With16ByteKey(*cipher, &kAes128Key), plain);
    EXPECT_EQ(QNTransforms::xcryptAES128With16ByteKey(plain, &kAes128Key, CipherOperation::Encrypt),
              cipher);
  }
}

TEST(QNDataTransformsCipher, KeyIsCutOrFilledUpTo16Bytes) {
  const Data plain = transformBytes("certificate bytes");
  // Becomes 19 bytes; the last three must have no effect on the result.
  Data longer = kAes128Key;
  longer.insert(longer.end(), {'x', 'y', 'z'});
  EXPECT_EQ(QNTransforms::encryptAES128With16ByteKey(plain, &longer),
            QNTransforms::encryptAES128With16ByteKey(plain, &kAes128Key));

  const Data shortKey = transformBytes("abcde");
  // Five key bytes followed by eleven zeros, which is what the short key must be equal to.
  Data filled = shortKey;
  filled.resize(16, 0);
  EXPECT_EQ(QNTransforms::encryptAES128With16ByteKey(plain, &shortKey),
            QNTransforms::encryptAES128With16ByteKey(plain, &filled));
  // Without this check the two equalities above would also hold if the key had no influence at
  // all.
  EXPECT_NE(QNTransforms::encryptAES128With16ByteKey(plain, &shortKey),
            QNTransforms::encryptAES128With16ByteKey(plain, &kAes128Key));
}

// Two equal blocks of 16 bytes give two equal cipher blocks, so neither chaining nor a position
// enters the result. A change to a chained mode would fail here.
TEST(QNDataTransformsCipher, EqualBlocksEncipherAlike) {
  Data plain(32, 'A');
  const auto cipher = QNTransforms::encryptAES128With16ByteKey(plain, &kAes128Key);
  ASSERT_TRUE(cipher);
  EXPECT_TRUE(std::equal(cipher->begin(), cipher->begin() + 16, cipher->begin() + 16));
}

TEST(QNDataTransformsCipher, Failures) {
  const Data plain = transformBytes("some plain text");
  EXPECT_FALSE(QNTransforms::encryptAES128With16ByteKey(plain, nullptr));
  EXPECT_FALSE(QNTransforms::decryptAES128With16ByteKey(plain, nullptr));
  // An operation value outside the expected ones has to be refused, not taken as one of the two
  // directions.
  EXPECT_FALSE(
      QNTransforms::xcryptAES128With16ByteKey(plain, &kAes128Key, static_cast<CipherOperation>(2)));
  const auto cipher = *QNTransforms::encryptAES128With16ByteKey(plain, &kAes128Key);
  const Data otherKey = transformBytes("fedcba9876543210");
  // Fixed key, fixed text: the padding does not check under the other key.
  EXPECT_FALSE(QNTransforms::decryptAES128With16ByteKey(cipher, &otherKey));
  // The 15 bytes of text became one block of 16; without its last byte the input is no longer a
  // multiple of the block size.
  EXPECT_FALSE(QNTransforms::decryptAES128With16ByteKey(Data(cipher.begin(), cipher.end() - 1),
                                                        &kAes128Key));
}

TEST(QNDataTransformsCipher, PasswordKeyIsTheMD5OfItsUTF8Bytes) {
  const Data plain = transformBytes("secret list");
  // Nine bytes: one for 'p', two for the umlaut and six letters. The escape \xA4 ends there
  // because 's' is no hexadecimal digit.
  const std::string password = "p\xC3\xA4sswort";  // non-ASCII: the UTF-8 bytes count
  // An MD5 digest has 16 bytes, just the key length, so nothing is cut off or filled up.
  const auto key = QNTransforms::md5DigestData(transformBytes(password));
  const auto cipher = QNTransforms::encryptAES128WithPassword(plain, password);
  EXPECT_EQ(cipher, QNTransforms::encryptAES128With16ByteKey(plain, &*key));
  EXPECT_EQ(QNTransforms::decryptAES128WithPassword(*cipher, password), plain);
  // A wrong key can by chance yield well-formed padding, roughly once in 256 tries. The result
  // holds for these fixed bytes, so check it again after changing the text or a password.
  EXPECT_FALSE(QNTransforms::decryptAES128WithPassword(*cipher, "password"));
}

}  // namespace
