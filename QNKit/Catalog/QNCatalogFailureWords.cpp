/*
 * Words the catalog's failures: it looks up text in the catalog's string table, recognises errors
 * caused by a full disk, and rewrites an error's description while keeping its identity.
 */
#include "QNKit/Catalog/QNCatalogFailureWords.h"

#include <cerrno>
#include <memory>
#include <utility>

#include "QNKit/controls/QNKitStrings.h"
#include "platform/core/Format.h"

namespace {

constexpr char kStringTable[] = "QNCatalog";

bool isFullDiskCode(const platform::Error& error) {
  // An exhausted disk quota (EDQUOT) counts as a full disk too.
  return error.domain() == platform::kPOSIXErrorDomain &&
         (error.code() == ENOSPC || error.code() == EDQUOT);
}

}  // namespace

std::string QNCatalogLocalizedString(std::string_view text) {
  return QNKitLocalizedString(text, kStringTable);
}

bool QNCatalogErrorIsFullDisk(const platform::Error& error) {
  if (isFullDiskCode(error)) return true;
  // Only one level of underlying error is examined; a disk error nested deeper is not recognised.
  const std::shared_ptr<platform::Error> beneath = error.underlyingError();
  return beneath && isFullDiskCode(*beneath);
}

std::string QNCatalogFullDiskText(const std::string& failure, const std::filesystem::path& folder) {
  return platform::format(QNCatalogLocalizedString("%@: the disk holding %@ is full."), failure,
                          folder.string());
}

platform::Error QNCatalogErrorSaying(const platform::Error& error, const std::string& text) {
  // set() makes a dictionary of a nil user info.
  platform::Value info = error.userInfo().isDictionary() ? error.userInfo() : platform::Value();
  // Only the description is replaced; domain, code and other user info entries carry over to the
  // new error.
  info.set(std::string(platform::kLocalizedDescriptionKey), text);
  return platform::Error(error.domain(), error.code(), std::move(info));
}
