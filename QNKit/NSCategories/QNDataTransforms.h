// QNTransforms on data: message digests, the signature check against an X.509
// certificate, and the AES-128 cipher. Stateless; any thread.
//
// Error out-parameters are optional<Error>: nullopt is "no error". Where an
// operation says so, it is reset to nullopt first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/security/Cipher.h"
#include "platform/security/Transform.h"

namespace QNTransforms {

// The transform's output with the data as its input; nil when there is no
// transform or it fails. The transform stays the caller's.
QN_KIT_EXPORT platform::Value performTransform(const platform::Data& self,
                                               platform::Transform* transform,
                                               std::optional<platform::Error>* error);

// Digest types are the platform's names (platform::kDigestMD5,
// platform::kDigestSHA1). Raw digest, or nullopt on failure.
QN_KIT_EXPORT std::optional<platform::Data> computeDigestOfType(
    const platform::Data& self, std::string_view digestType, std::optional<platform::Error>* error);
// Two lower-case hex digits per byte of the digest.
QN_KIT_EXPORT std::optional<std::string> computeDigestStringOfType(
    const platform::Data& self, std::string_view digestType, std::optional<platform::Error>* error);
QN_KIT_EXPORT std::optional<std::string> md5Digest(const platform::Data& self);
QN_KIT_EXPORT std::optional<std::string> sha1Digest(const platform::Data& self);
QN_KIT_EXPORT std::optional<platform::Data> md5DigestData(const platform::Data& self);
QN_KIT_EXPORT std::optional<platform::Data> sha1DigestData(const platform::Data& self);

// Checks a signature over the data (SHA-1 digest; PKCS#1 v1.5 for an RSA key,
// DER ECDSA for an EC key) with the public key of the DER certificate.
//
// TWO answers, both required: the return value says whether the check RAN;
// verificationResult says whether the signature is VALID. Accept the data
// only when both are true. verificationResult is set to false first. Without
// a signature or certificate, or when the certificate does not import or has
// no readable key, the answer is false and retError is left as it was;
// otherwise a failure of the check itself is handed back in retError.
[[nodiscard]] QN_KIT_EXPORT bool verifySignature(const platform::Data& self,
                                                 const platform::Data* signature,
                                                 const platform::Data* publicKeyCertData,
                                                 std::optional<platform::Error>& retError,
                                                 bool& verificationResult);

// AES-128, ECB mode, PKCS#7 padding, no initialisation vector. The key's
// first 16 bytes are used, a shorter key is filled up with zero bytes.
// Nullopt without a key, for an operation other than encrypt and decrypt,
// or when the cipher fails (deciphering with a wrong key usually does).
// No error record is produced.
QN_KIT_EXPORT std::optional<platform::Data> xcryptAES128With16ByteKey(
    const platform::Data& self, const platform::Data* key, platform::CipherOperation operation);
QN_KIT_EXPORT std::optional<platform::Data> encryptAES128With16ByteKey(const platform::Data& self,
                                                                       const platform::Data* key);
QN_KIT_EXPORT std::optional<platform::Data> decryptAES128With16ByteKey(const platform::Data& self,
                                                                       const platform::Data* key);
// The key is the raw MD5 digest of the password's UTF-8 bytes. This exists for
// data already stored in this form; it is no password-based protection.
QN_KIT_EXPORT std::optional<platform::Data> encryptAES128WithPassword(const platform::Data& self,
                                                                      const std::string& password);
QN_KIT_EXPORT std::optional<platform::Data> decryptAES128WithPassword(const platform::Data& self,
                                                                      const std::string& password);

}  // namespace QNTransforms
