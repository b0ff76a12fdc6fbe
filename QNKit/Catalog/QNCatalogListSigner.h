// Signing a repository list as a catalog server publishes it, and the
// certificate setting that makes the framework accept it: what `catalog-tool`
// does for a person and what tests do with identities of their own.
//
// The signed list is {"repositoryData": the inner list as a binary property
// list, "repositorySignature": the signature over exactly those bytes} in
// the scheme QNTransforms::verifySignature checks (SHA-1).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/security/SigningIdentity.h"

class QN_KIT_EXPORT QNCatalogListSigner {
 public:
  // The signed list of the inner list {"items", "announcements", "metaData"}.
  static std::optional<platform::Data> signedList(const platform::Value& inner,
                                                  const platform::SigningIdentity& identity,
                                                  platform::Error* error);
  // The signed list's bytes for other signed bytes than the inner list's: a
  // list whose signature does not match, for tests of the refusal.
  static platform::Data listWithSignature(const platform::Data& innerBytes,
                                          const platform::Data& signature);

  // The inner list with each item's "md5Digest" and "size" filled in from
  // its file in the folder. An item's "url" names its file: a relative URL is
  // the file's path in the folder and becomes absolute under the base URL; an
  // absolute one names the file by its last path component. Fails (naming
  // the item and what it lacks) when an item lacks a key the application
  // needs to show it ("type" "item" or "message", "identifier", "name",
  // "version", "date") or to install it (an item's "url" and "installerID"),
  // when a file is missing or when a relative URL has no base.
  static std::optional<platform::Value> listWithItemDigests(const platform::Value& inner,
                                                            const std::filesystem::path& folder,
                                                            const std::string& baseURL,
                                                            platform::Error* error);

  // The value of the certificate setting (QNCatalogRepository) for a
  // certificate (DER): {"certificate": enciphered, "key": the 16-byte key}.
  static platform::Value certificateSetting(const platform::Data& certificate);
};
