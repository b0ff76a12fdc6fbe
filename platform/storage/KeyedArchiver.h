// Writes keyed archives: the system's one format for stored objects and for
// messages between processes. The layout is described in docs/platform.md
// ("Keyed archives"): a binary property list with "$archiver",
// "$version" 100000, "$top" and "$objects", objects referenced by UID.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace platform {

class KeyedArchiver {
 public:
  KeyedArchiver();
  ~KeyedArchiver();
  KeyedArchiver(const KeyedArchiver&) = delete;
  KeyedArchiver& operator=(const KeyedArchiver&) = delete;

  // The archive of one object under the top-level key "root". Values that
  // cannot be archived (see encodeObject) answer std::nullopt and an error.
  static std::optional<Data> archivedData(const Value& rootObject, Error* error);

  // Encodes under a key of the record being written (the top level, or the
  // object whose encodeWithCoder is running). Archivable values: strings,
  // numbers, booleans, data, dates, the null marker, arrays and dictionaries of
  // archivable values, and objects that implement platform::Coding (one
  // object encoded twice is stored once). nil writes nothing. Anything else
  // makes the archive fail with kCoderInvalidValueError.
  void encodeObject(const Value& value, std::string_view key);
  void encodeBool(bool value, std::string_view key);
  void encodeInt64(std::int64_t value, std::string_view key);
  void encodeDouble(double value, std::string_view key);
  void encodeBytes(const Data& bytes, std::string_view key);

  // Ends the archive and answers its bytes, or the first failure. The
  // archiver takes no encodes afterwards.
  std::optional<Data> encodedData(Error* error);

  // Whether an encode failed so far.
  bool failed() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
