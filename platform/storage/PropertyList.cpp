/*
 * Joins the property-list codec to whole-file reading and writing: the byte functions hand
 * straight to the codec, and the file functions pass through them, so both follow the same parsing
 * and writing rules.
 */
#include "platform/storage/PropertyList.h"

#include <string>

#include "platform/storage/PropertyListCodec.h"
#include "platform/storage/StorageErrors.h"

namespace platform {
namespace {

Value pathInfo(const std::filesystem::path& path, const std::string& description) {
  return Value::dictionary({{Value(kLocalizedDescriptionKey), Value(description)},
                            {Value(kFilePathErrorKey), Value(path.string())}});
}

}  // namespace

bool PropertyList::isPropertyList(const Value& value) {
  std::string what;
  return plistcodec::checkWritable(value, {}, &what);
}

std::optional<Value> PropertyList::read(std::span<const std::uint8_t> bytes, Error* error,
                                        PropertyListFormat* format) {
  return plistcodec::read(bytes, {}, format, error);
}

std::optional<Data> PropertyList::write(const Value& value, PropertyListFormat format,
                                        Error* error) {
  return plistcodec::write(value, format, {}, error);
}

std::optional<Value> PropertyList::readFile(const std::filesystem::path& path, Error* error,
                                            PropertyListFormat* format, FileVersion* version) {
  auto bytes = readFileBytes(path, error, kWholeFileMaxBytes, version);
  // The error from a failed read is already in `error`; only parse failures are reworded below.
  if (!bytes) return std::nullopt;
  Error parseError;
  auto value = read(*bytes, &parseError, format);
  // Domain and code stay those of the parse error, so callers can still test them. The user info
  // is built anew: "Bad tag" for /a/b.plist becomes "Bad tag (/a/b.plist)", and other entries are
  // dropped.
  if (!value && error) {
    *error = Error(parseError.domain(), parseError.code(),
                   pathInfo(path, parseError.localizedDescription() + " (" + path.string() + ")"));
  }
  return value;
}

bool PropertyList::writeFile(const Value& value, const std::filesystem::path& path,
                             PropertyListFormat format, Error* error) {
  // Serialised in full before the file is touched: a refused value leaves an existing file as it
  // was.
  auto bytes = write(value, format, error);
  if (!bytes) return false;
  return writeFileBytesAtomically(path, *bytes, error);
}

}  // namespace platform
