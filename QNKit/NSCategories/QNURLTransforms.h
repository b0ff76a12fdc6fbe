// QNTransforms on file URLs: message digests of a file's contents, read in
// chunks so that a large download is never held in memory at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"

namespace QNTransforms {

// The raw digest of the file's contents; nullopt for a URL that is not a
// file URL (no error) or a file that cannot be read (a POSIX error). The
// error is reset first.
QN_KIT_EXPORT std::optional<platform::Data> computeDigestOfType(
    const platform::URL& self, std::string_view digestType, std::optional<platform::Error>* error);
QN_KIT_EXPORT std::optional<std::string> md5Digest(const platform::URL& self);
QN_KIT_EXPORT std::optional<std::string> sha1Digest(const platform::URL& self);
QN_KIT_EXPORT std::optional<platform::Data> md5DigestData(const platform::URL& self);
QN_KIT_EXPORT std::optional<platform::Data> sha1DigestData(const platform::URL& self);

}  // namespace QNTransforms
