// Internal to platform_storage: our own readers and writers of the two
// property-list formats, shared by PropertyList and the keyed archives.
//
// The binary form ("bplist00") is read and written here with every offset,
// count and reference checked; the XML form is parsed by libxml2's SAX
// interface (encodings, byte-order marks, entities and well-formedness are
// its job) and written here. Both build platform::Value trees.
//
// Keyed archives need one more value kind, the object reference (a UID).
// It exists only inside this library, as an ArchiveUID object, and only when
// a caller asks for references: plain property lists refuse them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/storage/PropertyList.h"

namespace platform::plistcodec {

// An object reference of a keyed archive: the index of an object in its
// "$objects" table.
class ArchiveUID : public Object {
 public:
  explicit ArchiveUID(std::uint64_t index) : index_(index) {}
  std::uint64_t index() const { return index_; }
  static Value make(std::uint64_t index) { return Value(std::make_shared<ArchiveUID>(index)); }
  // The reference a value holds, if it is one.
  static std::optional<std::uint64_t> of(const Value& value);

 private:
  std::uint64_t index_;
};

struct Options {
  // Reading: binary UIDs, and XML dictionaries {"CF$UID": integer}, become
  // ArchiveUID values (otherwise a binary UID is refused and the XML
  // dictionary stays a dictionary). Writing: ArchiveUID values are allowed.
  bool archiveReferences = false;
};

// Reads either form (detected from the "bplist00" magic).
std::optional<Value> read(std::span<const std::uint8_t> bytes, const Options& options,
                          PropertyListFormat* format, Error* error);
std::optional<Data> write(const Value& value, PropertyListFormat format, const Options& options,
                          Error* error);

std::optional<Value> readBinary(std::span<const std::uint8_t> bytes, const Options& options,
                                Error* error);
std::optional<Data> writeBinary(const Value& value, const Options& options, Error* error);
std::optional<Value> readXml(std::span<const std::uint8_t> bytes, const Options& options,
                             Error* error);
std::optional<Data> writeXml(const Value& value, const Options& options, Error* error);

// Checks shared by both writers, so that nothing is written that cannot be
// read back: string values and keys must be well-formed UTF-8, dictionary
// keys strings, dates finite, nesting within kPropertyListMaxDepth. `what`
// names the first offending part.
bool checkWritable(const Value& value, const Options& options, std::string* what);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool isWellFormedUtf8(std::string_view text);

// The errors every reader and writer answer (kPropertyListReadCorruptError,
// kPropertyListWriteInvalidError), with the reason after a fixed prefix.
void setCorrupt(Error* error, const std::string& why);
void setInvalid(Error* error, const std::string& why);

}  // namespace platform::plistcodec
