// The signature-verification transform: the signed data in, a boolean out
// telling whether the signature was made over the data's digest with the
// private key belonging to the public key. RSA signatures are PKCS#1 v1.5,
// elliptic-curve ones DER-encoded ECDSA.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/Value.h"
#include "platform/security/Digest.h"
#include "platform/security/PublicKey.h"
#include "platform/security/Transform.h"

namespace platform {

class VerifyTransform : public Transform {
 public:
  // The digest type defaults to SHA-1. Null (and an error) without a key, or
  // for an unknown digest type.
  static std::shared_ptr<VerifyTransform> create(std::shared_ptr<PublicKey> key, Data signature,
                                                 Error* error,
                                                 std::string_view digestType = kDigestSHA1);

  // A boolean: true only for a signature that matches. A signature that is
  // malformed, cut short or made with another key is a false result, not a
  // failure; nil (and an error) only when the check could not be made (no
  // input, a key the layer cannot use).
  Value execute(Error* error) override;

 private:
  VerifyTransform(std::shared_ptr<PublicKey> key, Data signature, std::string digestType)
      : key_(std::move(key)),
        signature_(std::move(signature)),
        digestType_(std::move(digestType)) {}
  std::shared_ptr<PublicKey> key_;
  Data signature_;
  std::string digestType_;
};

}  // namespace platform
