/*
 * Encodes a text to bytes and passes them to computeDigestOfType. computeDigestDataOfType does
 * this work, and the hex form calls it and formats the result through QNStringTools. The MD5 and
 * SHA-1 shorthands use these two with UTF-8 and no error output, so their failures show only as
 * std::nullopt.
 */
#include "QNKit/NSCategories/QNStringTransforms.h"

#include "QNKit/NSCategories/QNDataTransforms.h"
#include "QNKit/NSCategories/QNStringTools.h"
#include "platform/security/Digest.h"

namespace QNTransforms {

using platform::Data;
using platform::Error;
using platform::StringEncoding;

std::optional<Data> computeDigestDataOfType(const std::string& self, std::string_view digestType,
                                            StringEncoding encoding, std::optional<Error>* error) {
  if (error) error->reset();
  const auto bytes = platform::encodeString(self, encoding);
  // A failed conversion leaves the error empty, so callers must test the result and not the error.
  if (!bytes) return std::nullopt;
  return computeDigestOfType(*bytes, digestType, error);
}

std::optional<std::string> computeDigestStringOfType(const std::string& self,
                                                     std::string_view digestType,
                                                     StringEncoding encoding,
                                                     std::optional<Error>* error) {
  const auto digest = computeDigestDataOfType(self, digestType, encoding, error);
  // A missing digest is passed as null, which comes back as std::nullopt. The pointer refers to
  // the local digest and is needed only during the call.
  return QNStringTools::stringWithHexValuesForData(digest ? &*digest : nullptr);
}

std::optional<std::string> md5Digest(const std::string& self) {
  return computeDigestStringOfType(self, platform::kDigestMD5, StringEncoding::UTF8, nullptr);
}

std::optional<std::string> sha1Digest(const std::string& self) {
  return computeDigestStringOfType(self, platform::kDigestSHA1, StringEncoding::UTF8, nullptr);
}

std::optional<Data> md5DigestData(const std::string& self) {
  return computeDigestDataOfType(self, platform::kDigestMD5, StringEncoding::UTF8, nullptr);
}

std::optional<Data> sha1DigestData(const std::string& self) {
  return computeDigestDataOfType(self, platform::kDigestSHA1, StringEncoding::UTF8, nullptr);
}

}  // namespace QNTransforms
