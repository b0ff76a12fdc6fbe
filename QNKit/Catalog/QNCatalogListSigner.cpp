/*
 * Prepares a catalog list for publishing in steps that build on each other. Each dictionary in
 * "items" is first checked for the keys the application needs, then matched to a file in a local
 * folder whose MD5 digest and size are written into it. The completed list is serialised to a
 * binary property list, those bytes are signed, and bytes and signature are wrapped in an outer
 * XML property list. Digests must be filled in before signing, because the signature covers the
 * serialised bytes. The functions keep no state between calls.
 */
#include "QNKit/Catalog/QNCatalogListSigner.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "QNKit/NSCategories/QNDataTransforms.h"
#include "QNKit/NSCategories/QNURLTransforms.h"
#include "platform/core/URL.h"
#include "platform/storage/PropertyList.h"

using platform::Data;
using platform::Error;
using platform::Value;

namespace {

Error itemFileError(int code, const std::filesystem::path& file, const std::string& message) {
  return Error(
      std::string(platform::kPOSIXErrorDomain), code,
      Value::dictionary({{std::string(platform::kFilePathErrorKey), Value(file.string())},
                         {std::string(platform::kLocalizedDescriptionKey), Value(message)}}));
}

// The types the application shows, and the keys each needs to be shown (the
// updater page lists an item only with all of them) and installed.
constexpr const char* kShownKeys[] = {"identifier", "name", "version"};
constexpr const char* kInstallKeys[] = {"url", "installerID"};

// An empty string counts as missing, and so does a value of another type, such as a number given
// for "version".
bool hasText(const Value& item, const char* key) {
  return item[key].isString() && !item[key].asString().empty();
}

// The first thing that keeps the application from showing or installing the
// item, named; nothing when the item is complete.
std::optional<std::string> itemProblem(const Value& item, const std::string& name) {
  // The type is judged first because it decides which keys are needed: a "message" without
  // "installerID" passes, while an "item" without it is reported. Only the first problem found is
  // returned.
  const Value type = item["type"];
  if (!type.isString()) return "The item " + name + " has no \"type\" (\"item\" or \"message\")";
  const bool installable = type.asString() == "item";
  if (!installable && type.asString() != "message") {
    return "The item " + name + " has the type \"" + type.asString() +
           "\"; the application shows only \"item\" and \"message\"";
  }
  for (const char* key : kShownKeys) {
    if (!hasText(item, key)) return "The item " + name + " has no \"" + key + "\"";
  }
  if (!item["date"].isDate()) return "The item " + name + " has no \"date\" (a <date>)";
  if (installable) {
    for (const char* key : kInstallKeys) {
      if (!hasText(item, key)) return "The item " + name + " has no \"" + key + "\"";
    }
  }
  return std::nullopt;
}

// The item with its file's digest and size, and its URL made absolute.
std::optional<Value> itemWithDigest(Value item, const std::filesystem::path& folder,
                                    const std::string& baseURL, Error* error) {
  const Value url = item["url"];
  // The identifier may itself be what is missing, so errors then call the item "?".
  const std::string name = item["identifier"].isString() ? item["identifier"].asString() : "?";
  if (std::optional<std::string> problem = itemProblem(item, name)) {
    if (error) *error = itemFileError(EINVAL, folder, *problem);
    return std::nullopt;
  }
  // A message without a "url" is returned as it came, with no digest or size; one that has a "url"
  // needs its file just like an item.
  if (!url.isString() && item["type"].asString() == "message") return item;  // no file
  if (!url.isString() || url.asString().empty()) {
    if (error) *error = itemFileError(EINVAL, folder, "The item " + name + " has no \"url\"");
    return std::nullopt;
  }
  const std::string& text = url.asString();
  const bool absolute = text.find("://") != std::string::npos;
  std::filesystem::path file;
  if (absolute) {
    // Only the text after the last slash is used: a URL ending in "/a/b.zip" is looked up as
    // "b.zip" directly in the folder, and the URL itself stays unchanged.
    file = folder / std::filesystem::path(text.substr(text.rfind('/') + 1));
  } else if (baseURL.empty()) {
    if (error)
      *error = itemFileError(
          EINVAL, folder, "The item " + name + " has a relative \"url\" and there is no base URL");
    return std::nullopt;
  } else {
    file = folder / text;
    const bool slash = baseURL.back() == '/';
    // Exactly one slash is put between the parts when the base lacks one: "base/x" and "p/q.zip"
    // give "base/x/p/q.zip", as does "base/x/".
    item.set("url", Value(baseURL + (slash ? "" : "/") + text));
  }
  std::error_code ec;
  // The overload with an error code does not throw for a missing file; the digest is then skipped
  // and both failures end in the same ENOENT error.
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  const std::optional<std::string> digest =
      ec ? std::nullopt : QNTransforms::md5Digest(platform::URL::fileURLWithPath(file.string()));
  if (!digest) {
    if (error) *error = itemFileError(ENOENT, file, "No file for the item " + name);
    return std::nullopt;
  }
  item.set("md5Digest", Value(*digest));
  item.set("size", Value(static_cast<std::int64_t>(size)));
  return item;
}

}  // namespace

std::optional<Data> QNCatalogListSigner::signedList(const Value& inner,
                                                    const platform::SigningIdentity& identity,
                                                    Error* error) {
  const std::optional<Data> bytes =
      platform::PropertyList::write(inner, platform::PropertyListFormat::Binary, error);
  if (!bytes) return std::nullopt;
  // The scheme QNTransforms::verifySignature checks: the peer format's SHA-1.
  const std::optional<Data> signature = identity.sign(*bytes, "SHA1", error);
  if (!signature) return std::nullopt;
  // The very bytes that were signed are embedded; writing the list a second time could yield other
  // bytes, which the signature would not match.
  return listWithSignature(*bytes, *signature);
}

Data QNCatalogListSigner::listWithSignature(const Data& innerBytes, const Data& signature) {
  // Neither argument is inspected, so a signature that does not fit is packed just the same.
  return *platform::PropertyList::write(
      Value::dictionary({{"repositoryData", innerBytes}, {"repositorySignature", signature}}),
      platform::PropertyListFormat::Xml, nullptr);
}

std::optional<Value> QNCatalogListSigner::listWithItemDigests(const Value& inner,
                                                              const std::filesystem::path& folder,
                                                              const std::string& baseURL,
                                                              Error* error) {
  // Works on a copy, so the other keys of the list pass through and the caller's value is
  // unchanged.
  Value list = inner;
  platform::Array items;
  for (const Value& item :
       inner["items"].isArray() ? inner["items"].asArray() : platform::Array{}) {
    if (!item.isDictionary()) {
      // Entries that are no dictionaries are kept in their place, unchecked.
      items.push_back(item);
      continue;
    }
    std::optional<Value> filled = itemWithDigest(item, folder, baseURL, error);
    // One bad item fails the whole list; no partly filled list is returned.
    if (!filled) return std::nullopt;
    items.push_back(*std::move(filled));
  }
  // A list that had no "items" array is not given an empty one.
  if (inner["items"].isArray()) list.set("items", Value(std::move(items)));
  return list;
}

Value QNCatalogListSigner::certificateSetting(const Data& certificate) {
  // The framework keeps the certificate enciphered under the MD5 of its
  // bytes, which is also how it knows the key fits.
  const Data key = *QNTransforms::md5DigestData(certificate);
  // An MD5 digest is 16 bytes long, just the key length AES-128 takes.
  return Value::dictionary(
      {{"certificate", *QNTransforms::encryptAES128With16ByteKey(certificate, &key)},
       {"key", key}});
}
