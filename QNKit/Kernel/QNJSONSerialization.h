// The one entry point for turning values into JSON and back. It forwards to
// the platform's JSON serialisation when the process has it, and otherwise
// uses a built-in reader and writer (without stream support).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Stream.h"
#include "platform/core/Value.h"

inline constexpr std::string_view kQNKitErrorDomain = "QNKitError";
inline constexpr std::int64_t kQNKitErrorStreamWritingUnavailable = -1;
inline constexpr std::int64_t kQNKitErrorStreamReadingUnavailable = -2;

class QN_KIT_EXPORT QNJSONSerialization {
 public:
  // Whether the platform's class can be looked up by name; looked up on the
  // first call and remembered for the process.
  static bool isNSJSONSerializationAvailable();

  static bool isValidJSONObject(const platform::Value& object);
  // The JSON text as UTF-8, or std::nullopt.
  static std::optional<platform::Data> dataWithJSONObject(const platform::Value& object,
                                                          unsigned options, platform::Error* error);
  // The value tree, or nil.
  static platform::Value JSONObjectWithData(const platform::Data& data, unsigned options,
                                            platform::Error* error);
  // The number of bytes written, 0 on failure.
  static std::int64_t writeJSONObject(const platform::Value& object, platform::OutputStream& stream,
                                      unsigned options, platform::Error* error);
  static platform::Value JSONObjectWithStream(platform::InputStream& stream, unsigned options,
                                              platform::Error* error);
  // The compact JSON text of a valid object, or std::nullopt.
  static std::optional<std::string> JSONify(const platform::Value& object);

  // Forgets the remembered availability, so a test can change it.
  static void resetAvailabilityForTesting();
};
