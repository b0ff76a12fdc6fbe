/*
 * Picks the binary or XML reader or writer for a property list and holds the checks and error
 * texts those functions share. Reading looks at the leading bytes to choose readBinary or readXml,
 * while writing goes by the format the caller names. checkWritable walks a value tree depth first
 * and stops at the first part that cannot be stored, leaving the reason in a string. setCorrupt
 * and setInvalid put a reason into a storage error.
 */
#include "platform/storage/PropertyListCodec.h"

#include <unicode/utf8.h>

#include <cmath>
#include <cstring>

#include "platform/storage/StorageErrors.h"

namespace platform::plistcodec {
namespace {

constexpr std::string_view kBinaryMagic = "bplist";

// `level` counts the containers around `value`; readers take at most
// kPropertyListMaxDepth nested containers.
bool checkWritableAt(const Value& value, const Options& options, int level, std::string* what) {
  // The root has level 0, so containers at levels 0 to kPropertyListMaxDepth - 1 pass. A scalar
  // inside the deepest one still passes, as only containers are tested.
  if ((value.isArray() || value.isDictionary()) && level >= kPropertyListMaxDepth) {
    *what = "it is nested deeper than " + std::to_string(kPropertyListMaxDepth) +
            " levels (the nesting limit)";
    return false;
  }
  switch (value.kind()) {
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Unsigned:
    case Value::Kind::Real:
    case Value::Kind::Data:
      return true;
    case Value::Kind::Date:
      if (std::isfinite(value.asDate().timeIntervalSinceReferenceDate)) return true;
      *what = "a date is not finite";
      return false;
    case Value::Kind::String:
      if (isWellFormedUtf8(value.asString())) return true;
      *what = "a string is not well-formed UTF-8 text";
      return false;
    case Value::Kind::Array:
      for (const Value& item : value.asArray()) {
        if (!checkWritableAt(item, options, level + 1, what)) return false;
      }
      return true;
    case Value::Kind::Dictionary:
      for (const auto& [key, item] : value.asDictionary()) {
        if (!key.isString()) {
          *what = "dictionary key " + key.description() + " is no string";
          return false;
        }
        if (!isWellFormedUtf8(key.asString())) {
          *what = "a dictionary key is not well-formed UTF-8 text";
          return false;
        }
        if (!checkWritableAt(item, options, level + 1, what)) return false;
      }
      return true;
    case Value::Kind::Object:
      // The optional is tested for presence, so a reference with index 0 passes too. Without
      // archiveReferences even an ArchiveUID falls through to the refusal.
      if (options.archiveReferences && ArchiveUID::of(value)) return true;
      [[fallthrough]];
    default:
      *what = "cannot store " + value.description();
      return false;
  }
}

}  // namespace

std::optional<std::uint64_t> ArchiveUID::of(const Value& value) {
  auto uid = value.asObject<ArchiveUID>();
  if (!uid) return std::nullopt;
  return uid->index();
}

bool isWellFormedUtf8(std::string_view text) {
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t i = 0;
  while (i < length) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    UChar32 c = 0;
    // U8_NEXT takes 32-bit positions; step through long texts in windows.
    std::int32_t pos = 0;
    const std::int32_t window =
        static_cast<std::int32_t>(std::min<std::int64_t>(length - i, 1 << 30));
    // pos restarts at 0 for each character and the window begins at i, so the 2^30 cap never
    // splits a character. A negative c marks an ill-formed or cut-off sequence.
    U8_NEXT(text.data() + i, pos, window, c);
    if (c < 0) return false;
    i += pos;
  }
  return true;
}

bool checkWritable(const Value& value, const Options& options, std::string* what) {
  return checkWritableAt(value, options, 0, what);
}

void setCorrupt(Error* error, const std::string& why) {
  setStorageError(error, kPropertyListReadCorruptError, "The property list is damaged: " + why);
}

void setInvalid(Error* error, const std::string& why) {
  setStorageError(error, kPropertyListWriteInvalidError, "The value is no property list: " + why);
}

std::optional<Value> read(std::span<const std::uint8_t> bytes, const Options& options,
                          PropertyListFormat* format, Error* error) {
  if (bytes.empty()) {
    setCorrupt(error, "no data");
    return std::nullopt;
  }
  // The size test comes first so that memcmp stays inside the input. The version digits are not
  // compared here, so any input starting with these six letters goes to readBinary; shorter input
  // is taken for XML.
  bool binary = bytes.size() >= kBinaryMagic.size() &&
                std::memcmp(bytes.data(), kBinaryMagic.data(), kBinaryMagic.size()) == 0;
  auto value = binary ? readBinary(bytes, options, error) : readXml(bytes, options, error);
  // After a failed read the caller's format variable keeps its old value.
  if (value && format) *format = binary ? PropertyListFormat::Binary : PropertyListFormat::Xml;
  return value;
}

std::optional<Data> write(const Value& value, PropertyListFormat format, const Options& options,
                          Error* error) {
  return format == PropertyListFormat::Binary ? writeBinary(value, options, error)
                                              : writeXml(value, options, error);
}

}  // namespace platform::plistcodec
