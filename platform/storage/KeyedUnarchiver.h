// Reads keyed archives (see KeyedArchiver.h and docs/platform.md). Every
// object read is checked against an allow-list of class names:
//  - a class is admitted when it or one of its superclasses (as the
//    ArchiveClassRegistry knows them, never as the archive claims) is listed;
//    for the property-list classes a mutable and an immutable class admit each
//    other, as values carry no mutability;
//  - inside an admitted array or dictionary the property-list classes are
//    admitted as well; any other class still has to be listed;
//  - strings, numbers and data stored inline count as NSString, NSNumber and
//    NSData.
// Everything read is bounds-checked; nesting and total size are limited as
// for property lists. Any failure makes the whole decoding fail.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace platform {

using ClassNameSet = std::set<std::string, std::less<>>;

class KeyedUnarchiver {
 public:
  ~KeyedUnarchiver();
  KeyedUnarchiver(const KeyedUnarchiver&) = delete;
  KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

  // The object under the top-level key "root", when its class is allowed.
  // Answers std::nullopt and an error (kCoderReadCorruptError) on any failure,
  // and a nil Value for an archived nil.
  static std::optional<Value> unarchivedObject(std::span<const std::uint8_t> data,
                                               const ClassNameSet& allowedClasses, Error* error);

  // An unarchiver over the archive's top level; null and an error when the
  // data is no keyed archive.
  static std::unique_ptr<KeyedUnarchiver> create(std::span<const std::uint8_t> data, Error* error);

  // Reads from the record being decoded (the top level, or the object whose
  // factory is running). A missing key answers nil / false / 0 / empty; a
  // value of the wrong type fails the decoding.
  bool containsValueForKey(std::string_view key) const;
  Value decodeObjectOfClasses(std::string_view key, const ClassNameSet& allowedClasses);
  Value decodeObjectOfClass(std::string_view key, std::string_view className);
  bool decodeBool(std::string_view key);
  std::int64_t decodeInt64(std::string_view key);
  double decodeDouble(std::string_view key);
  Data decodeBytes(std::string_view key);

  // A factory that makes more values than it decodes (copies of an object
  // decoded once and referred to many times) counts them here, so that the
  // archive's value limit (kPropertyListMaxNodes with shared objects
  // expanded) bounds its work too. False once past the limit, which fails the
  // decoding.
  bool countExpandedValues(std::uint64_t count);

  // A factory reports a malformed record; the first failure is kept.
  void failWithError(Error error);
  const std::optional<Error>& error() const;

 private:
  struct State;
  KeyedUnarchiver();
  std::unique_ptr<State> state_;
};

}  // namespace platform
