/*
 * Runs data through platform security objects: digests and signature checks go through transforms,
 * AES through the cipher's single call. Digest requests pass from hex text to raw digest to
 * performTransform, which sets the input and executes. The password variants derive a key with MD5
 * and then take the ordinary 16-byte-key path. Failures come back as an empty or false result,
 * with an error record only where the function takes a place for one.
 */
#include "QNKit/NSCategories/QNDataTransforms.h"

#include <algorithm>
#include <utility>

#include "QNKit/NSCategories/QNStringTools.h"
#include "QNKit/NSCategories/QNStringTransforms.h"
#include "platform/security/Certificate.h"
#include "platform/security/Digest.h"
#include "platform/security/DigestTransform.h"
#include "platform/security/VerifyTransform.h"

namespace QNTransforms {

using platform::Data;
using platform::Error;
using platform::Value;

// Works with a local record, since the platform calls are given an Error to write to while the
// caller may pass null. It is handed over only on failure, so success leaves the caller's optional
// empty.
Value performTransform(const Data& self, platform::Transform* transform,
                       std::optional<Error>* error) {
  if (error) error->reset();
  if (!transform) return {};
  Error failure;
  if (!transform->setInput(Value(self), &failure)) {
    if (error) *error = std::move(failure);
    return {};
  }
  Value output = transform->execute(&failure);
  if (!output && error) *error = std::move(failure);
  return output;
}

std::optional<Data> computeDigestOfType(const Data& self, std::string_view digestType,
                                        std::optional<Error>* error) {
  if (error) error->reset();
  Error failure;
  auto transform = platform::DigestTransform::create(digestType, 0, &failure);
  if (!transform) {
    if (error) *error = std::move(failure);
    return std::nullopt;
  }
  // performTransform resets and fills error itself, so a failure here needs no copying.
  const Value output = performTransform(self, transform.get(), error);
  if (!output.isData()) return std::nullopt;
  return output.asData();
}

std::optional<std::string> computeDigestStringOfType(const Data& self, std::string_view digestType,
                                                     std::optional<Error>* error) {
  const auto digest = computeDigestOfType(self, digestType, error);
  // A failed digest goes on as null, and the hex helper's answer to null becomes the result.
  return QNStringTools::stringWithHexValuesForData(digest ? &*digest : nullptr);
}

std::optional<std::string> md5Digest(const Data& self) {
  return computeDigestStringOfType(self, platform::kDigestMD5, nullptr);
}

std::optional<std::string> sha1Digest(const Data& self) {
  return computeDigestStringOfType(self, platform::kDigestSHA1, nullptr);
}

std::optional<Data> md5DigestData(const Data& self) {
  return computeDigestOfType(self, platform::kDigestMD5, nullptr);
}

std::optional<Data> sha1DigestData(const Data& self) {
  return computeDigestOfType(self, platform::kDigestSHA1, nullptr);
}

bool verifySignature(const Data& self, const Data* signature, const Data* publicKeyCertData,
                     std::optional<Error>& retError, bool& verificationResult) {
  // Cleared before the first early return, so that no path leaves a stale true behind.
  verificationResult = false;
  if (!signature || !publicKeyCertData) return false;

  // A certificate that does not import or has no usable key ends the check
  // without an error, as the import reports only a status.
  auto certificate = platform::Certificate::importDER(*publicKeyCertData, nullptr);
  if (!certificate) return false;
  auto key = certificate->copyPublicKey(nullptr);
  if (!key) return false;

  Error failure;
  auto transform = platform::VerifyTransform::create(std::move(key), *signature, &failure);
  // Stays nil when creating the transform or setting its input fails, so the one isBool test below
  // covers those cases together with a failed execution.
  Value outcome;
  if (transform && transform->setInput(Value(self), &failure))
    outcome = transform->execute(&failure);
  if (!outcome.isBool()) {
    retError = std::move(failure);
    return false;
  }
  // A false here is a completed check of a signature that does not match; the function still
  // returns true.
  verificationResult = outcome.boolValue();
  return true;
}

std::optional<Data> xcryptAES128With16ByteKey(const Data& self, const Data* key,
                                              platform::CipherOperation operation) {
  if (!key) return std::nullopt;
  // An enum variable can hold a value outside its named ones, so anything else is turned away
  // before it reaches the cipher.
  if (operation != platform::CipherOperation::Encrypt &&
      operation != platform::CipherOperation::Decrypt) {
    return std::nullopt;
  }
  // The braces zero the buffer and the copy takes at most 16 bytes: a 5-byte key leaves 11 zero
  // bytes, a 20-byte key loses its last 4.
  platform::Cipher::Key128 keyBytes{};
  std::copy_n(key->begin(), std::min(keyBytes.size(), key->size()), keyBytes.begin());
  return platform::Cipher::aes128ECB(operation, keyBytes, self, nullptr);
}

std::optional<Data> encryptAES128With16ByteKey(const Data& self, const Data* key) {
  return xcryptAES128With16ByteKey(self, key, platform::CipherOperation::Encrypt);
}

std::optional<Data> decryptAES128With16ByteKey(const Data& self, const Data* key) {
  return xcryptAES128With16ByteKey(self, key, platform::CipherOperation::Decrypt);
}

std::optional<Data> encryptAES128WithPassword(const Data& self, const std::string& password) {
  // An MD5 digest is 16 bytes long and fills the key exactly. A failed digest passes null on,
  // which ends in nullopt.
  const auto key = md5DigestData(password);
  return encryptAES128With16ByteKey(self, key ? &*key : nullptr);
}

std::optional<Data> decryptAES128WithPassword(const Data& self, const std::string& password) {
  // Must derive the key just as encryptAES128WithPassword does, or data stored by it can no longer
  // be read.
  const auto key = md5DigestData(password);
  return decryptAES128With16ByteKey(self, key ? &*key : nullptr);
}

}  // namespace QNTransforms
