// QNTransforms on strings: message digests of the text's bytes in an encoding.
// The conversion is strict: a text with a character the encoding cannot hold
// has no digest (never one of a lossy conversion).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/StringEncoding.h"
#include "platform/core/Value.h"

namespace QNTransforms {

// Hex text (two lower-case digits per byte) or raw digest of the text's bytes
// in the encoding; nullopt when the text cannot be converted or the digest
// fails. The error is reset first and holds the digest's failure, if any.
QN_KIT_EXPORT std::optional<std::string> computeDigestStringOfType(
    const std::string& self, std::string_view digestType, platform::StringEncoding encoding,
    std::optional<platform::Error>* error);
QN_KIT_EXPORT std::optional<platform::Data> computeDigestDataOfType(
    const std::string& self, std::string_view digestType, platform::StringEncoding encoding,
    std::optional<platform::Error>* error);
// Of the UTF-8 bytes.
QN_KIT_EXPORT std::optional<std::string> md5Digest(const std::string& self);
QN_KIT_EXPORT std::optional<std::string> sha1Digest(const std::string& self);
QN_KIT_EXPORT std::optional<platform::Data> md5DigestData(const std::string& self);
QN_KIT_EXPORT std::optional<platform::Data> sha1DigestData(const std::string& self);

}  // namespace QNTransforms
